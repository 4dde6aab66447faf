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

// Teaches the XML importer which C++ class to create for each element name, and loads the
// plug-ins. The table is generated from ClassIds.def: each concrete class gives a row with "Tesu"
// before its name and a factory<T>, while abstract classes give none. init() passes the rows on
// and has to run before the importer reads a project, or the names are unknown to it.
// loadPlugIns() then runs the general plug-ins, followed by the importer and exporter ones.
template <class T>
Ko::Kest::NewObjFunc factory() {
    return [](const FilePos&) { return RefT<Ko::Kest::Object>(new T()); };
}

// Holds a plain function instead of a finished NewObjFunc, which is made only when init()
// registers the row.
struct Entry {
    const char* name;
    Ko::Kest::NewObjFunc (*make)();
};

// The classes in the order of the table, those without an id last.
const Entry entries[] = {
#define KO_TESU_CLASS(Name, Id, Kind, List) {"Tesu" #Name, factory<Name>},
#define KO_TESU_ABSTRACT_CLASS(Name, Id, Kind, List)
#define KO_TESU_CLASS_WITHOUT_ID(Name) {"Tesu" #Name, factory<Name>},
#include <koTesuKest/model/ClassIds.def>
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

// The order decides the importer list: what the general plug-ins add themselves, then the built-in
// importer if they added none, then the importers of `dir`. The emptiness test also keeps a second
// call from adding the built-in one again.
void loadPlugIns(const std::string& dir, Ko::Kest::Xml::Importer& importer) {
    // Needs the "Ko::", since this function hides the one of the same name in the outer namespace.
    // The cast below is not checked at run time: a plug-in must export its entry with exactly the
    // PlugInInit signature.
    for (PlugInEntry entry : Ko::loadPlugIns(dir, "koTesuKestPlugIn", "koTesuKestPlugInInit"))
        reinterpret_cast<PlugInInit>(entry)(importer);
    if (Importer::getPlugIns().empty())
        Importer::addPlugIn(RefT<Importer>(new Tesu::Importer(RefT<Ko::Kest::Xml::Importer>(&importer))));
    Importer::initPlugIns(dir);
    Exporter::initPlugIns(dir);
}

} // namespace Ko::Tesu::Kest
