// The motion of a track joint along its track.
#include "flow/TrackMotion.h"

#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koUtil/Numeric.h>

#include <cmath>

namespace Ko::Tesu::Sim::detail {

namespace {

// Advances a track joint along its track and computes the tilt that belongs to a change of
// direction. `moveOnTrack()` works out the new value and then wraps it on a loop, stops it at an
// end of an open track or accepts it as it is. The track's two end sets record which joints wait
// at an end; `leaveEnds()` clears a joint from both once it moves freely.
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
            // `floor` rather than `fmod`, which would keep the minus sign: on a length of 10, -3
            // becomes 7.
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
            // On a length of 10, 23 becomes 3. A value equal to the length does not get here and
            // stays unwrapped.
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
    leaveEnds(track, joint);
    return false;
}

void leaveEnds(Track& track, const JointTrack& joint) {
    leave(track.getBeginJoints(), joint);
    leave(track.getEndJoints(), joint);
}

Matrix4x4T<double> tiltRotation(const Vector3T<double>& w1, const Vector3T<double>& w2, double minAngle, bool backwards,
                                const Vector3T<double>& fallback) {
    const Vector3T<double> c = w1 % w2;
    const double d = w1 * w2;
    const double c2 = c.getSqrLength();
    double angle;
    // For directions 170° apart the squared sine is about 0.03, so the sine gives 10°, which
    // `backwards` turns into 170°. At 120° it is 0.75 and the cosine gives 120° directly.
    if (c2 < 0.5) {
        angle = std::asin(std::sqrt(c2)) * Ko::RadToDeg;
        if (backwards && d < 0) angle = 180 - angle;
    } else {
        angle = std::acos(d) * Ko::RadToDeg;
    }
    if (angle < minAngle) return Matrix4x4T<double>();
    const Vector3T<double>& axis = c2 < 1e-20 ? fallback : c;
    return Matrix4x4T<double>::makeRotation(axis, DegreeT<double>(-angle));
}

} // namespace Ko::Tesu::Sim::detail
