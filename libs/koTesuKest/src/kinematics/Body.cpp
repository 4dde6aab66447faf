/*
 * Implements a coordinate system with a role, a prototype, snap settings and links to its project,
 * object, joints, buffers and frames. Its bounding sphere is computed lazily: a change of the
 * matrix, the prototype or the prototype's geometry only sets stale_ and emits sigBoundSet, and
 * getBSphere does the work on the next request. The role follows the linked object's role, and
 * field checks throw on a role out of range or a snap joint of the wrong kind. One macro lists the
 * fields for both the default and the copy constructor.
 */
#include <koTesuKest/kinematics/Body.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Object.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Body::classInfo = {&CoordSys::classInfo, "TesuBody"};

const char* const Body::FieldObject = "object";
const char* const Body::FieldRole = "role";
const char* const Body::FieldFix = "fix";
const char* const Body::FieldAlpha = "alpha";
const char* const Body::FieldHighlight = "highlight";
const char* const Body::FieldColorHighlight = "colorHighlight";
const char* const Body::FieldMixHighlight = "mixHighlight";
const char* const Body::FieldBodyProto = "bodyProto";
const char* const Body::FieldMatProto = "matProto";
const char* const Body::FieldJoints = "joints";
const char* const Body::FieldBuffers = "buffers";
const char* const Body::FieldFrames = "frames";
const char* const Body::FieldSnap = "snap";
const char* const Body::FieldSnapAll = "snapAll";
const char* const Body::FieldSnapJoints = "snapJoints";

// Each list names the field at the other end of a double link and ends with a null pointer. The
// two ends must agree: frames names "refCS" here, and Frame's refCS names "frames" in return.
const char* const Body::FieldProjectBackFields[2] = {"bodies", nullptr};
const char* const Body::FieldObjectBackFields[2] = {"bodies", nullptr};
const char* const Body::FieldBodyProtoBackFields[2] = {"bodies", nullptr};
const char* const Body::FieldBuffersBackFields[2] = {"resource", nullptr};
const char* const Body::FieldFramesBackFields[2] = {"refCS", nullptr};

namespace {
const double red[3] = {1.0, 0.0, 0.0};
} // namespace

// The fields in the order files and field indices see them.
#define KO_TESU_BODY_FIELDS(SRC_VALUE, SRC_VALUES)                                                                    \
    project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),                                       \
        object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient),                                      \
        role(*this, FieldRole, 0, SRC_VALUE(role, 0)), fix(*this, FieldFix, 0, SRC_VALUE(fix, false)),                \
        alpha(*this, FieldAlpha, 0, SRC_VALUE(alpha, 1.0)), highlight(*this, FieldHighlight, Field::FlagTransient),   \
        colorHighlight(*this, FieldColorHighlight, 0, SRC_VALUES(colorHighlight, 3, red)),                            \
        mixHighlight(*this, FieldMixHighlight, 0, SRC_VALUE(mixHighlight, 0.5)),                                      \
        bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, 0),                                                \
        matProto(*this, FieldMatProto, Field::FlagFix, SRC_VALUES(matProto, 16, matIdentity)),                        \
        joints(*this, FieldJoints, nullptr, Field::FlagTransient),                                                    \
        buffers(*this, FieldBuffers, FieldBuffersBackFields, Field::FlagTransient),                                   \
        frames(*this, FieldFrames, FieldFramesBackFields, 0), states(*this, FieldStates, FieldStatesBackFields, 0),   \
        visible(*this, FieldVisible, 0, SRC_VALUE(visible, true)),                                                    \
        clickable(*this, FieldClickable, 0, SRC_VALUE(clickable, true)),                                              \
        snap(*this, FieldSnap, 0, SRC_VALUE(snap, false)), snapAll(*this, FieldSnapAll, 0, SRC_VALUE(snapAll, true)), \
        snapJoints(*this, FieldSnapJoints), disable(*this, FieldDisable, 0, SRC_VALUE(disable, false))

// The default pair passes on the value written in the field list, the copy pair ignores it and
// reads the same field of src. So alpha starts as 1.0 in one constructor and as src.alpha.get() in
// the other.
#define KO_TESU_DEFAULT(field, value) value
// The defaults straight from their arrays: a temporary vector would cost
// every body two heap blocks made, copied and freed.
#define KO_TESU_DEFAULTS(field, num, values) num, values
// Works only where the source object is called src, as in the copy constructor.
#define KO_TESU_COPY(field, value) src.field.get()
#define KO_TESU_COPIES(field, num, values) src.field.get()

Body::Body() : Body(true, NumMemberFields) {}

Body::Body(const Body& src) : Body(src, true) {}

Body::Body(bool withSnapCheck, std::uint32_t numMemberFields)
    : CoordSys(numMemberFields), KO_TESU_BODY_FIELDS(KO_TESU_DEFAULT, KO_TESU_DEFAULTS) {
    init(withSnapCheck);
}

// The field list gives project, object, highlight, bodyProto, joints, buffers, frames and states
// no source value, so they are not taken from src here. The sphere starts stale because it has to
// be computed for this body's own links.
Body::Body(const Body& src, bool withSnapCheck)
    : CoordSys(src), KO_TESU_BODY_FIELDS(KO_TESU_COPY, KO_TESU_COPIES), stale_(true) {
    // The field list constructs snapJoints without values in both constructors, so a copy has to
    // fill it here.
    snapJoints.set(src.snapJoints.get());
    init(withSnapCheck);
}

#undef KO_TESU_BODY_FIELDS
#undef KO_TESU_DEFAULT
#undef KO_TESU_DEFAULTS
#undef KO_TESU_COPY
#undef KO_TESU_COPIES

Body::~Body() = default;

void Body::init(bool withSnapCheck) {
    snapJoints.attachingOnly_ = withSnapCheck;
    // "mat", "role" and "bodyProto" tell this object of their changes
    // themselves: slots would cost every body a slot state each.
    unlinkOnLeave(project);
}

// The cached sphere is in the space the matrix maps to, so a new matrix outdates it.
void Body::onMatSigReplace() { setBoundsStale(); }

// The cast holds because this field type is used as a member of a Body; it must not be placed in
// another class.
void Body::RoleField::onSetSignal(const SigSetData& data) {
    Ko::Kest::FieldInt::onSetSignal(data);
    static_cast<Body&>(getObj()).onRoleSigSet();
}

void Body::ProtoField::onSetSignal(const SigSetData& data) {
    FieldPtrDblLinkT<BodyProto>::onSetSignal(data);
    static_cast<Body&>(getObj()).onBodyProtoSigSet(data);
}

void Body::SnapJointsField::checkValues(const SigCanReplaceData& data) const {
    Ko::Kest::MFieldPtrT<Joint>::checkValues(data);
    if (!attachingOnly_) return;
    // A null entry fails the cast and is refused too. The error carries the position in the whole
    // list: with two joints inserted at index 3 and the second one wrong, it reports 4.
    for (std::uint64_t k = 0; k < data.numNew; ++k)
        if (!dynamic_cast<JointAttach*>(data.values[k].getClass()))
            throw Ko::Kest::ErrorTypeMismatch(*this, data.index + k);
}

void Body::RoleField::checkSet(const int& value) const {
    Ko::Kest::FieldInt::checkSet(value);
    // Compared unsigned, so that negative values fail as well.
    if (static_cast<std::uint32_t>(value) > RoleProduct) throw Ko::Kest::ErrorWrongValue(*this);
}

// Setting the object's role here raises the same signal again, but then both roles are equal and
// the recursion ends after one step.
void Body::onRoleSigSet() {
    // A body of an object always carries the object's role.
    if (const PtrT<Ko::Tesu::Kest::Object> obj = object.get(); obj && obj->role.get() != role.get())
        role.set(obj->role.get());
}

// Moves the geometry connection from the old prototype to the new one. Going from null to null
// leaves a fresh sphere fresh. The signal comes last, so a listener that calls getBSphere at once
// already sees the new prototype and connection.
void Body::onBodyProtoSigSet(const FieldPtrDblLink::SigSetData& data) {
    const bool was = stale_;
    protoGeoConn_.disconnect();
    if (data.oldValue.getClass()) stale_ = true;
    if (const PtrT<BodyProto> proto = bodyProto.get()) {
        stale_ = true;
        protoGeoConn_ = proto->sigGeo.connect([this](const SigVoidData&) { setBoundsStale(); });
    }
    if (!was && stale_) sigBoundSet.emit(SigVoidData());
}

// Emits only on the step from fresh to stale: ten matrix changes between two getBSphere calls give
// one signal. A listener gets no further one until someone has fetched the sphere again.
void Body::setBoundsStale() {
    if (stale_) return;
    stale_ = true;
    sigBoundSet.emit(SigVoidData());
}

const BSphereT<float>& Body::getBSphere() {
    if (!stale_) return bSphere_;
    bSphere_ = BSphereT<float>();
    if (const PtrT<BodyProto> proto = bodyProto.get(); proto && proto->getBBox().valid) bSphere_.add(proto->getBBox());
    if (bSphere_.valid) {
        bSphere_ = bSphere_.getTransformed(getMatF(mat));
        // The comparison is also false for a radius that is no number, so such a transformed
        // sphere counts as invalid.
        bSphere_.valid = bSphere_.radius >= 0;
    }
    stale_ = false;
    return bSphere_;
}

const Ko::Kest::ClassInfo& Body::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Body::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Body::getClassId() const { return ClassId::Body; }

RefT<DataClass> Body::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
