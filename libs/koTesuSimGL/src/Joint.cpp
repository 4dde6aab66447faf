// The joint drawers, in the form that takes part in the mirror.
#include <koTesuSimGL/Joint.h>

#include <koTesuSim/kinematics/Joint.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSimGL/Project.h>

namespace Ko::Tesu::Sim::GL {

Joint::Joint(Project& project, Ko::Tesu::Sim::Joint& joint) : Node(project, joint) {
    project.jointList_.add(RefT<Joint>(this));
}

Joint::~Joint() {
    if (Project* project = glProject_.get()) project->jointList_.removeFailed(*this);
}

void Joint::isect(Segment3T<double>&, FrustumT<double>&, Ko::Tesu::Kest::GL::Isect::Context&, Isect::Hit&) {}

void Joint::setHighlight(Ko::Tesu::Kest::GL::HLMode mode, bool on, bool) {
    if (on)
        hlBits_ |= Ko::Tesu::Kest::GL::getHLBit01(mode);
    else
        hlBits_ &= ~Ko::Tesu::Kest::GL::getHLBit01(mode);
}

void Joint::release() {}

bool Joint::update() { return false; }

JointTrack::JointTrack(Project& project, Ko::Tesu::Sim::JointTrack& joint) : Joint(project, joint) {}

JointTrack::~JointTrack() = default;

} // namespace Ko::Tesu::Sim::GL
