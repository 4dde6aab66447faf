// The primary expressions and literals of the parser and their actions.
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/actionscript/Parser.h>

#include "actionscript/IntText.h"
#include "internal/NewExprDebug.h"

#include <koTesuSim/arrayfilter/ExprConstArray.h>
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/structure/ExprSelComp.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/String.h>
#include <koUtil/Unicode.h>

#include <algorithm>
#include <limits>

namespace Ko::Tesu::Sim::ActionScript {

namespace {

// Shared by the four readIntText overloads. The token's suffix is cut by its kind, a base prefix
// is skipped, and conv must then use up the remaining digits. On failure one error naming the
// limits of T is added and false comes back; value then holds whatever conv returned and must not
// be used.
template <class T, class Conv>
bool readInt(const Token& token, const SrcRef& at, T& value, ErrorManager& errors, Conv conv) {
    // The scanner leaves the suffix in the token's text, so the kind tells how much to cut: "12uL"
    // is an IntLitLU and loses two characters, giving "12". The min keeps the subtraction from
    // wrapping if the text is shorter than its suffix.
    const std::size_t suffix = token.kind == Token::IntLitLU ? 2 : token.kind == Token::IntLit ? 0 : 1;
    const std::string digits = token.text.substr(0, token.text.size() - std::min(suffix, token.text.size()));
    int base = 10;
    std::size_t skip = 0;
    // A prefix counts when something follows it: "0x1F" is read as "1F" in base 16 and "0b101" as
    // "101" in base 2. A plain leading zero does not change the base, so "010" is ten.
    if (digits.size() > 2 && digits[0] == '0') {
        if (digits[1] == 'x' || digits[1] == 'X') base = 16, skip = 2;
        if (digits[1] == 'b' || digits[1] == 'B') base = 2, skip = 2;
    }
    const char* start = digits.c_str() + skip;
    const char* end = start;
    value = conv(start, &end, base);
    // end started out equal to start, so a conversion that consumed nothing fails here, as does
    // one that stopped before the terminating zero.
    if (end != start && *end == '\0') return true;
    errors.add(Error(at, compose(getLocText(Ko::_Error_1_OutOfRange_2_3), token.text, std::numeric_limits<T>::min(),
                                 std::numeric_limits<T>::max())));
    return false;
}

/// Whether a primary of this first token stands for a value that its text
/// gives: a literal, or the brackets of a tuple, structure or array, whose
/// own operands are primaries again. Names, nodes, defines and the debug
/// form read what lies outside the text.
bool startsFixedValue(std::int32_t kind) noexcept {
    switch (kind) {
        case Token::LParen:
        case Token::LBrace:
        case Token::LBracket:
        case Token::KwTrue:
        case Token::KwFalse:
        case Token::KwNone:
        case Token::IntLit:
        case Token::IntLitU:
        case Token::IntLitL:
        case Token::IntLitLU:
        case Token::FloatLit:
        case Token::DoubleLit:
        case Token::CharLit:
        case Token::StringLit: return true;
        default: return false;
    }
}

// N cannot be deduced from the value's type, so the caller has to name the type id explicitly;
// value is then converted to that type's Value.
template <unsigned N>
RefT<Expr> newConst(const SrcRef& at, const typename TypePrimT<N>::Value& value) {
    return RefT<Expr>(new ExprConstT<TypePrimT<N>>(at, value));
}

// N and T have to be chosen as a pair: T selects the readIntText overload and with it the range, N
// the type of the constant. A number that does not fit has already been reported when the empty
// reference is returned.
template <unsigned N, class T>
RefT<Expr> intConst(const Token& token, const SrcRef& at, ErrorManager& errors) {
    T value = 0;
    return readIntText(token, at, value, errors) ? newConst<N>(at, value) : RefT<Expr>();
}

} // namespace

// The type of the caller's variable picks the overload, and so both the converter and the limits
// that readInt prints in its message.
bool readIntText(const Token& token, const SrcRef& at, std::int32_t& value, ErrorManager& errors) {
    return readInt(token, at, value, errors, [](const char* s, const char** e, int b) { return strToI(s, e, b); });
}
bool readIntText(const Token& token, const SrcRef& at, std::uint32_t& value, ErrorManager& errors) {
    return readInt(token, at, value, errors, [](const char* s, const char** e, int b) { return strToU(s, e, b); });
}
bool readIntText(const Token& token, const SrcRef& at, std::int64_t& value, ErrorManager& errors) {
    return readInt(token, at, value, errors, [](const char* s, const char** e, int b) { return strToI64(s, e, b); });
}
bool readIntText(const Token& token, const SrcRef& at, std::uint64_t& value, ErrorManager& errors) {
    return readInt(token, at, value, errors, [](const char* s, const char** e, int b) { return strToU64(s, e, b); });
}

// primary = "(" expr { "," expr } ")" | "{" struct-comps "}" | "debug" name expr
//         | name [ "{" named-inits "}" ] | literal
RefT<Expr> Parser::parsePrimaryExpr(int& height) {
    // Kept because the parsing below moves token_ on, while positions, messages and the height
    // check still refer to the token that opened the primary.
    const RefT<Token> first = token_;
    // The flag is cleared here and not set again when the primary ends, so a single name or node
    // inside nested brackets is enough to leave it false for the text around it.
    if (!startsFixedValue(first->kind)) literalsOnly_ = false;
    switch (first->kind) {
        case Token::LParen: {
            nextToken();
            // height comes back as that of the inner expression. Plain parentheses return that
            // expression itself and add no level, so "(a)" is the same as "a" and not a tuple of
            // one.
            RefT<Expr> inner = parseExpr(height);
            if (token_->kind == Token::RParen) {
                nextToken();
                return inner;
            }
            if (token_->kind != Token::Comma) throwSyntax(token_);
            std::vector<RefT<Expr>> elements{std::move(inner)};
            while (token_->kind == Token::Comma) {
                nextToken();
                int elementHeight = 0;
                elements.push_back(parseExpr(elementHeight));
                // The tuple lies one level above its highest element: elements of heights 1 and 3
                // leave 3 here, and the increment after the closing parenthesis makes it 4.
                height = std::max(height, elementHeight);
            }
            expect(Token::RParen);
            checkHeight(++height, first);
            return RefT<Expr>(new ExprConstTuple(srcRefAt(*first), elements));
        }
        case Token::LBrace: return parseStructComps(height);
        case Token::KwDebug: return parseDebugExpr(height);
        case Token::Ident:
        case Token::QuotedName: {
            const std::string name = parseName();
            // A brace directly after the name makes it a type name, looked up in types_ by
            // parseNamedInits; variables and functions are not consulted then.
            if (token_->kind == Token::LBrace) return parseNamedInits(first, name, height);
            height = 1;
            // A variable, then a declared function, then a built-in; an
            // empty entry stays silent, its fault was reported.
            if (const ScopeEntry* var = findVar(name)) {
                // Using a variable puts its initializer's own expression into the tree, so the use
                // counts with that expression's full height. With 1 instead, a chain of variables,
                // each built on the one before, would grow deep without checkHeight being told.
                height = var->height;
                return var->expr;
            }
            if (const auto declared = funcs_.find(name); declared != funcs_.end()) {
                // The function may still lack its body here: parseFuncDecl declares it before
                // parsing the body, which is what lets a body call its own function.
                const RefT<Func>& func = declared->second.func;
                return func ? RefT<Expr>(new ExprConstFunc(srcRefAt(*first), PtrT<Func>(func))) : RefT<Expr>();
            }
            if (const RefT<Func> func = context_->manager->findFunc(name))
                return RefT<Expr>(new ExprConstFunc(srcRefAt(*first), PtrT<Func>(func)));
            // An unknown name is collected rather than thrown, so parsing goes on with an empty
            // expression and later mistakes are reported as well. The message shows the token's
            // text as it was written.
            errors_->add(Error(srcRefAt(*first), compose(getLocText(_ErrorNoId_1), first->text)));
            return RefT<Expr>();
        }
        default: return parseLiteral(height);
    }
}

// "{" type name "=" expr { "," type name "=" expr } "}"
RefT<Expr> Parser::parseStructComps(int& height) {
    // The opening brace supplies the position for the type, the constant and the height check.
    const RefT<Token> open = token_;
    expect(Token::LBrace);
    std::vector<RefT<Type>> types;
    std::vector<std::string> names;
    std::vector<RefT<Expr>> exprs;
    height = 0;
    for (;;) {
        // The height of a member's type is read and dropped; the structure's height comes from its
        // expressions alone. The three vectors grow together, so one index means the same member
        // in each.
        int typeHeight = 0;
        types.push_back(parseType(typeHeight));
        names.push_back(parseName());
        expect(Token::Assign);
        int exprHeight = 0;
        exprs.push_back(parseExpr(exprHeight));
        height = std::max(height, exprHeight);
        if (token_->kind != Token::Comma) break;
        nextToken();
    }
    expect(Token::RBrace);
    checkHeight(++height, open);
    // A member type that failed was reported; no struct type with a hole.
    if (std::any_of(types.begin(), types.end(), [](const RefT<Type>& t) { return !t; })) return RefT<Expr>();
    const SrcRef at = srcRefAt(*open);
    const RefT<TypeStruct> type(new TypeStruct(at, types, names));
    return RefT<Expr>(new ExprConstStruct(at, type, exprs, *errors_));
}

// name "{" name "=" expr { "," name "=" expr } "}"
RefT<Expr> Parser::parseNamedInits(const RefT<Token>& nameToken, const std::string& name, int& height) {
    // The text up to the closing brace is parsed before the type is looked up, so an unknown or
    // unsuitable type name leaves the parser behind the whole initializer, ready to go on.
    expect(Token::LBrace);
    struct Init {
        RefT<Token> name;
        std::string comp;
        RefT<Expr> expr;
    };
    std::vector<Init> inits;
    height = 0;
    for (;;) {
        // Braced initializers are evaluated from left to right, so token_ is copied before
        // parseName steps past it. With the two swapped, errors about this member would point at
        // the token after its name.
        Init init{token_, parseName(), RefT<Expr>()};
        expect(Token::Assign);
        int exprHeight = 0;
        init.expr = parseExpr(exprHeight);
        height = std::max(height, exprHeight);
        inits.push_back(std::move(init));
        if (token_->kind != Token::Comma) break;
        nextToken();
    }
    // Kept so that missing members are reported at the closing brace.
    const RefT<Token> close = token_;
    expect(Token::RBrace);
    checkHeight(++height, nameToken);

    const SrcRef at = srcRefAt(*nameToken);
    const auto found = types_.find(name);
    if (found == types_.end()) {
        errors_->add(Error(at, compose(getLocText(_ErrorNoId_1), nameToken->text)));
        return RefT<Expr>();
    }
    const RefT<Type>& type = found->second.type;
    // The name was declared but its type had failed and been reported, so this stays silent.
    if (!type) return RefT<Expr>();
    if (type->getId() != TypeIdStruct) {
        errors_->add(ErrorTypeMismatch(at, type));
        return RefT<Expr>();
    }
    // Relies on the type id test just above.
    const RefT<TypeStruct> structType(type);
    // One slot for each member, in the order of the type and not of the text: for members a and b,
    // "{b = 1, a = 2}" fills the slots with 2 and 1.
    std::vector<RefT<Expr>> slots(structType->getMemberTypes().size());
    for (const Init& init : inits) {
        const std::uint64_t index = structType->getCompIndex(init.comp);
        const SrcRef initAt = srcRefAt(*init.name);
        // An index past the last slot is how an unknown member name shows. A filled slot means the
        // name was given before, and the first expression stays; one that failed leaves its slot
        // empty, so a second one for the same member is taken.
        if (index >= slots.size())
            errors_->add(Error(initAt, compose(getLocText(_ErrorNoComp_1), init.name->text)));
        else if (slots[index])
            errors_->add(Error(initAt, compose(getLocText(_ErrorDupId_1), init.name->text)));
        else
            slots[index] = init.expr;
    }
    // Compares the number of initializers written, not of slots filled. A member whose expression
    // failed has had its error and is not reported as missing too.
    if (inits.size() < slots.size()) errors_->add(Error(srcRefAt(*close), getLocText(_ErrorIncompleteStruct)));
    return RefT<Expr>(new ExprConstStruct(at, structType, slots, *errors_));
}

// "debug" name expr
RefT<Expr> Parser::parseDebugExpr(int& height) {
    // parseExpr sets height to that of the operand, and the debug node adds one level; both the
    // check and the new expression are placed at this keyword.
    const RefT<Token> debug = token_;
    expect(Token::KwDebug);
    const std::string label = parseName();
    const RefT<Expr> operand = parseExpr(height);
    checkHeight(++height, debug);
    return newExprDebug(srcRefAt(*debug), label, operand, *errors_);
}

RefT<Expr> Parser::parseLiteral(int& height) {
    // Held across the step to the next token; read through the slot's
    // reference, which needs no type test.
    const RefT<Token> held = token_;
    const Token& token = current();
    // Taken before height is set to 1, because an array's height depends on its elements.
    if (token.kind == Token::LBracket) return parseArrayLiteral(height);
    height = 1;
    // Taken from the token itself, as the cases below step to the next token before they build the
    // constant.
    const SrcRef at = srcRefAt(token);
    const std::string& text = token.text;
    switch (token.kind) {
        case Token::KwTrue:
        case Token::KwFalse: nextToken(); return newConst<TypeIdBool>(at, Bool(token.kind == Token::KwTrue));
        // Here and for the other integer kinds the token is consumed before its digits are
        // converted, so after an out of range number the parser continues with the next token.
        case Token::IntLit: nextToken(); return intConst<TypeIdInt32, std::int32_t>(token, at, *errors_);
        case Token::IntLitU: nextToken(); return intConst<TypeIdUInt32, std::uint32_t>(token, at, *errors_);
        case Token::IntLitL: nextToken(); return intConst<TypeIdInt64, std::int64_t>(token, at, *errors_);
        case Token::IntLitLU: nextToken(); return intConst<TypeIdUInt64, std::uint64_t>(token, at, *errors_);
        case Token::FloatLit:
            nextToken();
            // The last character is the float suffix, which is cut before the conversion: "1.5f"
            // becomes "1.5", and the word "inff", which the scanner also calls a FloatLit, becomes
            // "inf".
            return newConst<TypeIdFloat>(at, strToF(text.substr(0, text.size() - 1).c_str()));
        case Token::DoubleLit: nextToken(); return newConst<TypeIdDouble>(at, strToD(text.c_str()));
        case Token::CharLit: nextToken(); return makeCharLiteral(token);
        case Token::StringLit: nextToken(); return newConst<TypeIdString>(at, unquoteStr(text));
        // The keyword stands for a node constant that holds a null pointer.
        case Token::KwNone: nextToken(); return newConst<TypeIdNode>(at, PtrT<Node>());
        case Token::KwBody:
        case Token::KwJoint:
        case Token::KwObject:
        case Token::KwBuffer:
        case Token::KwOperation:
        case Token::KwPortDrv:
        case Token::KwSensor:
        case Token::KwCtrl:
        case Token::KwThis: return parseNodePath(height);
        case Token::NodeRef: {
            nextToken();
            // makeDefineRef may replace the height of 1 set above, so the check has to come after
            // it.
            RefT<Expr> expr = makeDefineRef(token, height);
            checkHeight(height, held);
            return expr;
        }
        default: throwSyntax(held);
    }
}

// The unquoted text must be exactly one character in UTF-8, which may take several bytes: "é" has
// two, both are used, and the constant is the unsigned number 233.
RefT<Expr> Parser::makeCharLiteral(const Token& token) {
    const SrcRef at = srcRefAt(token);
    const std::string text = unquoteStr(token.text);
    const auto report = [&](const char* message) { errors_->add(ErrorSyntax(at, getLocText(message))); };
    if (text.empty()) {
        report(_ErrorConstCharTooShort);
        return RefT<Expr>();
    }
    std::uint32_t code = 0;
    std::size_t used = 1;
    // A zero byte is a character of its own with code 0. It skips the decoder and keeps the preset
    // length of one byte.
    if (text[0] != '\0') {
        code = utf8ToUnicode(text.data(), text.size(), used);
        // A used length of 0 marks bytes that are not UTF-8. Counting one byte as used lets the
        // length test below still run, so a bad byte with more text behind it gets both errors and
        // no constant.
        if (used == 0) {
            report(_ErrorConstCharUTF8);
            used = 1;
        }
    }
    if (used < text.size()) {
        report(_ErrorConstCharTooLong);
        return RefT<Expr>();
    }
    return newConst<TypeIdUInt32>(at, code);
}

// "[" type ":" expr-list "]"
RefT<Expr> Parser::parseArrayLiteral(int& height) {
    const RefT<Token> open = token_;
    expect(Token::LBracket);
    int typeHeight = 0;
    const RefT<Type> elementType = parseType(typeHeight);
    expect(Token::Colon);
    // Errors of the element conversions are placed at this first token after the colon, whichever
    // element they concern.
    const RefT<Token> afterColon = token_;
    height = 0;
    std::vector<RefT<Expr>> elements = parseExprList(height);
    expect(Token::RBracket);
    checkHeight(++height, open);
    // Tested once the closing bracket has been consumed, so a failed element type does not leave
    // the rest of the literal to be read as something else.
    if (!elementType) return RefT<Expr>();
    // Converted from the last to the first; a refused element is dropped.
    const SrcRef castAt = srcRefAt(*afterColon);
    for (auto e = elements.rbegin(); e != elements.rend(); ++e) *e = Ko::cast(castAt, elementType, *e, *errors_);
    // The remaining elements keep their order but close the gaps, so after a refused conversion an
    // element's index can be lower than its place in the text.
    elements.erase(std::remove(elements.begin(), elements.end(), RefT<Expr>()), elements.end());
    const SrcRef at = srcRefAt(*open);
    return newExprConstArray(at, RefT<TypeArray>(new TypeArray(at, elementType)), elements, *errors_);
}

} // namespace Ko::Tesu::Sim::ActionScript
