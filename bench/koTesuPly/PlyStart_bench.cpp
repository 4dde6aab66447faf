// The player's start on the sample trace, on an X server: from constructing
// the application context (its application object, main window and 3-D
// view) with the trace's path to the first frame the view swaps after the
// first decoded frame reached it. Beside it two baselines of the same kind,
// each an application, a main window of the same size with one GL widget
// shown to its first swap, and the trace opened with a bare reader and its
// first frame decoded: the bare start's widget draws nothing; the drawing
// start's widget compiles the shader techniques that the player's first
// frame draws with and draws one frame with them (the gradient background
// and a lit body into the anti-aliasing target, filtered onto the widget,
// the axis corner painted over it), so that the renderer's own cost of the
// first frame is on both sides. Each starts once uncounted first; then the
// three run in turn, in a rotating order. Goals: at most 3 times the bare
// start and at most 1.5 times the drawing start; the times are printed in
// milliseconds. Real time: the reader thread and the X server do part of
// the work.
#include "../RatioReporter.h"

#include <koGL/FXAATechnique.h>
#include <koGL/GradientBgTechnique.h>
#include <koGL/LightingTechnique.h>
#include <koGLGUI/DrawCoordSys.h>
#include <koGLGUI/View.h>
#include <koMath3d/Mesh.h>
#include <koTesuPly/AppContext.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QFont>
#include <QtGui/QPainter>
#include <QtGui/QPen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QOpenGLWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::Tesu::AppContext;
using Ko::Tesu::PlySimManager;
namespace Trace = Ko::Tesu::Sim::Trace;

/// The program's name alone, for the applications of both sides: the
/// context finds its plug-ins beside it.
int appArgc = 1;
char* appArgv[] = {nullptr, nullptr};

const std::string& samplePath() {
    static const std::string path = std::string(KO_BIN_DIR) + "/samples/sample.tesu.trace";
    return path;
}

/// A window that cannot show ends the wait instead of hanging the run.
constexpr int WatchdogMS = 120000;

/// Runs a local loop until `quit` is called; false when the watchdog ended it.
bool runUntilQuit(QEventLoop& loop) {
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        loop.quit();
    });
    watchdog.start(WatchdogMS);
    loop.exec();
    return !timedOut;
}

using Clock = std::chrono::steady_clock;

/// The player's start, kept after the measured part until the next side
/// runs (only one application exists at a time).
struct PlayerStart {
    Ko::Log log;
    Ko::Config config;
    std::unique_ptr<AppContext> ctx;
    bool decoded = false;
    // When the context was built, the first decoded frame reached the view
    // and the view swapped it.
    Clock::time_point built, atDecoded, swapped;

    bool run() {
        ctx = std::make_unique<AppContext>(appArgc, appArgv, "bench", log, config, KO_BIN_DIR, samplePath(), false);
        built = Clock::now();
        QEventLoop loop;
        // The manager comes with the deferred load, once the loop runs.
        ctx->simManager.sigSet.connect([this](const Ko::PropT<Ko::RefT<PlySimManager>>::SigSetData&) {
            if (PlySimManager* manager = ctx->simManager.get().get())
                manager->sigUpdate.connect([this](const PlySimManager::SigUpdateData&) {
                    if (!decoded) atDecoded = Clock::now();
                    decoded = true;
                });
        });
        QObject::connect(&ctx->view3d, &QOpenGLWidget::frameSwapped, [&] {
            if (!decoded) return;
            swapped = Clock::now();
            loop.quit();
        });
        return runUntilQuit(loop);
    }
};

/// The drawing start's widget: it compiles the techniques that the player's
/// first frame draws with (anti-aliasing, gradient background, lighting),
/// draws the background and a lit sphere into the anti-aliasing target,
/// filters it onto the widget and paints the axis corner over it, as the
/// player's view does. A frame that Qt has the widget render before its
/// window is on screen (as the window is shown) is the background and the
/// corner alone, as the player's is.
class TechniquesView : public Ko::GL::GUI::View {
public:
    ~TechniquesView() override { releaseGL(); }

protected:
    void onRelease() override {
        fxaa_.release();
        gradient_.release();
        lighting_.release();
        for (GLuint* vao : {&quadVAO_, &sphereVAO_})
            if (*vao) Ko::glDeleteVertexArrays(1, vao);
        for (GLuint* buffer : {&quadVBO_, &sphereVBO_, &sphereIBO_})
            if (*buffer) Ko::glDeleteBuffers(1, buffer);
        quadVAO_ = sphereVAO_ = quadVBO_ = sphereVBO_ = sphereIBO_ = 0;
    }

    void onPaint() override {
        if (!gradient_.getProgram()) init();
        const QSize size = getViewportSize();
        const QWindow* const shown = window()->windowHandle();
        const bool scene = shown && shown->isExposed();
        if (scene) {
            if (!fxaa_.isInitialized()) fxaa_.init();
            fxaa_.resizeFBO(size.width(), size.height());
            fxaa_.startFXAA(false);
        }
        ::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        gradient_.use();
        gradient_.setColors(Ko::Vector4T<float>(0.525f, 0.733f, 0.851f, 1), Ko::Vector4T<float>(1, 1, 1, 1));
        Ko::glBindVertexArray(quadVAO_);
        ::glDepthFunc(GL_LEQUAL);
        ::glDrawArrays(GL_QUADS, 0, 4);
        if (!scene) {
            Ko::glBindVertexArray(0);
            Ko::glUseProgram(0);
            return;
        }

        ::glDepthFunc(GL_LESS);
        ::glEnable(GL_DEPTH_TEST);
        lighting_.use();
        lighting_.setViewSize(GLuint(size.width()), GLuint(size.height()));
        lighting_.setEyePos(Ko::Vector3T<float>(0, 0, 4));
        lighting_.setLight(Ko::GL::DirectionalLight(Ko::Vector3T<float>(0, 0, -1)));
        lighting_.disableShadow();
        lighting_.disableDepthPeeling();
        lighting_.setHLRenderMix(0);
        lighting_.setFlags(0x7); // both faces, lit
        const Ko::GL::Material material{Ko::GL::Material::ColorModeOff,
                                        {0.9f, 0.5f, 0.1f},
                                        {0.9f, 0.5f, 0.1f},
                                        {0.2f, 0.2f, 0.2f},
                                        {0, 0, 0},
                                        20,
                                        1};
        lighting_.setFrontMaterial(material);
        lighting_.setBackMaterial(material);
        // A sphere of radius 1 seen from 4 units away, 45 degrees up and down.
        const double n = 0.1, f = 100, t = n * std::tan(3.14159265358979 / 8),
                     r = t * size.width() / std::max(size.height(), 1);
        const Ko::Matrix4x4T<double> proj(n / r, 0, 0, 0, 0, n / t, 0, 0, 0, 0, -(f + n) / (f - n),
                                          -2 * f * n / (f - n), 0, 0, -1, 0);
        Ko::Matrix4x4T<double> view;
        view.setTranslation(Ko::Vector3T<double>(0, 0, -4));
        lighting_.setMVPMatrices(proj * view, Ko::Matrix4x4T<double>());
        Ko::glBindVertexArray(sphereVAO_);
        ::glDrawElements(GL_TRIANGLES, sphereCount_, GL_UNSIGNED_INT, nullptr);
        ::glDisable(GL_DEPTH_TEST);
        Ko::glBindVertexArray(0);

        fxaa_.finalizeFXAA();
        Ko::glUseProgram(0);
    }

    void onPaint(QPainter& painter) override {
        QFont font(painter.font());
        font.setBold(true);
        painter.setFont(font);
        QPen pen(painter.pen());
        pen.setWidth(2);
        painter.setPen(pen);
        Ko::GL::GUI::drawLabeledCoordSys(painter, 40, 40, Ko::Matrix4x4T<float>(),
                                         Ko::GL::GUI::DrawCoordSys::labelsDefault,
                                         Ko::GL::GUI::DrawCoordSys::colorsDefault, 1, 1, 1);
    }

private:
    void init() {
        gradient_.init();
        lighting_.init();
        static const float corners[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        Ko::glGenVertexArrays(1, &quadVAO_);
        Ko::glBindVertexArray(quadVAO_);
        Ko::glGenBuffers(1, &quadVBO_);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, quadVBO_);
        Ko::glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        Ko::glEnableVertexAttribArray(0);
        Ko::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

        const auto& mesh = Ko::getSphereMesh(3);
        Ko::glGenVertexArrays(1, &sphereVAO_);
        Ko::glBindVertexArray(sphereVAO_);
        Ko::glGenBuffers(1, &sphereVBO_);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, sphereVBO_);
        Ko::glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh.vertices.size() * sizeof(mesh.vertices[0])),
                         mesh.vertices.data(), GL_STATIC_DRAW);
        Ko::glGenBuffers(1, &sphereIBO_);
        Ko::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sphereIBO_);
        Ko::glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh.indices.size() * sizeof(mesh.indices[0])),
                         mesh.indices.data(), GL_STATIC_DRAW);
        sphereCount_ = GLsizei(mesh.indices.size());
        // Position and normal of the mesh's 32-byte vertices.
        Ko::glEnableVertexAttribArray(0);
        Ko::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, nullptr);
        Ko::glEnableVertexAttribArray(1);
        Ko::glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(12));
        Ko::glBindVertexArray(0);
    }

    Ko::GL::FXAATechnique fxaa_;
    Ko::GL::GradientBgTechnique gradient_;
    Ko::GL::LightingTechnique lighting_;
    GLuint quadVAO_ = 0, quadVBO_ = 0, sphereVAO_ = 0, sphereVBO_ = 0, sphereIBO_ = 0;
    GLsizei sphereCount_ = 0;
};

/// A baseline start, kept likewise: with `draw` its widget is a
/// TechniquesView, else an empty GL widget.
struct BareStart {
    explicit BareStart(bool aDraw) : draw(aDraw) {}
    bool draw;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QMainWindow> window;
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    std::unique_ptr<Trace::FileReader> reader;
    std::unique_ptr<Trace::Decoder> decoder;
    std::vector<unsigned char> frame;

    bool run() {
        app = std::make_unique<QApplication>(appArgc, appArgv);
        window = std::make_unique<QMainWindow>();
        QOpenGLWidget* gl = draw ? new TechniquesView() : new QOpenGLWidget();
        window->setCentralWidget(gl);
        window->resize(1024, 700);
        window->show();
        reader = std::make_unique<Trace::FileReader>(samplePath(), errors, progress);
        double start = 0, end = 0;
        reader->readTrackStart(0, start, end);
        reader->readFrame(frame);
        decoder = std::make_unique<Trace::Decoder>(reader->getVersion(), reader->getKestObjIdMap(), 1);
        decoder->reset(Ko::Time(start));
        decoder->swapBuffers(frame);
        decoder->decode();
        QEventLoop loop;
        QObject::connect(gl, &QOpenGLWidget::frameSwapped, &loop, &QEventLoop::quit);
        return runUntilQuit(loop);
    }
    ~BareStart() {
        // The window goes before its application.
        window.reset();
    }
};

/// The mean of each side's starts and of the player's phases, milliseconds.
struct StartMS {
    double player = 0, bare = 0, drawing = 0;
    double built = 0, decoded = 0, swapped = 0; //!< the phases: construction, load, first frame
};
StartMS& startMS() {
    static StartMS ms;
    return ms;
}

void BM_StartToFirstFrame_vs_BareAndDrawingStarts(benchmark::State& state) {
    // Only one application exists at a time: each side's objects go before
    // the next side is made.
    std::unique_ptr<PlayerStart> player;
    std::unique_ptr<BareStart> bare;
    const auto clear = [&] {
        player.reset();
        bare.reset();
    };
    bool failed = false;
    Clock::duration times[3]{}, built{}, decoded{}, swapped{};
    std::int64_t runs = 0;
    const auto runSide = [&](int side, bool counted) {
        clear();
        if (side == 0)
            player = std::make_unique<PlayerStart>();
        else
            bare = std::make_unique<BareStart>(side == 2);
        const Clock::time_point t0 = Clock::now();
        failed |= side == 0 ? !player->run() : !bare->run();
        if (!counted) return;
        times[side] += Clock::now() - t0;
        if (side != 0) return;
        built += player->built - t0;
        decoded += player->atDecoded - player->built;
        swapped += player->swapped - player->atDecoded;
        ++runs;
    };
    // The first start in the process loads the GL driver and its compiler,
    // reads the font configuration and relocates the libraries that only a
    // shown window uses: once, for whichever side comes first, which was
    // always the player. Each side starts once uncounted, so that none of
    // the counted starts carries what the process did only once.
    for (int side = 0; side < 3; ++side) runSide(side, false);
    int first = 0;
    for (auto _ : state) {
        // The order rotates: a side that follows another may find warm
        // caches.
        for (int k = 0; k < 3; ++k) runSide((first + k) % 3, true);
        first = (first + 1) % 3;
    }
    clear();
    if (failed) {
        state.SkipWithError("no frame was swapped before the watchdog");
        return;
    }
    if (runs == 0) return;
    const auto mean = [runs](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / double(runs);
    };
    startMS() = {mean(times[0]), mean(times[1]), mean(times[2]), mean(built), mean(decoded), mean(swapped)};
    state.counters["ratio"] = startMS().player / startMS().bare;
    state.counters["ratio_drawing"] = startMS().player / startMS().drawing;
}
// Each run starts an application: a few runs are enough.
BENCHMARK(BM_StartToFirstFrame_vs_BareAndDrawingStarts)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::printf("PlyStart: skipped, no X server (run it through scripts/xvfb-test.sh)\n");
        return 0;
    }
    appArgv[0] = argv[0];
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        const double* ratio = reporter.findRatio("BM_StartToFirstFrame_vs_BareAndDrawingStarts");
        if (!ratio) return;
        const StartMS& ms = startMS();
        const double drawingRatio = ms.player / ms.drawing;
        std::printf("start to first frame: player %.0f ms\n", ms.player);
        std::printf("  beside the bare start %.0f ms: %.2fx (goal <= 3x)%s\n", ms.bare, *ratio,
                    *ratio <= 3 ? "  met" : "  MISSED");
        std::printf("  beside the drawing start %.0f ms: %.2fx (goal <= 1.5x)%s\n", ms.drawing, drawingRatio,
                    drawingRatio <= 1.5 ? "  met" : "  MISSED");
        std::printf("  player: context built %.0f ms, then first decoded frame %.0f ms, then its swap %.0f ms\n",
                    ms.built, ms.decoded, ms.swapped);
    });
}
