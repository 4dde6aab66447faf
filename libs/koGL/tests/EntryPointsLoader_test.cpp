// Loading the entry points through a loader of the caller's that lacks one
// function. A program of its own: the table is loaded once per process.
#include <koGL/GL.h>
#include <koTest/GLContext.h>

#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

int asked = 0;

void* loaderWithoutTexImage3D(const char* name) {
    ++asked;
    if (std::strcmp(name, "glTexImage3D") == 0) return nullptr;
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

TEST(EntryPoints, MissingFunctionStaysNull) {
    KoTest::GLContext ctx;
    Ko::GL::setProcAddressLoader(loaderWithoutTexImage3D);
    testing::internal::CaptureStderr();
    Ko::GL::init();
    const std::string printed = testing::internal::GetCapturedStderr();
    Ko::GL::setProcAddressLoader(nullptr);

    EXPECT_GE(asked, static_cast<int>(Ko::GL::NumEntryPoints));
    EXPECT_EQ(printed,
              "ERROR: Cannot init OpenGL function glTexImage3D!\n"
              "ERROR: Cannot init OpenGL function glFramebufferTextureMultiviewOVR!\n");
    EXPECT_EQ(Ko::glTexImage3D, nullptr);
    EXPECT_NE(Ko::glActiveTexture, nullptr);
    EXPECT_TRUE(Ko::GL::isInited());
}

} // namespace
