// Joint and joint-track drawers: when the line buffer is rebuilt and what it
// holds, which passes draw a joint, the joint-track grip, spheres and picks.
#include "support/SimGLTest.h"

#include <koTest/GLRecorder.h>
#include <koTesuKestGL/Isect.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuSimGL/Joint.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace KoSimGLTest;
using KoTest::RGBA;

/// The floats of the lines P–A (red) and P–B (blue).
std::vector<float> lines(const V& p, const V& a, const V& b) {
    // The parameters are doubles, and a braced list of floats rejects a narrowing conversion
    // without the cast.
    const auto f = [](double x) { return static_cast<float>(x); };
    // Two lines of two vertices, six floats each: position, then colour, 24 floats in all. P
    // appears twice because it takes the colour of the line it starts. Comparisons with this list
    // are exact, so the tests use coordinates that a float holds without rounding.
    return {f(p.x), f(p.y), f(p.z), 0.8f, 0.1f, 0.1f, f(a.x), f(a.y), f(a.z), 0.8f, 0.1f, 0.1f,
            f(p.x), f(p.y), f(p.z), 0.1f, 0.1f, 0.8f, f(b.x), f(b.y), f(b.z), 0.1f, 0.1f, 0.8f};
}

// Tests write states with put(), let view.project.update() bring them to the drawers and draw with
// frame(). The recorder then tells how the line data reached GL: uploadedFloats() for newly made
// storage, mappedFloats() for a rewrite of storage that is already there.
struct JointDraw : ::testing::Test {
    Cell cell;
    View view;
    KoTest::GLRecorder rec;
    // Shared by all put() calls of a test, so no two writes carry the same step. The counter is
    // raised before use: the first write gets 1001.
    std::uint32_t step = 1000;

    /// Writes a state at a step newer than any before.
    template <class S, class T>
    void put(S& state, const T& value) {
        state.set(Sim::Step(++step), value);
    }
    /// A joint takes its role from body 2: one without is shown only when
    /// given a role.
    void shown(Sim::Joint& joint) { put(joint.getStateRole(), int(Sim::RoleResource)); }
    // set() only attaches the project. The drawers are made by the update() after it, so glOf()
    // has nothing to find until both have run.
    void show() {
        view.project.set(RefT<Sim::Project>(&cell.project));
        view.project.update();
    }
    // The result of find() is dereferenced and cast unchecked: the node must be a joint that has a
    // drawer, which means show() has run and the joint has a role that is shown.
    SGL::Joint& glOf(const Sim::Node* node) { return static_cast<SGL::Joint&>(*view.project.find(node)); }
    /// A frame of the joint glyphs only: lines and grips, no coordinate
    /// systems, both highlight modes' glyph passes.
    void frame(unsigned plain = 0x4, unsigned hl1 = 0x4, unsigned hl0 = 0x4) { view.draw(Frame{plain, hl1, hl0}); }
};

// The first frame must create the buffer by an upload. Each later change keeps the four vertices,
// so it must rewrite the same storage through a mapping, and only when something that counts has
// changed.
TEST_F(JointDraw, LinesFollowJointAndBodies) {
    RefT<Sim::Body> b1 = cell.body("b1", RefT<Kest::BodyProto>(), M::makeTranslation({1, 0, 0}));
    RefT<Sim::Body> b2 = cell.body("b2", RefT<Kest::BodyProto>(), M::makeTranslation({-1, 1, 0}));
    // The red line ends at the centre of gravity, not at the body's origin: (1, 0, 0) plus (0, 0,
    // 0.5) gives the (1, 0, 0.5) expected below.
    put(b1->getStateCoG(), V(0, 0, 0.5));
    RefT<Sim::JointFix> j = cell.joint("j", b1, b2);
    show();
    frame();
    ASSERT_EQ(rec.uploadedFloats().size(), 1u);
    EXPECT_EQ(rec.uploadedFloats()[0], lines(V(0, 0, 0), V(1, 0, 0.5), V(-1, 1, 0)));
    EXPECT_EQ(rec.bufferMaps(), 0);

    // The field expected is read only where rebuilt is true, so the other cases leave it empty.
    struct Case {
        const char* what;
        std::function<void()> change;
        bool rebuilt;
        std::vector<float> expected;
    };
    // The cases build on each other, so their order matters. The centre of gravity alone causes no
    // rebuild, but its new value is used by the next one: when body 2 moves, the red line ends at
    // (2, 0, 0) + (0, 0, 1) = (2, 0, 1). With body 2 taken away the blue line shrinks to a point
    // at P.
    const Case cases[] = {
        {"nothing newer", [] {}, false, {}},
        {"body 1 moved",
         [&] {
             put(b1->getStateMat(), M::makeTranslation({2, 0, 0}));
         },
         true, lines(V(0, 0, 0), V(2, 0, 0.5), V(-1, 1, 0))},
        {"centre of gravity alone", [&] { put(b1->getStateCoG(), V(0, 0, 1)); }, false, {}},
        {"body 2 moved",
         [&] {
             // Only the blue end depends on this body, yet both lines are written anew, which is
             // how the pending centre of gravity gets in.
             put(b2->getStateMat(), M::makeTranslation({0, -1, 0}));
         },
         true, lines(V(0, 0, 0), V(2, 0, 1), V(0, -1, 0))},
        {"joint moved",
         [&] {
             // P is the joint's own position and starts both lines. The far ends belong to the
             // bodies and stay where they are.
             put(j->getStateMat(), M::makeTranslation({0, 0, 2}));
         },
         true, lines(V(0, 0, 2), V(2, 0, 1), V(0, -1, 0))},
        {"body 2 taken away", [&] { put(j->getStateBody2(), PtrT<Sim::Body>()); }, true,
         lines(V(0, 0, 2), V(2, 0, 1), V(0, 0, 2))},
    };
    for (const Case& c : cases) {
        // Clearing before the change leaves only this case's GL traffic in the recorder.
        rec.clear();
        c.change();
        view.project.update();
        frame();
        EXPECT_TRUE(rec.uploadedFloats().empty()) << c.what << ": count and storage unchanged";
        // Without a rebuild the buffer must not even be mapped; an unneeded mapping with equal
        // contents would fail here too.
        if (!c.rebuilt) {
            EXPECT_EQ(rec.bufferMaps(), 0) << c.what;
            continue;
        }
        // An assertion rather than an expectation, because the next line reads element 0.
        ASSERT_EQ(rec.mappedFloats().size(), 1u) << c.what;
        EXPECT_EQ(rec.mappedFloats()[0], c.expected) << c.what;
    }

    // A failed mapping leaves the lines to the next frame.
    rec.clear();
    put(b1->getStateMat(), M::makeTranslation({3, 0, 0}));
    view.project.update();
    // Only one mapping fails. The frame tries it, so bufferMaps() counts 1, but no floats get
    // written.
    rec.failNextMap();
    frame();
    EXPECT_EQ(rec.bufferMaps(), 1);
    EXPECT_TRUE(rec.mappedFloats().empty());
    // There is no update() and no new state before this frame, so the drawer itself must have kept
    // the lines marked as out of date after the failure.
    frame();
    ASSERT_EQ(rec.mappedFloats().size(), 1u);
    EXPECT_EQ(rec.mappedFloats()[0], lines(V(0, 0, 2), V(3, 0, 1), V(0, 0, 2)));

    // After release the next frame builds a new buffer.
    rec.clear();
    // No state changes here. The rebuild comes from the missing buffer alone, and it arrives as an
    // upload because there is no storage left to map.
    glOf(j.get()).release();
    frame();
    ASSERT_EQ(rec.uploadedFloats().size(), 1u);
    EXPECT_EQ(rec.uploadedFloats()[0], lines(V(0, 0, 2), V(3, 0, 1), V(0, 0, 2)));
    view.gl.expectNoGLError();
}

// The ends of the lines are looked up again when a body state changes, both from no body to one
// and from one track to another.
TEST_F(JointDraw, BodyAssignedLaterAndTrackReplaced) {
    RefT<Sim::JointFix> j = cell.joint("j", RefT<Sim::Body>(), RefT<Sim::Body>());
    shown(*j);
    put(j->getStateMat(), M::makeTranslation({0, 1, 0}));
    RefT<Sim::Track> t1 = cell.track("t1"), t2 = cell.track("t2");
    put(t2->getStateMat(), M::makeTranslation({0, -1, 0}));
    RefT<Sim::Body> box = cell.body("box", RefT<Kest::BodyProto>(), M::makeTranslation({1, 1, 0}));
    RefT<Sim::JointTrack> jt = cell.jointTrack("jt", t1, box);
    // The track t1 starts at the origin and runs along x, so value0 = 1.5 puts the red end at
    // (1.5, 0, 0).
    put(jt->getStateValue0(), 1.5);
    show();
    frame();
    // One buffer per joint, in the order in which the joints were made: first j, then jt.
    ASSERT_EQ(rec.uploadedFloats().size(), 2u);
    EXPECT_EQ(rec.uploadedFloats()[0], lines(V(0, 1, 0), V(0, 1, 0), V(0, 1, 0))) << "no body: P to P";
    EXPECT_EQ(rec.uploadedFloats()[1], lines(V(0, 0, 0), V(1.5, 0, 0), V(1, 1, 0))) << "to the track at value0";

    // Body 1 set: the next update finds its drawer and the line reaches it.
    RefT<Sim::Body> late = cell.body("late", RefT<Kest::BodyProto>(), M::makeTranslation({-1, 0, 0}));
    put(j->getStateBody1(), PtrT<Sim::Body>(late));
    // The joint track moves to the other track: its red line restarts at
    // that track's start.
    put(jt->getStateBody1(), PtrT<Sim::Body>(t2));
    rec.clear();
    view.project.update();
    // Checked before the frame: finding the drawer of the new body is the work of update(), not of
    // drawing.
    EXPECT_EQ(glOf(j.get()).getGLBody1().get(), view.project.find(late.get()).get());
    frame();
    ASSERT_EQ(rec.mappedFloats().size(), 2u);
    EXPECT_EQ(rec.mappedFloats()[0], lines(V(0, 1, 0), V(-1, 0, 0), V(0, 1, 0)));
    // The expected red end is (0, -1, 0), the start of t2, and not (1.5, -1, 0): the value0
    // written for the old track no longer counts after the change.
    EXPECT_EQ(rec.mappedFloats()[1], lines(V(0, 0, 0), V(0, -1, 0), V(1, 1, 0)));
}

TEST_F(JointDraw, PassesThatDrawAJoint) {
    // Whether a pass draws the joint shows in whether it rebuilds the
    // invalidated lines.
    RefT<Sim::Body> b1 = cell.body("b1");
    // The joint needs one body, since moving it is what makes the lines out of date in each case.
    RefT<Sim::JointFix> j = cell.joint("j", b1, RefT<Sim::Body>());
    shown(*j);
    show();
    SGL::Joint& gl = glOf(j.get());
    // Builds the buffer once by an upload, so that a draw in the cases below shows as a mapped
    // write.
    frame();
    // The three masks go to frame() as the draw modes of the plain, the mode-1 and the mode-0
    // passes. A mask of 0 asks that pass for nothing.
    struct Case {
        const char* what;
        bool hover, select, project0;
        unsigned plain, hl1, hl0;
        bool drawn;
    };
    // Either of the bits 0x4 and 0x20 draws a joint. A highlighted joint leaves the plain pass for
    // the passes of its mode, and hover wins over selection: with both set the mode-0 passes skip
    // it. A highlight on the project counts like one on the joint.
    const Case cases[] = {
        {"plain", false, false, false, 0x4, 0, 0, true},
        {"plain, glyph bit only", false, false, false, 0x20, 0, 0, true},
        {"plain, other bits", false, false, false, 0x1, 0x1, 0x1, false},
        {"hovered, plain pass", true, false, false, 0x4, 0, 0, false},
        {"hovered, mode-0 passes", true, false, false, 0, 0, 0x4, false},
        {"hovered and selected, mode-0 passes", true, true, false, 0, 0, 0x4, false},
        {"hovered, mode-1 passes", true, false, false, 0, 0x4, 0, true},
        {"selected, plain pass", false, true, false, 0x4, 0, 0, false},
        {"selected, mode-0 passes", false, true, false, 0, 0, 0x4, true},
        {"selected, mode-1 passes", false, true, false, 0, 0x4, 0, false},
        {"unhighlighted, mode-0 passes", false, false, false, 0, 0, 0x4, false},
        {"project highlighted, mode-0 passes", false, false, true, 0, 0, 0x4, true},
    };
    // Gives body 1 a new x in each case, 1, 2, 3 and so on, so that the lines really differ from
    // those drawn before.
    int n = 0;
    for (const Case& c : cases) {
        gl.setHighlight(KGL::HLModeHover, c.hover, false);
        gl.setHighlight(KGL::HLModeSel, c.select, false);
        view.project.setHighlight(KGL::HLModeSel, c.project0, false);
        put(b1->getStateMat(), M::makeTranslation({double(++n), 0, 0}));
        view.project.update();
        rec.clear();
        frame(c.plain, c.hl1, c.hl0);
        // One mapped write means that a requested pass drew the joint; none means that all of them
        // skipped it and the lines are still out of date.
        EXPECT_EQ(rec.mappedFloats().size(), c.drawn ? 1u : 0u) << c.what;
        // Draw it in any case, so that the next change rebuilds again.
        view.project.setHighlight(KGL::HLModeSel, false, false);
        gl.setHighlight(KGL::HLModeHover, false, false);
        gl.setHighlight(KGL::HLModeSel, false, false);
        frame();
    }
    // Mode 2 is no joint's.
    gl.setHighlight(KGL::HLMode(2), true, false);
    // An unsupported mode is ignored: neither the general question nor the one for that mode
    // reports a highlight.
    EXPECT_FALSE(gl.isHighlighted());
    EXPECT_FALSE(gl.isHighlighted(KGL::HLMode(2)));
}

// This test reads pixels instead of buffers. The track starts at x = -1 and the centre pixel 32
// shows x = 0, so value 1 puts the grip at -1 + 1 = 0, right on the centre.
TEST_F(JointDraw, JointTrackGrip) {
    RefT<Sim::Track> t = cell.track("t");
    put(t->getStateMat(), M::makeTranslation({-1, 0, 0}));
    RefT<Sim::JointTrack> jt = cell.jointTrack("jt", t, RefT<Sim::Body>());
    shown(*jt);
    // The joint stands at 1 along the track, its red line ends at 0.
    put(jt->getStateValue(), 1.0);
    show();
    SGL::Joint& gl = glOf(jt.get());
    const RGBA bg = rgba(Background), f = rgba(KGL::JointTrack::colorGripF);
    frame();
    EXPECT_TRUE(near(view.gl.pixel(32, 32), f)) << str(view.gl.pixel(32, 32));
    // Bounds the size of the grip: 16 pixels above its centre the background must still show.
    EXPECT_EQ(view.gl.pixel(32, 48), bg);
    // Hovered: only the mode-1 passes draw it, half in the hover colour.
    gl.setHighlight(KGL::HLModeHover, true, false);
    // The plain and the mode-0 passes are both asked for, and both must leave a hovered grip out.
    frame(0x4, 0, 0x4);
    EXPECT_EQ(view.gl.pixel(32, 32), bg);
    frame(0, 0x4, 0);
    EXPECT_TRUE(nearRGB(view.gl.pixel(32, 32), mix(0.5, f, 0.5, rgba(ColorHL1)))) << str(view.gl.pixel(32, 32));
    // Selected: tinted in the plain pass.
    gl.setHighlight(KGL::HLModeHover, false, false);
    gl.setHighlight(KGL::HLModeSel, true, false);
    // The grip differs here from a joint's lines: those are skipped by the plain pass while
    // selected, the grip is drawn there with the tint.
    frame(0x4, 0, 0);
    EXPECT_TRUE(nearRGB(view.gl.pixel(32, 32), mix(0.5, f, 0.5, rgba(ColorHL0)))) << str(view.gl.pixel(32, 32));
    gl.setHighlight(KGL::HLModeSel, false, false);
    // The grip follows the joint's value without an update.
    put(jt->getStateValue(), 2.0);
    // Value 2 puts the grip at -1 + 2 = 1, and one unit is 16 pixels, so it appears at 32 + 16 =
    // 48. Drawing reads the value state directly.
    frame();
    EXPECT_TRUE(near(view.gl.pixel(48, 32), f)) << str(view.gl.pixel(48, 32));
}

// The two joints stand above each other at x = 1, z = 0 and z = 2, so one vertical pick meets both
// and the choice between them is visible.
TEST_F(JointDraw, SpheresAndPicks) {
    RefT<Sim::Body> b1 = cell.body("b1", RefT<Kest::BodyProto>(), M::makeTranslation({3, 0, 0}));
    RefT<Sim::JointFix> low = cell.joint("low", b1, RefT<Sim::Body>());
    RefT<Sim::JointFix> high = cell.joint("high", RefT<Sim::Body>(), RefT<Sim::Body>());
    shown(*low);
    shown(*high);
    put(low->getStateMat(), M::makeTranslation({1, 0, 0}));
    put(high->getStateMat(), M::makeTranslation({1, 0, 2}));
    show();
    SGL::Joint& gl = glOf(low.get());
    SGL::Joint& glHigh = glOf(high.get());

    // With no draw mode set nothing of the joint is shown, so it adds no sphere to the scene's
    // bounds.
    EXPECT_FALSE(gl.getBSphere(view.ctx, 0, 0, 0).valid);
    const Ko::BSphereT<double> cs = gl.getBSphere(view.ctx, 0x20, 0, 0);
    ASSERT_TRUE(cs.valid);
    EXPECT_LE((cs.centre - V(1, 0, 0)).getLength(), 1e-12);
    EXPECT_GE(cs.radius, 1.0);
    // The last mask belongs to the selection, so it adds nothing for a joint that is not selected.
    const Ko::BSphereT<double> ls = gl.getBSphere(view.ctx, 0, 0, 0x4);
    EXPECT_FALSE(ls.valid) << "not selected";
    gl.setHighlight(KGL::HLModeSel, true, false);
    const Ko::BSphereT<double> sel = gl.getBSphere(view.ctx, 0, 0, 0x4);
    ASSERT_TRUE(sel.valid);
    // The line from P at (1, 0, 0) to body 1 at (3, 0, 0) has length 2, hence a sphere of radius 1
    // around its middle.
    EXPECT_NEAR(sel.radius, 1.0, 1e-12) << "P to body 1";
    gl.setHighlight(KGL::HLModeSel, false, false);

    // The joints are asked one after the other with the same hit, so each has to compare itself
    // with what an earlier one stored.
    const auto pick = [&](std::initializer_list<SGL::Joint*> order, KGL::HLMode mode, unsigned drawMode,
                          bool flag = false) {
        Pick p(1, 0);
        KGL::Isect::Context ictx(mode, drawMode);
        ictx.setHighlight(flag);
        SGL::Isect::Hit hit;
        for (SGL::Joint* j : order) j->isect(p.seg, p.frustum, ictx, hit);
        // A joint that changed the flag and did not put it back would make the next joint count as
        // highlighted.
        EXPECT_EQ(ictx.isHighlight(), flag) << "the flag given back";
        return hit;
    };
    struct Case {
        const char* what;
        KGL::HLMode mode;
        unsigned drawMode;
        bool selectLow, flag;
        const SGL::Joint* expected;
    };
    // The mask 0x1B holds neither 0x4 nor 0x20, so no joint competes. Without a restriction the
    // joint at z = 2 wins, as the pick comes from above. Mode 0 admits only selected joints,
    // unless the flag is already set on entry: then an unselected one counts as well.
    const Case cases[] = {
        {"lines shown", KGL::HLModeNone, 0x4, false, false, &glHigh},
        {"glyphs shown", KGL::HLModeNone, 0x20, false, false, &glHigh},
        {"neither", KGL::HLModeNone, 0x1B, false, false, nullptr},
        {"mode 0, none selected", KGL::HLModeSel, 0x4, false, false, nullptr},
        {"mode 0, low selected", KGL::HLModeSel, 0x4, true, false, &gl},
        {"mode 0, flag set on entry", KGL::HLModeSel, 0x4, false, true, &glHigh},
    };
    for (const Case& c : cases) {
        gl.setHighlight(KGL::HLModeSel, c.selectLow, false);
        // Both orders must give the same result: the nearer joint wins, not the first or the last
        // one asked.
        for (const auto& order : {std::vector<SGL::Joint*>{&gl, &glHigh}, std::vector<SGL::Joint*>{&glHigh, &gl}}) {
            SGL::Isect::Hit hit = pick({order[0], order[1]}, c.mode, c.drawMode, c.flag);
            EXPECT_EQ(hit.node.get(), c.expected) << c.what;
            if (!c.expected) continue;
            EXPECT_EQ(hit.normal, V(0, 0, 0)) << c.what;
            EXPECT_EQ(hit.hlMode, c.mode) << c.what;
            // A joint is hit at its own position, and the zero normal tells that no surface was
            // met.
            EXPECT_EQ(hit.pos, c.expected == &gl ? V(1, 0, 0) : V(1, 0, 2)) << c.what;
        }
    }
}

} // namespace
