// The parser of one action-script compile: the scanner, the token slots, the
// grammar rules and the actions that build types and expressions from what
// the rules recognise.
#pragma once

#include <koTesuSim/actionscript/Token.h>

#include <koTesuSim/core/SrcRef.h>

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {
class ActionScriptDefine;
class ActionScriptDefineNode;
class ActionScriptDefineState;
class Class;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim {
class Expr;
class Func;
class Node;
class State;
class Type;
class TypeStruct;
class TypeTuple;
} // namespace Ko::Tesu::Sim

namespace Ko::Tesu::Sim::ActionScript {

struct Context;

/// Reads one text through one entry rule. Syntax errors are thrown as
/// ErrorSyntax at the offending token; every other error goes to the error
/// manager and leaves its construct empty.
class Parser {
public:
    /// The most parseExpr and parseType calls active below the entry rule's
    /// own; one more ends the parse with "Nesting too deep.".
    static constexpr int MaxNesting = 256;
    /// The highest tree one text may build (a leaf is 1 high, a node one
    /// above its highest operand); a higher one ends the parse likewise.
    static constexpr int MaxHeight = 4096;

    /// Reads `in` from its current position to its end. Ko::ErrorLoadFile
    /// when the stream cannot be measured.
    Parser(std::istream& in, const SrcRef& srcRef, Context& context, ErrorManager& errors, Progress& progress);
    /// Reads `text` whole, as the stream over a copy of it would be read,
    /// without the stream: the scanner keeps its own copy.
    Parser(std::string_view text, const SrcRef& srcRef, Context& context, ErrorManager& errors, Progress& progress);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    /// Makes the next token current: the pushed-back one, else a scanned one.
    void nextToken();
    /// Consumes the current token when it has `kind`; ErrorSyntax at it
    /// otherwise.
    void expect(std::int32_t kind);
    /// The current token; empty before the first nextToken().
    const RefT<Token>& getToken() const noexcept { return token_; }
    /// The kind of the token after the current one, which is scanned once
    /// and kept for the next nextToken().
    std::int32_t peekKind();

    /// Entry rules: the first token, then one type or one expression; what
    /// follows is not read.
    RefT<Type> parseTypeInput();
    RefT<Expr> parseExprInput();
    /// The script rule: statements up to the end of the text, each taking
    /// effect before the next is read. The first token must be current.
    void parseScript();

    /// True while every operand read so far was a literal (or stands for a
    /// fixed value: `none`, a structure, tuple or array of literals): what
    /// was read refers to no name, node, define or built-in, so that its
    /// value is given by its text alone.
    bool readLiteralsOnly() const noexcept { return literalsOnly_; }
    /// From now on each fraction of the text that the parser reports to its
    /// progress is appended to `steps` too; null stops that. The vector must
    /// outlive the parse.
    void recordSteps(std::vector<double>* steps) noexcept { steps_ = steps; }

    /// The path of the reference's file; empty without one.
    static std::string getFileName(const SrcRef& srcRef);
    /// The primitive type that `text` names when it is one type keyword and
    /// nothing else, blanks included (what parseTypeInput gives for it);
    /// empty for any other text.
    static RefT<Type> findPrimTypeWord(std::string_view text);

private:
    struct ScanState;
    struct NameEntry {
        FilePos pos;
        RefT<Type> type;
    };
    /// A variable or parameter: the expression its name stands for, with
    /// that expression's height, so that a use counts what it shares.
    struct ScopeEntry {
        FilePos pos;
        RefT<Expr> expr;
        int height = 1;
    };
    using Scope = std::map<std::string, ScopeEntry>;
    /// A declared function; empty when its result or a parameter type
    /// failed, which still hides a built-in of that name.
    struct FuncEntry {
        FilePos pos;
        RefT<Func> func;
    };
    /// What a function statement hands from its head to its actions.
    struct FuncDecl {
        RefT<Token> nameToken;
        std::string name;
        RefT<Type> resultType;
        std::vector<RefT<Expr>> params;
    };

    // Scanner.
    RefT<Token> scan();
    void advance(const char* text, std::size_t len);
    [[noreturn]] void illegalChar(int c) const;
    [[noreturn]] void throwSyntax(const RefT<Token>& at) const;
    [[noreturn]] void throwNesting() const;
    [[noreturn]] void throwNestingAt(const RefT<Token>& at) const;
    /// Where a token stands, kept where the token itself is not.
    struct TokenPlace {
        std::uint32_t line = 0;
        std::uint32_t col = 0;
    };
    static TokenPlace placeOf(const Token& token) noexcept { return {token.line, token.col}; }
    /// The current token, once one was read. The slot only ever holds
    /// tokens, and a held one is not being destroyed: the type test of
    /// RefT::get, paid at every level an operand passes, is not needed.
    const Token& current() const noexcept { return *static_cast<const Token*>(token_.getClass()); }
    SrcRef srcRefAt(const Token& token) const;
    SrcRef srcRefAt(const TokenPlace& place) const;
    /// The file position of `token`: this parser's file, the token's line
    /// and column.
    FilePos posOf(const Token& token) const;
    /// The parser's own reference (its model object and field) at `token`,
    /// where a syntax error of the token points.
    SrcRef scannedAt(const Token& token) const;

    // Statements and declarations.
    void beginScript();
    void parseStatements();
    RefT<Type> parseTypeDecl();
    void parseVarDecl();
    void parseFuncDecl();
    void parseFuncHead(FuncDecl& decl);
    void parseParams(FuncDecl& decl);
    void parseParamList(FuncDecl& decl);
    RefT<Expr> parseFuncBody(RefT<Token>& first);
    void parseLocalVars();
    void parseStateBinding();
    /// Binds `state` to `expr` converted to the state's type at `exprFirst`;
    /// a refused conversion unbinds it. Nothing for an empty state or
    /// expression.
    void bindState(State* state, const Token& exprFirst, const RefT<Expr>& expr);
    void declareType(const RefT<Token>& nameToken, const std::string& name, const RefT<Type>& type);
    void declareVar(const RefT<Token>& nameToken, const std::string& name, const RefT<Expr>& expr, int height);
    void declareParam(FuncDecl& decl, const RefT<Token>& nameToken, const std::string& name, const RefT<Type>& type);
    void declareFunc(const FuncDecl& decl);
    void defineFunc(const FuncDecl& decl, const Token& bodyFirst, const RefT<Expr>& body);
    /// "Duplicated identifier" at `nameToken`, and the note on the earlier
    /// declaration at `prev`.
    void reportDuplicate(const Token& nameToken, const SrcRef& prev) const;
    /// The top scope's entry of `name`, or none.
    const ScopeEntry* findVar(const std::string& name) const;
    static bool isBindingStarter(std::int32_t kind) noexcept;

    // Node designators.
    /// A bracketed selector: by position (indexToken alone), or by the text
    /// of a string state ("name" unless nameToken names one), optionally
    /// the skipCount-th of the equal ones.
    struct Selector {
        RefT<Token> nameToken;
        std::string name;
        RefT<Token> valueToken;
        RefT<Token> indexToken;
        std::string valueText;
        std::int64_t skipCount = 0;
        bool outOfRange = false; //!< the index did not fit, was reported and selects nothing
    };
    /// One "." member [ "[" selector "]" ] of a path.
    struct PathStep {
        RefT<Token> stepToken; //!< the "[" of a filtered step, else the member's token
        Selector filter;
        RefT<Token> nameToken;
        std::string name;
    };
    RefT<Expr> parseNodePath(int& height);
    /// The first step; `reported` tells whether an empty result was reported.
    RefT<Node> parseNodeStep(bool& reported);
    Selector parseNodeSelector();
    std::string parseMemberName();
    bool isSelectorStarter(std::int32_t kind) const noexcept;
    bool matchSelector(Selector& filter, const Node& node);
    /// The candidate the selector picks, in order; "Selection ambiguous!"
    /// at `at` when several match, and the last of them is kept.
    RefT<Node> selectNode(Selector& filter, const std::vector<RefT<Node>>& candidates, const SrcRef& at);
    RefT<Node> makeNodeStep(const RefT<Token>& kindToken, std::int32_t kind, Selector& filter);
    /// The state `name` of `node`; ErrorSyntax added when it has none.
    State* findMemberState(const Node& node, const Token& nameToken, const std::string& name);
    /// The node that `state` leads to through `step`; empty after a report.
    RefT<Node> followStep(const State& state, const PathStep& step);
    /// The left side of a binding; null after a report, or for a constant
    /// define without steps.
    State* parseStateRef();
    /// Resolves a state designator once its steps are read: from `node` (a
    /// node-form start, with its member as the first step) or from `define`.
    State* makeStateRef(const RefT<Token>& first, const RefT<Node>& node, bool reported, const RefT<Token>& defineToken,
                        const std::vector<PathStep>& steps);

    // Define references.
    /// The define a reference token names; "Unknown identifier" when none.
    RefT<Kest::ActionScriptDefine> findDefine(const Token& token);
    /// The node compiled from `object`; empty when it was not compiled.
    RefT<Node> findCompiled(const PtrT<Kest::Class>& object) const;
    /// The node of a node define; "Node not existing!" when it was not
    /// compiled.
    RefT<Node> findNodeDefineNode(const Kest::ActionScriptDefineNode& define);
    /// The node and state name of a state define: its own, else its
    /// defaults when its node was not compiled; "Node not existing!" when
    /// neither was.
    RefT<Node> findStateDefineNode(const Kest::ActionScriptDefineState& define, std::string& stateName);
    /// A define reference as an expression, with its tree's height.
    RefT<Expr> makeDefineRef(const Token& token, int& height);

    // Types.
    // Each type rule gives the height of what it read through `height`.
    RefT<Type> parseType(int& height);
    RefT<Type> parseTypeTerm(int& height);
    RefT<Type> parsePrimType();
    RefT<TypeStruct> parseStructType(int& height);
    RefT<TypeTuple> parseTupleType(int& height);
    std::vector<RefT<Type>> parseTypeList(int& height);
    std::int32_t parseNodeKind();
    std::string parseName();
    std::string makeName(const Token& token) const;
    static bool isTypeStarter(std::int32_t kind) noexcept;
    static int primTypeId(std::int32_t kind) noexcept;

    // Expressions. Each rule gives the height of the tree it built (or, for
    // an empty result, would have built) through `height`.
    RefT<Expr> parseExpr(int& height);
    RefT<Expr> parseTopExpr(int& height);
    RefT<Expr> parseCondExpr(int& height);
    RefT<Expr> parseBinaryExpr(int level, int& height);
    RefT<Expr> parseUnaryExpr(int& height);
    RefT<Expr> parsePostfixExpr(int& height);
    RefT<Expr> parsePrimaryExpr(int& height);
    RefT<Expr> parseLiteral(int& height);
    RefT<Expr> parseArrayLiteral(int& height);
    RefT<Expr> parseStructComps(int& height);
    RefT<Expr> parseNamedInits(const RefT<Token>& nameToken, const std::string& name, int& height);
    RefT<Expr> parseDebugExpr(int& height);
    std::vector<RefT<Expr>> parseExprList(int& height);

    /// One item of a map, filter or fold: its keyword and its expression.
    struct ArrayItems {
        std::vector<RefT<Token>> keywords;
        std::vector<RefT<Expr>> exprs;
    };
    void parseItem(ArrayItems& items, int& height);
    void parseArrayItems(std::int32_t form, ArrayItems& items, int& height);
    void parseItemsTail(bool withFrom, ArrayItems& items, int& height);

    /// One pair of a two-operand level.
    struct Pair {
        RefT<Token> op;
        RefT<Expr> operand;
    };
    /// `first` and `afterFirst` (the places of the tokens at the level's
    /// start and after its first operand) are needed by or and and only.
    RefT<Expr> makeBinary(int level, const TokenPlace& first, const TokenPlace& afterFirst, RefT<Expr> result,
                          const std::vector<Pair>& pairs);
    RefT<Expr> makeIntLiteral(const Token& token);
    RefT<Expr> makeCharLiteral(const Token& token);
    void checkHeight(int height, const RefT<Token>& at) const;

    static bool isOperandStarter(std::int32_t kind) noexcept;
    static bool isExprStarter(std::int32_t kind) noexcept;
    static bool isLevelOp(int level, std::int32_t kind) noexcept;

    /// Counts one nested parseType or parseExpr for its scope.
    class NestGuard {
    public:
        explicit NestGuard(Parser& parser);
        ~NestGuard() { --parser_.nesting_; }
        NestGuard(const NestGuard&) = delete;
        NestGuard& operator=(const NestGuard&) = delete;

    private:
        Parser& parser_;
    };

    std::istream* in_; //!< null for a text held in memory, which is scanned whole
    SrcRef srcRef_;
    Context* context_;
    ErrorManager* errors_;
    Progress* progress_;
    std::int64_t readPos_ = 0;
    std::int64_t endPos_ = 1;
    std::unique_ptr<ScanState> scanner_;
    RefT<Token> token_;
    RefT<Token> pushedBack_;
    std::map<std::string, NameEntry> types_;
    std::deque<Scope> scopes_;
    std::map<std::string, FuncEntry> funcs_;
    int nesting_ = -1; //!< the entry rule's own call brings it to 0
    bool literalsOnly_ = true;
    std::vector<double>* steps_ = nullptr;
};

} // namespace Ko::Tesu::Sim::ActionScript
