// The table text view beside a QTableWidget given the same 200 x 200 texts
// "r,c": ours set inside one LockRefresh and repainted, theirs set, sized to
// their contents and repainted. Also a 100 x 100 fill of ours without a lock,
// where every set lays out the whole table (offscreen, the application of
// the Qt test harness).
#include <koGUI/TableTextView.h>
#include <koTest/QtApp.h>

#include "../Ratio.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTableWidget>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using Ko::GUI::TableTextView;

std::vector<std::string> cellTexts(int n) {
    std::vector<std::string> texts;
    texts.reserve(size_t(n) * size_t(n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) texts.push_back(std::to_string(r) + "," + std::to_string(c));
    return texts;
}

void BM_Fill200_Locked_vs_QTableWidget(benchmark::State& state) {
    constexpr int n = 200;
    const std::vector<std::string> texts = cellTexts(n);
    TableTextView ours;
    ours.resize(800, 600);
    ours.show();
    QTableWidget theirs;
    theirs.resize(800, 600);
    theirs.show();
    koBench::ratioPrepared(
        state, [&] { ours.clear(); },
        [&] {
            {
                TableTextView::LockRefresh lock(ours);
                for (int r = 0; r < n; ++r)
                    for (int c = 0; c < n; ++c) ours.set(unsigned(r), unsigned(c), texts[size_t(r * n + c)]);
            }
            ours.viewport()->repaint();
        },
        [&] {
            theirs.clear();
            theirs.setRowCount(0);
            theirs.setColumnCount(0);
        },
        [&] {
            theirs.setRowCount(n);
            theirs.setColumnCount(n);
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c)
                    theirs.setItem(r, c, new QTableWidgetItem(QString::fromStdString(texts[size_t(r * n + c)])));
            theirs.resizeColumnsToContents();
            theirs.viewport()->repaint();
        });
}
BENCHMARK(BM_Fill200_Locked_vs_QTableWidget)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Without a lock every set lays out the whole table: the README's advice.
void BM_Fill100_Unlocked(benchmark::State& state) {
    constexpr int n = 100;
    const std::vector<std::string> texts = cellTexts(n);
    TableTextView ours;
    ours.resize(800, 600);
    ours.show();
    for (auto _ : state) {
        state.PauseTiming();
        ours.clear();
        state.ResumeTiming();
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) ours.set(unsigned(r), unsigned(c), texts[size_t(r * n + c)]);
        ours.viewport()->repaint();
    }
}
BENCHMARK(BM_Fill100_Unlocked)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    KoTest::qtApp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete QCoreApplication::instance();
    return 0;
}
