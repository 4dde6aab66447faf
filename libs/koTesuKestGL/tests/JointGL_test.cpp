// The joint drawers with GL: the line geometry read back from the vertex
// buffer, its upkeep (updates, uploads, mappings, release), glyph colours
// and weights, and the track grip.
#include <koTest/GLRecorder.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKestGL/Joint.h>

#include "support/GLView.h"
#include "support/GlyphRecorder.h"
#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using KoTest::GLRecorder;
using F3 = Ko::Vector3T<float>;

const F3 red(0.8f, 0.1f, 0.1f), blue(0.1f, 0.1f, 0.8f), yellow(0.7f, 0.7f, 0.3f);

/// The vertices of a line list: (a, colour), (b, colour) per line.
std::vector<float> lines(std::initializer_list<std::tuple<V, V, F3>> list) {
    std::vector<float> v;
    for (const auto& [a, b, c] : list)
        for (const V& p : {a, b}) v.insert(v.end(), {float(p.x), float(p.y), float(p.z), c.x, c.y, c.z});
    return v;
}

/// The lines of a joint as uploaded by a glyph pass of draw mode 0x04.
std::vector<float> drawnLines(GLView& view, KGL::Joint& joint, double axesScale = 1) {
    view.hud(0x04, KGL::HLModeNone, axesScale);
    ::glBindBuffer(GL_ARRAY_BUFFER, 0);
    joint.renderHUD(view.ctx);
    return GLView::boundArrayBuffer();
}

/// A prototype whose box is (−1, −1, −1) … (1, 1, 1).
RefT<Kest::BodyProto> cubeProto() {
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    setGeometry(*proto, [](Kest::BodyProto::GeoManager& m) {
        std::vector<float> v;
        std::vector<unsigned> idcs;
        addQuad(v, idcs, Vertex::TypePos, -1, -1, 1, 1, -1, 0);
        addQuad(v, idcs, Vertex::TypePos, -1, -1, 1, 1, 1, 4);
        m.getVtxBuffer(Vertex::TypePos) = Ko::Tesu::BufferT<float>(std::move(v));
        m.getTriIndexBuffers()[Vertex::TypePos][RefT<Kest::GState>()] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    });
    return proto;
}

TEST(JointGL, GeometryTable) {
    GLView view(-8, 8, -8, 8);
    KGL::ClassMap map;
    RefT<Kest::BodyProto> cube = cubeProto();
    RefT<Kest::Body> a(new Kest::Body()), b = makeBody(*cube, M::makeTranslation({5, 0, 0}));
    setMat(b->matProto, M::makeTranslation({0, 0, 2}));
    const V o(1, 2, 3);
    const auto place = [&](Kest::Joint& j) {
        setMat(j.mat, M::makeTranslation(o));
        j.body1.set(ptr(a));
        j.body2.set(ptr(b));
    };
    const auto bodyLines = [&](std::initializer_list<std::tuple<V, V, F3>> more) {
        std::vector<float> v = lines({{o, V(0, 0, 0), red}, {o, V(5, 0, 2), blue}});
        const std::vector<float> m = lines(more);
        v.insert(v.end(), m.begin(), m.end());
        return v;
    };

    RefT<Kest::JointFix> fix(new Kest::JointFix());
    place(*fix);
    RefT<KGL::Joint> dFix = drawerOf<KGL::Joint>(map, fix);
    EXPECT_EQ(drawnLines(view, *dFix), bodyLines({}));
    EXPECT_EQ(dFix->getVertices(), bodyLines({}));

    RefT<Kest::JointRevolute> rev(new Kest::JointRevolute());
    place(*rev);
    rev->axis.set(std::vector<double>{0, 0, 2});
    RefT<KGL::JointAxis> dRev = drawerOf<KGL::JointAxis>(map, rev);
    EXPECT_EQ(dRev->getAxis(), V(0, 0, 1));
    EXPECT_EQ(drawnLines(view, *dRev, 0.5), bodyLines({{o, o + V(0, 0, 0.5), yellow}}));
    UpdateCounter revUpdates(*dRev);
    EXPECT_EQ(drawnLines(view, *dRev, 0.5), std::vector<float>()) << "current: nothing uploaded";
    EXPECT_EQ(drawnLines(view, *dRev, 0.25), bodyLines({{o, o + V(0, 0, 0.25), yellow}}));
    EXPECT_EQ(revUpdates.take(), 1) << "a new axes scale";

    struct Prismatic {
        double min, max, value0;
        V from, to;
    };
    const Prismatic prismatics[] = {
        {-20000, 20000, 0, o - V(10000, 0, 0), o + V(10000, 0, 0)},
        {0, 100, 40, o - V(40, 0, 0), o + V(60, 0, 0)},
    };
    for (const Prismatic& p : prismatics) {
        RefT<Kest::JointPrismatic> pri(new Kest::JointPrismatic());
        place(*pri);
        pri->axis.set(std::vector<double>{1, 0, 0});
        pri->min.set(p.min);
        pri->max.set(p.max);
        pri->value0.set(p.value0);
        RefT<KGL::JointPrismatic> d = drawerOf<KGL::JointPrismatic>(map, pri);
        EXPECT_EQ(drawnLines(view, *d, 0.5), bodyLines({{p.from, p.to, yellow}})) << p.min;
        UpdateCounter updates(*d);
        pri->min.set(pri->min.get());
        EXPECT_EQ(updates.take(), 0) << "the same minimum";
        pri->value0.set(p.value0 + 1);
        EXPECT_EQ(updates.take(), 1);
    }

    // A body moved twice is followed both times, with one update each.
    UpdateCounter fixUpdates(*dFix);
    for (const double x : {6.0, 7.0}) {
        setMat(*b, M::makeTranslation({x, 0, 0}));
        EXPECT_EQ(fixUpdates.take(), 1) << x;
        EXPECT_EQ(drawnLines(view, *dFix), lines({{o, V(0, 0, 0), red}, {o, V(x, 0, 2), blue}})) << x;
    }
    view.gl().expectNoGLError();
}

TEST(JointGL, UploadsGlyphsAndRelease) {
    GLView view(-4, 4, -4, 4);
    KGL::ClassMap map;
    RefT<Kest::Track> track = lineTrack({V(3, 0, 0)});
    setMat(*track, M::makeTranslation({-1, -2, 0}));
    RefT<Kest::Body> b(new Kest::Body());
    setMat(*b, M::makeTranslation({-3, 3, 0}));
    RefT<Kest::JointTrack> joint(new Kest::JointTrack());
    setMat(joint->mat, M::makeTranslation({-3, 0, 0}));
    joint->body1.set(ptr(track));
    joint->body2.set(ptr(b));
    joint->value0.set(3);
    RefT<KGL::JointTrack> d = drawerOf<KGL::JointTrack>(map, joint);
    d->incGLRef();

    // The first draw uploads; a moved joint goes through the mapping only;
    // a failed mapping leaves it out of date until the next draw maps again.
    auto rec = std::make_unique<GLRecorder>();
    view.hud(0x04);
    d->renderHUD(view.ctx);
    EXPECT_EQ(rec->bufferUploads(), 1);
    EXPECT_EQ(rec->bufferMaps(), 0);
    // The lines, and the yellow grip at (2, −2) outlined in black.
    EXPECT_TRUE(view.drawnIn(-3, -0.5, -3, 2.5)) << "the blue line up to body 2";
    EXPECT_TRUE(near(view.at(2, -2), {255, 255, 0, 255}));
    setMat(joint->mat, M::makeTranslation({-3, 1, 0}));
    EXPECT_EQ(d->getFlags() & KGL::Joint::FlagStale, KGL::Joint::FlagStale);
    d->renderHUD(view.ctx);
    EXPECT_EQ(rec->bufferUploads(), 1);
    EXPECT_EQ(rec->bufferMaps(), 1);
    EXPECT_EQ(GLView::boundArrayBuffer(), d->getVertices());
    setMat(joint->mat, M::makeTranslation({-3, 0, 0}));
    rec->failNextMap();
    d->renderHUD(view.ctx);
    EXPECT_EQ(rec->bufferMaps(), 2);
    EXPECT_TRUE(d->getFlags() & KGL::Joint::FlagStale) << "still out of date";
    d->renderHUD(view.ctx);
    EXPECT_EQ(rec->bufferMaps(), 3);
    EXPECT_FALSE(d->getFlags() & KGL::Joint::FlagStale);
    EXPECT_EQ(rec->bufferUploads(), 1);
    EXPECT_EQ(GLView::boundArrayBuffer(), d->getVertices());

    // The glyphs: vertex colours in the normal pass, the highlight colour
    // with weight 0.5 (own) or 1.0 (inherited) in the highlight pass; the
    // coordinate system alone with 0x20.
    GlyphRecorder glyphs;
    view.hud(0x04);
    d->renderHUD(view.ctx);
    const std::vector<GlyphRecorder::Glyph> normal = glyphs.take();
    ASSERT_EQ(normal.size(), 2u) << "the lines and the grip";
    EXPECT_EQ(normal[0].weight, 1.0f);
    const GLuint linesVAO = normal[0].vao;
    view.hud(0x20);
    d->renderHUD(view.ctx);
    const std::vector<GlyphRecorder::Glyph> cs = glyphs.take();
    ASSERT_EQ(cs.size(), 1u);
    EXPECT_NE(cs[0].vao, linesVAO);
    EXPECT_EQ(cs[0].weight, 1.0f);
    EXPECT_FALSE(view.drawnIn(2, -2.2, 2, -1.8)) << "no grip with 0x20";
    const Ko::Vector4T<float> hl(1, 0, 1, 1);
    d->setHighlight(KGL::HLModeSel, true, false);
    view.hud(0x04);
    d->renderHUD(view.ctx);
    EXPECT_TRUE(glyphs.take().empty()) << "highlighted: left to the highlight passes";
    EXPECT_EQ(view.at(2, -2), view.background);
    for (const bool own : {true, false}) {
        d->setHighlight(KGL::HLModeSel, own, false);
        view.hud(0x24, KGL::HLModeSel, 1, 1, hl);
        view.ctx.setHighlight(!own);
        d->renderHUDHL(view.ctx);
        // The lines, the coordinate system, then the grip (which sets its
        // colours after binding: the pixels show them).
        const std::vector<GlyphRecorder::Glyph> g = glyphs.take();
        ASSERT_EQ(g.size(), 3u) << own;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(g[i].color, hl) << own;
            EXPECT_EQ(g[i].weight, own ? 0.5f : 1.0f) << own;
        }
        // The grip halfway to the highlight colour, or in it.
        EXPECT_TRUE(near(view.at(2, -2), own ? KoTest::RGBA{255, 128, 128, 255} : KoTest::RGBA{255, 0, 255, 255}))
            << own;
    }
    d->setHighlight(KGL::HLModeSel, false, false);
    view.ctx.setHighlight(false);

    // Released, the joint draws again: new names, a new upload.
    d->decGLRef();
    map.release();
    EXPECT_TRUE(rec->liveBuffers().empty());
    EXPECT_TRUE(rec->liveVertexArrays().empty());
    d->incGLRef();
    view.hud(0x04);
    d->renderHUD(view.ctx);
    EXPECT_EQ(rec->bufferUploads(), 2);
    EXPECT_TRUE(view.drawnIn(-3, -0.5, -3, 2.5));
    d->decGLRef();
    map.release();
    view.gl().expectNoGLError();
}

} // namespace
