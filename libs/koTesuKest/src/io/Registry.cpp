// The class registry.
#include <koTesuKest/io/Registry.h>

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/automation/Watch.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDBody.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKest/model/ViewPos.h>

#include <koTesuKest/io/Exporter.h>
#include <koTesuKest/io/TesuImporter.h>

#include <koKest/XmlImporter.h>
#include <koUtil/PlugIn.h>

namespace Ko::Tesu::Kest {

namespace {

template <class T>
Ko::Kest::NewObjFunc factory() {
    return [](const FilePos&) { return RefT<Ko::Kest::Object>(new T()); };
}

struct Entry {
    const char* name;
    Ko::Kest::NewObjFunc (*make)();
};

// The order is the order of registration.
const Entry entries[] = {
    {"TesuActionScriptFile", factory<ActionScriptFile>},
    {"TesuActionScriptText", factory<ActionScriptText>},
    {"TesuAssembly", factory<Assembly>},
    {"TesuBody", factory<Body>},
    {"TesuBodyProto", factory<BodyProto>},
    {"TesuBuffer", factory<Buffer>},
    {"TesuClass", factory<Class>},
    {"TesuCtrlConveyor", factory<CtrlConveyor>},
    {"TesuCtrlJointAttach", factory<CtrlJointAttach>},
    {"TesuCtrlJointAxis", factory<CtrlJointAxis>},
    {"TesuCtrlJointTrack", factory<CtrlJointTrack>},
    {"TesuCtrlJointValue", factory<CtrlJointValue>},
    {"TesuCtrlSetValue", factory<CtrlSetValue>},
    {"TesuCtrlTrackAttach", factory<CtrlTrackAttach>},
    {"TesuCtrlTrackMatch", factory<CtrlTrackMatch>},
    {"TesuCtrlTrackSwitch", factory<CtrlTrackSwitch>},
    {"TesuDisassembly", factory<Disassembly>},
    {"TesuFrame", factory<Frame>},
    {"TesuGState", factory<GState>},
    {"TesuJointAttach", factory<JointAttach>},
    {"TesuJointFix", factory<JointFix>},
    {"TesuJointPrismatic", factory<JointPrismatic>},
    {"TesuJointRevolute", factory<JointRevolute>},
    {"TesuJointTrack", factory<JointTrack>},
    {"TesuMaterial", factory<Material>},
    {"TesuObject", factory<Object>},
    {"TesuPick", factory<Pick>},
    {"TesuPlace", factory<Place>},
    {"TesuPortDrvOutFile", factory<PortDrvOutFile>},
    {"TesuPortDrvUI", factory<PortDrvUI>},
    {"TesuPortDrvZoomToFit", factory<PortDrvZoomToFit>},
    {"TesuProcess", factory<Process>},
    {"TesuProject", factory<Project>},
    {"TesuSensorBuffer", factory<SensorBuffer>},
    {"TesuSensorDistance", factory<SensorDistance>},
    {"TesuSensorTrack", factory<SensorTrack>},
    {"TesuSensorVolumeCollision", factory<SensorVolumeCollision>},
    {"TesuSetValue", factory<SetValue>},
    {"TesuSink", factory<Sink>},
    {"TesuSource", factory<Source>},
    {"TesuState", factory<State>},
    {"TesuTexture", factory<Texture>},
    {"TesuTrack", factory<Track>},
    {"TesuTransfer", factory<Transfer>},
    {"TesuDataClass", factory<DataClass>},
    {"TesuActionScriptDefineConst", factory<ActionScriptDefineConst>},
    {"TesuActionScriptDefineNode", factory<ActionScriptDefineNode>},
    {"TesuActionScriptDefineState", factory<ActionScriptDefineState>},
    {"TesuFilePath", factory<FilePath>},
    {"TesuFrameMatch", factory<FrameMatch>},
    {"TesuGPrim", factory<GPrim>},
    {"TesuLibEntry", factory<LibEntry>},
    {"TesuLibFilePath", factory<LibFilePath>},
    {"TesuLibFolder", factory<LibFolder>},
    {"TesuLibrary", factory<Library>},
    {"TesuTrackArc", factory<TrackArc>},
    {"TesuTrackBezier2", factory<TrackBezier2>},
    {"TesuTrackBezier3", factory<TrackBezier3>},
    {"TesuTrackEnd", factory<TrackEnd>},
    {"TesuTrackExtrude", factory<TrackExtrude>},
    {"TesuTrackLine", factory<TrackLine>},
    {"TesuTrackRepeat", factory<TrackRepeat>},
    {"TesuVCDBodySphere", factory<VCDBodySphere>},
    {"TesuActionScriptSrcLink", factory<ActionScriptSrcLink>},
    {"TesuWatch", factory<Watch>},
    {"TesuViewPos", factory<ViewPos>},
};

// Contents of older files that no class has any more.
const char* const ignoredFields[][2] = {
    {"TesuBody", "vcdBodies"},       {"TesuBodyProto", "obbs"},     {"TesuGPrim", "id"},
    {"TesuGPrim", "name"},           {"TesuGPrim", "comment"},      {"TesuProject", "vcdBodies"},
    {"TesuTrackEnd", "id"},          {"TesuTrackEnd", "name"},      {"TesuTrackEnd", "comment"},
    {"TesuTrackSegment", "id"},      {"TesuTrackSegment", "name"},  {"TesuTrackSegment", "comment"},
    {"TesuJoint", "colorHighlight"}, {"TesuJoint", "mixHighlight"},
};

} // namespace

void init(Ko::Kest::Xml::Importer& importer) {
    for (const Entry& e : entries) importer.regNewObj(e.name, e.make());
    for (const auto& pair : ignoredFields) importer.ignoreField(pair[0], pair[1]);
}

void loadPlugIns(const std::string& dir, Ko::Kest::Xml::Importer& importer) {
    for (PlugInEntry entry : Ko::loadPlugIns(dir, "koTesuKestPlugIn", "koTesuKestPlugInInit"))
        reinterpret_cast<PlugInInit>(entry)(importer);
    if (Importer::getPlugIns().empty())
        Importer::addPlugIn(RefT<Importer>(new Tesu::Importer(RefT<Ko::Kest::Xml::Importer>(&importer))));
    Importer::initPlugIns(dir);
    Exporter::initPlugIns(dir);
}

} // namespace Ko::Tesu::Kest
