// Snap drags of the simulation view: arming at the press, the start at the
// drag distance, the drop menus over candidate buffers and snap marks, and
// the requests queued at the release.
#include "support/SimGUITest.h"

#include <koTest/QtApp.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSimGUI/PickMenus.h>

#include <gtest/gtest.h>

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <optional>
#include <string>

namespace {

namespace Sim = Ko::Tesu::Sim;
using DM = Ko::Tesu::Kest::GUI::View3d::DrawModes;
using Ko::PtrT;
using Ko::RefT;
using KoSimGUITest::Engine;
using KoSimGUITest::SimView;
using M = Ko::Matrix4x4T<double>;
using V = KoSimGUITest::V;

const QPoint Centre(320, 240);
const QPoint Empty(5, 5);
const DM Before = DM(DM::DrawModeAll & ~DM::DrawModeFrames);

/// The snap cell under the simulation view, seen from (0, 0, 4).
struct SnapTest : ::testing::Test, KoSimGUITest::SnapCell {
    QApplication& app = KoTest::qtApp();
    SimView view;
    KoSimGUITest::Mouse mouse{view};
    int emitted = 0;
    const int distance = QApplication::startDragDistance();

    SnapTest() {
        engine.refresh();
        view.sigSel.connect([this](const Ko::SigVoidData&) { ++emitted; });
        view.matCam.set(M::makeTranslation(V(0, 0, 4)));
        view.set(engine.viewerRef());
        view.sim.set(true);
        view.drawModes.set(Before);
        view.update(0, Sim::ManagerImg::Stats());
        paint();
    }
    void press(const QPoint& pos) { mouse.press(pos); }
    void move(const QPoint& pos) { mouse.move(pos); }
    void release(const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier) { mouse.release(pos, mods); }
    void paint() { mouse.paint(); }
    /// The view takes the cell's changes: a refresh, a tick and a frame of
    /// the scene.
    void show() {
        engine.refresh();
        view.update(0, Sim::ManagerImg::Stats());
        paint();
    }
    /// One tick hands the queued requests to the viewer's image, the
    /// refreshes carry them to the simulation, which applies them at its
    /// step.
    void applyQueued() {
        view.update(0, Sim::ManagerImg::Stats());
        engine.viewer->update(engine.shared.getProject());
        engine.refresh();
    }
    RefT<Sim::Node> image(const Sim::Node& node) const {
        const void* key = &node;
        for (const RefT<Sim::Node>& n : view.snapNodes)
            if (n->getImgOrigKey() == key) return n;
        return {};
    }
    std::optional<QPoint> targetPixel() { return mouse.candidatePixel(to.get(), true); }
    /// Press on the product and move just far enough.
    void startTransfer() {
        press(Centre);
        ASSERT_EQ(view.dragState, 1u);
        move(Centre + QPoint(distance, 0));
        ASSERT_EQ(view.dragState, 4u);
    }
};

TEST_F(SnapTest, APressOnAProductArmsATransferWithItsCandidates) {
    press(Centre);
    EXPECT_EQ(view.dragState, 1u);
    EXPECT_EQ(view.pressNode->getImgOrigKey(), joint.get());
    bool offered = false;
    for (const RefT<Sim::Node>& node : view.snapNodes) offered |= node->getImgOrigKey() == to.get();
    EXPECT_TRUE(offered) << "the open empty buffer";
}

TEST_F(SnapTest, TheDragStartsAtExactlyTheDragDistance) {
    press(Centre);
    move(Centre + QPoint(distance - 1, 0));
    EXPECT_EQ(view.dragState, 1u);
    // Released there it is a click: the product is selected.
    release(Centre + QPoint(distance - 1, 0));
    EXPECT_EQ(view.dragState, 0u);
    ASSERT_EQ(view.getSimSel().size(), 1u);
    EXPECT_EQ(view.getSimSel().begin()->get()->getImgOrigKey(), product.get());
    EXPECT_EQ(emitted, 1);

    view.setSimSel({}); // a press on a selected drawer would drag the selection
    emitted = 0;
    press(Centre);
    move(Centre + QPoint(distance / 2, distance - distance / 2));
    EXPECT_EQ(view.dragState, 4u) << "Manhattan length";
    EXPECT_TRUE(view.getSimSel().empty());
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(view.savedDrawModes, Before);
    EXPECT_EQ(view.drawModes.get(), DM(Before & ~DM::DrawModeBuffers));
    EXPECT_TRUE(view.dragLabel);
    release(Empty);
}

TEST_F(SnapTest, ReleasedOverEmptySpaceQueuesNothingAndRestoresTheDrawModes) {
    startTransfer();
    move(Empty);
    EXPECT_FALSE(view.pickMenu);
    release(Empty);
    EXPECT_TRUE(view.modifyQueue.empty());
    EXPECT_EQ(view.drawModes.get(), Before);
    EXPECT_EQ(view.dragState, 0u);
    EXPECT_FALSE(view.dragLabel);
    EXPECT_FALSE(view.pressNode);
    EXPECT_TRUE(view.getSimSel().empty());
    EXPECT_EQ(emitted, 0);
}

TEST_F(SnapTest, TheDropMenuClosesOffItsItemsAndOpensAgainOverTheBuffer) {
    startTransfer();
    paint();
    const std::optional<QPoint> at = targetPixel();
    ASSERT_TRUE(at);
    move(*at);
    ASSERT_TRUE(view.pickMenu);
    paint();
    move(Empty);
    EXPECT_FALSE(view.pickMenu);
    move(*at);
    EXPECT_TRUE(view.pickMenu);
    release(Empty);
}

TEST_F(SnapTest, ReleasedOverTheBufferItemQueuesOneTransferThatTheSimulationApplies) {
    startTransfer();
    paint();
    const std::optional<QPoint> at = targetPixel();
    ASSERT_TRUE(at);
    move(*at);
    ASSERT_TRUE(view.pickMenu);
    paint(); // lays the menu out around the cursor
    release(*at);
    ASSERT_EQ(view.modifyQueue.size(), 1u);
    EXPECT_TRUE(dynamic_cast<Sim::ModifyTransfer*>(view.modifyQueue[0].get()));
    EXPECT_EQ(view.drawModes.get(), Before);
    EXPECT_TRUE(view.getSimSel().empty());
    EXPECT_EQ(emitted, 0);

    // One tick hands it to the viewer's image, the refreshes carry it to the
    // simulation, which moves the product at its step.
    view.update(0, Sim::ManagerImg::Stats());
    engine.viewer->update(engine.shared.getProject());
    EXPECT_EQ(engine.shared.getProject().getRequests().size(), 1u);
    engine.refresh();
    EXPECT_EQ(to->getStateProduct().getValue().get(), joint.get());
    EXPECT_FALSE(from->getStateProduct().getValue());
}

TEST_F(SnapTest, APressOnABodyWithoutSnapJointArmsNothing) {
    engine.write(joint->getStateRole(), std::int32_t(Sim::RoleNone));
    engine.refresh();
    view.update(0, Sim::ManagerImg::Stats());
    press(Centre);
    EXPECT_EQ(view.dragState, 0u);
    move(Centre + QPoint(2 * distance, 0));
    EXPECT_EQ(view.dragState, 0u);
    release(Centre + QPoint(2 * distance, 0));
    EXPECT_TRUE(view.modifyQueue.empty());
}

} // namespace

namespace {

/// A resource cube in the middle hanging from a holder by a snapping
/// attach joint, and a station above it whose snap mark accepts it.
struct AttachTest : SnapTest {
    RefT<Sim::Body> tool = engine.body("tool", cube.proto, M::makeTranslation(V(0, 0, -1)));
    RefT<Sim::Body> station = engine.station("station", V(0, -1, 0));
    RefT<Sim::JointAttach> jr =
        engine.add(new Sim::JointAttach(engine.project, Sim::SrcRef(), "jr", "jr", M(), PtrT<Sim::Body>(holder),
                                        PtrT<Sim::Body>(tool), false, false, true, true));
    AttachTest() {
        // The product leaves the middle to the tool.
        engine.write(product->getStateMat(), M::makeTranslation(V(30, 0, 0)));
        for (const RefT<Sim::Body>& body : {holder, tool, station}) engine.add(body.get());
        show();
    }
    std::optional<QPoint> markPixel() { return mouse.candidatePixel(station.get(), false); }
};

TEST_F(AttachTest, AResourceDroppedOnASnapMarkQueuesAnAttachThatTheSimulationApplies) {
    press(Centre);
    ASSERT_EQ(view.dragState, 2u);
    EXPECT_EQ(view.pressNode->getImgOrigKey(), jr.get());
    move(Centre + QPoint(distance, 0));
    ASSERT_EQ(view.dragState, 5u);
    EXPECT_EQ(view.drawModes.get(), DM(Before & ~DM::DrawModeSnapIcons));
    const std::optional<QPoint> at = markPixel();
    ASSERT_TRUE(at);
    move(*at);
    ASSERT_TRUE(view.pickMenu);
    paint();
    release(*at);
    ASSERT_EQ(view.modifyQueue.size(), 1u);
    EXPECT_TRUE(dynamic_cast<Sim::ModifyAttach*>(view.modifyQueue[0].get()));
    EXPECT_EQ(view.drawModes.get(), Before);
    EXPECT_EQ(emitted, 0);

    KoSimGUITest::DebugLines debug;
    applyQueued();
    EXPECT_EQ(jr->getStateBody1().getValue().get(), station.get());
    EXPECT_EQ(debug.count("  Mount 'jr' on 'station'."), 1u) << "no Ctrl: mounted\n" << debug.text();
}

} // namespace

namespace {

/// A resource cube in the middle carried by a snapping track joint along a
/// track far away, and a second track below it that takes the joint.
struct TrackTest : SnapTest {
    /// A straight track from `at` to `at` + `along`, its frame at `at`.
    RefT<Sim::Track> line(const std::string& name, const V& at, const V& along) {
        std::vector<Sim::Track::Vtx> vtcs(2);
        vtcs[1].pos = along;
        return engine.add(new Sim::Track(engine.project, Sim::SrcRef(), name, name, {Sim::Track::Line}, vtcs, {},
                                         Sim::RoleResource, M::makeTranslation(at), V(0, 0, 0), false, false,
                                         Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f, 1e-3, {}, -1, true, true, true,
                                         true));
    }
    RefT<Sim::Track> away = line("away", V(-9, -9, -30), V(1, 0, 0));
    RefT<Sim::Track> below = line("below", V(-1.5, -0.75, 0), V(3, 0, 0));
    RefT<Sim::Body> tool = engine.body("tool", cube.proto, M::makeTranslation(V(0, 0, -1)));
    RefT<Sim::JointTrack> jt =
        engine.add(new Sim::JointTrack(engine.project, Sim::SrcRef(), "jt", "jt", M(), PtrT<Sim::Body>(away),
                                       PtrT<Sim::Body>(tool), false, false, 0.0, false, true, true));
    TrackTest() {
        engine.write(product->getStateMat(), M::makeTranslation(V(30, 0, 0)));
        for (const RefT<Sim::Body>& body : {RefT<Sim::Body>(away), RefT<Sim::Body>(below), tool})
            engine.add(body.get());
        show();
    }
};

TEST_F(TrackTest, AResourceDroppedOnATrackQueuesATrackAttachAndMovingOffForgetsTheTrack) {
    press(Centre);
    ASSERT_EQ(view.dragState, 3u);
    bool offered = false;
    for (const RefT<Sim::Node>& node : view.snapNodes) offered |= node->getImgOrigKey() == below.get();
    ASSERT_TRUE(offered);
    move(Centre + QPoint(distance, 0));
    ASSERT_EQ(view.dragState, 6u);
    EXPECT_EQ(view.drawModes.get(), DM(Before & ~DM::DrawModeTracks));
    std::optional<QPoint> at;
    for (int y = 250; y < 480 && !at; y += 2) {
        move(QPoint(320, y));
        if (view.trackNode) at = QPoint(320, y);
    }
    ASSERT_TRUE(at);
    EXPECT_EQ(view.trackNode->getImgOrigKey(), below.get());
    move(Empty);
    EXPECT_FALSE(view.trackNode) << "recomputed at every move";
    move(*at);
    release(*at, Qt::ControlModifier);
    ASSERT_EQ(view.modifyQueue.size(), 1u);
    EXPECT_TRUE(dynamic_cast<Sim::ModifyTrackAttach*>(view.modifyQueue[0].get()));
    EXPECT_EQ(view.drawModes.get(), Before);

    KoSimGUITest::DebugLines debug;
    applyQueued();
    EXPECT_EQ(jt->getStateBody1().getValue().get(), below.get());
    EXPECT_EQ(debug.count("  Attach 'jt' to 'below'."), 1u) << "Ctrl: attached\n" << debug.text();
}

/// The same with a body whose snap mark the scene draws over the picture of
/// the track below (the fixture's camera matrix and the view's pick rays
/// differ in scale: the mark stands where the rays find the track), so that
/// one pixel shows both targets.
struct TrackOverBodyTest : TrackTest {
    RefT<Sim::Body> station = engine.station("station", V(0.5, -1.4, 0));
    TrackOverBodyTest() { show(); }
};

TEST_F(TrackOverBodyTest, ATrackUnderTheCursorAtTheLastMoveWinsOverAnOpenBodyMenu) {
    press(Centre);
    ASSERT_EQ(view.dragState, 3u);
    move(Centre + QPoint(distance, 0));
    ASSERT_EQ(view.dragState, 6u);
    paint();
    const std::optional<QPoint> mark = mouse.candidatePixel(station.get(), false);
    ASSERT_TRUE(mark) << "the station is a candidate";
    // A pixel of the mark that the track's pick finds too.
    std::optional<QPoint> at;
    for (int dy = 0; dy < 16 && !at; ++dy)
        for (int dx = 0; dx < 16 && !at; ++dx) {
            const QPoint p = *mark + QPoint(dx, dy);
            move(p);
            if (view.trackNode && view.pickMenu) at = p;
        }
    ASSERT_TRUE(at);
    EXPECT_EQ(view.trackNode->getImgOrigKey(), below.get());
    paint(); // lays the menu out around the cursor
    const auto* item = dynamic_cast<const Ko::Tesu::Sim::GUI::PickMenuItemNode*>(view.pickMenu->setActive(*at).get());
    ASSERT_TRUE(item) << "a release over the menu alone would attach to the station";
    EXPECT_EQ(item->node->getImgOrigKey(), station.get());
    release(*at);
    ASSERT_EQ(view.modifyQueue.size(), 1u);
    EXPECT_TRUE(dynamic_cast<Sim::ModifyTrackAttach*>(view.modifyQueue[0].get()));

    applyQueued();
    EXPECT_EQ(jt->getStateBody1().getValue().get(), below.get());
}

} // namespace
