// The records of one replayed frame that the USD export context hands to its
// writer: the bodies whose index was drawn in the frame and the state of
// every recorded index.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koUtil/Time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {
class BodyProto;
}

namespace Ko::Tesu::Sim::Trace::USD {

/// A body index drawn for the first time in its track.
struct NewBody {
    std::uint32_t index = 0;
    Matrix4x4T<double> mat;     //!< the body's transform in world coordinates
    bool fromFirstFrame = true; //!< drawn while the track's first frame was recorded
    std::string name;           //!< the body's name in the model
    /// The body's prototype; identifies it only, owns nothing.
    const Ko::Tesu::Kest::BodyProto* proto = nullptr;
};

/// The state of one body index in one frame.
struct BodySample {
    std::uint32_t index = 0;
    Matrix4x4T<double> mat;
    bool visible = true; //!< false also for an index whose body disappeared
};

struct Frame {
    Time time;     //!< simulated time
    Time stepTime; //!< length of the step that led to this frame
    std::vector<NewBody> newBodies;
    std::vector<BodySample> samples;
};

} // namespace Ko::Tesu::Sim::Trace::USD
