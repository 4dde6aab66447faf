// A frame of the 3-D view at 1280 × 720 (gradient background, empty scene,
// glFinish) beside a bare QOpenGLWidget that draws the same quad with a
// minimal program, and the same frame with anti-aliasing; on an X server
// with Mesa's software renderer (run through scripts/xvfb-test.sh).
//
// A frame is a paint event sent to the widget: QOpenGLWidget renders into its
// frame buffer (paintGL) without composing the window, so both sides pay the
// same, and only for the frame.
#include "../Ratio.h"

#include <koGLGUI/View3d.h>

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QOpenGLContext>
#include <QtGui/QPaintEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int Width = 1280, Height = 720;

/// The background alone: no axis corner, which the bare widget lacks.
class BenchView : public Ko::GL::GUI::View3d {
public:
    explicit BenchView(bool antiAliased) {
        fxaa.set(antiAliased);
        showCoordSys.set(false);
        resize(Width, Height);
    }
    ~BenchView() override { releaseGL(); }
};

const char* const VertexSource = R"(#version 330
layout(location = 0) in vec2 position;
uniform vec4 color0;
uniform vec4 color1;
out vec4 color;
void main() {
    color = mix(color1, color0, position.y * 0.5 + 0.5);
    gl_Position = vec4(position, 1.0, 1.0);
}
)";
const char* const FragmentSource = R"(#version 330
in vec4 color;
out vec4 fragColor;
void main() { fragColor = color; }
)";

/// The same quad through a minimal program of its own.
class BareView : public QOpenGLWidget {
public:
    BareView() {
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        format.setOption(QSurfaceFormat::DeprecatedFunctions);
        setFormat(format);
        resize(Width, Height);
    }
    ~BareView() override {
        makeCurrent();
        glDeleteProgram(program_);
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
        doneCurrent();
    }

protected:
    void initializeGL() override {
        program_ = glCreateProgram();
        for (const auto& [type, source] :
             {std::pair{GL_VERTEX_SHADER, VertexSource}, std::pair{GL_FRAGMENT_SHADER, FragmentSource}}) {
            const GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program_, shader);
            glDeleteShader(shader);
        }
        glLinkProgram(program_);
        color0_ = glGetUniformLocation(program_, "color0");
        color1_ = glGetUniformLocation(program_, "color1");
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        static const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindVertexArray(0);
    }
    void paintGL() override {
        glViewport(0, 0, Width, Height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUseProgram(program_);
        glUniform4f(color0_, 0.525f, 0.733f, 0.851f, 1.0f);
        glUniform4f(color1_, 1, 1, 1, 1);
        glBindVertexArray(vao_);
        glDepthFunc(GL_LEQUAL);
        glDrawArrays(GL_QUADS, 0, 4);
        glBindVertexArray(0);
    }

private:
    GLuint program_ = 0, vao_ = 0, vbo_ = 0;
    GLint color0_ = -1, color1_ = -1;
};

void frame(QOpenGLWidget& widget) {
    QPaintEvent e(QRect(0, 0, Width, Height));
    QCoreApplication::sendEvent(&widget, &e);
    widget.makeCurrent();
    glFinish();
}

void showAll(QWidget& a, QWidget& b) {
    a.show();
    b.show();
    if (!QTest::qWaitForWindowExposed(&a) || !QTest::qWaitForWindowExposed(&b)) {
        std::fprintf(stderr, "koGLGUI_xvfb_bench: the windows were not exposed\n");
        std::exit(1);
    }
}

void runViewFrame(benchmark::State& state, bool antiAliased) {
    BenchView view(antiAliased);
    BareView bare;
    showAll(view, bare);
    frame(view); // the techniques and buffers are made at the first frame
    frame(bare);
    koBench::ratio(
        state, [&] { frame(view); }, [&] { frame(bare); });
}

void BM_View3dFrame_vs_BareWidget(benchmark::State& state) { runViewFrame(state, false); }
BENCHMARK(BM_View3dFrame_vs_BareWidget)->Unit(benchmark::kMillisecond);

void BM_View3dFrameFXAA_vs_BareWidget(benchmark::State& state) { runViewFrame(state, true); }
BENCHMARK(BM_View3dFrameFXAA_vs_BareWidget)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
