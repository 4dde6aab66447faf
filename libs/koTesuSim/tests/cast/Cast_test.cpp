#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koUtil/ErrorManager.h>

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
using TestSupport::SimSink;

using Builder = std::function<RefT<Expr>(const SrcRef&, const RefT<Expr>&, ErrorManager&)>;

// The named builders in type id order.
std::vector<Builder> builders() {
    std::vector<Builder> list;
#define KO_ADD(NAME) \
    list.push_back([](const SrcRef& r, const RefT<Expr>& e, ErrorManager& m) { return RefT<Expr>(NAME(r, e, m)); })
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

RefT<Type> primType(unsigned n) { return RefT<Expr>(makeLeaf(n))->getType(); }

TEST(Cast, EachBuilderPassesAnOperandOfItsOwnTypeItself) {
    std::vector<Builder> list = builders();
    ASSERT_EQ(31u, list.size());
    for (unsigned n = 0; n < 31; ++n) {
        SimSink sink;
        RefT<Expr> operand = makeLeaf(n);
        EXPECT_EQ(operand.getClass(), list[n](at(1), operand, sink.errors).getClass()) << n;
        EXPECT_EQ(operand.getClass(), Ko::cast(at(1), primType(n), operand, sink.errors).getClass()) << n;
        EXPECT_TRUE(sink.reported.empty()) << n;
    }
}

TEST(Cast, EmptyOperandOrOperandWithoutTypeGivesNothingSilently) {
    RefT<Expr> untyped(new ArrayLeaf(RefT<TypeArray>(), Array()));
    ASSERT_FALSE(untyped->getType());
    SimSink sink;
    for (const Builder& b : builders()) {
        EXPECT_FALSE(b(at(1), RefT<Expr>(), sink.errors));
        EXPECT_FALSE(b(at(1), untyped, sink.errors));
    }
    EXPECT_FALSE(castArray(at(1), RefT<Expr>(), sink.errors));
    EXPECT_FALSE(castArray(at(1), untyped, sink.errors));
    EXPECT_FALSE(castArray(at(1), RefT<TypeArray>(TypeArrayT<TypePrimT<5>>::get()), untyped, sink.errors));
    EXPECT_TRUE(sink.reported.empty());
}

// Pairs that no conversion ever joins: refused with the operand's and the
// target's detailed texts at the builder's source reference.
TEST(Cast, RefusedOperandIsReportedAtTheSourceReference) {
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
        SimSink sink;
        EXPECT_FALSE(list[c.target](at(7), makeLeaf(c.operand), sink.errors));
        EXPECT_FALSE(Ko::cast(at(8), primType(c.target), makeLeaf(c.operand), sink.errors));
        EXPECT_EQ((std::vector<std::string>{c.text, c.text}), sink.texts());
        EXPECT_EQ((std::vector<std::uint32_t>{7, 8}), sink.lines);
    }
}

TEST(Cast, ArrayOperands) {
    RefT<TypeArray> ints(TypeArrayT<TypePrimT<5>>::get()), doubles(TypeArrayT<TypePrimT<10>>::get());
    RefT<Expr> intArray(new ArrayLeaf(ints, Array()));
    SimSink sink;
    // Any array passes the first form, whatever its elements.
    EXPECT_EQ(intArray.getClass(), castArray(at(1), intArray, sink.errors).getClass());
    // The second form asks for equal element types and converts none.
    EXPECT_EQ(intArray.getClass(), castArray(at(1), ints, intArray, sink.errors).getClass());
    EXPECT_EQ(intArray.getClass(),
              castArray(at(1), RefT<TypeArray>(new TypeArray(TypePrimT<5>::get())), intArray, sink.errors).getClass());
    EXPECT_TRUE(sink.reported.empty());
    EXPECT_FALSE(castArray(at(2), doubles, intArray, sink.errors));
    EXPECT_FALSE(castArray(at(3), makeLeaf(10), sink.errors));
    EXPECT_FALSE(castArray(at(4), RefT<TypeArray>(), intArray, sink.errors));
    EXPECT_EQ((std::vector<std::string>{"Type mismatch!\n(Cannot convert int32[] to double[].)",
                                        "Type mismatch!\n(Type double not accepted.)"}),
              sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3}), sink.lines);
}

TEST(Cast, CastToCompositeTypesDemandsAnEqualType) {
    RefT<TypeStruct> xy(new TypeStruct(SrcRef(), {TypePrimT<10>::get(), TypePrimT<10>::get()}, {"x", "y"}));
    RefT<TypeStruct> xz(new TypeStruct(SrcRef(), {TypePrimT<10>::get(), TypePrimT<10>::get()}, {"x", "z"}));
    RefT<TypeStruct> xyCopy(new TypeStruct(SrcRef(), {TypePrimT<10>::get(), TypePrimT<10>::get()}, {"x", "y"}));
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

} // namespace
} // namespace Ko::Tesu::Sim
