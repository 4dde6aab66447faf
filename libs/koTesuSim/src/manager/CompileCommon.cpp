// The steps that every compile function shares: source references,
// reporting, the error mark, roles and the map of compiled nodes.
#include <koTesuSim/manager/Compiler.h>

#include <koTesuKest/model/Class.h>
#include <koTesuSim/manager/CompileMessages.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>

namespace Ko::Tesu::Sim {

SrcRef Compiler::makeSrcRef(const Ko::Kest::Object& object, std::string field) {
    // The reference keeps the model object alive, as every node does: the
    // one count taken here passes into it, with the field's text.
    return SrcRef(RefT<Ko::Kest::Object>(const_cast<Ko::Kest::Object*>(&object)), std::move(field));
}

void Compiler::reportError(const SrcRef& srcRef, const std::string& text) { errors.add(Error(srcRef, text)); }

void Compiler::reportWarning(const SrcRef& srcRef, const std::string& text) {
    Error(srcRef, text).log(errors.getLog(), LogLevelWarn);
}

void Compiler::reportNote(const SrcRef& srcRef, const std::string& text) {
    Error(srcRef, text).log(errors.getLog(), LogLevelInfo);
}

Role Compiler::toRole(int role, const Ko::Tesu::Kest::Class& object) {
    switch (role) {
        case 0: reportError(makeSrcRef(object), getLocText(_ErrorNoObjType)); return RoleNone;
        case 1: return RoleResource;
        case 2: return RoleProductProto;
        default: return RoleNone;
    }
}

bool Compiler::checkLink(const Ko::Tesu::Kest::Class& owner, const Ko::Kest::Object* target, const char* field) {
    if (!target) reportError(makeSrcRef(owner), compose(getLocText(_ErrorField_1_NotConnected), field));
    return target;
}

Node* Compiler::findNodeBase(const Ko::Kest::Object* object) const {
    // The compile casts each of thousands of objects of a few classes, often
    // more than once: the cast that remembers the types it met lately skips
    // the walk through the class hierarchy.
    const auto* cls = Ko::detail::castDynamic<const Ko::Tesu::Kest::Class>(object);
    if (!cls) return nullptr;
    const auto it = nodes.find(cls);
    return it == nodes.end() ? nullptr : it->second.get();
}

void Compiler::addNode(Ko::Tesu::Kest::Class& object, const RefT<Node>& node) {
    nodes[RefT<Ko::Tesu::Kest::Class>(&object)] = node;
}

Compiler::ErrorMark::ErrorMark(ErrorManager& errors, Ko::Tesu::Kest::Class& object)
    : errors_(errors), object_(object), numErrors_(errors.getNum()) {}

Compiler::ErrorMark::~ErrorMark() { object_.error.set(errors_.getNum() != numErrors_); }

} // namespace Ko::Tesu::Sim
