// The body and frame drawers with GL: which passes draw a hidden or
// highlighted body, and the glyphs' highlight colours and weights.
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/Frame.h>

#include "support/GLView.h"
#include "support/GlyphRecorder.h"
#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using Glyphs = std::vector<GlyphRecorder::Glyph>;

TEST(BodyFrameGL, PassesAndGlyphWeights) {
    GLView view(-4, 4, -4, 4);
    KGL::ClassMap map;
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> body = makeBody(*proto);
    RefT<Kest::Frame> frame = addFrame(*body, M::makeTranslation({0, 2, 0}));
    RefT<KGL::Body> d = drawerOf<KGL::Body>(map, body);
    RefT<KGL::Frame> f = drawerOf<KGL::Frame>(map, frame);
    GlyphRecorder rec;

    // A hidden body highlighted in mode 0: drawn on top and in the mask, not
    // in the solid pass nor in the glyph pass.
    d->setVisible(false);
    d->setHighlight(KGL::HLModeSel, true, false);
    view.hud(0x01);
    view.solid(0x01);
    d->render(view.ctx);
    EXPECT_EQ(rec.takeBinds(), 0) << "render";
    view.solid(0x01, KGL::HLModeSel);
    d->renderHL(view.ctx);
    EXPECT_GT(rec.takeBinds(), 0) << "renderHL";
    view.ctx.initHLRender(64, 64, {1, 1, 1, 1}, 1);
    view.ctx.initHLRenderMask(M(), M(), M(), 1, 1, KGL::HLModeSel);
    view.ctx.setDrawMode(0x01);
    d->renderHLMask(view.ctx);
    EXPECT_GT(rec.takeBinds(), 0) << "renderHLMask";
    view.hud(0x90);
    d->renderHUD(view.ctx);
    EXPECT_EQ(rec.takeBinds(), 0) << "renderHUD";
    d->setVisible(true);
    view.solid(0x01);
    d->render(view.ctx);
    EXPECT_GT(rec.takeBinds(), 0) << "render, visible";
    rec.take();

    // The glyphs: the body's coordinate system, then its frame's.
    const Ko::Vector4T<float> hl(0, 1, 1, 1);
    struct Case {
        const char* what;
        bool bodyHL, frameHL, inherited;
        std::vector<float> weights; // body then frame; none drawn: empty
    };
    const Case cases[] = {
        {"the body highlighted: the frame inherits", true, false, false, {0.5f, 1.0f}},
        {"inside a highlighted drawer", false, false, true, {1.0f, 1.0f}},
        {"the frame alone highlighted", false, true, false, {0.5f}},
        {"the body and the frame highlighted", true, true, false, {0.5f, 0.5f}},
        {"nothing highlighted", false, false, false, {}},
    };
    for (const Case& c : cases) {
        d->setHighlight(KGL::HLModeSel, c.bodyHL, false);
        f->setHighlight(KGL::HLModeSel, c.frameHL, false);
        view.hud(0x90, KGL::HLModeSel, 1, 1, hl);
        view.ctx.setHighlight(c.inherited);
        d->renderHUDHL(view.ctx);
        EXPECT_EQ(view.ctx.isHighlight(), c.inherited) << c.what;
        const Glyphs g = rec.take();
        ASSERT_EQ(g.size(), c.weights.size()) << c.what;
        for (std::size_t i = 0; i < g.size(); ++i) {
            EXPECT_EQ(g[i].color, hl) << c.what << " " << i;
            EXPECT_EQ(g[i].weight, c.weights[i]) << c.what << " " << i;
        }
    }
    // The normal glyph pass: vertex colours, unless highlighted; the frame's
    // own highlight keeps only it out.
    view.ctx.setHighlight(false);
    d->setHighlight(KGL::HLModeSel, false, false);
    f->setHighlight(KGL::HLModeHover, true, false);
    view.hud(0x90);
    d->renderHUD(view.ctx);
    Glyphs g = rec.take();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].weight, 1.0f);
    EXPECT_NE(view.at(0.5, 0.05), view.background) << "the body's x axis";
    EXPECT_EQ(view.at(0.3, 2.05), view.background) << "the frame highlighted";
    f->setHighlight(KGL::HLModeHover, false, false);
    view.hud(0x90);
    d->renderHUD(view.ctx);
    EXPECT_EQ(rec.take().size(), 2u);
    EXPECT_NE(view.at(0.3, 2.05), view.background) << "the frame's x axis, three quarters long";
    EXPECT_EQ(view.at(0.9, 2.05), view.background);
    view.gl().expectNoGLError();
}

} // namespace
