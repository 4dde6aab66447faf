// Picks and bounding spheres of body drawers.
#include "support/SimGLTest.h"

#include <koTesuKestGL/Isect.h>

#include <gtest/gtest.h>

namespace {

using namespace KoSimGLTest;

struct BodyPick : ::testing::Test {
    Cube cube = makeCube();
    // The cube under its body's origin: from above the origin comes first.
    Cube sunk = makeCube(V(0.8, 0.2, 0.2), 1.0, 0.5f, -1.0f);
    Cell cell;
    KGL::ClassMap map;
    KGL::Context ctx;
    SGL::Project gl{map};

    ~BodyPick() override {
        gl.set(RefT<Sim::Project>());
        gl.update();
    }
    SGL::Body& glOf(const RefT<Sim::Body>& b) {
        if (gl.getBodyList().getNum() == 0) {
            gl.set(RefT<Sim::Project>(&cell.project));
            gl.update();
        }
        return static_cast<SGL::Body&>(*gl.find(static_cast<const Sim::Node*>(b.get())));
    }
    /// A pick at (x, y) in `mode` over `drawMode`; the hit starts at a mark.
    SGL::Isect::Hit pick(SGL::Body& body, double x, double y, KGL::HLMode mode, unsigned drawMode) {
        Pick p(x, y);
        KGL::Isect::Context ictx(mode, drawMode);
        SGL::Isect::Hit hit;
        hit.pos = V(7, 7, 7);
        body.isect(p.seg, p.frustum, ictx, hit);
        EXPECT_FALSE(ictx.isHighlight()) << "the scope flag given back";
        return hit;
    }
};

TEST_F(BodyPick, GatesGeometryAndGlyph) {
    RefT<Sim::Body> body = cell.body("body", cube.proto), low = cell.body("low", sunk.proto),
                    empty = cell.body("empty", RefT<Kest::BodyProto>(new Kest::BodyProto()));
    SGL::Body& b = glOf(body);
    struct Case {
        const char* what;
        bool visible, clickable, selected;
        KGL::HLMode mode;
        bool hit;
    };
    const Case cases[] = {
        {"plain", true, true, false, KGL::HLModeNone, true},
        {"hidden", false, true, false, KGL::HLModeNone, false},
        {"unclickable", true, false, false, KGL::HLModeNone, false},
        {"selected and unclickable, mode 0", true, false, true, KGL::HLModeSel, true},
        {"not selected, mode 0", true, true, false, KGL::HLModeSel, false},
    };
    for (const Case& c : cases) {
        cell.write(body->getStateVisible(), c.visible);
        cell.write(body->getStateClickable(), c.clickable);
        b.setHighlight(KGL::HLModeSel, c.selected, false);
        const SGL::Isect::Hit hit = pick(b, 0.1, 0.1, c.mode, 0x1);
        EXPECT_EQ(hit.node.get() == &b, c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ(hit.hlMode, c.mode) << c.what;
        }
    }
    b.setHighlight(KGL::HLModeSel, false, false);
    cell.write(body->getStateClickable(), true);

    // The cube's top in front of the glyph origin wins, position and normal
    // from the prototype; a cube behind the origin loses to the glyph.
    SGL::Isect::Hit hit = pick(b, 0.1, 0.1, KGL::HLModeNone, 0x11);
    EXPECT_EQ(hit.node.get(), &b);
    EXPECT_NEAR(hit.pos.z, 0.5, 1e-9);
    EXPECT_EQ(hit.normal, V(0, 0, 1));
    hit = pick(glOf(low), 0.0, 0.0, KGL::HLModeNone, 0x11);
    EXPECT_EQ(hit.node.get(), &glOf(low));
    EXPECT_EQ(hit.pos, V(0, 0, 0));
    EXPECT_EQ(hit.normal, V(0, 0, 0));

    // Outside the transformed sphere, and a prototype without a valid box:
    // the hit stays as it was.
    hit = pick(b, 5, 5, KGL::HLModeNone, 0x1);
    EXPECT_FALSE(hit.node);
    EXPECT_EQ(hit.pos, V(7, 7, 7));
    hit = pick(glOf(empty), 0.1, 0.1, KGL::HLModeNone, 0x1);
    EXPECT_FALSE(hit.node);
    EXPECT_EQ(hit.pos, V(7, 7, 7));
}

TEST_F(BodyPick, SpheresFollowTheMasks) {
    RefT<Sim::Body> bare = cell.body("bare", RefT<Kest::BodyProto>(), M::makeTranslation({3, 0, 0}));
    RefT<Sim::Body> body = cell.body("body", cube.proto, M::makeTranslation({0, 2, 0}));
    SGL::Body& b0 = glOf(bare);
    SGL::Body& b1 = glOf(body);

    Ko::BSphereT<double> s = b0.getBSphere(ctx, 0x8, 0, 0);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.centre, V(3, 0, 0));
    EXPECT_DOUBLE_EQ(s.radius, 1.0);
    EXPECT_FALSE(b0.getBSphere(ctx, 0x10, 0, 0).valid) << "the glyph bit of a body without prototype is 0x8";
    EXPECT_FALSE(b1.getBSphere(ctx, 0, 0, 0).valid);

    cell.write(body->getStateVisible(), false);
    b1.setHighlight(KGL::HLModeSel, true, false);
    EXPECT_FALSE(b1.getBSphere(ctx, 0x1, 0, 0).valid) << "hidden";
    EXPECT_FALSE(b1.getBSphere(ctx, 0, 0x1, 0).valid) << "not hovered";
    s = b1.getBSphere(ctx, 0, 0, 0x1);
    ASSERT_TRUE(s.valid) << "selected";
    EXPECT_EQ(s.centre, V(0, 2, 0));
    EXPECT_NEAR(s.radius, std::sqrt(3.0) / 2, 1e-6);

    // The whole project: the union, empty when nothing counts.
    EXPECT_FALSE(gl.getBSphere(ctx, 0, 0, 0).valid);
    EXPECT_TRUE(gl.getBSphere(ctx, 0x8, 0, 0x1).valid);
}

} // namespace
