// The technique base through a test technique, and the initialisation of
// every technique of the library.
#include <koGL/DepthPeelingTechnique.h>
#include <koGL/FXAATechnique.h>
#include <koGL/GradientBgTechnique.h>
#include <koGL/HUDTechnique.h>
#include <koGL/LightingTechnique.h>
#include <koGL/OutlineTechnique.h>
#include <koGL/ShadowMapTechnique.h>
#include <koGL/SkyBoxTechnique.h>
#include <koGL/Technique.h>
#include <koTest/GLContext.h>

#include "support/GLTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const char* const vertexShader = R"(#version 330
layout(location = 0) in vec3 coord;
void main() { gl_Position = vec4(coord, 1.0); }
)";

// The uniform `unused` must stay out of main, as the tests rely on it having no location after
// linking.
const char* const fragmentShader = R"(#version 330
uniform vec4 color;
uniform float unused;
out vec4 fragColor;
void main() { fragColor = color; }
)";

/// A technique of the given sources with the uniforms "color" and "unused"
/// (which the compiler drops), exposing the protected steps.
class TestTechnique : public Ko::GL::Technique {
public:
    // The sources are kept as strings in the object, so init can compile them again after a
    // release.
    TestTechnique(std::string vertex = vertexShader, std::string fragment = fragmentShader)
        : vertex_(std::move(vertex)), fragment_(std::move(fragment)) {}

    using Technique::init;
    // The order matters: the base makes the program, the shaders are added, finalize links them,
    // and only a linked program has uniform locations. A failing step ends init at once. A uniform
    // that is not found does not make it fail.
    bool init(Ko::ErrorManager& errors) override {
        if (!Technique::init(errors) || !addShader(GL_VERTEX_SHADER, vertex_.c_str()) ||
            !addShader(GL_FRAGMENT_SHADER, fragment_.c_str()))
            return false;
        // Set between compiling and linking, so a test can tell which of the two steps failed.
        compiled = true;
        if (!finalize(errors)) return false;
        color = static_cast<GLint>(getUniformLocation("color", errors));
        unused = static_cast<GLint>(getUniformLocation("unused", errors));
        return true;
    }

    bool compiled = false;
    // -2 means that no location was asked for yet. It differs from -1, which stands for a uniform
    // that was not found, and from real locations, which start at 0.
    GLint color = -2;
    GLint unused = -2;

private:
    std::string vertex_;
    std::string fragment_;
};

class TechniqueTest : public testing::Test {
protected:
    // As a member of the fixture the context outlives the techniques that the tests create as
    // local variables, so their destructors can still delete OpenGL objects.
    KoTest::GLContext ctx;
};

TEST_F(TechniqueTest, CompileFailureIsPrintedNotReported) {
    // The missing semicolon after vec4(1.0) is what makes the fragment shader fail.
    TestTechnique t(vertexShader, "#version 330\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0) }\n");
    KoGLTest::Recorder recorder;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.init(recorder.errors));
    const std::string printed = testing::internal::GetCapturedStdout();
    // 35632 is the decimal value of GL_FRAGMENT_SHADER, so the message tells which stage failed.
    EXPECT_EQ(printed.rfind("ERROR: Failed to compile OpenGL shader 35632!\n", 0), 0u) << printed;
    // The driver's log follows on the next line.
    EXPECT_GT(printed.size(), std::string("ERROR: Failed to compile OpenGL shader 35632!\n").size() + 5);
    // A compile failure shows only in the return value and on standard output. A caller that looks
    // at the error manager alone would miss it, unlike a link failure.
    EXPECT_EQ(recorder.errors.getNum(), 0u);
    EXPECT_TRUE(recorder.messages.empty());
    // The failed init keeps the program it created until release or the destructor deletes it.
    EXPECT_NE(t.getProgram(), 0u);
    t.release();
    EXPECT_EQ(t.getProgram(), 0u);
}

TEST_F(TechniqueTest, LongCompileLogIsCutTo1023Characters) {
    std::string source = "#version 330\nout vec4 fragColor;\nvoid main() {\n";
    // Different names, so that the compiler reports each one and the log grows well past the
    // limit.
    for (int i = 0; i < 60; ++i) source += "    fragColor = undefinedName" + std::to_string(i) + ";\n";
    source += "}\n";
    TestTechnique t(vertexShader, source);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.init());
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string head = "ERROR: Failed to compile OpenGL shader 35632!\n";
    ASSERT_EQ(printed.rfind(head, 0), 0u);
    // The log and the line break of the printed line.
    EXPECT_EQ(printed.size() - head.size(), 1023u + 1u) << printed;
}

TEST_F(TechniqueTest, OptimisedAwayUniformWarns) {
    TestTechnique t;
    KoGLTest::Recorder recorder;
    ASSERT_TRUE(t.init(recorder.errors));
    EXPECT_EQ(recorder.errors.getNum(), 0u);
    // Only the dropped uniform is reported, and as a warning: the error count stays 0 and init
    // succeeds.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].first, Ko::LogLevelWarn);
    EXPECT_EQ(recorder.messages[0].second, "Location of uniform 'unused' not found!");
    EXPECT_GE(t.color, 0);
    EXPECT_EQ(t.unused, -1);

    // Its setter does nothing; the printing form prints the warning.
    t.use();
    // OpenGL ignores a uniform call with location -1, so setters need no check for a uniform that
    // was dropped.
    Ko::glUniform1f(t.unused, 1.0f);
    ctx.expectNoGLError();
    // Releases the first program before init creates another one in the same object.
    t.release();
    testing::internal::CaptureStdout();
    // The form without an error manager writes the same warning to standard output, with the level
    // in front.
    EXPECT_TRUE(t.init());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Location of uniform 'unused' not found!\n");
}

TEST_F(TechniqueTest, LinkFailureIsReported) {
    // A fragment shader without main compiles but does not link.
    TestTechnique t(vertexShader, "#version 330\nout vec4 fragColor;\nvoid f() { fragColor = vec4(1.0); }\n");
    KoGLTest::Recorder recorder;
    EXPECT_FALSE(t.init(recorder.errors));
    // Linking fails inside finalize, which has the error manager, so the failure is counted and
    // logged there instead of being printed.
    ASSERT_EQ(recorder.errors.getNum(), 1u);
    ASSERT_FALSE(recorder.messages.empty());
    EXPECT_EQ(recorder.messages[0].first, Ko::LogLevelError);
    EXPECT_EQ(recorder.messages[0].second.rfind("Failed to link OpenGL shader program!\n", 0), 0u);
}

TEST_F(TechniqueTest, FinalizeDeletesTheShadersAndReleaseOnlyTheProgram) {
    TestTechnique t;
    KoGLTest::Recorder recorder;
    {
        // Has its own block so that the counter below starts afresh and sees only what release
        // deletes.
        KoGLTest::CountDeletes deletes;
        ASSERT_TRUE(t.init(recorder.errors));
        EXPECT_EQ(deletes.shaders(), 2);
        // The total equals the shader count, so init deletes nothing else. Once linked, the
        // program no longer needs the shader objects.
        EXPECT_EQ(deletes.total(), 2);
    }
    // Needed later because getProgram returns 0 after the release. The program was never made
    // current, so OpenGL deletes it at once instead of only marking it for deletion.
    const GLuint program = t.getProgram();
    EXPECT_TRUE(glIsProgram(program));
    KoGLTest::CountDeletes deletes;
    t.release();
    EXPECT_EQ(deletes.programs(), 1);
    EXPECT_EQ(deletes.total(), 1);
    EXPECT_EQ(t.getProgram(), 0u);
    EXPECT_FALSE(glIsProgram(program));
    // A second release finds nothing to delete.
    t.release();
    EXPECT_EQ(deletes.total(), 1);
}

TEST_F(TechniqueTest, DestructionDeletesWhatIsStillHeld) {
    KoGLTest::CountDeletes deletes;
    {
        // The vertex shader compiled, the fragment shader did not: both stay
        // listed with the program.
        TestTechnique t(vertexShader, "#version 330\nvoid main() { syntax error }\n");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(t.init());
        // The text is of no interest, but the capture has to be ended before another test starts
        // one.
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(t.compiled);
    }
    // The shader that failed to compile is deleted too, along with the one that compiled and the
    // unlinked program.
    EXPECT_EQ(deletes.shaders(), 2);
    EXPECT_EQ(deletes.programs(), 1);
}

TEST_F(TechniqueTest, DestroyingWithoutInitMakesNoGLCall) {
    Ko::GL::init();
    KoGLTest::CountDeletes deletes;
    {
        TestTechnique test;
        Ko::GL::LightingTechnique lighting;
        Ko::GL::ShadowMapTechnique shadowMap;
        Ko::GL::DepthPeelingTechnique depthPeeling;
        Ko::GL::HUDTechnique hud;
        Ko::GL::OutlineTechnique outline;
        Ko::GL::FXAATechnique fxaa(10, 10);
        Ko::GL::GradientBgTechnique gradient;
        Ko::GL::SkyBoxTechnique skyBox;
    }
    // The destructors must skip their delete calls when nothing was created, because a technique
    // may be destroyed without ever having been initialised.
    EXPECT_EQ(deletes.total(), 0);
}

// Gives the constructors of the different techniques one common signature, so the table below can
// hold them as plain function pointers.
template <class T>
std::unique_ptr<Ko::GL::Technique> make() {
    return std::make_unique<T>();
}

TEST_F(TechniqueTest, EveryTechniqueInitialisesCleanly) {
    const struct {
        const char* name;
        std::unique_ptr<Ko::GL::Technique> (*make)();
    } techniques[] = {
        {"lighting", make<Ko::GL::LightingTechnique>},
        {"shadow map", make<Ko::GL::ShadowMapTechnique>},
        {"depth peeling", make<Ko::GL::DepthPeelingTechnique>},
        {"HUD", make<Ko::GL::HUDTechnique>},
        {"outline", make<Ko::GL::OutlineTechnique>},
        {"anti-aliasing", make<Ko::GL::FXAATechnique>},
        {"gradient", make<Ko::GL::GradientBgTechnique>},
        {"sky box", make<Ko::GL::SkyBoxTechnique>},
    };
    for (const auto& entry : techniques) {
        SCOPED_TRACE(entry.name);
        // Created inside the loop, so each technique is destroyed before the next one is made and
        // none depends on another's objects.
        auto technique = entry.make();
        KoGLTest::Recorder recorder;
        testing::internal::CaptureStdout();
        const bool ok = technique->init(recorder.errors);
        // Ends the capture before the checks, so that their failure messages reach the real
        // output.
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok);
        EXPECT_EQ(recorder.errors.getNum(), 0u);
        // The streamed text is evaluated only when the check fails, that is when there is a
        // message, so front() is not called on an empty list.
        EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.front().second;
        // The anti-aliasing target of a technique made without a size is
        // incomplete, which is only printed.
        if (std::string(entry.name) != "anti-aliasing") {
            EXPECT_EQ(printed, "");
        }
        // Taken before the release, which resets the handle, so that the deletion can be checked
        // on the real name.
        const GLuint program = technique->getProgram();
        EXPECT_TRUE(glIsProgram(program));
        technique->release();
        EXPECT_FALSE(glIsProgram(program));
        ctx.expectNoGLError();
    }
}

} // namespace
