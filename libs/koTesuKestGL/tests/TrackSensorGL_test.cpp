// The track and sensor drawers with GL: the path and its end cone in the
// track's colour, highlighted halfway or inherited, and the sensor's grips
// in their colours.
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKestGL/Sensor.h>
#include <koTesuKestGL/Track.h>

#include "support/GLView.h"
#include "support/GlyphRecorder.h"
#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using KoTest::RGBA;

TEST(TrackSensorGL, PathAndCone) {
    GLView view(-4, 4, -4, 4);
    KGL::ClassMap map;
    // Along x from (−3, 1) to (1, 1); the cone (axes scale 4) points along
    // +x with its apex at the end and its base 2 behind, radius 1.
    RefT<Kest::Track> track = lineTrack({V(4, 0, 0)});
    setMat(*track, M::makeTranslation({-3, 1, 0}));
    RefT<KGL::Track> d = drawerOf<KGL::Track>(map, track);
    d->incGLRef();
    view.hud(0x02, KGL::HLModeNone, 4);
    d->renderHUD(view.ctx);
    EXPECT_TRUE(near(view.at(-0.5, 1.5), {255, 0, 0, 255})) << "the cone";
    EXPECT_TRUE(near(view.at(-2, 1), {255, 0, 0, 255})) << "the line";
    EXPECT_EQ(view.at(-2, 2), view.background);

    // A track of no length: the cone at the track's origin; none without
    // segments.
    RefT<Kest::Track> zero = lineTrack({V(0, 0, 0)}), none(new Kest::Track());
    setMat(*zero, M::makeTranslation({1, -2, 0}));
    setMat(*none, M::makeTranslation({1, -2, 0}));
    RefT<KGL::Track> dz = drawerOf<KGL::Track>(map, zero), dn = drawerOf<KGL::Track>(map, none);
    view.hud(0x02, KGL::HLModeNone, 4);
    dz->renderHUD(view.ctx);
    EXPECT_TRUE(near(view.at(0.5, -2.25), {255, 0, 0, 255}));
    view.hud(0x02, KGL::HLModeNone, 4);
    dn->renderHUD(view.ctx);
    EXPECT_FALSE(view.drawnIn(-4, -4, 4, 4));

    // Highlighted: nothing in the normal pass; halfway to the highlight
    // colour when highlighted itself, its own colour when inherited.
    GlyphRecorder glyphs;
    const Ko::Vector4T<float> hl(0, 0, 1, 1);
    d->setHighlight(KGL::HLModeSel, true, false);
    view.hud(0x02, KGL::HLModeNone, 4);
    d->renderHUD(view.ctx);
    EXPECT_FALSE(view.drawnIn(-4, -4, 4, 4));
    for (const bool own : {true, false}) {
        d->setHighlight(KGL::HLModeSel, own, false);
        glyphs.take();
        view.hud(0x02, KGL::HLModeSel, 4, 1, hl);
        view.ctx.setHighlight(!own);
        d->renderHUDHL(view.ctx);
        const Ko::Vector4T<float> expected =
            own ? Ko::Vector4T<float>(0.5f, 0, 0.5f, 1) : Ko::Vector4T<float>(1, 0, 0, 1);
        const std::vector<GlyphRecorder::Glyph> g = glyphs.take();
        ASSERT_FALSE(g.empty()) << own;
        for (const GlyphRecorder::Glyph& x : g) {
            EXPECT_EQ(x.color, expected) << own;
            EXPECT_EQ(x.weight, 0.0f) << own;
        }
        // The cone again: drawn more than once, each of its two lists keeps
        // its indices.
        EXPECT_TRUE(near(view.at(-0.5, 1.5), own ? RGBA{128, 0, 128, 255} : RGBA{255, 0, 0, 255})) << own;
        EXPECT_TRUE(near(view.at(-0.5, 0.5), own ? RGBA{128, 0, 128, 255} : RGBA{255, 0, 0, 255})) << own;
    }
    view.ctx.setHighlight(false);
    d->decGLRef();
    map.release();
    view.gl().expectNoGLError();
}

TEST(TrackSensorGL, Grips) {
    GLView view(-4, 4, -4, 4);
    KGL::ClassMap map;
    RefT<Kest::Track> track = lineTrack({V(6, 0, 0)});
    setMat(*track, M::makeTranslation({-3, -1, 0}));
    RefT<Kest::SensorTrack> sensor(new Kest::SensorTrack());
    sensor->track.set(ptr(track));
    sensor->value1.set(2);
    sensor->value2.set(-1);
    RefT<KGL::SensorTrack> d = drawerOf<KGL::SensorTrack>(map, sensor);
    // Grips 1 unit (8 pixels) wide at (−1, −1) and (2, −1).
    const auto rowHas = [&](double y, const RGBA& c) {
        for (int x = 0; x < 64; ++x)
            if (near(view.gl().pixel(x, int((y + 4) * 8)), c)) return true;
        return false;
    };
    const RGBA black{0, 0, 0, 255};
    const Ko::Vector4T<float> hl(1, 0, 1, 1);
    struct Case {
        const char* what;
        std::uint32_t hl;
        RGBA fill1, fill2, outline;
        bool drawn;
    };
    const Case cases[] = {
        {"plain", 0, {255, 0, 0, 255}, {0, 255, 0, 255}, black, true},
        {"mode 0: halfway, outlined in the highlight colour",
         1,
         {255, 0, 128, 255},
         {128, 128, 128, 255},
         {255, 0, 255, 255},
         true},
        {"mode 1: left to the highlight passes", 2, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        d->setHighlight(KGL::HLModeSel, c.hl & 1, false);
        d->setHighlight(KGL::HLModeHover, c.hl & 2, false);
        view.hud(0x40, KGL::HLModeNone, 1, 1, hl);
        d->renderHUD(view.ctx);
        if (!c.drawn) {
            EXPECT_FALSE(view.drawnIn(-4, -4, 4, 4)) << c.what;
            continue;
        }
        EXPECT_TRUE(near(view.at(-1, -1), c.fill1)) << c.what;
        EXPECT_TRUE(near(view.at(2, -1), c.fill2)) << c.what;
        EXPECT_TRUE(rowHas(-1, c.outline)) << c.what;
        EXPECT_EQ(view.at(0.5, -1), view.background) << c.what;
    }
    // Without the sensor bit nothing.
    d->setHighlight(KGL::HLModeHover, false, false);
    view.hud(0xBF);
    d->renderHUD(view.ctx);
    EXPECT_FALSE(view.drawnIn(-4, -4, 4, 4));
    view.gl().expectNoGLError();
}

} // namespace
