// The headless OpenGL context of the GL tests (see GLContext.h).
#define GL_GLEXT_PROTOTYPES 1

#include <koTest/GLContext.h>
#include <koTest/MesaShaders.h>
#include <koTest/ScratchDir.h>

// Keeps the EGL platform header from including Xlib, whose macros such as None and Bool would
// clash with later headers. It has to come before egl.h.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace KoTest {

namespace {

/// Binds a frame buffer for reading and restores the earlier one when done,
/// so that reading pixels changes no state a test looks at.
class ReadBinding {
public:
    // Both old values are saved before either is changed. Only the read binding moves, which is
    // the one glReadPixels uses, so the frame buffer a test draws into stays bound.
    explicit ReadBinding(GLuint fbo) {
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous_);
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        // Rows are packed without padding, as the callers size their memory. With an alignment of
        // 8 left by a test, an RGBA row of 3 pixels would take 16 bytes instead of 12 and run past
        // the end of the vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
    }
    ReadBinding(const ReadBinding&) = delete;
    ReadBinding& operator=(const ReadBinding&) = delete;
    ~ReadBinding() {
        glPixelStorei(GL_PACK_ALIGNMENT, alignment_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous_));
    }

private:
    GLint previous_ = 0;
    GLint alignment_ = 4;
};

// Both records a test failure and throws, so the failure stays reported even if a caller catches
// the exception. eglGetError tells of the thread's latest EGL call.
[[noreturn]] void failEGL(const char* what) {
    char code[16];
    // to_chars writes no terminating zero, so the text is cut at the returned end: EGL_BAD_DISPLAY
    // gives the four characters 3008.
    const auto end = std::to_chars(code, code + sizeof code, static_cast<unsigned>(eglGetError()), 16).ptr;
    const std::string text =
        std::string("No OpenGL context: ") + what + " failed, EGL error 0x" + std::string(code, end);
    ADD_FAILURE() << text;
    throw std::runtime_error(text);
}

/// The surfaceless display, opened on first use and never terminated.
EGLDisplay getDisplay() {
    // The lambda runs once, even with several threads. If it throws, the static stays
    // uninitialised and the next call tries again.
    static EGLDisplay display = [] {
        // The last argument 0 keeps a value that the caller's environment already has. The
        // variables must be set before the display is opened, since Mesa reads them while it loads
        // its driver.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        setenv("LP_NUM_THREADS", "0", 0);
        // Mesa keeps the shaders it compiles in a cache folder: this
        // process's own scratch folder, with the shaders that the test run
        // prepared linked into it, never the user's. Made before the display,
        // so that it goes at exit only after Mesa's cache thread has ended.
        if (!std::getenv("MESA_SHADER_CACHE_DIR")) {
            // Static within the branch: when the environment already names a cache folder, no
            // scratch folder is made and no shaders are linked.
            static const ScratchDir cache("koTestGL");
            KoTest::linkPreparedShaders(cache.path());
            setenv("MESA_SHADER_CACHE_DIR", cache.path().c_str(), 1);
        }
        // The function belongs to an EGL extension, so its address is asked for at run time
        // instead of being linked.
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay) failEGL("eglGetProcAddress(eglGetPlatformDisplayEXT)");
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) failEGL("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) failEGL("eglInitialize");
        return d;
    }();
    return display;
}

} // namespace

GLContext::GLContext(int width, int height) : width_(width), height_(height) {
    EGLDisplay display = getDisplay();
    // The API is chosen per thread and starts as OpenGL ES, so each construction binds it again
    // before it creates a context.
    if (!eglBindAPI(EGL_OPENGL_API)) failEGL("eglBindAPI(EGL_OPENGL_API)");
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                              3,
                              EGL_CONTEXT_MINOR_VERSION,
                              3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK,
                              EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                              EGL_NONE};
    // No EGL surface is ever made, so the context needs no config that a surface would have to
    // match.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (context == EGL_NO_CONTEXT) failEGL("eglCreateContext(OpenGL 3.3 compatibility)");
    context_ = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        failEGL("eglMakeCurrent");
    }
    // Runs for the first context of the process only, and only after eglMakeCurrent, because
    // glGetString needs a current context. The flush brings the lines out even if a later test
    // crashes.
    static const bool printed = [] {
        std::printf("GL_VERSION: %s\nGL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        std::fflush(stdout);
        return true;
    }();
    (void)printed;

    glGenRenderbuffers(1, &colorRB_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorRB_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenRenderbuffers(1, &depthRB_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthRB_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    // Leaves the render buffer binding at its initial zero; the frame buffer below stays bound on
    // purpose, as the draw target.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRB_);
    // One packed render buffer serves as both the depth and the stencil attachment.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRB_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Drawing into an incomplete frame buffer only raises GL errors, so the constructor stops here
    // rather than let every later check fail.
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        ADD_FAILURE() << "The test frame buffer is incomplete: status 0x" << std::hex << status;
        throw std::runtime_error("incomplete test frame buffer");
    }
    // Without a surface the initial viewport is empty, and nothing would be drawn until it is set.
    glViewport(0, 0, width, height);
}

GLContext::~GLContext() {
    EGLDisplay display = getDisplay();
    auto context = static_cast<EGLContext>(context_);
    // Object names belong to a context. Two contexts can both have a frame buffer 1, so deleting
    // with the other one current would destroy that one's objects.
    if (eglGetCurrentContext() != context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(1, &colorRB_);
    glDeleteRenderbuffers(1, &depthRB_);
    // EGL puts off destroying a context while it is current, so it is released first.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
}

// Needed when a test switches between contexts. The frame buffer and viewport are set again even
// if this context was current, which undoes a test's own changes to them.
void GLContext::makeCurrent() {
    eglMakeCurrent(getDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_));
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
}

// Reads from whichever context is current and does not switch to this one; with several contexts,
// call makeCurrent() first. The same holds for readPixels() and depth().
RGBA GLContext::pixel(int x, int y) const {
    RGBA p{};
    ReadBinding binding(fbo_);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

std::vector<std::uint8_t> GLContext::readPixels() const {
    // The factors are widened before they are multiplied, so the product is not computed in int.
    // The default 64 × 64 gives 16384 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    ReadBinding binding(fbo_);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

float GLContext::depth(int x, int y) const {
    // Starts outside the range 0 to 1, so a read that fails and writes nothing cannot pass for a
    // depth.
    float d = -1.0f;
    ReadBinding binding(fbo_);
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

void GLContext::expectNoGLError() const {
    // A lost context repeats its error forever; a bounded loop still reports it.
    for (int i = 0; i < 32; ++i) {
        // Each call returns one pending error and clears it, and several can be pending, so the
        // loop goes on until GL_NO_ERROR.
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) return;
        ADD_FAILURE() << "GL error 0x" << std::hex << error;
    }
}

} // namespace KoTest
