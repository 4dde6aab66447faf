// The element names of the class ids: one table in the enumeration's order.
#include <koTesuKest/model/ClassId.h>

namespace Ko::Tesu::Kest {

namespace {

// Indexed by the id; the order is the enumeration's.
constexpr std::string_view elementNames[NumClassIds] = {
    "TesuActionScriptFile",
    "TesuActionScriptText",
    "TesuAssembly",
    "TesuBody",
    "TesuBodyProto",
    "TesuBuffer",
    "TesuClass",
    "TesuCtrlConveyor",
    "TesuCtrlJointAttach",
    "TesuCtrlJointAxis",
    "TesuCtrlJointTrack",
    "TesuCtrlJointValue",
    "TesuCtrlSetValue",
    "TesuCtrlTrackAttach",
    "TesuCtrlTrackMatch",
    "TesuCtrlTrackSwitch",
    "TesuDisassembly",
    "TesuFrame",
    "TesuGState",
    "TesuInPort",
    "TesuJointAttach",
    "TesuJointFix",
    "TesuJointPrismatic",
    "TesuJointRevolute",
    "TesuJointTrack",
    "TesuMaterial",
    "TesuObject",
    "TesuOutPort",
    "TesuPick",
    "TesuPlace",
    "TesuPortDrv",
    "TesuPortDrvOutFile",
    "TesuPortDrvUI",
    "TesuPortDrvZoomToFit",
    "TesuProcess",
    "TesuProject",
    "TesuSensorBuffer",
    "TesuSensorDistance",
    "TesuSensorTrack",
    "TesuSensorVolumeCollision",
    "TesuSetValue",
    "TesuSink",
    "TesuSource",
    "TesuState",
    "TesuTexture",
    "TesuTrack",
    "TesuTransfer",
    "TesuDataClass",
    "TesuActionScriptDefineConst",
    "TesuActionScriptDefineNode",
    "TesuActionScriptDefineState",
    "TesuFilePath",
    "TesuFrameMatch",
    "TesuGPrim",
    "TesuLibEntry",
    "TesuLibFilePath",
    "TesuLibFolder",
    "TesuLibrary",
    "TesuTrackArc",
    "TesuTrackBezier2",
    "TesuTrackBezier3",
    "TesuTrackEnd",
    "TesuTrackExtrude",
    "TesuTrackLine",
    "TesuTrackRepeat",
    "TesuVCDBodySphere",
};

} // namespace

std::string_view getElementName(ClassId id) {
    const auto i = static_cast<std::int32_t>(id);
    return i >= 0 && i < NumClassIds ? elementNames[i] : std::string_view();
}

} // namespace Ko::Tesu::Kest
