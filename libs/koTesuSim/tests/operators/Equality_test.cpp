// Equality and inequality of the types beyond the scalars and strings:
// vectors, quaternions and matrices component by component, node and
// function values by identity, arrays, tuples and structs element by
// element, and the equality node that a failed cast leaves incomplete.
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/operators/ExprEq.h>
#include <koUtil/ErrorManager.h>

#include "internal/NewExprOperators.h"
#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::at;
using TestSupport::makeOperand;
using TestSupport::makeScalar;
using TestSupport::Scalar;
using TestSupport::SimSink;

// A leaf of a composite type class T holding a value that the test sets.
template <class T>
class ValueLeaf final : public Expr0T<T> {
public:
    using Result = typename ExprT<T>::Result;
    using Value = std::remove_cvref_t<Result>;

    ValueLeaf(const RefT<T>& type, const Value& value) : Expr0T<T>(SrcRef(), type) { this->value_ = value; }

    void set(const Value& value) {
        this->value_ = value;
        this->Expr::setModified(*this);
    }

    RefT<Expr> newInstance(const Expr::Map&) const override { return RefT<Expr>(const_cast<ValueLeaf*>(this)); }
    Result solve(const Step&) override { return this->value_; }
    Result solve(Expr::Context&) override { return this->value_; }
};

// == and != of the two operands: both built, each solved once.
struct Both {
    bool eq, neq;
};
Both compare(const RefT<Expr>& a, const RefT<Expr>& b) {
    SimSink sink;
    RefT<ExprT<TypePrimT<TypeIdBool>>> eq(newExprEq(at(1), a, b, sink.errors)),
        neq(newExprNEq(at(1), a, b, sink.errors));
    EXPECT_TRUE(sink.reported.empty());
    if (!eq || !neq) {
        ADD_FAILURE() << "no node";
        return {};
    }
    return {bool(eq->solve(Step())), bool(neq->solve(Step()))};
}
void expectEqual(const RefT<Expr>& a, const RefT<Expr>& b, bool equal) {
    const Both got = compare(a, b);
    EXPECT_EQ(equal, got.eq);
    EXPECT_EQ(!equal, got.neq);
}

RefT<Expr> shapeLeaf(unsigned id, const std::vector<long double>& components) {
    RefT<Expr> leaf = makeOperand(id);
    std::vector<Scalar> values;
    for (long double c : components) values.push_back(makeScalar(TestSupport::componentId(id), c));
    TestSupport::setLeaf(*leaf, values);
    return leaf;
}

TEST(Equality, VectorsQuaternionsAndMatrices) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    expectEqual(shapeLeaf(TypeIdVec3F, {1, 2, 3}), shapeLeaf(TypeIdVec3, {1, 2, 3}), true);
    expectEqual(shapeLeaf(TypeIdVec3F, {1, 2, 3}), shapeLeaf(TypeIdVec3F, {1, 2, 4}), false);
    expectEqual(shapeLeaf(TypeIdVec2, {0.0L, 1}), shapeLeaf(TypeIdVec2, {-0.0L, 1}), true);
    // A NaN component: a vector differs from itself.
    const RefT<Expr> withNaN = shapeLeaf(TypeIdVec4F, {1, nan, 3, 4});
    expectEqual(withNaN, withNaN, false);
    // A quaternion and its negation are one rotation, but not equal.
    expectEqual(shapeLeaf(TypeIdQuatF, {0.5L, 0.5L, -0.5L, 0.5L}), shapeLeaf(TypeIdQuatF, {-0.5L, -0.5L, 0.5L, -0.5L}),
                false);
    expectEqual(shapeLeaf(TypeIdQuat, {0, 0, 0, 0}), shapeLeaf(TypeIdQuatF, {-0.0L, -0.0L, -0.0L, -0.0L}), true);
    // Mat4x4F against Mat4x4 compares as Mat4x4.
    std::vector<long double> m(16);
    for (unsigned i = 0; i < 16; ++i) m[i] = i * 0.25L;
    const RefT<Expr> single = shapeLeaf(TypeIdMat4x4F, m), wide = shapeLeaf(TypeIdMat4x4, m);
    expectEqual(single, wide, true);
    m[15] = 0.1L;
    expectEqual(single, shapeLeaf(TypeIdMat4x4, m), false);
    SimSink sink;
    RefT<Expr> node = newExprEq(at(1), single, wide, sink.errors);
    EXPECT_EQ(TestSupport::castClassName(TypeIdMat4x4F, TypeIdMat4x4), TestSupport::className(*node->getArg(0)));
    EXPECT_EQ(wide.get(), node->getArg(1).get());
    // Another shape is refused by the right operand's type.
    EXPECT_FALSE(newExprEq(at(2), makeOperand(TypeIdVec2F), makeOperand(TypeIdVec3F), sink.errors));
    EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Type vec3F not accepted.)"}, sink.texts());
}

TEST(Equality, NodeValuesByIdentity) {
    RefT<Node> body = TestSupport::makeNodeOfKind(TypeIdBody), other = TestSupport::makeNodeOfKind(TypeIdBody);
    RefT<Node> joint = TestSupport::makeNodeOfKind(TypeIdJoint);
    RefT<Expr> bodyLeaf = makeOperand(TypeIdBody), sameBody = makeOperand(TypeIdBody),
               otherBody = makeOperand(TypeIdBody), jointLeaf = makeOperand(TypeIdJoint);
    // A body against a joint compares as Node: equal only when both are
    // empty.
    expectEqual(bodyLeaf, jointLeaf, true);
    TestSupport::setNodeLeaf(*jointLeaf, joint.get());
    expectEqual(bodyLeaf, jointLeaf, false);
    TestSupport::setNodeLeaf(*bodyLeaf, body.get());
    expectEqual(bodyLeaf, jointLeaf, false);
    // The same body through two expressions; another body.
    TestSupport::setNodeLeaf(*sameBody, body.get());
    TestSupport::setNodeLeaf(*otherBody, other.get());
    expectEqual(bodyLeaf, sameBody, true);
    expectEqual(bodyLeaf, otherBody, false);
    // Two destroyed bodies read as empty and are equal.
    RefT<Body> first(body), second(other);
    body.reset();
    other.reset();
    TestSupport::destroyNode(first);
    TestSupport::destroyNode(second);
    expectEqual(bodyLeaf, otherBody, true);
    expectEqual(bodyLeaf, jointLeaf, false);
}

TEST(Equality, Arrays) {
    using Leaf = TestSupport::ArrayLeaf;
    const RefT<TypeArray> ints(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    const RefT<TypeArray> doubles(TypeArrayT<TypePrimT<TypeIdDouble>>::get());
    const Array shared = TestSupport::makeArray<TypeIdInt32>({1, 2, 3});
    expectEqual(RefT<Expr>(new Leaf(ints, shared)), RefT<Expr>(new Leaf(ints, shared)), true);
    expectEqual(RefT<Expr>(new Leaf(ints, shared)),
                RefT<Expr>(new Leaf(ints, TestSupport::makeArray<TypeIdInt32>({1, 2, 3}))), true);
    expectEqual(RefT<Expr>(new Leaf(ints, shared)),
                RefT<Expr>(new Leaf(ints, TestSupport::makeArray<TypeIdInt32>({1, 2, 4}))), false);
    expectEqual(RefT<Expr>(new Leaf(ints, shared)),
                RefT<Expr>(new Leaf(ints, TestSupport::makeArray<TypeIdInt32>({1, 2}))), false);
    expectEqual(RefT<Expr>(new Leaf(ints, TestSupport::makeArray<TypeIdInt32>({}))),
                RefT<Expr>(new Leaf(ints, TestSupport::makeArray<TypeIdInt32>({}))), true);
    // Another element type: the right operand's cast refuses it.
    SimSink sink;
    RefT<Expr> a(new Leaf(ints, shared)), b(new Leaf(doubles, TestSupport::makeArray<TypeIdDouble>({1, 2, 3})));
    EXPECT_FALSE(newExprNEq(at(3), a, b, sink.errors));
    RefT<Expr> eq = newExprEq(at(3), a, b, sink.errors);
    ASSERT_TRUE(eq);
    EXPECT_EQ(a.get(), eq->getArg(0).get());
    EXPECT_FALSE(eq->getArg(1));
    const std::string text = "Type mismatch!\n(Cannot convert double[] to int32[].)";
    EXPECT_EQ((std::vector<std::string>{text, text}), sink.texts());
    EXPECT_EQ((std::vector<std::uint32_t>{3, 3}), sink.lines);
}

RefT<Type> prim(unsigned id) {
    switch (id) {
        case TypeIdInt32: return RefT<Type>(TypePrimT<TypeIdInt32>::get());
        case TypeIdInt64: return RefT<Type>(TypePrimT<TypeIdInt64>::get());
        default: return RefT<Type>(TypePrimT<TypeIdDouble>::get());
    }
}

RefT<TypeTuple> tupleType(const std::vector<unsigned>& members) {
    std::vector<RefT<Type>> types;
    for (unsigned id : members) types.push_back(prim(id));
    return RefT<TypeTuple>(new TypeTuple(SrcRef(), types));
}

// A tuple or struct value of `type` whose first member, an int32, holds `first`.
Tuple tupleValue(const RefT<TypeTuple>& type, std::int32_t first) {
    Tuple t(type);
    std::memcpy(t.getData() + type->getOffset(0), &first, sizeof first);
    return t;
}

TEST(Equality, TuplesAndStructs) {
    using TupleLeaf = ValueLeaf<TypeTuple>;
    using StructLeaf = ValueLeaf<TypeStruct>;
    const RefT<TypeTuple> ii = tupleType({TypeIdInt32, TypeIdInt32});
    expectEqual(RefT<Expr>(new TupleLeaf(ii, tupleValue(ii, 7))), RefT<Expr>(new TupleLeaf(ii, tupleValue(ii, 7))),
                true);
    expectEqual(RefT<Expr>(new TupleLeaf(ii, tupleValue(ii, 7))), RefT<Expr>(new TupleLeaf(ii, tupleValue(ii, 8))),
                false);
    // An equal type made anew is the same type.
    const RefT<TypeTuple> ii2 = tupleType({TypeIdInt32, TypeIdInt32});
    expectEqual(RefT<Expr>(new TupleLeaf(ii, tupleValue(ii, 7))), RefT<Expr>(new TupleLeaf(ii2, tupleValue(ii2, 7))),
                true);
    const RefT<Type> i32 = prim(TypeIdInt32), dbl = prim(TypeIdDouble);
    const RefT<TypeStruct> xy(new TypeStruct(SrcRef(), {i32, dbl}, {"x", "y"}));
    const RefT<TypeStruct> xz(new TypeStruct(SrcRef(), {i32, dbl}, {"x", "z"}));
    const Tuple s1 = tupleValue(RefT<TypeTuple>(xy), 5);
    expectEqual(RefT<Expr>(new StructLeaf(xy, s1)), RefT<Expr>(new StructLeaf(xy, s1)), true);
    expectEqual(RefT<Expr>(new StructLeaf(xy, s1)), RefT<Expr>(new StructLeaf(xy, tupleValue(RefT<TypeTuple>(xy), 6))),
                false);
    // Structs differing in a member name are different types.
    SimSink sink;
    RefT<Expr> a(new StructLeaf(xy, s1)), b(new StructLeaf(xz, tupleValue(RefT<TypeTuple>(xz), 5)));
    EXPECT_FALSE(newExprNEq(at(2), a, b, sink.errors));
    EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Cannot convert " + b->getType()->getText() + " to " +
                                       a->getType()->getText() + ".)"},
              sink.texts());
}

TEST(Equality, FunctionValuesByIdentity) {
    using FuncLeaf = ValueLeaf<TypeFunc>;
    const RefT<Type> i32 = prim(TypeIdInt32);
    const RefT<TypeFunc> type(new TypeFunc(SrcRef(), i32, {i32}));
    RefT<Func> f(new Func(SrcRef(), i32, {}, RefT<Expr>())), g(new Func(SrcRef(), i32, {}, RefT<Expr>()));
    expectEqual(RefT<Expr>(new FuncLeaf(type, PtrT<Func>(f))), RefT<Expr>(new FuncLeaf(type, PtrT<Func>(f))), true);
    expectEqual(RefT<Expr>(new FuncLeaf(type, PtrT<Func>(f))), RefT<Expr>(new FuncLeaf(type, PtrT<Func>(g))), false);
    expectEqual(RefT<Expr>(new FuncLeaf(type, PtrT<Func>())), RefT<Expr>(new FuncLeaf(type, PtrT<Func>())), true);
    expectEqual(RefT<Expr>(new FuncLeaf(type, PtrT<Func>())), RefT<Expr>(new FuncLeaf(type, PtrT<Func>(g))), false);
}

// The equality node that a failed cast leaves: made over its other operand
// alone, it throws "Operand is missing!" at its source reference when
// solved and stays marked.
void expectIncomplete(const RefT<Expr>& node, const RefT<Expr>& present, unsigned missing) {
    ASSERT_TRUE(node);
    EXPECT_FALSE(node->getArg(missing));
    EXPECT_EQ(present.get(), node->getArg(1 - missing).get());
    ASSERT_EQ(1u, present->getDependents().size());
    EXPECT_EQ(node.get(), present->getDependents()[0].get());
    try {
        TestSupport::solveScalar(*node);
        ADD_FAILURE() << "no error";
    } catch (const Sim::Error& e) {
        EXPECT_EQ("Operand is missing!", e.text);
        EXPECT_EQ(7u, e.srcRef.line);
    }
    EXPECT_TRUE(node->isModified());
}

TEST(Equality, FailedCastLeavesTheNodeWithoutThatOperand) {
    using TupleLeaf = ValueLeaf<TypeTuple>;
    const RefT<TypeTuple> ii = tupleType({TypeIdInt32, TypeIdInt32}), dd = tupleType({TypeIdDouble, TypeIdDouble}),
                          id = tupleType({TypeIdInt32, TypeIdDouble}), di = tupleType({TypeIdDouble, TypeIdInt32});
    const auto convert = [](const RefT<Type>& from, const std::string& to) {
        return "Type mismatch!\n(Cannot convert " + from->getText() + " to " + to + ".)";
    };
    {
        SimSink sink;
        RefT<Expr> text = makeOperand(TypeIdString), number = makeOperand(TypeIdInt32);
        expectIncomplete(newExprEq(at(7), text, number, sink.errors), text, 1);
        EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Cannot convert int32 to string.)"}, sink.texts());
        EXPECT_TRUE(number->getDependents().empty());
    }
    {
        // The common type is (double, double): the right operand has it.
        SimSink sink;
        RefT<Expr> a(new TupleLeaf(ii, Tuple(ii))), b(new TupleLeaf(dd, Tuple(dd)));
        expectIncomplete(newExprEq(at(7), a, b, sink.errors), b, 0);
        EXPECT_EQ(std::vector<std::string>{convert(ii, dd->getText())}, sink.texts());
    }
    {
        // Both fail, the right one reported first; the node has neither.
        SimSink sink;
        RefT<Expr> a(new TupleLeaf(id, Tuple(id))), b(new TupleLeaf(di, Tuple(di)));
        RefT<Expr> node = newExprEq(at(7), a, b, sink.errors);
        ASSERT_TRUE(node);
        EXPECT_FALSE(node->getArg(0));
        EXPECT_FALSE(node->getArg(1));
        EXPECT_EQ((std::vector<std::string>{convert(di, dd->getText()), convert(id, dd->getText())}), sink.texts());
        EXPECT_EQ((std::vector<std::uint32_t>{7, 7}), sink.lines);
        // Inequality reports the same and gives nothing.
        SimSink other;
        EXPECT_FALSE(newExprNEq(at(7), a, b, other.errors));
        EXPECT_EQ(sink.texts(), other.texts());
    }
    {
        // The tuple rule refuses tuples of other lengths; no cast reports.
        SimSink sink;
        const RefT<TypeTuple> i = tupleType({TypeIdInt32});
        RefT<Expr> a(new TupleLeaf(i, Tuple(i))), b(new TupleLeaf(ii, Tuple(ii)));
        EXPECT_FALSE(newExprNEq(at(7), a, b, sink.errors));
        EXPECT_EQ(1u, sink.texts().size());
        // (int64, int64) against (int32, int32): the right operand fails.
        SimSink wide;
        const RefT<TypeTuple> ll = tupleType({TypeIdInt64, TypeIdInt64});
        RefT<Expr> c(new TupleLeaf(ll, Tuple(ll)));
        EXPECT_FALSE(newExprNEq(at(7), c, b, wide.errors));
        EXPECT_EQ(std::vector<std::string>{convert(ii, ll->getText())}, wide.texts());
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
