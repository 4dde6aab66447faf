// Feeds arbitrary bytes to the action-script compiler: the first byte picks
// the type, the expression or the script entry, the rest is the text. A
// script runs over a fresh small cell of nodes and defines each time.
// Whatever the text, the compile must not crash, hang, leak or throw, and a
// second compile of the same text must report the same errors.
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/actionscript/Context.h>
#include <koTesuSim/core/Type.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/manager/Manager.h>

#include <koTesuKest/model/Project.h>
#include <koTest/Sink.h>

#include "support/ScriptCell.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;

// One manager with the built-in library for the whole run.
Manager& manager() {
    static Manager* m = [] {
        auto* made = new Manager(1);
        KoTest::Sink sink;
        Ko::RefT<Ko::Tesu::Kest::Project> project(new Ko::Tesu::Kest::Project());
        made->compile(*project, sink.errors, sink.progress);
        return made;
    }();
    return *m;
}

enum class Entry { Type, Expr, Script };

// A whole script over a fresh manager with the built-in library and a fresh
// cell: its bindings and functions must not leak into the next input.
void compileScriptOnce(const std::string& text, const SrcRef& start, KoTest::Sink& sink) {
    Manager fresh(1);
    {
        KoTest::Sink quiet;
        Ko::RefT<Ko::Tesu::Kest::Project> project(new Ko::Tesu::Kest::Project());
        fresh.compile(*project, quiet.errors, quiet.progress);
    }
    TestSupport::ScriptCell cell(fresh.getProject(), sink.errors);
    ActionScript::Context context(fresh, start);
    cell.attach(context);
    ActionScript::compileScript(text, start, context, sink.errors, sink.progress);
}

std::vector<std::string> compileOnce(Entry entry, const std::string& text) {
    KoTest::Sink sink;
    const SrcRef start(Ko::RefT<Ko::Kest::Object>(), std::string(), Ko::FilePos({}, 1, 0));
    ActionScript::Context context(manager(), start);
    if (entry == Entry::Script) {
        compileScriptOnce(text, start, sink);
    } else if (entry == Entry::Expr) {
        const Ko::RefT<Expr> e = ActionScript::compileExprText(text, start, context, sink.errors, sink.progress);
        if (e) e->getType();
    } else {
        const Ko::RefT<Type> t = ActionScript::compileTypeText(text, start, context, sink.errors, sink.progress);
        if (t) t->getText();
    }
    std::vector<std::string> texts;
    for (const KoTest::Reported& r : sink.reported) texts.push_back(r.text);
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Entry entry = static_cast<Entry>(data[0] % 3);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (compileOnce(entry, text) != compileOnce(entry, text)) std::abort();
    return 0;
}
