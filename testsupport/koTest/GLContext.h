// A headless OpenGL context for the GL tests and benchmarks: Mesa's software
// renderer on the surfaceless EGL platform, with no display and no GPU.
//
//     KoTest::GLContext ctx;          // 64 × 64, current, frame buffer bound
//     technique.init();
//     ... draw ...
//     EXPECT_EQ(ctx.pixel(10, 20), (KoTest::RGBA{255, 0, 0, 255}));
//
// The first context of a process sets LIBGL_ALWAYS_SOFTWARE=1 and
// LP_NUM_THREADS=0 unless they are set (the same pixels on a machine with a
// GPU, no renderer threads beside ctest's), opens the display and prints
// GL_VERSION and GL_RENDERER once. The display is never terminated: Mesa
// would unload its driver, and what it leaks would then show from a module
// that no leak suppression can name.
//
// Each object makes an OpenGL 3.3 compatibility context current and binds a
// frame buffer of its own (RGBA8 colour, depth 24 / stencil 8) with the
// viewport over it, since a surfaceless context has no default frame
// buffer. Failing to make one is a test failure (with the EGL error), never a
// skip. Tests read state back through the GL library's own functions
// (GL_GLEXT_PROTOTYPES), not through the entry points under test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace KoTest {

/// One pixel of the frame buffer: red, green, blue, alpha.
using RGBA = std::array<std::uint8_t, 4>;

class GLContext {
public:
    /// Creates the context and makes it current; throws std::runtime_error
    /// (after a test failure) when EGL cannot make one.
    explicit GLContext(int width = 64, int height = 64);
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;
    /// Deletes the frame buffer and the context; nothing is current after it.
    ~GLContext();

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    /// The frame buffer that the context draws into (the stand-in for a
    /// window's default frame buffer).
    unsigned getFBO() const { return fbo_; }

    /// Makes this context current and binds its frame buffer and viewport.
    void makeCurrent();

    /// The pixel at (x, y) of the context's frame buffer, y from the bottom.
    RGBA pixel(int x, int y) const;
    /// All pixels, rows from the bottom, 4 bytes per pixel.
    std::vector<std::uint8_t> readPixels() const;
    /// The depth at (x, y), 0 to 1.
    float depth(int x, int y) const;
    /// Adds a test failure for each pending GL error (and clears them).
    void expectNoGLError() const;

private:
    int width_;
    int height_;
    void* context_ = nullptr; //!< EGLContext
    unsigned fbo_ = 0;
    unsigned colorRB_ = 0;
    unsigned depthRB_ = 0;
};

} // namespace KoTest
