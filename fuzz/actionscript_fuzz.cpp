// Feeds arbitrary bytes to the action-script compiler: the first byte picks
// the type, the expression or the script entry, the rest is the text. Each
// compiles against a manager with the built-in library and a small cell of
// nodes and defines, made once and kept: building them was nearly all the
// work of a small input. Every compile is followed by a reset that unbinds
// each state a script bound and lets go of the functions it declared, so
// that every input meets the manager and the cell as the first one did.
// Whatever the text, the compile must not crash, hang, leak or throw. After
// every reset the counts of what a compile could leave behind must be those
// the manager and the cell started with, and every eighth input (chosen by
// its bytes, so that a reproducer alone does the same) is compiled a second
// time and must report the same errors: a reset that misses something the
// counts do not see still shows within a run, without compiling every input
// twice, which cost more than a quarter of the run.
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>

#include <koTest/Sink.h>
#include <koTesuKest/model/Project.h>

#include "FuzzAsanOptions.h"
#include "FuzzSample.h"
#include "support/ScriptCell.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;

/// Unbinds a state when it follows an expression; true when it is unbound
/// afterwards.
using Unbind = bool (*)(State& state);

template <class S, class Bound>
bool unbindAs(State& state) {
    auto& typed = static_cast<S&>(state);
    if (typed.isBoundToExpr()) typed.bindExpr(Ko::RefT<Bound>());
    return !typed.isBoundToExpr();
}

/// The unbinder of a state of the kinds a script can bind; null for others.
Unbind unbinderOf(const State& state) {
    const Type& type = state.getType();
    switch (type.getId()) {
#define KO_UNBINDER_PRIM(N) \
    case N: return &unbindAs<StateT<TypePrimT<N>>, ExprT<TypePrimT<N>>>;
        KO_TESU_SIM_FOR_EACH_PRIM(KO_UNBINDER_PRIM)
#undef KO_UNBINDER_PRIM
        case TypeIdArray: break;
        default: return nullptr;
    }
    const Ko::RefT<Type> elem = static_cast<const TypeArray&>(type).getElemType();
    switch (elem ? elem->getId() : unsigned(TypeIdArray)) {
#define KO_UNBINDER_ARRAY(N) \
    case N: return &unbindAs<StateArrayT<TypePrimT<N>>, ExprT<TypeArray>>;
        KO_TESU_SIM_FOR_EACH_ARRAY_ELEM(KO_UNBINDER_ARRAY)
#undef KO_UNBINDER_ARRAY
        default: return nullptr;
    }
}

/// The counts of what a compile can add to the manager and the cell: the
/// functions, the functions and types by name, the nodes of every project
/// list and the states of every node.
struct Fingerprint {
    std::size_t funcs = 0, funcNames = 0, typeNames = 0;
    std::vector<std::uint64_t> lists;
    std::vector<std::size_t> states;

    bool operator==(const Fingerprint&) const = default;
};

/// The manager with the built-in library and the cell; the cell dies
/// before the manager.
struct Run {
    KoTest::Sink quiet;
    Manager manager{1};
    std::size_t builtIns = 0;
    std::optional<TestSupport::ScriptCell> cell;
    /// Every state that a script can bind, with its unbinder: the cell's
    /// nodes and states are made once, so they are listed once.
    std::vector<std::pair<State*, Unbind>> bindable;
    /// Taken once the cell is made: what every reset must come back to.
    Fingerprint start;

    Run() {
        Ko::RefT<Ko::Tesu::Kest::Project> project(new Ko::Tesu::Kest::Project());
        manager.compile(*project, quiet.errors, quiet.progress);
        builtIns = manager.getFuncs().size();
        cell.emplace(manager.getProject(), quiet.errors);
        const Project& nodes = manager.getProject();
        const auto list = [this](const auto& first) {
            for (auto node = first.getFirst(); node; node = node->getNext())
                for (const auto& [name, state] : node->getStates())
                    if (state)
                        if (const Unbind unbind = unbinderOf(*state)) bindable.emplace_back(state, unbind);
        };
        list(nodes.getBodies());
        list(nodes.getJoints());
        list(nodes.getObjs());
        list(nodes.getBufs());
        list(nodes.getOps());
        list(nodes.getPortDrvs());
        list(nodes.getSensors());
        list(nodes.getCtrls());
        start = fingerprint();
    }

    Fingerprint fingerprint() {
        Fingerprint f;
        f.funcs = manager.getFuncs().size();
        f.funcNames = manager.getFuncNames().size();
        f.typeNames = manager.getTypeNames().size();
        const Project& nodes = manager.getProject();
#define KO_SIM_NODE_LIST(Type, Plural, Singular, member)                           \
    f.lists.push_back(nodes.get##Plural().getNum());                               \
    for (auto node = nodes.get##Plural().getFirst(); node; node = node->getNext()) \
        f.states.push_back(node->getStates().size());
#include <koTesuSim/project/NodeLists.def>
        return f;
    }

    /// Unbinds every state that a script bound and drops the functions it
    /// declared (the manager keeps them, and the next input must neither
    /// meet them nor find the memory they hold, which the fuzzer would
    /// check for a leak); aborts when a state stays bound or the counts
    /// differ from those at the start, as the next input would then not
    /// start where the first did.
    void reset() {
        for (const auto& [state, unbind] : bindable)
            if (!unbind(*state)) std::abort();
        manager.removeFuncsAfter(builtIns);
        if (fingerprint() != start) std::abort();
    }
};

Run& run() {
    static Run r;
    return r;
}

enum class Entry { Type, Expr, Script };

std::vector<std::string> compileOnce(Run& r, Entry entry, const std::string& text) {
    KoTest::Sink sink;
    const SrcRef start(Ko::RefT<Ko::Kest::Object>(), std::string(), Ko::FilePos({}, 1, 0));
    {
        ActionScript::Context context(r.manager, start);
        r.cell->attach(context);
        if (entry == Entry::Script) {
            ActionScript::compileScript(text, start, context, sink.errors, sink.progress);
        } else if (entry == Entry::Expr) {
            const Ko::RefT<Expr> e = ActionScript::compileExprText(text, start, context, sink.errors, sink.progress);
            if (e) e->getType();
        } else {
            const Ko::RefT<Type> t = ActionScript::compileTypeText(text, start, context, sink.errors, sink.progress);
            if (t) t->getText();
        }
    }
    r.reset();
    std::vector<std::string> texts;
    for (const KoTest::Reported& reported : sink.reported) texts.push_back(reported.text);
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Entry entry = static_cast<Entry>(data[0] % 3);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    Run& r = run();
    const std::vector<std::string> first = compileOnce(r, entry, text);
    if (koFuzz::sampled(data, size) && compileOnce(r, entry, text) != first) std::abort();
    return 0;
}
