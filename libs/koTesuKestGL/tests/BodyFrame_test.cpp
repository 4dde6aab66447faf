// The body and frame drawers without GL: visibility, picking, bounding
// spheres, the frame list, the prototype's GL use, and the frame's world
// matrix following its reference.
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Frame.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using Hit = KGL::Isect::Hit;
using IsectContext = KGL::Isect::Context;

// Puts bodies, prototypes, frames and tracks together, takes their drawers from a class map, then
// changes the models and checks what the drawers answer. Taking the update count also clears it,
// so a bare take between steps drops updates that the next check must not see. Picks and spheres
// share the draw mode bits: 0x01 for the geometry, 0x80 for frames, and 0x10 or 0x08 for the
// body's glyph, with or without a prototype. GL uses are counted apart from references, so a
// drawer held by a test can still show none.
TEST(BodyDrawer, OwnSwitchWinsOverTheModelAndSilencesIt) {
    KGL::ClassMap map;
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> body = makeBody(*proto);
    RefT<KGL::Body> d = drawerOf<KGL::Body>(map, body);
    UpdateCounter updates(*d);
    EXPECT_TRUE(d->isVisible());
    body->visible.set(false);
    // The model's switch and the drawer's own are combined: the body shows only while both are on.
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(updates.take(), 1);
    body->visible.set(false);
    EXPECT_EQ(updates.take(), 0) << "the same value";
    body->visible.set(true);
    updates.take();

    d->setVisible(false);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(updates.take(), 1);
    body->visible.set(false);
    // Ends with the model visible again, so the drawer's own switch alone decides the last check
    // of this test.
    body->visible.set(true);
    EXPECT_EQ(updates.take(), 0) << "hidden by the drawer, the model's changes show nothing";
    d->setVisible(false);
    EXPECT_EQ(updates.take(), 1) << "also when the switch stays";
    d->setVisible(true);
    EXPECT_TRUE(d->isVisible());
}

/// A unit square body at the origin with a frame at (0.5, 0.5, 1) above it.
struct PickBody {
    // Members are initialised in this order, and each builds on those above it: the frame is on
    // the body before the body's drawer is made, and the map comes before both drawers.
    KGL::ClassMap map;
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> body = makeBody(*proto);
    RefT<Kest::Frame> frame = addFrame(*body, M::makeTranslation({0.5, 0.5, 1}));
    RefT<KGL::Body> drawer = drawerOf<KGL::Body>(map, body);
    RefT<KGL::Frame> frameDrawer = drawerOf<KGL::Frame>(map, frame);
};

TEST(BodyDrawer, PickTable) {
    enum What { None, TheBody, TheFrame };
    struct Case {
        const char* what;
        KGL::HLMode mode;
        unsigned drawMode;
        V at;
        What expected;
        bool normalUp = false;
        bool clickable = true, visible = true, withProto = true;
        // Bit 0 stands for a highlight in mode 0 (HLModeSel), bit 1 for one in mode 1
        // (HLModeHover); 2 therefore means highlighted in mode 1 only.
        std::uint32_t hl = 0;
        bool rejectBody = false;
    };
    const KGL::HLMode all = KGL::HLModeNone, sel = KGL::HLModeSel, hover = KGL::HLModeHover;
    // The ray through above meets the frame at z = 1 before the square at z = 0; square meets the
    // square away from the frame. The origin is where the glyph sits, at the square's corner, and
    // nearOrigin is just inside that corner.
    const V above(0.5, 0.5, 0), square(0.25, 0.75, 0), origin(0, 0, 0), nearOrigin(0.05, 0.05, 0);
    // Masks combine: 0x81 tests geometry and frames, 0x09 geometry and the glyph bit for bodies
    // without a prototype. In a highlight mode the body must be highlighted in that same mode, so
    // bit value 2 fails a pick in mode 0 but passes one in mode 1, where the frame is hit without
    // a highlight of its own.
    const Case cases[] = {
        {"the frame, nearer than the square", all, 0x81, above, TheFrame},
        {"the square", all, 0x01, above, TheBody, true},
        {"not clickable: nothing, frames included", all, 0x81, above, None, false, false},
        {"hidden", all, 0x81, above, None, false, true, false},
        {"mode 1 without highlight", hover, 0x81, above, None},
        {"mode 1, highlighted in mode 1", hover, 0x81, above, TheFrame, false, true, true, true, 2},
        {"mode 0, highlighted in mode 1 only", sel, 0x01, square, None, false, true, true, true, 2},
        {"mode 0, highlighted in mode 0", sel, 0x01, square, TheBody, true, true, true, true, 1},
        {"a filter rejecting the body lets its frame be hit", all, 0x81, above, TheFrame, false, true, true, true, 0,
         true},
        {"a filter rejecting the body", all, 0x01, square, None, false, true, true, true, 0, true},
        {"the glyph: zero normal", all, 0x10, origin, TheBody},
        {"0x08 on a body with a prototype: the square", all, 0x09, nearOrigin, TheBody, true},
        {"without prototype, 0x10: no glyph", all, 0x10, origin, None, false, true, true, false},
        {"without prototype, 0x08: the glyph", all, 0x08, origin, TheBody, false, true, true, false},
    };
    for (const Case& c : cases) {
        // Each row needs its own body, since the rows change the model, the visibility and the
        // highlights.
        PickBody b;
        b.body->clickable.set(c.clickable);
        b.drawer->setVisible(c.visible);
        if (!c.withProto) b.body->bodyProto.set(PtrT<Ko::Kest::Object>());
        if (c.hl & 1) b.drawer->setHighlight(KGL::HLModeSel, true, false);
        if (c.hl & 2) b.drawer->setHighlight(KGL::HLModeHover, true, false);
        KGL::DataClass* rejected = c.rejectBody ? b.drawer.get() : nullptr;
        // The filter refuses just the one drawer; with a null pointer it accepts every drawer, as
        // no reference has that address.
        IsectContext ctx(c.mode, c.drawMode, KGL::Isect::FlagsNone,
                         [rejected](KGL::DataClass& d) { return &d != rejected; });
        Pick pick(c.at.x, c.at.y);
        Hit hit;
        const bool result = b.drawer->isect(pick.seg, pick.frustum, ctx, hit);
        EXPECT_EQ(result, c.expected != None) << c.what;
        // While the body passes its highlight on to its frames the flag may be set, but it has to
        // be off again on each way out, hit or miss.
        EXPECT_FALSE(ctx.isHighlight()) << c.what << ": the flag is given back";
        KGL::DataClass* expected = c.expected == TheBody    ? static_cast<KGL::DataClass*>(b.drawer.get())
                                   : c.expected == TheFrame ? b.frameDrawer.get()
                                                            : nullptr;
        // Checked for misses too: the hit must then still name no drawer.
        EXPECT_EQ(hit.dataClass.get(), expected) << c.what;
        if (!result) continue;
        EXPECT_EQ(hit.hlMode, c.mode) << c.what;
        EXPECT_EQ(hit.normal, c.normalUp ? V(0, 0, 1) : V(0, 0, 0)) << c.what;
        // Segment and frustum end at the hit.
        EXPECT_NEAR(pick.frustum.zfar, 10 - hit.pos.z, 1e-9) << c.what;
        EXPECT_NEAR(pick.seg.p1.z, hit.pos.z, 1e-9) << c.what;
    }
}

void expectSphere(const Ko::BSphereT<double>& s, const Ko::BSphereT<double>& expected, const char* what) {
    // A failed assertion leaves only this helper, not the calling test, so later rows of a table
    // still run. Centre and radius of an invalid sphere are not compared.
    ASSERT_EQ(s.valid, expected.valid) << what;
    if (!s.valid) return;
    EXPECT_NEAR((s.centre - expected.centre).getLength(), 0, 1e-9) << what;
    EXPECT_NEAR(s.radius, expected.radius, 1e-9) << what;
}

TEST(BodyDrawer, PicksFollowTheModelsSphere) {
    // The drawer keeps the body's sphere between picks: each change of the
    // model between two picks must reach it, a second move included (the
    // model reports only the first).
    PickBody b;
    const auto picked = [&b](double x, double y) {
        IsectContext ctx(KGL::HLModeNone, 0x01);
        // A hit shortens the segment and the frustum, so each call starts from a new pick.
        Pick pick(x, y);
        Hit hit;
        return b.drawer->isect(pick.seg, pick.frustum, ctx, hit);
    };
    EXPECT_TRUE(picked(0.5, 0.5));
    setMat(*b.body, M::makeTranslation({5, 0, 0}));
    setMat(*b.body, M::makeTranslation({10, 0, 0}));
    EXPECT_FALSE(picked(0.5, 0.5));
    // After the moves the square spans x from 10 to 11. A drawer that stopped at the first move
    // would have it at 5 to 6 and be hit here.
    EXPECT_FALSE(picked(5.5, 0.5));
    EXPECT_TRUE(picked(10.5, 0.5));
    b.body->bodyProto.set(PtrT<Ko::Kest::Object>());
    EXPECT_FALSE(picked(10.5, 0.5));
    b.body->bodyProto.set(ptr(b.proto.get()));
    // The sphere has to come back with the prototype, without the body having moved.
    EXPECT_TRUE(picked(10.5, 0.5));
}

TEST(BodyDrawer, SpheresOfGeometryGlyphAndFrames) {
    PickBody b;
    RefT<Kest::Frame> second = addFrame(*b.body, M::makeTranslation({2, 0, 0}));
    KGL::Context ctx;
    // Each frame's sphere (radius 0) joins the result in turn.
    const auto withFrames = [](Ko::BSphereT<double> s) {
        return s.add(Ko::BSphereT<double>(V(0.5, 0.5, 1), 0)).add(Ko::BSphereT<double>(V(2, 0, 0), 0));
    };
    // Starting from an empty sphere gives the frames alone; starting from the glyph's gives both
    // together.
    const Ko::BSphereT<double> glyph(V(0, 0, 0), 1), frames = withFrames({});
    Ko::BSphereT<double> square;
    square.add(Ko::BBoxT<double>(V(0, 0, 0), V(1, 1, 0)));
    struct Case {
        const char* what;
        unsigned all, hl1, hl0;
        std::uint32_t hl;
        Ko::BSphereT<double> expected;
    };
    // The first mask applies without any highlight, the other two only while the body is
    // highlighted in mode 1 or mode 0. So 0x19 in the last mask selects nothing for a body without
    // highlight, while 0x98 (0x80, 0x10 and 0x08) on one highlighted in mode 0 selects the glyph
    // and the frames. In 0x301 only the 0x01 part adds to the sphere here.
    const Case cases[] = {
        {"frames of a visible body", 0x80, 0, 0, 0, frames},
        {"the geometry", 0x01, 0, 0, 0, square},
        {"the glyph", 0x10, 0, 0, 0, glyph},
        {"0x08 of a body with a prototype", 0x08, 0, 0, 0, {}},
        {"mode 0 glyph and forced frames", 0, 0, 0x98, 1, withFrames(glyph)},
        {"mode 0 glyph, frames not drawn", 0, 0, 0x18, 1, glyph},
        {"mode 0 mask, body not highlighted", 0, 0, 0x19, 0, {}},
        {"mode 1 geometry", 0, 0x01, 0, 2, square},
        {"the shadow pass's masks", 0x301, 0x301, 0x301, 3, square},
    };
    for (const Case& c : cases) {
        // All rows share one drawer, so both highlights are written each time, also when off;
        // otherwise a row would inherit them from the one before.
        b.drawer->setHighlight(KGL::HLModeSel, (c.hl & 1) != 0, false);
        b.drawer->setHighlight(KGL::HLModeHover, (c.hl & 2) != 0, false);
        expectSphere(b.drawer->getBSphere(ctx, c.all, c.hl1, c.hl0), c.expected, c.what);
    }

    // Without a prototype the glyph goes by 0x08.
    b.body->bodyProto.set(PtrT<Ko::Kest::Object>());
    // The last row left the mode 1 highlight on as well, but the masks for highlights are 0 in the
    // calls below, so it selects nothing.
    b.drawer->setHighlight(KGL::HLModeSel, false, false);
    expectSphere(b.drawer->getBSphere(ctx, 0x10, 0, 0), {}, "no prototype, 0x10");
    expectSphere(b.drawer->getBSphere(ctx, 0x08, 0, 0), glyph, "no prototype, 0x08");
}

TEST(BodyDrawer, FramesReplacedTwoByOne) {
    PickBody b;
    RefT<Kest::Frame> f1 = addFrame(*b.body, M::makeTranslation({1, 0, 0}));
    RefT<Kest::Frame> f2 = addFrame(*b.body, M::makeTranslation({2, 0, 0}));
    // These handles keep the drawers alive past the replacement, so that their counts can be read
    // afterwards.
    const RefT<KGL::Frame> d0 = b.frameDrawer, d1 = drawerOf<KGL::Frame>(b.map, f1),
                           d2 = drawerOf<KGL::Frame>(b.map, f2);
    ASSERT_TRUE(d1 && d2);
    for (const auto* d : {d0.get(), d1.get(), d2.get()}) EXPECT_EQ(d->getNumGLRefs(), 1u);
    UpdateCounter updates(*b.drawer);

    RefT<Kest::Frame> fresh(new Kest::Frame());
    setMat(fresh->matL, M::makeTranslation({3, 0, 0}));
    const RefT<Ko::Kest::Object> values[] = {RefT<Ko::Kest::Object>(fresh)};
    // From index 1 two entries go and one comes in: three frames become two, and the first keeps
    // its place.
    b.body->frames.replace(1, 2, 1, values);
    // The old frames' drawers report their lost reference before they go.
    EXPECT_GE(updates.take(), 1);
    EXPECT_EQ(b.body->frames.getNum(), 2u);
    EXPECT_EQ(d0->getNumGLRefs(), 1u) << "the first entry untouched";
    EXPECT_EQ(d1->getNumGLRefs(), 0u);
    EXPECT_EQ(d2->getNumGLRefs(), 0u);
    const RefT<KGL::Frame> d3(b.map.find(RefT<Kest::DataClass>(fresh)));
    ASSERT_TRUE(d3);
    EXPECT_EQ(d3->getNumGLRefs(), 1u);

    // The old drawers' updates no longer reach the body; the others do.
    setMat(f1->matL, M::makeTranslation({1, 1, 0}));
    EXPECT_EQ(updates.take(), 0);
    setMat(fresh->matL, M::makeTranslation({3, 1, 0}));
    EXPECT_EQ(updates.take(), 1);
    KGL::Context ctx;
    // Only the first frame and the new one at (3, 1, 0) may count; a leftover entry at (1, 1, 0)
    // or (2, 0, 0) would be a frame no longer in the list.
    expectSphere(b.drawer->getBSphere(ctx, 0x80, 0, 0), Ko::BSphereT<double>().add(V(0.5, 0.5, 1)).add(V(3, 1, 0)),
                 "the frames now");
}

TEST(BodyDrawer, GLUseOfThePrototype) {
    KGL::ClassMap map;
    RefT<Kest::BodyProto> proto = makeSquareProto(), other = makeSquareProto();
    RefT<Kest::Body> body = makeBody(*proto);
    // Both prototype drawers are made before the body's. Being held here gives them no GL use, so
    // the 1 below comes from the body's drawer.
    const RefT<KGL::BodyProto> p1 = drawerOf<KGL::BodyProto>(map, proto), p2 = drawerOf<KGL::BodyProto>(map, other);
    RefT<KGL::Body> d = drawerOf<KGL::Body>(map, body);
    EXPECT_EQ(p1->getNumGLRefs(), 1u);
    UpdateCounter updates(*d);

    // A new prototype takes the use and the update forwarding.
    body->bodyProto.set(ptr(other));
    EXPECT_EQ(p1->getNumGLRefs(), 0u);
    EXPECT_EQ(p2->getNumGLRefs(), 1u);
    // Drops the updates caused by the switch itself, so that the next check sees only those of the
    // geometry.
    updates.take();
    // Replaces the vertices by a quad of side 2 and stores its triangle indices under the null
    // graphics state.
    const auto grow = [](Kest::BodyProto::GeoManager& m) {
        std::vector<float> v;
        std::vector<unsigned> idcs;
        addQuad(v, idcs, Vertex::TypePos, 0, 0, 2, 2, 0, 0);
        m.getVtxBuffer(Vertex::TypePos) = Ko::Tesu::BufferT<float>(std::move(v));
        m.getTriIndexBuffers()[Vertex::TypePos][RefT<Kest::GState>()] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    };
    setGeometry(*other, grow);
    EXPECT_GE(updates.take(), 1) << "the new prototype's changes repaint";
    setGeometry(*proto, grow);
    EXPECT_EQ(updates.take(), 0) << "the old one's no longer";

    // The last body drawer gone, the prototype has no use left.
    d.reset();
    // The test still holds this drawer, which shows that the use is given back by the body's
    // drawer and does not wait for the prototype's own end.
    EXPECT_EQ(p2->getNumGLRefs(), 0u);
}

TEST(FrameDrawer, FollowsItsReference) {
    KGL::ClassMap map;
    RefT<Kest::Track> track = lineTrack({V(4, 0, 0)});
    // World origins add up from here: the track's (0, 1, 0) and the local (0, 0, 1) give (0, 1, 1)
    // at the track's start.
    setMat(*track, M::makeTranslation({0, 1, 0}));
    RefT<Kest::Body> body(new Kest::Body());
    setMat(*body, M::makeTranslation({0, 0, 5}));
    const M local = M::makeTranslation({0, 0, 1});

    struct Case {
        int mode;
        bool marked;
        V origin;
    };
    // With mode 0 the track's geometry does not move the frame.
    const Case cases[] = {{0, false, V(0, 1, 1)}, {1, true, V(0, 1, 1)}, {2, true, V(6, 1, 1)}};
    for (const Case& c : cases) {
        RefT<Kest::Frame> frame = addFrame(*track, local);
        frame->refCSMode.set(c.mode);
        RefT<KGL::Frame> d = drawerOf<KGL::Frame>(map, frame);
        UpdateCounter updates(*d);
        track->segments.add(ptr(RefT<Kest::TrackLine>(new Kest::TrackLine(V(6, 0, 0)))));
        EXPECT_EQ(updates.take() > 0, c.marked) << c.mode;
        KGL::Isect::Context ictx(KGL::HLModeNone, 0x80);
        Pick pick(c.origin.x, c.origin.y, 100, 20);
        KGL::Isect::Hit hit;
        ASSERT_TRUE(d->isect(pick.seg, pick.frustum, ictx, hit)) << c.mode;
        EXPECT_NEAR((hit.pos - c.origin).getLength(), 0, 1e-9) << c.mode;
        // Back to the single segment to (4, 0, 0), so that adding the second one is a change again
        // below and in the next case.
        track->segments.remove(1);

        // Moved to a plain body: the track's geometry no longer marks it.
        body->frames.add(ptr(frame));
        // Adding the frame to the body's list is enough to change its reference; the test does not
        // set it.
        EXPECT_EQ(frame->refCS.get().get(), body.get());
        updates.take();
        track->segments.add(ptr(RefT<Kest::TrackLine>(new Kest::TrackLine(V(6, 0, 0)))));
        EXPECT_EQ(updates.take(), 0) << c.mode;
        track->segments.remove(1);
        setMat(*body, M::makeTranslation({0, 0, 6}));
        EXPECT_EQ(updates.take(), 1) << c.mode;
        body->frames.remove(0);
        // Restores the matrix for the next case, where setting z to 6 must again be a real change.
        setMat(*body, M::makeTranslation({0, 0, 5}));
    }
}

TEST(FrameDrawer, PickSpheresAndHighlight) {
    KGL::ClassMap map;
    RefT<Kest::Body> body(new Kest::Body());
    RefT<Kest::Frame> frame = addFrame(*body, M::makeTranslation({0.5, 0.5, 1}));
    RefT<KGL::Frame> d = drawerOf<KGL::Frame>(map, frame);
    KGL::Context ctx;

    // The shadow pass's masks never select a frame.
    d->setHighlight(KGL::HLModeSel, true, false);
    d->setHighlight(KGL::HLModeHover, true, false);
    // 0x301 lacks 0x80, the frame's bit, so even with both highlights on none of the three masks
    // selects it.
    EXPECT_FALSE(d->getBSphere(ctx, 0x301, 0x301, 0x301).valid);
    expectSphere(d->getBSphere(ctx, 0, 0, 0x80), Ko::BSphereT<double>(V(0.5, 0.5, 1), 0), "mode 0");
    d->setHighlight(KGL::HLModeSel, false, true);
    // The remaining highlight is that of mode 1, whose mask is 0 here; the mode 0 mask no longer
    // applies.
    EXPECT_FALSE(d->getBSphere(ctx, 0, 0, 0x80).valid);
    EXPECT_TRUE(d->isHighlighted(KGL::HLModeHover));

    // Picked in either mode at its origin, with a zero normal; the pick
    // ends there.
    for (const KGL::HLMode mode : {KGL::HLModeNone, KGL::HLModeSel}) {
        // The frame has lost its mode 0 highlight by now, yet a pick in that mode must hit it: the
        // frame's drawer does not ask for its own highlight, as the body's does.
        KGL::Isect::Context ictx(mode, 0x80);
        Pick pick(0.5, 0.5);
        KGL::Isect::Hit hit;
        // Preset to something else, so that the zero normal below must have been written by the
        // pick.
        hit.normal = V(1, 1, 1);
        ASSERT_TRUE(d->isect(pick.seg, pick.frustum, ictx, hit));
        EXPECT_EQ(hit.pos, V(0.5, 0.5, 1));
        EXPECT_EQ(hit.normal, V(0, 0, 0));
        EXPECT_EQ(hit.dataClass.get(), d.get());
        EXPECT_EQ(hit.hlMode, mode);
        EXPECT_NEAR(pick.frustum.zfar, 9, 1e-12);
        EXPECT_NEAR(pick.seg.p1.z, 1, 1e-12);
        // 0x7F has every lower bit set but not 0x80, so no other bit may make the frame pickable.
        KGL::Isect::Context without(mode, 0x7F);
        EXPECT_FALSE(d->isect(pick.seg, pick.frustum, without, hit));
    }
}

} // namespace
