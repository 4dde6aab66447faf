/*
 * Checks which operands the cast functions hand back unchanged, which they wrap in a conversion
 * node and which they refuse, down to the message text and source line. The named builders sit in
 * a list indexed by type id, so the same expectation can be put to a builder and to Ko::cast with
 * the matching target type. For the targets 0 to 30 the expectations come from one character
 * table, turned into rows for the shared rule runner. Arrays, tuples, structs and functions have
 * tests of their own, because they go by kind or by equal type and are not converted. Errors
 * collect in a SimSink in call order, and calls expected to fail use distinct line numbers where
 * the report must be traced to its call.
 */
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koUtil/ErrorManager.h>

#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::ArrayLeaf;
using TestSupport::at;
using TestSupport::makeLeaf;
using TestSupport::makeOperand;
using TestSupport::SimSink;

using Builder = std::function<RefT<Expr>(const SrcRef&, const RefT<Expr>&, ErrorManager&)>;

// The named builders in type id order.
std::vector<Builder> builders() {
    // The position in the list is the type id, and tests index it that way. A builder added out of
    // place would shift all later ones onto the wrong id.
    std::vector<Builder> list;
#define KO_ADD(NAME) \
    list.push_back([](const SrcRef& r, const RefT<Expr>& e, ErrorManager& m) { return RefT<Expr>(NAME(r, e, m)); })
    // Counting starts here with id 0, so castInt32 lands on 5, castDouble on 10, castString on 11
    // and castCtrl, the last, on 30.
    KO_ADD(castBool);
    KO_ADD(castInt8);
    KO_ADD(castUInt8);
    KO_ADD(castInt16);
    KO_ADD(castUInt16);
    KO_ADD(castInt32);
    KO_ADD(castUInt32);
    KO_ADD(castInt64);
    KO_ADD(castUInt64);
    KO_ADD(castFloat);
    KO_ADD(castDouble);
    KO_ADD(castString);
    // From here to the matrices the float form comes before the double form, so castVec3F is 14
    // and castVec3 is 15.
    KO_ADD(castVec2F);
    KO_ADD(castVec2);
    KO_ADD(castVec3F);
    KO_ADD(castVec3);
    KO_ADD(castVec4F);
    KO_ADD(castVec4);
    KO_ADD(castQuatF);
    KO_ADD(castQuat);
    KO_ADD(castMat4x4F);
    KO_ADD(castMat4x4);
    // The ids 22 to 30 start with node. The builders after it take only their own type, while
    // castNode also wraps operands of those later types.
    KO_ADD(castNode);
    KO_ADD(castBody);
    KO_ADD(castJoint);
    KO_ADD(castObject);
    KO_ADD(castBuffer);
    KO_ADD(castOperation);
    KO_ADD(castPortDrv);
    KO_ADD(castSensor);
    KO_ADD(castCtrl);
#undef KO_ADD
    return list;
}

// Turns a type id known only at run time into its type object, which TypePrimT<n> cannot do as it
// needs a constant. The leaf is dropped on return; the returned reference keeps the type alive.
RefT<Type> primType(unsigned n) { return RefT<Expr>(makeLeaf(n))->getType(); }

TEST(Cast, EachBuilderPassesAnOperandOfItsOwnTypeItself) {
    std::vector<Builder> list = builders();
    // The loop indexes the list up to 30, so a missing builder has to stop the test before that.
    ASSERT_EQ(31u, list.size());
    for (unsigned n = 0; n < 31; ++n) {
        SimSink sink;
        RefT<Expr> operand = makeLeaf(n);
        // Comparing addresses shows that no conversion node was put in between; an equal type
        // alone would not prove it.
        EXPECT_EQ(operand.getClass(), list[n](at(1), operand, sink.errors).getClass()) << n;
        EXPECT_EQ(operand.getClass(), Ko::cast(at(1), primType(n), operand, sink.errors).getClass()) << n;
        EXPECT_TRUE(sink.reported.empty()) << n;
    }
}

TEST(Cast, EmptyOperandOrOperandWithoutTypeGivesNothingSilently) {
    RefT<Expr> untyped(new ArrayLeaf(RefT<TypeArray>(), Array()));
    // Makes sure of the premise: an array leaf given an empty type really reports no type.
    // Otherwise the checks below would test an ordinary array.
    ASSERT_FALSE(untyped->getType());
    SimSink sink;
    for (const Builder& b : builders()) {
        // The result is empty but the error list stays empty too, so a caller has to test the
        // result and cannot go by the error count.
        EXPECT_FALSE(b(at(1), RefT<Expr>(), sink.errors));
        EXPECT_FALSE(b(at(1), untyped, sink.errors));
    }
    EXPECT_FALSE(castArray(at(1), RefT<Expr>(), sink.errors));
    EXPECT_FALSE(castArray(at(1), untyped, sink.errors));
    // With a valid int32[] target the missing operand type still counts first: nothing is
    // reported, not even a mismatch.
    EXPECT_FALSE(castArray(at(1), RefT<TypeArray>(TypeArrayT<TypePrimT<5>>::get()), untyped, sink.errors));
    EXPECT_TRUE(sink.reported.empty());
}

// Pairs that no conversion ever joins: refused with the operand's and the
// target's detailed texts at the builder's source reference.
TEST(Cast, RefusedOperandIsReportedAtTheSourceReference) {
    // Both numbers are type ids, and `target` is also the index into builders(). In {14, 10} the
    // vec3F builder gets a double leaf. The text names the operand first, so the row reads in the
    // opposite order to its message.
    struct Case {
        unsigned target, operand;
        const char* text;
    } cases[] = {
        {5, 11, "Type mismatch!\n(Cannot convert string to int32.)"},
        {14, 10, "Type mismatch!\n(Cannot convert double to vec3F.)"},
        {10, 23, "Type mismatch!\n(Cannot convert body to double.)"},
        {29, 22, "Type mismatch!\n(Cannot convert node to sensor.)"},
        {23, 24, "Type mismatch!\n(Cannot convert joint to body.)"},
        {15, 17, "Type mismatch!\n(Cannot convert vec4 to vec3.)"},
        {19, 17, "Type mismatch!\n(Cannot convert vec4 to quat.)"},
        {11, 5, "Type mismatch!\n(Cannot convert int32 to string.)"},
    };
    std::vector<Builder> list = builders();
    for (const Case& c : cases) {
        // A fresh sink for each case, so the expected lists hold just the two reports of that
        // case.
        SimSink sink;
        EXPECT_FALSE(list[c.target](at(7), makeLeaf(c.operand), sink.errors));
        EXPECT_FALSE(Ko::cast(at(8), primType(c.target), makeLeaf(c.operand), sink.errors));
        EXPECT_EQ((std::vector<std::string>{c.text, c.text}), sink.texts());
        EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), sink.lines);
    }
}

TEST(Cast, ArrayOperands) {
    // The element ids are 5 for int32 and 10 for double.
    RefT<TypeArray> ints(TypeArrayT<TypePrimT<5>>::get()), doubles(TypeArrayT<TypePrimT<10>>::get());
    RefT<Expr> intArray(new ArrayLeaf(ints, Array()));
    SimSink sink;
    // Any array passes the first form, whatever its elements.
    EXPECT_EQ(intArray.getClass(), castArray(at(1), intArray, sink.errors).getClass());
    // The second form asks for equal element types and converts none.
    EXPECT_EQ(intArray.getClass(), castArray(at(1), ints, intArray, sink.errors).getClass());
    // This target is a separately made TypeArray, so it is the element type that decides and not
    // the identity of the type object.
    EXPECT_EQ(intArray.getClass(),
              castArray(at(1), RefT<TypeArray>(new TypeArray(TypePrimT<5>::get())), intArray, sink.errors).getClass());
    EXPECT_TRUE(sink.reported.empty());
    // Refused although an int32 operand converts to double on its own; the elements of an array do
    // not get that treatment.
    EXPECT_FALSE(castArray(at(2), doubles, intArray, sink.errors));
    EXPECT_FALSE(castArray(at(3), makeLeaf(10), sink.errors));
    EXPECT_FALSE(castArray(at(4), RefT<TypeArray>(), intArray, sink.errors));
    EXPECT_EQ((std::vector<std::string>{"Type mismatch!\n(Cannot convert int32[] to double[].)",
                                        "Type mismatch!\n(Type double not accepted.)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3}), sink.lines);
}

TEST(Cast, CastToCompositeTypesDemandsAnEqualType) {
    // Three types with the same member types: `xyCopy` matches `xy` in the names too and must be
    // accepted, while `xz` differs in one name and must be refused.
    RefT<TypeStruct> xy(new TypeStruct(SrcRef(), {TypePrimT<10>::get(), TypePrimT<10>::get()}, {"x", "y"}));
    RefT<TypeStruct> xz(new TypeStruct(SrcRef(), {TypePrimT<10>::get(), TypePrimT<10>::get()}, {"x", "z"}));
    RefT<TypeStruct> xyCopy(new TypeStruct(SrcRef(), {TypePrimT<10>::get(), TypePrimT<10>::get()}, {"x", "y"}));
    // A struct operand with just enough to exist. The casts in this test go by its type, so the
    // empty copy and the default value are never used.
    struct StructLeaf final : Expr0T<TypeStruct> {
        explicit StructLeaf(const RefT<TypeStruct>& t) : Expr0T(SrcRef(), t) {}
        RefT<Expr> newInstance(const Map&) const override { return RefT<Expr>(); }
        const Tuple& solve(const Step&) override { return value_; }
        const Tuple& solve(Context&) override { return value_; }
    };
    RefT<Expr> operand(new StructLeaf(xy));
    SimSink sink;
    EXPECT_EQ(operand.getClass(), Ko::cast(at(1), RefT<Type>(xyCopy), operand, sink.errors).getClass());
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_FALSE(Ko::cast(at(2), RefT<Type>(xz), operand, sink.errors));
    EXPECT_FALSE(Ko::cast(at(3), RefT<Type>(TypeArrayT<TypePrimT<10>>::get()), operand, sink.errors));
    EXPECT_EQ((std::vector<std::string>{"Type mismatch!\n(Cannot convert { double x, y; } to { double x, z; }.)",
                                        "Type mismatch!\n(Cannot convert { double x, y; } to double[].)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3}), sink.lines);
    // An empty target does not look at the operand.
    EXPECT_FALSE(Ko::cast(at(4), RefT<Type>(), operand, sink.errors));
    EXPECT_EQ(2u, sink.reported.size());
}

// The acceptance table, by target (rows, type ids 0 to 30) and operand type
// (columns, ids 0 to 34): '=' the operand itself, 'c' a cast node over it,
// '.' refused.
// clang-format off
const char* const acceptance[31] = {
    // 0         1         2         3
    // 01234567890123456789012345678901234
      "=cccccccccc...........ccccccccc....", // bool
      "c=ccccccccc........................", // int8
      "cc=cccccccc........................", // uint8
      "ccc=ccccccc........................", // int16
      "cccc=cccccc........................", // uint16
      "ccccc=ccccc........................", // int32
      "cccccc=cccc........................", // uint32
      "ccccccc=ccc........................", // int64
      "cccccccc=cc........................", // uint64
      "ccccccccc=c........................", // float
      "cccccccccc=........................", // double
      "...........=.......................", // string
      "............=c.....................", // vec2F
      "............c=.....................", // vec2
      "..............=c...................", // vec3F
      "..............c=...................", // vec3
      "................=c.................", // vec4F
      "................c=.................", // vec4
      "..................=c...............", // quatF
      "..................c=...............", // quat
      "....................=c.............", // mat4x4F
      "....................c=.............", // mat4x4
      "......................=cccccccc....", // node
      ".......................=...........", // body
      "........................=..........", // joint
      ".........................=.........", // object
      "..........................=........", // buffer
      "...........................=.......", // operation
      "............................=......", // portDrv
      ".............................=.....", // sensor
      "..............................=....", // ctrl
};
// clang-format on

// The rows of one target's builder over an operand of every type.
std::vector<TestSupport::TypeRuleRow> acceptanceRows(unsigned to) {
    // Turns one line of the table into expectations, one row for each operand type. The bound 35
    // is the length of each table string, and ids 31 to 34 occur as operands only, with no target
    // line of their own.
    std::vector<TestSupport::TypeRuleRow> rows;
    for (unsigned from = 0; from < 35; ++from) {
        TestSupport::TypeRuleRow row;
        row.operands = {from};
        // For example [0][5] is 'c': int32 to bool gives a bool result through a cast to bool.
        // [11][5] is '.': int32 to string expects an error and no result.
        switch (acceptance[to][from]) {
            case '=':
                row.result = to;
                // TypeIdNone stands for an operand used directly, with no cast node over it.
                row.castTo = {TypeIdNone};
                break;
            case 'c':
                row.result = to;
                row.castTo = {to};
                break;
            default:
                // The result and the cast list keep their defaults, as a refused operand produces
                // no node. The text is put together from the types themselves because the columns
                // reach past the primitive types, where makeOperand supplies the operand.
                row.errors = {"Type mismatch!\n(Cannot convert " + makeOperand(from)->getType()->getText() + " to " +
                              primType(to)->getText() + ".)"};
        }
        rows.push_back(row);
    }
    return rows;
}

// Runs 31 targets against 35 operand types, 1085 pairs, once through the named builder and once
// through Ko::cast. Sharing the rows means the two routes cannot drift apart unnoticed.
TEST(Cast, AcceptanceTable) {
    std::vector<Builder> list = builders();
    for (unsigned to = 0; to < 31; ++to) {
        const Builder& named = list[to];
        // The runner passes operands as a list; a cast has one, so the adapter takes the first.
        // The rows likewise hold one operand each.
        TestSupport::runTypeRules(
            std::string("builder of ") + Ko::getText(TypeId(to)),
            [&](const SrcRef& r, const std::vector<RefT<Expr>>& e, ErrorManager& m) { return named(r, e.at(0), m); },
            acceptanceRows(to), true);
        const RefT<Type> target = primType(to);
        TestSupport::runTypeRules(
            std::string("Ko::cast to ") + Ko::getText(TypeId(to)),
            [&](const SrcRef& r, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
                return Ko::cast(r, target, e.at(0), m);
            },
            acceptanceRows(to), true);
    }
}

// Two equal requests are not merged into one node. Int32 to bool is used because it needs a
// conversion node; an operand of the target's own type would come back itself both times.
TEST(Cast, EveryCallMakesANodeOfItsOwn) {
    RefT<Expr> operand = makeLeaf(TypeIdInt32);
    SimSink sink;
    RefT<Expr> a(castBool(at(1), operand, sink.errors)), b(castBool(at(2), operand, sink.errors));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.getClass(), b.getClass());
    EXPECT_EQ(operand.getClass(), a->getArg(0).getClass());
    EXPECT_EQ(operand.getClass(), b->getArg(0).getClass());
    // One reader for each cast node. Both `a` and `b` are still held here, so neither has dropped
    // out of the count.
    EXPECT_EQ(2u, operand->getDependents().size());
}

// Without a target type these builders look at the kind alone, whatever the members are, and the
// operand comes back itself.
TEST(Cast, CompositeKindsAcceptTheirKindAndNameOtherTypes) {
    RefT<Expr> tuple = makeOperand(TypeIdTuple), structure = makeOperand(TypeIdStruct), func = makeOperand(TypeIdFunc);
    SimSink sink;
    EXPECT_EQ(tuple.getClass(), castTuple(at(1), tuple, sink.errors).getClass());
    EXPECT_EQ(structure.getClass(), castStruct(at(1), structure, sink.errors).getClass());
    EXPECT_EQ(func.getClass(), castFunc(at(1), func, sink.errors).getClass());
    EXPECT_TRUE(sink.reported.empty());
    // A tuple names the operand's type by its id; the others by its text.
    EXPECT_FALSE(castTuple(at(2), makeLeaf(TypeIdVec3F), sink.errors));
    EXPECT_FALSE(castStruct(at(3), makeLeaf(TypeIdVec3F), sink.errors));
    // Going by the id, the message says just "struct" and leaves out the members.
    EXPECT_FALSE(castTuple(at(4), structure, sink.errors));
    EXPECT_FALSE(castFunc(at(5), makeLeaf(TypeIdDouble), sink.errors));
    EXPECT_FALSE(castStruct(at(6), tuple, sink.errors));
    EXPECT_EQ((std::vector<std::string>{
                  "Type mismatch!\n(Type vec3f not accepted.)", "Type mismatch!\n(Type vec3F not accepted.)",
                  "Type mismatch!\n(Type struct not accepted.)", "Type mismatch!\n(Type double not accepted.)",
                  "Type mismatch!\n(Type " + tuple->getType()->getText() + " not accepted.)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3, 4, 5, 6}), sink.lines);
}

TEST(Cast, TupleAndFunctionTypesDemandAnEqualType) {
    RefT<Type> i32 = primType(TypeIdInt32), dbl = primType(TypeIdDouble);
    RefT<Expr> tuple = makeOperand(TypeIdTuple), func = makeOperand(TypeIdFunc);
    // `sameTuple` is a separate object with the same members in the same order as the operand's
    // type. `otherTuple` has the same two members swapped, so order is part of equality.
    RefT<TypeTuple> sameTuple(new TypeTuple(SrcRef(), {i32, dbl})), otherTuple(new TypeTuple(SrcRef(), {dbl, i32}));
    // `otherFunc` takes the same parameter and differs only in its result type, which is enough
    // for a refusal.
    RefT<TypeFunc> sameFunc(new TypeFunc(SrcRef(), i32, {i32})), otherFunc(new TypeFunc(SrcRef(), dbl, {i32}));
    SimSink sink;
    EXPECT_EQ(tuple.getClass(), castTuple(at(1), sameTuple, tuple, sink.errors).getClass());
    EXPECT_EQ(func.getClass(), castFunc(at(1), sameFunc, func, sink.errors).getClass());
    // Ko::cast sees only a plain Type reference here, so it has to find the tuple or function rule
    // from the type object itself.
    EXPECT_EQ(tuple.getClass(), Ko::cast(at(1), RefT<Type>(sameTuple), tuple, sink.errors).getClass());
    EXPECT_EQ(func.getClass(), Ko::cast(at(1), RefT<Type>(sameFunc), func, sink.errors).getClass());
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_FALSE(castTuple(at(2), otherTuple, tuple, sink.errors));
    EXPECT_FALSE(castFunc(at(3), otherFunc, func, sink.errors));
    EXPECT_FALSE(Ko::cast(at(4), RefT<Type>(otherTuple), tuple, sink.errors));
    // The kinds differ here, not just the members. With a target type given, the message names
    // both types in the "Cannot convert" form instead of "not accepted".
    EXPECT_FALSE(castStruct(at(5), RefT<TypeStruct>(new TypeStruct(SrcRef(), {dbl}, {"x"})), tuple, sink.errors));
    const std::string tupleText = tuple->getType()->getText(), funcText = func->getType()->getText();
    EXPECT_EQ((std::vector<std::string>{"Type mismatch!\n(Cannot convert " + tupleText + " to ( double, int32 ).)",
                                        "Type mismatch!\n(Cannot convert " + funcText + " to double(int32).)",
                                        "Type mismatch!\n(Cannot convert " + tupleText + " to ( double, int32 ).)",
                                        "Type mismatch!\n(Cannot convert " + tupleText + " to { double x; }.)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3, 4, 5}), sink.lines);
}

TEST(Cast, CompositeBuildersGiveNothingSilentlyForNoOperandOrType) {
    RefT<Expr> untyped(new ArrayLeaf(RefT<TypeArray>(), Array()));
    RefT<TypeTuple> tupleType(new TypeTuple(SrcRef(), {primType(TypeIdInt32)}));
    RefT<TypeStruct> structType(new TypeStruct(SrcRef(), {primType(TypeIdInt32)}, {"n"}));
    RefT<TypeFunc> funcType(new TypeFunc(SrcRef(), primType(TypeIdInt32), {}));
    SimSink sink;
    // The first operand is empty, the second exists but has no type; the builders must treat them
    // alike.
    for (const RefT<Expr>& operand : {RefT<Expr>(), untyped}) {
        EXPECT_FALSE(castTuple(at(1), operand, sink.errors));
        EXPECT_FALSE(castStruct(at(1), operand, sink.errors));
        EXPECT_FALSE(castFunc(at(1), operand, sink.errors));
        // The target types are valid here, so the silence is due to the operand alone.
        EXPECT_FALSE(castTuple(at(1), tupleType, operand, sink.errors));
        EXPECT_FALSE(castStruct(at(1), structType, operand, sink.errors));
        EXPECT_FALSE(castFunc(at(1), funcType, operand, sink.errors));
    }
    RefT<Expr> tuple = makeOperand(TypeIdTuple);
    // Now the operand is fine and the target is empty. The tuple is also of the wrong kind for
    // castStruct and castFunc, yet no mismatch is reported, as the empty target settles the call
    // first.
    EXPECT_FALSE(castTuple(at(1), RefT<TypeTuple>(), tuple, sink.errors));
    EXPECT_FALSE(castStruct(at(1), RefT<TypeStruct>(), tuple, sink.errors));
    EXPECT_FALSE(castFunc(at(1), RefT<TypeFunc>(), tuple, sink.errors));
    EXPECT_TRUE(sink.reported.empty());
}

} // namespace
} // namespace Ko::Tesu::Sim
