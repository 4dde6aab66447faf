// The simulation's errors: their texts with and without a location, their
// copies, and how an error manager logs them.
#include <koKest/Object.h>
#include <koTesuKest/model/Class.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypePrimT.h>
#include <koUtil/ErrorManager.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

// Steps compare strictly, so two equal steps are neither older nor newer than one another.
TEST(Step, Order) {
    Step fresh, one;
    ++one;
    EXPECT_EQ(0u, fresh.get());
    EXPECT_EQ(1u, one.get());
    EXPECT_TRUE(one.isNewerThan(fresh));
    EXPECT_FALSE(one.isOlderThan(fresh));
    EXPECT_TRUE(fresh.isOlderThan(one));
    Step same(one);
    EXPECT_FALSE(same.isOlderThan(one));
    EXPECT_FALSE(same.isNewerThan(one));
}

// The number is an unsigned 32-bit counter whose increment wraps from 4294967295 to 0. Comparison
// is by plain value with no allowance for the wrap, so the wrapped step counts as older than the
// one it came from and equals a default step.
TEST(Step, WrapOfTheLargestNumber) {
    Step last(std::numeric_limits<std::uint32_t>::max());
    Step wrapped = last;
    ++wrapped;
    EXPECT_EQ(0u, wrapped.get());
    EXPECT_TRUE(wrapped.isOlderThan(last));
    EXPECT_TRUE(wrapped.isOlderThan(Step(1)));
    EXPECT_FALSE(wrapped.isOlderThan(Step()));
}

// A model object that is no scene object.
struct PlainObject final : Ko::Kest::Object {
    // Static because one description serves the whole class; getClassInfo hands out a reference to
    // it.
    static const Ko::Kest::ClassInfo classInfo;
    const Ko::Kest::ClassInfo& getClassInfo() const override { return classInfo; }
};
// The first entry links to the base class's description, and the name is what the location texts
// below print for such an object.
const Ko::Kest::ClassInfo PlainObject::classInfo = {&Ko::Kest::Object::classInfo, "PlainObject"};

// A null file gives an empty path reference, for a position that has a line and column but no
// file.
FilePos at(const char* file, std::uint32_t line, std::uint32_t col) {
    return FilePos(file ? RefT<FilePath>(new FilePath(file)) : RefT<FilePath>(), line, col);
}

TEST(SrcRef, LocationTexts) {
    RefT<Ko::Kest::Object> plain(new PlainObject());
    RefT<Ko::Tesu::Kest::Class> scene(new Ko::Tesu::Kest::Class());
    scene->name.set("b1");
    // Its name is left unset; the text still shows a pair of quotes, which sets it apart from an
    // object that has no name at all.
    RefT<Ko::Tesu::Kest::Class> unnamed(new Ko::Tesu::Kest::Class());
    struct Case {
        // Names the row in a failure message, since the expected text alone may be empty.
        const char* what;
        SrcRef ref;
        const char* text;
    } cases[] = {
        {"default", SrcRef(), ""},
        {"file position only", SrcRef(RefT<Ko::Kest::Object>(), "", at("a.tesu", 3, 7)),
         "file 'a.tesu', line 3, col 7"},
        {"file only", SrcRef(RefT<Ko::Kest::Object>(), "", at("a.tesu", 0, 0)), "file 'a.tesu'"},
        {"line and column", SrcRef(RefT<Ko::Kest::Object>(), "", at(nullptr, 2, 5)), "line 2, col 5"},
        {"line 0, column 4", SrcRef(RefT<Ko::Kest::Object>(), "", at(nullptr, 0, 4)), ""},
        {"object, line 0, column 4", SrcRef(plain, "", at(nullptr, 0, 4)), "PlainObject"},
        {"field without object", SrcRef(RefT<Ko::Kest::Object>(), "script", FilePos()), ""},
        {"object that is no scene object", SrcRef(plain), "PlainObject"},
        {"object and field", SrcRef(plain, "script"), "PlainObject field 'script'"},
        {"object, field and position", SrcRef(plain, "script", at(nullptr, 1, 2)),
         "PlainObject field 'script', line 1, col 2"},
        {"named scene object", SrcRef(RefT<Ko::Kest::Object>(scene)), "TesuClass 'b1'"},
        {"named scene object, field and position", SrcRef(RefT<Ko::Kest::Object>(scene), "script", at("a.tesu", 3, 7)),
         "TesuClass 'b1' field 'script', file 'a.tesu', line 3, col 7"},
        {"unnamed scene object", SrcRef(RefT<Ko::Kest::Object>(unnamed)), "TesuClass ''"},
        {"position replaced", SrcRef(SrcRef(plain, "f", at(nullptr, 1, 1)), at(nullptr, 9, 8)),
         "PlainObject field 'f', line 9, col 8"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.ref.getLocText()) << c.what;
}

TEST(SrcRef, CopiesShareTheObject) {
    RefT<Ko::Kest::Object> plain(new PlainObject());
    SrcRef a(plain, "f", at("x", 1, 2));
    SrcRef b(a);
    SrcRef c;
    // Assigns to an existing default reference, so that assignment is tested apart from the copy
    // constructor used for b.
    c = a;
    EXPECT_EQ(plain.get(), b.object.get());
    EXPECT_EQ(plain.get(), c.object.get());
    EXPECT_EQ("f", c.field);
    EXPECT_EQ(a.getLocText(), c.getLocText());
    // The four references are plain itself and the object members of a, b and c; a higher count
    // would point to a leaked reference.
    EXPECT_EQ(4u, plain->getNumRefs());
}

// The separator ': ' appears only when there is a location, so an error without one reads as its
// bare text.
TEST(Error, FullText) {
    RefT<Ko::Kest::Object> plain(new PlainObject());
    EXPECT_EQ("boom", Error(SrcRef(), "boom").getFullText());
    EXPECT_EQ("PlainObject field 'f': boom", Error(SrcRef(plain, "f"), "boom").getFullText());
    EXPECT_EQ("line 1, col 1: Wrong syntax!",
              ErrorSyntax(SrcRef(RefT<Ko::Kest::Object>(), "", at(nullptr, 1, 1))).getFullText());
    // A given text replaces the default 'Wrong syntax!'.
    EXPECT_EQ("bad", ErrorSyntax(SrcRef(), "bad").text);
}

// Each constructor adds its detail to the default message on a new line, except the one that is
// given a full text. A bare id and a type object are worded differently: the id prints as vec3f,
// the type as vec3F, and an id outside the table prints as its number, 77.
TEST(ErrorTypeMismatch, Constructors) {
    RefT<Type> vec3f(TypePrimT<TypeIdVec3F>::get());
    RefT<Type> i32(TypePrimT<TypeIdInt32>::get());
    // An empty type reference must be accepted; its name is printed as nothing, which leaves two
    // spaces in the message.
    RefT<Type> none;
    struct Case {
        const char* what;
        ErrorTypeMismatch error;
        const char* text;
    } cases[] = {
        {"text", ErrorTypeMismatch(SrcRef(), "given"), "given"},
        {"plain", ErrorTypeMismatch(SrcRef()), "Type mismatch!"},
        {"id", ErrorTypeMismatch(SrcRef(), TypeIdVec3F), "Type mismatch!\n(Type vec3f not accepted.)"},
        {"id outside the table", ErrorTypeMismatch(SrcRef(), TypeId(77)), "Type mismatch!\n(Type 77 not accepted.)"},
        {"type", ErrorTypeMismatch(SrcRef(), vec3f), "Type mismatch!\n(Type vec3F not accepted.)"},
        {"array type", ErrorTypeMismatch(SrcRef(), RefT<Type>(TypeArrayT<TypePrimT<TypeIdVec3F>>::get())),
         "Type mismatch!\n(Type vec3F[] not accepted.)"},
        {"no type", ErrorTypeMismatch(SrcRef(), none), "Type mismatch!\n(Type  not accepted.)"},
        {"type and extra", ErrorTypeMismatch(SrcRef(), i32, "extra"),
         "Type mismatch!\n(Type int32 not accepted.)\nextra"},
        {"from and to", ErrorTypeMismatch(SrcRef(), i32, *vec3f), "Type mismatch!\n(Cannot convert int32 to vec3F.)"},
        {"empty from", ErrorTypeMismatch(SrcRef(), none, *TypePrimT<TypeIdDouble>::get()),
         "Type mismatch!\n(Cannot convert  to double.)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.error.text) << c.what;
        // An error is copied when it is thrown or stored, so the composed text must survive the
        // copy.
        ErrorTypeMismatch copy(c.error);
        EXPECT_EQ(c.text, copy.text) << c.what;
    }
}

// The location is worked into the text when the message is made, while the reference is also kept
// apart for readers that need the object.
TEST(SrcRefLogMsg, CloneKeepsLevelTextAndReference) {
    RefT<Ko::Kest::Object> plain(new PlainObject());
    SrcRefLogMsg msg(LogLevelWarn, SrcRef(plain, "f"), "careful");
    EXPECT_EQ("PlainObject field 'f': careful", msg.text);
    RefT<LogMsg> clone = msg.clone();
    // clone returns the base type, so the cast proves that the copy is still a SrcRefLogMsg and
    // was not sliced down to a LogMsg.
    auto* copy = dynamic_cast<SrcRefLogMsg*>(clone.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(LogLevelWarn, copy->level);
    EXPECT_EQ(msg.text, copy->text);
    EXPECT_EQ(plain.get(), copy->srcRef.object.get());
    EXPECT_EQ("f", copy->srcRef.field);
    EXPECT_EQ("careful", SrcRefLogMsg(LogLevelInfo, SrcRef(), "careful").text);
}

TEST(Error, AddedToAnErrorManagerIsLoggedWithItsLocation) {
    Log log;
    // Declared before the connection whose callback writes to it, so it is destroyed after the
    // connection.
    std::vector<RefT<LogMsg>> messages;
    Signal::Connection conn =
        log.sigAdd.connect([&](const Log::SigAddData& data) { messages.push_back(data.msg.clone()); });
    ErrorManager errors(log);
    RefT<Ko::Kest::Object> plain(new PlainObject());
    // Goes the whole way from the error through the manager to the log: the error is counted,
    // logged at error level and reaches the callback with its location in front of its own text.
    errors.add(ErrorTypeMismatch(SrcRef(plain, "value", at(nullptr, 4, 2)), TypeIdInt32));
    // Must hold before messages[0] is read.
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(1u, errors.getNum());
    EXPECT_EQ(LogLevelError, messages[0]->level);
    EXPECT_EQ("PlainObject field 'value', line 4, col 2: Type mismatch!\n(Type int32 not accepted.)",
              messages[0]->text);
    // Works because the callback stored a clone, which keeps the derived class and with it the
    // reference to the object.
    auto* msg = dynamic_cast<SrcRefLogMsg*>(messages[0].get());
    ASSERT_NE(nullptr, msg);
    EXPECT_EQ(plain.get(), msg->srcRef.object.get());
}

} // namespace
} // namespace Ko::Tesu::Sim
