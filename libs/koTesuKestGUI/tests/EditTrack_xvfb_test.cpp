// The track editing tool on an X server (the view's grid needs its GL
// context): binding, presses, drags and Escape, picking, the segment
// conversions with their saved state, and the line geometry it draws.
#include "support/TestView.h"

#include <koGUI/Action.h>
#include <koGUI/AppHelpers.h>
#include <koTest/GLRecorder.h>
#include <koTest/QtApp.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackArc.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGUI/EditTrack.h>

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The tests' look inside the tool.
struct EditTrackAccess {
    using Mode = EditTrack::Mode;
    // Handed out by reference, so a test that reads it after an event sees the tool's present mode
    // and not an earlier copy.
    static Mode& mode(EditTrack& t) { return t.mode; }
    // Writable on purpose: the command tests assign it to choose the segment that a conversion
    // works on, and the picking test resets it between cases.
    static std::size_t& index(EditTrack& t) { return t.index; }
    // Runs the pick alone, without a press. The two points it computes are dropped; the picked
    // segment is left in the tool's index, so read index() afterwards.
    static Mode pick(EditTrack& t, QMouseEvent& e, MouseContext& ctx) {
        Vector3T<double> w, l;
        return t.pick(e, ctx, w, l);
    }
    // Brings the geometry up to date before searching it, because segments may have been added
    // since the last drawing. Without a track the range is 0 to 0. The result is the segment's
    // index and the hit point in track coordinates.
    static std::pair<std::size_t, Vector3T<double>> pickEdges(EditTrack& t, MouseContext& ctx) {
        t.updateGeo();
        return t.pickEdges(ctx, 0, t.track ? t.track->segments.getNum() : 0);
    }
    static bool pickTangents(EditTrack& t, MouseContext& ctx, Vector3T<double>& local) {
        Vector3T<double> w;
        return t.pickTangents(ctx, w, local);
    }
    // Expects four directions in dirs, in the order previous, start, end, next. A shorter vector
    // would be read past its end.
    static void setLines(EditTrack& t, Vector3T<double> p0, Vector3T<double> p1, std::vector<Vector3T<double>> dirs) {
        t.pos0 = p0;
        t.pos1 = p1;
        t.tanPrev = dirs[0];
        t.tan0 = dirs[1];
        t.tan1 = dirs[2];
        t.tanNext = dirs[3];
    }
    static TrackGeoBackup& backup(EditTrack& t) { return t.backup; }
    static void backupGeo(EditTrack& t) { t.backupTrackGeo(); }
    static void recoverGeo(EditTrack& t) { t.recoverTrackGeo(); }
    // k counts the up vectors from the start of the track: 0 is the track's own normal and k is
    // the normal of segment k - 1, so 1 means segment 0.
    static void updateNormal(EditTrack& t, std::size_t k) { t.updateNormal(k); }
    static const std::vector<Vector3T<double>>& handles(EditTrack& t) { return t.upVecGrid.handles; }
    // Returns the tool's own vector and no copy, so its contents change with the next geometry
    // update.
    static const std::vector<std::size_t>& segRanges(EditTrack& t) {
        t.updateGeo();
        return t.segRanges;
    }
    static const std::vector<Vector3T<float>>& trackLine(EditTrack& t) {
        t.updateGeo();
        return t.trackLine.getVertices();
    }
    static const std::vector<Vector3T<float>>& decoLines(EditTrack& t) {
        t.updateDeco();
        return t.decoLines.getVertices();
    }
    // kind is the class id wanted after the conversion: ConversionsKeepEndAndUpVector compares the
    // same numbers with getClassId(), so the cases here have to match those ids.
    static void command(EditTrack& t, int kind) {
        const SigVoidData d;
        switch (kind) {
            case 63: t.onGUICmdToLineSigConfirm(d); break;
            case 58: t.onGUICmdToArcSigConfirm(d); break;
            case 59: t.onGUICmdToBezier2SigConfirm(d); break;
            // The tests pass 60 for the cubic. Any other number lands here as well, so a mistyped
            // kind converts to a cubic without complaint.
            default: t.onGUICmdToBezier3SigConfirm(d); break;
        }
    }
    static QMenu& menu(EditTrack& t) { return *t.menu; }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Access = KGUI::EditTrackAccess;
using Mode = KGUI::EditTrack::Mode;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::TestView;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

/// Appends a new segment (held while the list takes it).
void add(Kest::Track& t, Kest::TrackSegment* s) {
    const RefT<Kest::TrackSegment> held(s);
    t.segments.add(PtrT<Ko::Kest::Object>(held.get()));
}

// eps is an absolute limit for each axis, and the letter in the message names the axis that
// failed. Values that went through float vertices need a wider limit than the default, such as
// 1e-4.
void expectNear(const V& a, const V& b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps) << "x";
    EXPECT_NEAR(a.y, b.y, eps) << "y";
    EXPECT_NEAR(a.z, b.z, eps) << "z";
}

// Holds a project with one track, an unbound tool and a view. A test usually adds segments, calls
// show() and focus(), and then feeds events through mouse(), press() and key(). Members are
// destroyed in reverse order, so their order here matters.
struct EditTrackTest : ::testing::Test {
    // Comes first because Qt allows no widget, and so no view, before the application object
    // exists.
    QApplication& app = KoTest::qtApp();
    RefT<Kest::Project> project{new Kest::Project()};
    RefT<Kest::Track> track{new Kest::Track()};
    // Made before the view: the view goes first and releases the tool's GL.
    RefT<KGUI::EditTrack> tool{new KGUI::EditTrack()};
    TestView view;

    // The translation puts track point (5, 2, 0) at world (0, 0, -20), so the points around the
    // track's first ten units lie in front of the view. The track must be in the project before a
    // test binds it, since the tool refuses a track without one.
    EditTrackTest() {
        const M m = M::makeTranslation({-5, -2, -20});
        track->mat.set(std::vector<double>(m.m, m.m + 16));
        project->bodies.add(PtrT<Ko::Kest::Object>(track.get()));
        view.setInputManager(RefT<KGUI::InputManager>(new KGUI::InputManager()));
        // pixel() rounds to whole pixels of this small window, which is why positions reached with
        // the mouse are compared with limits such as 0.6 or 0.15.
        view.resizeTo(200, 100);
    }
    // Runs before any member is destroyed, so tool and manager both still exist. Some tests never
    // register the tool or have removed it already, so remove() has to accept a tool the manager
    // doesn't hold.
    ~EditTrackTest() override {
        if (view.getInputManager()) view.getInputManager()->remove(*tool);
    }

    // A failed ASSERT leaves only this helper; the calling test carries on. The same holds for
    // fourSegments().
    void show() {
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
    }

    /// Line (0,0,0)→(10,0,0), an arc about (10,5,0) to (15,5,0), a
    /// quadratic Bézier to (20,10,0) and a cubic one to (30,10,0).
    void fourSegments() {
        add(*track, (new Kest::TrackLine(V(10, 0, 0))));
        // Starts where the line ended, at (10, 0, 0), which is (0, -5, 0) from the centre. A
        // quarter turn about z makes that (5, 0, 0), hence the end (15, 5, 0).
        add(*track, new Kest::TrackArc(V(0, 0, 1), V(10, 5, 0), V(0, 0, 1), Ko::DegreeT<double>(90.0), 0.0));
        // The control point lies straight above the start (15, 5, 0), so the curve leaves along y
        // as the arc arrives, and it ends along x as the cubic begins. All joints are smooth.
        add(*track, (new Kest::TrackBezier2(V(20, 10, 0), V(0, 0, 1), V(15, 10, 0))));
        add(*track, (new Kest::TrackBezier3(V(30, 10, 0), V(0, 0, 1), V(23, 10, 0), V(27, 10, 0))));
        // The arc was given a centre and an angle but no end point, so the track is updated before
        // a test reads the segments' positions.
        track->update();
        ASSERT_EQ(track->segments.getNum(), 4u);
        for (std::uint64_t i = 0; i < 4; ++i) ASSERT_TRUE(track->segments.get(i)) << i;
    }

    // Registers the manager with the tool and binds the track before asking for focus. Losing the
    // focus unbinds the track, so a test that wants to go on after that has to call this again.
    void focus() {
        tool->setInputManager(PtrT<KGUI::InputManager>(view.getInputManager().get()));
        tool->setTrack(track);
        view.getInputManager()->focus(*tool);
    }

    /// The pixel of a point given in track coordinates.
    QPoint pixel(const V& local) const {
        // Takes the point from track to world coordinates, then through the inverse of the
        // frustum's matrix into camera coordinates.
        const V w = Kest::getMat(track->mat).transformAffPos(local);
        const Ko::FrustumT<double> f = view.makeViewFrust();
        const V c = f.mat.invert(1e-12).transformAffPos(w);
        // Projects onto the near plane. The camera looks along -z, so c.z must be negative: a
        // point at (5, 0, -20) lands at x = znear / 4. Points behind the camera give a meaningless
        // pixel.
        const double x = c.x * f.znear / -c.z, y = c.y * f.znear / -c.z;
        // Subtracting 0.5 refers the result to pixel centres: the middle of a 200 pixel width
        // gives 100 - 0.5 = 99.5, rounded to 100. The vertical part is flipped because Qt counts
        // rows from the top.
        return QPoint(static_cast<int>(std::lround((x - f.left) / (f.right - f.left) * view.width() - 0.5)),
                      static_cast<int>(std::lround((1.0 - (y - f.bottom) / (f.top - f.bottom)) * view.height() - 0.5)));
    }

    KGUI::MouseContext context(QPoint p) const { return view.makeMouseContext(p); }

    // Hands the event straight to the input manager instead of sending it through Qt, with a
    // context made for the same pixel. The default buttons make a move a drag; a hover or a
    // release has to pass Qt::NoButton.
    bool mouse(QEvent::Type type, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::MouseButtons buttons = Qt::LeftButton) {
        // In Qt a move event names no button that caused it; the ones held down are in buttons.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, button, buttons, mods);
        KGUI::MouseContext ctx = context(p);
        KGUI::InputManager& m = *view.getInputManager();
        if (type == QEvent::MouseButtonPress) return m.emitMouseButtonPress(view, e, ctx);
        if (type == QEvent::MouseButtonRelease) return m.emitMouseButtonRelease(view, e, ctx);
        // Every type other than press and release is sent as a move.
        return m.emitMouseMove(view, e, ctx);
    }
    bool press(const V& local, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        return mouse(QEvent::MouseButtonPress, pixel(local), mods);
    }
    bool key(int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        return view.getInputManager()->emitKeyPress(view, e);
    }
    // Asks what lies under a point without going through the input manager. It can still change
    // index(), which the picking tests read right after it.
    Mode pickAt(const V& local, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(QEvent::MouseButtonPress, pixel(local), Qt::LeftButton, Qt::LeftButton, mods);
        KGUI::MouseContext ctx = context(pixel(local));
        return Access::pick(*tool, e, ctx);
    }
    Mode& mode() { return Access::mode(*tool); }
    std::size_t index() { return Access::index(*tool); }
    // In track coordinates; world() converts. The segment is dereferenced unchecked, so i must be
    // below the number of segments.
    V pos(std::uint64_t i) { return Kest::getVec3(track->segments.get(i)->pos); }
    V world(const V& local) { return Kest::getMat(track->mat).transformAffPos(local); }
};

// ---- binding and gestures --------------------------------------------------

TEST_F(EditTrackTest, WithoutSegmentsAClickOnTheGridAppendsALineAndEscapeTakesItBack) {
    show();
    focus();
    // An empty track still has its start point, which can be picked; elsewhere there is nothing to
    // hit.
    EXPECT_EQ(pickAt(V(0, 0, 0)), Mode::MoveStart);
    EXPECT_EQ(pickAt(V(6, 1, 0)), Mode::None);
    // The pick found nothing here, yet the press acts: it appends a line ending where the pointer
    // meets the grid and at once becomes a drag of that end.
    ASSERT_TRUE(press(V(6, 1, 0)));
    ASSERT_EQ(track->segments.getNum(), 1u);
    EXPECT_EQ(mode(), Mode::MovePos);
    EXPECT_EQ(index(), 0u);
    EXPECT_NEAR(pos(0).z, 0.0, 1e-9); // on the grid, which lies on the track
    EXPECT_NEAR(pos(0).x, 6.0, 0.6);
    // The drag moves the new end at once.
    mouse(QEvent::MouseMove, pixel(V(8, 3, 0)));
    EXPECT_NEAR(pos(0).x, 8.0, 0.6);
    EXPECT_NEAR(pos(0).y, 3.0, 0.6);
    // The first Escape cancels only the gesture. The appended line goes with it, while the tool
    // keeps the focus.
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_EQ(track->segments.getNum(), 0u);
    EXPECT_EQ(mode(), Mode::None);
    EXPECT_EQ(view.getInputManager()->getFocus().get(), tool.get());
    EXPECT_TRUE(key(Qt::Key_Escape)); // idle: the tool ends itself
    EXPECT_FALSE(view.getInputManager()->getFocus());
}

TEST_F(EditTrackTest, MovingTheStartKeepsTheOtherPointsAndEscapeRestoresEverything) {
    fourSegments();
    // The rotation is applied before the translation, so the start stays at (-5, -2, -20) while
    // the track's axes differ from the world's. Mixing up the two coordinate systems would then
    // show.
    const M turned = M::makeTranslation({-5, -2, -20}) * M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(10.0));
    track->mat.set(std::vector<double>(turned.m, turned.m + 16));
    show();
    focus();
    std::vector<V> worldBefore;
    // Collects six world positions: the four segment ends, the arc's centre and the cubic's second
    // control point. Control points must be held in place just like the ends.
    const auto points = [&] {
        std::vector<V> w;
        for (std::uint64_t i = 0; i < track->segments.getNum(); ++i) w.push_back(world(pos(i)));
        w.push_back(world(Kest::getVec3(RefT<Kest::TrackArc>(track->segments.get(1))->center)));
        w.push_back(world(Kest::getVec3(RefT<Kest::TrackBezier3>(track->segments.get(3))->ctrlPos1)));
        return w;
    };
    worldBefore = points();
    std::vector<V> localBefore;
    for (std::uint64_t i = 0; i < 4; ++i) localBefore.push_back(pos(i));

    ASSERT_TRUE(press(V(0, 0, 0)));
    ASSERT_EQ(mode(), Mode::MoveStart);
    mouse(QEvent::MouseMove, pixel(V(2, -3, 0)));
    const M moved = Kest::getMat(track->mat);
    EXPECT_GT((moved.getTranslation() - turned.getTranslation()).getLength(), 1.0);
    // Columns 0 to 2 are the track's axes. Moving the start may change the translation only.
    for (unsigned c = 0; c < 3; ++c) expectNear(moved.getColumn(c), turned.getColumn(c), 1e-12);
    // The points stay put in the world because their track coordinates are shifted against the
    // start's move: with the start dragged to about (2, -3, 0), the end at (10, 0, 0) becomes
    // about (8, 3, 0).
    const std::vector<V> worldAfter = points();
    for (std::size_t i = 0; i < worldBefore.size(); ++i) expectNear(worldAfter[i], worldBefore[i], 1e-9);

    key(Qt::Key_Escape);
    // Compared exactly, not within a limit: Escape has to bring back the saved values, and moving
    // everything back by calculation would leave rounding errors.
    EXPECT_EQ(Kest::getMat(track->mat), turned);
    for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(pos(i), localBefore[i]) << i;
    EXPECT_EQ(mode(), Mode::None);
}

TEST_F(EditTrackTest, ShiftOnTheLastEndDragsCtrlReleasedAwayRemovesNothing) {
    add(*track, (new Kest::TrackLine(V(10, 0, 0))));
    add(*track, (new Kest::TrackLine(V(20, 0, 0))));
    show();
    focus();
    // Shift splits at an end between two segments. At the last end no segment follows, so the pick
    // stays a plain move, with index 1 for the second line.
    EXPECT_EQ(pickAt(V(10, 0, 0), Qt::ShiftModifier), Mode::SplitAtPos);
    EXPECT_EQ(pickAt(V(20, 0, 0), Qt::ShiftModifier), Mode::MovePos);
    EXPECT_EQ(index(), 1u);

    // Ctrl on an end only prepares the removal; where the button is released decides. Releasing
    // away from the point is the way to back out.
    ASSERT_TRUE(press(V(10, 0, 0), Qt::ControlModifier));
    EXPECT_EQ(mode(), Mode::RemoveSegment);
    // The moves carry no modifier, so the mode chosen at the press must last without Ctrl being
    // reported again.
    mouse(QEvent::MouseMove, pixel(V(15, 8, 0)));
    EXPECT_FALSE(view.testAttribute(Qt::WA_SetCursor)); // the X cursor only on the point
    mouse(QEvent::MouseMove, pixel(V(10, 0, 0)));
    EXPECT_TRUE(view.testAttribute(Qt::WA_SetCursor));
    mouse(QEvent::MouseButtonRelease, pixel(V(15, 8, 0)), Qt::ControlModifier, Qt::NoButton);
    EXPECT_EQ(track->segments.getNum(), 2u);

    // Released on the point this time: the first line goes, and the second keeps its end at (20,
    // 0, 0).
    press(V(10, 0, 0), Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, pixel(V(10, 0, 0)), Qt::ControlModifier, Qt::NoButton);
    ASSERT_EQ(track->segments.getNum(), 1u);
    EXPECT_EQ(pos(0), V(20, 0, 0));
}

TEST_F(EditTrackTest, LeavingTheProjectEndsTheTool) {
    fourSegments();
    show();
    focus();
    ASSERT_EQ(view.getInputManager()->getFocus().get(), tool.get());
    // A hover is enough for the tool to set up the view's grid, laid on the track's matrix.
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoModifier, Qt::NoButton);
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeCart);
    EXPECT_EQ(view.getGridOrig(), Kest::getMat(track->mat));
    // Takes out the project's only body. The fixture still holds the track, so it's the departure
    // from the project and not the track's destruction that ends the tool.
    project->bodies.remove(0, 1);
    EXPECT_FALSE(view.getInputManager()->getFocus());
    EXPECT_FALSE(tool->getTrack()); // unfocus unbinds
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone);
}

TEST_F(EditTrackTest, ATrackOutsideAProjectIsNotBound) {
    RefT<Kest::Track> loose(new Kest::Track());
    tool->setTrack(loose);
    EXPECT_FALSE(tool->getTrack());
    // This one was put into the project by the fixture, so the same call now binds it.
    tool->setTrack(track);
    EXPECT_EQ(tool->getTrack().get(), track.get());
}

TEST_F(EditTrackTest, TheMenuHasTheFourConversions) {
    // The directory must be set before the tool is built. The fixture's own tool was made earlier,
    // hence the fresh one.
    Ko::GUI::setAppIconDir(KO_TEST_SOURCE_DIR "/../icons");
    RefT<KGUI::EditTrack> fresh(new KGUI::EditTrack());
    Ko::GUI::setAppIconDir("");
    const QList<QAction*> actions = Access::menu(*fresh).actions();
    ASSERT_EQ(actions.size(), 4);
    const char* texts[] = {"→ Line", "→ Arc", "→ Quad. Bézier", "→ Cubic Bézier"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(texts[i]));
        EXPECT_FALSE(actions[i]->icon().isNull()) << i;
        // An icon that merely has a file name isn't null, so a pixmap is requested to prove that
        // an image can be loaded. The directory has been reset by now, so the actions mustn't
        // depend on it any more.
        EXPECT_FALSE(actions[i]->icon().pixmap(16, 16).isNull()) << i;
    }
}

// ---- picking -----------------------------------------------------------------

TEST_F(EditTrackTest, PickingOrder) {
    // The segments are bare pointers until the loop passes them to add(), which takes hold of
    // them. Each one may therefore be used in one case only.
    struct Case {
        const char* what;
        std::vector<Kest::TrackSegment*> segments;
        V at;
        Qt::KeyboardModifiers mods;
        Mode mode;
        std::size_t index;
    };
    // Most cases put two candidates on one point, so that the expected mode shows which is tried
    // first. In the first, segment 0 ends at (10, 0, 0) where segment 1 has its control point, and
    // the latter must win with index 1.
    const Case cases[] = {
        {"later segment's control point over an end point",
         {new Kest::TrackLine(V(10, 0, 0)), new Kest::TrackBezier2(V(20, 0, 0), V(0, 0, 1), V(10, 0, 0))},
         V(10, 0, 0),
         Qt::NoModifier,
         Mode::MoveCtrlPos,
         1},
        {"control point before its own end point",
         {new Kest::TrackBezier3(V(10, 0, 0), V(0, 0, 1), V(3, 3, 0), V(10, 0, 0))},
         V(10, 0, 0),
         Qt::NoModifier,
         Mode::MoveCtrlPos1,
         0},
        {"start point after the segments",
         {new Kest::TrackLine(V(10, 0, 0)), new Kest::TrackLine(V(0, 0, 0))},
         V(0, 0, 0),
         Qt::NoModifier,
         Mode::MovePos,
         1},
        {"the curve last", {new Kest::TrackLine(V(10, 0, 0))}, V(5, 0, 0), Qt::NoModifier, Mode::SplitSegment, 0},
        {"Ctrl on the curve",
         {new Kest::TrackLine(V(10, 0, 0)), new Kest::TrackLine(V(10, 8, 0))},
         V(10, 4, 0),
         Qt::ControlModifier,
         Mode::SegmentMenu,
         1},
        {"Ctrl on an end",
         {new Kest::TrackLine(V(10, 0, 0))},
         V(10, 0, 0),
         Qt::ControlModifier,
         Mode::RemoveSegment,
         0},
        {"nothing", {new Kest::TrackLine(V(10, 0, 0))}, V(5, 6, 0), Qt::NoModifier, Mode::None, 0},
    };
    show();
    focus();
    for (const Case& c : cases) {
        track->segments.clear();
        for (Kest::TrackSegment* s : c.segments) add(*track, s);
        // A leftover index from the previous case could pass for a correct one. It also gives the
        // last case, which picks nothing, its expected 0.
        Access::index(*tool) = 0;
        EXPECT_EQ(pickAt(c.at, c.mods), c.mode) << c.what;
        EXPECT_EQ(index(), c.index) << c.what;
    }
}

TEST_F(EditTrackTest, UpVectorHandlesArePickedOnlyWhileShown) {
    add(*track, (new Kest::TrackLine(V(10, 0, 0))));
    show();
    focus();
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoModifier, Qt::NoButton);
    // Drawing fills the handles, so a frame is needed before they are read, and again after
    // viewNormals is switched off before they are gone. One line gives two: the start's first,
    // then its end's.
    view.grabFramebuffer();
    ASSERT_EQ(Access::handles(*tool).size(), 2u);
    // The handles are in world coordinates while pickAt() takes track coordinates.
    const M inv = Kest::getMat(track->mat).invert(1e-12);
    const V startHandle = inv.transformAffPos(Access::handles(*tool)[0]);
    const V endHandle = inv.transformAffPos(Access::handles(*tool)[1]);
    EXPECT_GT(startHandle.z, 0.1); // the arrow follows the up vector (0, 0, 1)
    EXPECT_EQ(pickAt(endHandle), Mode::RotateNormal);
    EXPECT_EQ(pickAt(startHandle), Mode::RotateStartNormal);
    tool->viewNormals.set(false);
    view.grabFramebuffer();
    EXPECT_TRUE(Access::handles(*tool).empty());
    EXPECT_NE(pickAt(endHandle), Mode::RotateNormal);
}

TEST_F(EditTrackTest, CurvePicking) {
    show();
    focus();
    KGUI::MouseContext ctx = context(pixel(V(5, 0, 0)));
    EXPECT_EQ(Access::pickEdges(*tool, ctx).first, 0u); // no segments: no vertices, no hit
    // Two pieces under the pointer: the one nearer the camera wins.
    add(*track, (new Kest::TrackLine(V(10, 0, 0))));
    add(*track, (new Kest::TrackLine(V(5, -5, 5))));
    add(*track, (new Kest::TrackLine(V(5, 5, 5))));
    // This is the middle of the third line. The first line passes close to the same ray, five
    // units further back. The expected z of 5 also shows that the hit is in track coordinates, as
    // in the world it would be -15.
    ctx = context(pixel(V(5, 0, 5)));
    const auto hit = Access::pickEdges(*tool, ctx);
    EXPECT_EQ(hit.first, 2u);
    EXPECT_NEAR(hit.second.z, 5.0, 1e-6);
}

TEST_F(EditTrackTest, TangentSnapping) {
    show();
    focus();
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoModifier, Qt::NoButton);
    view.snapGrid.set(true);
    view.dGrid.set(1.0F);
    // One line along x through the origin; a null direction and one along
    // the view ray drop out without an exception.
    Access::setLines(*tool, V(0, 0, 0), V(0, 0, 0), {V(0, 0, 1), V(1, 0, 0), V(), V()});
    V local;
    KGUI::MouseContext ctx = context(pixel(V(2.3, 0.4, 0)));
    ASSERT_TRUE(Access::pickTangents(*tool, ctx, local));
    // The pointer's 0.4 in y vanishes because the point is put on the line, and 2.3 along it goes
    // to the nearest grid step, 2.
    expectNear(local, V(2, 0, 0));
    view.modifiers = Qt::ControlModifier; // Ctrl turns the grid steps off
    ctx = context(pixel(V(2.3, 0.4, 0)));
    ASSERT_TRUE(Access::pickTangents(*tool, ctx, local));
    EXPECT_NEAR(local.x, 2.3, 0.15);
    EXPECT_NE(local.x, 2.0);
    view.modifiers = Qt::NoModifier;
    view.snapGrid.set(false);
    view.modifiers = Qt::ControlModifier; // and on again with snapping off
    ctx = context(pixel(V(2.3, 0.4, 0)));
    // The result isn't checked, but local still holds about 2.3 from the pick before, so a miss
    // that left it alone would fail the comparison below.
    Access::pickTangents(*tool, ctx, local);
    expectNear(local, V(2, 0, 0));
    view.modifiers = Qt::NoModifier;
}

TEST_F(EditTrackTest, AnUpVectorPressMissingThePolarGridEndsAtOnce) {
    // The start a little right of the centre, the track along x: a ray down
    // the centre column runs parallel to the polar grid's plane across the
    // tangent and never meets it, though the start's handle is under it.
    const M ahead = M::makeTranslation({0.3, 0, -20});
    track->mat.set(std::vector<double>(ahead.m, ahead.m + 16));
    add(*track, new Kest::TrackLine(V(10, 0, 0)));
    show();
    focus();
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoModifier, Qt::NoButton);
    view.grabFramebuffer();
    ASSERT_EQ(Access::handles(*tool).size(), 2u);
    const V handle = Kest::getMat(track->mat).invert(1e-12).transformAffPos(Access::handles(*tool)[0]);
    // The column comes from the view's centre and the row from the handle: off the handle's exact
    // pixel, but near enough to pick it.
    const QPoint p(view.width() / 2, pixel(handle).y());
    QMouseEvent e(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    KGUI::MouseContext ctx = context(p);
    // Shows that the handle is hit, so the mode None after the press comes from the missed grid
    // and not from a missed handle.
    ASSERT_EQ(Access::pick(*tool, e, ctx), Mode::RotateStartNormal);
    mouse(QEvent::MouseButtonPress, p);
    EXPECT_EQ(mode(), Mode::None);
    // An abandoned press must leave no trace: the track's grid is shown, the auxiliary scene is
    // empty and the up vector is as before.
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeCart);
    EXPECT_TRUE(view.getGLAuxSceneSlot().empty());
    EXPECT_EQ(Kest::getVec3(track->normal), V(0, 0, 1));
}

// ---- segment commands --------------------------------------------------------

struct CmdCase {
    const char* what;
    // Position in fourSegments(): 0 line, 1 arc, 2 quadratic, 3 cubic.
    std::size_t index;
    int kind;
};

TEST_F(EditTrackTest, ConversionsKeepEndAndUpVector) {
    show();
    focus();
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoModifier, Qt::NoButton); // gives the tool its view
    const CmdCase cases[] = {
        {"line to line", 0, 63},  {"line to cubic", 0, 60},    {"line to quadratic", 0, 59},
        {"cubic to line", 3, 63}, {"arc to quadratic", 1, 59}, {"quadratic to cubic", 2, 60},
    };
    for (const CmdCase& c : cases) {
        track->segments.clear();
        fourSegments();
        // Holding the old segment keeps it alive after it is replaced, so its class id and address
        // can still be compared below.
        RefT<Kest::TrackSegment> old = track->segments.get(c.index);
        // Neither the usual (0, 0, 1) nor of unit length, so a conversion that set a default or
        // normalised the vector would be noticed.
        const double nrm[3] = {0, 1, 1};
        old->normal.set(3, nrm);
        const V p0 = track->getPos(std::uint64_t(c.index), 0.0);
        const V p1 = track->getPos(std::uint64_t(c.index), 1.0);
        int replaces = 0;
        // A conversion has to be announced as a single replacement of the segment in the list.
        auto conn = track->segments.sigReplace.connect([&](const auto&) { ++replaces; });
        Access::index(*tool) = c.index;
        Access::command(*tool, c.kind);
        conn.disconnect();
        RefT<Kest::TrackSegment> now = track->segments.get(c.index);
        // The segment already has the wanted type: the command must leave the same object in place
        // and send no signal.
        if (static_cast<int>(old->getClassId()) == c.kind) {
            EXPECT_EQ(replaces, 0) << c.what;
            EXPECT_EQ(now.get(), old.get()) << c.what;
            continue;
        }
        EXPECT_EQ(replaces, 1) << c.what;
        EXPECT_EQ(static_cast<int>(now->getClassId()), c.kind) << c.what;
        EXPECT_EQ(Kest::getVec3(now->pos), p1) << c.what;
        EXPECT_EQ(Kest::getVec3(now->normal), V(0, 1, 1)) << c.what;
        expectNear(track->getPos(std::uint64_t(c.index), 0.0), p0);
    }
}

TEST_F(EditTrackTest, BezierControlPointsOfAStraightSegment) {
    add(*track, (new Kest::TrackLine(V(10, 0, 0))));
    add(*track, (new Kest::TrackLine(V(10, 10, 0))));
    // No window and no focus here: the Bézier conversions need just a bound track, unlike the arc
    // conversion, which needs a view.
    tool->setTrack(track);
    Access::index(*tool) = 0;
    Access::command(*tool, 60); // first segment: its own start tangent
    RefT<Kest::TrackBezier3> b3(track->segments.get(0));
    ASSERT_TRUE(b3);
    // The control points lie a third of the segment's length from its ends, along the tangents
    // there. With length 10, that is (10/3, 0, 0) from the start; going back from (10, 0, 0)
    // against the next line's direction y gives (10, -10/3, 0).
    expectNear(Kest::getVec3(b3->ctrlPos0), V(10.0 / 3, 0, 0));
    expectNear(Kest::getVec3(b3->ctrlPos1), V(10, -10.0 / 3, 0)); // the next segment's start tangent
    Access::index(*tool) = 1;
    Access::command(*tool, 60); // last segment: its own end tangent
    RefT<Kest::TrackBezier3> last(track->segments.get(1));
    ASSERT_TRUE(last);
    expectNear(Kest::getVec3(last->ctrlPos1), V(10, 10 - 10.0 / 3, 0));
    Access::command(*tool, 59);
    RefT<Kest::TrackBezier2> b2(track->segments.get(1));
    ASSERT_TRUE(b2);
    // Both tangents run along y here, and the single control point comes out halfway between (10,
    // 0, 0) and (10, 10, 0).
    expectNear(Kest::getVec3(b2->ctrlPos), V(10, 5, 0));
}

TEST_F(EditTrackTest, ArcConversion) {
    show();
    focus();
    int replaces = 0;
    auto conn = track->segments.sigReplace.connect([&](const auto&) { ++replaces; });
    // Resets the counter first, so replaces refers to the latest conversion alone. The result
    // tells whether the segment is an arc afterwards.
    const auto convert = [&](std::size_t i) {
        replaces = 0;
        Access::index(*tool) = i;
        Access::command(*tool, 58);
        return track->segments.get(i)->getClassId() == Kest::ClassId::TrackArc;
    };
    add(*track, new Kest::TrackLine(V(10, 0, 0)));
    add(*track, new Kest::TrackLine(V(20, 0, 0)));
    add(*track, new Kest::TrackLine(V(30, 10, 0)));
    add(*track, new Kest::TrackLine(V(40, 20, 0)));
    add(*track, new Kest::TrackLine(V(50, 30, 0)));
    EXPECT_FALSE(convert(1)); // no view yet: no grid normal for the axis
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoModifier, Qt::NoButton);
    // Segment 3 starts and ends along the diagonal (the line before it, the
    // line after it): no arc fits, it stays a line and nothing is replaced.
    EXPECT_FALSE(convert(3));
    EXPECT_EQ(replaces, 0);
    // The first and the last segment lack a direction at their open end,
    // which fits no arc either.
    EXPECT_FALSE(convert(0));
    EXPECT_FALSE(convert(4));
    EXPECT_EQ(replaces, 0);
    // From direction x into the diagonal: an eighth turn about the grid's
    // normal.
    ASSERT_TRUE(convert(1));
    EXPECT_EQ(replaces, 1);
    conn.disconnect();
    RefT<Kest::TrackArc> arc(track->segments.get(1));
    EXPECT_EQ(Kest::getVec3(arc->axis), V(0, 0, 1));
    // The line before runs along (1, 0, 0) and the one after along (1, 1, 0); the angle between
    // them is 45 degrees.
    EXPECT_NEAR(arc->angle.get(), 45.0, 1e-9);
    expectNear(track->getTan(std::uint64_t(1), 1.0), V(std::sqrt(0.5), std::sqrt(0.5), 0), 1e-9);
}

TEST_F(EditTrackTest, RecoverWritesTheBackupBackExactly) {
    fourSegments();
    tool->setTrack(track);
    Access::backupGeo(*tool);
    // A copy, because the second backupGeo() below overwrites the tool's own backup.
    const KGUI::TrackGeoBackup saved = Access::backup(*tool);
    EXPECT_EQ(saved.segCount, 4u);
    // One end point for the line, end and centre for the arc, end and one control point for the
    // quadratic, end and two for the cubic: 8 in all. The five normals are the track's own and one
    // for each segment.
    EXPECT_EQ(saved.points.size(), 1u + 2u + 2u + 3u);
    EXPECT_EQ(saved.normals.size(), 5u);
    EXPECT_EQ(saved.tangents.size(), 5u);
    const double moved[3] = {1, 2, 3};
    RefT<Kest::TrackBezier3>(track->segments.get(3))->ctrlPos0.set(3, moved);
    track->segments.get(1)->normal.set(3, moved);
    track->normal.set(3, moved);
    // Recovering must also drop segments added since the backup, as Escape does after a click that
    // appended a line.
    add(*track, (new Kest::TrackLine(V(40, 0, 0))));
    Access::recoverGeo(*tool);
    EXPECT_EQ(track->segments.getNum(), 4u);
    // The second backup serves to read the whole track back in the saved form, so the two can be
    // compared directly and exactly.
    Access::backupGeo(*tool);
    const KGUI::TrackGeoBackup again = Access::backup(*tool);
    EXPECT_EQ(again.points, saved.points);
    EXPECT_EQ(again.normals, saved.normals);
    EXPECT_EQ(again.trackMat, saved.trackMat);
}

TEST_F(EditTrackTest, UpVectorsFollowTheirTangent) {
    tool->setTrack(track);
    Access::backupGeo(*tool);
    Access::updateNormal(*tool, 0); // no segments: nothing
    EXPECT_EQ(Kest::getVec3(track->normal), V(0, 0, 1));
    add(*track, (new Kest::TrackLine(V(10, 0, 0), V(0, 0, 1))));
    Access::backupGeo(*tool);
    const double up[3] = {0, 10, 0};
    // Turning x into y is a rotation about z, which leaves the up vector (0, 0, 1) as it is.
    track->segments.get(0)->pos.set(3, up); // the tangent turns from x to y
    Access::updateNormal(*tool, 1);
    expectNear(Kest::getVec3(track->segments.get(0)->normal), V(0, 0, 1));
    Access::updateNormal(*tool, 0);
    expectNear(Kest::getVec3(track->normal), V(0, 0, 1));
    // A turn about y carries the up vector with it.
    const double down[3] = {0, 0, -10};
    track->segments.get(0)->pos.set(3, down);
    // The turn is measured from the backup, where the tangent is x, and not from the y of the step
    // before. Taking x to -z carries z to x, hence (1, 0, 0); starting from y it would have been
    // (0, 1, 0).
    Access::updateNormal(*tool, 1);
    expectNear(Kest::getVec3(track->segments.get(0)->normal), V(1, 0, 0));
}

// ---- display -------------------------------------------------------------------

TEST_F(EditTrackTest, SegmentRangesAndConstructionLines) {
    fourSegments();
    tool->setTrack(track);
    const std::vector<std::size_t>& r = Access::segRanges(*tool);
    const std::size_t nv = Access::trackLine(*tool).size();
    // Four segments need five bounds: segment i runs from vertex r[i] to r[i + 1], and neighbours
    // share the vertex between them. The last bound is therefore the last vertex, nv - 1.
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0], 0u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_LT(r[i], r[i + 1]) << i;
    EXPECT_EQ(r[4], nv - 1);
    // Each segment's last piece ends on its end point.
    for (std::uint64_t i = 0; i < 4; ++i) {
        const Ko::Vector3T<float> v = Access::trackLine(*tool)[r[i + 1]];
        expectNear(V(v), pos(i), 1e-4);
    }
    const std::vector<Ko::Vector3T<float>> deco = Access::decoLines(*tool);
    using F = Ko::Vector3T<float>;
    // Each two vertices make one separate line: three for the arc, two for each Bézier and none
    // for the straight segment. The arc's ends both lie in z = 0, and its axis piece has no
    // length.
    const std::vector<F> expected{
        F(10, 0, 0),  F(10, 5, 0),  F(10, 5, 0),  F(10, 5, 0),  F(10, 5, 0), F(15, 5, 0), // arc: radii, axis
        F(15, 5, 0),  F(15, 10, 0), F(15, 10, 0), F(20, 10, 0),                           // quadratic
        F(20, 10, 0), F(23, 10, 0), F(27, 10, 0), F(30, 10, 0),                           // cubic
    };
    ASSERT_EQ(deco.size(), expected.size());
    for (std::size_t i = 0; i < deco.size(); ++i) expectNear(V(deco[i]), V(expected[i]), 1e-5);
}

TEST_F(EditTrackTest, DrawsWithoutSegments) {
    show();
    focus();
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoModifier, Qt::NoButton);
    view.grabFramebuffer();
    EXPECT_EQ(Access::handles(*tool).size(), 1u); // the start's up-vector handle
    EXPECT_TRUE(Access::decoLines(*tool).empty());
    // The tool leaves the manager first and then frees its GL objects while the view still exists.
    view.getInputManager()->remove(*tool);
    tool->releaseGL(view);
}

TEST_F(EditTrackTest, DrawingAgainUploadsNothingAndReleasingFreesTheToolsNames) {
    fourSegments();
    show();
    focus();
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoModifier, Qt::NoButton);
    view.setGridType(KGL::Grid::TypeNone); // only the tool's buffers
    // The recorder and the GL calls it watches need a current context, so this comes before the
    // recorder is made.
    view.makeCurrent();
    KoTest::GLRecorder rec;
    view.grabFramebuffer();
    const int uploads = rec.bufferUploads();
    const std::set<GLuint> drawn = rec.liveBuffers();
    EXPECT_GT(uploads, 0);
    view.grabFramebuffer();
    EXPECT_EQ(rec.bufferUploads(), uploads); // nothing changed, nothing uploaded
    EXPECT_EQ(rec.liveBuffers(), drawn);

    // A moved end point changes the track line and the construction lines.
    const V end = pos(0) + V(0, 1, 0);
    track->segments.get(0)->pos.set({end.x, end.y, end.z});
    view.grabFramebuffer();
    const int again = rec.bufferUploads() - uploads;
    EXPECT_GT(again, 0);
    // More than none but fewer than for the first frame: buffers whose contents did not change
    // must not be sent again.
    EXPECT_LT(again, uploads);
    EXPECT_EQ(rec.liveBuffers(), drawn); // the buffers are reused

    // GL names can be deleted only with their context current, so it is made current again after
    // the grabs.
    view.makeCurrent();
    tool->releaseGL(view);
    EXPECT_TRUE(rec.liveBuffers().empty()) << rec.liveBuffers().size() << " of " << drawn.size() << " left";
    EXPECT_TRUE(rec.liveVertexArrays().empty());
}

} // namespace
