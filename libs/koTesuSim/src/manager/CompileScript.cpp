// Action scripts and the value texts of declared states: the text of the
// model handed to the action-script front end once every node exists.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Object.h>
#include <koTesuSim/actionscript/ActionScript.h>
#include <koTesuSim/core/State.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/expr/Expr.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/operations/SetValue.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>

#include "internal/CaughtError.h"
#include "manager/ValueCache.h"

namespace Ko::Tesu::Sim {

namespace {

// A script file larger than this is refused rather than read: no script is
// that long, and a huge or growing file must not stall the compile.
constexpr std::size_t MaxScriptFileSize = std::size_t(64) << 20;

bool isAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// What an assignment of a value to `state` depends on of the state: its
// primitive type, or that of its elements.
detail::ValueCache::Kind valueKind(const State& state) {
    const Type& type = state.getType();
    const TypeId id = type.getId();
    if (id < NumTypePrim) return id;
    if (id != TypeIdArray) return detail::ValueCache::NoKind;
    const RefT<Type>& elem = static_cast<const TypeArray&>(type).getElemType();
    if (!elem || elem->getId() >= NumTypePrim) return detail::ValueCache::NoKind;
    return NumTypeIds + elem->getId();
}

} // namespace

bool isIdentifier(const std::string& text) noexcept {
    if (text.empty()) return false;
    if (!isAsciiLetter(text[0]) && text[0] != '_') return false;
    for (const char c : text)
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

void Compiler::getDefines(DefineMap& defines, const Ko::Tesu::Kest::ActionScript& script) {
    defines.clear();
    if (script.disable.get()) return;
    for (std::uint64_t i = 0; i < script.defines.getNum(); ++i) {
        const RefT<Ko::Tesu::Kest::ActionScriptDefine> define = script.defines.get(i);
        if (!define) continue;
        const std::string& name = define->name.get();
        const SrcRef src = makeSrcRef(*define, Ko::Tesu::Kest::ActionScriptDefine::FieldName);
        if (!isIdentifier(name)) {
            reportError(src, getLocText(_ErrorSyntax));
            continue;
        }
        const auto [it, inserted] = defines.emplace(">>>" + name + "<<<", define);
        if (inserted) continue;
        reportError(src, compose(getLocText(_ErrorDupId_1), name));
        reportNote(makeSrcRef(*it->second, Ko::Tesu::Kest::ActionScriptDefine::FieldName),
                   compose(getLocText(_InfoPrevId_1), name));
    }
}

void Compiler::compileActionScript(Ko::Tesu::Kest::Action& action) {
    if (action.disable.get()) return;
    auto* script = dynamic_cast<Ko::Tesu::Kest::ActionScript*>(&action);
    if (!script) return;
    const RefT<Ko::Tesu::Kest::Object> owner = action.object.get();
    DefineMap defines;
    getDefines(defines, *script);

    std::string text;
    SrcRef src;
    if (const auto* textScript = dynamic_cast<const Ko::Tesu::Kest::ActionScriptText*>(script)) {
        src = SrcRef(makeSrcRef(action, Ko::Tesu::Kest::ActionScriptText::FieldText), FilePos(RefT<FilePath>(), 1, 0));
        text = textScript->text.get();
    } else if (const auto* fileScript = dynamic_cast<const Ko::Tesu::Kest::ActionScriptFile*>(script)) {
        // A pipe or a device named here would block or never end: only a
        // regular file of bounded size is read.
        const std::string path = fileScript->absFilePath.get();
        const SrcRef fieldRef = makeSrcRef(action, Ko::Tesu::Kest::ActionScriptFile::FieldFilePath);
        if (!readRegularFile(path.c_str(), MaxScriptFileSize, text)) {
            reportError(fieldRef, ErrorOpenFile(path, CheckErrNo).getFullText());
            return;
        }
        // Some editors mark a UTF-8 file by a byte-order mark; it is no part
        // of the script, and the columns of the first line start behind it.
        dropUtf8Bom(text);
        src = SrcRef(fieldRef, FilePos(RefT<FilePath>(new FilePath(path)), 1, 0));
    } else {
        return;
    }

    // Some editors end lines with a carriage return alone; to the scanner
    // that is a blank, so the whole script would be one line, and a comment
    // on it would hide the rest. A return before a line feed stays.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';

    Progress::Push level(progress);
    ActionScript::Context context(manager, src);
    context.thisObject = RefT<Object>(findNode<Object>(owner.get()));
    context.nodes = &nodes;
    context.defines = &defines;
    ActionScript::compileScript(text, src, context, errors, progress);
}

void Compiler::compileStateExprs(const Ko::Tesu::Kest::MFieldRefDblLinkT<Ko::Tesu::Kest::State>& states, Node& node) {
    for (std::uint64_t i = 0; i < states.getNum(); ++i) {
        // The model object holds its states for the whole compile.
        const RefT<Ko::Tesu::Kest::State>& model = states.get(i);
        if (!model || model->disable.get() || model->error.get()) continue;
        ErrorMark mark(errors, *model);
        const std::string& name = model->name.get();
        const auto found = node.getStates().find(name.c_str());
        if (found == node.getStates().end()) {
            // The model changed after the states were declared.
            reportError(makeSrcRef(*model, Ko::Tesu::Kest::Class::FieldName),
                        compose(getLocText(_ErrorNoState_1), name));
            continue;
        }
        // The state, not its entry: the expression's compile may enter
        // states into the node's table, which moves its entries.
        State& target = *found->second;
        const std::string& text = model->value.get();
        if (text.empty()) continue;
        const SrcRef src = makeSrcRef(*model, Ko::Tesu::Kest::StateBase::FieldValue);
        // Cells repeat their value texts from body to body: a text whose
        // value the text alone gives is parsed once for each kind of state.
        const detail::ValueCache::Kind kind = valueKind(target);
        if (!values_) values_ = std::make_unique<detail::ValueCache>();
        const detail::ValueCache::Entry* kept =
            kind == detail::ValueCache::NoKind ? nullptr : values_->find(text, kind);
        ActionScript::ExprRecord record;
        const std::uint32_t numErrors = errors.getNum();
        const RefT<Expr> expr =
            kept ? ActionScript::compileKeptExpr(kept->expr, kept->steps, src, errors, progress)
                 : ActionScript::compileExpr(manager.getProject(), text, src, errors, progress, record);
        if (!expr) continue;
        bool set = false;
        try {
            set = setState(manager.getStep(), target, expr, errors);
        } catch (const Ko::Abort&) {
            throw;
        } catch (Ko::Error& e) {
            // A value that fails while it is worked out is a fault of the
            // text like a syntax error: reported, and the compile goes on.
            detail::addCaught(errors, e, src);
        }
        // Only a tree that set its state without a word is kept: one that
        // reported anything would report it again, at its own state.
        if (!kept && set && record.literalsOnly && kind != detail::ValueCache::NoKind && errors.getNum() == numErrors)
            values_->keep(text, kind, {expr, std::move(record.steps)});
    }
}

void Compiler::compileStateExprs(Node& node) {
    const Ko::Kest::Object* model = node.getSrcRef().object.get();
    if (const auto* body = Ko::detail::castDynamic<const Ko::Tesu::Kest::Body>(model))
        compileStateExprs(body->states, node);
    else if (const auto* joint = Ko::detail::castDynamic<const Ko::Tesu::Kest::Joint>(model))
        compileStateExprs(joint->states, node);
    else if (const auto* object = Ko::detail::castDynamic<const Ko::Tesu::Kest::Object>(model))
        compileStateExprs(object->states, node);
}

} // namespace Ko::Tesu::Sim
