// What the simulation view's benchmarks share: the view shown over the arm
// cell, and their main. They draw through QOpenGLWidget and so need an X
// server: without one (no DISPLAY) the program says so and succeeds;
// scripts/main.sh runs it through scripts/xvfb-test.sh.
//
//     int main(int argc, char** argv) { return koBench::runOnXServer(argc, argv, "SimViewFrame"); }
#pragma once

#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSimGUI/View3d.h>

#include <benchmark/benchmark.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>

namespace koBench {

/// Shows `view` at `size` × `size` pixels in simulation mode over `project`
/// seen from `camera`, drawing bodies, buffers and snap marks with the hover
/// highlight on, ticks it and draws a frame (GL objects made, labels laid
/// out). False, with the benchmark skipped, when the window was not shown.
inline bool showSimView(benchmark::State& state, Ko::Tesu::Sim::GUI::View3d& view, int size,
                        const Ko::RefT<Ko::Tesu::Sim::Project>& project, const Ko::Matrix4x4T<double>& camera) {
    using DrawModes = Ko::Tesu::Kest::GUI::View3d::DrawModes;
    view.resize(size, size);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("the view was not shown");
        return false;
    }
    view.drawModes.set(
        DrawModes(DrawModes::DrawModeBodies | DrawModes::DrawModeBuffers | DrawModes::DrawModeSnapIcons));
    view.hoverHighlight.set(true);
    view.matCam.set(camera);
    view.set(project);
    view.sim.set(true);
    view.update(0, Ko::Tesu::Sim::ManagerImg::Stats());
    view.grabFramebuffer();
    return true;
}

inline int runOnXServer(int argc, char** argv, const char* name) {
    if (!std::getenv("DISPLAY")) {
        std::printf("%s: skipped, no X server (run it through scripts/xvfb-test.sh)\n", name);
        return 0;
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace koBench
