// The texture drawer with GL: upload of every component count, alignment
// and row order, wrap and filter parameters, mipmaps, what is uploaded when,
// the alpha scan, and the texture made again after release.
#include <koGL/HUDTechnique.h>
#include <koImage/Object.h>
#include <koTest/GLContext.h>
#include <koTest/GLRecorder.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKestGL/GState.h>
#include <koTesuKestGL/Texture.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using Ko::Image::Components;
using Ko::Image::ScanlineOrder;
using KoTest::GLRecorder;

/// An image of w × h whose pixel (x, y from the top) has every component
/// 10·y + x + 1 and alpha `alpha`.
Ko::Image::Object makeImage(unsigned w, unsigned h, unsigned comps, unsigned align, ScanlineOrder order,
                            std::uint8_t alpha = 255) {
    Ko::Image::Object img(align, order);
    img.set(w, h, Components(comps));
    // The values tell rows and columns apart: a 3 × 2 image holds 1, 2, 3 in its top row and 11,
    // 12, 13 below. In larger images the cast wraps them: pixel (63, 63) gives 694, stored as 182.
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            for (unsigned k = 0; k < comps; ++k)
                img.getData(y)[x * comps + k] =
                    (comps == 2 || comps == 4) && k == comps - 1 ? alpha : std::uint8_t(10 * y + x + 1);
    return img;
}

// Reads from whatever texture is bound to GL_TEXTURE_2D on the active unit, so the caller has to
// bind the one it means first.
GLint texParam(GLenum what) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    return v;
}

// Members are initialised in the order declared, and the drawer's initialiser uses both the map
// and the model, so it has to stay last. A setup made inside a loop gives each case a fresh map,
// model and drawer.
struct TextureSetup {
    KGL::ClassMap map;
    RefT<Kest::Texture> model{new Kest::Texture()};
    RefT<KGL::Texture> drawer{map.get(RefT<Kest::DataClass>(model))};
};

TEST(TextureGL, UploadParametersAndMipmaps) {
    KoTest::GLContext gl;
    GLRecorder recorder;

    // Read back in the upload format: OpenGL's row 0 is the image's bottom.
    static const GLenum formats[] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    // Three pixels a row make the alignment matter: 1, 2 and 3 components give rows of 3, 6 and 9
    // bytes, which alignment 4 pads to 4, 8 and 12. Four components take 12 bytes either way.
    for (unsigned comps = 1; comps <= 4; ++comps) {
        for (const unsigned align : {1u, 4u}) {
            for (const ScanlineOrder order : {ScanlineOrder::TopDown, ScanlineOrder::BottomUp}) {
                TextureSetup t;
                t.model->setImage(makeImage(3, 2, comps, align, order, 200));
                const GLuint tex = t.drawer->getTex();
                ASSERT_NE(tex, 0u);
                glBindTexture(GL_TEXTURE_2D, tex);
                std::vector<std::uint8_t> back(3 * 2 * comps, 0);
                // The buffer has no room for padding: with GL's default pack alignment of 4, one
                // component would put the second row at bytes 4 to 6 of a buffer of 6.
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glGetTexImage(GL_TEXTURE_2D, 0, formats[comps], GL_UNSIGNED_BYTE, back.data());
                for (unsigned row = 0; row < 2; ++row)
                    for (unsigned x = 0; x < 3; ++x)
                        for (unsigned k = 0; k < comps; ++k) {
                            const bool alpha = (comps == 2 || comps == 4) && k == comps - 1;
                            // Row 0 read back is image row 1, hence 1 − row: at row 0, x 2 the
                            // value is 10 + 2 + 1 = 13. Both scanline orders have to give this
                            // same result.
                            EXPECT_EQ(back[(row * 3 + x) * comps + k], alpha ? 200 : 10 * (1 - row) + x + 1)
                                << comps << " components, alignment " << align << ", order " << int(order);
                        }
                // 4 is GL's initial value. An upload that left 1 behind would make later uploads
                // of padded rows read from the wrong places.
                GLint unpack = 0;
                glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
                EXPECT_EQ(unpack, 4);
            }
        }
    }
    gl.expectNoGLError();

    // Parameters, out-of-range values as the model's defaults.
    struct Param {
        int wrap, filter;
        GLint glWrap, glMin, glMag;
    };
    // Either constant passes, as older GL versions lack GL_MIRROR_CLAMP_TO_EDGE. The table row for
    // wrap 5 then expects whichever one was returned.
    const GLint clampMirror = KGL::Texture::getGLWrapMode(Kest::Texture::MirrorClampToEdge);
    EXPECT_TRUE(clampMirror == GL_MIRROR_CLAMP_TO_EDGE || clampMirror == GL_MIRRORED_REPEAT);
    const Param params[] = {
        {0, 0, GL_REPEAT, GL_NEAREST, GL_NEAREST},
        {1, 1, GL_CLAMP, GL_LINEAR, GL_LINEAR},
        {2, 2, GL_CLAMP_TO_EDGE, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR},
        {3, 3, GL_CLAMP_TO_BORDER, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
        {4, 4, GL_MIRRORED_REPEAT, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR},
        {5, 5, clampMirror, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
        {7, -1, GL_REPEAT, GL_LINEAR, GL_LINEAR},
    };
    for (const Param& p : params) {
        TextureSetup t;
        t.model->setImage(makeImage(4, 4, 3, 4, ScanlineOrder::BottomUp));
        t.model->wrapS.set(p.wrap);
        t.model->wrapT.set(p.wrap);
        t.model->minFilter.set(p.filter);
        // OpenGL refuses mipmap filters for magnification: those are left
        // as the texture had them.
        t.model->magFilter.set(p.filter <= 1 ? p.filter : 1);
        // As the argument, getTex runs before the bind, so the parameters are already set when
        // texParam reads them from the bound texture.
        glBindTexture(GL_TEXTURE_2D, t.drawer->getTex());
        EXPECT_EQ(texParam(GL_TEXTURE_WRAP_S), p.glWrap) << p.wrap;
        EXPECT_EQ(texParam(GL_TEXTURE_WRAP_T), p.glWrap) << p.wrap;
        EXPECT_EQ(texParam(GL_TEXTURE_MIN_FILTER), p.glMin) << p.filter;
        EXPECT_EQ(texParam(GL_TEXTURE_MAG_FILTER), p.glMag) << p.filter;
    }
    gl.expectNoGLError();

    // What is uploaded when: mipmaps follow every upload.
    TextureSetup t;
    t.model->setImage(makeImage(64, 64, 4, 4, ScanlineOrder::BottomUp));
    // The recorder has also seen the uploads of the loops above, so the checks below count from
    // here.
    const int before = recorder.mipmaps();
    const GLuint tex = t.drawer->getTex();
    EXPECT_EQ(recorder.mipmaps(), before + 1);
    EXPECT_EQ(t.drawer->getTex(), tex);
    EXPECT_EQ(recorder.mipmaps(), before + 1) << "nothing changed: nothing uploaded";
    t.model->minFilter.set(Kest::Texture::LinearMipMapLinear);
    // With the texture unbound, getTex has to bind it itself to set the filter; otherwise the
    // change would go to texture 0 and the check below would find the old filter.
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(t.drawer->getTex(), tex);
    EXPECT_EQ(recorder.mipmaps(), before + 1) << "parameters only";
    glBindTexture(GL_TEXTURE_2D, tex);
    EXPECT_EQ(texParam(GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // Halving 64 six times gives 1, so level 6 is the last one a complete chain needs. A level
    // that was not made would report width 0.
    GLint level6 = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 6, GL_TEXTURE_WIDTH, &level6);
    EXPECT_EQ(level6, 1) << "a complete chain of levels";
    t.model->setImage(makeImage(2, 2, 3, 1, ScanlineOrder::TopDown));
    t.drawer->getTex();
    EXPECT_EQ(recorder.mipmaps(), before + 2);

    // Released, it is made again with its image at the next getTex.
    t.drawer->release();
    // GL may hand out the deleted name again, so a different name is not asked for; width 2 and
    // one more mipmap count show that the image was uploaded anew.
    const GLuint again = t.drawer->getTex();
    ASSERT_NE(again, 0u);
    glBindTexture(GL_TEXTURE_2D, again);
    GLint w = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(recorder.mipmaps(), before + 3);
    gl.expectNoGLError();
}

TEST(TextureGL, AlphaScanAndMinifiedSampling) {
    KoTest::GLContext gl;
    struct Case {
        const char* what;
        unsigned comps;
        int row, x;
        std::uint8_t alpha;
        bool transp;
    };
    // Row −1 leaves the image as made, with alpha 255. The other rows put the changed pixel in the
    // first, middle or last row, so a scan that stops early is noticed. For RGB and grey the 0
    // lands in a colour component, which must not be taken for alpha.
    const Case cases[] = {
        {"RGBA, all 255", 4, -1, 0, 255, false},
        {"RGBA, 254 in the first row", 4, 0, 2, 254, true},
        {"RGBA, 0 in the last row", 4, 2, 0, 0, true},
        {"grey and alpha, 254", 2, 1, 1, 254, true},
        {"grey and alpha, all 255", 2, -1, 0, 255, false},
        {"RGB", 3, 0, 0, 0, false},
        {"grey", 1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        Ko::Image::Object img = makeImage(3, 3, c.comps, 4, ScanlineOrder::BottomUp);
        // The last component of the pixel: for RGBA at x 2 that is byte 2 · 4 + 3 = 11, the end of
        // a 12-byte row.
        if (c.row >= 0) img.getData(unsigned(c.row))[unsigned(c.x) * c.comps + c.comps - 1] = c.alpha;
        TextureSetup t;
        t.model->setImage(img);
        t.drawer->getTex();
        EXPECT_EQ(t.drawer->hasTransp(), c.transp) << c.what;
    }

    // A white texture minified with filter 5 samples its mipmaps: white.
    TextureSetup t;
    Ko::Image::Object white(4, ScanlineOrder::BottomUp);
    white.set(64, 64, Components::RGBA);
    std::fill(white.getData(), white.getData() + white.getSize(), 255);
    t.model->setImage(white);
    // This filter needs the whole chain of levels: GL samples a texture with missing levels as
    // black, which the white expected below rules out.
    t.model->minFilter.set(Kest::Texture::LinearMipMapLinear);
    Ko::GL::HUDTechnique hud;
    ASSERT_TRUE(hud.init());
    hud.use();
    hud.setMVPMatrix(Ko::Matrix4x4T<float>());
    hud.setColorPerVtx(0);
    hud.setColor({1, 1, 1, 1});
    hud.setRescale(false);
    hud.setTex(t.drawer->getTex(), Ko::GL::HUDTechnique::TexModeReplace);
    // Four pixels showing the 64 texels: position and texture coordinate.
    const float quad[] = {-1, -1, 0, 0, -0.875f, -1, 1, 0, -0.875f, -0.875f, 1, 1, -1, -0.875f, 0, 1};
    // The quad covers 0.125 of the clip range of 2, which is 4 of 64 pixels. That makes 16 texels
    // a pixel, so sampling falls on level 4 and not on the uploaded level 0.
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    glBindFramebuffer(GL_FRAMEBUFFER, gl.getFBO());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // Inside the 4 × 4 pixel quad. The clear colour is black, so a quad that was not drawn fails
    // here too.
    EXPECT_EQ(gl.pixel(1, 1), (KoTest::RGBA{255, 255, 255, 255}));
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    hud.release();
    t.drawer->release();
    gl.expectNoGLError();
}

} // namespace
