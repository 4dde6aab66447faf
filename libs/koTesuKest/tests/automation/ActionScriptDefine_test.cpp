// Constant defines: the value field that follows "type", the text of each
// type, and clones; node and state defines: their checks and derived
// fields.
#include "AutomationFixtures.h"

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace {

using namespace Ko::Tesu::Kest;
using namespace AutoTest;
using Ko::Kest::Field;

// Counts matches instead of looking the field up by name, because a lookup returns one field and
// would hide a stale duplicate left by a type change. Null entries are skipped.
unsigned countValueFields(const Ko::Kest::Object& o) {
    unsigned n = 0;
    for (const auto& f : o.getFields())
        if (f && f->getName() == "value") ++n;
    return n;
}

// Takes a single define through a chain of type changes, so each step also checks what is left
// over from the previous type.
TEST(ActionScriptDefineConst, ValueFieldFollowsTheTypeKind) {
    RefT<ActionScriptDefineConst> d(new ActionScriptDefineConst());
    EXPECT_FALSE(d->findField("value"));
    EXPECT_EQ(d->text.get(), "");

    d->type.set("vec3");
    auto reals = d->findField<Ko::Kest::MFieldReals>("value");
    ASSERT_TRUE(reals);
    EXPECT_TRUE(reals->isFix());
    EXPECT_EQ(reals->get(), std::vector<double>({0, 0, 0}));
    reals->set(std::vector<double>{1, 2, 3});
    EXPECT_EQ(d->text.get(), "Vec3(1, 2, 3)");

    // Same kind: the value stays and the text waits for the next write.
    d->type.set("vec3f");
    // Comparing pointers shows that the field object itself survives the change from vec3 to
    // vec3f, so references held from before stay usable.
    EXPECT_EQ(d->findField<Ko::Kest::MFieldReals>("value").get(), reals.get());
    EXPECT_EQ(d->text.get(), "Vec3(1, 2, 3)");
    // This write renders the text with the new type: whole numbers gain a decimal point and every
    // component gets the f suffix, so 1 becomes 1.0f.
    reals->set(std::vector<double>{1, 2.5, 3});
    EXPECT_EQ(d->text.get(), "Vec3F(1.0f, 2.5f, 3.0f)");

    // Another size or kind replaces it.
    d->type.set("vec4");
    EXPECT_EQ(d->findField<Ko::Kest::MFieldReals>("value")->getNum(), 4u);
    d->type.set("int32");
    ASSERT_TRUE(d->findField<Ko::Kest::FieldInt>("value"));
    d->type.set("string");
    ASSERT_TRUE(d->findField<Ko::Kest::FieldString>("value"));
    EXPECT_EQ(d->findField<Ko::Kest::FieldString>("value")->get(), "");
    // int64 also keeps its value in a string field, so changing from string to int64 counts as the
    // same kind and "17" survives.
    d->findField<Ko::Kest::FieldString>("value")->set("17");
    d->type.set("int64");
    EXPECT_EQ(d->findField<Ko::Kest::FieldString>("value")->get(), "17");
    // Type names are case-sensitive: "Vec3" is not "vec3", so the define ends up with no value
    // field at all.
    d->type.set("Vec3");
    EXPECT_FALSE(d->findField("value"));
    EXPECT_EQ(countValueFields(*d), 0u);
}

TEST(ActionScriptDefineConst, TextOfEveryType) {
    // One row of the table: the type to set, a function that writes the value, and the expected
    // text. The writers use static_cast, so a row must pair its type with the field class that
    // type really creates.
    struct Case {
        const char* type;
        std::function<void(Ko::Kest::Field&)> write;
        const char* text;
    };
    // Builds a writer for integer fields. The narrow integer types and int32 use it, while uint32,
    // int64 and uint64 are written as strings through the s helper.
    auto i = [](int v) { return [v](Field& f) { static_cast<Ko::Kest::FieldInt&>(f).set(v); }; };
    auto r = [](double v) { return [v](Field& f) { static_cast<Ko::Kest::FieldReal&>(f).set(v); }; };
    auto s = [](const char* v) { return [v](Field& f) { static_cast<Ko::Kest::FieldString&>(f).set(v); }; };
    auto rs = [](std::vector<double> v) { return [v](Field& f) { static_cast<Ko::Kest::MFieldReals&>(f).set(v); }; };
    const double inf = std::numeric_limits<double>::infinity();
    // Integers outside a narrow type wrap around: 200 as int8 gives 200 - 256 = -56, and 300 as
    // uint8 gives 300 - 256 = 44. Strings accept hexadecimal and octal prefixes, so "0x1F" is 31
    // and "010" is 8. A negative uint32 or a text without digits gives 0. Infinity is written
    // without the f suffix, even for float.
    const Case cases[] = {
        {"bool", [](Field& f) { static_cast<Ko::Kest::FieldBool&>(f).set(true); }, "true"},
        {"bool", [](Field& f) { static_cast<Ko::Kest::FieldBool&>(f).set(false); }, "false"},
        {"int8", i(200), "-56"},
        {"int8", i(-129), "127"},
        {"int8", i(127), "127"},
        {"int16", i(40000), "-25536"},
        {"int16", i(-32768), "-32768"},
        {"int32", i(std::numeric_limits<int>::min()), "-2147483648"},
        {"uint8", i(300), "44u"},
        {"uint8", i(-1), "255u"},
        {"uint16", i(65536 + 7), "7u"},
        {"uint16", i(-1), "65535u"},
        {"uint32", s("4294967295"), "4294967295u"},
        {"uint32", s("0x1F"), "31u"},
        {"uint32", s("010"), "8u"},
        {"uint32", s("-5"), "0u"},
        {"int64", s("-9223372036854775808"), "-9223372036854775808l"},
        {"int64", s("0x10"), "16l"},
        {"uint64", s("0x10"), "16ul"},
        {"uint64", s("abc"), "0ul"},
        {"uint64", s("18446744073709551615"), "18446744073709551615ul"},
        {"float", r(1.5), "1.5f"},
        {"float", r(2), "2.0f"},
        {"float", r(inf), "inf"},
        {"double", r(0.1), "0.10000000000000001"},
        {"double", r(2), "2"},
        {"double", r(-inf), "-inf"},
        {"string", s("a\"b\nc"), "\"a\\\"b\\nc\""},
        {"vec2f", rs({0.5, -1}), "Vec2F(0.5f, -1.0f)"},
        {"vec2", rs({0.5, -1}), "Vec2(0.5, -1)"},
        {"vec4f", rs({1, 2, 3, 4}), "Vec4F(1.0f, 2.0f, 3.0f, 4.0f)"},
        {"vec4", rs({1, 2, 3, 4}), "Vec4(1, 2, 3, 4)"},
        {"mat4x4", rs({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
         "Mat4x4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)"},
        {"mat4x4f", rs({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
         "Mat4x4F(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f)"},
    };
    for (const Case& c : cases) {
        // Every row gets a new define, because a value field of the same kind would otherwise
        // carry the value of the previous row over.
        RefT<ActionScriptDefineConst> d(new ActionScriptDefineConst());
        d->type.set(c.type);
        const Ko::PtrT<Field> value = d->findField("value");
        ASSERT_TRUE(value) << c.type;
        c.write(*value);
        EXPECT_EQ(d->text.get(), c.text) << c.type;
    }
}

TEST(ActionScriptDefineConst, CloneHoldsOneValueWithTheSourcesValue) {
    RefT<ActionScriptDefineConst> d(new ActionScriptDefineConst());
    d->name.set("speed");
    d->type.set("vec3");
    d->findField<Ko::Kest::MFieldReals>("value")->set(std::vector<double>{4, 5, 6});
    RefT<ActionScriptDefineConst> c(d->clone());
    ASSERT_TRUE(c);
    // The clone must end up with exactly one value field, neither missing nor doubled.
    EXPECT_EQ(countValueFields(*c), 1u);
    auto v = c->findField<Ko::Kest::MFieldReals>("value");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get(), std::vector<double>({4, 5, 6}));
    EXPECT_TRUE(v->isFix());
    EXPECT_EQ(c->text.get(), "Vec3(4, 5, 6)");
    EXPECT_EQ(c->name.get(), "speed");
    // The clone's text follows its own value.
    v->set(std::vector<double>{7, 8, 9});
    EXPECT_EQ(c->text.get(), "Vec3(7, 8, 9)");
    EXPECT_EQ(d->text.get(), "Vec3(4, 5, 6)");

    // A copy (not a clone) has the value field at its default.
    ActionScriptDefineConst copy(*d);
    EXPECT_EQ(copy.findField<Ko::Kest::MFieldReals>("value")->get(), std::vector<double>({0, 0, 0}));
}

// The object field accepts what the type name allows, and the name can be changed at any time.
TEST(ActionScriptDefineNode, TypeRestrictsTheObject) {
    RefT<ActionScriptDefineNode> d(new ActionScriptDefineNode());
    RefT<Body> body(new Body());
    RefT<JointFix> joint(new JointFix());
    d->type.set("TesuBody");
    EXPECT_NO_THROW(d->object.set(ptr(body)));
    // The refused write must name the required class in its message and leave the earlier body in
    // place, which the pointer check below confirms.
    const std::string text = errorText<Ko::Kest::ErrorTypeMismatch>([&] { d->object.set(ptr(joint)); });
    EXPECT_NE(text.find("TesuBody"), std::string::npos) << text;
    EXPECT_EQ(d->object.get().get(), body.get());
    // The stored body does not fit the new type, so it is dropped at once. A JointFix is then
    // accepted under "TesuJoint".
    d->type.set("TesuJoint");
    EXPECT_FALSE(d->object.get());
    d->object.set(ptr(joint));
    // An empty type lifts the restriction, so a body can replace the joint without an error.
    d->type.set("");
    d->object.set(ptr(body));
    EXPECT_EQ(d->object.get().get(), body.get());
}

// Gives each test a define attached to a script, plus one candidate of each sort: an input port
// and a user state that belong to the body, an output port without a parent, and a second body to
// move things to.
struct StateDefineFixture : ::testing::Test {
    RefT<ActionScriptText> script{new ActionScriptText()};
    RefT<ActionScriptDefineState> d{new ActionScriptDefineState()};
    RefT<Body> body{new Body()};
    RefT<Body> other{new Body()};
    RefT<TestInPort> in{new TestInPort()};
    RefT<TestOutPort> out{new TestOutPort()};
    RefT<State> user{new State()};

    void SetUp() override {
        // SetUp runs before every test, but the state database is shared by the whole process, so
        // the static flag limits the registration to the first run.
        static bool registered = false;
        if (!registered) {
            BuiltInStatesDB::add(Body::classInfo, "cog", "vec3");
            BuiltInStatesDB::add(Body::classInfo, "visible", "bool");
            registered = true;
        }
        // Attaching the define matters: a detached one accepts any write to its node and state
        // fields, as the last test of this fixture shows.
        script->defines.add(ptr(d));
        in->name.set("speed");
        in->type.set("double");
        portList(*body, "inputPorts").add(ptr(in));
        out->type.set("double");
        user->type.set("double");
        user->name.set("u");
        body->states.add(ptr(user));
    }
};

// Bit 0x1 admits input ports, 0x2 output ports, and 0x4 user states as well as objects such as the
// body. The bits combine, so 0x7 admits the input port through its lowest bit.
TEST_F(StateDefineFixture, TypeMaskDecidesWhichObjectsPass) {
    struct Case {
        int mask;
        Ko::Kest::Object* obj;
        bool ok;
    };
    const Case cases[] = {
        {0x1, in.get(), true},  {0x1, out.get(), false}, {0x1, user.get(), false}, {0x1, body.get(), false},
        {0x2, out.get(), true}, {0x2, in.get(), false},  {0x4, user.get(), true},  {0x4, body.get(), true},
        {0x4, in.get(), false}, {0x4, out.get(), false}, {0x7, in.get(), true},
    };
    for (const Case& c : cases) {
        d->typeMask.set(c.mask);
        // canSet asks without writing, so no row leaves an object behind for the next one.
        const bool ok = d->object.canSet(PtrT<Ko::Kest::Object>(c.obj));
        EXPECT_EQ(ok, c.ok) << c.mask << " " << c.obj->getClassInfo().name;
    }
    // Passing the mask is not enough: with the define at "double", an int32 port is refused. An
    // empty type on the define accepts the same port.
    d->typeMask.set(0x1);
    d->type.set("double");
    in->type.set("int32");
    EXPECT_FALSE(d->object.canSet(ptr(in)));
    d->type.set("");
    EXPECT_TRUE(d->object.canSet(ptr(in)));
}

// For a port, the node is its parent object and the state is its name. Both are derived and kept
// up to date.
TEST_F(StateDefineFixture, PortNameAndParentAreFollowed) {
    d->typeMask.set(0x1);
    d->object.set(ptr(in));
    EXPECT_EQ(d->node.get().get(), body.get());
    EXPECT_EQ(d->state.get(), "speed");
    // Renaming the port after it was linked must reach the define without the object being set
    // again.
    in->name.set("v");
    EXPECT_EQ(d->state.get(), "v");
    // Adding the port to the second body's list changes its parent, and the derived node follows.
    portList(*other, "inputPorts").add(ptr(in));
    EXPECT_EQ(d->node.get().get(), other.get());
    // The derived fields are locked while attached.
    const std::string text = errorText<Ko::Kest::ErrorFieldLocked>([&] { d->node.set(ptr(body)); });
    EXPECT_EQ(text, "Illegal write access to locked field TesuActionScriptDefineState.node!");
    EXPECT_THROW(d->nodeDefault.set(ptr(body)), Ko::Kest::ErrorFieldLocked);
    EXPECT_THROW(d->state.set("x"), Ko::Kest::ErrorFieldLocked);
    EXPECT_THROW(d->stateDefault.set("x"), Ko::Kest::ErrorFieldLocked);
}

// For an object that is no port or user state, the node is the object itself and the state is
// chosen by writing the name of a registered built-in state.
TEST_F(StateDefineFixture, BuiltInStateOfAnyObjectIsCheckedByName) {
    d->typeMask.set(0x4);
    d->type.set("vec3");
    d->object.set(ptr(body));
    EXPECT_EQ(d->node.get().get(), body.get());
    // "cog" is registered for the body as vec3, which matches the type of the define. "visible"
    // exists too but is a bool, and "Cog" fails because names are case-sensitive. An empty name is
    // accepted and means that no state is chosen.
    EXPECT_NO_THROW(d->state.set("cog"));
    EXPECT_THROW(d->state.set("visible"), Ko::Kest::ErrorTypeMismatch); // type differs
    EXPECT_THROW(d->state.set("nothing"), Ko::Kest::ErrorTypeMismatch);
    EXPECT_THROW(d->state.set("Cog"), Ko::Kest::ErrorTypeMismatch);
    EXPECT_NO_THROW(d->state.set(""));
    d->state.set("cog");

    // Changing the constraints empties everything.
    d->type.set("double");
    // The default side is derived like the main side: a user state supplies its owning body as the
    // node and its name as the state, and later renames are followed.
    d->objectDefault.set(ptr(user));
    EXPECT_EQ(d->nodeDefault.get().get(), body.get());
    EXPECT_EQ(d->stateDefault.get(), "u");
    user->name.set("w");
    EXPECT_EQ(d->stateDefault.get(), "w");
    // The new mask 0x5 still contains bit 0x4, yet the default is cleared as well. A change of the
    // mask empties the links instead of checking whether they still fit.
    d->typeMask.set(0x5);
    EXPECT_FALSE(d->object.get());
    EXPECT_FALSE(d->node.get());
    EXPECT_EQ(d->state.get(), "");
    EXPECT_FALSE(d->objectDefault.get());
    EXPECT_FALSE(d->nodeDefault.get());
    EXPECT_EQ(d->stateDefault.get(), "");
}

// The mask of 0x7 would let the port pass as the main object, and its type matches too. The
// default still refuses it, because only user states qualify there.
TEST_F(StateDefineFixture, DefaultMustBeAUserStateOfTheType) {
    d->typeMask.set(0x7);
    d->type.set("double");
    EXPECT_THROW(d->objectDefault.set(ptr(in)), Ko::Kest::ErrorTypeMismatch);
    // The type is changed on the state itself while the define stays at "double", so this refusal
    // comes from the type alone.
    user->type.set("int32");
    EXPECT_THROW(d->objectDefault.set(ptr(user)), Ko::Kest::ErrorTypeMismatch);
    user->type.set("double");
    EXPECT_NO_THROW(d->objectDefault.set(ptr(user)));
}

TEST_F(StateDefineFixture, DetachedDefineAcceptsAnyWriteAndCopiesKeepTexts) {
    // This define belongs to no script, so neither the locks nor the name check applies.
    RefT<ActionScriptDefineState> free(new ActionScriptDefineState());
    EXPECT_NO_THROW(free->node.set(ptr(body)));
    EXPECT_NO_THROW(free->state.set("anything"));
    d->typeMask.set(0x1);
    d->object.set(ptr(in));
    // The clone keeps the mask and the state text but not the links. It is in no script either, so
    // "speed" stays as plain text although there is no object to derive it from.
    RefT<ActionScriptDefineState> c(d->clone());
    EXPECT_EQ(c->typeMask.get(), 0x1);
    EXPECT_EQ(c->state.get(), "speed");
    EXPECT_FALSE(c->object.get());
    EXPECT_FALSE(c->node.get());
}

} // namespace
