// Snap drags of the simulation view: arming at the press, the start at the
// drag distance, the drop menus over candidate buffers and snap marks, and
// the requests queued at the release.
#include "support/SimGUITest.h"

#include <koTest/QtApp.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <optional>
#include <sstream>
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

/// Sends the requests' debug lines to a stream for a scope.
struct DebugLines {
    explicit DebugLines(std::ostream& out) : previous(Sim::setDebugStream(&out)) {}
    ~DebugLines() { Sim::setDebugStream(previous); }
    DebugLines(const DebugLines&) = delete;
    DebugLines& operator=(const DebugLines&) = delete;
    std::ostream* previous;
};

const QPoint Centre(320, 240);
const QPoint Empty(5, 5);
const DM Before = DM(DM::DrawModeAll & ~DM::DrawModeFrames);

/// A product cube in the middle of the picture, attached by a snapping
/// joint to a resource far behind it and held by that resource's buffer;
/// a second resource above it with an open buffer.
struct SnapTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    Engine engine;
    KoSimGUITest::Cube cube = KoSimGUITest::makeCube(V(1, 0, 0));
    RefT<Sim::Body> holder = engine.body("holder", cube.proto, M::makeTranslation(V(-8, -8, -30)));
    RefT<Sim::Body> other = engine.body("other", {}, M::makeTranslation(V(0, 1, 0)));
    RefT<Sim::Body> product = engine.body("product", cube.proto, M(), Sim::RoleProduct);
    RefT<Sim::JointAttach> joint =
        engine.add(new Sim::JointAttach(engine.project, Sim::SrcRef(), "ja", "ja", M(), PtrT<Sim::Body>(holder),
                                        PtrT<Sim::Body>(product), false, false, true, false));
    RefT<Sim::Buffer> from = engine.add(
        new Sim::Buffer(engine.project, Sim::SrcRef(), "from", "from", PtrT<Sim::Body>(holder), M(), true, true));
    RefT<Sim::Buffer> to =
        engine.add(new Sim::Buffer(engine.project, Sim::SrcRef(), "to", "to", PtrT<Sim::Body>(other), M(), true, true));
    SimView view;
    int emitted = 0;
    const int distance = QApplication::startDragDistance();

    SnapTest() {
        // The links that the joint and the buffers wrote into the bodies
        // travel to the images at the step about to run.
        for (const RefT<Sim::Body>& body : {holder, other, product}) engine.add(body.get());
        engine.write(from->getStateProduct(), PtrT<Sim::Joint>(joint));
        engine.refresh();
        view.sigSel.connect([this](const Ko::SigVoidData&) { ++emitted; });
        view.matCam.set(M::makeTranslation(V(0, 0, 4)));
        view.set(engine.viewerRef());
        view.sim.set(true);
        view.drawModes.set(Before);
        view.update(0, Sim::ManagerImg::Stats());
        paint();
    }
    void send(QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, pos, button, buttons, mods);
        view.buttons = buttons;
        view.cursor = pos;
        view.deliver(e);
    }
    void press(const QPoint& pos) { send(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
    void move(const QPoint& pos) { send(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
    void release(const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, mods);
    }
    void paint() {
        QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        view.paintTo(painter);
    }
    RefT<Sim::Node> image(const Sim::Node& node) const {
        const void* key = &node;
        for (const RefT<Sim::Node>& n : view.snapNodes)
            if (n->getImgOrigKey() == key) return n;
        return {};
    }
    /// Where the scene pick of the candidate whose original is `key` finds
    /// its buffer label or snap mark.
    std::optional<QPoint> candidatePixel(const void* key, bool buffer) {
        Ko::Tesu::Sim::GUI::Pick::Context ctx(view, buffer, !buffer);
        for (const RefT<Sim::Node>& candidate : view.snapNodes) {
            if (candidate->getImgOrigKey() != key) continue;
            const RefT<Ko::Tesu::Sim::GUI::Node> sceneNode = view.guiProject.find(candidate.get());
            if (!sceneNode) continue;
            for (int y = 0; y < 480; y += 2)
                for (int x = 0; x < 640; x += 2) {
                    Ko::Tesu::Sim::GUI::NodeHits hits;
                    sceneNode->pick(x, y, ctx, hits);
                    if (!hits.empty()) return QPoint(x, y);
                }
        }
        return std::nullopt;
    }
    std::optional<QPoint> targetPixel() { return candidatePixel(to.get(), true); }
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
    RefT<Sim::Body> station = engine.add(new Sim::Body(
        engine.project, Sim::SrcRef(), "station", "station", Sim::RoleResource, M::makeTranslation(V(0, -1, 0)),
        V(0, 0, 0), false, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 0.0f, {}, -1, true, true, true, true));
    RefT<Sim::JointAttach> jr =
        engine.add(new Sim::JointAttach(engine.project, Sim::SrcRef(), "jr", "jr", M(), PtrT<Sim::Body>(holder),
                                        PtrT<Sim::Body>(tool), false, false, true, true));
    AttachTest() {
        // The product leaves the middle to the tool.
        engine.write(product->getStateMat(), M::makeTranslation(V(30, 0, 0)));
        for (const RefT<Sim::Body>& body : {holder, tool, station}) engine.add(body.get());
        engine.refresh();
        view.update(0, Sim::ManagerImg::Stats());
        paint();
    }
    std::optional<QPoint> markPixel() { return candidatePixel(station.get(), false); }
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

    std::ostringstream out;
    DebugLines capture(out);
    view.update(0, Sim::ManagerImg::Stats());
    engine.viewer->update(engine.shared.getProject());
    engine.refresh();
    EXPECT_EQ(jr->getStateBody1().getValue().get(), station.get());
    EXPECT_NE(out.str().find("  Mount 'jr' on 'station'."), std::string::npos) << "no Ctrl: mounted";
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
        engine.refresh();
        view.update(0, Sim::ManagerImg::Stats());
        paint();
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

    std::ostringstream out;
    DebugLines capture(out);
    view.update(0, Sim::ManagerImg::Stats());
    engine.viewer->update(engine.shared.getProject());
    engine.refresh();
    EXPECT_EQ(jt->getStateBody1().getValue().get(), below.get());
    EXPECT_NE(out.str().find("  Attach 'jt' to 'below'."), std::string::npos) << "Ctrl: attached";
}

} // namespace
