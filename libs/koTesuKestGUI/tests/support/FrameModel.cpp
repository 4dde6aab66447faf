// Frames and frame-match entries of the editor tests.
#include "support/FrameModel.h"

namespace KoTesuKestGUITest {

namespace Kest = Ko::Tesu::Kest;

// Builds frame data for the tests: addFrame hangs a new frame on a body and addMatch a new entry
// on a frame, each setting role and all 16 matrix values before adding and returning the object.
Ko::RefT<Kest::Frame> addFrame(Kest::Body& body, const Ko::Matrix4x4T<double>& matL, const std::string& role) {
    Ko::RefT<Kest::Frame> frame(new Kest::Frame());
    frame->matL.set(16, matL.m);
    frame->role.set(role);
    body.frames.add(Ko::RefT<Ko::Kest::Object>(frame));
    return frame;
}

Ko::RefT<Kest::FrameMatch> addMatch(Kest::Frame& frame, const std::string& role, const Ko::Matrix4x4T<double>& matL) {
    Ko::RefT<Kest::FrameMatch> m(new Kest::FrameMatch());
    m->role.set(role);
    m->matL.set(16, matL.m);
    frame.matches.add(Ko::RefT<Ko::Kest::Object>(m));
    return m;
}

} // namespace KoTesuKestGUITest
