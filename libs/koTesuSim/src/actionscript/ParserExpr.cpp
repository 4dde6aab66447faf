// The expression rules of the parser and their actions: the array forms,
// the conditional, the two-operand levels, the prefix operators and the
// suffixes.
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/actionscript/Parser.h>

#include "actionscript/IntText.h"
#include "internal/NewExprArrayFilter.h"
#include "internal/NewExprFold.h"
#include "internal/NewExprOperators.h"
#include "internal/NewExprSelCompTuple.h"

#include <koTesuSim/arraymap/ExprMap.h>
#include <koTesuSim/calls/ExprFuncCall.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/expr/ExprLogic.h>
#include <koTesuSim/operators/ExprAdd.h>
#include <koTesuSim/operators/ExprBit.h>
#include <koTesuSim/operators/ExprDiv.h>
#include <koTesuSim/operators/ExprMod.h>
#include <koTesuSim/operators/ExprMul.h>
#include <koTesuSim/operators/ExprNeg.h>
#include <koTesuSim/operators/ExprShift.h>
#include <koTesuSim/operators/ExprSub.h>
#include <koTesuSim/operators/ExprSubscr.h>
#include <koTesuSim/structure/ExprCat.h>
#include <koTesuSim/structure/ExprCond.h>
#include <koTesuSim/structure/ExprEnds.h>
#include <koTesuSim/structure/ExprHeadTail.h>
#include <koTesuSim/structure/ExprSelComp.h>
#include <koUtil/ErrorManager.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Ko::Tesu::Sim::ActionScript {

namespace {

// Reads expressions by recursive descent and builds their nodes, from the array forms and the
// conditional through eleven levels of two-operand operators down to prefixes and suffixes. Each
// rule first consumes its tokens and checks the resulting height, and then converts operands and
// calls a builder, which reports to errors_. An operand that failed travels upwards as an empty
// handle; reading continues, and each rule decides how to go on without reporting the same fault
// again. Operators are taken only if the token behind them can start an operand; otherwise they
// stay current for the caller.
bool isBind(std::int32_t kind) noexcept { return kind == Token::KwBind || kind == Token::Arrow; }
bool isFrom(std::int32_t kind) noexcept { return kind == Token::KwFrom || kind == Token::At; }
bool isWith(std::int32_t kind) noexcept { return kind == Token::KwWith || kind == Token::LeftArrow; }

/// The array form a keyword starts (its keyword spelling), or -1.
std::int32_t arrayForm(std::int32_t kind) noexcept {
    // Both spellings are mapped to the keyword, so the rules compare a form with one constant
    // each.
    switch (kind) {
        case Token::KwMap:
        case Token::FatArrow: return Token::KwMap;
        case Token::KwFilter:
        case Token::GreaterLess: return Token::KwFilter;
        case Token::KwFold:
        case Token::LessGreater: return Token::KwFold;
        default: return -1;
    }
}

/// The prefix operator a token spells (its keyword, or Plus and Minus), or
/// -1.
std::int32_t prefixOp(std::int32_t kind) noexcept {
    // Caret, Plus and Minus are also two-operand operators. Position alone decides: this table is
    // asked where an operand is due, isLevelOp() after one.
    switch (kind) {
        case Token::Plus:
        case Token::Minus: return kind;
        case Token::Excl:
        case Token::KwNot: return Token::KwNot;
        case Token::Tilde:
        case Token::KwBitNot: return Token::KwBitNot;
        case Token::Hash:
        case Token::KwCard: return Token::KwCard;
        case Token::Caret:
        case Token::KwFront: return Token::KwFront;
        case Token::Dollar:
        case Token::KwBack: return Token::KwBack;
        case Token::CaretCaret:
        case Token::KwHead: return Token::KwHead;
        case Token::DollarDollar:
        case Token::KwTail: return Token::KwTail;
        default: return -1;
    }
}

// parseBinaryExpr() descends to this level before it turns to the prefixes. A new level needs this
// number, isLevelOp() and makeBinary() changed together.
constexpr int NumLevels = 11;

using Builder2 = RefT<Expr> (*)(const SrcRef&, const RefT<Expr>&, const RefT<Expr>&, ErrorManager&);

// Knows nothing of or and and, whose operands must be converted to bool first; makeBinary() builds
// those itself.
Builder2 binaryBuilder(std::int32_t kind) noexcept {
    switch (kind) {
        case Token::KwCat:
        case Token::PlusPlus: return &newExprCat;
        case Token::KwBitOr:
        case Token::Bar: return &newExprBitOr;
        case Token::KwBitXor:
        case Token::Caret: return &newExprBitXor;
        case Token::KwBitAnd:
        case Token::Amp: return &newExprBitAnd;
        case Token::EqEq: return &newExprEq;
        case Token::ExclEq: return &newExprNEq;
        case Token::Less: return &newExprLT;
        case Token::Greater: return &newExprGT;
        case Token::LessEq: return &newExprLE;
        case Token::GreaterEq: return &newExprGE;
        case Token::KwShl:
        case Token::LessLess: return &newExprShL;
        case Token::KwShr:
        case Token::GreaterGreater: return &newExprShR;
        case Token::Plus: return &newExprAdd;
        case Token::Minus: return &newExprSub;
        case Token::Star: return &newExprMul;
        case Token::Slash: return &newExprDiv;
        case Token::KwMod:
        case Token::Percent: return &newExprMod;
        default: return nullptr;
    }
}

// An expression can exist and still have no type, so both are tested.
bool typed(const RefT<Expr>& e) { return e && e->getType(); }

} // namespace

// Serves as the lookahead test behind an operator. The array forms are left out, so a map, filter
// or fold can be an operand only inside parentheses.
bool Parser::isOperandStarter(std::int32_t kind) noexcept {
    switch (kind) {
        case Token::Excl:
        case Token::Hash:
        case Token::Dollar:
        case Token::LParen:
        case Token::Plus:
        case Token::Minus:
        case Token::LBracket:
        case Token::Caret:
        case Token::LBrace:
        case Token::Tilde:
        case Token::DollarDollar:
        case Token::CaretCaret:
        case Token::KwBack:
        case Token::KwBitNot:
        case Token::KwBody:
        case Token::KwBuffer:
        case Token::KwCard:
        case Token::KwCtrl:
        case Token::KwDebug:
        case Token::KwFalse:
        case Token::KwFront:
        case Token::KwHead:
        case Token::KwJoint:
        case Token::KwNone:
        case Token::KwNot:
        case Token::KwObject:
        case Token::KwOperation:
        case Token::KwPortDrv:
        case Token::KwSensor:
        case Token::KwTail:
        case Token::KwThis:
        case Token::KwTrue: return true;
        // Depends on the literal and name kinds lying together in Token, from IntLit to NodeRef. A
        // kind inserted between them becomes an operand starter.
        default: return kind >= Token::IntLit && kind <= Token::NodeRef;
    }
}

bool Parser::isExprStarter(std::int32_t kind) noexcept { return arrayForm(kind) >= 0 || isOperandStarter(kind); }

// Level 1 binds loosest and level 11 tightest. In a | b == c the | belongs to level 4 and == to
// level 7, so it is read as a | (b == c).
bool Parser::isLevelOp(int level, std::int32_t kind) noexcept {
    switch (level) {
        case 1: return kind == Token::KwOr || kind == Token::BarBar;
        case 2: return kind == Token::KwAnd || kind == Token::AmpAmp;
        case 3: return kind == Token::KwCat || kind == Token::PlusPlus;
        case 4: return kind == Token::KwBitOr || kind == Token::Bar;
        case 5: return kind == Token::KwBitXor || kind == Token::Caret;
        case 6: return kind == Token::KwBitAnd || kind == Token::Amp;
        case 7: return kind == Token::EqEq || kind == Token::ExclEq;
        case 8:
            return kind == Token::Less || kind == Token::Greater || kind == Token::LessEq || kind == Token::GreaterEq;
        case 9:
            return kind == Token::KwShl || kind == Token::LessLess || kind == Token::KwShr ||
                   kind == Token::GreaterGreater;
        case 10: return kind == Token::Plus || kind == Token::Minus;
        case 11: return kind == Token::Star || kind == Token::Slash || kind == Token::KwMod || kind == Token::Percent;
        default: return false;
    }
}

void Parser::checkHeight(int height, const RefT<Token>& at) const {
    if (height > MaxHeight) throwNestingAt(at);
}

RefT<Expr> Parser::parseExprInput() {
    nextToken();
    int height = 0;
    return parseExpr(height);
}

RefT<Expr> Parser::parseExpr(int& height) {
    // Nested expressions, such as arguments, indexes and branches, come back through this
    // function, so one guard here bounds the recursion. Chains read in loops do not raise
    // nesting_; checkHeight() limits those.
    NestGuard guard(*this);
    return parseTopExpr(height);
}

// top = ( "map" | "filter" | "fold" ) expr items | cond
RefT<Expr> Parser::parseTopExpr(int& height) {
    const std::int32_t form = arrayForm(token_->kind);
    if (form < 0) {
        if (!isOperandStarter(token_->kind)) throwSyntax(token_);
        return parseCondExpr(height);
    }
    const RefT<Token> keyword = token_;
    nextToken();
    // Remembered so that an error from castFunc() points at the function expression and not at the
    // keyword.
    const RefT<Token> funcFirst = token_;
    int funcHeight = 0;
    const RefT<Expr> func = parseExpr(funcHeight);
    ArrayItems items;
    int itemsHeight = 0;
    parseArrayItems(form, items, itemsHeight);
    height = std::max(funcHeight, itemsHeight) + 1;
    checkHeight(height, keyword);

    // Converted before the items are examined, so a first operand that is no function is reported
    // even if an item has failed as well.
    const RefT<ExprT<TypeFunc>> callee = castFunc(srcRefAt(*funcFirst), func, *errors_);
    // An item that failed was reported where it failed; the builders would
    // report it again as a missing argument.
    if (std::find(items.exprs.begin(), items.exprs.end(), RefT<Expr>()) != items.exprs.end()) return RefT<Expr>();
    std::vector<std::uint64_t> froms;
    // The largest value marks "no such item", as it cannot be an index into the list.
    constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t with = none;
    for (std::size_t i = 0; i < items.keywords.size(); ++i) {
        // keywords and exprs are parallel, so an index found in one is valid in the other. For a
        // fold with the items bind, from, with, froms becomes {1} and with becomes 2; bind items
        // are those named by neither.
        if (isFrom(items.keywords[i]->kind)) froms.push_back(i);
        if (isWith(items.keywords[i]->kind)) with = i;
    }
    const SrcRef at = srcRefAt(*keyword);
    if (form == Token::KwMap) return newExprMap(at, callee, items.exprs, froms, *errors_);
    if (form == Token::KwFold) return newExprFold(at, callee, items.exprs, froms, with, *errors_);
    // The grammar gives a filter exactly one from item, so the last entry is the one.
    return newExprFilter(at, callee, items.exprs, froms.empty() ? none : froms.back(), *errors_);
}

// Adds one keyword and one expression, keeping the two lists the same length. A failed expression
// is added as an empty handle and holds its position.
void Parser::parseItem(ArrayItems& items, int& height) {
    items.keywords.push_back(token_);
    nextToken();
    int itemHeight = 0;
    items.exprs.push_back(parseExpr(itemHeight));
    height = std::max(height, itemHeight);
}

// map: { bind } from { from | bind }; filter: { bind } from { bind };
// fold: { bind } ( from { from | bind } with | with { bind } from ) { from | bind }
// The trailing repetitions are guarded.
void Parser::parseArrayItems(std::int32_t form, ArrayItems& items, int& height) {
    while (isBind(token_->kind)) parseItem(items, height);
    // In this order exactly one from must follow the with and its bind items; further from items
    // are left to the tail.
    if (form == Token::KwFold && isWith(token_->kind)) {
        parseItem(items, height);
        while (isBind(token_->kind)) parseItem(items, height);
        if (!isFrom(token_->kind)) throwSyntax(token_);
        parseItem(items, height);
        parseItemsTail(true, items, height);
        return;
    }
    if (!isFrom(token_->kind)) throwSyntax(token_);
    parseItem(items, height);
    if (form == Token::KwFold) {
        // In the other order the loop ends only at the with item, so a fold that never names one
        // is a syntax error and not a fold without a start value.
        for (;;) {
            const std::int32_t kind = token_->kind;
            if (!isFrom(kind) && !isBind(kind) && !isWith(kind)) throwSyntax(token_);
            parseItem(items, height);
            if (isWith(kind)) break;
        }
    }
    // A filter takes no second from, so such a token stays current for the rule around it.
    parseItemsTail(form != Token::KwFilter, items, height);
}

void Parser::parseItemsTail(bool withFrom, ArrayItems& items, int& height) {
    // Takes as many items as it can. The peek happens only behind a matching keyword, and the
    // token it read is handed out by the nextToken() in parseItem().
    while ((isBind(token_->kind) || (withFrom && isFrom(token_->kind))) && isExprStarter(peekKind()))
        parseItem(items, height);
}

// cond = or [ "?" expr ":" cond ], the "?" guarded; the else-chain is read
// in a loop and built from its end.
RefT<Expr> Parser::parseCondExpr(int& height) {
    struct Arm {
        RefT<Token> op;
        RefT<Expr> cond, then;
        int height;
    };
    // Collecting the arms in a list keeps a long else-chain from using one stack frame per link.
    std::vector<Arm> arms;
    RefT<Expr> last = parseBinaryExpr(1, height);
    while ((token_->kind == Token::Question || token_->kind == Token::KwIf) && isExprStarter(peekKind())) {
        // Captures the condition and its height now, because both last and height are overwritten
        // by the operand after the colon.
        Arm arm{token_, std::move(last), RefT<Expr>(), height};
        nextToken();
        int thenHeight = 0;
        // The middle part is a full expression and may be an array form or another conditional.
        // The part after the colon starts at level 1, so an array form there needs parentheses.
        arm.then = parseExpr(thenHeight);
        arm.height = std::max(arm.height, thenHeight);
        if (token_->kind != Token::Colon && token_->kind != Token::KwElse) throwSyntax(token_);
        nextToken();
        arms.push_back(std::move(arm));
        last = parseBinaryExpr(1, height);
    }
    // Heights first, so that a chain too high is refused before anything
    // is built.
    for (auto arm = arms.rbegin(); arm != arms.rend(); ++arm) {
        // For a ? b : c ? d : e with all parts of height 1, the inner conditional gets 2 and the
        // outer max(2, 1) + 1 = 3.
        height = std::max(height, arm->height) + 1;
        checkHeight(height, arm->op);
    }
    // Starts at the last arm, so each conditional becomes the else part of the one before it:
    // first c ? d : e, then a with that as its alternative.
    for (auto arm = arms.rbegin(); arm != arms.rend(); ++arm)
        last = newExprCond(srcRefAt(*arm->op), arm->cond, arm->then, last, *errors_);
    return last;
}

// level = next { op next }, guarded by an operand starter after the
// operator; the levels below the eleventh are the prefix operators.
RefT<Expr> Parser::parseBinaryExpr(int level, int& height) {
    // Only or and and convert at their first token, and at the one after
    // their first operand; of either they need the place alone, which every
    // level notes without holding the token (every operand passes through
    // all levels).
    const TokenPlace first = placeOf(current());
    // One object is returned on every path: an operand passes up the levels
    // that have no operator for it without a move, each of which would take
    // its node's lock.
    RefT<Expr> result = level < NumLevels ? parseBinaryExpr(level + 1, height) : parseUnaryExpr(height);
    // The tighter levels have already refused this operator. Their peek may have filled
    // pushedBack_, which is reused here, so asking at several levels scans only once.
    if (isLevelOp(level, current().kind) && isOperandStarter(peekKind())) {
        const TokenPlace afterFirst = placeOf(current());
        std::vector<Pair> pairs;
        do {
            Pair pair{token_, RefT<Expr>()};
            nextToken();
            int operandHeight = 0;
            pair.operand =
                level < NumLevels ? parseBinaryExpr(level + 1, operandHeight) : parseUnaryExpr(operandHeight);
            // The tree leans to the left, so each further operand adds a level: a + b + c with
            // parts of height 1 gives 2 and then 3. Since nothing is built until the row is
            // complete, a row too long is refused before any node exists.
            height = std::max(height, operandHeight) + 1;
            checkHeight(height, pair.op);
            pairs.push_back(std::move(pair));
        } while (isLevelOp(level, current().kind) && isOperandStarter(peekKind()));
        result = makeBinary(level, first, afterFirst, std::move(result), pairs);
    }
    return result;
}

// Folds the pairs from the left. What an empty operand does depends on the
// level, so that one fault is reported once.
RefT<Expr> Parser::makeBinary(int level, const TokenPlace& first, const TokenPlace& afterFirst, RefT<Expr> result,
                              const std::vector<Pair>& pairs) {
    using Bool = ExprT<TypePrimT<TypeIdBool>>;
    // Each round takes the result so far as its left operand, so a - b - c becomes (a - b) - c.
    for (const Pair& pair : pairs) {
        const RefT<Expr>& operand = pair.operand;
        const SrcRef at = srcRefAt(*pair.op);
        switch (level) {
            case 1:
            case 2: {
                // An empty left side ends the fold, as nothing sensible can be joined to it. An
                // empty right side is skipped and the left one stays the result.
                if (!result) return result;
                if (!operand) continue;
                const RefT<Bool> a = castBool(srcRefAt(first), result, *errors_);
                // The right operand of each pair is reported at the same place, the token after
                // the first operand of the row.
                const RefT<Bool> b = castBool(srcRefAt(afterFirst), operand, *errors_);
                // Both conversions have run by now, so two operands that are not bool give two
                // messages.
                if (!a || !b)
                    result = RefT<Expr>();
                else if (level == 1)
                    result = RefT<Expr>(new ExprOr(at, a, b));
                else
                    result = RefT<Expr>(new ExprAnd(at, a, b));
                continue;
            }
            case 3:
                // Joining has no use for half an operand pair: one empty side makes the whole row
                // empty.
                if (!result || !operand) return RefT<Expr>();
                result = newExprCat(at, result, operand, *errors_);
                continue;
            case 7:
            case 10:
            case 11:
                // A left side that is empty or has no type is replaced by the right one, so the
                // rest of the row is still checked against something. A result that is not empty
                // therefore does not prove the row free of errors.
                if (!typed(result)) {
                    result = operand;
                    continue;
                }
                // Equality passes a right operand without a type on to its builder, while the
                // arithmetic levels 10 and 11 skip it and keep the left side.
                if (!operand || (level != 7 && !operand->getType())) continue;
                break;
            default:
                // Levels 4, 5, 6, 8 and 9 test only for an empty operand and leave one without a
                // type to the builder.
                if (!result) {
                    result = operand;
                    continue;
                }
                if (!operand) continue;
                break;
        }
        if (const Builder2 build = binaryBuilder(pair.op->kind)) result = build(at, result, operand, *errors_);
    }
    return result;
}

// unary = { prefix } postfix, prefix = op | ( "head" | "tail" ) expr "from";
// read in a loop and applied innermost first.
RefT<Expr> Parser::parseUnaryExpr(int& height) {
    // One prefix waiting for its operand. countFirst and count are filled for head and tail alone;
    // for the others countHeight stays 0 and does not affect the height.
    struct Prefix {
        RefT<Token> op;
        RefT<Token> operandFirst;
        RefT<Token> countFirst;
        RefT<Expr> count;
        int countHeight = 0;
    };
    std::vector<Prefix> prefixes;
    // A loop, so that a long row of prefixes takes no stack; the height check below limits it
    // instead.
    for (std::int32_t op = prefixOp(token_->kind); op >= 0; op = prefixOp(token_->kind)) {
        Prefix prefix;
        prefix.op = token_;
        nextToken();
        if (op == Token::KwHead || op == Token::KwTail) {
            prefix.countFirst = token_;
            prefix.count = parseExpr(prefix.countHeight);
            // The count is a full expression and ends where from appears, so an array form as a
            // count would take that from for itself unless it is in parentheses.
            if (!isFrom(token_->kind)) throwSyntax(token_);
            nextToken();
        }
        // May be a further prefix. It gives the place for a failed array conversion of everything
        // that follows this operator.
        prefix.operandFirst = token_;
        prefixes.push_back(std::move(prefix));
    }
    if (!isOperandStarter(token_->kind)) throwSyntax(token_);
    // Suffixes are read before any prefix is applied, so they bind tighter: -a.b negates the
    // component b.
    RefT<Expr> result = parsePostfixExpr(height);
    // The prefix nearest to the operand comes first: in - # a the count of a is taken and then
    // negated.
    for (auto p = prefixes.rbegin(); p != prefixes.rend(); ++p) {
        const std::int32_t op = prefixOp(p->op->kind);
        // A plus leaves no trace: no node, no height and no check that the operand is a number.
        if (op == Token::Plus) continue;
        height = std::max(height, p->countHeight) + 1;
        checkHeight(height, p->op);
        const SrcRef at = srcRefAt(*p->op);
        switch (op) {
            case Token::Minus: result = newExprNeg(at, result, *errors_); break;
            case Token::KwBitNot: result = newExprBitNot(at, result, *errors_); break;
            case Token::KwNot: {
                const RefT<ExprT<TypePrimT<TypeIdBool>>> b = castBool(at, result, *errors_);
                result = b ? RefT<Expr>(new ExprNot(at, b)) : RefT<Expr>();
                break;
            }
            case Token::KwHead:
            case Token::KwTail: {
                // Count and array are both converted before either is tested, so faults in both
                // are reported, in the order of the text.
                const RefT<ExprT<TypePrimT<TypeIdInt32>>> count =
                    castInt32(srcRefAt(*p->countFirst), p->count, *errors_);
                const RefT<ExprT<TypeArray>> array = castArray(srcRefAt(*p->operandFirst), result, *errors_);
                if (!count || !array)
                    result = RefT<Expr>();
                else if (op == Token::KwHead)
                    result = RefT<Expr>(new ExprHead(at, count, array));
                else
                    result = RefT<Expr>(new ExprTail(at, count, array));
                break;
            }
            // What remains is card, front and back, which all need an array.
            default: {
                const RefT<ExprT<TypeArray>> array = castArray(srcRefAt(*p->operandFirst), result, *errors_);
                if (!array)
                    result = RefT<Expr>();
                else if (op == Token::KwCard)
                    result = RefT<Expr>(new ExprCard(at, array));
                else if (op == Token::KwFront)
                    result = newExprFront(at, array, *errors_);
                else
                    result = newExprBack(at, array, *errors_);
            }
        }
    }
    return result;
}

// postfix = primary { "(" expr-list ")" | "." integer | "." name | "[" expr [ "," expr ] "]" },
// each suffix guarded by the token after its first one.
RefT<Expr> Parser::parsePostfixExpr(int& height) {
    RefT<Expr> result = parsePrimaryExpr(height);
    for (;;) {
        const std::int32_t kind = token_->kind;
        if (kind != Token::LParen && kind != Token::Dot && kind != Token::LBracket) break;
        const std::int32_t next = peekKind();
        // Without a fitting second token the suffix is not begun, and its first token stays
        // current for the caller. A call may have empty parentheses, an index may not.
        const bool taken = kind == Token::LParen ? isExprStarter(next) || next == Token::RParen
                           : kind == Token::Dot
                               ? next == Token::IntLit || next == Token::Ident || next == Token::QuotedName
                               : isExprStarter(next);
        if (!taken) break;
        // Place of the new node and of a height error; token_ itself moves on while the suffix is
        // read.
        const RefT<Token> open = token_;
        if (kind == Token::LParen) {
            nextToken();
            int argsHeight = 0;
            const std::vector<RefT<Expr>> args = parseExprList(argsHeight);
            expect(Token::RParen);
            height = std::max(height, argsHeight) + 1;
            checkHeight(height, open);
            // The tokens have been consumed by now, so a failed operand leaves the parser in step
            // with the text. The other suffixes follow the same order.
            if (!result) continue;
            const RefT<ExprT<TypeFunc>> callee = castFunc(srcRefAt(*open), result, *errors_);
            // Arguments that failed are passed on as empty handles, so the builder sees the number
            // written in the text.
            result = callee ? newExprFuncCall(srcRefAt(*open), callee, args, *errors_) : RefT<Expr>();
        } else if (kind == Token::Dot) {
            nextToken();
            const RefT<Token> part = token_;
            checkHeight(++height, open);
            // next was peeked before the step, so it is the kind of the token that is now current.
            if (next == Token::IntLit) {
                nextToken();
                if (!result) continue;
                const RefT<ExprT<TypeTuple>> tuple = castTuple(srcRefAt(*part), result, *errors_);
                std::int32_t n = 0;
                const bool read = readIntText(*part, srcRefAt(*part), n, *errors_);
                // Components count from 1 in the script and from 0 here, so .1 selects index 0. A
                // .0 wraps round to 4294967295, which is no index of any tuple.
                result = tuple && read ? newExprSelCompTuple(srcRefAt(*open), RefT<Expr>(tuple),
                                                             static_cast<std::uint32_t>(n) - 1u, *errors_)
                                       : RefT<Expr>();
            } else {
                const std::string name = parseName();
                if (!result) continue;
                const RefT<ExprT<TypeStruct>> object = castStruct(srcRefAt(*part), result, *errors_);
                result = object ? newExprSelCompStruct(srcRefAt(*open), object, name, *errors_) : RefT<Expr>();
            }
        } else {
            nextToken();
            int indexHeight = 0;
            const RefT<Expr> i = parseExpr(indexHeight);
            RefT<Expr> j;
            if (token_->kind == Token::Comma) {
                nextToken();
                int columnHeight = 0;
                j = parseExpr(columnHeight);
                // Both indexes share the one node built for the suffix, so only the higher of them
                // counts.
                indexHeight = std::max(indexHeight, columnHeight);
            } else if (token_->kind != Token::RBracket) {
                throwSyntax(token_);
            }
            expect(Token::RBracket);
            height = std::max(height, indexHeight) + 1;
            checkHeight(height, open);
            if (!result) continue;
            using UInt32 = ExprT<TypePrimT<TypeIdUInt32>>;
            const auto index = [this](const RefT<Expr>& e) {
                // The error points at the index itself; an empty one has no place of its own, so
                // the parser's source reference is used.
                return castUInt32(e ? e->getSrcRef() : srcRef_, e, *errors_);
            };
            const SrcRef at = srcRefAt(*open);
            if (!j) {
                const RefT<UInt32> row = index(i);
                result = row ? newExprSubscrElem(at, result, row, *errors_) : RefT<Expr>();
            } else {
                // Row and column are both converted before the test, so two unfit indexes give two
                // messages, the column's first.
                const RefT<UInt32> column = index(j);
                const RefT<UInt32> row = index(i);
                result = row && column ? newExprSubscr(at, result, row, column, *errors_) : RefT<Expr>();
            }
        }
    }
    return result;
}

// expr-list = [ expr { "," expr } ], empty unless an expression starts.
std::vector<RefT<Expr>> Parser::parseExprList(int& height) {
    std::vector<RefT<Expr>> exprs;
    // An empty list is valid, and the caller's expect() then decides about the token found
    // instead.
    if (!isExprStarter(token_->kind)) return exprs;
    for (;;) {
        int exprHeight = 0;
        // Failed expressions are kept as empty handles, so those after them do not move up. After
        // a comma another expression is required: parseExpr() throws if none starts.
        exprs.push_back(parseExpr(exprHeight));
        height = std::max(height, exprHeight);
        if (token_->kind != Token::Comma) return exprs;
        nextToken();
    }
}

} // namespace Ko::Tesu::Sim::ActionScript
