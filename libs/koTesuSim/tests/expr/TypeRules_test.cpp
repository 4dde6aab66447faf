// The operand type rules, over the id ranges and for tuples.
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koUtil/ErrorManager.h>

#include "support/SimSink.h"
#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::at;
using TestSupport::makeLeaf;
using TestSupport::SimSink;

using Rule = TypeId (*)(const SrcRef&, const RefT<Type>&, const SrcRef&, const RefT<Type>&, ErrorManager&);
using ExprRule = TypeId (*)(const SrcRef&, const RefT<Expr>&, const RefT<Expr>&, ErrorManager&);

// Takes the type from a leaf made for id n. The returned reference keeps the type alive after the
// leaf is gone.
RefT<Type> prim(unsigned n) { return RefT<Expr>(makeLeaf(n))->getType(); }

// Makes a new type object on each call, so two tuples with equal members are still different
// objects and the rule has to compare their members.
RefT<Type> tuple(std::vector<RefT<Type>> members) { return RefT<Type>(new TypeTuple(SrcRef(), members)); }

struct Case {
    Rule rule;
    // Ids of the operand types, turned into types by prim(). In this table's accepted rows for
    // numbers, vectors, quaternions and matrices, the result is the operand with the higher id, as
    // in 2 and 3 giving id 3.
    unsigned a, b;
    TypeId expected;
    std::uint32_t reportLine; //!< 0: no report; 1: at a's reference; 2: at b's
    const char* text;
};

// Each rule accepts one family of ids and reports the first operand outside it, so 11 with 15
// gives one report, for the left side. Node types differ from the rest: equal ids keep their type,
// as 29 with 29, and different ones fall back to the general node type.
TEST(TypeRules, TypeIdRules) {
    const Case cases[] = {
        {getArithmeticType, 3, 4, TypeIdUInt16, 0, ""},
        {getArithmeticType, 2, 3, TypeIdInt16, 0, ""},
        {getArithmeticType, 1, 2, TypeIdUInt8, 0, ""},
        {getArithmeticType, 0, 10, TypeIdDouble, 0, ""},
        {getArithmeticType, 7, 7, TypeIdInt64, 0, ""},
        {getArithmeticType, 0, 0, TypeIdBool, 0, ""},
        {getArithmeticType, 8, 9, TypeIdFloat, 0, ""},
        {getArithmeticType, 11, 5, TypeIdNone, 1, "Type mismatch!\n(Type string not accepted.)"},
        {getArithmeticType, 5, 11, TypeIdNone, 2, "Type mismatch!\n(Type string not accepted.)"},
        {getArithmeticType, 11, 15, TypeIdNone, 1, "Type mismatch!\n(Type string not accepted.)"},
        {getArithmeticVec2Type, 12, 13, TypeIdVec2, 0, ""},
        {getArithmeticVec2Type, 12, 14, TypeIdNone, 2, "Type mismatch!\n(Type vec3F not accepted.)"},
        {getArithmeticVec3Type, 14, 14, TypeIdVec3F, 0, ""},
        {getArithmeticVec3Type, 14, 15, TypeIdVec3, 0, ""},
        {getArithmeticVec3Type, 15, 10, TypeIdNone, 2, "Type mismatch!\n(Type double not accepted.)"},
        {getArithmeticVec4Type, 17, 16, TypeIdVec4, 0, ""},
        {getArithmeticVec4Type, 15, 16, TypeIdNone, 1, "Type mismatch!\n(Type vec3 not accepted.)"},
        {getArithmeticQuatType, 18, 18, TypeIdQuatF, 0, ""},
        {getArithmeticQuatType, 18, 19, TypeIdQuat, 0, ""},
        {getArithmeticQuatType, 17, 19, TypeIdNone, 1, "Type mismatch!\n(Type vec4 not accepted.)"},
        {getArithmeticMat4x4Type, 20, 21, TypeIdMat4x4, 0, ""},
        {getArithmeticMat4x4Type, 21, 10, TypeIdNone, 2, "Type mismatch!\n(Type double not accepted.)"},
        {getCommonNodeType, 29, 29, TypeIdSensor, 0, ""},
        {getCommonNodeType, 29, 30, TypeIdNode, 0, ""},
        {getCommonNodeType, 23, 24, TypeIdNode, 0, ""},
        {getCommonNodeType, 22, 30, TypeIdNode, 0, ""},
        {getCommonNodeType, 22, 5, TypeIdNone, 2, "Type mismatch!\n(Type int32 not accepted.)"},
    };
    for (const Case& c : cases) {
        SimSink sink;
        EXPECT_EQ(c.expected, c.rule(at(1), prim(c.a), at(2), prim(c.b), sink.errors)) << c.a << " " << c.b;
        if (c.reportLine == 0) {
            EXPECT_TRUE(sink.reported.empty()) << c.a << " " << c.b;
        } else {
            EXPECT_EQ(std::vector<std::string>{c.text}, sink.texts()) << c.a << " " << c.b;
            EXPECT_EQ(std::vector<std::uint32_t>{c.reportLine}, sink.lines);
        }
    }
}

TEST(TypeRules, EmptyTypeOrExpressionGivesNoTypeSilently) {
    const Rule rules[] = {getArithmeticType,     getArithmeticVec2Type,   getArithmeticVec3Type, getArithmeticVec4Type,
                          getArithmeticQuatType, getArithmeticMat4x4Type, getCommonNodeType};
    const ExprRule exprRules[] = {getExprArithmeticType,     getExprArithmeticVec2Type, getExprArithmeticVec3Type,
                                  getExprArithmeticVec4Type, getExprArithmeticQuatType, getExprArithmeticMat4x4Type,
                                  getExprCommonNodeType};
    // One sink serves all calls, and it is checked once at the end: a single report from any rule
    // fails the test.
    SimSink sink;
    // The operand that is set lies outside every rule: a rule that looked
    // at it would report.
    for (Rule rule : rules) {
        // The empty type stands on the left here and on the right in the next call, because a rule
        // that checked its operands one after the other could report the string before it noticed
        // the empty side.
        EXPECT_EQ(TypeIdNone, rule(at(1), RefT<Type>(), at(2), prim(11), sink.errors));
        EXPECT_EQ(TypeIdNone, rule(at(1), prim(11), at(2), RefT<Type>(), sink.errors));
    }
    for (ExprRule rule : exprRules) {
        EXPECT_EQ(TypeIdNone, rule(at(1), RefT<Expr>(), makeLeaf(11), sink.errors));
        EXPECT_EQ(TypeIdNone, rule(at(1), makeLeaf(11), RefT<Expr>(), sink.errors));
    }
    // The tuple rule returns a reference and not an id, so no result means an empty one. A string
    // is no tuple and would be reported if the rule looked at it.
    EXPECT_FALSE(getCommonTupleType(at(1), RefT<Type>(), at(2), prim(11), sink.errors));
    EXPECT_FALSE(getExprCommonTupleType(at(1), makeLeaf(11), RefT<Expr>(), sink.errors));
    EXPECT_TRUE(sink.reported.empty());
}

// The expression versions take one reference, that of the operator, and use it for both operands.
// A report therefore cannot tell by its line which side was wrong; the type named in the text has
// to.
TEST(TypeRules, WrappersReportAtTheOperatorsReference) {
    SimSink sink;
    EXPECT_EQ(TypeIdDouble, getExprArithmeticType(at(5), makeLeaf(5), makeLeaf(10), sink.errors));
    EXPECT_EQ(TypeIdVec3, getExprArithmeticVec3Type(at(5), makeLeaf(15), makeLeaf(14), sink.errors));
    EXPECT_EQ(TypeIdNode, getExprCommonNodeType(at(5), makeLeaf(23), makeLeaf(24), sink.errors));
    EXPECT_EQ(TypeIdNone, getExprArithmeticQuatType(at(6), makeLeaf(19), makeLeaf(21), sink.errors));
    EXPECT_EQ(std::vector<std::string>{"Type mismatch!\n(Type mat4x4 not accepted.)"}, sink.texts());
    EXPECT_EQ(std::vector<std::uint32_t>{6}, sink.lines);
}

// Tuples of equal length always give a result, even after a report, and it is built member by
// member. Different lengths, or an operand that is no tuple, give none.
TEST(TypeRules, TupleRule) {
    // The element types int32 and double have a common type, but arrays of them do not: in the row
    // that pairs them the result keeps the left array, and the tuples are reported.
    RefT<Type> intArray(TypeArrayT<TypePrimT<TypeIdInt32>>::get());
    RefT<Type> dblArray(TypeArrayT<TypePrimT<TypeIdDouble>>::get());
    struct TupleCase {
        RefT<Type> a, b;
        const char* result; //!< text of the result; null for none
        // In the order reported. For int32 against string the member comes first and then the
        // tuple around it, so one mismatch gives two texts. When the left member is a string, as
        // with string against bool, the entry keeps string and only the tuple is reported.
        std::vector<std::string> texts;
        std::vector<std::uint32_t> lines;
    } cases[] = {
        {tuple({prim(1), prim(14)}), tuple({prim(10), prim(15)}), "( double, vec3 )", {}, {}},
        {tuple({prim(5)}),
         tuple({prim(5), prim(5)}),
         nullptr,
         {"Type mismatch!\n(Cannot convert ( int32, int32 ) to ( int32 ).)"},
         {2}},
        {tuple({prim(11)}), tuple({prim(11)}), "( string )", {}, {}},
        {tuple({prim(5), prim(11)}),
         tuple({prim(10), prim(0)}),
         "( double, string )",
         {"Type mismatch!\n(Cannot convert ( double, bool ) to ( int32, string ).)"},
         {2}},
        {tuple({prim(5)}),
         tuple({prim(11)}),
         "( ??? )",
         {"Type mismatch!\n(Type string not accepted.)", "Type mismatch!\n(Cannot convert ( string ) to ( int32 ).)"},
         {2, 2}},
        {tuple({intArray, prim(29)}),
         tuple({dblArray, prim(30)}),
         "( int32[], node )",
         {"Type mismatch!\n(Cannot convert ( double[], ctrl ) to ( int32[], sensor ).)"},
         {2}},
        // Nested tuples apply the rule recursively; their reports name the
        // nested tuples.
        {tuple({tuple({prim(5), prim(9)}), prim(0)}),
         tuple({tuple({prim(6), prim(10)}), prim(5)}),
         "( ( uint32, double ), int32 )",
         {},
         {}},
        {tuple({tuple({prim(5)})}),
         tuple({tuple({prim(11)})}),
         "( ( ??? ) )",
         {"Type mismatch!\n(Type string not accepted.)", "Type mismatch!\n(Cannot convert ( string ) to ( int32 ).)"},
         {2, 2}},
        // Empty members leave their entry empty without a report.
        {tuple({RefT<Type>(), prim(5)}), tuple({prim(5), RefT<Type>()}), "( ???, ??? )", {}, {}},
        {prim(5), tuple({prim(5)}), nullptr, {"Type mismatch!\n(Type int32 not accepted.)"}, {1}},
        {tuple({prim(5)}), prim(14), nullptr, {"Type mismatch!\n(Type vec3F not accepted.)"}, {2}},
    };
    for (const TupleCase& c : cases) {
        // A new sink for each row, so the texts and lines compared below belong to this pair
        // alone.
        SimSink sink;
        RefT<TypeTuple> result = getCommonTupleType(at(1), c.a, at(2), c.b, sink.errors);
        if (c.result) {
            // Ends the test on an empty result, because the next checks read through it.
            ASSERT_TRUE(result) << c.a->getText() << " " << c.b->getText();
            EXPECT_EQ(TypeIdTuple, result->getId());
            EXPECT_EQ(c.result, result->getText());
        } else {
            EXPECT_FALSE(result) << c.a->getText() << " " << c.b->getText();
        }
        // Compared whether or not there is a result: a row may give a tuple and reports at once,
        // such as ( double, string ) with one text.
        EXPECT_EQ(c.texts, sink.texts()) << c.a->getText() << " " << c.b->getText();
        EXPECT_EQ(c.lines, sink.lines) << c.a->getText() << " " << c.b->getText();
    }
}

} // namespace
} // namespace Ko::Tesu::Sim
