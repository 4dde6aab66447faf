// Port drivers: the base class, the user-interface driver and the
// zoom-to-fit driver.
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/PortDrv.h>

#include "core/PackedImpl.h"
#include "expr/ExprConstImpl.h"

namespace Ko::Tesu::Sim {

PortDrv::PortDrv(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {
    project.getPortDrvs().add(RefT<PortDrv>(this));
}

PortDrv::PortDrv(const PortDrv& source, ProjectImg& image, unsigned index) : Node(source, image, index) {
    static_cast<Project&>(image).getPortDrvs().add(RefT<PortDrv>(this));
}

PortDrv::~PortDrv() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<PortDrv>::isListed(*this)) getProject().getPortDrvs().removeFailed(*this);
}

TypeId PortDrv::getTypeId() const { return TypeIdPortDrv; }

void PortDrv::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Node::initBuiltInStatesDB(Ko::Tesu::Kest::PortDrv::classInfo);
        return true;
    }();
    (void)done;
}

const char* const PortDrvUI::StateBody = "body";
const char* const PortDrvUI::StateDrag = "drag";
const char* const PortDrvUI::StateOn = "on";
const char* const PortDrvUI::StatePosTouch = "posTouch";
const char* const PortDrvUI::StateVecDrag = "vecDrag";

PortDrvUI::PortDrvUI(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : PortDrv(project, srcRef, id, name) {}

PortDrvUI::~PortDrvUI() = default;

void PortDrvUI::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        PortDrv::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvUI::classInfo, PortDrvUI::StateOn, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvUI::classInfo, PortDrvUI::StateDrag, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvUI::classInfo, PortDrvUI::StateBody, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvUI::classInfo, PortDrvUI::StatePosTouch, "vec3");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvUI::classInfo, PortDrvUI::StateVecDrag, "vec3");
        return true;
    }();
    (void)done;
}

const char* const PortDrvZoomToFit::StateBodies = "bodies";
const char* const PortDrvZoomToFit::StateLOS = "los";
const char* const PortDrvZoomToFit::StateOn = "on";
const char* const PortDrvZoomToFit::StatePoints = "points";
const char* const PortDrvZoomToFit::StateUp = "up";

PortDrvZoomToFit::PortDrvZoomToFit(Project& project, const SrcRef& srcRef, const std::string& id,
                                   const std::string& name)
    : PortDrv(project, srcRef, id, name) {}

PortDrvZoomToFit::~PortDrvZoomToFit() = default;

void PortDrvZoomToFit::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        PortDrv::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvZoomToFit::classInfo, PortDrvZoomToFit::StateOn,
                                             "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvZoomToFit::classInfo, PortDrvZoomToFit::StateBodies,
                                             "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvZoomToFit::classInfo, PortDrvZoomToFit::StatePoints,
                                             "vec3[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvZoomToFit::classInfo, PortDrvZoomToFit::StateLOS,
                                             "vec3");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::PortDrvZoomToFit::classInfo, PortDrvZoomToFit::StateUp,
                                             "vec3");
        return true;
    }();
    (void)done;
}

// The cases of the library's templates that cast to PortDrv, instantiated where
// the class is complete.
template struct Packed<PtrT<PortDrv>>;
template RefT<Expr> detail::newNodeConst<TypeIdPortDrv>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
