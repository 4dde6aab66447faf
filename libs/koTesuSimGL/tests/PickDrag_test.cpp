// Picking in the GL project (which kinds compete, highlight scopes, the
// view's two tries) and dragging a body through the UI port drivers, on a
// viewer's image and on a simulation project shown directly.
#include "support/SimGLTest.h"

#include <koTest/Sink.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuSim/core/Error.h>
#include <koTesuSim/expr/ExprConst.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace KoSimGLTest;

// Picks go straight down through a point (x, y), so of two things under it the one with the larger
// z is nearer.
struct PickDrag : ::testing::Test {
    Cube cube = makeCube();
    Cell cell;
    View view;

    // May be called again for the same project: set() then changes nothing, and update() takes
    // over what was written since.
    void show(Sim::Project& project) {
        view.project.set(RefT<Sim::Project>(&project));
        view.project.update();
    }
    SGL::Node* glOf(const Sim::Node* node) { return view.project.find(node).get(); }
    /// A pick down onto (x, y); the context's flag and draw mode come back.
    SGL::Isect::Hit pick(double x, double y, KGL::HLMode mode, unsigned drawMode, bool flag = false) {
        Pick p(x, y);
        KGL::Isect::Context ictx(mode, drawMode);
        ictx.setHighlight(flag);
        SGL::Isect::Hit hit;
        view.project.isect(p.seg, p.frustum, ictx, hit);
        // The project may change the flag and the draw mode on its way down to the nodes. Both
        // have to be restored, as the caller uses the context further.
        EXPECT_EQ(ictx.isHighlight(), flag);
        EXPECT_EQ(ictx.getDrawMode(), drawMode);
        return hit;
    }
    /// The view's pick: first among the selection with the selection's draw
    /// mode joined, then among all.
    SGL::Isect::Hit viewPick(double x, double y, unsigned drawMode, unsigned drawModeHL0) {
        // Joining the masks lets a selected node be picked by a part that only the selection's
        // passes show. The caller can tell which try succeeded from hlMode in the hit.
        SGL::Isect::Hit hit = pick(x, y, KGL::HLModeSel, drawMode | drawModeHL0);
        return hit.node ? hit : pick(x, y, KGL::HLModeNone, drawMode);
    }
};

TEST_F(PickDrag, KindsCompete) {
    RefT<Sim::Body> box = cell.body("box", cube.proto);
    RefT<Sim::JointFix> joint = cell.joint("joint", RefT<Sim::Body>(), RefT<Sim::Body>());
    // Without body 2 the joint has no role to take over, so it needs one of its own to be shown.
    cell.write(joint->getStateRole(), int(Sim::RoleResource));
    // A path along x and both sensor grips under (0, 0), at depth 3.
    RefT<Sim::Track> track = cell.track("track");
    cell.write(track->getStateMat(), M::makeTranslation({-1, 0, -3}));
    RefT<Sim::SensorTrack> sensor = cell.sensorTrack("sensor", *track);
    // The track starts at x = -1, so value 1 puts this grip at x = 0 under the pick; the second
    // value does the same for the other grip.
    cell.write(sensor->getStateValue1(), 1.0);
    cell.write(sensor->getStateValue2(), 1.0);
    show(cell.project);
    SGL::Node* glBox = glOf(box.get());
    SGL::Node* glJoint = glOf(joint.get());

    // A body's geometry, its top at 0.5, loses to anything else hit below.
    cell.write(joint->getStateMat(), M::makeTranslation({0, 0, -3}));
    struct Case {
        const char* what;
        unsigned drawMode;
        SGL::Node* node;
        V pos;
    };
    // Apart from the last, each mask contains 0x1, so the box's geometry always competes. It still
    // loses: the joint at z = -3 wins although the box's top at 0.5 is 3.5 nearer. The glyph is
    // hit at the box's origin, not on its surface.
    const Case cases[] = {
        {"geometry alone", 0x1, glBox, V(0, 0, 0.5)},
        {"glyph", 0x11, glBox, V(0, 0, 0)},
        {"joint", 0x5, glJoint, V(0, 0, -3)},
        {"joint glyph", 0x21, glJoint, V(0, 0, -3)},
        {"track", 0x3, glOf(track.get()), V(0, 0, -3)},
        {"sensor", 0x41, glOf(sensor.get()), V(0, 0, -3)},
        {"nothing asked for", 0x80, nullptr, V(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const SGL::Isect::Hit hit = pick(0, 0, KGL::HLModeNone, c.drawMode);
        EXPECT_EQ(hit.node.get(), c.node) << c.what;
        if (c.node) {
            EXPECT_LE((hit.pos - c.pos).getLength(), 1e-9) << c.what;
        }
    }
    // Glyphs and joints by distance.
    EXPECT_EQ(pick(0, 0, KGL::HLModeNone, 0x35).node.get(), glBox);
    // No update() follows: the pick reads the joint's position from its state, and at z = 1 the
    // joint is now the nearer one.
    cell.write(joint->getStateMat(), M::makeTranslation({0, 0, 1}));
    EXPECT_EQ(pick(0, 0, KGL::HLModeNone, 0x35).node.get(), glJoint);

    // The view's order: the selection first, however far.
    glBox->setHighlight(KGL::HLModeSel, true, false);
    EXPECT_EQ(viewPick(0, 0, 0x35, 0x1).node.get(), glBox);
    EXPECT_EQ(viewPick(0, 0, 0x35, 0x1).hlMode, KGL::HLModeSel);
    glBox->setHighlight(KGL::HLModeSel, false, false);
    // With nothing selected the first try finds nothing, so the second one decides by distance.
    EXPECT_EQ(viewPick(0, 0, 0x35, 0x1).node.get(), glJoint);
    EXPECT_EQ(viewPick(0, 0, 0x35, 0x1).hlMode, KGL::HLModeNone);

    // The whole project selected: only a selection pick, and it finds all.
    view.project.setHighlight(KGL::HLModeSel, true, false);
    // Every node now counts as selected, so picks among the others have no candidates, while the
    // selection pick compares all of them and takes the nearest.
    EXPECT_FALSE(pick(0, 0, KGL::HLModeNone, 0x35).node);
    EXPECT_FALSE(pick(0, 0, KGL::HLModeHover, 0x35).node);
    EXPECT_EQ(pick(0, 0, KGL::HLModeSel, 0x35).node.get(), glJoint);
    EXPECT_EQ(pick(0, 0, KGL::HLModeSel, 0x35, true).node.get(), glJoint);
}

/// Drags on the viewer's image (true) or on the simulation shown directly.
struct Drag : PickDrag, ::testing::WithParamInterface<bool> {
    // The initialisers run in order of declaration, after those of the base, so cell and cube are
    // ready. The project's driver list gets the order all, some, later, on which showWith()
    // relies.
    RefT<Sim::Body> box = cell.body("box", cube.proto);
    // Far enough to the side that grab(0) meets only the box and grab(1.5) only this body.
    RefT<Sim::Body> other = cell.body("other", cube.proto, M::makeTranslation({1.5, 0, 0}));
    RefT<Sim::PortDrvUI> all = cell.portDrv("all", true, {});
    RefT<Sim::PortDrvUI> some = cell.portDrv("some", false, {other});
    RefT<Sim::PortDrvUI> later = cell.portDrv("later", true, {});
    // Null until the first showWith(), which in() needs to have run on the image.
    Sim::Project* shown = nullptr;

    /// Shows the project with the drivers whose flags are set switched on.
    void showWith(bool onAll, bool onSome, bool onLater = false) {
        // The choice is made once. Later calls switch drivers in the same shown project and do not
        // refresh the image.
        if (!shown) {
            if (GetParam()) {
                cell.refresh();
                shown = cell.viewer.get();
            } else {
                shown = &cell.project;
            }
        }
        // Matched to the drivers by their position in the list, so there must be one flag for each
        // driver.
        const bool on[] = {onAll, onSome, onLater};
        int i = 0;
        for (Sim::PortDrv* d = std::as_const(*shown).getPortDrvs().getFirst().get(); d; d = d->getNext().get())
            cell.write(static_cast<Sim::PortDrvUI*>(d)->getStateOn(), on[i++]);
        show(*shown);
    }
    /// The shown node of a simulation node.
    template <class N>
    N& in(const RefT<N>& node) {
        if (!GetParam()) return *node;
        if constexpr (std::is_base_of_v<Sim::Body, N>) {
            // Bodies have a lookup of their own. For drivers both lists are walked in step until
            // the simulation's node is reached, which requires equal order and a node that is in
            // the list.
            return *Cell::imageOf(*shown, cell.project, *node);
        } else {
            Sim::PortDrv* d = std::as_const(*shown).getPortDrvs().getFirst().get();
            for (Sim::PortDrv* s = std::as_const(cell.project).getPortDrvs().getFirst().get(); s != node.get();
                 s = s->getNext().get())
                d = d->getNext().get();
            return static_cast<N&>(*d);
        }
    }
    bool grab(double x) {
        Pick p(x, 0);
        return view.project.startDrag(p.seg, p.frustum);
    }
};

TEST_P(Drag, WhoTakesTheDrag) {
    // No active driver: the body is held, nothing written.
    showWith(false, false);
    // Without active drivers any body can be grabbed, but the drag exists only in the GL project
    // and no state is overridden.
    EXPECT_TRUE(grab(0));
    EXPECT_TRUE(view.project.isDrag());
    EXPECT_EQ(view.project.getTouchPos(), V(0, 0, 0.5));
    EXPECT_FALSE(shown->isOverride());
    view.project.stopDrag();
    EXPECT_FALSE(view.project.isDrag());

    // Only a driver restricted to another body: the box cannot be grabbed.
    showWith(false, true);
    // An active driver with a restriction limits what can be grabbed to its own bodies. The failed
    // grab leaves the touch position of the earlier drag.
    EXPECT_FALSE(grab(0));
    EXPECT_FALSE(view.project.isDrag());
    EXPECT_EQ(view.project.getTouchPos(), V(0, 0, 0.5)) << "a miss leaves it";
    EXPECT_TRUE(grab(1.5));
    // The driver receives the body of the shown project, on the image therefore the image's body
    // and not the simulation's.
    EXPECT_EQ(in(some).getStateBody().getValue().get(), &in(other));
    view.project.stopDrag();

    // Two drivers: the one that lets all bodies be dragged takes it.
    showWith(true, true);
    Sim::PortDrvUI& a = in(all);
    Sim::PortDrvUI& b = in(some);
    // Remembered because a drag writes overrides: the value changes, but the state's own step must
    // not.
    const Sim::Step stepDrag = a.getStateDrag().getStep(), stepBody = a.getStateBody().getStep();
    ASSERT_FALSE(a.isOverride());
    ASSERT_TRUE(grab(0));
    EXPECT_TRUE(a.getStateDrag().getValue());
    EXPECT_EQ(a.getStateBody().getValue().get(), &in(box));
    EXPECT_EQ(a.getStatePosTouch().getValue(), V(0, 0, 0.5));
    EXPECT_EQ(a.getStateVecDrag().getValue(), V(0, 0, 0));
    // The driver that is not used is written as well, with no drag and no body. That is why its
    // two states count as overridden below.
    EXPECT_FALSE(b.getStateDrag().getValue());
    EXPECT_FALSE(b.getStateBody().getValue());
    for (Sim::State* s : std::initializer_list<Sim::State*>{&a.getStateDrag(), &a.getStateBody(), &a.getStatePosTouch(),
                                                            &a.getStateVecDrag(), &b.getStateDrag(), &b.getStateBody()})
        EXPECT_TRUE(s->isOverride()) << s->getName();
    EXPECT_TRUE(a.isOverride());
    EXPECT_TRUE(b.isOverride());
    EXPECT_TRUE(shown->isOverride());
    EXPECT_EQ(a.getStateDrag().getStep().get(), stepDrag.get()) << "own step kept";
    EXPECT_EQ(a.getStateBody().getStep().get(), stepBody.get());

    // Goes only to a driver whose drag state is on, so the vector of the other one stays zero.
    view.project.drag(V(1, 2, 3));
    EXPECT_EQ(a.getStateVecDrag().getValue(), V(1, 2, 3));
    EXPECT_EQ(b.getStateVecDrag().getValue(), V(0, 0, 0));
    view.project.stopDrag();
    EXPECT_FALSE(a.getStateDrag().getValue());
    EXPECT_FALSE(view.project.isDrag());
    EXPECT_EQ(view.project.getTouchPos(), V(0, 0, 0.5));
    EXPECT_EQ(a.getStateBody().getValue().get(), &in(box)) << "left as it was";
    // After the end of a drag further movement is ignored, and the vector keeps its last value.
    view.project.drag(V(4, 5, 6));
    EXPECT_EQ(a.getStateVecDrag().getValue(), V(1, 2, 3));
    // With the override cleared, a second stopDrag() that wrote false again would be visible as a
    // new override.
    a.getStateDrag().clearOverride();
    view.project.stopDrag();
    EXPECT_FALSE(a.getStateDrag().isOverride()) << "nothing written twice";
}

TEST_P(Drag, DriversReplacedMidDrag) {
    showWith(true, false);
    ASSERT_TRUE(grab(0));
    // Another driver, already dragging, replaces the first.
    cell.write(in(later).getStateDrag(), true);
    // Switches the driver that took the drag off and the one already marked as dragging on,
    // without a stopDrag() in between.
    showWith(false, false, true);
    view.project.drag(V(1, 0, 0));
    EXPECT_EQ(in(later).getStateVecDrag().getValue(), V(1, 0, 0));
    EXPECT_EQ(in(all).getStateVecDrag().getValue(), V(0, 0, 0));
    view.project.stopDrag();
    EXPECT_FALSE(in(later).getStateDrag().getValue());
    // The old driver is no longer active, so stopDrag() does not reach it and its drag state stays
    // on.
    EXPECT_TRUE(in(all).getStateDrag().getValue());
}

TEST_P(Drag, BodyGoneMidDrag) {
    showWith(true, false);
    ASSERT_TRUE(grab(0));
    Sim::PortDrvUI& a = in(all);
    cell.project.removeBody(box);
    // The fixture's own reference has to go as well, or it would keep the removed body alive.
    box.reset();
    // The image learns of the removal only by a refresh; the simulation project shown directly
    // already lacks the body.
    if (GetParam()) cell.refresh();
    view.project.update();
    // The update ends the drag itself, without a stopDrag(), and the movement after it must not
    // reach the driver.
    EXPECT_FALSE(view.project.isDrag());
    view.project.drag(V(1, 0, 0));
    EXPECT_EQ(a.getStateVecDrag().getValue(), V(0, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(ImageOrSimulation, Drag, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Image" : "Simulation"; });

TEST_F(PickDrag, StateBoundToAnExpression) {
    RefT<Sim::Body> box = cell.body("box", cube.proto);
    RefT<Sim::PortDrvUI> first = cell.portDrv("first", true, {});
    RefT<Sim::PortDrvUI> bound = cell.portDrv("bound", true, {});
    using BodyExpr = Sim::StateT<Sim::TypePrimT<Sim::TypeIdBody>>::BoundExpr;
    KoTest::Sink sink;
    // A state bound to an expression takes its value from there and refuses to be written, which
    // makes the second driver fail in the middle of startDrag().
    bound->getStateBody().bindExpr(RefT<BodyExpr>(Sim::newExprConst(Sim::SrcRef(), RefT<Sim::Node>(box), sink.errors)));
    ASSERT_TRUE(bound->getStateBody().isBoundToExpr());
    show(cell.project);
    Pick p(0, 0);
    try {
        view.project.startDrag(p.seg, p.frustum);
        // Reached only if startDrag() does not throw.
        ADD_FAILURE() << "no error";
    } catch (const Sim::Error& e) {
        EXPECT_EQ(e.text, "Illegal write access to a state 'body' bound to expression!");
    }
    // The drivers are served in order, and the error does not undo what was written before it: the
    // first driver keeps its drag and its body.
    EXPECT_TRUE(first->getStateDrag().getValue());
    EXPECT_EQ(first->getStateBody().getValue().get(), box.get());
    EXPECT_EQ(first->getStateVecDrag().getValue(), V(0, 0, 0));
}

} // namespace
