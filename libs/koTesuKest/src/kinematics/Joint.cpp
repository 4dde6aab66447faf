/*
 * Implements the base of joints: a coordinate system linking two bodies, with lock flags and a
 * cached bounding sphere. The sphere covers the joint's origin and the spheres of both bodies. A
 * change of the matrix, of a body link or of a linked body's bounds marks it stale and emits
 * sigBoundSet, and getBSphere rebuilds it on demand.
 */
#include <koTesuKest/kinematics/Joint.h>

#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/kinematics/Body.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Joint::classInfo = {&CoordSys::classInfo, "TesuJoint"};

const char* const Joint::FieldBody1 = "body1";
const char* const Joint::FieldBody2 = "body2";
const char* const Joint::FieldLockMat1 = "lockMat1";
const char* const Joint::FieldLockMat2 = "lockMat2";
const char* const Joint::FieldProjectBackFields[2] = {"joints", nullptr};
const char* const Joint::FieldBody1BackFields[2] = {"joints", nullptr};
const char* const Joint::FieldBody2BackFields[2] = {"joints", nullptr};

Joint::Joint() : Joint(0u) {}

Joint::Joint(std::uint32_t numMemberFields)
    : CoordSys(numMemberFields),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      body1(*this, FieldBody1, FieldBody1BackFields, 0),
      body2(*this, FieldBody2, FieldBody2BackFields, 0),
      lockMat1(*this, FieldLockMat1, 0, true),
      lockMat2(*this, FieldLockMat2, 0, true),
      disable(*this, FieldDisable, 0, false),
      states(*this, FieldStates, FieldStatesBackFields, 0) {
    init();
}

// The copy takes over the flags but not the project, bodies or states; its sphere starts stale.
Joint::Joint(const Joint& src)
    : CoordSys(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      body1(*this, FieldBody1, FieldBody1BackFields, 0),
      body2(*this, FieldBody2, FieldBody2BackFields, 0),
      lockMat1(*this, FieldLockMat1, 0, src.lockMat1.get()),
      lockMat2(*this, FieldLockMat2, 0, src.lockMat2.get()),
      disable(*this, FieldDisable, 0, src.disable.get()),
      states(*this, FieldStates, FieldStatesBackFields, 0),
      stale_(true) {
    init();
}

Joint::~Joint() = default;

void Joint::onMatSigReplace() { setBoundsStale(); }

void Joint::init() {
    // The slots live as long as the fields, members of this object.
    unlinkOnLeave(project);
    body1.sigSet.connect([this](const FieldPtrDblLink::SigSetData& d) { onBodySigSet(d, body1, body1Conn_); });
    body2.sigSet.connect([this](const FieldPtrDblLink::SigSetData& d) { onBodySigSet(d, body2, body2Conn_); });
}

// Serves both body fields, each with its own connection, so changing body1 leaves the subscription
// to body2 alone. Setting the same body again returns early and keeps the connection and the
// sphere.
void Joint::onBodySigSet(const FieldPtrDblLink::SigSetData& data, FieldPtrDblLinkT<Body>& field,
                         Ko::Kest::ScopedConnection& conn) {
    if (data.oldValue.getClass() == field.FieldPtrDblLink::get().getClass()) return;
    const bool was = stale_;
    conn.disconnect();
    if (data.oldValue.getClass()) stale_ = true;
    if (const PtrT<Body> body = field.get()) {
        stale_ = true;
        conn = body->sigBoundSet.connect([this](const SigVoidData&) { setBoundsStale(); });
    }
    if (!was && stale_) sigBoundSet.emit(SigVoidData());
}

void Joint::setBoundsStale() {
    if (stale_) return;
    stale_ = true;
    sigBoundSet.emit(SigVoidData());
}

const BSphereT<float>& Joint::getBSphere() {
    if (!stale_) return bSphere_;
    bSphere_ = BSphereT<float>();
    // Fewer than 16 values would make the reads below run past the end. Elements 3, 7 and 11 are
    // the translation column of a matrix stored by rows.
    if (mat.getNum() >= 16) {
        const auto& m = mat.get();
        bSphere_.add(Vector3T<float>(float(m[3]), float(m[7]), float(m[11])));
    }
    for (const FieldPtrDblLinkT<Body>* field : {&body1, &body2})
        if (const PtrT<Body> body = field->get()) {
            // Holds the body while its sphere may be recomputed.
            const RefT<Body> held(body);
            // Fetching the body's sphere also clears the body's stale flag. The body signals only
            // on the step from fresh to stale, so without this call its next change would not
            // reach this joint.
            const BSphereT<float>& s = held->getBSphere();
            if (s.valid) bSphere_.add(s);
        }
    stale_ = false;
    return bSphere_;
}

const Ko::Kest::ClassInfo& Joint::getClassInfo() const { return classInfo; }

RefT<DataClass> Joint::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

} // namespace Ko::Tesu::Kest
