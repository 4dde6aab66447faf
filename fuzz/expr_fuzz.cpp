// Builds expression graphs of the engine from a small stack language and
// evaluates them (run with -dict=expr.dict). Each word of the input pushes a
// node, combines the nodes on top through the public builders (logic, the
// element count, tuple and struct initialisers, debug nodes, casts), asks
// the operand type rules, changes variables, copies graphs with parameters
// replaced, or evaluates the top node in both manners. Whatever the words,
// building must only report errors, evaluation must throw only Ko::Error,
// a second evaluation must give what the first gave, and dropping the
// graphs (deep or shared ones too) must free every node.
#include <koTesuSim/cast/Cast.h>
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypePrimT.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/ExprConst.h>
#include <koTesuSim/expr/ExprDebug.h>
#include <koTesuSim/expr/ExprLogic.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/expr/TypeRules.h>
#include <koUtil/Error.h>
#include <koUtil/String.h>

#include <koTest/Sink.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::RefT;

using BoolExpr = RefT<ExprT<TypePrimT<0>>>;

/// The most nodes on the stack: the input's length bounds the rest.
constexpr std::size_t MaxStack = 4096;
/// The most nodes a copy may make. A copy makes a node for every path to
/// an operand, so that sharing operands doubles a graph at each level.
constexpr std::uint64_t MaxCopy = 100000;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// The number of nodes a copy of `root` makes (constants and parameters
/// counted too), up to MaxCopy + 1.
std::uint64_t copySize(const RefT<Expr>& root) {
    std::map<const Expr*, std::uint64_t> sizes;
    // Operands first: a node is summed once all of its operands are.
    std::vector<std::pair<RefT<Expr>, bool>> todo{{root, false}};
    while (!todo.empty()) {
        auto [node, ready] = todo.back();
        todo.pop_back();
        if (!node || sizes.count(node.get())) continue;
        const unsigned num = node->getNumArgs();
        if (!ready) {
            todo.emplace_back(node, true);
            for (unsigned i = 0; i < num; ++i) todo.emplace_back(node->getArg(i), false);
            continue;
        }
        std::uint64_t size = 1;
        for (unsigned i = 0; i < num; ++i) {
            const RefT<Expr> arg = node->getArg(i);
            if (arg) size += sizes[arg.get()];
        }
        sizes[node.get()] = std::min(size, MaxCopy + 1);
    }
    return root ? sizes[root.get()] : 0;
}

/// Calls `f` with `node` as the typed node of its result type; nothing for
/// a node without type.
template <class F>
void withTyped(Expr& node, F&& f) {
    const RefT<Type> type = node.getType();
    if (!type) return;
    switch (type->getId()) {
#define KO_FUZZ_CASE(N)                                                         \
    case N:                                                                     \
        if (auto* typed = dynamic_cast<ExprT<TypePrimT<N>>*>(&node)) f(*typed); \
        break;
        KO_TESU_SIM_FOR_EACH_PRIM(KO_FUZZ_CASE)
#undef KO_FUZZ_CASE
        case TypeIdArray:
            if (auto* typed = dynamic_cast<ExprT<TypeArray>*>(&node)) f(*typed);
            break;
        case TypeIdTuple:
            if (auto* typed = dynamic_cast<ExprT<TypeTuple>*>(&node)) f(*typed);
            break;
        case TypeIdStruct:
            if (auto* typed = dynamic_cast<ExprT<TypeStruct>*>(&node)) f(*typed);
            break;
        case TypeIdFunc:
            if (auto* typed = dynamic_cast<ExprT<TypeFunc>*>(&node)) f(*typed);
            break;
        default: break;
    }
}

/// The primitive type named `word` ("bool", "int32", "vec3F", ...), empty
/// for any other word.
RefT<Type> primType(std::string_view word) {
#define KO_FUZZ_NAME(N) \
    if (word == TypePrimTrait<N>::name) return RefT<Type>(TypePrimT<N>::get());
    KO_TESU_SIM_FOR_EACH_PRIM(KO_FUZZ_NAME)
#undef KO_FUZZ_NAME
    return RefT<Type>();
}

/// Evaluates `node` twice in the manner `s` (a Step or a Context); the
/// second evaluation must give what the first gave.
template <class S>
void evaluate(Expr& node, S& s) {
    withTyped(node, [&s](auto& typed) {
        using Value = std::remove_cvref_t<decltype(typed.solve(s))>;
        if constexpr (std::is_integral_v<Value>) {
            const Value first = typed.solve(s);
            if (typed.solve(s) != first) std::abort();
        } else {
            typed.solve(s);
        }
    });
}

/// A debug node over `node`, of its own type; empty when it has none.
RefT<Expr> debugOver(Expr& node) {
    RefT<Expr> result;
    withTyped(node, [&result](auto& typed) {
        using T = typename std::remove_reference_t<decltype(typed)>::TypeClass;
        RefT<T> type(typed.getType());
        result = RefT<Expr>(new ExprDebugT<T>(SrcRef(), type, "fuzz", RefT<ExprT<T>>(&typed)));
    });
    return result;
}

class Machine {
public:
    explicit Machine(Ko::ErrorManager& errors) : errors_(errors) {}

    void run(std::string_view text) {
        std::size_t pos = 0;
        while (pos < text.size()) {
            while (pos < text.size() && isBlank(text[pos])) ++pos;
            std::size_t end = pos;
            if (pos < text.size() && text[pos] == '"') {
                end = text.find('"', pos + 1);
                end = end == std::string_view::npos ? text.size() : end + 1;
            } else {
                while (end < text.size() && !isBlank(text[end])) ++end;
            }
            if (end > pos) word(text.substr(pos, end - pos));
            pos = end;
        }
    }

private:
    void push(RefT<Expr> node) {
        if (stack_.size() < MaxStack) stack_.push_back(std::move(node));
    }
    RefT<Expr> pop() {
        if (stack_.empty() || (!marks_.empty() && marks_.back() == stack_.size())) return RefT<Expr>();
        RefT<Expr> top = std::move(stack_.back());
        stack_.pop_back();
        return top;
    }
    RefT<Expr> top() const { return stack_.empty() ? RefT<Expr>() : stack_.back(); }
    BoolExpr popBool() { return castBool(SrcRef(), pop(), errors_); }
    /// The nodes above the last mark, in push order.
    std::vector<RefT<Expr>> popGroup() {
        const std::size_t from = marks_.empty() ? 0 : marks_.back();
        if (!marks_.empty()) marks_.pop_back();
        std::vector<RefT<Expr>> group(stack_.begin() + std::ptrdiff_t(from), stack_.end());
        stack_.resize(from);
        return group;
    }

    void word(std::string_view w) {
        const SrcRef at;
        if (w == "true" || w == "false") {
            push(RefT<Expr>(new ExprConstT<TypePrimT<0>>(at, Ko::Bool(w == "true"))));
        } else if (w.front() == '"') {
            const std::string_view inner = w.substr(1, w.size() >= 2 && w.back() == '"' ? w.size() - 2 : w.size() - 1);
            push(RefT<Expr>(new ExprConstT<TypePrimT<11>>(at, std::string(inner))));
        } else if (w.front() == '-' || isDigit(w.front())) {
            const std::string text(w);
            if (text.find_first_of(".eE") != std::string::npos)
                push(RefT<Expr>(new ExprConstT<TypePrimT<10>>(at, Ko::strToD(text.c_str()))));
            else
                push(RefT<Expr>(new ExprConstT<TypePrimT<5>>(at, Ko::strToI(text.c_str()))));
        } else if (w == "null") {
            push(RefT<Expr>(new ExprConstT<TypePrimT<22>>(at, Ko::PtrT<Node>())));
        } else if (w == "var") {
            RefT<ExprVarT<TypePrimT<0>>> var(new ExprVarT<TypePrimT<0>>(at));
            vars_.push_back(var);
            push(RefT<Expr>(var));
        } else if (w == "param") {
            RefT<Expr> param(new ExprParamT<TypePrimT<0>>(at));
            params_.push_back(param);
            push(param);
        } else if (w == "array") {
            // Three int32 elements; card counts them.
            RefT<TypeArray> type(TypeArrayT<TypePrimT<5>>::get());
            Array value(type, 3);
            for (std::int32_t i = 0; i < 3; ++i) value.append(i);
            RefT<ExprVarT<TypeArray>> var(new ExprVarT<TypeArray>(at, type));
            var->write(value);
            push(RefT<Expr>(var));
        } else if (w == "not") {
            push(RefT<Expr>(new ExprNot(at, popBool())));
        } else if (w == "and" || w == "or") {
            BoolExpr b = popBool();
            BoolExpr a = popBool();
            if (w == "and")
                push(RefT<Expr>(new ExprAnd(at, std::move(a), std::move(b))));
            else
                push(RefT<Expr>(new ExprOr(at, std::move(a), std::move(b))));
        } else if (w == "card") {
            push(RefT<Expr>(new ExprCard(at, castArray(at, pop(), errors_))));
        } else if (w == "[") {
            if (marks_.size() < MaxStack) marks_.push_back(stack_.size());
        } else if (w == "]") {
            push(RefT<Expr>(new ExprConstTuple(at, popGroup())));
        } else if (w == "}") {
            // A struct of a bool and an int32: other counts and types are
            // reported.
            RefT<TypeStruct> type(
                new TypeStruct(at, {RefT<Type>(TypePrimT<0>::get()), RefT<Type>(TypePrimT<5>::get())}, {"a", "b"}));
            push(RefT<Expr>(new ExprConstStruct(at, type, popGroup(), errors_)));
        } else if (w == "debug") {
            if (RefT<Expr> operand = pop()) push(debugOver(*operand));
        } else if (w == "dup") {
            push(top());
        } else if (w == "drop") {
            pop();
        } else if (w == "swap") {
            RefT<Expr> b = pop();
            RefT<Expr> a = pop();
            push(std::move(b));
            push(std::move(a));
        } else if (w == "arith" || w == "nodes" || w == "tuples") {
            const RefT<Expr> b = stack_.size() >= 2 ? stack_[stack_.size() - 2] : RefT<Expr>();
            const RefT<Expr> a = top();
            if (w == "arith")
                getExprArithmeticType(at, a, b, errors_);
            else if (w == "nodes")
                getExprCommonNodeType(at, a, b, errors_);
            else
                getExprCommonTupleType(at, a, b, errors_);
        } else if (w == "flip") {
            for (const auto& var : vars_) {
                var->write(Ko::Bool(!var->getValue()));
                var->announce();
            }
        } else if (w == "copy") {
            // Parameters become a constant of their type or, every other
            // one, of another type, which leaves the operand empty.
            Expr::Map map;
            for (std::size_t i = 0; i < params_.size(); ++i) {
                if (i % 2)
                    map[params_[i]] = RefT<Expr>(new ExprConstT<TypePrimT<5>>(at, std::int32_t(i)));
                else
                    map[params_[i]] = RefT<Expr>(new ExprConstT<TypePrimT<0>>(at, Ko::Bool(true)));
            }
            RefT<Expr> node = top();
            if (node && copySize(node) <= MaxCopy) push(node->newInstance(map));
        } else if (w == "eval" || w == "run") {
            try {
                if (RefT<Expr> node = top()) {
                    if (w == "eval") {
                        const Step step;
                        evaluate(*node, step);
                    } else {
                        Expr::Context context;
                        evaluate(*node, context);
                    }
                }
            } catch (const Ko::Error&) {
                // A missing operand or a refused value: reported, no crash.
            }
        } else if (RefT<Type> type = primType(w)) {
            push(Ko::cast(at, type, pop(), errors_));
        }
    }

    Ko::ErrorManager& errors_;
    std::vector<RefT<Expr>> stack_;
    std::vector<std::size_t> marks_; //!< stack sizes at the open groups
    std::vector<RefT<ExprVarT<TypePrimT<0>>>> vars_;
    std::vector<RefT<Expr>> params_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    KoTest::Sink sink;
    Machine machine(sink.errors);
    machine.run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
