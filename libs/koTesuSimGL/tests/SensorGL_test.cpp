// Track-sensor drawers: where the grips stand on the track, which passes
// draw them and how, spheres and picks.
#include "support/SimGLTest.h"

#include <koTesuKestGL/Isect.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuKestGL/Sensor.h>
#include <koTesuSimGL/Sensor.h>

#include <gtest/gtest.h>

namespace {

using namespace KoSimGLTest;
using KoTest::RGBA;

// Checks track-sensor drawers by building a small simulation, mirroring it into a GL view and then
// probing the result by picks, bounding spheres and single pixels. A test makes its nodes first,
// calls show() so that drawers exist for them, and looks the drawer up with glOf(). After that it
// writes simulation state directly, and the next pick or frame shows the new values without
// another update. The highlight flags stay set between frames, so a test clears them before
// checking the next case.
struct SensorDraw : ::testing::Test {
    Cell cell;
    View view;

    void show() {
        view.project.set(RefT<Sim::Project>(&cell.project));
        view.project.update();
    }
    // Dereferences the result of the lookup and casts it unchecked, so show() must have run and
    // the node must be a sensor that has a drawer.
    SGL::Sensor& glOf(const Sim::Node* node) { return static_cast<SGL::Sensor&>(*view.project.find(node)); }
    void range(Sim::SensorTrack& s, double v1, double v2) {
        cell.write(s.getStateValue1(), v1);
        cell.write(s.getStateValue2(), v2);
    }
    /// A pick down onto (x, y) seeing `halfWidth` to each side at the
    /// ground.
    SGL::Isect::Hit pick(SGL::Sensor& gl, double x, double y, KGL::HLMode mode = KGL::HLModeNone,
                         double halfWidth = 0.001, bool flag = false) {
        Pick p(x, y);
        // The frustum's extents apply at its near distance 1, while the ground lies 10 below the
        // eye. Dividing by 10 makes the width right there: a halfWidth of 2 gives 0.2 at the near
        // plane and 2 at the ground.
        const double w = halfWidth / 10;
        p.frustum = Ko::FrustumT<double>(-w, w, -w, w, 1, 100, M::makeTranslation({x, y, 10}));
        KGL::Isect::Context ictx(mode, 0x40);
        ictx.setHighlight(flag);
        SGL::Isect::Hit hit;
        gl.isect(p.seg, p.frustum, ictx, hit);
        // The context is passed by reference and its flag is inherited from an enclosing whole, so
        // isect() has to leave it as it found it.
        EXPECT_EQ(ictx.isHighlight(), flag) << "the flag given back";
        return hit;
    }
};

TEST_F(SensorDraw, GripsOnTheTrack) {
    RefT<Sim::Track> t = cell.track("t", V(10, 0, 0));
    RefT<Sim::Track> zero = cell.track("zero", V(0, 0, 0));
    ASSERT_EQ(zero->getStateLength().getValue(), 0.0);
    RefT<Sim::SensorTrack> s = cell.sensorTrack("s", *t);
    RefT<Sim::SensorTrack> s0 = cell.sensorTrack("s0", *zero);
    show();
    SGL::Sensor& gl = glOf(s.get());
    SGL::Sensor& gl0 = glOf(s0.get());
    struct Case {
        double value, param;
    };
    // A negative value counts back from the end of the track, here of length 10, and the result is
    // clamped to the track: -1 gives 9, 12 gives 10, and -12 gives -2 and so 0. The sign bit
    // decides, not a comparison with 0, so -0.0 stands at the end.
    const Case cases[] = {{-1, 9}, {12, 10}, {-12, 0}, {-0.0, 10}, {4, 4}};
    for (const Case& c : cases) {
        // Both grips must follow the same rule. The pick sees only 0.001 to each side, so the grip
        // at 5.5 can't answer for the one under test.
        for (int grip : {1, 2}) {
            // The other grip stands aside, at 5.5.
            range(*s, grip == 1 ? c.value : 5.5, grip == 1 ? 5.5 : c.value);
            const SGL::Isect::Hit hit = pick(gl, c.param, 0);
            EXPECT_EQ(hit.node.get(), &gl) << c.value << " grip " << grip;
            // The pick's width alone would let a grip be off by up to 0.001; this pins its
            // position on the track.
            EXPECT_LE((hit.pos - V(c.param, 0, 0)).getLength(), 1e-12) << c.value << " grip " << grip;
            EXPECT_EQ(hit.normal, V(0, 0, 0));
            EXPECT_EQ(hit.hlMode, KGL::HLModeNone);
        }
        // On a track of length 0 every value gives its start.
        range(*s0, c.value, c.value);
        EXPECT_EQ(pick(gl0, 0, 0).node.get(), &gl0) << c.value;
    }
    // Without a track to watch: nothing.
    cell.write(s->getStateTrack(), PtrT<Sim::Body>(cell.body("b")));
    // Both values are ones that gave a hit above, so only the plain body in place of the track can
    // explain the miss.
    range(*s, 4, 4);
    EXPECT_FALSE(pick(gl, 4, 0).node);
    EXPECT_FALSE(gl.getBSphere(view.ctx, 0x40, 0x40, 0x40).valid);
}

TEST_F(SensorDraw, OnlyTrackSensorsAreDrawn) {
    RefT<Sim::Track> t = cell.track("t");
    RefT<Sim::Sensor> other = cell.sensorOther();
    RefT<Sim::SensorTrack> s = cell.sensorTrack("s", *t);
    EXPECT_FALSE(SGL::isMapped(*other));
    EXPECT_TRUE(SGL::isMapped(*s));
    show();
    // An unmapped sensor yields a null drawer, and the project's list below holds the track sensor
    // alone.
    EXPECT_FALSE(SGL::newSensor(view.project, *other));
    ASSERT_TRUE(view.project.getSensorList().getFirst());
    EXPECT_EQ(view.project.getSensorList().getFirst()->getSimNode().get(), s.get());
    EXPECT_FALSE(view.project.getSensorList().getFirst()->getNext());
    EXPECT_EQ(view.project.getSensorList().getFirst()->getClassId(), SGL::ClassId::SensorTrack);
}

// The view shows 16 pixels per unit with the origin at pixel 32, so x = -1 falls on pixel 16 and x
// = 1 on pixel 48.
TEST_F(SensorDraw, GripPixels) {
    // Track from (−1, 0) to (1, 0); grips at its ends, the joint in its
    // middle.
    RefT<Sim::Track> t = cell.track("t");
    cell.write(t->getStateMat(), M::makeTranslation({-1, 0, 0}));
    RefT<Sim::SensorTrack> s = cell.sensorTrack("s", *t);
    range(*s, 0, 2);
    RefT<Sim::JointTrack> jt = cell.jointTrack("jt", t, RefT<Sim::Body>());
    cell.write(jt->getStateRole(), int(Sim::RoleResource));
    cell.write(jt->getStateValue(), 1.0);
    show();
    SGL::Sensor& gl = glOf(s.get());
    const RGBA bg = rgba(Background), f1 = rgba(KGL::SensorTrack::colorGripF1),
               f2 = rgba(KGL::SensorTrack::colorGripF2), hl0 = rgba(ColorHL0), hl1 = rgba(ColorHL1);
    const auto grip1 = [&] { return view.gl.pixel(16, 32); };
    const auto grip2 = [&] { return view.gl.pixel(48, 32); };
    const auto frame = [&](unsigned plain, unsigned hover, unsigned sel) { view.draw(Frame{plain, hover, sel}); };

    // 0x40 selects the sensors and 0x4 the joints. With nothing highlighted, the highlight passes
    // add nothing and the colours come out unmixed.
    frame(0x44, 0x44, 0x44);
    EXPECT_TRUE(near(grip1(), f1)) << str(grip1());
    EXPECT_TRUE(near(grip2(), f2)) << str(grip2());
    const RGBA yellow = rgba(KGL::JointTrack::colorGripF);
    EXPECT_TRUE(near(view.gl.pixel(32, 32), yellow)) << str(view.gl.pixel(32, 32));

    // Unhighlighted: in the highlight passes only inside a highlighted
    // project.
    frame(0, 0x40, 0x40);
    EXPECT_EQ(grip1(), bg);
    view.project.setHighlight(KGL::HLModeSel, true, false);
    // The project was highlighted without recursion, so the sensor's own flag is still off and it
    // is drawn for the project's sake.
    frame(0, 0, 0x40);
    EXPECT_TRUE(nearRGB(grip1(), mix(0.5, f1, 0.5, hl0))) << str(grip1());
    view.project.setHighlight(KGL::HLModeSel, false, false);

    // Hovered: only the hover passes draw it, halfway to their colour.
    gl.setHighlight(KGL::HLModeHover, true, false);
    // A hovered sensor drops out of the plain pass, so it vanishes from a frame that doesn't ask
    // for the hover pass.
    frame(0x40, 0, 0x40);
    EXPECT_EQ(grip1(), bg);
    EXPECT_EQ(grip2(), bg);
    frame(0, 0x40, 0);
    EXPECT_TRUE(nearRGB(grip1(), mix(0.5, f1, 0.5, hl1))) << str(grip1());
    EXPECT_TRUE(nearRGB(grip2(), mix(0.5, f2, 0.5, hl1))) << str(grip2());
    gl.setHighlight(KGL::HLModeHover, false, false);

    // Selected: tinted in the plain pass and drawn by both highlight modes.
    gl.setHighlight(KGL::HLModeSel, true, false);
    frame(0x40, 0, 0);
    EXPECT_TRUE(nearRGB(grip1(), mix(0.5, f1, 0.5, hl0))) << str(grip1());
    frame(0, 0, 0x40);
    EXPECT_TRUE(nearRGB(grip2(), mix(0.5, f2, 0.5, hl0))) << str(grip2());
    // The tint comes from the pass and not from the sensor's own mode: the selected sensor takes
    // the hover colour here.
    frame(0, 0x40, 0);
    EXPECT_TRUE(nearRGB(grip2(), mix(0.5, f2, 0.5, hl1))) << str(grip2());
    gl.setHighlight(KGL::HLModeSel, false, false);

    // The grips follow the track and the range without an update.
    cell.write(t->getStateMat(), M::makeTranslation({-1, 1, 0}));
    // Swapping the values swaps the grips: grip 1 now stands at the track's end (1, 1), pixel (48,
    // 48), and grip 2 at its start.
    range(*s, 2, 0);
    frame(0x40, 0, 0);
    EXPECT_TRUE(near(view.gl.pixel(48, 48), f1)) << str(view.gl.pixel(48, 48));
    EXPECT_TRUE(near(view.gl.pixel(16, 48), f2)) << str(view.gl.pixel(16, 48));
    EXPECT_EQ(grip1(), bg);
}

TEST_F(SensorDraw, SpheresAndPicks) {
    RefT<Sim::Track> t = cell.track("t");
    cell.write(t->getStateMat(), M::makeTranslation({-1, 0, 0}));
    RefT<Sim::SensorTrack> s = cell.sensorTrack("s", *t);
    range(*s, 0, 2);
    show();
    SGL::Sensor& gl = glOf(s.get());

    EXPECT_FALSE(gl.getBSphere(view.ctx, 0, 0, 0).valid);
    EXPECT_FALSE(gl.getBSphere(view.ctx, 0, 0x40, 0x40).valid) << "not highlighted";
    // The sphere spans the two grip positions, (-1, 0, 0) and (1, 0, 0), hence centre 0 and radius
    // 1.
    const Ko::BSphereT<double> all = gl.getBSphere(view.ctx, 0x40, 0, 0);
    ASSERT_TRUE(all.valid);
    EXPECT_LE(all.centre.getLength(), 1e-12);
    EXPECT_NEAR(all.radius, 1.0, 1e-12);
    gl.setHighlight(KGL::HLModeSel, true, false);
    // A selected sensor has a sphere for the selection mask but not for the hover mask.
    EXPECT_TRUE(gl.getBSphere(view.ctx, 0, 0, 0x40).valid);
    EXPECT_FALSE(gl.getBSphere(view.ctx, 0, 0x40, 0).valid);
    gl.setHighlight(KGL::HLModeSel, false, false);

    // Both grips in a wide pick: at equal depth grip 2, else the nearer.
    EXPECT_EQ(pick(gl, 0, 0, KGL::HLModeNone, 2).pos, V(1, 0, 0));
    cell.write(t->getStateMat(), M(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1)); // x turned to −z
    // The pick looks down from z = 10, so the smaller value is the nearer grip: grip 2 at z = -0.5
    // here, grip 1 after the swap below. The second case shows that depth outranks the preference
    // for grip 2.
    range(*s, 1.5, 0.5);
    EXPECT_EQ(pick(gl, 0, 0, KGL::HLModeNone, 2).pos, V(0, 0, -0.5));
    range(*s, 0.5, 1.5);
    EXPECT_EQ(pick(gl, 0, 0, KGL::HLModeNone, 2).pos, V(0, 0, -0.5));

    // A hovered sensor in a selection pick: only inside a highlighted whole.
    gl.setHighlight(KGL::HLModeHover, true, false);
    EXPECT_FALSE(pick(gl, 0, 0, KGL::HLModeSel, 2).node);
    const SGL::Isect::Hit inside = pick(gl, 0, 0, KGL::HLModeSel, 2, true);
    EXPECT_EQ(inside.node.get(), &gl);
    // The hit carries the mode of the pick, although the sensor itself is only hovered.
    EXPECT_EQ(inside.hlMode, KGL::HLModeSel);
    EXPECT_EQ(pick(gl, 0, 0, KGL::HLModeHover, 2).node.get(), &gl);
}

} // namespace
