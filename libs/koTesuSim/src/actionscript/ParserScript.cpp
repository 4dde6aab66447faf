// The statement rules of a script and the declarations of types, variables
// and functions with their scopes.
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/actionscript/Parser.h>

#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/manager/Manager.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>

#include <algorithm>

namespace Ko::Tesu::Sim::ActionScript {

// These are the kinds that parseLiteral reads as a node path or define reference. At the start of
// a statement they announce a binding, so a kind added there for naming states has to be added
// here as well.
bool Parser::isBindingStarter(std::int32_t kind) noexcept {
    switch (kind) {
        case Token::KwBody:
        case Token::KwBuffer:
        case Token::KwCtrl:
        case Token::KwJoint:
        case Token::KwObject:
        case Token::KwOperation:
        case Token::KwPortDrv:
        case Token::KwSensor:
        case Token::KwThis:
        case Token::NodeRef: return true;
        default: return false;
    }
}

void Parser::parseScript() {
    beginScript();
    parseStatements();
}

// Pushes the outermost scope. It has to run before parseStatements, because declareVar writes into
// scopes_.back(), which needs a scope to exist.
void Parser::beginScript() { scopes_.emplace_back(); }

// statements = { ";" | binding | type-decl | var-decl | func-decl } end
void Parser::parseStatements() {
    // Runs until the end token or a thrown syntax error. Faults such as unknown or duplicate names
    // are collected in errors_ and do not stop the loop.
    for (;;) {
        const std::int32_t kind = token_->kind;
        if (kind == Token::End) {
            expect(Token::End);
            return;
        }
        if (kind == Token::Semicolon)
            nextToken();
        else if (kind == Token::KwType)
            parseTypeDecl();
        else if (kind == Token::KwVar)
            parseVarDecl();
        else if (kind == Token::KwFunc)
            parseFuncDecl();
        else if (isBindingStarter(kind))
            parseStateBinding();
        else
            throwSyntax(token_);
    }
}

// "type" name "=" type ";"
RefT<Type> Parser::parseTypeDecl() {
    expect(Token::KwType);
    const RefT<Token> nameToken = token_;
    const std::string name = parseName();
    expect(Token::Assign);
    int height = 0;
    RefT<Type> type = parseType(height);
    expect(Token::Semicolon);
    // The name enters types_ after the whole declaration has been read, so while its own type is
    // parsed it is either unknown or still means an earlier declaration. The type may be empty if
    // it failed; the name is declared all the same.
    declareType(nameToken, name, type);
    return type;
}

// "var" name "=" expr ";"
void Parser::parseVarDecl() {
    // Serves the script's variables and a function's local ones alike; the innermost scope at the
    // time decides which. An initializer that uses its own name gets the previous variable of that
    // name in this scope, as the new one is declared last.
    expect(Token::KwVar);
    const RefT<Token> nameToken = token_;
    const std::string name = parseName();
    expect(Token::Assign);
    int height = 0;
    const RefT<Expr> expr = parseExpr(height);
    expect(Token::Semicolon);
    declareVar(nameToken, name, expr, height);
}

// "func" type name "(" [ param { "," param } ] ")" "=" { var-decl } expr ";"
void Parser::parseFuncDecl() {
    expect(Token::KwFunc);
    FuncDecl decl;
    parseFuncHead(decl);
    // This scope takes the parameters and then the local variables, so a local variable named like
    // a parameter counts as a duplicate.
    scopes_.emplace_back();
    parseParams(decl);
    // Has to come after the parameters, which form part of the function's type, and before the
    // body, so that the body can refer to the function.
    declareFunc(decl);
    expect(Token::Assign);
    RefT<Token> bodyFirst;
    const RefT<Expr> body = parseFuncBody(bodyFirst);
    scopes_.pop_back();
    defineFunc(decl, *bodyFirst, body);
}

void Parser::parseFuncHead(FuncDecl& decl) {
    int height = 0;
    decl.resultType = parseType(height);
    decl.nameToken = token_;
    decl.name = parseName();
}

void Parser::parseParams(FuncDecl& decl) {
    expect(Token::LParen);
    // The list is either empty or starts with a type; another token is refused here. After a comma
    // parseParamList requires a further parameter.
    if (isTypeStarter(token_->kind))
        parseParamList(decl);
    else if (token_->kind != Token::RParen)
        throwSyntax(token_);
    expect(Token::RParen);
}

void Parser::parseParamList(FuncDecl& decl) {
    for (;;) {
        int height = 0;
        const RefT<Type> type = parseType(height);
        const RefT<Token> nameToken = token_;
        const std::string name = parseName();
        declareParam(decl, nameToken, name, type);
        if (token_->kind != Token::Comma) return;
        nextToken();
    }
}

RefT<Expr> Parser::parseFuncBody(RefT<Token>& first) {
    parseLocalVars();
    // Set behind the local variables, so that a result which does not convert is reported at the
    // result expression and not at the first "var".
    first = token_;
    int height = 0;
    RefT<Expr> body = parseExpr(height);
    expect(Token::Semicolon);
    return body;
}

void Parser::parseLocalVars() {
    while (token_->kind == Token::KwVar) parseVarDecl();
}

// state-ref "=" expr ";"
void Parser::parseStateBinding() {
    // The state may come back null. The rest of the statement is parsed regardless, so its own
    // errors are found, and bindState then does nothing.
    State* const state = parseStateRef();
    expect(Token::Assign);
    // Kept as the position for conversion errors, which concern the expression and not the state
    // on the left.
    const RefT<Token> exprFirst = token_;
    int height = 0;
    const RefT<Expr> expr = parseExpr(height);
    expect(Token::Semicolon);
    bindState(state, *exprFirst, expr);
}

void Parser::bindState(State* state, const Token& exprFirst, const RefT<Expr>& expr) {
    // A missing state, or an expression that is empty or has no type, leaves the earlier binding
    // as it was, unlike a refused conversion.
    if (!state || !expr || !expr->getType()) return;
    const RefT<Type> target(const_cast<Type*>(&state->getType()));
    // A refused conversion has reported and gives nothing, which unbinds:
    // the last statement about a state holds. States of other kinds are
    // left alone, without a conversion.
    const auto converted = [&] { return Ko::cast(srcRefAt(exprFirst), target, expr, *errors_); };
    // The type id picks the state class to cast to, so the static_casts hold as long as a state's
    // class agrees with the type it returns. The macro makes one case for each primitive type.
    switch (target->getId()) {
#define KO_BIND_PRIM(N) \
    case N: static_cast<StateT<TypePrimT<N>>&>(*state).bindExpr(RefT<ExprT<TypePrimT<N>>>(converted())); return;
        KO_TESU_SIM_FOR_EACH_PRIM(KO_BIND_PRIM)
#undef KO_BIND_PRIM
        case TypeIdArray: break;
        default: return;
    }
    const RefT<Type> elem = static_cast<const TypeArray&>(*target).getElemType();
    // An array type may lack an element type; it is then switched on as TypeIdArray instead of
    // being dereferenced.
    switch (elem ? elem->getId() : unsigned(TypeIdArray)) {
#define KO_BIND_ARRAY(N) \
    case N: static_cast<StateArrayT<TypePrimT<N>>&>(*state).bindExpr(RefT<ExprT<TypeArray>>(converted())); return;
        KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(KO_BIND_ARRAY)
#undef KO_BIND_ARRAY
        default: return;
    }
}

void Parser::reportDuplicate(const Token& nameToken, const SrcRef& prev) const {
    errors_->add(Error(srcRefAt(nameToken), compose(getLocText(_ErrorDupId_1), nameToken.text)));
    // The place of the earlier declaration goes straight to the log as information and is not
    // added to errors_, so a duplicate counts as one error.
    Error(prev, compose(getLocText(_InfoPrevId_1), nameToken.text)).log(errors_->getLog(), LogLevelInfo);
}

void Parser::declareType(const RefT<Token>& nameToken, const std::string& name, const RefT<Type>& type) {
    const auto found = types_.find(name);
    if (found != types_.end()) reportDuplicate(*nameToken, SrcRef(*context_->srcRef, found->second.pos));
    // The later declaration replaces the earlier one, position included, so a third one is
    // reported against the second. declareFunc does the opposite and keeps the first.
    types_[name] = NameEntry{posOf(*nameToken), type};
}

void Parser::declareVar(const RefT<Token>& nameToken, const std::string& name, const RefT<Expr>& expr, int height) {
    // The innermost scope alone is searched, so a function's variable may share its name with one
    // of the script.
    Scope& top = scopes_.back();
    const auto found = top.find(name);
    if (found != top.end()) reportDuplicate(*nameToken, SrcRef(*context_->srcRef, found->second.pos));
    // Expressions parsed earlier already hold the previous initializer itself, so replacing the
    // entry affects later uses only.
    top[name] = ScopeEntry{posOf(*nameToken), expr, height};
}

void Parser::declareParam(FuncDecl& decl, const RefT<Token>& nameToken, const std::string& name,
                          const RefT<Type>& type) {
    // A parameter whose type failed is still declared and counted, with an empty expression. Uses
    // of it in the body then stay silent, and declareFunc recognizes the incomplete list by the
    // gap.
    const RefT<Expr> param = type ? newExprParam(srcRefAt(*nameToken), type, *errors_) : RefT<Expr>();
    declareVar(nameToken, name, param, 1);
    decl.params.push_back(param);
}

void Parser::declareFunc(const FuncDecl& decl) {
    const auto found = funcs_.find(decl.name);
    if (found != funcs_.end()) {
        const FuncEntry& prev = found->second;
        // A function that was built carries its own source position; for an empty entry the stored
        // one has to do.
        reportDuplicate(*decl.nameToken, prev.func ? prev.func->getSrcRef() : SrcRef(*context_->srcRef, prev.pos));
        return;
    }
    // A function type with a hole would reach every call; the failed part
    // has been reported, so the name stays declared but empty.
    const bool complete = decl.resultType && std::all_of(decl.params.begin(), decl.params.end(),
                                                         [](const RefT<Expr>& p) { return bool(p); });
    FuncEntry entry{posOf(*decl.nameToken), RefT<Func>()};
    if (complete) {
        // Created without a body, which defineFunc sets later in the same object, so calls parsed
        // in between refer to the finished function.
        entry.func = RefT<Func>(new Func(srcRefAt(*decl.nameToken), decl.resultType, decl.params, RefT<Expr>()));
        context_->manager->add(entry.func);
    }
    funcs_.emplace(decl.name, std::move(entry));
}

void Parser::defineFunc(const FuncDecl& decl, const Token& bodyFirst, const RefT<Expr>& body) {
    const auto found = funcs_.find(decl.name);
    // An empty entry means that the declaration failed and was reported; the parsed body is
    // dropped.
    if (found == funcs_.end() || !found->second.func) return;
    Func& func = *found->second.func;
    if (func.getBody()) {
        errors_->add(Error(srcRefAt(*decl.nameToken), getLocText(_ErrorDupFuncBody)));
        return;
    }
    // A later declaration's body fills an earlier one's failed body; it is
    // converted to the type the calls already see.
    func.setBody(Ko::cast(srcRefAt(bodyFirst), func.getType()->getResultType(), body, *errors_));
}

const Parser::ScopeEntry* Parser::findVar(const std::string& name) const {
    // Looks in the innermost scope and no further, so a function body sees its parameters and
    // local variables but not those of the script. The pointer leads into the scope's entry and
    // must not be kept once that scope is popped.
    if (scopes_.empty()) return nullptr;
    const auto found = scopes_.back().find(name);
    return found == scopes_.back().end() ? nullptr : &found->second;
}

} // namespace Ko::Tesu::Sim::ActionScript
