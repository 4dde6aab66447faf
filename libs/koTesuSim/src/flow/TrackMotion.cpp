// The motion of a track joint along its track.
#include "flow/TrackMotion.h"

#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>

#include <cmath>

namespace Ko::Tesu::Sim::detail {

namespace {

bool enter(Track::Joints& joints, JointTrack& joint) { return joints.emplace(joint).second; }

void leave(Track::Joints& joints, const JointTrack& joint) {
    const auto it = joints.find(joint.getCreationNumber());
    if (it != joints.end()) joints.erase(it);
}

} // namespace

bool moveOnTrack(Track& track, JointTrack& joint, double& remaining, double s, bool loop, const Step& step) {
    const double length = track.getStateLength().getValue();
    const double f = remaining;
    const double h = joint.getStateValue().getValue();
    const double l = h + f * s;
    // A joint that does not move stays where it is, also outside the track:
    // the fractions below divide by the motion.
    const bool moves = l != h;
    if (moves && l < 0) {
        if (loop) {
            remaining = 0;
            joint.getStateValue().set(step, l - std::floor(l / length) * length);
            return false;
        }
        remaining = f + h / (l - h);
        joint.getStateValue().set(step, 0.0);
        joint.setTravel(joint.getTravel() + h);
        return enter(track.getBeginJoints(), joint);
    }
    if (moves && l > length) {
        if (loop) {
            remaining = 0;
            joint.getStateValue().set(step, std::fmod(l, length));
            return false;
        }
        remaining = f - (length - h) / (l - h);
        joint.getStateValue().set(step, length);
        joint.setTravel(joint.getTravel() + (length - h));
        return enter(track.getEndJoints(), joint);
    }
    remaining = 0;
    joint.getStateValue().set(step, l);
    joint.setTravel(joint.getTravel() + std::fabs(l - h));
    leave(track.getBeginJoints(), joint);
    leave(track.getEndJoints(), joint);
    return false;
}

} // namespace Ko::Tesu::Sim::detail
