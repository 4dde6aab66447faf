/*
 * Defines the port drivers of a project: a common base and three concrete kinds, for file output,
 * user interface and zoom to fit. The base holds the project link and the disable flag, and the
 * concrete kinds add their settings and their own clone and class id. Copies keep the settings but
 * start outside any project, so a clone has to be linked to one before getProject or the path walk
 * can find it.
 */
#include <koTesuKest/automation/PortDrv.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/kinematics/Body.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo PortDrv::classInfo = {&Class::classInfo, "TesuPortDrv"};
const char* const PortDrv::FieldProjectBackFields[2] = {"portDrvs", nullptr};
// No constructor here sets up a field under these two names; the path walk looks them up by name
// on a port's parent and gives up if the list is missing.
const char* const PortDrv::FieldInputPorts = "inputPorts";
const char* const PortDrv::FieldOutputPorts = "outputPorts";

PortDrv::PortDrv()
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient), disable(*this, FieldDisable) {}

// Project is rebuilt with the same back fields and transient flag as in the default constructor;
// the two lists must be kept alike.
PortDrv::PortDrv(const PortDrv& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      disable(*this, src.disable) {}

PortDrv::~PortDrv() = default;

const Ko::Kest::ClassInfo& PortDrv::getClassInfo() const { return classInfo; }

ClassId PortDrv::getClassId() const { return ClassId::PortDrv; }

RefT<DataClass> PortDrv::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

const Ko::Kest::ClassInfo PortDrvOutFile::classInfo = {&PortDrv::classInfo, "TesuPortDrvOutFile"};

PortDrvOutFile::PortDrvOutFile() = default;
PortDrvOutFile::PortDrvOutFile(const PortDrvOutFile& src) : PortDrv(src) {}
PortDrvOutFile::~PortDrvOutFile() = default;
const Ko::Kest::ClassInfo& PortDrvOutFile::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> PortDrvOutFile::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId PortDrvOutFile::getClassId() const { return ClassId::PortDrvOutFile; }

const Ko::Kest::ClassInfo PortDrvUI::classInfo = {&PortDrv::classInfo, "TesuPortDrvUI"};
const char* const PortDrvUI::FieldOn = "on";
const char* const PortDrvUI::FieldAll = "all";
const char* const PortDrvUI::FieldBodies = "bodies";

// Both switches start true, while bodies gets no initial content.
PortDrvUI::PortDrvUI() : on(*this, FieldOn, 0, true), all(*this, FieldAll, 0, true), bodies(*this, FieldBodies) {}
PortDrvUI::PortDrvUI(const PortDrvUI& src)
    : PortDrv(src), on(*this, src.on), all(*this, src.all), bodies(*this, src.bodies) {}
PortDrvUI::~PortDrvUI() = default;
const Ko::Kest::ClassInfo& PortDrvUI::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> PortDrvUI::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId PortDrvUI::getClassId() const { return ClassId::PortDrvUI; }

const Ko::Kest::ClassInfo PortDrvZoomToFit::classInfo = {&PortDrv::classInfo, "TesuPortDrvZoomToFit"};
const char* const PortDrvZoomToFit::FieldOn = "on";
const char* const PortDrvZoomToFit::FieldBodies = "bodies";
const char* const PortDrvZoomToFit::FieldLOS = "los";
const char* const PortDrvZoomToFit::FieldUp = "up";

// The view fields los and up each start as three values of 0.0, and on starts true.
PortDrvZoomToFit::PortDrvZoomToFit()
    : on(*this, FieldOn, 0, true),
      bodies(*this, FieldBodies),
      los(*this, FieldLOS, 0, 3, 0.0),
      up(*this, FieldUp, 0, 3, 0.0) {}
PortDrvZoomToFit::PortDrvZoomToFit(const PortDrvZoomToFit& src)
    : PortDrv(src), on(*this, src.on), bodies(*this, src.bodies), los(*this, src.los), up(*this, src.up) {}
PortDrvZoomToFit::~PortDrvZoomToFit() = default;
const Ko::Kest::ClassInfo& PortDrvZoomToFit::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> PortDrvZoomToFit::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId PortDrvZoomToFit::getClassId() const { return ClassId::PortDrvZoomToFit; }

} // namespace Ko::Tesu::Kest
