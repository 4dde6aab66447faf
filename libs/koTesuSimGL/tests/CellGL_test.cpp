// A small cell end to end, built by hand as the compiler would build it: a
// fixed base, a red box on a prismatic joint along x, a track carrying a
// body on a track joint, a track sensor and a UI port driver restricted to
// the box. Stepped, both images refreshed, mirrored and drawn; the joint
// moved; the box selected; the box dragged from the viewer's image into the
// simulation.
#include "support/SimGLTest.h"

#include <koTesuKest/kinematics/Body.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuKestGL/Sensor.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/TrackGroup.h>

#include <gtest/gtest.h>

namespace {

using namespace KoSimGLTest;
using KoTest::RGBA;

struct CellGL : ::testing::Test {
    Cube red = makeCube(V(1, 0, 0));
    Cell cell;
    const bool compiled = compileEmptyModel(cell);
    RefT<Kest::Body> modelBox{new Kest::Body()};
    RefT<Sim::Body> base = cell.body("base");
    RefT<Sim::Body> box = cell.body("box", red.proto, M(), Sim::RoleResource, Sim::SrcRef(modelBox));
    RefT<Sim::JointPrismatic> slide{new Sim::JointPrismatic(cell.project, Sim::SrcRef(), "slide", "slide", M(),
                                                            PtrT<Sim::Body>(base), PtrT<Sim::Body>(box), false, false,
                                                            V(1, 0, 0), -2.0, 2.0, 0.0)};
    RefT<Sim::Track> track = cell.track("track");
    RefT<Sim::Body> carried = cell.body("carried");
    RefT<Sim::JointTrack> onTrack = cell.jointTrack("onTrack", track, carried);
    RefT<Sim::SensorTrack> sensor = cell.sensorTrack("sensor", *track);
    RefT<Sim::PortDrvUI> drv = cell.portDrv("ui", false, {box});
    View view;

    CellGL() {
        cell.write(base->getStateFix(), true);
        // One kinematic body per body, track groups none, as the compiler
        // does.
        for (Sim::Body* b = std::as_const(cell.project).getBodies().getFirst().get(); b; b = b->getNext().get())
            if (!b->getKinBody().get() && !dynamic_cast<Sim::TrackGroup*>(b))
                cell.project.addKinBody(RefT<Sim::Kin::Body>(new Sim::Kin::Body(*b)));
    }
    /// A simulation step shown: both images refreshed, the mirror updated.
    void frame() {
        cell.refresh();
        view.project.update();
    }
    void showViewer() {
        frame();
        view.project.set(cell.viewerRef());
        view.project.update();
    }
};

TEST_F(CellGL, SteppedMirroredDrawnMovedAndSelected) {
    showViewer();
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

TEST_F(CellGL, BoxDraggedIntoTheSimulation) {
    // The model's script: the slide follows the drag along x while it lasts.
    ASSERT_TRUE(compiled);
    ASSERT_TRUE(bindToDrag(cell.project, slide->getStateValue(), "ui"));
    // The track and its glyphs aside, below the box.
    cell.write(track->getStateMat(), M::makeTranslation({-1, -1, 0}));
    cell.write(sensor->getStateValue1(), 0.0);
    cell.write(sensor->getStateValue2(), 2.0);
    cell.write(onTrack->getStateValue(), 1.0);
    showViewer();
    const RGBA bg = rgba(Background);
    view.draw(Frame{0x45, 0, 0});
    const RGBA p0 = view.gl.pixel(32, 32);
    EXPECT_GT(int(p0[0]), 128) << "red where the box stands " << str(p0);
    EXPECT_TRUE(near(view.gl.pixel(16, 16), rgba(KGL::SensorTrack::colorGripF1))) << str(view.gl.pixel(16, 16));
    EXPECT_TRUE(near(view.gl.pixel(48, 16), rgba(KGL::SensorTrack::colorGripF2))) << str(view.gl.pixel(48, 16));
    EXPECT_TRUE(near(view.gl.pixel(32, 16), rgba(KGL::JointTrack::colorGripF))) << str(view.gl.pixel(32, 16));

    // Picked at the box's centre as the view picks: the selection first,
    // then everything shown.
    Pick p(0, 0);
    KGL::Isect::Context sel(KGL::HLModeSel, 0x1);
    SGL::Isect::Hit hit;
    view.project.isect(p.seg, p.frustum, sel, hit);
    EXPECT_FALSE(hit.node);
    KGL::Isect::Context all(KGL::HLModeNone, 0x1);
    view.project.isect(p.seg, p.frustum, all, hit);
    ASSERT_TRUE(hit.node);
    EXPECT_EQ(hit.node->getSimNode().get(), Cell::imageOf(*cell.viewer, cell.project, *box));
    EXPECT_EQ(hit.node->getKestObject().get(), modelBox.get());

    // The road of an edit: into the shared image at the viewer's refresh,
    // into the simulation at the manager's update, acted on in the step.
    const auto road = [&] {
        cell.viewer->update(cell.shared.getProject());
        cell.manager.update(cell.shared);
        frame();
    };
    Pick grab(0, 0);
    ASSERT_TRUE(view.project.startDrag(grab.seg, grab.frustum));
    view.project.drag(V(1, 0, 0));
    road();
    EXPECT_TRUE(drv->getStateDrag().getValue());
    EXPECT_EQ(drv->getStateBody().getValue().get(), box.get());
    EXPECT_EQ(drv->getStateVecDrag().getValue(), V(1, 0, 0));
    EXPECT_NEAR(box->getStateMat().getValue().getTranslation().x, 1.0, 1e-12);
    view.draw(Frame{0x1, 0, 0});
    EXPECT_EQ(view.gl.pixel(32, 32), bg);
    EXPECT_TRUE(near(view.gl.pixel(48, 32), p0)) << "the red block moved";

    view.project.stopDrag();
    road();
    EXPECT_FALSE(drv->getStateDrag().getValue());
    EXPECT_NEAR(box->getStateMat().getValue().getTranslation().x, 0.0, 1e-12);
    view.draw(Frame{0x1, 0, 0});
    EXPECT_TRUE(near(view.gl.pixel(32, 32), p0));
}

} // namespace
