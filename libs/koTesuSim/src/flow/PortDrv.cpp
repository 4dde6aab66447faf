// Port drivers: the base class, the user-interface driver and the
// zoom-to-fit driver.
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

#include "internal/ExprConstImpl.h"
#include "internal/NodeImages.h"
#include "internal/PackedImpl.h"
#include "internal/StateRegistration.h"

namespace Ko::Tesu::Sim {

// Lists port drivers in their project, mirrors them into images and, for the user-interface
// driver, keeps the drag states consistent. The base class supplies the registration in the list
// and an exec() that does nothing; PortDrvUI replaces it with a check that ends a drag once it has
// lost its body or the driver is off. The zoom-to-fit driver carries its settings as states. Image
// constructors take over from the source whether each state is bound to an expression, but start
// with neutral values instead of the current ones.
PortDrv::PortDrv(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Node(project, srcRef, id, name) {
    project.getPortDrvs().add(RefT<PortDrv>(this));
}

PortDrv::PortDrv(Project& project, const SrcRef& srcRef) : Node(project, srcRef) {
    project.getPortDrvs().add(RefT<PortDrv>(this));
}

// Enters the image in the list of the image project, so the list of the originals does not change.
PortDrv::PortDrv(const PortDrv& source, ProjectImg& image, unsigned index) : Node(source, image, index) {
    static_cast<Project&>(image).getPortDrvs().add(RefT<PortDrv>(this));
}

PortDrv::~PortDrv() {
    // Still listed only when a derived constructor failed.
    if (NodeListT<PortDrv>::isListed(*this)) getProject().getPortDrvs().removeFailed(*this);
}

// Each concrete driver overrides this with its own type; without that, the image of a derived
// driver would be a plain PortDrv lacking the derived states.
RefT<Node> PortDrv::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<PortDrv>(*this, image, index);
}

TypeId PortDrv::getTypeId() const { return TypeIdPortDrv; }

// Copies the step alone, not the values of states that derived drivers add.
void PortDrv::updateImg(const Node& source) { setStep(source.getStep()); }

// Default for drivers with nothing to do in a step.
void PortDrv::exec(const Step&) {}

void PortDrv::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::PortDrv::classInfo, &Node::initBuiltInStatesDB, {});
}

const char* const PortDrvUI::StateBody = "body";
const char* const PortDrvUI::StateDrag = "drag";
const char* const PortDrvUI::StateOn = "on";
const char* const PortDrvUI::StatePosTouch = "posTouch";
const char* const PortDrvUI::StateVecDrag = "vecDrag";

// Starts with no drag and no body, whatever `on` says. `canAll` and `bodies` are kept as plain
// members, not as states, so they are not in the table of initBuiltInStatesDB().
PortDrvUI::PortDrvUI(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name, bool on,
                     bool canAll, const std::vector<PtrT<Body>>& bodies)
    : PortDrv(project, srcRef, id, name),
      stateOn_(*this, StateOn, false, on),
      stateDrag_(*this, StateDrag, true, false),
      stateBody_(*this, StateBody, true, PtrT<Body>()),
      statePosTouch_(*this, StatePosTouch, true, Vector3T<double>()),
      stateVecDrag_(*this, StateVecDrag, true, Vector3T<double>()),
      canAll_(canAll),
      bodies_(bodies.begin(), bodies.end()) {}

// canAll_ is no state and has to be copied here by hand, as would any further plain member.
PortDrvUI::PortDrvUI(const PortDrvUI& source, ProjectImg& image, unsigned index)
    : PortDrv(source, image, index),
      stateOn_(*this, StateOn, source.stateOn_.isBoundToExpr(), false),
      stateDrag_(*this, StateDrag, source.stateDrag_.isBoundToExpr(), false),
      stateBody_(*this, StateBody, source.stateBody_.isBoundToExpr(), PtrT<Body>()),
      statePosTouch_(*this, StatePosTouch, source.statePosTouch_.isBoundToExpr(), Vector3T<double>()),
      stateVecDrag_(*this, StateVecDrag, source.stateVecDrag_.isBoundToExpr(), Vector3T<double>()),
      canAll_(source.canAll_) {
    // The bodies of the source belong to the source's project, so they go through takeSnapImages()
    // instead of being copied as they are.
    detail::takeSnapImages(*this, bodies_, source.bodies_);
}

PortDrvUI::~PortDrvUI() = default;

RefT<Node> PortDrvUI::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<PortDrvUI>(*this, image, index);
}

// Restores the rule that a drag needs an active driver and a body, and that a body stays set only
// during a drag. States are set just when they break the rule, so an idle driver causes no
// changes. The touch position and drag vector are left as they were.
void PortDrvUI::exec(const Step& step) {
    // With drag true, on false and body b, this line sets drag to false and the next one then
    // clears b in the same call.
    if (stateDrag_.getValue() && (!stateOn_.getValue() || !stateBody_.getValue().get())) stateDrag_.set(step, false);
    // Has to come second: it reads the drag state the line above may just have reset. In the other
    // order the body would stay set until the next call. It also clears a body that was set
    // without a drag.
    if (!stateDrag_.getValue() && stateBody_.getValue().get()) stateBody_.set(step, PtrT<Body>());
}

// Names PortDrv's registration as that of the base class. A state left out of this table would
// still exist in the object but would not be registered under its name.
void PortDrvUI::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::PortDrvUI::classInfo, &PortDrv::initBuiltInStatesDB,
                               {
                                   {StateOn, &PortDrvUI::stateOn_},
                                   {StateDrag, &PortDrvUI::stateDrag_},
                                   {StateBody, &PortDrvUI::stateBody_},
                                   {StatePosTouch, &PortDrvUI::statePosTouch_},
                                   {StateVecDrag, &PortDrvUI::stateVecDrag_},
                               });
}

const char* const PortDrvZoomToFit::StateBodies = "bodies";
const char* const PortDrvZoomToFit::StateLOS = "los";
// Same text as PortDrvUI::StateOn; the two do not clash, as each is registered under the class
// info of its own driver.
const char* const PortDrvZoomToFit::StateOn = "on";
const char* const PortDrvZoomToFit::StatePoints = "points";
const char* const PortDrvZoomToFit::StateUp = "up";

// The points have no parameter and start without a value from the caller. `los` and `up` are
// stored as given, with no check of their length or of the angle between them.
PortDrvZoomToFit::PortDrvZoomToFit(Project& project, const SrcRef& srcRef, const std::string& id,
                                   const std::string& name, bool on, const std::vector<PtrT<Body>>& bodies,
                                   const Vector3T<double>& los, const Vector3T<double>& up)
    : PortDrv(project, srcRef, id, name),
      stateOn_(*this, StateOn, false, on),
      stateBodies_(*this, StateBodies, false, bodies),
      statePoints_(*this, StatePoints, false),
      stateLOS_(*this, StateLOS, false, los),
      stateUp_(*this, StateUp, false, up) {}

// The flag for bodies and points comes from the source too, but their contents are not taken over
// here.
PortDrvZoomToFit::PortDrvZoomToFit(const PortDrvZoomToFit& source, ProjectImg& image, unsigned index)
    : PortDrv(source, image, index),
      stateOn_(*this, StateOn, source.stateOn_.isBoundToExpr(), false),
      stateBodies_(*this, StateBodies, source.stateBodies_.isBoundToExpr()),
      statePoints_(*this, StatePoints, source.statePoints_.isBoundToExpr()),
      stateLOS_(*this, StateLOS, source.stateLOS_.isBoundToExpr(), Vector3T<double>()),
      stateUp_(*this, StateUp, source.stateUp_.isBoundToExpr(), Vector3T<double>()) {}

PortDrvZoomToFit::~PortDrvZoomToFit() = default;

RefT<Node> PortDrvZoomToFit::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<PortDrvZoomToFit>(*this, image, index);
}

// Runs once per process, or again after a registration that threw.
void PortDrvZoomToFit::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::PortDrvZoomToFit::classInfo, &PortDrv::initBuiltInStatesDB,
                               {
                                   {StateOn, &PortDrvZoomToFit::stateOn_},
                                   {StateBodies, &PortDrvZoomToFit::stateBodies_},
                                   {StatePoints, &PortDrvZoomToFit::statePoints_},
                                   {StateLOS, &PortDrvZoomToFit::stateLOS_},
                                   {StateUp, &PortDrvZoomToFit::stateUp_},
                               });
}

// The cases of the library's templates that cast to PortDrv, instantiated where
// the class is complete.
template struct Packed<PtrT<PortDrv>>;
template RefT<Expr> detail::newNodeConst<TypeIdPortDrv>(const SrcRef&, const RefT<Node>&);

} // namespace Ko::Tesu::Sim
