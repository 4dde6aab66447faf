// The joint kinds: fixed, attach, prismatic, revolute and track joints, their
// copies, their joint matrices, and the snap sets their images take over.
#include <koMath3d/Degree.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinJoint.h>
#include <koTesuSim/kinematics/TrackGroup.h>

#include "internal/NodeImages.h"
#include "internal/StateRegistration.h"

namespace Ko::Tesu::Sim {

namespace {

/// The one matrix that fix and attach joints answer: they never move body 2.
const Matrix4x4T<double>& identityJntMat() {
    // Built on the first call and shared from then on, so the reference stays valid after the
    // joint that answered it is gone. The identity is its own inverse, which lets one matrix serve
    // both getJntMat and getInvJntMat.
    static const Matrix4x4T<double> identity;
    return identity;
}

/// Turns columns 0 and 1 of the rotation part: a half turn about column 2.
void halfTurn(Matrix4x4T<double>& m) {
    // Column 2 and column 3 stay as they are. Two columns change sign together, so the determinant
    // keeps its sign and a rotation stays a rotation: the identity becomes diag(-1, -1, 1),
    // whereas flipping one column would mirror the frame.
    for (unsigned r = 0; r < 3; ++r) {
        m(r, 0) = -m(r, 0);
        m(r, 1) = -m(r, 1);
    }
}

} // namespace

// JointFix

JointFix::JointFix(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                   const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
                   bool lockMat2)
    : Joint(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2) {
    // Joint::getKinBody casts to JointFix on the strength of this type alone, so it must name the
    // class that is really being built.
    setType(JointTypeFix);
}

// With this form the joint enters the project's list but no body's list: both bodies start null,
// and Joint::init, which links the bodies and connects their handlers, is not run.
JointFix::JointFix(Project& project, const SrcRef& srcRef) : Joint(project, srcRef) { setType(JointTypeFix); }

// The source is not const because the base constructor counts up its instance state: a source at 3
// gives the copy 3 and goes on to 4 itself. The copy records the source as its origin and starts
// with null bodies.
JointFix::JointFix(JointFix& source) : Joint(source) { setType(JointTypeFix); }

// The base takes over the type and which of several states are bound to expressions. The state
// values start at their defaults and are not read from the source.
JointFix::JointFix(const JointFix& source, ProjectImg& image, unsigned index) : Joint(source, image, index) {
    setType(JointTypeFix);
}

JointFix::~JointFix() = default;

// Each concrete kind overrides this to pass its own class to the template, so that the image is of
// the same kind as its source.
RefT<Node> JointFix::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<JointFix>(*this, image, index);
}

RefT<Joint> JointFix::clone() {
    // The constructor chain must be through before copyStates runs: by then the copy has its type,
    // its own states and its place in the project's joint list.
    RefT<JointFix> copy(new JointFix(*this));
    copy->copyStates(*this);
    return copy;
}

// A fixed joint has no active state to read, unlike axis and track joints, so the answer is
// constant.
bool JointFix::isActive() const { return true; }

const Matrix4x4T<double>& JointFix::getJntMat() { return identityJntMat(); }

const Matrix4x4T<double>& JointFix::getInvJntMat() { return identityJntMat(); }

void JointFix::initBuiltInStatesDB() {
    // The initialiser of a local static runs once, so repeated calls register nothing twice. The
    // base's function is handed over for the inherited states, and the list is empty because this
    // kind adds none.
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::JointFix::classInfo, &Joint::initBuiltInStatesDB, {});
}

// JointAttach

JointAttach::JointAttach(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                         const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
                         bool lockMat2, bool snap, bool snapAll)
    : Joint(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2), snap_(snap), snapAll_(snapAll) {
    // Joint::getKinJointPtr and Joint::prefetchBody1 pick their cast to JointAttach by this type.
    setType(JointTypeAttach);
}

// Snapping starts switched off, so canSnap refuses every body until snap_ is set.
JointAttach::JointAttach(Project& project, const SrcRef& srcRef)
    : Joint(project, srcRef), snap_(false), snapAll_(false) {
    setType(JointTypeAttach);
}

// A copy lives in the same project as its source, so it can share the source's snap bodies as they
// stand.
JointAttach::JointAttach(JointAttach& source)
    : Joint(source), snap_(source.snap_), snapAll_(source.snapAll_), snapBodies_(source.snapBodies_) {
    setType(JointTypeAttach);
}

// snapBodies_ is left empty on purpose: its entries belong to the source's project, and updateImg
// fills the set for the image.
JointAttach::JointAttach(const JointAttach& source, ProjectImg& image, unsigned index)
    : Joint(source, image, index), snap_(source.snap_), snapAll_(source.snapAll_) {
    setType(JointTypeAttach);
}

JointAttach::~JointAttach() = default;

bool JointAttach::canSnap(const RefT<Body>& body) const {
    // snap_ is the master switch: with snap_ false and snapAll_ true the answer is still false.
    // The set is searched only when snapAll_ is off.
    if (!body || !snap_) return false;
    return snapAll_ || snapBodies_.count(PtrT<Body>(body)) != 0;
}

RefT<Node> JointAttach::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<JointAttach>(*this, image, index);
}

void JointAttach::updateImg(const Node& source) {
    // The step is set here and again at the end, so the image finishes on the source's step
    // whatever taking over the snap set does to it. A source of another kind passes on its step
    // alone.
    setStep(source.getStep());
    if (const auto* joint = dynamic_cast<const JointAttach*>(&source))
        detail::takeSnapImages(*this, snapBodies_, joint->snapBodies_);
    setStep(source.getStep());
}

RefT<Joint> JointAttach::clone() {
    RefT<JointAttach> copy(new JointAttach(*this));
    copy->copyStates(*this);
    return copy;
}

bool JointAttach::isActive() const { return true; }

const Matrix4x4T<double>& JointAttach::getJntMat() { return identityJntMat(); }

const Matrix4x4T<double>& JointAttach::getInvJntMat() { return identityJntMat(); }

void JointAttach::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::JointAttach::classInfo, &Joint::initBuiltInStatesDB, {});
}

// JointAxis

const char* const JointAxis::StateActive = "active";
const char* const JointAxis::StateAxis = "axis";
const char* const JointAxis::StateMax = "max";
const char* const JointAxis::StateMin = "min";
const char* const JointAxis::StateSplit = "split";
const char* const JointAxis::StateValue = "value";
const char* const JointAxis::StateValue0 = "value0";

// The value starts equal to value0, so their difference is 0 and the joint starts without any
// motion. The type is left to the derived constructor, which sets it through initKind.
JointAxis::JointAxis(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                     const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
                     bool lockMat2, const Vector3T<double>& axis, double min, double max, double value0, bool active,
                     bool split)
    : Joint(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2),
      stateAxis_(*this, StateAxis, true, axis),
      stateMin_(*this, StateMin, false, min),
      stateMax_(*this, StateMax, false, max),
      stateValue0_(*this, StateValue0, false, value0),
      stateValue_(*this, StateValue, false, value0),
      stateActive_(*this, StateActive, false, active),
      stateSplit_(*this, StateSplit, true, split) {
    init();
}

// Sets the type directly and runs neither init nor initKind, so no axis or value handler is
// connected and no unit axis is derived here.
JointAxis::JointAxis(Project& project, const SrcRef& srcRef, JointType type)
    : Joint(project, srcRef),
      stateAxis_(*this, StateAxis, false, Vector3T<double>(0, 0, 0)),
      stateMin_(*this, StateMin, false, 0.0),
      stateMax_(*this, StateMax, false, 0.0),
      stateValue0_(*this, StateValue0, false, 0.0),
      stateValue_(*this, StateValue, false, 0.0),
      stateActive_(*this, StateActive, false, false),
      stateSplit_(*this, StateSplit, true, false) {
    setType(type);
}

// init comes after the member list because it reads the axis state, which by then carries what was
// taken from the source.
JointAxis::JointAxis(JointAxis& source)
    : Joint(source),
      stateAxis_(*this, source.stateAxis_),
      stateMin_(*this, source.stateMin_),
      stateMax_(*this, source.stateMax_),
      stateValue0_(*this, source.stateValue0_),
      stateValue_(*this, source.stateValue_),
      stateActive_(*this, source.stateActive_),
      stateSplit_(*this, source.stateSplit_) {
    init();
}

// The axis starts as a zero vector. init still connects its handler, so an axis written later
// refreshes the unit axis.
JointAxis::JointAxis(const JointAxis& source, ProjectImg& image, unsigned index)
    : Joint(source, image, index),
      stateAxis_(*this, StateAxis, false, Vector3T<double>(0, 0, 0)),
      stateMin_(*this, StateMin, source.stateMin_.isBoundToExpr(), 0.0),
      stateMax_(*this, StateMax, source.stateMax_.isBoundToExpr(), 0.0),
      stateValue0_(*this, StateValue0, source.stateValue0_.isBoundToExpr(), 0.0),
      stateValue_(*this, StateValue, source.stateValue_.isBoundToExpr(), 0.0),
      stateActive_(*this, StateActive, source.stateActive_.isBoundToExpr(), false),
      stateSplit_(*this, StateSplit, true, false) {
    init();
}

JointAxis::~JointAxis() = default;

void JointAxis::init() {
    // Done once by hand, since the axis got its first value before any handler was connected.
    updateAxisUnit();
    stateAxis_.sigSet.connect(*this, &JointAxis::onAxisSigSet);
}

void JointAxis::initKind(JointType type) {
    // Joint::getKinJointPtr casts to JointAxis for both axis types, so either one is valid here.
    // Derived constructors call this after the JointAxis constructor has run init.
    setType(type);
    // After the unit axis is taken: the matrices read it.
    stateAxis_.sigSet.connect(*this, &JointAxis::onKindAxisSigSet);
    // The matrices depend on the value less value0, so a write to either must mark them. The
    // limits have no handler because the matrices neither read them nor clamp to them.
    stateValue0_.sigSet.connect(*this, &JointAxis::onValue0SigSet);
    stateValue_.sigSet.connect(*this, &JointAxis::onValueSigSet);
}

void JointAxis::updateAxisUnit() {
    // The state keeps the axis as written and a copy is normalised: (0, 0, 2) gives the unit axis
    // (0, 0, 1). When tryNormalize refuses an axis at its 1e-10 bound, axisValid_ records it, and
    // a revolute joint then answers the identity.
    axisUnit_ = stateAxis_.getValue();
    axisValid_ = axisUnit_.tryNormalize(1e-10);
}

void JointAxis::onAxisSigSet(const StateT<TypePrimT<TypeIdVec3>>::SigSetData&) { updateAxisUnit(); }

void JointAxis::onKindAxisSigSet(const StateT<TypePrimT<TypeIdVec3>>::SigSetData& data) {
    // Compared as numbers: a NaN always differs, -0 equals 0.
    if (!(stateAxis_.getValue() == data.oldValue)) setMatsDirty();
}

void JointAxis::onValue0SigSet(const StateT<TypePrimT<TypeIdDouble>>::SigSetData& data) {
    if (!(stateValue0_.getValue() == data.oldValue)) setMatsDirty();
}

void JointAxis::onValueSigSet(const StateT<TypePrimT<TypeIdDouble>>::SigSetData& data) {
    // Writing 30 over 30 keeps the cached matrices and leaves the kinematic joint alone; going
    // from 30 to 31 marks both.
    if (!(stateValue_.getValue() == data.oldValue)) setMatsDirty();
}

void JointAxis::setMatsDirty() {
    // Nothing is computed here. Each getter rebuilds its own matrix on demand and clears its own
    // bit, so several writes in a row cost one rebuild.
    dirty_ = DirtyJntMat | DirtyInvJntMat;
    setJntDirty();
}

// Tells the kinematic joint only and leaves dirty_ untouched; a change that affects the matrices
// must go through setMatsDirty. JointTrack's method of the same name does both.
void JointAxis::setJntDirty() {
    if (Kin::Joint* kinJoint = kinJoint_.get()) kinJoint->setJntDirty();
}

bool JointAxis::isActive() const { return stateActive_.getValue(); }

void JointAxis::initBuiltInStatesDB() {
    // "split" is a state of every axis joint that the model does not
    // list.
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::JointAxis::classInfo, &Joint::initBuiltInStatesDB,
                               {
                                   {StateAxis, &JointAxis::stateAxis_},
                                   {StateMin, &JointAxis::stateMin_},
                                   {StateMax, &JointAxis::stateMax_},
                                   {StateValue0, &JointAxis::stateValue0_},
                                   {StateValue, &JointAxis::stateValue_},
                                   {StateActive, &JointAxis::stateActive_},
                               });
}

// JointPrismatic

JointPrismatic::JointPrismatic(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                               const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2,
                               bool lockMat1, bool lockMat2, const Vector3T<double>& axis, double min, double max,
                               double value0, bool active, bool split)
    : JointAxis(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2, axis, min, max, value0, active,
                split) {
    initKind(JointTypePrismatic);
}

JointPrismatic::JointPrismatic(Project& project, const SrcRef& srcRef)
    : JointAxis(project, srcRef, JointTypePrismatic) {}

JointPrismatic::JointPrismatic(JointPrismatic& source) : JointAxis(source) { initKind(JointTypePrismatic); }

JointPrismatic::JointPrismatic(const JointPrismatic& source, ProjectImg& image, unsigned index)
    : JointAxis(source, image, index) {
    initKind(JointTypePrismatic);
}

JointPrismatic::~JointPrismatic() = default;

RefT<Node> JointPrismatic::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<JointPrismatic>(*this, image, index);
}

RefT<Joint> JointPrismatic::clone() {
    RefT<JointPrismatic> copy(new JointPrismatic(*this));
    copy->copyStates(*this);
    return copy;
}

const Matrix4x4T<double>& JointPrismatic::getJntMat() {
    if (dirty_ & DirtyJntMat) {
        // Movement is measured from value0 along the unit axis, so the length of the axis state
        // does not scale it: value 120, value0 100 and axis (0, 0, 2) give a shift of (0, 0, 20).
        const double d = getStateValue().getValue() - getStateValue0().getValue();
        jntMat_ = Matrix4x4T<double>::makeTranslation(getAxisUnit() * d);
        // Clears this matrix's bit alone; the inverse stays marked until it is asked for. The cast
        // is there because ~ promotes its operand to int.
        dirty_ &= std::uint8_t(~DirtyJntMat);
    }
    return jntMat_;
}

const Matrix4x4T<double>& JointPrismatic::getInvJntMat() {
    if (dirty_ & DirtyInvJntMat) {
        // Reading through getJntMat rebuilds a stale forward matrix first. A pure shift is
        // inverted by its sign: (0, 0, 20) becomes (0, 0, -20).
        const Vector3T<double> t = getJntMat().getTranslation();
        invJntMat_ = Matrix4x4T<double>::makeTranslation(Vector3T<double>(-t.x, -t.y, -t.z));
        dirty_ &= std::uint8_t(~DirtyInvJntMat);
    }
    return invJntMat_;
}

void JointPrismatic::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::JointPrismatic::classInfo, &JointAxis::initBuiltInStatesDB, {});
}

// JointRevolute

JointRevolute::JointRevolute(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                             const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2,
                             bool lockMat1, bool lockMat2, const Vector3T<double>& axis, double min, double max,
                             double value0, bool active, bool split)
    : JointAxis(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2, axis, min, max, value0, active,
                split) {
    initKind(JointTypeRevolute);
}

JointRevolute::JointRevolute(Project& project, const SrcRef& srcRef) : JointAxis(project, srcRef, JointTypeRevolute) {}

JointRevolute::JointRevolute(JointRevolute& source) : JointAxis(source) { initKind(JointTypeRevolute); }

JointRevolute::JointRevolute(const JointRevolute& source, ProjectImg& image, unsigned index)
    : JointAxis(source, image, index) {
    initKind(JointTypeRevolute);
}

JointRevolute::~JointRevolute() = default;

RefT<Node> JointRevolute::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<JointRevolute>(*this, image, index);
}

RefT<Joint> JointRevolute::clone() {
    RefT<JointRevolute> copy(new JointRevolute(*this));
    copy->copyStates(*this);
    return copy;
}

const Matrix4x4T<double>& JointRevolute::getJntMat() {
    if (dirty_ & DirtyJntMat) {
        // The difference is taken as degrees: value 90 and value0 30 turn body 2 by 60 degrees
        // about the unit axis. Without a valid axis there is nothing to turn about, and the matrix
        // is the identity.
        const double d = getStateValue().getValue() - getStateValue0().getValue();
        jntMat_ =
            isAxisValid() ? Matrix4x4T<double>::makeRotation(getAxisUnit(), DegreeT<double>(d)) : Matrix4x4T<double>();
        dirty_ &= std::uint8_t(~DirtyJntMat);
    }
    return jntMat_;
}

const Matrix4x4T<double>& JointRevolute::getInvJntMat() {
    // Both bits are set together on a change, so the forward matrix may be stale here too;
    // getJntMat brings it up to date. The transpose also holds for the identity of an invalid
    // axis.
    if (dirty_ & DirtyInvJntMat) {
        // A pure rotation: its transpose.
        invJntMat_ = getJntMat().getTransposed();
        dirty_ &= std::uint8_t(~DirtyInvJntMat);
    }
    return invJntMat_;
}

void JointRevolute::initBuiltInStatesDB() {
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::JointRevolute::classInfo, &JointAxis::initBuiltInStatesDB, {});
}

// JointTrack

const char* const JointTrack::StateActive = "active";
// The strings repeat those of JointAxis because a track joint derives straight from Joint and
// registers its own states under the same names.
const char* const JointTrack::StateValue = "value";
const char* const JointTrack::StateValue0 = "value0";

JointTrack::JointTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
                       const Matrix4x4T<double>& mat, const PtrT<Body>& body1, const PtrT<Body>& body2, bool lockMat1,
                       bool lockMat2, double value0, bool active, bool snap, bool snapAll)
    : Joint(project, srcRef, id, name, mat, body1, body2, lockMat1, lockMat2),
      stateValue0_(*this, StateValue0, true, value0),
      stateValue_(*this, StateValue, false, value0),
      stateActive_(*this, StateActive, false, active),
      snap_(snap),
      snapAll_(snapAll) {
    init();
}

// Sets the type without running init, so no placement is computed and the value handler is not
// connected here.
JointTrack::JointTrack(Project& project, const SrcRef& srcRef)
    : Joint(project, srcRef),
      stateValue0_(*this, StateValue0, false, 0.0),
      stateValue_(*this, StateValue, false, 0.0),
      stateActive_(*this, StateActive, false, false),
      snap_(false),
      snapAll_(false) {
    setType(JointTypeTrack);
}

JointTrack::JointTrack(JointTrack& source)
    : Joint(source),
      stateValue0_(*this, source.stateValue0_),
      stateValue_(*this, source.stateValue_),
      stateActive_(*this, source.stateActive_),
      snap_(source.snap_),
      snapAll_(source.snapAll_),
      snapTracks_(source.snapTracks_) {
    init();
}

JointTrack::JointTrack(const JointTrack& source, ProjectImg& image, unsigned index)
    : Joint(source, image, index),
      stateValue0_(*this, StateValue0, true, 0.0),
      stateValue_(*this, StateValue, source.stateValue_.isBoundToExpr(), 0.0),
      stateActive_(*this, StateActive, source.stateActive_.isBoundToExpr(), false),
      snap_(source.snap_),
      snapAll_(source.snapAll_) {
    init();
}

JointTrack::~JointTrack() = default;

void JointTrack::init() {
    setType(JointTypeTrack);
    // A null body 1 or one that is not a Track gives a null cast and leaves the placement alone.
    // That is the case for copies and images, whose base constructors start them with null bodies.
    if (const Track* track = dynamic_cast<const Track*>(getStateBody1().getValue().get()))
        setPlacement(getStateMat().getValue().invertTR() * track->getStateMat().getValue() *
                     track->getTransform(stateValue_.getValue()));
    // value0 needs no handler: getJntMat puts the value itself into the track's transform and does
    // not subtract value0, as an axis joint does.
    stateValue_.sigSet.connect(*this, &JointTrack::onValueSigSet);
}

void JointTrack::onValueSigSet(const StateT<TypePrimT<TypeIdDouble>>::SigSetData& data) {
    // Compared as numbers: a NaN always differs, -0 equals 0.
    if (!(stateValue_.getValue() == data.oldValue)) setJntDirty();
}

void JointTrack::setJntDirty() {
    // Marks the joint's own matrices as well as the kinematic joint, so one call is enough for a
    // track joint. Without a kinematic joint the bits still force the next getter to rebuild.
    dirty_ = DirtyJntMat | DirtyInvJntMat;
    if (Kin::Joint* kinJoint = kinJoint_.get()) kinJoint->setJntDirty();
}

void JointTrack::setPlacement(const Matrix4x4T<double>& placement) {
    // A frame and its inverse must change together, so set them through this method. It marks
    // nothing dirty: after a change to a joint whose matrix is already cached, setJntDirty must
    // follow for getJntMat to see it.
    placement_ = placement;
    invPlacement_ = placement.invertTR();
}

void JointTrack::setGroupFrame(const Matrix4x4T<double>& frame) {
    // getJntMat uses the inverse of this frame when the joint follows its group. As with the
    // placement, the cached matrix is not marked here.
    groupFrame_ = frame;
    invGroupFrame_ = frame.invertTR();
}

bool JointTrack::canSnap(const RefT<Body>& body) const {
    // The same order of tests as for an attach joint: a null body or a cleared snap_ refuses at
    // once, snapAll_ accepts any body, and otherwise the body must be in the set.
    if (!body || !snap_) return false;
    return snapAll_ || snapTracks_.count(PtrT<Body>(body)) != 0;
}

RefT<Node> JointTrack::cloneImg(ProjectImg& image, unsigned index) {
    return detail::makeImage<JointTrack>(*this, image, index);
}

void JointTrack::updateImg(const Node& source) {
    // The step is written before and after the snap tracks are taken over, for the same reason as
    // in JointAttach::updateImg.
    setStep(source.getStep());
    if (const auto* joint = dynamic_cast<const JointTrack*>(&source))
        detail::takeSnapImages(*this, snapTracks_, joint->snapTracks_);
    setStep(source.getStep());
}

RefT<Joint> JointTrack::clone() {
    RefT<JointTrack> copy(new JointTrack(*this));
    copy->copyStates(*this);
    return copy;
}

bool JointTrack::isActive() const { return stateActive_.getValue(); }

const Matrix4x4T<double>& JointTrack::getJntMat() {
    if (!(dirty_ & DirtyJntMat)) return jntMat_;
    // Keep this reference in scope for the whole calculation: the track pointer below is a plain
    // pointer to the same object.
    const RefT<Body> body1(getStateBody1().getValue());
    const bool active = stateActive_.getValue();
    // The group only for a joint that is not driven: the line of its link
    // is one more miss of a driven joint's in a large cell.
    const TrackGroup* group = active || elementIndex_ == NoIndex ? nullptr : group_.get();
    Matrix4x4T<double> t, f;
    // The source of the motion is chosen here. An inactive joint with an element index and a group
    // follows the group's value; an active one, or one without a group, follows its own value
    // along the track. Each branch pairs its transform t with the frame f that belongs to it.
    if (group) {
        t = group->getTransform(groupValue_);
        // The turn is applied on the right of t, so the position along the track is kept and the
        // body faces the other way.
        if (directionFlipped_) halfTurn(t);
        f = invGroupFrame_;
    } else if (const Track* track = dynamic_cast<const Track*>(body1.get())) {
        t = track->getTransform(stateValue_.getValue());
        // reversed_ counts for an active joint only; in the group branch directionFlipped_ decides
        // instead.
        if (active && reversed_) halfTurn(t);
        f = placement_;
    } else {
        // With neither a group nor a track there is no path to follow, and tilt and offset are
        // ignored too. The bit is cleared all the same, so the identity is kept until setJntDirty
        // is called.
        jntMat_ = Matrix4x4T<double>();
        dirty_ &= std::uint8_t(~DirtyJntMat);
        return jntMat_;
    }
    // Body 1 can be null here only in the group branch, as the track branch needs it. The tilt is
    // then used as it stands.
    Matrix4x4T<double> h = tilt_;
    if (body1) {
        // The tilt is kept in the frame that the track gives the body.
        const Matrix4x4T<double> g = Matrix4x4T<double>::mulRot(body1->getStateMat().getValue(), t);
        // Rewrites the tilt in the axes of g: the angle stays and the axis is turned back by g. If
        // tilt_ turns 5 degrees about x and g turns 90 degrees about z, h turns 5 degrees about
        // -y. An identity tilt stays the identity.
        h = Matrix4x4T<double>::mulRot(Matrix4x4T<double>::mulRot(g.invertAff(1e-10), tilt_), g);
    }
    // The order matters: the offset stands to the right of the tilt, so it tilts along with the
    // body, and both are then carried along the track by t and into the joint's frame by f.
    jntMat_ = Matrix4x4T<double>::mulAff(Matrix4x4T<double>::mulAff(f, t), Matrix4x4T<double>::mulAff(h, trackOffset_));
    dirty_ &= std::uint8_t(~DirtyJntMat);
    return jntMat_;
}

const Matrix4x4T<double>& JointTrack::getInvJntMat() {
    if (dirty_ & DirtyInvJntMat) {
        // This matrix mixes turns and shifts, so neither the transpose of a revolute joint nor the
        // sign change of a prismatic one would invert it.
        invJntMat_ = getJntMat().invertTR();
        dirty_ &= std::uint8_t(~DirtyInvJntMat);
    }
    return invJntMat_;
}

void JointTrack::initBuiltInStatesDB() {
    // Registered once, on the first call. Joint's function supplies the inherited states, and the
    // three listed here are those the track joint adds.
    [[maybe_unused]] static const bool done =
        detail::registerStates(Ko::Tesu::Kest::JointTrack::classInfo, &Joint::initBuiltInStatesDB,
                               {
                                   {StateValue0, &JointTrack::stateValue0_},
                                   {StateValue, &JointTrack::stateValue_},
                                   {StateActive, &JointTrack::stateActive_},
                               });
}

} // namespace Ko::Tesu::Sim
