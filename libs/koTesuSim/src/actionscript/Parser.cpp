// The parser object, its token operations and the type rules with their
// actions.
#include "actionscript/ScanState.h"

#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

#include <algorithm>
#include <cerrno>
#include <istream>

namespace Ko::Tesu::Sim::ActionScript {

// Feeds tokens to the grammar rules and reads types by recursive descent. token_ is the current
// token and pushedBack_ at most one token of lookahead; a rule starts with its first token current
// and leaves the first one behind it current. Wrong syntax throws, while an unknown name is added
// to the errors and yields an empty handle, so that reading goes on and later errors are found
// too. Two limits guard the stack: nesting_ bounds the recursion of the rules, and the height they
// hand back bounds the depth of the tree they build.
std::string Parser::getFileName(const SrcRef& srcRef) { return srcRef.file ? srcRef.file->path : std::string(); }

Parser::Parser(std::istream& in, const SrcRef& srcRef, Context& context, ErrorManager& errors, Progress& progress)
    : in_(&in), srcRef_(srcRef), context_(&context), errors_(&errors), progress_(&progress) {
    errno = 0;
    // The input is measured from the current position to its end and then put back, so a stream
    // that has been partly read is parsed from where it stands.
    const std::streamoff start = in.tellg();
    in.seekg(0, std::ios_base::end);
    const std::streamoff end = in.tellg();
    in.seekg(start);
    if (in.bad()) throw ErrorLoadFile(Parser::getFileName(srcRef), CheckErrNo);
    // tellg() gives -1 when it fails, which must not become a read position.
    readPos_ = std::max<std::streamoff>(start, 0);
    // Both constructors keep endPos_ at 1 or more, also for an empty input, so that dividing a
    // position by it cannot divide by zero.
    endPos_ = end > 0 ? end : 1;
    errno = 0;
    scanner_ = std::make_unique<ScanState>();
    if (start >= 0 && end >= start) scanner_->left = static_cast<std::size_t>(end - start);
}

Parser::Parser(std::string_view text, const SrcRef& srcRef, Context& context, ErrorManager& errors, Progress& progress)
    : in_(nullptr), srcRef_(srcRef), context_(&context), errors_(&errors), progress_(&progress) {
    endPos_ = text.empty() ? 1 : static_cast<std::int64_t>(text.size());
    scanner_ = std::make_unique<ScanState>();
    // The whole text is copied into the scan buffer, so the view need not outlive the constructor.
    // With left at 0 and eof set the scanner has nothing more to fetch, which it must not try,
    // since in_ is null.
    scanner_->buf.assign(text);
    scanner_->left = 0;
    scanner_->eof = true;
}

Parser::~Parser() = default;

void Parser::nextToken() {
    if (pushedBack_) {
        token_ = std::move(pushedBack_);
        // Cleared explicitly, because the next call decides by this handle whether to scan.
        pushedBack_ = RefT<Token>();
    } else {
        token_ = scan();
    }
}

// On return the token after the expected one has already been read, so a scan error in it surfaces
// here.
void Parser::expect(std::int32_t kind) {
    if (token_->kind != kind) throwSyntax(token_);
    nextToken();
}

// token_ stays as it is. Repeated calls scan once and give the same kind until nextToken() takes
// the token over.
std::int32_t Parser::peekKind() {
    if (!pushedBack_) pushedBack_ = scan();
    return pushedBack_->kind;
}

void Parser::throwSyntax(const RefT<Token>& at) const { throw ErrorSyntax(scannedAt(*at)); }

void Parser::throwNesting() const { throwNestingAt(token_); }

void Parser::throwNestingAt(const RefT<Token>& at) const {
    throw ErrorSyntax(scannedAt(*at), getLocText(_ErrorSyntaxNesting));
}

FilePos Parser::posOf(const Token& token) const { return FilePos(srcRef_.file, token.line, token.col); }

SrcRef Parser::srcRefAt(const Token& token) const { return srcRefAt(placeOf(token)); }

// Places for built objects and semantic errors extend the context's source reference; scannedAt(),
// used for syntax errors, extends the parser's own srcRef_.
SrcRef Parser::srcRefAt(const TokenPlace& place) const {
    return SrcRef(*context_->srcRef, FilePos(srcRef_.file, place.line, place.col));
}

SrcRef Parser::scannedAt(const Token& token) const { return SrcRef(srcRef_, posOf(token)); }

Parser::NestGuard::NestGuard(Parser& parser) : parser_(parser) {
    if (++parser_.nesting_ > MaxNesting) {
        // A destructor does not run when its constructor throws, so the count is taken back by
        // hand before the error.
        --parser_.nesting_;
        parser_.throwNesting();
    }
}

RefT<Type> Parser::parseTypeInput() {
    nextToken();
    int height = 0;
    return parseType(height);
}

// type = term { suffix }; suffix = "(" [ type { "," type } ] ")" | "[" "]"
RefT<Type> Parser::parseType(int& height) {
    // Each nested type passes through here, so this guard limits the recursion. The suffix loop
    // does not recurse, which is why the height is checked separately.
    NestGuard guard(*this);
    RefT<Type> type = parseTypeTerm(height);
    while (token_->kind == Token::LParen || token_->kind == Token::LBracket) {
        const RefT<Token> open = token_;
        nextToken();
        if (open->kind == Token::LBracket) {
            expect(Token::RBracket);
            // A primitive type has height 1, so two pairs of brackets behind it make 3. The error
            // points at the bracket that went over the limit.
            if (++height > MaxHeight) throwNestingAt(open);
            // With an empty element type the suffix is still read for its syntax, but nothing is
            // built and nothing reported again.
            if (type) type = RefT<Type>(new TypeArray(srcRefAt(*open), type));
            continue;
        }
        std::vector<RefT<Type>> params;
        int paramsHeight = 0;
        if (isTypeStarter(token_->kind))
            params = parseTypeList(paramsHeight);
        else if (token_->kind != Token::RParen)
            throwSyntax(token_);
        expect(Token::RParen);
        // The new node stands one above its highest part: a result type of height 1 with
        // parameters of heights 1 and 3 gives 4.
        height = std::max(height, paramsHeight) + 1;
        if (height > MaxHeight) throwNestingAt(open);
        const bool complete = std::all_of(params.begin(), params.end(), [](const RefT<Type>& t) { return bool(t); });
        type = type && complete ? RefT<Type>(new TypeFunc(srcRefAt(*open), type, params)) : RefT<Type>();
    }
    return type;
}

// term = primitive-keyword | "{" { member ";" } "}" | "(" type { "," type } ")" | name
RefT<Type> Parser::parseTypeTerm(int& height) {
    // A named type counts as 1 too, however deep the type behind the name is.
    height = 1;
    const std::int32_t kind = token_->kind;
    if (primTypeId(kind) >= 0) return parsePrimType();
    if (kind == Token::LBrace) return RefT<Type>(parseStructType(height));
    if (kind == Token::LParen) return RefT<Type>(parseTupleType(height));
    if (kind != Token::Ident && kind != Token::QuotedName) throwSyntax(token_);
    // Kept because parseName() moves on, and the message needs the place and the spelling as
    // written, quotes included. The lookups use the decoded name.
    const RefT<Token> nameToken = token_;
    const std::string name = parseName();
    // The script's own types first, then the manager's.
    const auto own = types_.find(name);
    if (own != types_.end()) return own->second.type;
    Manager::TypeNames& named = context_->manager->getTypeNames();
    const auto found = named.find(name);
    if (found != named.end()) return found->second.type;
    errors_->add(Error(srcRefAt(*nameToken), compose(getLocText(_ErrorNoId_1), nameToken->text)));
    return RefT<Type>();
}

RefT<Type> Parser::parsePrimType() {
    const int id = primTypeId(token_->kind);
    // Relies on the order of TypeId: the ids from TypeIdBody upwards are the ones parseNodeKind()
    // accepts. Both branches step past the keyword once.
    if (id >= int(TypeIdBody)) return getTypePrim(TypeId(parseNodeKind()));
    nextToken();
    return getTypePrim(TypeId(id));
}

std::int32_t Parser::parseNodeKind() {
    const int id = primTypeId(token_->kind);
    // Also catches tokens that are no type keyword, for which primTypeId() gives -1.
    if (id < int(TypeIdBody)) throwSyntax(token_);
    nextToken();
    return id;
}

// "{" { type name { "," name } ";" } "}"
RefT<TypeStruct> Parser::parseStructType(int& height) {
    const RefT<Token> open = token_;
    expect(Token::LBrace);
    std::vector<RefT<Type>> types;
    std::vector<std::string> names;
    bool complete = true;
    int membersHeight = 0;
    while (isTypeStarter(token_->kind)) {
        int memberHeight = 0;
        const RefT<Type> type = parseType(memberHeight);
        membersHeight = std::max(membersHeight, memberHeight);
        // One failed member type makes the whole structure empty, yet the remaining members are
        // read so that their errors appear as well.
        complete = complete && type;
        for (;;) {
            names.push_back(parseName());
            // types and names stay parallel: a declaration with two names pushes its one type
            // twice. An empty pair of braces gives a structure without members, of height 1.
            types.push_back(type);
            if (token_->kind != Token::Comma) break;
            nextToken();
        }
        expect(Token::Semicolon);
    }
    expect(Token::RBrace);
    height = membersHeight + 1;
    if (height > MaxHeight) throwNestingAt(open);
    if (!complete) return RefT<TypeStruct>();
    return RefT<TypeStruct>(new TypeStruct(srcRefAt(*open), types, names));
}

// "(" type { "," type } ")"
RefT<TypeTuple> Parser::parseTupleType(int& height) {
    // Parentheses around a single type still make a tuple; they do not merely group. At least one
    // type is required.
    const RefT<Token> open = token_;
    expect(Token::LParen);
    int membersHeight = 0;
    const std::vector<RefT<Type>> types = parseTypeList(membersHeight);
    expect(Token::RParen);
    height = membersHeight + 1;
    if (height > MaxHeight) throwNestingAt(open);
    const bool complete = std::all_of(types.begin(), types.end(), [](const RefT<Type>& t) { return bool(t); });
    if (!complete) return RefT<TypeTuple>();
    return RefT<TypeTuple>(new TypeTuple(srcRefAt(*open), types));
}

// type { "," type }
std::vector<RefT<Type>> Parser::parseTypeList(int& height) {
    std::vector<RefT<Type>> types;
    for (;;) {
        int typeHeight = 0;
        types.push_back(parseType(typeHeight));
        // The height is only ever raised here, so the caller has to start it at 0.
        height = std::max(height, typeHeight);
        if (token_->kind != Token::Comma) return types;
        nextToken();
    }
}

std::string Parser::parseName() {
    if (token_->kind != Token::Ident && token_->kind != Token::QuotedName) throwSyntax(token_);
    const RefT<Token> name = token_;
    nextToken();
    return makeName(*name);
}

// unquoteId() knows no position, so its error is replaced by one that carries the token's place.
std::string Parser::makeName(const Token& token) const {
    if (token.kind == Token::Ident) return token.text;
    try {
        return unquoteId(token.text);
    } catch (const Ko::Error&) {
        // The scanner only passes back quotes around escapes; a NUL byte is
        // what can still be refused.
        throw ErrorSyntax(scannedAt(token));
    }
}

// Has to accept the same kinds as parseTypeTerm(), since parseStructType() and the parameter list
// use it to decide whether another type follows.
bool Parser::isTypeStarter(std::int32_t kind) noexcept {
    return kind == Token::LParen || kind == Token::LBrace || kind == Token::Ident || kind == Token::QuotedName ||
           primTypeId(kind) >= 0;
}

int Parser::primTypeId(std::int32_t kind) noexcept {
    switch (kind) {
        case Token::KwBool: return TypeIdBool;
        case Token::KwInt8: return TypeIdInt8;
        case Token::KwUInt8: return TypeIdUInt8;
        case Token::KwInt16: return TypeIdInt16;
        case Token::KwUInt16: return TypeIdUInt16;
        case Token::KwInt32: return TypeIdInt32;
        case Token::KwUInt32: return TypeIdUInt32;
        case Token::KwInt64: return TypeIdInt64;
        case Token::KwUInt64: return TypeIdUInt64;
        case Token::KwFloat: return TypeIdFloat;
        case Token::KwDouble: return TypeIdDouble;
        case Token::KwString: return TypeIdString;
        case Token::KwVec2F: return TypeIdVec2F;
        case Token::KwVec2: return TypeIdVec2;
        case Token::KwVec3F: return TypeIdVec3F;
        case Token::KwVec3: return TypeIdVec3;
        case Token::KwVec4F: return TypeIdVec4F;
        case Token::KwVec4: return TypeIdVec4;
        case Token::KwQuatF: return TypeIdQuatF;
        case Token::KwQuat: return TypeIdQuat;
        case Token::KwMat4x4F: return TypeIdMat4x4F;
        case Token::KwMat4x4: return TypeIdMat4x4;
        case Token::KwNode: return TypeIdNode;
        case Token::KwBody: return TypeIdBody;
        case Token::KwJoint: return TypeIdJoint;
        case Token::KwObject: return TypeIdObject;
        case Token::KwBuffer: return TypeIdBuffer;
        case Token::KwOperation: return TypeIdOperation;
        case Token::KwPortDrv: return TypeIdPortDrv;
        case Token::KwSensor: return TypeIdSensor;
        case Token::KwCtrl: return TypeIdCtrl;
        default: return -1;
    }
}

} // namespace Ko::Tesu::Sim::ActionScript
