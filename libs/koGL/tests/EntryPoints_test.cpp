// Loading the entry points with the default loader. A program of its own:
// the table and its flag are loaded once per process.
#include <koGL/CoordSys.h>
#include <koGL/DepthPeelingTechnique.h>
#include <koGL/FXAATechnique.h>
#include <koGL/GL.h>
#include <koGL/Grid.h>
#include <koGL/Grip.h>
#include <koGL/LightingTechnique.h>
#include <koGL/OutlineTechnique.h>
#include <koGL/PolarGrid.h>
#include <koGL/ShadowMapTechnique.h>
#include <koTest/GLContext.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

/// Every entry up to OpenGL 3.3, in loading order.
std::vector<void*> entriesUpTo33() {
    // The entries have different function types; casting them to void* lets one vector hold them.
    // The vector is a snapshot of the pointers at the time of the call, so the test calls this
    // function again after init to see the loaded values.
    const auto p = [](auto f) { return reinterpret_cast<void*>(f); };
    return {p(Ko::glTexImage3D),
            p(Ko::glActiveTexture),
            p(Ko::glBlendFuncSeparate),
            p(Ko::glBindBuffer),
            p(Ko::glBufferData),
            p(Ko::glDeleteBuffers),
            p(Ko::glGenBuffers),
            p(Ko::glMapBuffer),
            p(Ko::glUnmapBuffer),
            p(Ko::glAttachShader),
            p(Ko::glBlendColor),
            p(Ko::glCompileShader),
            p(Ko::glCreateProgram),
            p(Ko::glCreateShader),
            p(Ko::glDeleteProgram),
            p(Ko::glDeleteShader),
            p(Ko::glDetachShader),
            p(Ko::glDisableVertexAttribArray),
            p(Ko::glEnableVertexAttribArray),
            p(Ko::glGetProgramInfoLog),
            p(Ko::glGetProgramiv),
            p(Ko::glGetShaderInfoLog),
            p(Ko::glGetShaderiv),
            p(Ko::glGetUniformLocation),
            p(Ko::glLinkProgram),
            p(Ko::glShaderSource),
            p(Ko::glUniform1f),
            p(Ko::glUniform2f),
            p(Ko::glUniform3f),
            p(Ko::glUniform4f),
            p(Ko::glUniform1i),
            p(Ko::glUniform2i),
            p(Ko::glUniform3i),
            p(Ko::glUniform4i),
            p(Ko::glUniform1ui),
            p(Ko::glUniform2ui),
            p(Ko::glUniform3ui),
            p(Ko::glUniform4ui),
            p(Ko::glUniform1fv),
            p(Ko::glUniform2fv),
            p(Ko::glUniform3fv),
            p(Ko::glUniform4fv),
            p(Ko::glUniform1iv),
            p(Ko::glUniform2iv),
            p(Ko::glUniform3iv),
            p(Ko::glUniform4iv),
            p(Ko::glUniform1uiv),
            p(Ko::glUniform2uiv),
            p(Ko::glUniform3uiv),
            p(Ko::glUniform4uiv),
            p(Ko::glUniformMatrix2fv),
            p(Ko::glUniformMatrix3fv),
            p(Ko::glUniformMatrix4fv),
            p(Ko::glUniformMatrix2x3fv),
            p(Ko::glUniformMatrix2x4fv),
            p(Ko::glUniformMatrix3x2fv),
            p(Ko::glUniformMatrix3x4fv),
            p(Ko::glUniformMatrix4x2fv),
            p(Ko::glUniformMatrix4x3fv),
            p(Ko::glUseProgram),
            p(Ko::glValidateProgram),
            p(Ko::glVertexAttribPointer),
            p(Ko::glDrawBuffers),
            p(Ko::glBindRenderbuffer),
            p(Ko::glDeleteRenderbuffers),
            p(Ko::glGenRenderbuffers),
            p(Ko::glIsRenderbuffer),
            p(Ko::glRenderbufferStorage),
            p(Ko::glGetRenderbufferParameteriv),
            p(Ko::glIsFramebuffer),
            p(Ko::glBindFramebuffer),
            p(Ko::glCheckFramebufferStatus),
            p(Ko::glDeleteFramebuffers),
            p(Ko::glFramebufferTexture1D),
            p(Ko::glFramebufferTexture2D),
            p(Ko::glFramebufferTexture3D),
            p(Ko::glFramebufferRenderbuffer),
            p(Ko::glGenFramebuffers),
            p(Ko::glGetFramebufferAttachmentParameteriv),
            p(Ko::glBindVertexArray),
            p(Ko::glDeleteVertexArrays),
            p(Ko::glGenVertexArrays),
            p(Ko::glIsVertexArray),
            p(Ko::glGenerateMipmap),
            p(Ko::glBeginConditionalRender),
            p(Ko::glEndConditionalRender),
            p(Ko::glRenderbufferStorageMultisample),
            p(Ko::glTexImage2DMultisample),
            p(Ko::glBlitFramebuffer),
            p(Ko::glFramebufferTexture)};
}

// Kept apart from the others because a 3.3 context need not provide them, so the test states for
// each one whether it expects an address. The multiview function belongs to an extension, the
// other two to later OpenGL versions.
std::vector<void*> entriesBeyond33() {
    return {reinterpret_cast<void*>(Ko::glFrameBufferTextureMultiViewOVR), reinterpret_cast<void*>(Ko::glClearDepthf),
            reinterpret_cast<void*>(Ko::glDebugMessageCallback)};
}

TEST(EntryPoints, LoadedOnceFromTheCurrentContext) {
    // Ties both lists to the table: an entry added to the table but not listed here stops the test
    // at once, instead of going unchecked.
    ASSERT_EQ(entriesUpTo33().size() + entriesBeyond33().size(), Ko::GL::NumEntryPoints);

    // Before init: nothing loaded, and GL objects that never met a context
    // are destroyed without touching the null entries.
    EXPECT_FALSE(Ko::GL::isInited());
    // This holds only while nothing in the process has called init, which is why it comes before
    // any context or technique.
    for (void* e : entriesUpTo33()) EXPECT_EQ(e, nullptr);
    for (void* e : entriesBeyond33()) EXPECT_EQ(e, nullptr);
    {
        // The inner block makes the destructors run at its closing brace, while there is still no
        // context. A destructor that called a GL entry unconditionally would jump through a null
        // pointer and crash the test.
        Ko::GL::CoordSys coordSys;
        Ko::GL::Grip grip;
        Ko::GL::Grid grid;
        Ko::GL::PolarGrid polarGrid;
        Ko::GL::LightingTechnique lighting;
        Ko::GL::ShadowMapTechnique shadowMap;
        Ko::GL::DepthPeelingTechnique depthPeeling;
        Ko::GL::OutlineTechnique outline;
        Ko::GL::FXAATechnique fxaa(64, 64);
        // update has to notice that the grid has no buffers and return false before it reaches a
        // GL call.
        EXPECT_FALSE(grid.update({}, Ko::AxisZ, 1, 1, 1, 1, 1));
    }

    // Made this late on purpose: init asks for the addresses while this context is current.
    KoTest::GLContext ctx;
    // Capturing starts before init, since the message about a missing function is printed during
    // loading.
    testing::internal::CaptureStderr();
    Ko::GL::init();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Ko::GL::isInited());
    // Mesa's software renderer has OpenGL 4.5 without GL_OVR_multiview.
    EXPECT_EQ(printed, "ERROR: Cannot init OpenGL function glFramebufferTextureMultiviewOVR!\n");
    const std::vector<void*> loaded = entriesUpTo33();
    // The index in the message is the position in the list above and so identifies the missing
    // function.
    for (std::size_t i = 0; i < loaded.size(); ++i) EXPECT_NE(loaded[i], nullptr) << i;
    // A function that the driver lacks stays null although isInited() is true, so code that uses
    // this entry has to test the pointer itself.
    EXPECT_EQ(Ko::glFrameBufferTextureMultiViewOVR, nullptr);
    EXPECT_NE(Ko::glClearDepthf, nullptr);
    EXPECT_NE(Ko::glDebugMessageCallback, nullptr);

    // The loaded entries work.
    GLuint buffer = 0;
    // An address that is not null could still be wrong, so one entry is called to make a buffer
    // and another to delete it, and GL's error state is checked afterwards.
    Ko::glGenBuffers(1, &buffer);
    EXPECT_NE(buffer, 0u);
    Ko::glDeleteBuffers(1, &buffer);
    ctx.expectNoGLError();

    const std::vector<void*> beyond = entriesBeyond33();
    // The multiview entry is still null at this point. If init looked the functions up again, it
    // would fail on that one again and print the same error, so the empty output shows that the
    // second call does no loading.
    testing::internal::CaptureStderr();
    Ko::GL::init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Compares the addresses one by one with those of the first load: the second init neither
    // clears nor replaces an entry.
    EXPECT_EQ(entriesUpTo33(), loaded);
    EXPECT_EQ(entriesBeyond33(), beyond);
}

} // namespace
