// The ordering comparisons, equality and inequality: their type rules over
// every pair of operand types, their values against the reference, the
// order of strings, and the frame of their nodes.
#include <koTesuSim/expr/ExprDebug.h>
#include <koTesuSim/operators/ExprCompare.h>
#include <koTesuSim/operators/ExprEq.h>
#include <koUtil/ErrorManager.h>

#include "internal/NewExprDebug.h"
#include "internal/NewExprOperators.h"
#include "support/Scalars.h"
#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::acceptedRow;
using TestSupport::at;
using TestSupport::makeOperand;
using TestSupport::makeScalar;
using TestSupport::operandTypeText;
using TestSupport::RefOp;
using TestSupport::refusedRow;
using TestSupport::Scalar;
using TestSupport::SimSink;
using TestSupport::TypeRuleRow;

// A refused row whose cast reports "Cannot convert <from> to <to>.".
TypeRuleRow conversionRow(const std::vector<unsigned>& operands, const std::string& from, const std::string& to) {
    TypeRuleRow row;
    row.operands = operands;
    // This differs from the "not accepted" text of refusedRow: here the operator has settled on
    // the left type and it is the cast of the right operand that fails. The two texts must be kept
    // apart, since the rows check the message.
    row.errors = {"Type mismatch!\n(Cannot convert " + from + " to " + to + ".)"};
    return row;
}

// The rows of the four orderings over every pair of ids 0 to 34: a scalar
// left operand takes a scalar right one in the later type's node type, but
// two Bools are refused; a String only a String; any other left type is
// refused itself.
std::vector<TypeRuleRow> orderingRows() {
    std::vector<TypeRuleRow> rows;
    for (unsigned l = 0; l < 35; ++l)
        for (unsigned r = 0; r < 35; ++r) {
            if (l <= TypeIdDouble) {
                // The right operand's type is tested before the pair of Bools, so a Bool against a
                // String names the string.
                if (r > TypeIdDouble) {
                    rows.push_back(refusedRow({l, r}, operandTypeText(r)));
                } else if (l == TypeIdBool && r == TypeIdBool) {
                    // Only the pair is refused. A Bool next to another scalar falls through to the
                    // next branch and is widened like the rest.
                    rows.push_back(refusedRow({l, r}, "bool"));
                } else {
                    // The higher id decides, then it is widened. Int8 with UInt8 picks UInt8 and
                    // so UInt32 (6), while Int16 with UInt8 picks Int16 and so Int32 (5).
                    const unsigned node = TestSupport::refNodeType(std::max(l, r));
                    rows.push_back(acceptedRow({l, r}, TypeIdBool, {node, node}));
                }
            } else if (l == TypeIdString) {
                if (r == TypeIdString)
                    rows.push_back(acceptedRow({l, r}, TypeIdBool, {l, r}));
                else
                    rows.push_back(conversionRow({l, r}, operandTypeText(r), "string"));
            } else {
                // The right operand plays no part here: even two operands of the same unsupported
                // type are reported by the left one's name.
                rows.push_back(refusedRow({l, r}, operandTypeText(l)));
            }
        }
    return rows;
}

// The range test holds only while the node kinds have consecutive ids, with TypeIdNode first and
// TypeIdCtrl last.
bool isKind(unsigned id) { return id >= TypeIdNode && id <= TypeIdCtrl; }

// The rows of "==" and "!=" over every pair of ids 0 to 34: scalars in the
// later type's node type (two Bools as Int32); a vector, quaternion or
// matrix with its own pair, in double precision when either is; node kinds
// as the common kind (Node when they differ); a String, array, struct or
// function only with exactly its own type, the right operand's cast
// reporting any other; a tuple with an equal tuple.
std::vector<TypeRuleRow> equalityRows() {
    std::vector<TypeRuleRow> rows;
    for (unsigned l = 0; l < 35; ++l)
        for (unsigned r = 0; r < 35; ++r) {
            if (l <= TypeIdDouble) {
                if (r > TypeIdDouble) {
                    rows.push_back(refusedRow({l, r}, operandTypeText(r)));
                } else {
                    // Unlike in orderingRows, two Bools get no branch of their own: the higher id
                    // is Bool itself, which widens to Int32.
                    const unsigned node = TestSupport::refNodeType(std::max(l, r));
                    rows.push_back(acceptedRow({l, r}, TypeIdBool, {node, node}));
                }
            } else if (l >= TypeIdVec2F && l <= TypeIdMat4x4) {
                // Each single-precision type has an even id and its double-precision partner the
                // next odd one. Clearing the lowest bit gives the first of the pair, so Mat4x4
                // (21) leads to Mat4x4F (20).
                const unsigned single = l & ~1u;
                if (r != single && r != single + 1) {
                    rows.push_back(refusedRow({l, r}, operandTypeText(r)));
                } else {
                    // The lowest bit of the combined ids is set as soon as one side is double
                    // precision: 20 | 21 gives 21 and so the double type, while 20 | 20 stays at
                    // 20.
                    const unsigned node = (l | r) & 1u ? single + 1 : single;
                    rows.push_back(acceptedRow({l, r}, TypeIdBool, {node, node}));
                }
            } else if (isKind(l)) {
                if (!isKind(r)) {
                    rows.push_back(refusedRow({l, r}, operandTypeText(r)));
                } else {
                    // Two Bodies are compared as Body, but a Body and a Joint only share the base
                    // kind, so both are cast to Node (22).
                    const unsigned node = l == r ? l : unsigned(TypeIdNode);
                    rows.push_back(acceptedRow({l, r}, TypeIdBool, {node, node}));
                }
            } else if (l == TypeIdTuple && r != TypeIdTuple) {
                // This must come before the general mismatch below. A tuple against something else
                // is refused by type name, whereas a String or an array reports a failed
                // conversion.
                rows.push_back(refusedRow({l, r}, operandTypeText(r)));
            } else if (r == l) {
                rows.push_back(acceptedRow({l, r}, TypeIdBool, {l, r}));
            } else {
                rows.push_back(conversionRow({l, r}, operandTypeText(r), operandTypeText(l)));
            }
        }
    return rows;
}

// newExprEq as the table sees it: a node whose cast failed is no result
// (its report is checked all the same).
RefT<Expr> eqOfTable(const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
    RefT<Expr> node = newExprEq(s, e.at(0), e.at(1), m);
    // Without this filter, a node with an empty argument would count as an accepted pair and clash
    // with the refused row. The error has already gone to the manager by then, so dropping the
    // node loses no message.
    if (node && (!node->getArg(0) || !node->getArg(1))) return RefT<Expr>();
    return node;
}

TestSupport::RuleBuilder ruleOf(const TestSupport::OperatorBuilder& build) {
    // The builder is captured by value because the returned function outlives the parameter. A
    // captured reference would dangle when the argument is a temporary, as with &newExprNEq.
    return [build](const SrcRef& s, const std::vector<RefT<Expr>>& e, ErrorManager& m) {
        return build(s, e.at(0), e.at(1), m);
    };
}

// Only the four orderings use this table. Equality and inequality have other type rules and accept
// two Bools, so the tests name them separately.
struct Ordering {
    const char* name;
    TestSupport::OperatorBuilder build;
    RefOp op;
};
const Ordering orderings[] = {{"newExprLT", &newExprLT, RefOp::LT},
                              {"newExprLE", &newExprLE, RefOp::LE},
                              {"newExprGT", &newExprGT, RefOp::GT},
                              {"newExprGE", &newExprGE, RefOp::GE}};

TEST(Compare, TypeRules) {
    // Each table has 35 * 35 = 1225 rows and is built once, then shared by the operators it
    // applies to.
    const std::vector<TypeRuleRow> ordering = orderingRows(), equality = equalityRows();
    for (const Ordering& o : orderings) TestSupport::runTypeRules(o.name, ruleOf(o.build), ordering);
    TestSupport::runTypeRules("newExprEq", &eqOfTable, equality);
    TestSupport::runTypeRules("newExprNEq", ruleOf(&newExprNEq), equality);
}

TEST(Compare, EmptyOrUntypedOperandsGiveNothingSilently) {
    const TestSupport::OperatorBuilder builders[] = {&newExprLT, &newExprLE, &newExprGT,
                                                     &newExprGE, &newExprEq, &newExprNEq};
    RefT<Expr> untyped(new TestSupport::ArrayLeaf(RefT<TypeArray>(), Array()));
    SimSink sink;
    for (const auto& build : builders)
        for (unsigned id : {0u, 5u, 10u, 11u, 14u, 20u, 23u, 31u, 32u}) {
            RefT<Expr> typed = makeOperand(id);
            EXPECT_FALSE(build(at(1), RefT<Expr>(), typed, sink.errors));
            EXPECT_FALSE(build(at(1), typed, RefT<Expr>(), sink.errors));
            // An untyped operand is not empty, so a plain null test lets it through. Reading the
            // id of its missing type must be avoided on the left as well as on the right.
            EXPECT_FALSE(build(at(1), untyped, typed, sink.errors));
            EXPECT_FALSE(build(at(1), typed, untyped, sink.errors));
        }
    EXPECT_TRUE(sink.reported.empty());
}

TEST(Compare, Classes) {
    const std::string t = "Ko::Tesu::Sim::TypePrimT<";
    // The first template argument is the result type, Bool with id 0, whatever the operands are.
    // The remaining two are the types the operands are cast to.
    const std::string b = "Ko::Tesu::Sim::TypePrimT<0u>, ";
    struct Case {
        TestSupport::OperatorBuilder build;
        unsigned left, right;
        // The names show the common type at work: UInt32 with Int64 gives id 7 on both sides, and
        // two Bools under equality give 5. Arrays and functions appear as their own type classes,
        // without an id.
        std::string name;
    } cases[] = {
        {&newExprLT, TypeIdInt8, TypeIdUInt8, "ExprLTT<" + b + t + "6u>, " + t + "6u> >"},
        {&newExprLE, TypeIdInt16, TypeIdUInt8, "ExprLET<" + b + t + "5u>, " + t + "5u> >"},
        {&newExprGT, TypeIdString, TypeIdString, "ExprGTT<" + b + t + "11u>, " + t + "11u> >"},
        {&newExprGE, TypeIdUInt32, TypeIdInt64, "ExprGET<" + b + t + "7u>, " + t + "7u> >"},
        {&newExprEq, TypeIdBool, TypeIdBool, "ExprEqT<" + b + t + "5u>, " + t + "5u> >"},
        {&newExprEq, TypeIdMat4x4F, TypeIdMat4x4, "ExprEqT<" + b + t + "21u>, " + t + "21u> >"},
        {&newExprEq, TypeIdBody, TypeIdJoint, "ExprEqT<" + b + t + "22u>, " + t + "22u> >"},
        {&newExprNEq, TypeIdArray, TypeIdArray,
         "ExprNEqT<" + b + "Ko::Tesu::Sim::TypeArray, Ko::Tesu::Sim::TypeArray>"},
        {&newExprNEq, TypeIdFunc, TypeIdFunc, "ExprNEqT<" + b + "Ko::Tesu::Sim::TypeFunc, Ko::Tesu::Sim::TypeFunc>"},
    };
    for (const Case& c : cases) {
        SimSink sink;
        RefT<Expr> node = c.build(at(1), makeOperand(c.left), makeOperand(c.right), sink.errors);
        ASSERT_TRUE(node);
        EXPECT_EQ("Ko::Tesu::Sim::" + c.name, TestSupport::className(*node));
    }
}

// Every pair of scalar types, over the edge values of both and random ones;
// two Bools only for equality and inequality.
TEST(Compare, ScalarValuesAgreeWithTheReference) {
    for (unsigned a = 0; a <= TypeIdDouble; ++a)
        for (unsigned b = 0; b <= TypeIdDouble; ++b) {
            // The orderings refuse two Bools, so there would be no node to solve and compare with
            // the reference for that pair.
            if (a != TypeIdBool || b != TypeIdBool)
                for (const Ordering& o : orderings) TestSupport::checkScalarOperator(o.op, o.build, a, b, 100);
            TestSupport::checkScalarOperator(RefOp::Eq, &newExprEq, a, b, 100);
            TestSupport::checkScalarOperator(RefOp::NEq, &newExprNEq, a, b, 100);
        }
}

// The values that the Parts single out, with the result of each of the six
// operators (<, <=, >, >=, ==, !=).
TEST(Compare, FixedPoints) {
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double two32 = std::ldexp(1.0L, 32);
    // Both values are written as long double and turned into the operand's type by makeScalar. So
    // 0.1 as a Float is rounded to slightly more than 0.1 as a Double, and the Float side compares
    // greater.
    struct Case {
        unsigned left;
        long double a;
        unsigned right;
        long double b;
        // For Int32 -1 against UInt32 1 the common type turns -1 into 4294967295, hence "001101".
        // Int16 -1 against UInt8 1 meets in Int32 and stays negative, hence "110001". Int32
        // 16777217 against a Float rounds to 16777216 and so counts as equal. A NaN on either side
        // leaves only "!=" true.
        const char* want; //!< "<", "<=", ">", ">=", "==", "!=", each 0 or 1
    } cases[] = {
        {TypeIdInt32, 7, TypeIdInt32, 7, "010110"},
        {TypeIdInt32, -1, TypeIdUInt32, 1, "001101"},
        {TypeIdInt32, -1, TypeIdUInt32, two32 - 1, "010110"},
        {TypeIdInt16, -1, TypeIdUInt8, 1, "110001"},
        {TypeIdInt8, -1, TypeIdUInt8, 255, "001101"},
        {TypeIdUInt32, two32 - 1, TypeIdInt64, -1, "001101"},
        {TypeIdFloat, 0.1L, TypeIdDouble, 0.1L, "001101"},
        {TypeIdInt32, 16777217, TypeIdFloat, 16777216, "010110"},
        {TypeIdInt64, 16777217, TypeIdFloat, 16777216, "010110"},
        {TypeIdBool, 1, TypeIdInt32, 2, "110001"},
        {TypeIdBool, 1, TypeIdBool, 1, "xxxx10"},
        {TypeIdBool, 1, TypeIdBool, 0, "xxxx01"},
        {TypeIdDouble, nan, TypeIdDouble, 1, "000001"},
        {TypeIdFloat, 1, TypeIdFloat, nan, "000001"},
        {TypeIdInt32, 3, TypeIdDouble, nan, "000001"},
        {TypeIdDouble, -0.0L, TypeIdDouble, 0.0L, "010110"},
        {TypeIdFloat, 0.0L, TypeIdFloat, -0.0L, "010110"},
        {TypeIdDouble, -inf, TypeIdDouble, -1e308L, "110001"},
        {TypeIdFloat, inf, TypeIdDouble, 1e308L, "001101"},
        {TypeIdDouble, inf, TypeIdDouble, inf, "010110"},
    };
    // The position in this array, in the names below and in the want string must agree, because
    // the same index k reads all three.
    const TestSupport::OperatorBuilder builders[] = {&newExprLT, &newExprLE, &newExprGT,
                                                     &newExprGE, &newExprEq, &newExprNEq};
    const char* names[] = {"<", "<=", ">", ">=", "==", "!="};
    for (const Case& c : cases)
        for (int k = 0; k < 6; ++k) {
            // An "x" marks the orderings of two Bools, which build no node, so the assertion on
            // the node below would fail.
            if (c.want[k] == 'x') continue;
            const Scalar a = makeScalar(c.left, c.a), b = makeScalar(c.right, c.b);
            SimSink sink;
            RefT<Expr> node =
                builders[k](at(1), TestSupport::makeScalarLeaf(a), TestSupport::makeScalarLeaf(b), sink.errors);
            ASSERT_TRUE(node) << toText(a) << " " << names[k] << " " << toText(b);
            EXPECT_TRUE(
                TestSupport::sameScalar(makeScalar(TypeIdBool, c.want[k] == '1'), TestSupport::solveScalar(*node)))
                << toText(a) << " " << names[k] << " " << toText(b);
        }
}

// A NaN differs from itself, through one operand on both sides.
TEST(Compare, NaNAgainstItself) {
    for (unsigned id : {TypeIdFloat, TypeIdDouble}) {
        // One leaf serves as both operands, so a shortcut that takes identical operands for equal
        // values would be caught here.
        RefT<Expr> leaf = TestSupport::makeScalarLeaf(makeScalar(id, std::numeric_limits<long double>::quiet_NaN()));
        SimSink sink;
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(TypeIdBool, 0),
                                            TestSupport::solveScalar(*newExprEq(at(1), leaf, leaf, sink.errors))));
        EXPECT_TRUE(TestSupport::sameScalar(makeScalar(TypeIdBool, 1),
                                            TestSupport::solveScalar(*newExprNEq(at(1), leaf, leaf, sink.errors))));
        for (const Ordering& o : orderings)
            EXPECT_TRUE(TestSupport::sameScalar(makeScalar(TypeIdBool, 0),
                                                TestSupport::solveScalar(*o.build(at(1), leaf, leaf, sink.errors))));
    }
}

// Strings order by their bytes as unsigned values, a prefix first; a zero
// byte is a byte like any other.
TEST(Compare, Strings) {
    using Text = TestSupport::LeafT<TypeIdString>;
    struct Case {
        // Texts with a zero byte are built with an explicit length, since a conversion from the
        // bare literal would stop at the zero. The two-byte "a\0" therefore sorts after "a", which
        // is its prefix.
        std::string a, b;
        // Byte 0x80 counts as 128 and so comes after "z" (122). Compared as signed characters it
        // would be -128 and come first.
        int order; //!< of a against b
    } cases[] = {
        {"B", "a", -1},
        {"ab", "abc", -1},
        {"", "a", -1},
        {"", "", 0},
        {"abc", "abc", 0},
        {"abc", "ABC", 1},
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        {std::string("a\0", 2), "a", 1},
        {std::string("a\0b", 3), std::string("a\0b", 3), 0},
        {"\x80", "z", 1},
        {"\xff", "\x7f", 1},
    };
    for (const Case& c : cases) {
        RefT<Text> a(new Text(c.a)), b(new Text(c.b));
        // All six results follow from the one order value: -1 gives true, true, false, false,
        // false, true. The sequence has to match the builders on the next line.
        const bool want[] = {c.order<0, c.order <= 0, c.order> 0, c.order >= 0, c.order == 0, c.order != 0};
        const TestSupport::OperatorBuilder builders[] = {&newExprLT, &newExprLE, &newExprGT,
                                                         &newExprGE, &newExprEq, &newExprNEq};
        for (int k = 0; k < 6; ++k) {
            SimSink sink;
            RefT<ExprT<TypePrimT<TypeIdBool>>> node(builders[k](at(1), RefT<Expr>(a), RefT<Expr>(b), sink.errors));
            ASSERT_TRUE(node);
            EXPECT_EQ(want[k], bool(node->solve(Step()))) << k << ": \"" << c.a << "\", \"" << c.b << "\"";
        }
    }
}

// The frame of one class of each family: ordering, equality, inequality.

using Bool = TypePrimT<TypeIdBool>;
using Leaf = TestSupport::LeafT<TypeIdInt32>;
using OrderLeaf = TestSupport::OrderLeafT<TypeIdInt32>;

struct Family {
    const char* name;
    TestSupport::OperatorBuilder build;
    // Besides being the result for 12 and 4, this must flip once both operands are 4, which holds
    // for each family here: 12 > 4 is true and 4 > 4 is false. The cache test relies on that by
    // expecting the negated value.
    bool value; //!< of 12 and 4
    bool isEq;  //!< equality: floating operands left first, copies right first
};
const Family families[] = {
    {"gt", &newExprGT, true, false}, {"eq", &newExprEq, false, true}, {"neq", &newExprNEq, true, false}};

TEST(CompareFrame, CleanNodeAnswersFromItsCache) {
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        RefT<Leaf> a(new Leaf(12)), b(new Leaf(4));
        SimSink sink;
        RefT<ExprT<Bool>> node(f.build(at(1), RefT<Expr>(a), RefT<Expr>(b), sink.errors));
        ASSERT_TRUE(node);
        // A new node starts out marked. Otherwise its first solve would hand out a cached value
        // that was never computed.
        EXPECT_TRUE(node->isModified());
        EXPECT_EQ(f.value, bool(node->solve(Step())));
        Expr::Context context;
        EXPECT_EQ(f.value, bool(node->solve(context)));
        EXPECT_EQ(1u, a->numSolves);
        EXPECT_EQ(1u, b->numSolves);
        // Only the left leaf changes, yet both counters are expected to reach 2: a marked node
        // solves both operands again. They do not reach 4, because the second of the two solves
        // below finds the node clean.
        a->set(4);
        EXPECT_TRUE(node->isModified());
        EXPECT_EQ(!f.value, bool(node->solve(context)));
        EXPECT_EQ(!f.value, bool(node->solve(Step())));
        EXPECT_EQ(2u, a->numSolves);
        EXPECT_EQ(2u, b->numSolves);
    }
}

// Right operand first, its error winning; equality of floating values
// solves the left one first. A throwing operand leaves the node marked with
// its previous value.
template <unsigned N>
void checkSolveOrder(const Family& f, bool leftFirst) {
    SCOPED_TRACE(std::string(f.name) + " " + Ko::getText(TypeId(N)));
    using Order = TestSupport::OrderLeafT<N>;
    std::vector<std::uint32_t> log;
    // Each leaf writes its source line into the log when it is solved, 1 for the left and 2 for
    // the right, so the log shows the order directly.
    RefT<Order> a(new Order(log, at(1), 12)), b(new Order(log, at(2), 4));
    SimSink sink;
    RefT<ExprT<Bool>> node(f.build(at(9), RefT<Expr>(a), RefT<Expr>(b), sink.errors));
    ASSERT_TRUE(node);
    EXPECT_EQ(f.value, bool(node->solve(Step())));
    const std::vector<std::uint32_t> order =
        leftFirst ? std::vector<std::uint32_t>{1, 2} : std::vector<std::uint32_t>{2, 1};
    EXPECT_EQ(order, log);
    // Both operands are made to fail so that the text of the error tells which was solved first.
    a->fail = b->fail = true;
    // Turning on the failure does not by itself make the node solve again; without the mark it
    // could answer from its cache and nothing would be thrown.
    a->mark();
    try {
        node->solve(Step());
        ADD_FAILURE() << "no error";
    } catch (const Sim::Error& e) {
        // For a node that solves the right operand first, order[0] is 2 and the text must be "leaf
        // 2". The other leaf's error must not replace it.
        EXPECT_EQ("leaf " + std::to_string(order[0]), e.text);
    }
    // The mark may be cleared only after both operands have been solved. If it were cleared
    // earlier, the next solve would return the old value as though it were current.
    EXPECT_TRUE(node->isModified());
    EXPECT_EQ(f.value, bool(node->getCachedValue()));
    a->fail = b->fail = false;
    // The failure leaves nothing behind: once the leaves work again, the same node solves normally
    // and becomes clean.
    EXPECT_EQ(f.value, bool(node->solve(Step())));
    EXPECT_FALSE(node->isModified());
}

TEST(CompareFrame, SolveOrder) {
    for (const Family& f : families) {
        checkSolveOrder<TypeIdInt32>(f, false);
        checkSolveOrder<TypeIdInt64>(f, false);
        // Passing isEq makes the left operand come first for equality alone. Inequality and the
        // ordering keep the right one first for floating types too.
        checkSolveOrder<TypeIdFloat>(f, f.isEq);
        checkSolveOrder<TypeIdDouble>(f, f.isEq);
    }
}

// Equality copies its right operand first; the others the left one first.
TEST(CompareFrame, CopyOrder) {
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        // Both debug nodes use the same label, so their serial numbers come from one sequence.
        // Adding the family's name gives each family a sequence of its own, which the fixed
        // numbers below depend on.
        const std::string label = std::string("compare frame ") + f.name;
        SimSink sink;
        RefT<Expr> a = newExprDebug(at(1), label, RefT<Expr>(new Leaf(12)), sink.errors);
        RefT<Expr> b = newExprDebug(at(1), label, RefT<Expr>(new Leaf(4)), sink.errors);
        RefT<Expr> node = f.build(at(6), a, b, sink.errors);
        ASSERT_TRUE(node);
        // The originals took serials 0 and 1, so the copies get 2 and 3 in the order they are
        // made, and the serial shows which operand was copied first.
        RefT<Expr> copy = node->newInstance(Expr::Map());
        ASSERT_TRUE(copy);
        EXPECT_EQ(TestSupport::className(*node), TestSupport::className(*copy));
        EXPECT_EQ(6u, copy->getSrcRef().line);
        EXPECT_TRUE(copy->isModified());
        using Debug = ExprDebugT<TypePrimT<TypeIdInt32>>;
        const auto* left = dynamic_cast<const Debug*>(copy->getArg(0).get());
        const auto* right = dynamic_cast<const Debug*>(copy->getArg(1).get());
        // The casts give null if an argument is not a debug node over Int32, so this must stop the
        // test before the serials are read.
        ASSERT_TRUE(left && right);
        const bool rightFirst = f.isEq;
        EXPECT_EQ(rightFirst ? 3 : 2, left->getSerial());
        EXPECT_EQ(rightFirst ? 2 : 3, right->getSerial());
        // Solving the copy shows that its operands were copied with their values and are in the
        // right places: swapped operands would turn 12 > 4 into false.
        EXPECT_EQ(f.value, bool(RefT<ExprT<Bool>>(copy)->solve(Step())));
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
