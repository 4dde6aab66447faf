// The log view's appends beside a bare rich-text edit, and progress reports
// that are not due beside a bare clock comparison. The program sets the
// offscreen platform itself.
#include <koUtilGUI/LogView.h>
#include <koUtilGUI/ProgressView.h>

#include "LogRow.h"

#include "../Ratio.h"

#include <koGUI/AppHelpers.h>

#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr int numMessages = 100000;

const std::vector<std::string>& messageTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        t.reserve(numMessages);
        for (int i = 0; i < numMessages; ++i)
            t.push_back("Loaded object " + std::to_string(i) + " of 'cell <" + std::to_string(i % 97) + ">' & more");
        return t;
    }();
    return texts;
}

// Logs every message into a log bound to a log view whose cursor stands at
// the end; `split` gets the times of the first and last 10 000 messages.
void logIntoView(std::chrono::steady_clock::duration* first = nullptr,
                 std::chrono::steady_clock::duration* last = nullptr) {
    Ko::RefT<Ko::Log> log(new Ko::Log);
    Ko::GUI::LogView view;
    view.set(log);
    const auto& texts = messageTexts();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < numMessages; ++i) {
        if (i == numMessages - 10000) t0 = std::chrono::steady_clock::now();
        log->log(Ko::LogLevelInfo, texts[std::size_t(i)]);
        if (i == 10000 - 1 && first) *first = std::chrono::steady_clock::now() - t0;
    }
    if (last) *last = std::chrono::steady_clock::now() - t0;
    benchmark::DoNotOptimize(view.getSelIndex());
}

// The same rows (icon image, blank, escaped text) inserted into a bare
// rich-text edit by a cursor at the end.
void insertIntoTextEdit(std::chrono::steady_clock::duration* first = nullptr,
                        std::chrono::steady_clock::duration* last = nullptr) {
    QTextEdit edit;
    edit.setReadOnly(true);
    edit.setUndoRedoEnabled(false);
    QTextCursor end(edit.document());
    const auto& texts = messageTexts();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < numMessages; ++i) {
        if (i == numMessages - 10000) t0 = std::chrono::steady_clock::now();
        end.movePosition(QTextCursor::End);
        Ko::GUI::detail::insertLogRow(end, Ko::GUI::getAppIconDir(), Ko::LogLevelInfo, texts[std::size_t(i)]);
        if (i == 10000 - 1 && first) *first = std::chrono::steady_clock::now() - t0;
    }
    if (last) *last = std::chrono::steady_clock::now() - t0;
    benchmark::DoNotOptimize(edit.document()->blockCount());
}

void appendPlainText() {
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    for (const std::string& text : messageTexts()) edit.appendPlainText(QString::fromStdString(text));
    benchmark::DoNotOptimize(edit.document()->blockCount());
}

void BM_LogView_vs_QTextEdit(benchmark::State& state) {
    koBench::ratio(
        state, [] { logIntoView(); }, [] { insertIntoTextEdit(); });
}
BENCHMARK(BM_LogView_vs_QTextEdit)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogView_vs_QPlainTextEdit(benchmark::State& state) {
    koBench::ratio(
        state, [] { logIntoView(); }, [] { appendPlainText(); });
}
BENCHMARK(BM_LogView_vs_QPlainTextEdit)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The last 10 000 messages against the first 10 000: "ratio" is the time
// per message at the end over that at the start, for the log view and, as
// "bareRatio", for the bare rich-text edit.
void BM_LogView_LastVsFirst(benchmark::State& state) {
    std::chrono::steady_clock::duration first{}, last{}, sumFirst{}, sumLast{}, bareFirst{}, bareLast{};
    for (auto _ : state) {
        logIntoView(&first, &last);
        sumFirst += first;
        sumLast += last;
        insertIntoTextEdit(&first, &last);
        bareFirst += first;
        bareLast += last;
    }
    state.counters["ratio"] = double(sumLast.count()) / double(sumFirst.count());
    state.counters["bareRatio"] = double(bareLast.count()) / double(bareFirst.count());
}
BENCHMARK(BM_LogView_LastVsFirst)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int numReports = 10000000;

// Reports that are not due: the view's interval is far longer than the run.
void BM_ProgressReport_vs_ClockCompare(benchmark::State& state) {
    Ko::RefT<Ko::Progress> viewed(new Ko::Progress);
    Ko::GUI::ProgressView view(nullptr, Ko::Time(1000000, 0));
    view.set(viewed);

    Ko::RefT<Ko::Progress> bare(new Ko::Progress);
    const auto due = std::chrono::steady_clock::now() + std::chrono::hours(1000);
    int redraws = 0;
    bare->sigUpdate.connect([&](const Ko::Progress::SigUpdateData& d) {
        if (!(std::chrono::steady_clock::now() < due) || d.finished) ++redraws;
    });
    koBench::ratio(
        state,
        [&] {
            for (int i = 0; i < numReports; ++i) viewed->update(0.5 * (i & 1));
        },
        [&] {
            for (int i = 0; i < numReports; ++i) bare->update(0.5 * (i & 1));
        });
    benchmark::DoNotOptimize(redraws);
}
BENCHMARK(BM_ProgressReport_vs_ClockCompare)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
