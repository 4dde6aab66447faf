// How expression texts group: precedence, associativity and the guarded
// continuations by tree shape, and random trees printed two ways against
// the same trees built through the builders.
#include "ScriptExprFixture.h"

#include "internal/NewExprOperators.h"

#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprLogic.h>
#include <koTesuSim/operators/ExprAdd.h>
#include <koTesuSim/operators/ExprBit.h>
#include <koTesuSim/operators/ExprDiv.h>
#include <koTesuSim/operators/ExprMod.h>
#include <koTesuSim/operators/ExprMul.h>
#include <koTesuSim/operators/ExprNeg.h>
#include <koTesuSim/operators/ExprShift.h>
#include <koTesuSim/operators/ExprSub.h>
#include <koTesuSim/structure/ExprCond.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <typeinfo>

namespace Ko::Tesu::Sim::ActionScript {
namespace {

using TestSupport::ExprFixture;

// Turns a parse into a string, so that two texts are compared by structure and not by value: "1 -
// 2 - 3" and "(1 - 2) - 3" have to give the same string, and a pair of parentheses has to leave no
// trace in it.
struct GroupingTest : ExprFixture, ::testing::Test {
    /// The tree of `text`: node classes with their operands, leaves by
    /// their values.
    std::string shape(const std::string& text) { return shapeOf(expr(text)); }
    static std::string shapeOf(const RefT<Expr>& e) {
        // A null expression and a node without arguments both end the recursion in show(). Null is
        // tested first because the argument count is read through the pointer.
        if (!e || e->getNumArgs() == 0) return show(e);
        // The name that typeid gives depends on the compiler, so a shape is only good for
        // comparison with another shape from the same build. Every operand is followed by a comma,
        // the last one too: a node over 1 and 2 reads "Name(1,2,)".
        std::string s = typeid(*e).name();
        s += "(";
        for (unsigned i = 0; i < e->getNumArgs(); ++i) s += shapeOf(e->getArg(i)) + ",";
        return s + ")";
    }
};

TEST_F(GroupingTest, PrecedenceAndAssociativity) {
    // The first text leaves the grouping to the parser, the second spells the same grouping out
    // with parentheses.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 - -2", "1 - (-2)"},
        {"6 ^ ^[int32: 2]", "6 ^ (^[int32: 2])"},
        {"!true == false", "(!true) == false"},
        {"- 2 * 3", "(- 2) * 3"},
        {"1 + 2 * 3 == 7 and true", "((1 + (2 * 3)) == 7) and true"},
        {"1 << 1 + 2", "1 << (1 + 2)"},
        {"true & 1 == 1", "true & (1 == 1)"},
        {"true ? 1 : false ? 2 : 3", "true ? 1 : (false ? 2 : 3)"},
        {"true if 1 else 2", "true ? 1 : 2"},
        {"true ? false ? 1 : 2 : 3", "true ? (false ? 1 : 2) : 3"},
        {"head 2 from [int32: 1, 2, 3] cat [int32: 4]", "(head 2 from [int32: 1, 2, 3]) cat [int32: 4]"},
        {"1 - 2 - 3", "(1 - 2) - 3"},
        {"2 * 3 mod 4", "(2 * 3) mod 4"},
        {"true or false and false", "true or (false and false)"},
        {"1 | 2 ^ 3 & 4", "1 | (2 ^ (3 & 4))"},
        {"1 < 2 == true", "(1 < 2) == true"},
        {"1 == 1 || 2 < 1 && true", "(1 == 1) || ((2 < 1) && true)"},
        {"-abs(2)", "-(abs(2))"},
        {"-[int32: 5][0]", "-([int32: 5][0])"},
        {"not not true", "not (not true)"},
        {"1 + $(map abs from [int32: -1])", "1 + ($(map abs from [int32: -1]))"},
        {"map abs from [int32: 1] ++ [int32: 2]", "map abs from ([int32: 1] ++ [int32: 2])"},
    };
    for (const auto& [text, grouped] : cases) {
        const std::string s = shape(text);
        // Two texts that both fail to parse would share the shape "null" and pass the comparison
        // below, so a failed parse is ruled out first.
        EXPECT_NE("null", s) << text;
        EXPECT_EQ(shape(grouped), s) << text;
    }
    // The shapes tell groupings apart.
    EXPECT_NE(shape("(1 - 2) - 3"), shape("1 - (2 - 3)"));
    EXPECT_NE(shape("(1 + 2) * 3"), shape("1 + (2 * 3)"));
    // The sink is not cleared between the cases, so this one check covers the messages of all the
    // texts above.
    EXPECT_EQ(std::vector<std::string>(), sink.texts());
}

TEST_F(GroupingTest, GuardedContinuationsLeaveTheirToken) {
    // An array form is an operand only inside parentheses; the entry stops
    // before a continuation that cannot go on.
    EXPECT_EQ("1", value("1 + map abs from [int32: 1]"));
    // The `?` has no operand after it, so the conditional is not begun and the value is that of
    // the 1 before it.
    EXPECT_EQ("1", value("1 ? )"));
    EXPECT_EQ("[1, 2]", value("[int32: 1] ++ [int32: 2] from 3"));
    // Stopping early is silent here: the tokens left behind by the three texts above cause no
    // message.
    EXPECT_TRUE(sink.reported.empty());
    // Inside parentheses the token left is reported.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"(true ? )", 6},          {"(1 + map abs from [int32: 1])", 3}, {"(1 * )", 3}, {"(abs . )", 5},
        {"([int32: 1] [ ] )", 12},
    };
    // The column is that of the token that could not continue, not of the one after it: in "(true
    // ? )" the `?` stands at column 6, the closing parenthesis at 8.
    for (const auto& [text, col] : cases) {
        clearSink();
        EXPECT_EQ("null", value(text)) << text;
        ASSERT_EQ(1u, sink.reported.size()) << text;
        EXPECT_TRUE(sink.syntax[0]) << text;
        EXPECT_EQ(col, sink.cols[0]) << text;
    }
    clearSink();
    value("1 + (map abs from [int32: -1])");
    // Only messages flagged as syntax errors are excluded. The array form must parse as an operand
    // here, whatever is said about adding an array to 1.
    EXPECT_TRUE(std::none_of(sink.syntax.begin(), sink.syntax.end(), [](bool s) { return s; }));
}

// Random trees of int32, double and bool over every two-operand level but
// the array concatenation, the prefix operators and the conditional.
class Differential {
public:
    // The order matters: the values index the rows of `prefixes` in make(), and the random test
    // casts 0, 1 and 2 to this type.
    enum Ty { I, D, B };

    explicit Differential(unsigned seed) : rng_(seed) {}

    struct Node {
        int op = -1; //!< index into ops(); -1 a leaf, -2 a conditional, -3 a prefix
        std::string text;
        Ty ty = I;
        std::vector<std::unique_ptr<Node>> kids;
    };

    // Builds a tree whose result type is `ty` and in which every operand already has the type its
    // operation takes. `depth` falls by one per level and a leaf is forced at 0, so the recursion
    // ends. Above that, one draw in eight gives a leaf, one a conditional, one a prefix and the
    // other five a two-operand operation.
    std::unique_ptr<Node> make(Ty ty, int depth) {
        auto n = std::make_unique<Node>();
        n->ty = ty;
        const unsigned pick = depth <= 0 ? 0 : rng_() % 8;
        if (pick == 0) return leaf(ty);
        if (pick == 1) {
            n->op = -2;
            // The operands are made in separate statements, which fixes the order of the draws and
            // so the tree that a seed gives.
            n->kids.push_back(make(B, depth - 1));
            n->kids.push_back(make(ty, depth - 1));
            n->kids.push_back(make(ty, depth - 1));
            return n;
        }
        if (pick == 2) {
            n->op = -3;
            // One row per type, in the order of Ty. Only integers get "~" and only booleans "!"
            // and "not"; "-" fills two places in the row of doubles because just two prefixes are
            // used there.
            static const char* const prefixes[3][3] = {{"-", "~", "+"}, {"-", "+", "-"}, {"!", "not", "+"}};
            n->text = prefixes[ty][rng_() % 3];
            if (ty == I && n->text == "~" && rng_() % 2) n->text = "bitnot";
            n->kids.push_back(make(ty, depth - 1));
            return n;
        }
        // Every type is the result of several rows of the table, so `fits` is never empty and the
        // modulo below has a divisor above 0.
        std::vector<int> fits;
        for (std::size_t i = 0; i < ops().size(); ++i)
            if (ops()[i].result == ty) fits.push_back(int(i));
        n->op = fits[rng_() % fits.size()];
        const Op& op = ops()[std::size_t(n->op)];
        n->text = op.keyword && rng_() % 2 ? op.keyword : op.symbol;
        // The operand type can differ from the result: "<" gives a boolean but asks for two
        // integers here.
        n->kids.push_back(make(op.operand, depth - 1));
        if (op.smallRight) {
            auto right = std::make_unique<Node>();
            // The default Node is already an integer leaf, so the text is all it needs. The draw
            // gives 0 to 6, the constant 1 to 7.
            right->text = std::to_string(1 + rng_() % 7);
            n->kids.push_back(std::move(right));
        } else {
            n->kids.push_back(make(op.operand, depth - 1));
        }
        return n;
    }

    /// With the fewest parentheses, or every operation in parentheses.
    std::string print(const Node& n, int minPrec, bool full) {
        // Above every operator level, so a leaf is not put in parentheses whatever its parent asks
        // for.
        int prec = 13;
        std::string s;
        if (n.op == -1) {
            s = n.text;
        } else if (n.op == -2) {
            // The condition is printed at level 1 and the branches at 0. A conditional used as a
            // condition thus gets parentheses, while one in a branch stays bare, as in "true ? 1 :
            // false ? 2 : 3".
            prec = 0;
            // Both spellings put the condition first: "true if 1 else 2" means "true ? 1 : 2". The
            // choice is drawn anew on each call, so the two prints of one tree may use different
            // spellings.
            if (rng_() % 2)
                s = print(*n.kids[0], 1, full) + " if " + print(*n.kids[1], 0, full) + " else " +
                    print(*n.kids[2], 0, full);
            else
                s = print(*n.kids[0], 1, full) + " ? " + print(*n.kids[1], 0, full) + " : " +
                    print(*n.kids[2], 0, full);
        } else if (n.op == -3) {
            prec = 12;
            // The blank keeps "not" and "bitnot" from running into the operand. Asking for level
            // 12 leaves a nested prefix bare, "- - 1", and wraps a product, "- (2 * 3)".
            s = n.text + " " + print(*n.kids[0], 12, full);
        } else {
            prec = ops()[std::size_t(n.op)].level;
            // The right operand must bind one level tighter, which spells out left associativity:
            // subtracting 3 from 1 - 2 prints "1 - 2 - 3", subtracting 2 - 3 from 1 prints "1 - (2
            // - 3)".
            s = print(*n.kids[0], prec, full) + " " + n.text + " " + print(*n.kids[1], prec + 1, full);
        }
        return (full && n.op != -1) || prec < minPrec ? "(" + s + ")" : s;
    }

    /// The same tree through the builders.
    RefT<Expr> build(const Node& n, ErrorManager& errors) {
        const SrcRef at;
        if (n.op == -1) {
            // The type of a leaf is read off its spelling: the two boolean words, then a dot for a
            // double, else an integer. leaf() has to keep these apart.
            if (n.text == "true" || n.text == "false")
                return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdBool>>(at, Bool(n.text == "true")));
            if (n.text.find('.') != std::string::npos)
                return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdDouble>>(at, doubleOf(n.text)));
            return RefT<Expr>(new ExprConstT<TypePrimT<TypeIdInt32>>(at, std::stoi(n.text)));
        }
        std::vector<RefT<Expr>> k;
        for (const auto& kid : n.kids) k.push_back(build(*kid, errors));
        if (n.op == -2) return newExprCond(at, k[0], k[1], k[2], errors);
        if (n.op == -3) {
            // A prefix plus adds no node, so the parsed text is compared with the plain operand.
            if (n.text == "+") return k[0];
            if (n.text == "-") return newExprNeg(at, k[0], errors);
            if (n.text == "~" || n.text == "bitnot") return newExprBitNot(at, k[0], errors);
            return RefT<Expr>(new ExprNot(at, castBool(at, k[0], errors)));
        }
        const Op& op = ops()[std::size_t(n.op)];
        // The rows of "||" and "&&" have no builder, so they must be handled before the call
        // through op.build below.
        if (op.level <= 2) {
            const auto a = castBool(at, k[0], errors), b = castBool(at, k[1], errors);
            return op.level == 1 ? RefT<Expr>(new ExprOr(at, a, b)) : RefT<Expr>(new ExprAnd(at, a, b));
        }
        return op.build(at, k[0], k[1], errors);
    }

    /// The value, exact for doubles (every NaN alike).
    static std::string exact(const RefT<Expr>& e) {
        if (!e || !e->getType()) return "null";
        if (e->getType()->getId() != TypeIdDouble) return ExprFixture::show(e);
        const double v = RefT<ExprT<TypePrimT<TypeIdDouble>>>(e)->solve(Step());
        // NaN is the only value unequal to itself. Its bit pattern can vary, so it gets one common
        // text.
        if (v != v) return "nan";
        std::uint64_t bits = 0;
        // Comparing the bits tells apart what == would not: 0.0 gives "0", while -0.0 has its sign
        // bit set and gives 9223372036854775808.
        std::memcpy(&bits, &v, sizeof bits);
        return std::to_string(bits);
    }

private:
    using Builder = RefT<Expr> (*)(const SrcRef&, const RefT<Expr>&, const RefT<Expr>&, ErrorManager&);
    // `level` drives the parentheses in print(), a higher one binding tighter. `keyword` is null
    // where the operator has no second spelling in this table.
    struct Op {
        const char* symbol;
        const char* keyword;
        int level;
        Ty result, operand;
        Builder build;
        bool smallRight = false; //!< a constant 1 to 7: no division by zero, no wide shift
    };
    // The table is built once and not changed, so the row index kept in Node::op stays valid in
    // make(), print() and build(). Reordering the rows changes which trees a seed gives.
    static const std::vector<Op>& ops() {
        static const std::vector<Op> table = {
            {"||", "or", 1, B, B, nullptr},
            {"&&", "and", 2, B, B, nullptr},
            {"|", "bitor", 4, I, I, &newExprBitOr},
            {"^", "bitxor", 5, I, I, &newExprBitXor},
            {"&", "bitand", 6, I, I, &newExprBitAnd},
            {"==", nullptr, 7, B, I, &newExprEq},
            {"!=", nullptr, 7, B, D, &newExprNEq},
            {"==", nullptr, 7, B, B, &newExprEq},
            {"<", nullptr, 8, B, I, &newExprLT},
            {">", nullptr, 8, B, D, &newExprGT},
            {"<=", nullptr, 8, B, D, &newExprLE},
            {">=", nullptr, 8, B, I, &newExprGE},
            {"<<", "shl", 9, I, I, &newExprShL, true},
            {">>", "shr", 9, I, I, &newExprShR, true},
            {"+", nullptr, 10, I, I, &newExprAdd},
            {"-", nullptr, 10, D, D, &newExprSub},
            {"+", nullptr, 10, D, D, &newExprAdd},
            {"-", nullptr, 10, I, I, &newExprSub},
            {"*", nullptr, 11, I, I, &newExprMul},
            {"*", nullptr, 11, D, D, &newExprMul},
            {"/", nullptr, 11, D, D, &newExprDiv},
            {"/", nullptr, 11, I, I, &newExprDiv, true},
            {"%", "mod", 11, I, I, &newExprMod, true},
        };
        return table;
    }

    // Constants carry no sign; negative values arise from the operations above them. Each double
    // needs a dot for build() and an entry in doubleOf().
    std::unique_ptr<Node> leaf(Ty ty) {
        static const char* const doubles[] = {"0.5", "1.25", "2.0", "3.75", "0.0"};
        auto n = std::make_unique<Node>();
        n->ty = ty;
        if (ty == B) n->text = rng_() % 2 ? "true" : "false";
        if (ty == D) n->text = doubles[rng_() % 5];
        if (ty == I) n->text = std::to_string(rng_() % 10);
        return n;
    }
    // Has to list every spelling that leaf() uses. One missing here would be built as -1 while the
    // parser reads its true value.
    static double doubleOf(const std::string& text) {
        static const std::vector<std::pair<std::string, double>> values = {
            {"0.5", 0.5}, {"1.25", 1.25}, {"2.0", 2.0}, {"3.75", 3.75}, {"0.0", 0.0}};
        for (const auto& [t, v] : values)
            if (t == text) return v;
        return -1;
    }

    // Shared by make() and print(), so printing a tree also moves on the draws for the next one.
    std::mt19937 rng_;
};

// Runs 4 seeds of 150 trees, 50 of each type per seed. The builders give the reference value, and
// both texts must parse to an expression with exactly that value.
TEST_F(GroupingTest, RandomTreesPrintedTwoWaysEvaluateAsBuilt) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        Differential gen(seed);
        for (int i = 0; i < 150; ++i) {
            const auto ty = Differential::Ty(i % 3);
            const auto tree = gen.make(ty, 5);
            const std::string lean = gen.print(*tree, 0, false);
            const std::string full = gen.print(*tree, 0, true);
            const std::string built = Differential::exact(gen.build(*tree, sink.errors));
            // Without this, a tree that the builders refuse would match texts that fail to parse,
            // "null" against "null".
            ASSERT_NE("null", built) << lean;
            EXPECT_EQ(built, Differential::exact(expr(lean))) << lean;
            EXPECT_EQ(built, Differential::exact(expr(full))) << full;
            // Messages pile up over the trees, so the test stops at the first tree that causes
            // one, instead of blaming those after it.
            ASSERT_EQ(std::vector<std::string>(), sink.texts()) << lean;
        }
    }
}

} // namespace
} // namespace Ko::Tesu::Sim::ActionScript
