// Kinematic joints: the offsets of their bodies from the kinematic bodies
// that those belong to.
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/KinJoint.h>

namespace Ko::Tesu::Sim::Kin {

Joint::Joint(Sim::Joint& joint) : simJoint_(joint) {}

Joint::~Joint() = default;

void Joint::setBody1(const RefT<Sim::Body>& body, const RefT<Sim::Body>&, bool keep) {
    setBody(body, keep, body1_, offset1_, invOffset1_);
}

void Joint::setBody2(const RefT<Sim::Body>& body, const RefT<Sim::Body>&, bool keep) {
    setBody(body, keep, body2_, offset2_, invOffset2_);
}

void Joint::setBody(const RefT<Sim::Body>& body, bool keep, PtrT<Kin::Body>& side, Matrix4x4T<double>& offset,
                    Matrix4x4T<double>& invOffset) {
    side = body ? body->getKinBody() : PtrT<Kin::Body>();
    const Kin::Body* kinBody = side.get();
    const Sim::Joint* joint = simJoint_.get();
    if (keep || !kinBody || !joint) return;
    // The joint stays where it is in the world.
    offset = kinBody->getMat().invertTR() * joint->getStateMat().getValue();
    invOffset = offset.invertTR();
}

} // namespace Ko::Tesu::Sim::Kin
