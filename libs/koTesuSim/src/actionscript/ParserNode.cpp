// Node designators: a kind with a selector over the project's nodes, `this`,
// and paths through node-valued states, resolved once at compile time.
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/actionscript/Parser.h>

#include "internal/NewExprFuncGetState.h"

#include "actionscript/IntText.h"

#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrl.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operation.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/flow/operations/Disassembly.h>
#include <koTesuSim/flow/operations/SetValue.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ko::Tesu::Sim::ActionScript {

namespace {

// A range test, so it holds only while the node kinds keep consecutive ids from TypeIdNode to
// TypeIdCtrl.
bool isNodeKind(unsigned id) noexcept { return id >= TypeIdNode && id <= TypeIdCtrl; }

// Calls f.template operator()<N>() for the node kind `id` (22 to 30).
template <class F>
auto withNodeKind(unsigned id, F&& f) {
    // The return type is deduced from these returns, so f must return the same type for each kind,
    // and f is compiled for all nine kinds even if a caller rules some out at run time. TypeIdNode
    // has no case of its own and shares the default with ids that are no node kind, which is why
    // callers check an id taken from a state with isNodeKind first.
    switch (id) {
        case TypeIdBody: return f.template operator()<TypeIdBody>();
        case TypeIdJoint: return f.template operator()<TypeIdJoint>();
        case TypeIdObject: return f.template operator()<TypeIdObject>();
        case TypeIdBuffer: return f.template operator()<TypeIdBuffer>();
        case TypeIdOperation: return f.template operator()<TypeIdOperation>();
        case TypeIdPortDrv: return f.template operator()<TypeIdPortDrv>();
        case TypeIdSensor: return f.template operator()<TypeIdSensor>();
        case TypeIdCtrl: return f.template operator()<TypeIdCtrl>();
        default: return f.template operator()<TypeIdNode>();
    }
}

// The cast gives null both for an empty pointer and for a class that is no Node, so callers have
// one test for "no node here".
RefT<Node> nodeOf(const Ptr& ptr) { return RefT<Node>(dynamic_cast<Node*>(ptr.getClass())); }

// The height of a tree whose operands may be shared, each node measured
// once, without recursion.
int treeHeight(const Expr& root) {
    std::unordered_map<const Expr*, int> heights;
    // An explicit stack for a post-order walk: each entry pairs an expression with the index of
    // the operand to look at next. The operands must not form a cycle, or the walk would not end.
    std::vector<std::pair<const Expr*, unsigned>> path{{&root, 0u}};
    while (!path.empty()) {
        // These are references into the last element of `path`. Growing the vector can invalidate
        // them, so `next` is advanced before the emplace_back below, and nothing reads them
        // between that call and the next pass of the loop.
        auto& [expr, next] = path.back();
        if (next < expr->getNumArgs()) {
            const RefT<Expr> arg = expr->getArg(next++);
            // An operand measured through another parent is already in the map and is not walked
            // again, which keeps the work linear when subtrees are shared.
            if (arg && !heights.count(arg.get())) path.emplace_back(arg.get(), 0u);
            continue;
        }
        // All operands have been measured by now. A leaf gets 1; for a + (b + c) the inner sum
        // gets 2 and the root 3.
        int height = 1;
        for (unsigned i = 0; i < expr->getNumArgs(); ++i)
            if (const RefT<Expr> arg = expr->getArg(i)) height = std::max(height, heights[arg.get()] + 1);
        // Has to come before the pop, since `expr` refers into the element that pop_back destroys.
        heights[expr] = height;
        path.pop_back();
    }
    return heights[&root];
}

// Where a define's own field is reported: the define and the field, no
// position in a text.
SrcRef fieldRef(const RefT<Kest::ActionScriptDefine>& define, const char* field) {
    return SrcRef(RefT<Ko::Kest::Object>(define.get()), field);
}

} // namespace

// The tokens parseNodeSelector can begin with. parseNodePath uses this to look past a "[" and
// leave the bracket unread when no selector follows; `none` is not in the set because
// parseNodeStep handles it before asking.
bool Parser::isSelectorStarter(std::int32_t kind) const noexcept {
    return kind == Token::IntLit || kind == Token::Ident || kind == Token::QuotedName || kind == Token::StringLit;
}

std::string Parser::parseMemberName() {
    // Words that name a type from TypeIdBody upward are keywords to the scanner but may also be
    // member names, so their text is taken as written. parseNodePath repeats this test when it
    // looks past a dot; the two must accept the same tokens.
    if (primTypeId(token_->kind) >= int(TypeIdBody)) {
        std::string name = token_->text;
        nextToken();
        return name;
    }
    if (token_->kind != Token::Ident && token_->kind != Token::QuotedName) throwSyntax(token_);
    return parseName();
}

// INTEGER | STRING [ "," INTEGER ] | name ":" STRING [ "," INTEGER ]
Parser::Selector Parser::parseNodeSelector() {
    Selector filter;
    // An index that does not fit is no syntax error: parsing goes on behind it and outOfRange
    // makes the later matching fail. indexToken also records that an index was given, which
    // skipCount alone could not tell from an index of 0.
    const auto readIndex = [&] {
        if (token_->kind != Token::IntLit) throwSyntax(token_);
        filter.indexToken = token_;
        nextToken();
        filter.outOfRange = !readIntText(*filter.indexToken, srcRefAt(*filter.indexToken), filter.skipCount, *errors_);
    };
    if (token_->kind == Token::IntLit) {
        readIndex();
        return filter;
    }
    // A leading name picks the state to compare, and the colon is then required. Without it
    // nameToken stays null and matchSelector compares the Node::StateName state.
    if (token_->kind == Token::Ident || token_->kind == Token::QuotedName) {
        filter.nameToken = token_;
        filter.name = parseName();
        expect(Token::Colon);
    }
    if (token_->kind != Token::StringLit) throwSyntax(token_);
    filter.valueToken = token_;
    filter.valueText = unquoteStr(token_->text);
    nextToken();
    if (token_->kind == Token::Comma) {
        nextToken();
        readIndex();
    }
    return filter;
}

// Changes the selector while matching, so it must be called once per candidate, in list order,
// with a selector that has not been used before.
bool Parser::matchSelector(Selector& filter, const Node& node) {
    if (filter.outOfRange) return false;
    // Indexes count from 0. With index 2 the first two calls return false and leave 1, then 0; the
    // third returns true, and later calls find the counter past zero, so one index picks at most
    // one node.
    const auto countDown = [&] { return filter.skipCount-- == 0; };
    if (!filter.valueToken) return countDown();
    const std::string& name = filter.nameToken ? filter.name : std::string(Node::StateName);
    const Token& at = filter.nameToken ? *filter.nameToken : *filter.valueToken;
    const auto found = node.getStates().find(name.c_str());
    // A candidate that lacks the state adds an error and counts as no match, and the caller's scan
    // goes on with the next one.
    if (found == node.getStates().end() || !found->second) {
        errors_->add(Error(srcRefAt(at), compose(getLocText(_ErrorNoId_1), name)));
        return false;
    }
    const State& state = *found->second;
    // This check is what permits the static_cast to a string state below.
    if (state.getType().getId() != TypeIdString) {
        errors_->add(ErrorTypeMismatch(srcRefAt(at), RefT<Type>(const_cast<Type*>(&state.getType())),
                                       *TypePrimT<TypeIdString>::get()));
        return false;
    }
    if (static_cast<const StateT<TypePrimT<TypeIdString>>&>(state).getValue() != filter.valueText) return false;
    // Reached only by candidates whose text is equal, so the index counts among those. For "A", 1
    // over nodes named A, B, A, the first A lowers the counter to 0, B is turned away earlier, and
    // the last node is chosen.
    return !filter.indexToken || countDown();
}

RefT<Node> Parser::selectNode(Selector& filter, const std::vector<RefT<Node>>& candidates, const SrcRef& at) {
    RefT<Node> match;
    bool ambiguous = false;
    // The scan does not stop at the first match, because a second one has to be noticed. The last
    // match is kept and returned even when the choice is ambiguous; the error list, not the
    // result, tells the caller about it.
    for (const RefT<Node>& node : candidates) {
        if (!matchSelector(filter, *node)) continue;
        ambiguous = ambiguous || bool(match);
        match = node;
    }
    // Tested before the empty match so that an index that could not be read does not also produce
    // a "no matching node" message.
    if (filter.outOfRange) return RefT<Node>();
    if (!match)
        errors_->add(Error(at, getLocText(_ErrorNoMatchingNode)));
    else if (ambiguous)
        errors_->add(Error(at, getLocText(_ErrorMultipleMatchingNodes)));
    return match;
}

RefT<Node> Parser::makeNodeStep(const RefT<Token>& kindToken, std::int32_t kind, Selector& filter) {
    // A project image in the context takes precedence over the manager's own project.
    const Project& project = context_->projectImg ? *context_->projectImg : context_->manager->getProject();
    std::vector<RefT<Node>> candidates;
    const auto collect = [&](const auto& list) {
        // Candidates keep the order of the project's linked list, and that order is what an index
        // in the selector refers to.
        for (auto node = list.getFirst(); node; node = node->getNext()) candidates.emplace_back(node);
    };
    switch (kind) {
        case TypeIdBody: collect(project.getBodies()); break;
        case TypeIdJoint: collect(project.getJoints()); break;
        case TypeIdObject: collect(project.getObjs()); break;
        case TypeIdBuffer: collect(project.getBufs()); break;
        case TypeIdOperation: collect(project.getOps()); break;
        case TypeIdPortDrv: collect(project.getPortDrvs()); break;
        case TypeIdSensor: collect(project.getSensors()); break;
        // Stands for TypeIdCtrl, the one kind from TypeIdBody to TypeIdCtrl without a case above.
        default: collect(project.getCtrls()); break;
    }
    return selectNode(filter, candidates, srcRefAt(*kindToken));
}

// kind "[" ( "none" | selector ) "]" | "this"
RefT<Node> Parser::parseNodeStep(bool& reported) {
    const RefT<Token> first = token_;
    // Tells the caller what a null result means: true says an error has been added, false that the
    // step was kind[none], which is legal in itself. Every path but that one leaves it true.
    reported = true;
    if (first->kind == Token::KwThis) {
        nextToken();
        if (!context_->thisObject) {
            errors_->add(Error(srcRefAt(*first), getLocText(_ErrorNoMatchingNode)));
            return RefT<Node>();
        }
        return RefT<Node>(context_->thisObject);
    }
    const std::int32_t kind = parseNodeKind();
    expect(Token::LBracket);
    if (token_->kind == Token::KwNone) {
        nextToken();
        expect(Token::RBracket);
        // No error is added here, because parseNodePath accepts a lone kind[none] as a constant.
        // Callers that need a node must report it themselves.
        reported = false;
        return RefT<Node>();
    }
    if (!isSelectorStarter(token_->kind)) throwSyntax(token_);
    Selector filter = parseNodeSelector();
    expect(Token::RBracket);
    return makeNodeStep(first, kind, filter);
}

// The lookup uses the parsed name, while the message shows the token as it was written. The state
// stays with the node; the caller gets a plain pointer to it.
State* Parser::findMemberState(const Node& node, const Token& nameToken, const std::string& name) {
    const auto found = node.getStates().find(name.c_str());
    if (found != node.getStates().end() && found->second) return found->second;
    errors_->add(ErrorSyntax(srcRefAt(nameToken), compose(getLocText(_ErrorNoId_1), nameToken.text)));
    return nullptr;
}

RefT<Node> Parser::followStep(const State& state, const PathStep& step) {
    const Type& type = state.getType();
    const SrcRef at = srcRefAt(*step.stepToken);
    // Without a selector the state must hold a node directly; with one it must hold an array of
    // nodes.
    if (!step.filter.indexToken && !step.filter.valueToken) {
        if (!isNodeKind(type.getId())) {
            errors_->add(ErrorTypeMismatch(at));
            return RefT<Node>();
        }
        // The type id was checked above, so the cast matches the state's real value type.
        const RefT<Node> next = withNodeKind(type.getId(), [&]<unsigned N>() {
            return nodeOf(static_cast<const StateT<TypePrimT<N>>&>(state).getValue());
        });
        // A state of the right type may still be empty, which ends the path with an error.
        if (!next) errors_->add(Error(at, getLocText(_ErrorNoNode)));
        return next;
    }
    // A type that is no array is given TypeIdArray as its element id. That is no node kind, so the
    // one check below rejects both a non-array and an array of something else.
    const unsigned elemId = type.getId() == TypeIdArray ? static_cast<const TypeArray&>(type).getElemType()->getId()
                                                        : unsigned(TypeIdArray);
    if (!isNodeKind(elemId) || elemId == TypeIdPortDrv) {
        errors_->add(ErrorTypeMismatch(at));
        return RefT<Node>();
    }
    const std::vector<RefT<Node>> elements = withNodeKind(elemId, [&]<unsigned N>() {
        std::vector<RefT<Node>> nodes;
        // withNodeKind instantiates this lambda for port drivers too, although the check above
        // keeps them from getting here. The constexpr test keeps the array cast from being
        // compiled for that kind.
        if constexpr (N != TypeIdPortDrv)
            for (const auto& ptr : static_cast<const StateArrayT<TypePrimT<N>>&>(state).getValues())
                if (RefT<Node> node = nodeOf(ptr)) nodes.push_back(std::move(node));
        return nodes;
    });
    // Matching counts skipCount down, so a copy is used and the parsed step stays as it was.
    Selector filter = step.filter;
    return selectNode(filter, elements, at);
}

// node-step { "." member [ "[" selector "]" ] }
RefT<Expr> Parser::parseNodePath(int& height) {
    const RefT<Token> first = token_;
    // Read before parseNodeStep consumes the token, since the kind[none] case below still needs
    // the kind.
    const std::int32_t firstKind = first->kind == Token::KwThis ? std::int32_t(TypeIdObject) : primTypeId(first->kind);
    bool reported = false;
    RefT<Node> node = parseNodeStep(reported);
    // The whole path is parsed before any state is looked up, so a failed lookup returns with the
    // parser already standing behind the path.
    std::vector<PathStep> steps;
    while (token_->kind == Token::Dot) {
        const std::int32_t after = peekKind();
        // A dot not followed by a possible member name is no part of the path and is left for the
        // caller, unread.
        if (after != Token::Ident && after != Token::QuotedName && primTypeId(after) < int(TypeIdBody)) break;
        nextToken();
        PathStep step;
        step.nameToken = token_;
        step.stepToken = token_;
        step.name = parseMemberName();
        // The selector belongs to the member just read and is applied to that member's state.
        // parseStateRef stores it the other way round, with the member that follows it.
        if (token_->kind == Token::LBracket && isSelectorStarter(peekKind())) {
            step.stepToken = token_;
            nextToken();
            step.filter = parseNodeSelector();
            expect(Token::RBracket);
        }
        steps.push_back(std::move(step));
    }
    // The result is a single constant whatever the length of the path, so its height is 1.
    height = 1;
    const SrcRef at = srcRefAt(*first);
    if (!node && steps.empty()) {
        if (reported) return RefT<Expr>();
        // kind[none]: a constant of that kind that holds no node, so that
        // operators see an operand instead of dropping it.
        return withNodeKind(unsigned(firstKind), [&]<unsigned N>() {
            return RefT<Expr>(new ExprConstT<TypePrimT<N>>(at, typename TypePrimT<N>::Value()));
        });
    }
    // kind[none] followed by members comes here without an error so far, since there is no node
    // whose states could be searched.
    if (!node) {
        if (!reported) errors_->add(Error(at, getLocText(_ErrorNoMatchingNode)));
        return RefT<Expr>();
    }
    for (const PathStep& step : steps) {
        const State* state = findMemberState(*node, *step.nameToken, step.name);
        if (!state) return RefT<Expr>();
        // Reads the value the state has now; the path is reduced to the node it leads to and is
        // not followed again later.
        node = followStep(*state, step);
        if (!node) return RefT<Expr>();
    }
    return newExprConst(at, node, *errors_);
}

// ( node-step "." member | define ) { [ "[" selector "]" ] "." member }
State* Parser::parseStateRef() {
    // The last member must remain a state, so a selector is kept with the member after it. For
    // body[0].A["x"].B the steps are A without a selector, then B with "x": the walk finds A on
    // the body, picks "x" from A's array, and finds B on that node.
    const RefT<Token> first = token_;
    RefT<Node> node;
    bool reported = false;
    RefT<Token> defineToken;
    std::vector<PathStep> steps;
    const auto readMember = [&](PathStep& step) {
        expect(Token::Dot);
        step.nameToken = token_;
        step.name = parseMemberName();
        steps.push_back(std::move(step));
    };
    // A define may stand alone here, as it can name a state itself; the node form needs at least
    // one member.
    if (first->kind == Token::NodeRef) {
        defineToken = first;
        nextToken();
    } else {
        node = parseNodeStep(reported);
        PathStep step;
        step.stepToken = token_;
        readMember(step);
    }
    while (token_->kind == Token::Dot || token_->kind == Token::LBracket) {
        PathStep step;
        step.stepToken = token_;
        if (token_->kind == Token::LBracket) {
            // Unlike in parseNodePath, any bracket here has to hold a selector and be followed by
            // a dot and a member.
            nextToken();
            step.filter = parseNodeSelector();
            expect(Token::RBracket);
        }
        readMember(step);
    }
    return makeStateRef(first, node, reported, defineToken, steps);
}

State* Parser::makeStateRef(const RefT<Token>& first, const RefT<Node>& node, bool reported,
                            const RefT<Token>& defineToken, const std::vector<PathStep>& steps) {
    // The walk starts at a node without a state (the node form, a node
    // define) or at a state (a state define); a constant define has neither.
    RefT<Node> current = node;
    State* state = nullptr;
    if (defineToken) {
        const RefT<Kest::ActionScriptDefine> define = findDefine(*defineToken);
        if (!define) return nullptr;
        if (const auto* nodeDefine = dynamic_cast<const Kest::ActionScriptDefineNode*>(define.get())) {
            current = findNodeDefineNode(*nodeDefine);
            if (!current) return nullptr;
            // A node define starts the walk at a node, so there is no state yet that a selector on
            // the first step could choose from.
            const bool filtered = !steps.empty() && (steps[0].filter.indexToken || steps[0].filter.valueToken);
            if (steps.empty() || filtered) {
                errors_->add(ErrorSyntax(srcRefAt(*defineToken), getLocText(_ErrorNoState)));
                return nullptr;
            }
        } else if (const auto* stateDefine = dynamic_cast<const Kest::ActionScriptDefineState*>(define.get())) {
            std::string name;
            current = findStateDefineNode(*stateDefine, name);
            if (!current) return nullptr;
            const auto found = current->getStates().find(name.c_str());
            if (found == current->getStates().end() || !found->second) {
                // The reference in the script is well formed; what does not resolve is the
                // define's state name, so the error points at that field.
                errors_->add(Error(fieldRef(define, Kest::ActionScriptDefineState::FieldState),
                                   compose(getLocText(_ErrorNoState_1), name)));
                return nullptr;
            }
            state = found->second;
        }
    } else if (!node) {
        if (!reported) errors_->add(Error(srcRefAt(*first), getLocText(_ErrorNoMatchingNode)));
        return nullptr;
    }
    for (const PathStep& step : steps) {
        // Each round turns the state reached so far into a node and then finds the next state on
        // it. In the first round after a node or node define `state` is still null, and the search
        // begins directly on `current`.
        if (state) {
            current = followStep(*state, step);
            if (!current) return nullptr;
        } else if (!current) {
            errors_->add(Error(srcRefAt(*step.stepToken), getLocText(_ErrorNoNode)));
            return nullptr;
        }
        state = findMemberState(*current, *step.nameToken, step.name);
        if (!state) return nullptr;
    }
    return state;
}

RefT<Kest::ActionScriptDefine> Parser::findDefine(const Token& token) {
    // The key is the token's text just as written. An entry that holds no define is treated like a
    // missing one.
    const auto found = context_->defines->find(token.text);
    if (found != context_->defines->end() && found->second) return found->second;
    errors_->add(Error(srcRefAt(token), compose(getLocText(_ErrorNoId_1), token.text)));
    return RefT<Kest::ActionScriptDefine>();
}

// Maps a project object to the node compiled from it. An unset object and one that was not
// compiled both give null without an error, so findStateDefineNode can try its default before
// reporting.
RefT<Node> Parser::findCompiled(const PtrT<Kest::Class>& object) const {
    if (!object) return RefT<Node>();
    const auto found = context_->nodes->find(object.get());
    return found == context_->nodes->end() ? RefT<Node>() : found->second;
}

RefT<Node> Parser::findNodeDefineNode(const Kest::ActionScriptDefineNode& define) {
    if (RefT<Node> node = findCompiled(define.object.get())) return node;
    const RefT<Kest::ActionScriptDefine> ref(const_cast<Kest::ActionScriptDefineNode*>(&define));
    errors_->add(Error(fieldRef(ref, Kest::ActionScriptDefineNode::FieldObject), getLocText(_ErrorNoNode)));
    return RefT<Node>();
}

// Node and state name are chosen as a pair, and stateName is set only when a node is returned. The
// default depends on whether the node was compiled, not on whether it has the state, so a missing
// state does not lead to the default.
RefT<Node> Parser::findStateDefineNode(const Kest::ActionScriptDefineState& define, std::string& stateName) {
    if (RefT<Node> node = findCompiled(define.node.get())) {
        stateName = define.state.get();
        return node;
    }
    // A project that set a default relies on it when the node itself was
    // not compiled.
    if (RefT<Node> node = findCompiled(define.nodeDefault.get())) {
        stateName = define.stateDefault.get();
        return node;
    }
    const RefT<Kest::ActionScriptDefine> ref(const_cast<Kest::ActionScriptDefineState*>(&define));
    errors_->add(Error(fieldRef(ref, Kest::ActionScriptDefineState::FieldNode), getLocText(_ErrorNoNode)));
    return RefT<Node>();
}

RefT<Expr> Parser::makeDefineRef(const Token& token, int& height) {
    // Set first so that every return leaves a valid height; only a constant define, which brings
    // in a whole tree, changes it.
    height = 1;
    const RefT<Kest::ActionScriptDefine> define = findDefine(token);
    if (!define) return RefT<Expr>();
    Manager& manager = *context_->manager;
    if (const auto* constDefine = dynamic_cast<const Kest::ActionScriptDefineConst*>(define.get())) {
        // Compiled on its own: the referring script's names, defines and
        // `this` are not seen.
        const Progress::Push push(*progress_);
        RefT<Expr> expr = compileExpr(manager.getProject(), constDefine->text.get(),
                                      fieldRef(define, Kest::ActionScriptDefineConst::FieldText), *errors_, *progress_);
        // The define's tree stands where the reference does and counts
        // toward the height of the script's tree.
        if (expr) height = treeHeight(*expr);
        return expr;
    }
    if (const auto* nodeDefine = dynamic_cast<const Kest::ActionScriptDefineNode*>(define.get())) {
        const RefT<Node> node = findNodeDefineNode(*nodeDefine);
        return node ? newExprConst(srcRefAt(token), node, *errors_) : RefT<Expr>();
    }
    if (const auto* stateDefine = dynamic_cast<const Kest::ActionScriptDefineState*>(define.get())) {
        std::string name;
        const RefT<Node> node = findStateDefineNode(*stateDefine, name);
        if (!node) return RefT<Expr>();
        RefT<Type> type;
        {
            const Progress::Push push(*progress_);
            // The type comes from the define's own text, and errors in it are placed at that
            // field. The state itself is not looked up here, in contrast to makeStateRef; its name
            // is passed on with the node and this type.
            type = compileType(manager, stateDefine->type.get(),
                               fieldRef(define, Kest::ActionScriptDefineState::FieldType), *errors_, *progress_);
        }
        if (!type) return RefT<Expr>();
        return newExprFuncGetState(manager, srcRefAt(token), type, node, name, *errors_);
    }
    return RefT<Expr>();
}

} // namespace Ko::Tesu::Sim::ActionScript
