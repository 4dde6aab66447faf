// The track populating tool on an X server (the grid needs the view's GL
// context): the offsets' two forms, binding and the model's signals, the
// preview and the footprint sizes, the grips and the gestures.
#include "support/TestView.h"

#include <koTest/GLRecorder.h>
#include <koTest/QtApp.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Vertex.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Track.h>
#include <koTesuKestGUI/EditTrackPopulate.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The tests' look inside the tool.
struct EditTrackPopulateAccess {
    using Mode = EditTrackPopulate::Mode;
    // The references returned here and by trackGridOrig let a test write the tool's state, as
    // HandleSnapping does with the grid origin.
    static Mode& mode(EditTrackPopulate& t) { return t.mode; }
    static double& trackGridOrig(EditTrackPopulate& t) { return t.trackGridOrig; }
    static BBoxT<double> box(EditTrackPopulate& t) { return t.getBodyProtoBBox(); }
    // This and pivot refer to the tool's live state, so a test that compares before and after has
    // to copy the value first, as the rotation test does.
    static const Vector3T<double>& rotHandle(EditTrackPopulate& t) { return t.rotHandlePos; }
    static const Matrix4x4T<double>& pivot(EditTrackPopulate& t) { return t.pivotMat; }
    static Matrix4x4T<double> preview(EditTrackPopulate& t) { return t.getPreviewMat(); }
    static Matrix4x4T<double> trackOrig(EditTrackPopulate& t) { return t.getTrackOrig(); }
    // Asks what lies under the pointer and drops the hit position; the tests compare just the
    // mode.
    static Mode pick(EditTrackPopulate& t, QMouseEvent& e, MouseContext& ctx) {
        Vector3T<double> pos;
        return t.pick(e, ctx, pos);
    }
    // Gives whether the pointer met the track, and the length along it after snapping and
    // clamping; the two matrices are dropped.
    static std::pair<bool, double> pickTrackPos(EditTrackPopulate& t, MouseContext& ctx) {
        Matrix4x4T<double> w, l;
        return t.pickTrackPos(ctx, w, l);
    }
    static std::size_t connections(EditTrackPopulate& t) { return t.modelConnections.size(); }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Access = KGUI::EditTrackPopulateAccess;
using Mode = KGUI::EditTrackPopulate::Mode;
using Tool = KGUI::EditTrackPopulate;
using Ko::PtrT;
using Ko::RefT;
using KoTesuKestGUITest::TestView;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

/// A box-shaped prototype over the corners lo and hi.
RefT<Kest::BodyProto> boxProto(V lo, V hi) {
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    Kest::BodyProto::GeoManager m(*proto, "box");
    // Three points span the box: lo, hi and (hi.x, lo.y, lo.z). One triangle over them is enough
    // where a test needs just the bounding box.
    std::vector<float> v{float(lo.x), float(lo.y), float(lo.z), float(hi.x), float(hi.y),
                         float(hi.z), float(hi.x), float(lo.y), float(lo.z)};
    m.getVtxBuffer(Ko::Tesu::Vertex::TypePos) = Ko::Tesu::BufferT<float>(std::move(v));
    m.getTriIndexBuffers()[Ko::Tesu::Vertex::TypePos][RefT<Kest::GState>()] =
        Ko::Tesu::BufferT<unsigned>(std::vector<unsigned>{0, 1, 2});
    m.commit();
    return proto;
}

// One project with one straight track, 10 long, that carries one populate, in front of a 200 by
// 100 view. The constructor neither binds the tool nor shows the view, so the binding tests can
// run before anything is drawn; the others call start().
struct PopulateTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    RefT<Kest::Project> project{new Kest::Project()};
    RefT<Kest::Track> track{new Kest::Track()};
    RefT<Kest::TrackExtrude> populate{new Kest::TrackExtrude()};
    RefT<Tool> tool{new Tool()}; // before the view, which releases its GL
    TestView view;
    int updates = 0;
    Ko::Signal::Connection updateConn;

    PopulateTest() {
        // Puts the track's line from x = -5 to x = 5 at z = -10, so that its handles can be
        // reached by pixel.
        const M m = M::makeTranslation({-5, 0, -10});
        track->mat.set(std::vector<double>(m.m, m.m + 16));
        RefT<Kest::TrackLine> line(new Kest::TrackLine(V(10, 0, 0)));
        track->segments.add(PtrT<Ko::Kest::Object>(line.get()));
        project->bodies.add(PtrT<Ko::Kest::Object>(track.get()));
        track->extrudes.add(PtrT<Ko::Kest::Object>(populate.get()));
        view.setInputManager(RefT<KGUI::InputManager>(new KGUI::InputManager()));
        view.resizeTo(200, 100);
        view.scene.set({PtrT<Kest::DataClass>(project.get())});
        updateConn = tool->sigUpdate.connect([this](const Ko::SigVoidData&) { ++updates; });
    }
    ~PopulateTest() override {
        // Cut first, since taking the tool out of the manager may still send updates to the
        // counter.
        updateConn.disconnect();
        if (view.getInputManager()) view.getInputManager()->remove(*tool);
    }

    void show() {
        view.show();
        // A failed ASSERT here leaves show() alone, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QApplication::processEvents();
    }
    void focus() {
        // The tool gets its manager before it is bound, and the focus comes last, when it has a
        // populate to work on.
        tool->setInputManager(PtrT<KGUI::InputManager>(view.getInputManager().get()));
        tool->setTrackPopulate(populate);
        view.getInputManager()->focus(*tool);
    }
    /// Shows, focuses and lets the tool take the view.
    void start() {
        show();
        focus();
        // The tool takes a view at the first pointer move in it, not at the focus. The frame drawn
        // next brings up to date what drawing works out, such as the rotation handle.
        mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoButton);
        view.grabFramebuffer();
    }

    QPoint pixelOfWorld(const V& w) const {
        // Takes the point into the eye's frame, scales it onto the near plane and maps that to
        // pixels, with y turned downward. The 0.5 is there because a pixel's centre lies half a
        // pixel in: x = 0 in a symmetric view 200 wide gives 99.5, rounded to 100. The point must
        // lie before the eye, where c.z is negative.
        const Ko::FrustumT<double> f = view.makeViewFrust();
        const V c = f.mat.invert(1e-12).transformAffPos(w);
        const double x = c.x * f.znear / -c.z, y = c.y * f.znear / -c.z;
        return QPoint(static_cast<int>(std::lround((x - f.left) / (f.right - f.left) * view.width() - 0.5)),
                      static_cast<int>(std::lround((1.0 - (y - f.bottom) / (f.top - f.bottom)) * view.height() - 0.5)));
    }
    /// The pixel of the track point at a length.
    QPoint pixelAt(double len) const {
        // getPos gives a point in the track's own frame, so it goes through the track's matrix
        // first.
        return pixelOfWorld(Kest::getMat(track->mat).transformAffPos(track->getPos(len)));
    }
    bool mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
        return mouseIn(view, type, p, buttons);
    }
    /// An event of `in` through the tool's input manager.
    bool mouseIn(TestView& in, QEvent::Type type, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
        // In Qt a move has no button that caused it. The buttons held down are passed apart, and
        // the tests pass Qt::NoButton there for a release.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, button, buttons, in.modifiers);
        KGUI::MouseContext ctx = in.makeMouseContext(p);
        // The manager is that of the fixture's view even when the event comes from another view,
        // so one tool can follow the pointer from view to view.
        KGUI::InputManager& m = *view.getInputManager();
        if (type == QEvent::MouseButtonPress) return m.emitMouseButtonPress(in, e, ctx);
        if (type == QEvent::MouseButtonRelease) return m.emitMouseButtonRelease(in, e, ctx);
        return m.emitMouseMove(in, e, ctx);
    }
    /// Whether the view draws `t` with its own drawer.
    static bool drawsTrack(TestView& in, Kest::Track& t) {
        const RefT<KGL::DataClass> d = in.getKestGLMap().get(RefT<Kest::DataClass>(&t));
        // A missing drawer, or one of another kind, counts as not drawn.
        auto* glTrack = dynamic_cast<KGL::Track*>(d.get());
        return glTrack && glTrack->isVisible();
    }
    /// Counts the rebuilds of the track's generated prototype.
    int rebuilds(const std::function<void()>& act) {
        int n = 0;
        // A rebuild lets go of the old prototype first: count the new ones.
        auto conn = track->bodyProto.sigSet.connect([&](const auto&) { n += track->bodyProto.get() ? 1 : 0; });
        act();
        // The handler holds a reference to the local n, so it has to go before the return.
        conn.disconnect();
        return n;
    }
    bool key(int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        return view.getInputManager()->emitKeyPress(view, e);
    }
    Mode pickAt(QPoint p) {
        // The event is handed to pick alone and not sent through the manager, so no gesture
        // begins.
        QMouseEvent e(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        KGUI::MouseContext ctx = view.makeMouseContext(p);
        return Access::pick(*tool, e, ctx);
    }
    M mat(const Ko::Kest::MFieldReals& f) const { return Kest::getMat(f); }
};

// ---- offsets and binding -------------------------------------------------

TEST(PopulateOffsets, ResolvedAndWrittenInTheirOwnForm) {
    struct Case {
        double offset, resolved;
    };
    // The sign bit picks the form: without it the offset counts from the start, with it from the
    // end, so -0.0 is the end itself. Results are held within the length of 10: -3 gives 7, -15
    // gives 0 and not -5, and 12 gives 10.
    for (const Case& c : {Case{-0.0, 10}, Case{-15, 0}, Case{12, 10}, Case{-3, 7}, Case{4, 4}, Case{0, 0}})
        EXPECT_EQ(Tool::resolveOffset(c.offset, 10), c.resolved) << c.offset;
    // With a negative length the upper bound wins over 0.
    EXPECT_EQ(Tool::resolveOffset(-2, -5), -5);
    struct Write {
        double current, pos, written;
    };
    // The new value keeps the form of the current one: -0.0 moved to 7 is written as 7 - 10 = -3,
    // while 0 moved to 4 is written as 4. At the end itself the result has to be -0.0, or it would
    // turn into the start.
    for (const Write& w : {Write{-0.0, 10, -0.0}, Write{-0.0, 7, -3}, Write{0, 4, 4}, Write{-1, 0, -10}}) {
        const double v = Tool::offsetForm(w.current, w.pos, 10);
        EXPECT_EQ(v, w.written) << w.pos;
        // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign.
        EXPECT_EQ(std::signbit(v), std::signbit(w.written)) << w.pos;
    }
    // A new populate's end counts from the track's end by default.
    EXPECT_TRUE(std::signbit(RefT<Kest::TrackExtrude>(new Kest::TrackExtrude())->offsetEnd.get()));
}

TEST_F(PopulateTest, BindsOnlyAPopulateWhoseTrackIsInAProject) {
    RefT<Kest::Track> loose(new Kest::Track());
    RefT<Kest::TrackRepeat> other(new Kest::TrackRepeat());
    loose->repeats.add(PtrT<Ko::Kest::Object>(other.get()));
    // The track of this one is in no project, so the tool stays unbound; the refusal still sends
    // one update.
    tool->setTrackPopulate(other);
    EXPECT_FALSE(tool->getTrackPopulate());
    EXPECT_EQ(updates, 1);
    tool->setTrackPopulate(populate);
    EXPECT_EQ(tool->getTrackPopulate().get(), populate.get());
    // A signal added to or dropped from those the tool follows changes this number.
    EXPECT_EQ(Access::connections(*tool), 11u);
    // Before any view: the preview is placed, no drawer is touched.
    EXPECT_EQ(Access::preview(*tool), mat(track->mat));
}

TEST_F(PopulateTest, TheOldModelReachesNothingAfterUnbinding) {
    tool->setTrackPopulate(populate);
    tool->setTrackPopulate(RefT<Kest::TrackPopulate>());
    EXPECT_EQ(Access::connections(*tool), 0u);
    updates = 0;
    // The writes go to both the populate and the track, as a bound tool follows both.
    populate->offsetBegin.set(3);
    const M moved = M::makeTranslation({1, 2, 3});
    track->mat.set(std::vector<double>(moved.m, moved.m + 16));
    populate->mat.set(std::vector<double>(moved.m, moved.m + 16));
    EXPECT_EQ(updates, 0);
    tool->setTrackPopulate(populate);
    updates = 0;
    // Drops the fixture's reference to the bound tool, which this test has not given to the input
    // manager, and so destroys it. A connection left behind would call into it on the next write.
    tool = RefT<Tool>(new Tool());
    populate->offsetEnd.set(2); // the destroyed tool's connections are gone
    EXPECT_EQ(updates, 0);
}

TEST_F(PopulateTest, LeavingTheTrackEndsTheTool) {
    start();
    ASSERT_EQ(view.getInputManager()->getFocus().get(), tool.get());
    track->extrudes.remove(0, 1); // the populate leaves its track
    // What the tool set up has to go at once: the focus, the binding, the preview and the hiding
    // of the track's drawer.
    EXPECT_FALSE(view.getInputManager()->getFocus());
    EXPECT_FALSE(tool->getTrackPopulate());
    EXPECT_TRUE(view.auxScene.get().empty()); // the preview left the view
    EXPECT_TRUE(drawsTrack(view, *track));
}

TEST_F(PopulateTest, TheTrackItHasKeepsTheToolAnotherEndsIt) {
    start();
    ASSERT_FALSE(drawsTrack(view, *track));
    // The track's lists write the populate's "track"; a write of the track it
    // already has leaves the tool where it is.
    const Kest::FieldPtrDblLink::Stored same(populate->track.get());
    // Emitted by hand with the value the field already holds, so the model itself does not change.
    populate->track.sigSet.emit(Kest::FieldPtrDblLink::SigSetData(same));
    EXPECT_EQ(view.getInputManager()->getFocus().get(), tool.get());
    EXPECT_EQ(tool->getTrackPopulate().get(), populate.get());

    RefT<Kest::Track> other(new Kest::Track());
    project->bodies.add(PtrT<Ko::Kest::Object>(other.get()));
    // Adding the populate to another track's list moves it: its track field then points to the new
    // one, as the next line asserts.
    other->extrudes.add(PtrT<Ko::Kest::Object>(populate.get()));
    ASSERT_EQ(populate->track.get().get(), other.get());
    EXPECT_FALSE(view.getInputManager()->getFocus());
    // The drawer hidden is the one shown again, though the populate has
    // moved on by then.
    EXPECT_TRUE(drawsTrack(view, *track));
    EXPECT_TRUE(drawsTrack(view, *other));
}

TEST_F(PopulateTest, LettingGoRebuildsAGeneratedPrototypeOnce) {
    populate->bodyProto.set(PtrT<Ko::Kest::Object>(boxProto(V(-1, -2, 0), V(3, 1, 1)).get()));
    // A case says whether the track has a generated prototype, how the tool lets go, and how many
    // rebuilds that has to cause: one with such a prototype, none without.
    struct Case {
        bool generated;
        std::function<void(PopulateTest&)> letGo;
        int rebuilt;
    };
    const auto unbind = [](PopulateTest& t) { t.tool->setTrackPopulate(RefT<Kest::TrackPopulate>()); };
    const auto escape = [](PopulateTest& t) { t.key(Qt::Key_Escape); };
    const auto leave = [](PopulateTest& t) { t.track->extrudes.remove(0, 1); };
    for (const Case& c : {Case{true, unbind, 1}, Case{true, escape, 1}, Case{true, leave, 1}, Case{false, unbind, 0},
                          Case{false, escape, 0}}) {
        if (c.generated) {
            Ko::Log log;
            Ko::ErrorManager errors(log);
            Ko::Progress progress;
            track->updateBodyProto(errors, progress);
            ASSERT_TRUE(track->bodyProto.get());
        }
        start();
        // start() lies outside the count, so just the rebuilds caused by letting go are seen.
        EXPECT_EQ(rebuilds([&] { c.letGo(*this); }), c.rebuilt) << c.generated;
        EXPECT_FALSE(tool->getTrackPopulate());
        EXPECT_TRUE(drawsTrack(view, *track));
        // The leave case took the populate off the track, and the next case needs it back.
        if (populate->track.get().get() != track.get()) track->extrudes.add(PtrT<Ko::Kest::Object>(populate.get()));
        if (!c.generated) continue;
        // Back to no generated prototype for the next case.
        const PtrT<Kest::BodyProto> generated = track->bodyProto.get();
        track->bodyProto.set(PtrT<Ko::Kest::Object>());
        project->bodyProtos.remove(project->bodyProtos.findIndex(generated.get()), 1);
    }
}

TEST_F(PopulateTest, TheTrackDrawerIsHiddenInTheViewTheToolWorksIn) {
    // A second view of the same project has drawers of its own, so the one track can be hidden
    // here and drawn there.
    TestView second;
    second.setInputManager(RefT<KGUI::InputManager>(new KGUI::InputManager()));
    second.resizeTo(200, 100);
    second.scene.set({PtrT<Kest::DataClass>(project.get())});
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    show();
    focus(); // no view yet: nothing hidden, nothing shown
    EXPECT_TRUE(drawsTrack(view, *track));
    EXPECT_TRUE(view.auxScene.get().empty());
    mouseIn(view, QEvent::MouseMove, QPoint(1, 1), Qt::NoButton);
    EXPECT_FALSE(drawsTrack(view, *track));
    EXPECT_EQ(view.auxScene.size(), 1u);
    // Entering the second view makes the tool give the first one back: drawer, preview and grid.
    mouseIn(second, QEvent::MouseMove, QPoint(1, 1), Qt::NoButton);
    EXPECT_TRUE(drawsTrack(view, *track));
    EXPECT_TRUE(view.auxScene.get().empty());
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone);
    EXPECT_FALSE(drawsTrack(second, *track));
    EXPECT_EQ(second.auxScene.size(), 1u);
    // Removing the tool from the manager releases the view it was working in, here the second.
    view.getInputManager()->remove(*tool);
    EXPECT_TRUE(drawsTrack(second, *track));
    EXPECT_TRUE(second.auxScene.get().empty());
}

TEST_F(PopulateTest, ThePreviewFollowsTheModel) {
    start();
    ASSERT_EQ(view.auxScene.size(), 1u);
    const M place = M::makeTranslation({2, 1, 0});
    populate->mat.set(std::vector<double>(place.m, place.m + 16));
    // The preview is the track's origin frame times the populate's matrix. After the track moves,
    // trackOrig gives the new frame, so the same formula has to hold again.
    EXPECT_EQ(Access::preview(*tool), Access::trackOrig(*tool) * place);
    const M moved = M::makeTranslation({-4, 1, -10});
    track->mat.set(std::vector<double>(moved.m, moved.m + 16));
    EXPECT_EQ(Access::preview(*tool), Access::trackOrig(*tool) * place);
}

// ---- display ---------------------------------------------------------------

TEST_F(PopulateTest, FootprintSizeAndRotationHandle) {
    tool->setTrackPopulate(populate);
    const Ko::BBoxT<double> unit = Access::box(*tool);
    // Without a prototype the box reaches sqrt(0.75) from the origin, as a unit cube centred there
    // does: 3 * 0.5 * 0.5 = 0.75.
    EXPECT_NEAR(std::sqrt(std::max(unit.min.getSqrLength(), unit.max.getSqrLength())), std::sqrt(0.75), 1e-12);
    RefT<Kest::BodyProto> proto = boxProto(V(-1, -2, 0), V(3, 1, 1));
    populate->bodyProto.set(PtrT<Ko::Kest::Object>(proto.get()));
    const Ko::BBoxT<double> b = Access::box(*tool);
    const double s = std::sqrt(std::max(b.min.getSqrLength(), b.max.getSqrLength()));
    // The corner farther from the origin counts: (-1, -2, 0) has the squared length 5, and (3, 1,
    // 1) has 9 + 1 + 1 = 11. The tolerance is wider here because the vertices are floats.
    EXPECT_NEAR(s, std::sqrt(11.0), 1e-6);
    // Drawn: the handle at the circle's 0° point, grid normal z.
    tool->rotate.set(true);
    start();
    ASSERT_EQ(view.getGridNormal(), Ko::AxisZ);
    // Taken back into the pivot's frame, the handle lies at (s, 0), on the circle of that radius
    // at angle 0.
    const V h = Access::pivot(*tool).invertTR().transformAffPos(Access::rotHandle(*tool));
    EXPECT_NEAR(h.x, s, 1e-5);
    EXPECT_NEAR(h.y, 0, 1e-9);
}

TEST_F(PopulateTest, OffsetHandlesAndTheirOrder) {
    populate->offsetBegin.set(2);
    start();
    EXPECT_EQ(pickAt(pixelAt(2)), Mode::BeginGrip);
    // offsetEnd is untouched, and its default resolves to the full length of 10.
    EXPECT_EQ(pickAt(pixelAt(10)), Mode::EndGrip);
    tool->place.set(false);
    populate->offsetBegin.set(-0.0); // both at the end: the end handle wins
    EXPECT_EQ(pickAt(pixelAt(10)), Mode::EndGrip);
    populate->offsetBegin.set(0.0);
    EXPECT_EQ(pickAt(pixelAt(0)), Mode::BeginGrip); // the placement grip is off
}

TEST_F(PopulateTest, ATrackWithoutSegmentsHasNoHandles) {
    track->segments.clear();
    start();
    EXPECT_NO_THROW(view.grabFramebuffer());
    // The placement grip needs no segments; it sits at the track's own origin. With it switched
    // off below, nothing is left to pick there, so no offset handle lies beneath it.
    EXPECT_EQ(pickAt(pixelOfWorld(mat(track->mat).getTranslation())), Mode::PlaceGrip);
    tool->place.set(false);
    EXPECT_EQ(pickAt(pixelOfWorld(mat(track->mat).getTranslation())), Mode::None);
}

TEST_F(PopulateTest, DrawingAgainUploadsNothingAndReleasingFreesTheToolsNames) {
    tool->rotate.set(true);
    // start() is not used here because it draws a frame, and the first drawing has to fall to the
    // recorder to be counted.
    show();
    focus();
    mouse(QEvent::MouseMove, QPoint(1, 1), Qt::NoButton);
    view.setGridType(KGL::Grid::TypeNone); // only the tool's buffers
    view.makeCurrent();
    KoTest::GLRecorder rec;
    view.grabFramebuffer();
    const int uploads = rec.bufferUploads();
    const std::set<GLuint> drawn = rec.liveBuffers();
    EXPECT_EQ(drawn.size(), 3u);  // the track line, the square and the circle
    populate->offsetBegin.set(4); // handles are drawn from the model
    view.grabFramebuffer();
    EXPECT_EQ(rec.bufferUploads(), uploads);
    // A longer track: only its line again.
    track->segments.get(0)->pos.set({12.0, 0.0, 0.0});
    view.grabFramebuffer();
    // The longer line costs one upload into a buffer that exists already, so the set of names
    // stays the same.
    EXPECT_EQ(rec.bufferUploads(), uploads + 1);
    EXPECT_EQ(rec.liveBuffers(), drawn);
    // GL names can be deleted only with a context current that knows them, and the grab before may
    // have left none current.
    view.makeCurrent();
    tool->releaseGL(view);
    EXPECT_TRUE(rec.liveBuffers().empty());
    EXPECT_TRUE(rec.liveVertexArrays().empty());
}

// ---- gestures ----------------------------------------------------------------

TEST_F(PopulateTest, APressWithoutDragWritesNothing) {
    start();
    const QPoint grip = pixelAt(0);
    int writes = 0;
    // The matrix field is a list of reals, so a write to it shows up as sigReplace.
    auto conn = populate->mat.sigReplace.connect([&](const auto&) { ++writes; });
    ASSERT_TRUE(mouse(QEvent::MouseButtonPress, grip));
    EXPECT_EQ(Access::mode(*tool), Mode::PlaceGrip);
    // One pixel is too short a way to start a drag, so the press stays a PlaceGrip and does not
    // become a Place.
    mouse(QEvent::MouseMove, grip + QPoint(1, 0));
    mouse(QEvent::MouseButtonRelease, grip + QPoint(1, 0), Qt::NoButton);
    conn.disconnect();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(Access::mode(*tool), Mode::None);
}

TEST_F(PopulateTest, APlacementDragWritesOnceOnRelease) {
    start();
    const M before = mat(populate->mat);
    int writes = 0;
    auto conn = populate->mat.sigReplace.connect([&](const auto&) { ++writes; });
    mouse(QEvent::MouseButtonPress, pixelAt(0));
    // Far enough from the press to start the drag, which takes the mode from PlaceGrip to Place.
    mouse(QEvent::MouseMove, pixelAt(3) + QPoint(0, -20));
    ASSERT_EQ(Access::mode(*tool), Mode::Place);
    mouse(QEvent::MouseMove, pixelAt(4) + QPoint(0, -20));
    // Until the release, just the preview moves.
    EXPECT_EQ(writes, 0);
    const M dragged = Access::preview(*tool);
    EXPECT_NE(dragged, before);
    mouse(QEvent::MouseButtonRelease, pixelAt(4) + QPoint(0, -20), Qt::NoButton);
    EXPECT_EQ(writes, 1);
    // The preview is trackOrig times the populate's matrix, so the matrix to be written is the
    // inverse of trackOrig times the preview.
    const M expected = Access::trackOrig(*tool).invertTR() * dragged;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mat(populate->mat).m[i], expected.m[i], 1e-12) << i;
    conn.disconnect();

    // Escape during a drag: the preview goes back, nothing is written.
    const M placed = Access::preview(*tool);
    writes = 0;
    conn = populate->mat.sigReplace.connect([&](const auto&) { ++writes; });
    // The grip has moved with the placement, so the second press aims at its new position.
    mouse(QEvent::MouseButtonPress, pixelOfWorld(placed.getTranslation()));
    mouse(QEvent::MouseMove, pixelAt(8));
    EXPECT_EQ(Access::mode(*tool), Mode::Place);
    key(Qt::Key_Escape);
    conn.disconnect();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(Access::preview(*tool), placed);
    EXPECT_EQ(Access::mode(*tool), Mode::None);
}

TEST_F(PopulateTest, AHandleDragWritesPerMoveAndEscapeRestoresItsForm) {
    tool->place.set(false);
    start();
    std::vector<double> written;
    auto conn = populate->offsetEnd.sigSet.connect([&](const auto&) { written.push_back(populate->offsetEnd.get()); });
    mouse(QEvent::MouseButtonPress, pixelAt(10));
    ASSERT_EQ(Access::mode(*tool), Mode::EndGrip);
    mouse(QEvent::MouseMove, pixelAt(7));
    mouse(QEvent::MouseMove, pixelAt(6));
    // Two moves give two writes, and the press itself gives none. An offset handle writes as it
    // goes, unlike the placement, which waits for the release.
    EXPECT_EQ(written.size(), 2u);
    // Pixels are whole, so the pointer hits length 6 only roughly; the bounds leave room around 6
    // - 10 = -4.
    EXPECT_LT(populate->offsetEnd.get(), -3.0); // end-relative, about −4
    EXPECT_GT(populate->offsetEnd.get(), -5.0);
    key(Qt::Key_Escape);
    conn.disconnect();
    EXPECT_EQ(populate->offsetEnd.get(), 0.0);
    // The sign bit has to come back too, as 0.0 would put the end at the start of the track.
    EXPECT_TRUE(std::signbit(populate->offsetEnd.get()));
}

/// The rotation parts of two matrices agree.
void expectSameTurn(const M& a, const M& b, const std::string& what) {
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) EXPECT_NEAR(a(r, c), b(r, c), 1e-9) << what << " " << r << c;
}

TEST_F(PopulateTest, ARotationTurnsAboutThePivotAndWritesOnRelease) {
    tool->rotate.set(true);
    tool->place.set(false);
    start();
    // These are copies, since the gesture changes what the tool holds.
    const M pivot = Access::pivot(*tool), before = Access::preview(*tool);
    const V handle = Access::rotHandle(*tool);
    V axis;
    // The value of the grid normal's enum serves as the index of the axis.
    axis[static_cast<unsigned>(view.getGridNormal())] = 1;
    // A quarter turn on, right-handed about the grid normal.
    const M quarter = pivot * M::makeRotation(axis, Ko::DegreeT<double>(90.0)) * pivot.invertTR();
    int writes = 0;
    auto conn = populate->mat.sigReplace.connect([&](const auto&) { ++writes; });
    mouse(QEvent::MouseButtonPress, pixelOfWorld(handle));
    ASSERT_EQ(Access::mode(*tool), Mode::Rotate);
    // The pointer goes to where the handle will be after the turn.
    mouse(QEvent::MouseMove, pixelOfWorld(quarter.transformAffPos(handle)));
    EXPECT_EQ(writes, 0);
    mouse(QEvent::MouseButtonRelease, pixelOfWorld(quarter.transformAffPos(handle)), Qt::NoButton);
    conn.disconnect();
    EXPECT_EQ(writes, 1);
    // The turn acts in world space, so it stands to the left of the old preview; the inverse of
    // trackOrig then leads back to the populate's matrix.
    const M expected = Access::trackOrig(*tool).invertTR() * quarter * before;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(mat(populate->mat).m[i], expected.m[i], 1e-9) << i;
    // The pivot stays; the handle starts the circle again.
    EXPECT_EQ(Access::pivot(*tool), pivot);
    view.grabFramebuffer();
    const V after = Access::rotHandle(*tool);
    for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(after[i], handle[i], 1e-9) << i;
}

TEST_F(PopulateTest, ADraggedPlacementTakesTheGridsTurnOnlyWithOrient) {
    // A body without geometry shows its axes; with alignGrid the grid moves
    // onto it when the pointer is over them.
    RefT<Kest::Body> frame(new Kest::Body());
    // The frame is off the track and turned by 30 degrees, so that a taken position and a taken
    // turn can be told apart.
    const M frameMat = M::makeTranslation({-2, 2, -10}) * M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(30.0));
    frame->mat.set(std::vector<double>(frameMat.m, frameMat.m + 16));
    project->bodies.add(PtrT<Ko::Kest::Object>(frame.get()));
    view.drawModes.set(KGUI::View3d::DrawModes(KGUI::View3d::DrawModeBodies | KGUI::View3d::DrawModeCSEmptyBodies));
    tool->alignGrid.set(true);
    for (const bool orient : {false, true}) {
        tool->orient.set(orient);
        start();
        const M press = Access::preview(*tool);
        mouse(QEvent::MouseButtonPress, pixelAt(0));
        mouse(QEvent::MouseMove, pixelOfWorld(frameMat.getTranslation()));
        ASSERT_EQ(Access::mode(*tool), Mode::Place) << orient;
        // The grid takes the frame's turn in both passes; orient decides whether the dragged
        // preview does so too.
        expectSameTurn(view.getGridOrig(), frameMat, "grid");
        const M dragged = Access::preview(*tool);
        const V at = dragged.getTranslation();
        for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(at[i], frameMat.getTranslation()[i], 1e-6) << orient;
        expectSameTurn(dragged, orient ? frameMat : press, orient ? "orient on" : "orient off");
        // Puts the preview back, so the second pass starts from the same placement.
        key(Qt::Key_Escape);
    }
}

TEST_F(PopulateTest, ShiftDragsAlongTheDominantGridAxis) {
    start();
    const M press = Access::preview(*tool);
    ASSERT_EQ(view.getGridNormal(), Ko::AxisZ);
    struct Case {
        V to, kept;
    };
    // Whole grid steps, so that a tie stays one: ties go to the later axis.
    view.dGrid.set(1.0F);
    // A case gives a move in the placement's frame and the part that has to survive: (3, 1) keeps
    // x, (1, -3) keeps y by its size whatever the sign, and the tie (-2, 2) keeps y.
    for (const Case& c :
         {Case{V(3, 1, 0), V(3, 0, 0)}, Case{V(1, -3, 0), V(0, -3, 0)}, Case{V(-2, 2, 0), V(0, 2, 0)}}) {
        // The press comes without Shift and the key goes down before the move, so the test covers
        // Shift taken up during the gesture.
        view.modifiers = Qt::NoModifier;
        mouse(QEvent::MouseButtonPress, pixelOfWorld(press.getTranslation()));
        view.modifiers = Qt::ShiftModifier;
        mouse(QEvent::MouseMove, pixelOfWorld(press.transformAffPos(c.to)));
        ASSERT_EQ(Access::mode(*tool), Mode::Place);
        // The inverse of the press placement gives the offset in the frame the cases are written
        // in.
        const V local = press.invertTR().transformAffPos(Access::preview(*tool).getTranslation());
        for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(local[i], c.kept[i], 1e-6) << c.to.x << "," << c.to.y;
        // Escape drops the drag, so the next case starts from the same placement.
        key(Qt::Key_Escape);
    }
}

TEST_F(PopulateTest, NoDragWhereThePressRayRunsAlongTheGridPlane) {
    start();
    // The grid plane turned to hold the eye: the press ray, half a pixel
    // off the grip, meets the plane only behind the eye.
    view.lockGridNormal.set(true);
    ASSERT_EQ(view.getGridNormal(), Ko::AxisZ);
    // A turn of -90 degrees about x takes the placement's z axis to y. The plane normal to it is
    // then level, and at y = 0 it holds the eye.
    const M turned = M::makeRotation(V(1, 0, 0), Ko::DegreeT<double>(-90.0));
    populate->mat.set(std::vector<double>(turned.m, turned.m + 16));
    const M before = Access::preview(*tool);
    ASSERT_NEAR(before.getTranslation().y, 0, 1e-12); // level with the eye
    int writes = 0;
    auto conn = populate->mat.sigReplace.connect([&](const auto&) { ++writes; });
    const QPoint grip = pixelOfWorld(before.getTranslation());
    mouse(QEvent::MouseButtonPress, grip);
    ASSERT_EQ(Access::mode(*tool), Mode::PlaceGrip);
    // The placement test starts a drag with fewer pixels than this, so it is the missing hit on
    // the plane that holds the drag back here.
    mouse(QEvent::MouseMove, grip + QPoint(30, 0));
    EXPECT_EQ(Access::mode(*tool), Mode::PlaceGrip); // the drag did not start
    EXPECT_FALSE(view.getGridBox().valid);
    EXPECT_EQ(Access::preview(*tool), before);
    mouse(QEvent::MouseButtonRelease, grip + QPoint(30, 0), Qt::NoButton);
    conn.disconnect();
    EXPECT_EQ(writes, 0);
}

TEST_F(PopulateTest, HandleSnapping) {
    start();
    view.snapGrid.set(true);
    view.dGrid.set(0.5F);
    struct Case {
        double at, snapped;
    };
    // Snap points lie at 0.25 + 0.5 * k. Of 1.25 and 1.75, the length 1.3 is nearer to the first
    // and 1.65 to the second, and 9.8 goes to 9.75.
    for (const Case& c : {Case{1.3, 1.25}, Case{1.65, 1.75}, Case{9.8, 9.75}}) {
        Access::trackGridOrig(*tool) = 0.25;
        KGUI::MouseContext ctx = view.makeMouseContext(pixelAt(c.at));
        const auto hit = Access::pickTrackPos(*tool, ctx);
        ASSERT_TRUE(hit.first) << c.at;
        EXPECT_DOUBLE_EQ(hit.second, c.snapped) << c.at;
    }
    // Beyond the end: clamped.
    view.dGrid.set(4.0F);
    // Snap points are now 3, 7 and 11. The length 9.5 is nearest to 11, which is past the track's
    // end, and is cut to 10.
    Access::trackGridOrig(*tool) = 3;
    KGUI::MouseContext ctx = view.makeMouseContext(pixelAt(9.5));
    EXPECT_EQ(Access::pickTrackPos(*tool, ctx).second, 10.0);
}

TEST_F(PopulateTest, EscapeWhileIdleEndsTheTool) {
    start();
    ASSERT_EQ(view.getInputManager()->getFocus().get(), tool.get());
    // With no drag to cancel, Escape lets go of the tool itself, and the key counts as handled.
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(view.getInputManager()->getFocus());
    EXPECT_FALSE(tool->getTrackPopulate());
    EXPECT_EQ(view.getGridType(), KGL::Grid::TypeNone);
}

} // namespace
