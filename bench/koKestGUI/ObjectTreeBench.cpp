// The object trees (shared rows, owned rows) against a QTreeView over a
// QStandardItemModel of the same rows (a root, its list field, 100 000 named
// objects), all 800 x 600. Goal: each step within 2x of the baseline (runs
// alternate, bench/Ratio.h), each timed to a finished paint (grab):
// - open: build the view's rows and open the field row, against building
//   the item model, setModel and expand;
// - select: select 1 000 rows spread over the list and read the selection
//   back, against the selection model;
// - repaint with the current row at the end: a paint of the open list after
//   End made its last row current, against the baseline's with its current
//   index on that row.
// BM_TreeOpen times opening alone. BM_RowTexts_vs_QTreeView prints the floor
// under the open: the bounding rectangles of the 100 000 row texts alone, in
// the view's font metrics, which the view's layout takes for every row of a
// list it opens, against the baseline's whole open.
//
// Where the owned rows' open goes (perf, Release, whole program with the
// model's making): text shaping of the labels' bounding rectangles
// (HarfBuzz 19 %, QtGui 11 %), the rows' watches connected and, at the
// view's end, disconnected (koUtil's signals 19 %), fresh heap pages
// (kernel 15 %) and the rows' allocations (libc 13 %). The repaint with the
// current row at the end no longer visits the 100 000 closed rows: object
// rows say when they are up to date, and the paint passes over a list of
// such rows outside its area.
#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectTreeView.h>
#include <koKestGUI/ownedrows/ObjectTreeView.h>

#include "../Ratio.h"
#include "BenchGoal.h"
#include "TreeBenchModel.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace TreeBench;

template <class View>
class TreeView : public View {
public:
    using View::makeRow;
    using View::openRow;
    using View::resize;
    using View::setNameField;
    using View::setTypeName;
    using View::show;

    TreeView() {
        setTypeName(false);
        setNameField("name");
        resize(800, 600);
        show();
    }
    /// Adds the root and opens it and its field row.
    void open(const RefT<ListRoot>& root) {
        this->addRow(root, 0);
        Path field(*root);
        field.pushField(root->items);
        if (!makeRow(field, true)) throw std::runtime_error("no field row");
        openRow(*makeRow(field, true), true);
    }
};

using Shared = Ko::Kest::GUI::ObjectTreeView;
using Owned = Ko::Kest::GUI::V2::ObjectTreeView;

template <class View>
void BM_TreeOpen_vs_QTreeView(benchmark::State& state) {
    const RefT<ListRoot>& root = model();
    koBench::ratio(
        state,
        [&] {
            TreeView<View> view;
            view.open(root);
            benchmark::DoNotOptimize(view.grab());
        },
        [&] {
            Baseline base;
            base.open();
            benchmark::DoNotOptimize(base.view.grab());
        });
}
BENCHMARK_TEMPLATE(BM_TreeOpen_vs_QTreeView, Shared)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
BENCHMARK_TEMPLATE(BM_TreeOpen_vs_QTreeView, Owned)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

/// The texts' bounding rectangles as the rows' layout takes them (the rows'
/// own labels, the view's font metrics), without the rows.
void BM_RowTexts_vs_QTreeView(benchmark::State& state) {
    const RefT<ListRoot>& root = model();
    std::vector<QString> texts;
    texts.reserve(NumItems);
    for (const RefT<Object>& item : root->items.get()) {
        RefT<FieldString> nameField;
        texts.push_back(QString::fromStdString(Ko::Kest::GUI::getItemLabel(item, "name", false, false, nameField)));
    }
    TreeView<Shared> view;
    int width = 0;
    koBench::ratio(
        state,
        [&] {
            const QFontMetrics metrics = view.fontMetrics();
            for (const QString& text : texts) width = std::max(width, metrics.boundingRect(text).width());
            benchmark::DoNotOptimize(width);
        },
        [&] {
            Baseline base;
            base.open();
            benchmark::DoNotOptimize(base.view.grab());
        });
}
BENCHMARK(BM_RowTexts_vs_QTreeView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

template <class View>
void BM_TreeOpen(benchmark::State& state) {
    const RefT<ListRoot>& root = model();
    for (auto _ : state) {
        TreeView<View> view;
        view.open(root);
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK_TEMPLATE(BM_TreeOpen, Shared)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_TreeOpen, Owned)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class View>
void BM_TreeSel_vs_QTreeView(benchmark::State& state) {
    const RefT<ListRoot>& root = model();
    TreeView<View> view;
    view.open(root);
    view.grab();
    Baseline base;
    base.open();
    base.view.grab();

    std::vector<Path> paths;
    QItemSelection selection;
    const QModelIndex field = base.model.index(0, 0, base.model.index(0, 0));
    for (std::size_t k = 0; k < NumSel; ++k) {
        const std::size_t i = k * (NumItems / NumSel);
        Path path(*root);
        path.pushValue(root->items, i);
        paths.push_back(path);
        const QModelIndex index = base.model.index(int(i), 0, field);
        selection.select(index, index);
    }
    std::size_t oursRead = 0, baseRead = 0;
    koBench::ratio(
        state,
        [&] {
            view.setSel(paths);
            benchmark::DoNotOptimize(view.grab());
            std::vector<Path> got;
            view.getSel(got);
            oursRead = got.size();
        },
        [&] {
            base.view.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
            benchmark::DoNotOptimize(base.view.grab());
            baseRead = std::size_t(base.view.selectionModel()->selectedIndexes().size());
        });
    if (oursRead != NumSel || baseRead != NumSel) state.SkipWithError("selection not read back");
}
BENCHMARK_TEMPLATE(BM_TreeSel_vs_QTreeView, Shared)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK_TEMPLATE(BM_TreeSel_vs_QTreeView, Owned)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

template <class View>
void BM_TreePaintCurrentAtEnd_vs_QTreeView(benchmark::State& state) {
    const RefT<ListRoot>& root = model();
    TreeView<View> view;
    view.open(root);
    view.grab();
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(&view, &end);
    Baseline base;
    base.open();
    const QModelIndex last = base.model.index(int(NumItems) - 1, 0, base.field());
    base.view.setCurrentIndex(last);
    base.view.grab();
    koBench::ratio(
        state, [&] { benchmark::DoNotOptimize(view.grab()); }, [&] { benchmark::DoNotOptimize(base.view.grab()); });
    std::vector<Path> sel;
    view.getSel(sel);
    if (sel.size() != 1 || base.view.currentIndex() != last) state.SkipWithError("the last row is not current");
}
BENCHMARK_TEMPLATE(BM_TreePaintCurrentAtEnd_vs_QTreeView, Shared)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);
BENCHMARK_TEMPLATE(BM_TreePaintCurrentAtEnd_vs_QTreeView, Owned)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int status = koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        for (const char* benchmark :
             {"BM_TreeOpen_vs_QTreeView<Shared>", "BM_TreeOpen_vs_QTreeView<Owned>", "BM_TreeSel_vs_QTreeView<Shared>",
              "BM_TreeSel_vs_QTreeView<Owned>", "BM_TreePaintCurrentAtEnd_vs_QTreeView<Shared>",
              "BM_TreePaintCurrentAtEnd_vs_QTreeView<Owned>"})
            koBench::printRatioGoal(reporter, benchmark, 2.0);
        if (const double* ratio = reporter.findRatio("BM_RowTexts_vs_QTreeView"))
            std::printf("floor under the open: the rows' text bounds alone / QTreeView open %.2fx\n", *ratio);
    });
    model() = RefT<ListRoot>();
    return status;
}
