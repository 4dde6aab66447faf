// The render context with GL: its life, pass set-up read back from GL, the
// shadow-map preview, the vertex list's uploads, and the pass sequence of a
// frame recorded by a stub drawer.
#include <koTest/GLContext.h>
#include <koTest/GLRecorder.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/Render.h>
#include <koTesuKestGL/VertexList.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using namespace KoKestGLTest;
using KoTest::GLRecorder;

// Returns 0 when GL rejects the name, since GL then leaves v as it was.
GLint getInt(GLenum what) {
    GLint v = 0;
    glGetIntegerv(what, &v);
    return v;
}

// The binding query answers for the active unit, so this switches to the wanted unit and back. The
// tests check the active unit as well, and a read must not move it.
GLint boundTexture(GLenum unit) {
    const GLint active = getInt(GL_ACTIVE_TEXTURE);
    glActiveTexture(unit);
    const GLint tex = getInt(GL_TEXTURE_BINDING_2D);
    glActiveTexture(static_cast<GLenum>(active));
    return tex;
}

/// The value of an int uniform in whichever program has it.
GLint findUniform(const char* name) {
    // Program names are probed from 1 to 255 and the first program with the uniform active wins,
    // so a name shared by several programs gives the value of the lowest one. The result is -1 if
    // none has it.
    for (GLuint p = 1; p < 256; ++p) {
        if (!glIsProgram(p)) continue;
        const GLint loc = glGetUniformLocation(p, name);
        if (loc < 0) continue;
        GLint v = -1;
        glGetUniformiv(p, loc, &v);
        return v;
    }
    return -1;
}

TEST(ContextGL, LifeAndPassSetUp) {
    KoTest::GLContext gl(64, 32);
    KGL::Context ctx;
    EXPECT_EQ(ctx.getTech(), KGL::Context::None);
    EXPECT_EQ(ctx.getHLMode(), KGL::HLModeNone);
    EXPECT_EQ(ctx.getDrawMode(), ~0u);
    ctx.applyMats(M()); // no technique: nothing
    EXPECT_TRUE(ctx.init(&gl, &gl));
    ctx.release();
    EXPECT_TRUE(ctx.init(&gl, &gl));
    EXPECT_EQ(ctx.getCtx(), &gl);
    gl.expectNoGLError();

    // The preview of the shadow map: the 16 × 16 square in the lower right
    // corner of 64 × 32, whatever the aspect.
    ctx.initShadowRender({0, 0, -1}, Ko::SphereT<double>{{0, 0, 0}, 1});
    EXPECT_EQ(ctx.getTech(), KGL::Context::ShadowMap);
    EXPECT_TRUE(ctx.getViewProjMat() == ctx.getShadowMat());
    glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ctx.renderShadowMap(gl.getFBO(), 64, 32);
    EXPECT_EQ(ctx.getTech(), KGL::Context::HUD);
    // The target was cleared to black, so a red value above 0 marks a pixel the preview wrote: x
    // 48 to 63 and y 0 to 15, with y counted from the bottom.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) EXPECT_EQ(gl.pixel(x, y)[0] != 0, x >= 48 && y < 16) << x << ", " << y;

    // The active unit after the solid set-up; the peeling units.
    const Camera cam = orthoCamera(-1, 1, -1, 1);
    for (const unsigned layers : {0u, 1u, 3u}) {
        // Unit 5 is a marker that the set-up must leave alone for 0 and 1 layers. With 3 layers,
        // unit 2 is active afterwards.
        glActiveTexture(GL_TEXTURE5);
        ctx.initSolidRender(64, 32, cam.cameraMat, cam.viewProjMat, M(), Ko::GL::DirectionalLight(), false, layers,
                            KGL::HLModeNone, {0, 0, 0, 0}, 0.0f);
        EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), layers >= 2 ? GL_TEXTURE2 : GL_TEXTURE5) << layers;
        EXPECT_EQ(ctx.getTech(), KGL::Context::Lighting);
        EXPECT_TRUE(ctx.skipHL());
        EXPECT_FALSE(ctx.isHighlight());
    }
    // Uses the three layers of the last loop pass: layer 0 is the opaque one, 1 and 2 are peeled,
    // and 3 is past the end.
    ctx.initDepthPeeling();
    // Empties unit 3 first, so that a texture bound there by layer 1 would show.
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, 0);
    ctx.initDepthPeelingLayer(1);
    const GLint opaqueDepth = boundTexture(GL_TEXTURE2);
    EXPECT_NE(opaqueDepth, 0);
    EXPECT_EQ(boundTexture(GL_TEXTURE3), 0) << "layer 1 peels against the opaque layer only";
    ctx.initDepthPeelingLayer(3); // no such layer: nothing
    ctx.initDepthPeelingLayer(2);
    EXPECT_EQ(boundTexture(GL_TEXTURE2), opaqueDepth);
    EXPECT_NE(boundTexture(GL_TEXTURE3), 0);
    // Layer 2 needs a second depth besides the opaque one; the same texture on both units would
    // peel nothing further.
    EXPECT_NE(boundTexture(GL_TEXTURE3), opaqueDepth);
    ctx.renderDepthPeeling(gl.getFBO());
    EXPECT_EQ(ctx.getTech(), KGL::Context::DepthPeeling);

    // The outline's thickness in whole pixels.
    ctx.initHLRender(64, 32, {1, 0, 0, 1}, 2.9);
    // 2.9 is cut to 2; rounding would give 3.
    EXPECT_EQ(findUniform("thickness"), 2);
    EXPECT_EQ(ctx.getTech(), KGL::Context::HUD);
    // The arguments say what is drawn, opaque then transparent, while the getters say what is
    // skipped, hence the opposite values.
    ctx.setTransparency(true, false);
    EXPECT_FALSE(ctx.skipOpaque());
    EXPECT_TRUE(ctx.skipTransp());
    gl.expectNoGLError();

    // A vertex list set twice with the same data uploads once.
    GLRecorder recorder;
    KGL::VertexList list;
    list.set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    list.draw(GL_TRIANGLES);
    EXPECT_EQ(recorder.bufferUploads(), 2);
    list.set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    list.draw(GL_TRIANGLES);
    EXPECT_EQ(recorder.bufferUploads(), 2);
    // Dropping the indices counts as a change, but costs one upload where the first set cost two:
    // 2 becomes 3.
    list.set({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    list.draw(GL_TRIANGLES);
    EXPECT_EQ(recorder.bufferUploads(), 3);
    // List and context must both give back their objects while the GL context still lives; the
    // recorder then has nothing left.
    list.release();
    ctx.release();
    EXPECT_TRUE(recorder.liveBuffers().empty());
    EXPECT_TRUE(recorder.liveVertexArrays().empty());
    gl.expectNoGLError();
}

/// The GL state that a solid pass set-up leaves for its drawers.
struct SolidPassState {
    GLint program, activeUnit, unit0, unit1, drawFBO, readFBO;
    // A field added to the struct is covered by the comparison only once it is listed here as
    // well.
    bool operator==(const SolidPassState& o) const {
        return program == o.program && activeUnit == o.activeUnit && unit0 == o.unit0 && unit1 == o.unit1 &&
               drawFBO == o.drawFBO && readFBO == o.readFBO;
    }
};

// Sets up a solid pass with shadows from a known start and reads back what the drawers would find.
// The texture on unit 0 plays the part of one that a caller had bound.
SolidPassState solidPassWithShadows(KoTest::GLContext& gl, KGL::Context& ctx, GLuint texture) {
    // A pass under way: its target and a texture on unit 0.
    glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    const Camera cam = orthoCamera(-1, 1, -1, 1);
    ctx.initSolidRender(64, 32, cam.cameraMat, cam.viewProjMat, M(), Ko::GL::DirectionalLight(), true, 1,
                        KGL::HLModeNone, {0, 0, 0, 0}, 0.0f);
    // Braces evaluate their values from left to right, in the order of the fields, and
    // boundTexture restores the active unit, so no read disturbs the next.
    return {getInt(GL_CURRENT_PROGRAM), getInt(GL_ACTIVE_TEXTURE),           boundTexture(GL_TEXTURE0),
            boundTexture(GL_TEXTURE1),  getInt(GL_DRAW_FRAMEBUFFER_BINDING), getInt(GL_READ_FRAMEBUFFER_BINDING)};
}

TEST(ContextGL, FirstShadowedPassLeavesTheStateOfLaterOnes) {
    // The shadow map is made at the first pass that needs it, in the middle
    // of that pass: the pass must find what it set up, as later ones do.
    KoTest::GLContext gl(64, 32);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    KGL::Context ctx;
    ASSERT_TRUE(ctx.init(&gl, &gl));
    const SolidPassState first = solidPassWithShadows(gl, ctx, texture);
    const SolidPassState later = solidPassWithShadows(gl, ctx, texture);
    // Equality alone would pass if both passes went wrong in the same way, so the values are then
    // held against what the helper bound.
    EXPECT_TRUE(first == later);
    EXPECT_EQ(first.unit0, static_cast<GLint>(texture));
    EXPECT_NE(first.unit1, 0) << "the shadow map is bound for the lookup";
    EXPECT_EQ(first.drawFBO, static_cast<GLint>(gl.getFBO()));
    EXPECT_EQ(first.readFBO, static_cast<GLint>(gl.getFBO()));
    gl.expectNoGLError();
    ctx.release();
    glDeleteTextures(1, &texture);
}

/// Logs each slot call: slot, technique, draw mode, highlight mode and the
/// flags isHighlight, skipHL, skipOpaque, skipTransp as 0 and 1.
class RecordingDrawer : public StubDrawer {
public:
    RecordingDrawer(KGL::ClassMap& map, std::vector<std::string>& log, Ko::BSphereT<double> sphere)
        : StubDrawer(map), log_(log), sphere_(sphere) {}

    void render(KGL::Context& ctx) override { record("render", ctx); }
    void renderHL(KGL::Context& ctx) override { record("renderHL", ctx); }
    void renderHLMask(KGL::Context& ctx) override { record("renderHLMask", ctx); }
    void renderHUD(KGL::Context& ctx) override { record("renderHUD", ctx); }
    void renderHUDHL(KGL::Context& ctx) override { record("renderHUDHL", ctx); }
    void renderHUDHLMask(KGL::Context& ctx) override { record("renderHUDHLMask", ctx); }
    // A fixed sphere whatever is asked, so a case controls the shadow pass through the radius.
    Ko::BSphereT<double> getBSphere(KGL::Context&, unsigned, unsigned, unsigned) override { return sphere_; }

    bool throws = false;

private:
    void record(const char* slot, KGL::Context& ctx) {
        std::ostringstream s;
        // The letter is picked by the technique's number, so the string must follow the enum:
        // None, Lighting, HUD, ShadowMap, DepthPeeling. Draw mode 0x200 in a lit pass without
        // highlight gives render L 200 -1 0100.
        s << slot << ' ' << "NLHSD"[ctx.getTech()] << ' ' << std::hex << ctx.getDrawMode() << ' ' << std::dec
          << static_cast<int>(ctx.getHLMode()) << ' ' << ctx.isHighlight() << ctx.skipHL() << ctx.skipOpaque()
          << ctx.skipTransp();
        log_.push_back(s.str());
        // Changes depth test and line width just before throwing, so that the test can see them
        // reset.
        if (throws) {
            ::glEnable(GL_DEPTH_TEST);
            ::glLineWidth(3);
            throw std::runtime_error("drawer");
        }
    }

    std::vector<std::string>& log_;
    Ko::BSphereT<double> sphere_;
};

TEST(ContextGL, PassSequence) {
    KoTest::GLContext gl(64, 64);
    KGL::ClassMap map;
    KGL::Context ctx;
    ctx.init(&gl, &gl);
    const Camera cam = orthoCamera(-1, 1, -1, 1);
    struct Case {
        const char* what;
        // hl1 holds the bits drawn for highlight mode 1 and hl0 those for mode 0, in the order
        // render takes them.
        unsigned drawMode, hl1, hl0;
        bool shadows, aux;
        unsigned layers;
        double radius;
        std::vector<std::string> log;
    };
    // Layers split the solid pass: 0 gives one pass that skips neither kind, 1 an opaque and a
    // transparent pass, 3 an opaque one and two transparent ones. The shadow pass needs a scene
    // sphere with a radius above 0; a drawer in aux does not supply one but is still rendered.
    // Where both highlight modes are asked for, mode 0 comes before mode 1.
    const Case cases[] = {
        {"nothing", 0, 0, 0, true, false, 0, 1, {}},
        {"grid bit alone", 0x200, 0, 0, false, false, 0, 1, {"render L 200 -1 0100", "renderHUD H 200 -1 0100"}},
        {"shadows", 0x001, 0, 0, true, false, 0, 1, {"render S 1 -1 0000", "render L 1 -1 0100"}},
        {"shadows, empty scene", 0x001, 0, 0, true, true, 0, 1, {"render L 1 -1 0100"}},
        {"shadows, point-sized scene", 0x001, 0, 0, true, false, 0, 0, {"render L 1 -1 0100"}},
        {"shadows, highlighted parts too",
         0x101,
         0x001,
         0x100,
         true,
         false,
         0,
         1,
         {"render S 101 -1 0000", "render L 101 -1 0100", "renderHLMask H 100 0 0100", "renderHL L 1 1 0100",
          "renderHLMask H 1 1 0100"}},
        {"one layer", 0x001, 0, 0, false, false, 1, 1, {"render L 1 -1 0101", "render L 1 -1 0110"}},
        {"three layers",
         0x001,
         0,
         0,
         false,
         false,
         3,
         1,
         {"render L 1 -1 0101", "render L 1 -1 0110", "render L 1 -1 0110"}},
        {"glyphs", 0x006, 0, 0, false, false, 0, 1, {"renderHUD H 6 -1 0100"}},
        {"mode 0 glyphs only",
         0,
         0,
         0x004,
         false,
         false,
         0,
         1,
         {"renderHUDHL H 4 0 0100", "renderHUDHLMask H 4 0 0100"}},
        {"mode 1 solid and glyphs",
         0,
         0x005,
         0,
         false,
         false,
         0,
         1,
         {"renderHL L 1 1 0100", "renderHLMask H 1 1 0100", "renderHUDHL H 4 1 0100", "renderHUDHLMask H 4 1 0100"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        RefT<RecordingDrawer> drawer(new RecordingDrawer(map, log, Ko::BSphereT<double>({0, 0, 0}, c.radius)));
        std::vector<RefT<KGL::DataClass>> scene, aux;
        (c.aux ? aux : scene).push_back(drawer);
        scene.push_back(RefT<KGL::DataClass>()); // passed over
        // The skip flags are pass state that the glyph passes leave alone.
        ctx.setTransparency(true, true);
        KGL::render(ctx, scene, aux, gl.getFBO(), 64, 64, c.drawMode, c.hl1, c.hl0, cam.cameraMat, cam.viewProjMat,
                    Ko::GL::DirectionalLight(), c.shadows, c.layers, 1, 1, 2, {1, 0, 0, 1}, {0, 1, 0, 1}, M(), M());
        EXPECT_EQ(log, c.log) << c.what;
        gl.expectNoGLError();
    }

    // A drawer that throws leaves the GL state reset.
    std::vector<std::string> log;
    RefT<RecordingDrawer> drawer(new RecordingDrawer(map, log, {}));
    drawer->throws = true;
    EXPECT_THROW(KGL::render(ctx, {drawer}, {}, gl.getFBO(), 64, 64, 1, 0, 0, cam.cameraMat, cam.viewProjMat,
                             Ko::GL::DirectionalLight(), false, 0, 1, 1, 2, {1, 0, 0, 1}, {0, 1, 0, 1}, M(), M()),
                 std::runtime_error);
    // These are GL's defaults. The disabled depth test and the width of 1 undo what the drawer set
    // before it threw, and the zero bindings show that nothing of the pass stays bound.
    EXPECT_EQ(getInt(GL_CURRENT_PROGRAM), 0);
    EXPECT_EQ(getInt(GL_VERTEX_ARRAY_BINDING), 0);
    EXPECT_EQ(getInt(GL_ARRAY_BUFFER_BINDING), 0);
    EXPECT_EQ(getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING), 0);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
    ctx.release();
    gl.expectNoGLError();
}

} // namespace
