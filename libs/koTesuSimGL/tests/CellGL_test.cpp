// A small cell end to end, built by hand as the compiler would build it: a
// fixed base, a red box on a prismatic joint along x, a track carrying a
// body on a track joint, a track sensor and a UI port driver. Stepped,
// both images refreshed, mirrored and drawn; the joint moved; the box
// selected.
#include "support/SimGLTest.h"

#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/TrackGroup.h>

#include <gtest/gtest.h>

namespace {

using namespace KoSimGLTest;
using KoTest::RGBA;

TEST(CellGL, SteppedMirroredDrawnMovedAndSelected) {
    Cube red = makeCube(V(1, 0, 0));
    Cell cell;
    RefT<Sim::Body> base = cell.body("base");
    RefT<Sim::Body> box = cell.body("box", red.proto);
    RefT<Sim::JointPrismatic> slide(new Sim::JointPrismatic(cell.project, Sim::SrcRef(), "slide", "slide", M(),
                                                            PtrT<Sim::Body>(base), PtrT<Sim::Body>(box), false, false,
                                                            V(1, 0, 0), -2.0, 2.0, 0.0));
    RefT<Sim::Track> track = cell.track("track");
    RefT<Sim::Body> carried = cell.body("carried");
    RefT<Sim::JointTrack> onTrack = cell.jointTrack("onTrack", track, carried);
    RefT<Sim::SensorTrack> sensor = cell.sensorTrack("sensor", *track);
    RefT<Sim::PortDrvUI> drv = cell.portDrv("ui", true, {});
    cell.write(base->getStateFix(), true);
    // One kinematic body per body, track groups none, as the compiler does.
    for (Sim::Body* b = std::as_const(cell.project).getBodies().getFirst().get(); b; b = b->getNext().get())
        if (!b->getKinBody().get() && !dynamic_cast<Sim::TrackGroup*>(b))
            cell.project.addKinBody(RefT<Sim::Kin::Body>(new Sim::Kin::Body(*b)));

    View view;
    const auto frame = [&] {
        cell.refresh();
        view.project.update();
    };
    frame();
    view.project.set(cell.viewerRef());
    view.project.update();
    view.draw(Frame{0x1, 0, 0});
    const RGBA bg = rgba(Background);
    const RGBA p0 = view.gl.pixel(32, 32);
    EXPECT_GT(int(p0[0]), 128) << "red where the box stands " << str(p0);
    EXPECT_LT(int(p0[1]), 16);
    EXPECT_EQ(view.gl.pixel(48, 32), bg);
    EXPECT_EQ(view.gl.pixel(16, 32), bg);

    // The joint's value written in the simulation as a port driver would.
    cell.write(slide->getStateValue(), 1.0);
    frame();
    view.draw(Frame{0x1, 0, 0});
    EXPECT_EQ(view.gl.pixel(32, 32), bg);
    EXPECT_TRUE(near(view.gl.pixel(48, 32), p0)) << "16 pixels further right";

    // Selected through find: outlined in HL0.
    Sim::Body* shownBox = Cell::imageOf(*cell.viewer, cell.project, *box);
    ASSERT_TRUE(shownBox);
    const RefT<SGL::Node> glBox = view.project.find(shownBox);
    ASSERT_TRUE(glBox);
    glBox->setHighlight(KGL::HLModeSel, true, false);
    view.draw(Frame{0x1, 0, 0x1});
    bool outlined = false;
    for (int x = 37; x <= 39; ++x) outlined = outlined || near(view.gl.pixel(x, 32), rgba(ColorHL0));
    EXPECT_TRUE(outlined);
    EXPECT_EQ(view.gl.pixel(16, 32), bg);
}

} // namespace
