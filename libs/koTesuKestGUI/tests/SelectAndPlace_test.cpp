// The select-and-place tool offscreen: its keys, the grab-frame count that
// only the tool may write, and what it sets up when made.
#include "support/FrameModel.h"
#include "support/TestView.h"
#include "support/TinyModel.h"

#include <koGUI/AppHelpers.h>
#include <koTest/QtApp.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGUI/DataClass.h>
#include <koTesuKestGUI/SelectAndPlace.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The tests' look inside the tool.
struct SelectAndPlaceAccess {
    // Handed out for writing, like the matrices below. An assignment raises no signal and runs no
    // handler, so a test can put the tool in the middle of a drag without any mouse events.
    static int& state(SelectAndPlace& t) { return t.state; }
    static Matrix4x4T<double>& baseMat(SelectAndPlace& t) { return t.baseMat; }
    static Matrix4x4T<double>& placeMat(SelectAndPlace& t) { return t.placeMat; }
    static void setCount(SelectAndPlace& t, int n) {
        // The count refuses writes unless this lock is held. The lock ends with the function,
        // after which a plain set() throws again.
        LockBool lock(t.refCSLock);
        t.nRefCSDrag.set(n);
    }
    static const QTimer& scrollTimer(const SelectAndPlace& t) { return t.pickMenuScroll; }
    static const Ko::Tesu::Kest::Frame& touchPoint(const SelectAndPlace& t) { return t.touchPoint; }
    static const HUDLineBuffer& footprint(const SelectAndPlace& t) { return t.footprintGeom; }
    static const HUDLineBuffer& ring(const SelectAndPlace& t) { return t.ringGeom; }
    // Null releases the tool from its view. A test that binds a view of its own has to do this
    // before that view goes.
    static void bind(SelectAndPlace& t, View3d* v) { t.setView3d(v); }
    static const BBoxT<double>& box(const SelectAndPlace& t) { return t.box; }
    static void updateBBox(SelectAndPlace& t) { t.updateBBox(); }
    static Matrix4x4T<double>& rotCenter(SelectAndPlace& t) { return t.rotCenter; }
    static const Vector3T<double>& rotGripPos(const SelectAndPlace& t) { return t.rotGripPos; }
    static DegreeT<double>& rotAngle0(SelectAndPlace& t) { return t.rotAngle0; }
    static DegreeT<double>& rotAngle(SelectAndPlace& t) { return t.rotAngle; }
    using Grip = SelectAndPlace::Grip;
    static std::vector<Grip> grips(const SelectAndPlace& t) { return t.getGrips(); }
    static Matrix4x4T<double> footprintMat(const SelectAndPlace& t) { return t.getFootprintMat(); }
    static Matrix4x4T<double> ringMat(const SelectAndPlace& t) { return t.getRingMat(); }
    static std::vector<SelectAndPlace::RefCS>& refCSes(SelectAndPlace& t) { return t.refCSes; }
    static void makeRefCSes(SelectAndPlace& t) { t.makeRefCSes(); }
    static const std::vector<RefT<Kest::Frame>>& matchFrames(const SelectAndPlace& t) { return t.matchFrames; }
    static void seed(SelectAndPlace& t, std::uint32_t seed) { t.setRandomSeed(seed); }
    // Runs a single relaxation step. True means the labels are still moving, so a caller repeats
    // it until it gives false.
    static bool relax(SelectAndPlace& t) { return t.updateRefCSLabels(); }
    static void paintHUD(SelectAndPlace& t, View3d& v, Context& ctx) { t.onPaintHUD(v, ctx); }
    // The result is the frame under the cursor, or null. The placement in the world and the one
    // relative to the grid come back through the two matrix arguments.
    static RefT<Kest::Class> isectMatchFrames(SelectAndPlace& t, MouseContext& ctx, Matrix4x4T<double>& place,
                                              Matrix4x4T<double>& local) {
        return t.isectMatchFrames(ctx, place, local);
    }
    static void initPlace(SelectAndPlace& t, const Matrix4x4T<double>& grab) { t.initPlace(grab); }
    // The flag tells whether a placement was found, and the reference names the object that was
    // hit. The two are separate because a hit on the grab grip has no object.
    static std::pair<bool, RefT<Kest::Class>> pickPlace(SelectAndPlace& t, MouseContext& ctx, Matrix4x4T<double>& place,
                                                        Matrix4x4T<double>& local, bool useMatch) {
        return t.pickPlace(ctx, place, local, useMatch);
    }
    static void commitRotation(SelectAndPlace& t) { t.commitRotation(); }
    static View3d* boundView(const SelectAndPlace& t) { return t.view.get(); }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace KGUI = Ko::Tesu::Kest::GUI;
using Access = KGUI::SelectAndPlaceAccess;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;
namespace Kest = Ko::Tesu::Kest;
using KoTesuKestGUITest::addFrame;
using KoTesuKestGUITest::addMatch;
using KoTesuKestGUITest::makeBody;
using KoTesuKestGUITest::makeSquareProto;
using KoTesuKestGUITest::ptr;

// Multiplied to the right of a translation, this turns a frame in its own place: the origin of
// makeTranslation({1, 0, 0}) * rotZ(90) remains (1, 0, 0).
M rotZ(double degrees) { return M::makeRotation(V(0, 0, 1), Ko::DegreeT<double>(degrees)); }

void expectNear(const V& a, const V& b, double eps, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, eps) << what;
    EXPECT_NEAR(a.y, b.y, eps) << what;
    EXPECT_NEAR(a.z, b.z, eps) << what;
}

struct SelectAndPlaceTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    // Members are destroyed in reverse order, so the tool and the manager are gone before the
    // view.
    KoTesuKestGUITest::TestView view;
    RefT<KGUI::InputManager> manager{new KGUI::InputManager()};
    RefT<KGUI::SelectAndPlace> tool{new KGUI::SelectAndPlace()};

    // Key events reach the tool through the manager, which passes them to the focused tool.
    // Without this step press() would not get to it.
    SelectAndPlaceTest() { manager->focus(*tool); }

    // The result tells whether the tool took the key, which is not the same as whether the key
    // changed anything.
    bool press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, modifiers);
        return manager->emitKeyPress(view, e);
    }
};

TEST_F(SelectAndPlaceTest, StartsWithItsDefaults) {
    EXPECT_TRUE(tool->place.get());
    EXPECT_TRUE(tool->rotate.get());
    EXPECT_FALSE(tool->match.get());
    EXPECT_FALSE(tool->matchMutual.get());
    EXPECT_FALSE(tool->alignGrid.get());
    EXPECT_FALSE(tool->orient.get());
    EXPECT_EQ(tool->iRefCSDrag.get(), 0);
    EXPECT_EQ(tool->nRefCSDrag.get(), 0);
    EXPECT_EQ(tool->frameMode.get(), KGUI::SelectAndPlace::Frames);
    EXPECT_EQ(Access::state(*tool), 0);
    EXPECT_EQ(Access::scrollTimer(*tool).interval(), 50);
    EXPECT_EQ(Access::touchPoint(*tool).name.get(), "Touch Point");

    const auto& square = Access::footprint(*tool).getVertices();
    ASSERT_EQ(square.size(), 5u);
    EXPECT_EQ(square.front(), square.back()) << "closed";
    const auto& ring = Access::ring(*tool).getVertices();
    ASSERT_EQ(ring.size(), 74u);
    // Points 0 to 72 go round the unit circle in steps of 5 degrees, 72 * 5 = 360, so the last one
    // closes the ring. Point 18 is at 90 degrees, hence y = 1, and point 73 is the centre.
    for (std::size_t i = 0; i < 73; ++i) EXPECT_NEAR(std::hypot(ring[i].x, ring[i].y), 1.0, 1e-6) << i;
    EXPECT_NEAR(ring[18].y, 1.0, 1e-6) << "5 degree steps";
    EXPECT_EQ(ring.back(), (Ko::Vector3T<float>(0, 0, 0))) << "the radius line ends at the centre";
}

TEST_F(SelectAndPlaceTest, CountIsReadOnlyFromOutside) {
    Access::setCount(*tool, 4);
    EXPECT_EQ(tool->nRefCSDrag.get(), 4);
    // The refused write must leave no trace, so the value is read again after the exception.
    EXPECT_THROW(tool->nRefCSDrag.set(7), Ko::ErrorPropLocked);
    EXPECT_EQ(tool->nRefCSDrag.get(), 4);
}

TEST_F(SelectAndPlaceTest, DigitsAndSpacePickTheGrabFrame) {
    struct Case {
        int n, index, key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // A digit goes on from the current index to the next one ending in that digit: from 1 among
    // 12, digit 0 gives 10 and digit 1 gives 11. Digit 7 among three has no match and leaves the
    // index at 1. Space steps forward and Shift with Space backward, both wrapping round: 2 goes
    // to 0 and 0 goes to 2 among three. With no candidates the index stays 0.
    const Case cases[] = {
        {12, 1, Qt::Key_0, Qt::NoModifier, 10},      {12, 1, Qt::Key_5, Qt::NoModifier, 5},
        {12, 1, Qt::Key_1, Qt::NoModifier, 11},      {12, 2, Qt::Key_3, Qt::NoModifier, 3},
        {3, 1, Qt::Key_7, Qt::NoModifier, 1},        {3, 0, Qt::Key_2, Qt::NoModifier, 2},
        {0, 0, Qt::Key_Space, Qt::NoModifier, 0},    {0, 0, Qt::Key_Space, Qt::ShiftModifier, 0},
        {3, 2, Qt::Key_Space, Qt::NoModifier, 0},    {3, 0, Qt::Key_Space, Qt::ShiftModifier, 2},
        {3, 1, Qt::Key_Space, Qt::ShiftModifier, 0}, {1, 0, Qt::Key_Space, Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        Access::setCount(*tool, c.n);
        tool->iRefCSDrag.set(c.index);
        // The key counts as taken even where the index stays the same, as for digit 7 among three
        // or Space with no candidates.
        EXPECT_TRUE(press(c.key, c.modifiers));
        EXPECT_EQ(tool->iRefCSDrag.get(), c.expected) << "n " << c.n << " index " << c.index << " key " << c.key;
    }
}

TEST_F(SelectAndPlaceTest, LettersToggleThroughTheSetters) {
    struct Case {
        int key;
        Ko::PropT<bool>* prop;
    };
    const Case cases[] = {{Qt::Key_M, &tool->match},
                          {Qt::Key_F, &tool->alignGrid},
                          {Qt::Key_O, &tool->orient},
                          {Qt::Key_P, &tool->place},
                          {Qt::Key_R, &tool->rotate}};
    for (const Case& c : cases) {
        int sets = 0;
        // Counting the signal shows that the key goes through the property's setter, so that
        // listeners hear of it. A value changed behind the setter would pass the checks on get()
        // alone.
        auto connection = c.prop->sigSet.connect([&sets](const auto&) { ++sets; });
        const bool before = c.prop->get();
        EXPECT_TRUE(press(c.key));
        EXPECT_EQ(c.prop->get(), !before);
        EXPECT_TRUE(press(c.key, Qt::ShiftModifier)) << "letters regardless of Shift";
        EXPECT_EQ(c.prop->get(), before);
        EXPECT_EQ(sets, 2);
        // The slot refers to the local counter of this round, so it has to be cut off before the
        // counter goes out of scope.
        connection.disconnect();
    }
    // Keys the tool has no use for are reported as not taken.
    EXPECT_FALSE(press(Qt::Key_X));
    EXPECT_FALSE(press(Qt::Key_Return));
}

TEST_F(SelectAndPlaceTest, EscapeDropsThePreviewOnly) {
    M base;
    base.setTranslation(Ko::Vector3T<double>(1, 2, 3));
    M moved;
    moved.setTranslation(Ko::Vector3T<double>(4, 5, 6));
    Access::baseMat(*tool) = base;
    Access::placeMat(*tool) = moved;
    // A state other than 0 stands for an operation in progress, so that there is something for
    // Escape to cancel.
    Access::state(*tool) = 6;
    view.matHL2.set(moved);
    int updates = 0;
    auto connection = tool->sigUpdate.connect([&updates](const auto&) { ++updates; });

    EXPECT_TRUE(press(Qt::Key_Escape));
    EXPECT_EQ(Access::state(*tool), 0);
    // The placement falls back to the grab matrix, which itself stays as it was, and the preview
    // matrix of the view returns to the identity. Listeners are told once, not once for each
    // value.
    EXPECT_EQ(Access::placeMat(*tool), base);
    EXPECT_EQ(view.matHL2.get(), M());
    EXPECT_EQ(updates, 1);
    connection.disconnect();
}

// ---- bound to a view: box, manipulator, grips --------------------------------

/// A square body at (2, 0, 0) with frames of roles "a", "b" and "c", the tool
/// bound to the view.
struct ModelTest : SelectAndPlaceTest {
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> body = makeBody(*proto, M::makeTranslation({2, 0, 0}));
    // Frame matrices are relative to the body. The body is at (2, 0, 0), so in the world fa is at
    // (2, 0, 1), fb at (3, 0, 0) turned by 90 degrees, and fc at (2, 1, 0).
    RefT<Kest::Frame> fa = addFrame(*body, M::makeTranslation({0, 0, 1}), "a");
    RefT<Kest::Frame> fb = addFrame(*body, M::makeTranslation({1, 0, 0}) * rotZ(90), "b");
    RefT<Kest::Frame> fc = addFrame(*body, M::makeTranslation({0, 1, 0}), "c");

    ModelTest() {
        view.resizeTo(200, 100);
        // The camera is on the z axis at z = 10 and looks down it through pixel (100, 50), the
        // centre of the 200 by 100 view. Of two objects on that ray the one with the larger z is
        // nearer.
        view.matCam.set(M::makeTranslation({0, 0, 10}));
        Access::bind(*tool, &view);
    }
    // Runs before the members are destroyed, so the tool is released while the view still exists.
    ~ModelTest() override { Access::bind(*tool, nullptr); }
    void select(const std::vector<Ko::PtrT<Ko::Kest::Object>>& objects) {
        view.setSelection(objects.begin(), objects.end());
    }
    // Reduces the candidates to raw pointers in list order, so a test can compare content and
    // order with one expected list.
    std::vector<const Kest::Class*> candidates() {
        std::vector<const Kest::Class*> out;
        for (const auto& r : Access::refCSes(*tool)) out.push_back(r.obj.get());
        return out;
    }
    const Kest::Class* touch() { return &Access::touchPoint(*tool); }
};

TEST_F(ModelTest, SelectingABodyCentresTheManipulator) {
    // A rotation left over from before, so the check below proves that selecting resets the axes
    // as well as the centre.
    Access::rotCenter(*tool) = rotZ(30);
    select({ptr(body)});
    const Ko::BBoxT<double>& box = Access::box(*tool);
    ASSERT_TRUE(box.valid);
    EXPECT_EQ(Access::rotCenter(*tool), M::makeTranslation(box.getCenter())) << "world axes at the centre";
    const V size = box.getSize();
    // One length serves all decorations: the largest extent of the box. For a box of 3 by 1 by 1
    // the footprint has side 3 and the ring radius 1.5.
    const double s = std::max({size.x, size.y, size.z});
    EXPECT_GE(s, view.minBoxSize.get());
    // Grid normal z: the ring grip lies along x.
    expectNear(Access::rotGripPos(*tool), box.getCenter() + V(s / 2, 0, 0), 1e-6, "ring grip");
    // The footprint is a square of side s in the grid plane through the
    // centre, the ring has radius s / 2 about the rotation centre.
    const M f = Access::footprintMat(*tool);
    // The footprint's own corners run from -1 to 1, so the matrix scales by s / 2 and the diagonal
    // between opposite corners is (s, s).
    expectNear(f.transformAffPos({1, 1, 0}) - f.transformAffPos({-1, -1, 0}), V(s, s, 0), 1e-12, "footprint");
    expectNear(f.transformAffPos({0, 0, 0}), box.getCenter(), 1e-12, "footprint centre");
    expectNear(Access::ringMat(*tool).transformAffPos({1, 0, 0}), Access::rotGripPos(*tool), 1e-6, "ring");
}

TEST_F(ModelTest, ThinSelectionsGetTheMinimumExtent) {
    // This body has no prototype and so no geometry. Its box starts as the single point (1, 2, 3)
    // and becomes (0, 1, 2) to (2, 3, 4) with the minimum of 2.
    RefT<Kest::Body> bare(new Kest::Body());
    bare->mat.set(16, M::makeTranslation({1, 2, 3}).m);
    // Set before selecting, since the box is worked out when the selection changes.
    view.minBoxSize.set(2.0);
    select({ptr(bare)});
    const Ko::BBoxT<double>& box = Access::box(*tool);
    ASSERT_TRUE(box.valid);
    EXPECT_EQ(box.getSize(), V(2, 2, 2)) << "exactly the minimum on every axis";
    EXPECT_EQ(box.getCenter(), V(1, 2, 3));
}

TEST_F(ModelTest, ATrackWidensTheBoxByItsTessellation) {
    RefT<Kest::Track> track(new Kest::Track());
    track->mat.set(16, M::makeTranslation({1, 0, 0}).m);
    // The end points are in the track's coordinates and not relative to the previous segment:
    // shifted by (1, 0, 0) the track runs from (1, 0, 0) to (5, 0, 0) and on to (5, 3, 0). Adding
    // them up would reach x = 9.
    track->segments.add(RefT<Ko::Kest::Object>(RefT<Kest::TrackLine>(new Kest::TrackLine(V(4, 0, 0)))));
    track->segments.add(RefT<Ko::Kest::Object>(RefT<Kest::TrackLine>(new Kest::TrackLine(V(4, 3, 0)))));
    select({ptr(track)});
    const Ko::BBoxT<double>& box = Access::box(*tool);
    ASSERT_TRUE(box.valid);
    // The track is flat in z, so the minimum extent widens that axis evenly to -0.5 and 0.5. The
    // other two axes are long enough and stay as measured.
    expectNear(box.min, V(1, 0, -0.5), 1e-5, "min");
    expectNear(box.max, V(5, 3, 0.5), 1e-5, "max");
}

TEST_F(ModelTest, TheBoxFollowsTheSelectedBodiesOnly) {
    select({ptr(body)});
    const V centre = Access::box(*tool).getCenter();
    int updates = 0;
    auto connection = tool->sigUpdate.connect([&updates](const auto&) { ++updates; });
    body->mat.set(16, M::makeTranslation({2, 5, 0}).m);
    expectNear(Access::box(*tool).getCenter(), centre + V(0, 5, 0), 1e-6, "moved with the body");
    // Only a lower bound, because one move may be announced more than twice. The exact count is
    // checked on the unchanged box below.
    EXPECT_GE(updates, 2) << "box and decoration";
    updates = 0;
    Access::updateBBox(*tool);
    EXPECT_EQ(updates, 1) << "an unchanged box redraws no decoration";

    RefT<Kest::Body> other = makeBody(*proto, M::makeTranslation({-3, 0, 0}));
    // Replaces the selection, so the tool has to stop listening to the first body. The counter is
    // cleared afterwards, because the new selection causes updates of its own.
    select({ptr(other)});
    updates = 0;
    body->mat.set(16, M::makeTranslation({9, 9, 9}).m);
    EXPECT_EQ(updates, 0) << "a body that left the selection is no longer watched";
    connection.disconnect();
}

TEST_F(ModelTest, GripsFollowTheState) {
    // Collects only the fill colours, in the order of the grips, so both the number and the kind
    // of grips are checked in one comparison.
    const auto colours = [&] {
        std::vector<Ko::Vector4T<float>> out;
        for (const auto& g : Access::grips(*tool)) out.push_back(g.fill);
        return out;
    };
    const Ko::Vector4T<float> red(1, 0, 0, 1), green(0, 0.8F, 0, 1), blue(0, 0, 0.8F, 1), yellow(1, 1, 0, 1);
    using C = std::vector<Ko::Vector4T<float>>;
    struct Case {
        bool selected;
        int state;
        bool rotate;
        C fills;
    };
    // In states 0 and 1 the grips need both a selection and the rotate switch. From state 2 on the
    // state alone decides, which is why those rows vary the other two values without effect.
    const Case cases[] = {
        {true, 0, true, {blue, yellow}},
        {true, 1, true, {blue, yellow}},
        {true, 0, false, {}},
        {false, 0, true, {}},
        {true, 2, false, {red, green}},
        {false, 3, true, {red, green}},
        {true, 4, false, {blue, green}},
        {false, 5, true, {}},
        {true, 6, true, {blue}},
    };
    for (const Case& c : cases) {
        if (c.selected)
            select({ptr(body)});
        else
            select({});
        tool->rotate.set(c.rotate);
        // Written last, because switching rotate off runs a handler that looks at the state and
        // can change the matrices.
        Access::state(*tool) = c.state;
        EXPECT_EQ(colours(), c.fills) << "state " << c.state << " rotate " << c.rotate << " selected " << c.selected;
    }
    select({ptr(body)});
    Access::state(*tool) = 2;
    Access::baseMat(*tool) = M::makeTranslation({1, 2, 3});
    Access::placeMat(*tool) = M::makeTranslation({4, 5, 6});
    const auto grips = Access::grips(*tool);
    ASSERT_EQ(grips.size(), 2u);
    // With the two matrices set apart, the positions show which grip belongs to which: red follows
    // baseMat and green follows placeMat.
    EXPECT_EQ(grips[0].pos, V(1, 2, 3)) << "the grab grip";
    EXPECT_EQ(grips[1].pos, V(4, 5, 6)) << "the placement grip";
}

// ---- grab frames -------------------------------------------------------------

TEST_F(ModelTest, ABodyWithThreeFramesGivesFourCandidates) {
    select({ptr(body)});
    // The touch point comes first, followed by the frames in the order in which they were added to
    // the body. The position in this list is the number that labels, digits and iRefCSDrag use.
    EXPECT_EQ(candidates(), (std::vector<const Kest::Class*>{touch(), fa.get(), fb.get(), fc.get()}));
    const auto& refs = Access::refCSes(*tool);
    for (std::size_t i = 0; i < refs.size(); ++i) {
        EXPECT_EQ(refs[i].index, i);
        EXPECT_EQ(refs[i].text, QString::number(i));
        EXPECT_FALSE(refs[i].visible);
        EXPECT_NEAR(std::hypot(refs[i].dir.x, refs[i].dir.y), 1.0, 1e-6);
        EXPECT_FALSE(refs[i].rect.isEmpty()) << "the text's box in the view's font";
    }
    EXPECT_EQ(refs[2].mat, fb->getMat());
    EXPECT_EQ(tool->nRefCSDrag.get(), 4);
    EXPECT_EQ(tool->iRefCSDrag.get(), 0);

    Access::bind(*tool, nullptr);
    // Without a view the list is emptied and the count drops to 0 with it, so no stale index range
    // is left behind.
    Access::makeRefCSes(*tool);
    EXPECT_TRUE(candidates().empty()) << "no view, no candidates";
    EXPECT_EQ(tool->nRefCSDrag.get(), 0);
}

TEST_F(ModelTest, FrameModeChoosesTheCandidates) {
    RefT<Kest::Body> bare(new Kest::Body());
    // This body has no prototype, which is what EmptyBodies goes by: it is listed there even
    // though it carries a frame.
    bare->mat.set(16, M::makeTranslation({5, 5, 5}).m);
    RefT<Kest::Frame> fbare = addFrame(*bare, M::makeTranslation({0, 0, 2}), "");
    RefT<Kest::JointFix> joint(new Kest::JointFix());
    joint->mat.set(16, M::makeTranslation({7, 0, 0}).m);
    select({ptr(body), ptr(bare), ptr(joint)});
    using SP = KGUI::SelectAndPlace;
    using L = std::vector<const Kest::Class*>;
    struct Case {
        int mode;
        L expected;
    };
    // The touch point stays in every mode, even with no flag set. The others follow the selection
    // order, each body directly before its own frames, whatever the order of the flags. All
    // matrices differ here, so no candidate is dropped as a copy of another.
    const Case cases[] = {
        {SP::Frames, {touch(), fa.get(), fb.get(), fc.get(), fbare.get()}},
        {SP::Bodies, {touch(), body.get(), bare.get()}},
        {SP::EmptyBodies, {touch(), bare.get()}},
        {SP::Joints, {touch(), joint.get()}},
        {SP::Bodies | SP::Frames | SP::Joints,
         {touch(), body.get(), fa.get(), fb.get(), fc.get(), bare.get(), fbare.get(), joint.get()}},
        {0, {touch()}},
    };
    for (const Case& c : cases) {
        tool->frameMode.set(SP::FrameModes(c.mode));
        Access::makeRefCSes(*tool);
        EXPECT_EQ(candidates(), c.expected) << "mode " << c.mode;
        EXPECT_EQ(tool->nRefCSDrag.get(), static_cast<int>(c.expected.size()));
    }
}

TEST_F(ModelTest, ACopyOfACandidateIsSkippedExceptAtTheTouchPoint) {
    // Only 1e-11 away from fb and turned the same way. The comparison has a tolerance, so this
    // counts as the same place, where an exact one would list both.
    RefT<Kest::Frame> twin = addFrame(*body, M::makeTranslation({1, 0, 1e-11}) * rotZ(90), "twin");
    // At (-2, 0, 0) in the body this frame lies at the world origin, where the touch point starts.
    // It is still listed, because the touch point moves to wherever the user grabs.
    RefT<Kest::Frame> atTouch = addFrame(*body, M::makeTranslation({-2, 0, 0}), "touch");
    select({ptr(body)});
    ASSERT_EQ(Access::refCSes(*tool)[0].mat, atTouch->getMat()) << "the touch point starts at the origin";
    EXPECT_EQ(candidates(), (std::vector<const Kest::Class*>{touch(), fa.get(), fb.get(), fc.get(), atTouch.get()}));
}

TEST_F(ModelTest, MatchingOffersOnlyFramesWithRolesOrEntries) {
    RefT<Kest::Frame> plain = addFrame(*body, M::makeTranslation({0, 0, 3}), "");
    RefT<Kest::Frame> withEntry = addFrame(*body, M::makeTranslation({0, 0, 4}), "");
    // An entry makes a frame useful for matching even without a role of its own. The plain frame
    // has neither, and the touch point has no role either, so both are left out.
    addMatch(*withEntry, "x");
    select({ptr(body)});
    tool->match.set(true);
    EXPECT_EQ(candidates(), (std::vector<const Kest::Class*>{fa.get(), fb.get(), fc.get(), withEntry.get()}));
    EXPECT_EQ(tool->nRefCSDrag.get(), 4);
}

TEST_F(ModelTest, MutualMatchingNeedsEntriesOnBothFrames) {
    struct Case {
        bool refEntry, targetEntry, mutual, offered;
    };
    // Without mutual, an entry on either of the two frames is enough. With mutual, both frames
    // must name each other's role.
    const Case cases[] = {
        {false, false, false, false}, {true, false, false, true}, {false, true, false, true}, {true, true, false, true},
        {true, false, true, false},   {false, true, true, false}, {true, true, true, true},
    };
    for (const Case& c : cases) {
        RefT<Kest::Body> dragged = makeBody(*proto, M::makeTranslation({5, 5, 0}));
        RefT<Kest::Frame> ref = addFrame(*dragged, M(), "a");
        // An entry names the role of the partner: ref has role a and looks for b, while the target
        // has role b and looks for a.
        if (c.refEntry) addMatch(*ref, "b");
        // A frame of the dragged body that would fit is never offered.
        RefT<Kest::Frame> own = addFrame(*dragged, M(), "b");
        addMatch(*own, "a");
        RefT<Kest::Body> target = makeBody(*proto);
        RefT<Kest::Frame> f = addFrame(*target, M(), "b");
        addMatch(*f, "z"); // only frames that own entries are looked at
        if (c.targetEntry) addMatch(*f, "a");
        view.scene.set({Ko::PtrT<Kest::DataClass>(dragged), Ko::PtrT<Kest::DataClass>(target)});
        select({ptr(dragged)});
        tool->matchMutual.set(c.mutual);
        tool->match.set(true);
        // While matching, the touch point is not offered, so the dragged frame is candidate 0 and
        // is the one being matched.
        ASSERT_EQ(Access::refCSes(*tool).front().obj.get(), ref.get());
        const auto& frames = Access::matchFrames(*tool);
        EXPECT_EQ(frames.size(), c.offered ? 1u : 0u)
            << "ref entry " << c.refEntry << " target entry " << c.targetEntry << " mutual " << c.mutual;
        if (!frames.empty()) {
            EXPECT_EQ(frames.front().get(), f.get());
        }
        // Matching is switched off and the scene emptied before this round's bodies go, so the
        // next round starts without targets from this one.
        tool->match.set(false);
        view.scene.set({});
    }
}

TEST_F(ModelTest, PlacementSnapsOntoTheNearerMatchingFrame) {
    RefT<Kest::Body> dragged = makeBody(*proto, M::makeTranslation({5, 5, 0}));
    RefT<Kest::Frame> ref = addFrame(*dragged, M(), "a");
    // Half a unit up and turned by 45 degrees, so the order of the factors and a missing inverse
    // both show in the results below.
    const M l1 = M::makeTranslation({0, 0, 0.5}) * rotZ(45);
    RefT<Kest::Body> far = makeBody(*proto);
    RefT<Kest::Frame> ffar = addFrame(*far, M(), "b");
    RefT<Kest::FrameMatch> mfar = addMatch(*ffar, "a", l1);
    // At z = 1 this body is closer to the camera at z = 10 than far at z = 0, and both frames lie
    // on the same ray.
    RefT<Kest::Body> near = makeBody(*proto, M::makeTranslation({0, 0, 1}));
    RefT<Kest::Frame> fnear = addFrame(*near, M(), "b");
    RefT<Kest::FrameMatch> mnear = addMatch(*fnear, "a", l1);
    view.scene.set(
        {Ko::PtrT<Kest::DataClass>(dragged), Ko::PtrT<Kest::DataClass>(far), Ko::PtrT<Kest::DataClass>(near)});
    select({ptr(dragged)});
    tool->match.set(true);
    ASSERT_EQ(Access::matchFrames(*tool).size(), 2u);
    const QPoint centre(100, 50); // on the ray through both frames
    M place, local;
    KGUI::MouseContext ctx = view.makeMouseContext(centre);
    EXPECT_EQ(Access::isectMatchFrames(*tool, ctx, place, local).get(), fnear.get()) << "the nearer one";
    EXPECT_EQ(place, mnear->getMat()) << "onto the target's entry for the grab frame's role";
    EXPECT_EQ(local, place) << "grid at the origin";

    // The same with the places swapped: whichever comes later in the list.
    far->mat.set(16, M::makeTranslation({0, 0, 1}).m);
    near->mat.set(16, M().m);
    // A new context for each query, so nothing from an earlier query carries over.
    ctx = view.makeMouseContext(centre);
    EXPECT_EQ(Access::isectMatchFrames(*tool, ctx, place, local).get(), ffar.get()) << "the nearer one";
    far->mat.set(16, M().m);
    near->mat.set(16, M::makeTranslation({0, 0, 1}).m);

    near->visible.set(false);
    ctx = view.makeMouseContext(centre);
    EXPECT_EQ(Access::isectMatchFrames(*tool, ctx, place, local).get(), ffar.get()) << "hidden bodies are skipped";

    // Only the grab frame has an entry: the target goes where it says.
    ffar->matches.set({});
    fnear->matches.set({});
    // Only frames that own entries are looked at as targets. These entries fit nothing and serve
    // to keep both frames in the running.
    addMatch(*fnear, "z");
    addMatch(*ffar, "z");
    near->visible.set(true);
    RefT<Kest::FrameMatch> mref = addMatch(*ref, "b", l1);
    // The entries were changed directly, so the lists have to be rebuilt before the next query.
    Access::makeRefCSes(*tool);
    ctx = view.makeMouseContext(centre);
    ASSERT_EQ(Access::isectMatchFrames(*tool, ctx, place, local).get(), fnear.get());
    // Here the grab frame's entry says where the partner lies relative to it, so the inverse leads
    // from the target back to the grab frame. With the target at z = 1, the placement is at z =
    // 0.5 and turned by -45 degrees.
    EXPECT_TRUE(place.isEqual(fnear->getMat() * l1.invertTR(), 1e-12));
    ctx = view.makeMouseContext(QPoint(10, 10));
    EXPECT_FALSE(Access::isectMatchFrames(*tool, ctx, place, local)) << "nothing under the cursor";
}

/// The pure blue pixels (the test match icon) in `area`: their bounding box
/// and their number.
std::pair<QRect, int> blueIn(const QImage& image, const QRect& area) {
    QRect found;
    int n = 0;
    // QRect::bottom() and right() are inside the rectangle, hence the <= in both loops. The test
    // against the image comes first, because the area may reach over its edge. Without a match the
    // rectangle stays invalid.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && image.pixelColor(x, y) == QColor(0, 0, 255)) {
                found |= QRect(x, y, 1, 1);
                ++n;
            }
    return {found, n};
}

TEST_F(SelectAndPlaceTest, MatchIconsMarkTheVisibleTargetsOnly) {
    // The view's icons load when it is made.
    Ko::GUI::setAppIconDir(KO_TEST_SOURCE_DIR "/data/icons");
    // Puts the icon directory back on every way out, including an early return from a failed
    // assertion, so later tests make their views without these icons.
    struct Reset {
        ~Reset() { Ko::GUI::setAppIconDir(""); }
    } reset;
    // The fixture's view was made before the icon directory was set and has no icons, so this test
    // needs a view of its own.
    KoTesuKestGUITest::TestView iconView;
    iconView.resizeTo(200, 100);
    const RefT<Kest::BodyProto> proto = makeSquareProto();
    const RefT<Kest::Body> dragged = makeBody(*proto, M::makeTranslation({0, 0, -5}));
    addFrame(*dragged, M(), "a");
    struct Target {
        V pos;
        bool visible;
        bool painted;
    };
    // x and y through, w = -z: points with z < 0 lie in front.
    const Target targets[] = {
        {{-2, 1, -5}, true, true},
        {{2, -1.5, -5}, true, true},
        {{0, 0, -5}, false, false}, // its body hidden
        {{1, 1, 5}, true, false},   // behind the camera
    };
    std::vector<Ko::PtrT<Kest::DataClass>> scene{Ko::PtrT<Kest::DataClass>(dragged)};
    std::vector<RefT<Kest::Body>> bodies;
    for (const Target& t : targets) {
        bodies.push_back(makeBody(*proto, M::makeTranslation(t.pos)));
        bodies.back()->visible.set(t.visible);
        addMatch(*addFrame(*bodies.back(), M(), "b"), "a");
        scene.emplace_back(bodies.back());
    }
    iconView.scene.set(scene);
    Access::bind(*tool, &iconView);
    iconView.setSelection(RefT<Kest::DataClass>(dragged));
    tool->match.set(true);
    // All four targets are in the list, the hidden one and the one behind the camera too. Leaving
    // them out is up to the painting.
    ASSERT_EQ(Access::matchFrames(*tool).size(), std::size(targets));

    // The last row gives w = -z. The target at (-2, 1, -5) has w = 5 and projects to (-0.4, 0.2),
    // while the one at z = 5 has a negative w, which marks it as behind the camera.
    const Ko::Matrix4x4T<float> proj(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0);
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    Ko::Matrix4x4T<float> screen;
    {
        QPainter painter(&image);
        KGUI::Context ctx(iconView, painter, proj);
        // Copied out, because the context ends with this block and the checks below need the
        // matrix. The painter ends here too, before the image is read.
        screen = ctx.screenMat;
        Access::paintHUD(*tool, iconView, ctx);
    }
    const int z = iconView.labelIconSize.get();
    int inIcons = 0;
    for (const Target& t : targets) {
        if (!t.painted) continue;
        const Ko::Vector4T<float> q = screen * Ko::Vector4T<float>(float(t.pos.x), float(t.pos.y), float(t.pos.z), 1);
        const QPoint at(int(std::lround(q.x / q.w)), int(std::lround(q.y / q.w)));
        // Searches a square of twice the icon size around the projected point. An icon that is off
        // centre is then still found whole, and its offset can be measured.
        const auto [icon, n] = blueIn(image, QRect(at - QPoint(z, z), QSize(2 * z, 2 * z)));
        ASSERT_TRUE(icon.isValid()) << t.pos.x << " " << t.pos.y;
        EXPECT_LE(std::abs(icon.center().x() - at.x()), 1) << "centred on the frame";
        EXPECT_LE(std::abs(icon.center().y() - at.y()), 1) << "centred on the frame";
        EXPECT_LE(icon.width(), z);
        inIcons += n;
    }
    // The blue pixels of the whole image equal those found at the two expected places, so no
    // further icon can have been painted anywhere.
    EXPECT_EQ(blueIn(image, image.rect()).second, inIcons) << "no icon for a hidden body or a frame behind the camera";

    tool->match.set(false);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        KGUI::Context ctx(iconView, painter, proj);
        Access::paintHUD(*tool, iconView, ctx);
    }
    EXPECT_EQ(blueIn(image, image.rect()).second, 0) << "match off: no icons";
    // The view is local to this test and the tool belongs to the fixture and outlives it, so the
    // tool is released first.
    Access::bind(*tool, nullptr);
}

// ---- label relaxation ----------------------------------------------------------

KGUI::SelectAndPlace::RefCS label(const QRectF& rect, float dx = 1, float dy = 0) {
    // Fills in just the box and the direction, which is what a relaxation step works with here.
    // The other members keep their defaults.
    KGUI::SelectAndPlace::RefCS r;
    r.rect = rect;
    r.dir = Ko::Vector2T<float>(dx, dy);
    return r;
}

TEST_F(SelectAndPlaceTest, CoincidingLabelsPartAlongTheLaterDirection) {
    auto& refs = Access::refCSes(*tool);
    // The centres are 1e-12 apart, too close to give a direction, so the direction of the later
    // label is used. It has unit length, 0.6 and 0.8.
    refs = {label(QRectF(0, 0, 10, 10), 1, 0), label(QRectF(1e-12, 0, 10, 10), 0.6F, 0.8F)};
    EXPECT_TRUE(Access::relax(*tool));
    // A label counts as a circle with half its diagonal as radius. Two boxes of 10 by 10 have
    // radii of 7.07, together 14.14, so each label moves 1.414: 0.849 in x and 1.131 in y.
    const double push = 0.1 * std::hypot(10.0, 10.0); // a tenth of both radii
    EXPECT_NEAR(refs[1].rect.center().x() - 5, 0.6 * push, 1e-5);
    EXPECT_NEAR(refs[1].rect.center().y() - 5, 0.8 * push, 1e-5);
    EXPECT_NEAR(refs[0].rect.center().x() - 5, -0.6 * push, 1e-5);
    EXPECT_NEAR(refs[0].rect.center().y() - 5, -0.8 * push, 1e-5);
}

TEST_F(SelectAndPlaceTest, OverlappingLabelsMoveATenthOfTheOverlap) {
    auto& refs = Access::refCSes(*tool);
    // The sum of both radii, below which two labels push each other. The centres at x = 5 and x =
    // 11 are 6 apart, so they overlap by 8.14 and each moves 0.814.
    const double reach = std::hypot(10.0, 10.0);
    // Apart along x only: moving in one direction is not "still moving".
    refs = {label(QRectF(0, 0, 10, 10)), label(QRectF(6, 0, 10, 10))};
    EXPECT_FALSE(Access::relax(*tool));
    EXPECT_NEAR(refs[0].rect.center().x(), 5 - 0.1 * (reach - 6), 1e-5);
    EXPECT_NEAR(refs[1].rect.center().x(), 11 + 0.1 * (reach - 6), 1e-5);
    EXPECT_EQ(refs[0].rect.center().y(), 5);
    // Diagonal: both directions move by more than half a pixel.
    refs = {label(QRectF(0, 0, 10, 10)), label(QRectF(4, 4, 10, 10))};
    EXPECT_TRUE(Access::relax(*tool));
    // The centres are 5.66 apart and overlap by 8.49. Each label moves 0.849 along the diagonal,
    // which is 0.6 per axis and so above the half pixel in both.
    const double d = std::hypot(4.0, 4.0);
    EXPECT_NEAR(refs[1].rect.center().x() - 9, 0.1 * (reach - d) * 4 / d, 1e-5);
    // Apart: nothing moves.
    refs = {label(QRectF(0, 0, 10, 10)), label(QRectF(30, 30, 10, 10))};
    EXPECT_FALSE(Access::relax(*tool));
    EXPECT_EQ(refs[0].rect, QRectF(0, 0, 10, 10));
}

TEST_F(ModelTest, TwentyLabelsComeToRest) {
    // Fixes the random directions, so the number of steps to rest is the same in every run.
    Access::seed(*tool, 12345);
    tool->frameMode.set(KGUI::SelectAndPlace::Bodies);
    std::vector<RefT<Kest::Body>> bodies;
    std::vector<Ko::PtrT<Ko::Kest::Object>> objects;
    // Nineteen bodies and the touch point make twenty labels. The first body is at the origin like
    // the touch point, and still counts, because copies of the touch point are not skipped.
    for (int i = 0; i < 19; ++i) {
        bodies.push_back(makeBody(*proto, M::makeTranslation({double(i), 0, 0})));
        objects.push_back(ptr(bodies.back()));
    }
    select(objects);
    auto& refs = Access::refCSes(*tool);
    ASSERT_EQ(refs.size(), 20u);
    const auto dirs = [&] {
        std::vector<std::pair<float, float>> out;
        for (const auto& r : refs) out.emplace_back(r.dir.x, r.dir.y);
        return out;
    };
    const auto first = dirs();
    // Building the list again starts the random sequence from the seed once more. If it simply
    // went on, the directions would differ.
    Access::makeRefCSes(*tool);
    EXPECT_EQ(dirs(), first) << "a fixed seed repeats the directions";
    for (auto& r : refs) r.rect.moveCenter(QPointF(50, 50)); // all on one spot
    // The limit turns a relaxation that never settles into a failed check and not an endless loop.
    int steps = 0;
    while (Access::relax(*tool) && steps < 1000) ++steps;
    EXPECT_LT(steps, 1000);
    for (std::size_t i = 1; i < refs.size(); ++i) EXPECT_NE(refs[i].rect.center(), refs[0].rect.center()) << i;
}

TEST_F(ModelTest, ALabelBehindTheCameraIsNotPlacedButStillPushes) {
    select({ptr(body)});
    auto& refs = Access::refCSes(*tool);
    // Keeps two candidates and gives them new matrices below, one on each side of the camera.
    refs.resize(2);
    refs[0].mat = M::makeTranslation({0, 0, -5}); // in front
    refs[1].mat = M::makeTranslation({0, 0, 5});  // behind
    for (auto& r : refs) {
        r.rect = QRectF(0, 0, 10, 10);
        r.visible = false;
    }
    refs[1].rect.moveCenter(QPointF(107, 55)); // where the front label goes
    const QRectF behindBefore = refs[1].rect;
    // The tool must be in the middle of an operation for the painting to place the labels.
    Access::state(*tool) = 2;
    // x and y through, w = -z: points with z < 0 lie in front.
    const Ko::Matrix4x4T<float> proj(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0);
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        KGUI::Context ctx(view, painter, proj);
        Access::paintHUD(*tool, view, ctx);
    }
    EXPECT_TRUE(refs[0].visible);
    EXPECT_FALSE(refs[1].visible);
    // The front frame projects to the middle of the image, (100, 50). The label's centre is half
    // its width, 5, and a gap of 2 to the right, and half its height, 5, further down.
    EXPECT_EQ(refs[0].anchor.x, 100 + 5 + 2);
    EXPECT_EQ(refs[0].anchor.y, 50 + 5);
    const QPointF pushedFront = refs[0].rect.center() - QPointF(refs[0].anchor.x, refs[0].anchor.y);
    // The label behind the camera is not moved to an anchor, so its whole shift comes from the
    // push and must mirror that of the front label.
    const QPointF pushedBehind = refs[1].rect.center() - behindBefore.center();
    EXPECT_NE(pushedFront, QPointF()) << "the hidden label pushes";
    EXPECT_NEAR(pushedFront.x(), -pushedBehind.x(), 1e-4);
    EXPECT_NEAR(pushedFront.y(), -pushedBehind.y(), 1e-4);
}

// ---- placement ------------------------------------------------------------------

TEST_F(ModelTest, BackOnTheGrabGripIsExactlyTheStart) {
    select({ptr(body)});
    // Slightly off the axis of the centre pixel but within reach of the grip. A placement taken
    // from the cursor would give (0, 0), so the exact match below shows that the stored matrix is
    // returned.
    const M grab = M::makeTranslation({1e-3, -2e-3, 0});
    Access::initPlace(*tool, grab);
    EXPECT_EQ(Access::refCSes(*tool)[0].mat, grab) << "the touch point is the grabbed point";
    EXPECT_EQ(Access::touchPoint(*tool).getMat(), grab);
    EXPECT_EQ(Access::baseMat(*tool), grab);
    EXPECT_EQ(Access::placeMat(*tool), grab);
    // Filled with a value that cannot be a result, so it is visible whether a call writes its
    // outputs. The second call, without a hit, has to leave the placement alone.
    M place = M::makeTranslation({9, 9, 9}), local = place;
    KGUI::MouseContext ctx = view.makeMouseContext(QPoint(100, 50));
    const auto hit = Access::pickPlace(*tool, ctx, place, local, true);
    EXPECT_TRUE(hit.first);
    EXPECT_FALSE(hit.second);
    EXPECT_EQ(place, grab);
    EXPECT_EQ(local, M());

    view.modifiers = Qt::ShiftModifier; // the grip does not catch; no grid here
    place = M::makeTranslation({9, 9, 9});
    ctx = view.makeMouseContext(QPoint(100, 50));
    EXPECT_FALSE(Access::pickPlace(*tool, ctx, place, local, true).first);
    EXPECT_EQ(place, M::makeTranslation({9, 9, 9}));
}

TEST_F(ModelTest, AnotherGrabFrameKeepsThePositionOrTheRotation) {
    select({ptr(body)});
    Access::initPlace(*tool, M::makeTranslation({1, 1, 1}));
    // Changing the grab frame has an effect only during an operation, so the state is set before
    // the index changes.
    Access::state(*tool) = 3;
    const M moved = M::makeTranslation({4, 0, 0});
    Access::placeMat(*tool) = moved;
    tool->iRefCSDrag.set(2); // frame b, turned by 90 degrees
    const M b = fb->getMat();
    EXPECT_EQ(Access::baseMat(*tool), b);
    EXPECT_EQ(Access::placeMat(*tool).getTranslation(), V(4, 0, 0)) << "the position stays";
    M rotation = b;
    rotation.setTranslation(V(4, 0, 0));
    EXPECT_EQ(Access::placeMat(*tool), rotation) << "the rotation is the new grab frame's";
    // The preview moves the grab frame onto the placement. The frame is at (3, 0, 0) and the
    // placement at (4, 0, 0) with the same rotation, so it is a plain shift by (1, 0, 0).
    EXPECT_TRUE(view.matHL2.get().isEqual(Access::placeMat(*tool) * b.invertTR(), 1e-12));

    tool->orient.set(true);
    Access::placeMat(*tool) = moved;
    tool->iRefCSDrag.set(1);
    EXPECT_EQ(Access::placeMat(*tool), moved) << "orient keeps the placement";
    EXPECT_EQ(Access::baseMat(*tool), fa->getMat());

    // When idle, a new index leaves the matrices alone, so baseMat still belongs to the frame
    // chosen before.
    Access::state(*tool) = 0;
    Access::placeMat(*tool) = moved;
    tool->iRefCSDrag.set(3);
    EXPECT_EQ(Access::baseMat(*tool), fa->getMat()) << "idle: nothing";
}

TEST_F(ModelTest, PlaceOffDuringADragReturnsToTheGrabFrame) {
    select({ptr(body)});
    Access::initPlace(*tool, M::makeTranslation({1, 1, 1}));
    Access::state(*tool) = 3;
    Access::placeMat(*tool) = M::makeTranslation({4, 0, 0});
    // The preview that belongs to these matrices: from (1, 1, 1) to (4, 0, 0) is a shift by (3,
    // -1, -1). It must go together with the placement.
    view.matHL2.set(M::makeTranslation({3, -1, -1}));
    int updates = 0;
    auto connection = tool->sigUpdate.connect([&updates](const auto&) { ++updates; });
    tool->place.set(false);
    EXPECT_EQ(Access::placeMat(*tool), Access::baseMat(*tool));
    EXPECT_EQ(view.matHL2.get(), M());
    EXPECT_EQ(updates, 1);
    connection.disconnect();
}

TEST_F(ModelTest, AFinishedRotationTurnsEachSelectedBodyAndJointOnce) {
    RefT<Kest::JointFix> joint(new Kest::JointFix());
    joint->mat.set(16, M::makeTranslation({3, 0, 0}).m);
    // The joint hangs on a selected body and is selected itself, so two ways lead to it. It must
    // still be turned only once.
    joint->body1.set(Ko::PtrT<Kest::Body>(body));
    RefT<Kest::Body> other = makeBody(*proto, M::makeTranslation({0, 4, 0}));
    select({ptr(body), ptr(joint)});
    const M bodyBefore = Kest::getMat(body->mat), jointBefore = Kest::getMat(joint->mat);
    int bodyWrites = 0, jointWrites = 0, otherWrites = 0;
    auto c1 = body->mat.sigReplace.connect([&](const auto&) { ++bodyWrites; });
    auto c2 = joint->mat.sigReplace.connect([&](const auto&) { ++jointWrites; });
    auto c3 = other->mat.sigReplace.connect([&](const auto&) { ++otherWrites; });
    Access::rotCenter(*tool) = M::makeTranslation({2, 0, 0});
    Access::rotAngle0(*tool) = Ko::DegreeT<double>(10);
    // The turn is the difference of the two angles, 100 - 10 = 90 degrees, and not the final
    // angle.
    Access::rotAngle(*tool) = Ko::DegreeT<double>(100);
    view.matHL2.set(rotZ(90));
    Access::commitRotation(*tool);
    // Turning about (2, 0, 0): shift the centre to the origin, turn, shift back. The joint goes
    // from (3, 0, 0) to (2, 1, 0), while the body sits on the centre and changes only its
    // rotation.
    const M d = M::makeTranslation({2, 0, 0}) * rotZ(90) * M::makeTranslation({-2, 0, 0});
    EXPECT_TRUE(Kest::getMat(body->mat).isEqual(d * bodyBefore, 1e-12));
    EXPECT_TRUE(Kest::getMat(joint->mat).isEqual(d * jointBefore, 1e-12));
    EXPECT_EQ(bodyWrites, 1);
    EXPECT_EQ(jointWrites, 1);
    EXPECT_EQ(otherWrites, 0);
    // The models now hold the turned matrices, so a preview left in place would show the rotation
    // twice.
    EXPECT_EQ(view.matHL2.get(), M());
    // The slots refer to local counters, and the body belongs to the fixture and outlives them.
    c1.disconnect();
    c2.disconnect();
    c3.disconnect();
}

TEST_F(ModelTest, UnfocusLetsTheViewAndTheSelectionGo) {
    select({ptr(body)});
    manager->remove(*tool);
    EXPECT_EQ(Access::boundView(*tool), nullptr);
    int updates = 0;
    auto connection = tool->sigUpdate.connect([&updates](const auto&) { ++updates; });
    body->mat.set(16, M::makeTranslation({0, 7, 0}).m);
    EXPECT_EQ(updates, 0) << "the selected body is no longer watched";
    // The same situation as in the test that switches place off during a drag, where the placement
    // is reset. Without focus the tool no longer listens, so nothing may change.
    Access::state(*tool) = 3;
    Access::placeMat(*tool) = M::makeTranslation({1, 0, 0});
    tool->place.set(false);
    EXPECT_EQ(Access::placeMat(*tool), M::makeTranslation({1, 0, 0})) << "no handler runs";
    EXPECT_EQ(updates, 0);

    manager->focus(*tool);
    // Focusing starts afresh: the state set by hand while the tool was out of use is dropped.
    EXPECT_EQ(Access::state(*tool), 0);
    tool->place.set(true);
    EXPECT_EQ(updates, 1) << "the handlers are back";
    connection.disconnect();
}

TEST_F(ModelTest, RotateOffDropsTheRotationPreview) {
    select({ptr(body)});
    struct Case {
        int state;
        bool previewKept;
        bool placeReset;
    };
    // State 6 loses both preview and placement. In states 4 and 5 the placement returns to the
    // base but the preview stays, and state 3 is left alone entirely.
    const Case cases[] = {{6, false, true}, {5, true, true}, {4, true, true}, {3, true, false}};
    for (const Case& c : cases) {
        // Switched on first, so that switching it off below is a real change in each round. It
        // comes before the state and the matrices are set, so this change does not act on the
        // values of the case.
        tool->rotate.set(true);
        Access::state(*tool) = c.state;
        Access::baseMat(*tool) = M::makeTranslation({1, 1, 1});
        Access::placeMat(*tool) = M::makeTranslation({2, 2, 2});
        view.matHL2.set(rotZ(40));
        tool->rotate.set(false);
        EXPECT_EQ(view.matHL2.get() == rotZ(40), c.previewKept) << "state " << c.state;
        EXPECT_EQ(Access::placeMat(*tool) == Access::baseMat(*tool), c.placeReset) << "state " << c.state;
    }
}

} // namespace
