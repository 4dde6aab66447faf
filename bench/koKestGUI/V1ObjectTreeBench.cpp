// The first object tree (item model and view) against a QTreeView over a
// QStandardItemModel of the same rows (a root, its list field, 100 000 named
// objects), both 800 x 600. Goal: each step within 3x of the baseline (runs
// alternate, bench/Ratio.h), each timed to a finished paint (grab):
// - open: add the root and expand it and its field row, against building
//   the item model, setModel and expand;
// - select: select 1 000 rows spread over the list and read the selection
//   back as paths, against the selection model;
// - rotate: the expanded list turned by one place (its last value first),
//   the update applied (one move) and painted, against moving the last row
//   first (QStandardItemModel of Qt 5 moves a row by taking it and
//   inserting it: its moveRow does nothing). The field's own change is made
//   before the clock starts.
#include <koKestGUI/itemmodel/ObjectTreeView.h>

#include "../Ratio.h"
#include "BenchGoal.h"
#include "TreeBenchModel.h"

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace TreeBench;

class V1View : public Ko::Kest::GUI::V1::ObjectTreeView {
public:
    V1View() {
        setTypeName(false);
        setFieldName("name");
        setHeaderHidden(true);
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        resize(800, 600);
        show();
    }
    /// Adds the root and expands it and its field row.
    void open(const RefT<ListRoot>& root) {
        addRow(root, 0);
        expandRows({0, 0, -1, -1});
    }
};

void BM_V1TreeOpen_vs_QTreeView(benchmark::State& state) {
    const RefT<ListRoot>& root = model();
    std::size_t oursRows = 0;
    koBench::ratio(
        state,
        [&] {
            V1View view;
            view.open(root);
            benchmark::DoNotOptimize(view.grab());
            const QModelIndex field = view.getModel().index(0, 0, view.getModel().index(0, 0, view.rootIndex()));
            oursRows = std::size_t(view.getModel().rowCount(field));
        },
        [&] {
            Baseline base;
            base.open();
            benchmark::DoNotOptimize(base.view.grab());
        });
    if (oursRows != NumItems) state.SkipWithError("the list was not opened");
}
BENCHMARK(BM_V1TreeOpen_vs_QTreeView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void BM_V1TreeSel_vs_QTreeView(benchmark::State& state) {
    const RefT<ListRoot>& root = model();
    V1View view;
    view.open(root);
    view.grab();
    Baseline base;
    base.open();
    base.view.grab();

    std::vector<Path> paths;
    QItemSelection selection;
    const QModelIndex field = base.field();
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
BENCHMARK(BM_V1TreeSel_vs_QTreeView)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void BM_V1TreeRotate_vs_moveRow(benchmark::State& state) {
    const RefT<ListRoot>& root = model();
    V1View view;
    view.open(root);
    view.grab();
    Baseline base;
    base.open();
    base.view.grab();
    const QModelIndex baseField = base.field();
    std::vector<RefT<Object>> values(root->items.get().begin(), root->items.get().end());
    koBench::ratioPrepared(
        state,
        [&] {
            std::rotate(values.rbegin(), values.rbegin() + 1, values.rend());
            root->items.set(values);
        },
        [&] {
            view.getModel().update();
            benchmark::DoNotOptimize(view.grab());
        },
        [] {},
        [&] {
            QStandardItem* fieldItem = base.model.itemFromIndex(baseField);
            fieldItem->insertRow(0, fieldItem->takeRow(int(NumItems - 1)));
            benchmark::DoNotOptimize(base.view.grab());
        });
    const QModelIndex field = view.getModel().index(0, 0, view.getModel().index(0, 0, view.rootIndex()));
    if (view.getModel().rowCount(field) != int(NumItems)) state.SkipWithError("rows lost");
    // The baseline's list starts afresh at each run, turned once a step.
    const std::size_t turns = std::size_t(state.iterations()) % NumItems;
    const QString baseFirst = QString::fromStdString("'item" + std::to_string((NumItems - turns) % NumItems) + "'");
    if (base.model.data(base.model.index(0, 0, baseField)) != baseFirst)
        state.SkipWithError("the baseline did not move its row");
}
BENCHMARK(BM_V1TreeRotate_vs_moveRow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int status = koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        for (const char* benchmark :
             {"BM_V1TreeOpen_vs_QTreeView", "BM_V1TreeSel_vs_QTreeView", "BM_V1TreeRotate_vs_moveRow"})
            koBench::printRatioGoal(reporter, benchmark, 3.0);
    });
    model() = RefT<ListRoot>();
    return status;
}
