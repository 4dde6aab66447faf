// The collision-matrix table over a project of 2 000 bodies as rows and
// columns (4 M cells) beside a QTableView over a plain table model of the
// same 4 M cell bytes (its data gives the check mark as text), both 800 ×
// 600 and offscreen: scrolling one page down and right with the repaint;
// selecting a 100 × 100 block and switching it over with the repaint (the
// QTableView by 10 000 setData calls); and reading the whole matrix into the
// table's cells.
#include "../Ratio.h"

#include <koTest/QtApp.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGUI/VCDTableView.h>

#include <benchmark/benchmark.h>

#include <QtCore/QAbstractTableModel>
#include <QtCore/QCoreApplication>
#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The benchmark's look inside the table: the selection of a block.
struct VCDTableViewAccess {
    static void selectBlock(VCDTableView& t, unsigned row, unsigned col, unsigned n) {
        t.selectRect({row, col}, {row + n - 1, col + n - 1}, true, true);
    }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Ko::PtrT;
using Ko::RefT;

constexpr int N = 2000;     // bodies
constexpr unsigned B = 100; // side of the switched block

bool initiallyOn(int i, int j) { return (i * 7 + j) % 5 == 0; }

/// The plain model: one byte per cell, the check mark as display text.
class CellModel : public QAbstractTableModel {
public:
    CellModel() : cells_(std::size_t(N) * N) {
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) cells_[std::size_t(i) * N + j] = initiallyOn(i, j) ? 1 : 0;
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : N; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : N; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return at(index) ? check_ : QVariant();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid()) return false;
        cells_[std::size_t(index.row()) * N + std::size_t(index.column())] = value.toBool() ? 1 : 0;
        Q_EMIT dataChanged(index, index, {Qt::DisplayRole});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex&) const override {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }
    bool at(const QModelIndex& index) const {
        return cells_[std::size_t(index.row()) * N + std::size_t(index.column())] != 0;
    }

private:
    std::vector<std::uint8_t> cells_;
    const QVariant check_ = QString::fromUtf8("\u2714");
};

struct Fixture {
    RefT<Kest::Project> project{new Kest::Project()};
    std::vector<RefT<Kest::Body>> bodies;
    KGUI::VCDTableView ours;
    CellModel model;
    QTableView theirs;

    Fixture() {
        std::vector<RefT<Ko::Kest::Object>> objects;
        std::vector<PtrT<Ko::Kest::Object>> list;
        for (int i = 0; i < N; ++i) {
            bodies.emplace_back(new Kest::Body());
            bodies.back()->name.set("body" + std::to_string(i));
            objects.emplace_back(bodies.back().get());
            list.emplace_back(bodies.back().get());
        }
        // One change for all: the matrix grows once.
        project->bodies.replace(0, 0, objects);
        {
            Kest::VCDMatrixManager m(*project);
            for (int i = 0; i < N; ++i)
                for (int j = 0; j < N; ++j)
                    if (initiallyOn(i, j)) m.set(bodies[i]->getI(), bodies[j]->getI(), true);
        }
        ours.setProject(PtrT<Kest::Project>(project.get()));
        ours.replaceRows(0, 0, list);
        ours.replaceCols(0, 0, list);
        ours.resize(800, 600);
        ours.show();
        theirs.setModel(&model);
        theirs.resize(800, 600);
        theirs.show();
        QApplication::processEvents();
    }
};

Fixture& fixture() {
    static Fixture* f = new Fixture(); // lives until the application ends
    return *f;
}

/// One page on in both directions; back to the start at the end.
void pageOn(QAbstractScrollArea& area) {
    for (QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
    }
}

void BM_ScrollPage_vs_QTableView(benchmark::State& state) {
    Fixture& f = fixture();
    koBench::ratio(
        state,
        [&] {
            pageOn(f.ours);
            benchmark::DoNotOptimize(f.ours.viewport()->grab());
        },
        [&] {
            pageOn(f.theirs);
            benchmark::DoNotOptimize(f.theirs.viewport()->grab());
        });
}
BENCHMARK(BM_ScrollPage_vs_QTableView)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ToggleBlock_vs_QTableView(benchmark::State& state) {
    Fixture& f = fixture();
    unsigned at = 0;
    koBench::ratioPrepared(
        state, [&] { at = (at + 37) % (N - B); },
        [&] {
            KGUI::VCDTableViewAccess::selectBlock(f.ours, at, at, B);
            f.ours.toggle();
            f.ours.viewport()->repaint();
        },
        [] {},
        [&] {
            QItemSelectionModel& sel = *f.theirs.selectionModel();
            const QModelIndex first = f.model.index(int(at), int(at)),
                              last = f.model.index(int(at + B - 1), int(at + B - 1));
            sel.select(QItemSelection(first, last), QItemSelectionModel::ClearAndSelect);
            for (const QModelIndex& index : sel.selectedIndexes())
                f.model.setData(index, !f.model.at(index), Qt::EditRole);
            f.theirs.viewport()->repaint();
        });
}
BENCHMARK(BM_ToggleBlock_vs_QTableView)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Goal: under 50 ms for the 4 M cells.
void BM_UpdateCellsWhole(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.ours.updateCells(0, N, 0, N);
}
BENCHMARK(BM_UpdateCellsWhole)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    KoTest::qtApp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete &fixture();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete QCoreApplication::instance();
    return 0;
}
