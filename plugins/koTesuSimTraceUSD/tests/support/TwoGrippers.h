// The project of the golden and reader tests: two prototypes named Gripper,
// one on a textured RGBA material (its geometry is set by the test), one
// triangle on a plain material with alpha 0.5, a three-frame track and a
// second track of one body.
#pragma once

#include "support/Frames.h"
#include "support/ProjectFixture.h"

#include <koTesuSimTraceUSD/Writer.h>

#include <string>
#include <vector>

namespace UsdTest {

struct TwoGrippers : ProjectFixture {
    RefT<Kest::BodyProto> gripper = addProto("Gripper");
    RefT<Kest::BodyProto> finger = addProto("Gripper");
    RefT<Kest::GState> textured =
        addGState(addMaterial(), addTexture("C:\\textures\\steel.jpg", Ko::Image::Components::RGBA, 7, 2, 4));
    /// The model name of the bodies that become Robot, Robot_1 and Robot_2.
    std::string robot = "Robot";

    TwoGrippers() {
        setGeometry(*finger, Ko::Tesu::Vertex::TypePos, {0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f},
                    {{addGState(addMaterial(0.5)), {0, 1, 2}}});
    }

    /// Track 1: Robot (gripper) rests and moves at 1000 ms, Robot_1 (finger)
    /// turns at 10 ms and hides at 1000 ms, Body_1 (finger) comes at 1000 ms.
    void writeTrack1(Ko::Tesu::Sim::Trace::USD::Writer& writer) const {
        std::vector<Frame> frames = {frameAt(0), frameAt(10), frameAt(1000, 990)};
        announce(frames[0], 1, robot, gripper.get(), moved(1, 2, 3));
        announce(frames[0], 2, robot, finger.get());
        sample(sample(frames[0], 1, moved(1, 2, 3)), 2);
        sample(sample(frames[1], 1, moved(1, 2, 3)), 2, turnedAboutZ(0.5));
        announce(frames[2], 3, "", finger.get(), moved(-1), false);
        sample(sample(sample(frames[2], 1, moved(1, 2, 3.25)), 2, turnedAboutZ(0.5), false), 3, moved(-1));
        writer.write(1, frames);
        writer.closeTrace();
    }

    /// Track 2, after track 1: only Robot_2 (gripper, index 1), moving at
    /// 2010 ms and scaled by 2 at 2020 ms; the fingers of track 1 are not
    /// in it.
    void writeTrack2(Ko::Tesu::Sim::Trace::USD::Writer& writer) const {
        std::vector<Frame> frames = {frameAt(2000), frameAt(2010), frameAt(2020)};
        announce(frames[0], 1, robot, gripper.get(), moved(4));
        sample(frames[0], 1, moved(4));
        sample(frames[1], 1, moved(5));
        Ko::Matrix4x4T<double> scaled = moved(5);
        for (unsigned k = 0; k < 3; ++k) scaled(k, k) = 2;
        sample(frames[2], 1, scaled);
        writer.write(2, frames);
        writer.closeTrace();
    }

    /// An export of track 1 alone.
    void exportTo(const std::string& path) const {
        Ko::Tesu::Sim::Trace::USD::Writer writer(path, *project);
        writeTrack1(writer);
    }
};

} // namespace UsdTest
