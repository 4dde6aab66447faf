#include "ModelWalk.h"

#include <algorithm>

namespace Ko::Tesu::Kest::detail {

const Ko::Kest::MField* listOf(const Ko::Kest::Object& obj, std::string_view field) {
    const PtrT<Ko::Kest::Field> f = obj.findField(field);
    if (!f) return nullptr;
    if (f->getType() != Ko::Kest::Field::TypePtrs && f->getType() != Ko::Kest::Field::TypeRefs) return nullptr;
    return static_cast<const Ko::Kest::MField*>(f.get());
}

Ko::Class* valueAt(const Ko::Kest::MField& list, std::uint64_t i) {
    if (const auto* ptrs = dynamic_cast<const Ko::Kest::MFieldPtrs*>(&list)) return ptrs->get(i).getClass();
    if (const auto* refs = dynamic_cast<const Ko::Kest::MFieldRefs*>(&list)) return refs->get(i).getClass();
    return nullptr;
}

Kind kindOf(ClassId id) {
    switch (id) {
        case ClassId::Project: return Kind::Project;
        case ClassId::Object: return Kind::Object;
        case ClassId::Body:
        case ClassId::Track: return Kind::Body;
        case ClassId::Frame: return Kind::Frame;
        case ClassId::JointAttach:
        case ClassId::JointFix:
        case ClassId::JointPrismatic:
        case ClassId::JointRevolute:
        case ClassId::JointTrack: return Kind::Joint;
        case ClassId::Buffer: return Kind::Buffer;
        case ClassId::ActionScriptFile:
        case ClassId::ActionScriptText: return Kind::Script;
        case ClassId::CtrlConveyor:
        case ClassId::CtrlJointAttach:
        case ClassId::CtrlJointAxis:
        case ClassId::CtrlJointTrack:
        case ClassId::CtrlJointValue:
        case ClassId::CtrlSetValue:
        case ClassId::CtrlTrackAttach:
        case ClassId::CtrlTrackMatch:
        case ClassId::CtrlTrackSwitch: return Kind::Ctrl;
        case ClassId::SensorBuffer:
        case ClassId::SensorDistance:
        case ClassId::SensorTrack:
        case ClassId::SensorVolumeCollision: return Kind::Sensor;
        case ClassId::Assembly:
        case ClassId::Disassembly:
        case ClassId::Pick:
        case ClassId::Place:
        case ClassId::Process:
        case ClassId::SetValue:
        case ClassId::Sink:
        case ClassId::Source:
        case ClassId::Transfer: return Kind::Operation;
        case ClassId::PortDrv:
        case ClassId::PortDrvOutFile:
        case ClassId::PortDrvUI:
        case ClassId::PortDrvZoomToFit: return Kind::PortDrv;
        case ClassId::InPort: return Kind::InPort;
        case ClassId::OutPort: return Kind::OutPort;
        case ClassId::State: return Kind::State;
        default: return Kind::Other;
    }
}

bool WalkGuard::enter(const Ko::Class* obj) {
    // Far deeper than any real tree; keeps the walk bounded in any case.
    constexpr std::size_t maxDepth = 1000;
    if (seen_.size() >= maxDepth || std::find(seen_.begin(), seen_.end(), obj) != seen_.end()) return false;
    seen_.push_back(obj);
    return true;
}

} // namespace Ko::Tesu::Kest::detail
