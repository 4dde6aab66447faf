// The list view beside QTableView over a QStandardItemModel (sorted through
// a QSortFilterProxyModel) with the same 100 000 rows of a text, an int and a
// double, both 800 x 600 and shown, offscreen. Each case ends with one
// synchronous repaint; resets are not timed.
#include "../Ratio.h"

#include <koGUI/ItemView.h>
#include <koGUI/ListView.h>
#include <koTest/QtApp.h>

#include <QtCore/QSortFilterProxyModel>
#include <QtGui/QMouseEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using Ko::GUI::ListView;

constexpr int NumRows = 100000;

/// A fixed pseudo-random sequence.
std::vector<int> values() {
    // The multiplication wraps modulo 2^32, which is well defined for unsigned numbers, so every
    // run sorts the same data. The shift drops the low bits, which repeat quickly in such a
    // generator, and keeps the result positive as an int. The first value is 342300, and all lie
    // from 0 to 999999.
    std::vector<int> v(NumRows);
    std::uint32_t x = 12345;
    for (int& i : v) {
        x = x * 1664525u + 1013904223u;
        i = int(x >> 8) % 1000000;
    }
    return v;
}

// The model and proxy are declared before the view that uses them, so the view is destroyed first.
// One instance serves all benchmarks, and sorting or selection settings left by one case are still
// there for the next.
struct Tables {
    ListView ours;
    QStandardItemModel model{NumRows, 3};
    QSortFilterProxyModel proxy;
    QTableView theirs;

    Tables() {
        const std::vector<int> ints = values();
        ours.setNumCols(3);
        ours.setNumRows(NumRows);
        for (int r = 0; r < NumRows; ++r) {
            const QString text = QStringLiteral("Item %1").arg(r);
            const double d = ints[size_t(r)] / 7.0;
            ours.setItemView(size_t(r), 0, new Ko::GUI::TextItemView(text));
            ours.setItemView(size_t(r), 1, new Ko::GUI::IntItemView(ints[size_t(r)]));
            auto* dv = new Ko::GUI::DoubleItemView();
            dv->setValue(d, 3);
            ours.setItemView(size_t(r), 2, dv);
            model.setItem(r, 0, new QStandardItem(text));
            auto* iv = new QStandardItem;
            // Stored as a number and not as text, so the proxy compares by value; as text, 100
            // would sort before 20.
            iv->setData(ints[size_t(r)], Qt::DisplayRole);
            model.setItem(r, 1, iv);
            auto* dItem = new QStandardItem;
            dItem->setData(d, Qt::DisplayRole);
            model.setItem(r, 2, dItem);
        }
        ours.setColSortFunc(1, &Ko::GUI::IntItemView::less);
        ours.setColHeadersVisible(true);
        proxy.setSourceModel(&model);
        theirs.setModel(&proxy);
        // With -1 the headers measure every row when they resize to contents. The default stops
        // after 1000 rows, which would make the comparison uneven.
        theirs.horizontalHeader()->setResizeContentsPrecision(-1);
        theirs.verticalHeader()->setResizeContentsPrecision(-1);
        ours.resize(800, 600);
        theirs.resize(800, 600);
        ours.show();
        theirs.show();
        // Handles the pending show and resize events now; with the layout and repaints that
        // follow, first-time costs stay out of the timed parts.
        QApplication::processEvents();
        ours.layout();
        ours.viewport()->repaint();
        theirs.viewport()->repaint();
    }
};

std::unique_ptr<Tables> theTables; // made on first use, gone before the application

Tables& tables() {
    if (!theTables) theTables = std::make_unique<Tables>();
    return *theTables;
}

void BM_LayoutAndSort_vs_QTableView(benchmark::State& state) {
    Tables& t = tables();
    // Sums the time of layout() alone, without the repaint, over all timed calls; the mean is
    // reported as an extra counter.
    double phaseA = 0;
    int runs = 0;
    koBench::ratioPrepared(
        state,
        [&] {
            // Every cell is measured again, as the other side's resize does.
            t.ours.setSortCol(size_t(-1), ListView::SortNone);
            for (size_t r = 0; r < size_t(NumRows); ++r)
                for (size_t c = 0; c < 3; ++c) t.ours.getItemView(r, c)->invalidateLayout();
        },
        [&] {
            t.ours.setSortCol(1, ListView::SortAscending);
            const auto t0 = std::chrono::steady_clock::now();
            t.ours.layout();
            phaseA += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            ++runs;
            t.ours.viewport()->repaint();
        },
        [&] { t.proxy.sort(-1); },
        [&] {
            t.proxy.sort(1, Qt::AscendingOrder);
            t.theirs.resizeColumnsToContents();
            t.theirs.viewport()->repaint();
        });
    if (runs) state.counters["phaseA_ms"] = phaseA / runs;
}
BENCHMARK(BM_LayoutAndSort_vs_QTableView)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Scroll_vs_QTableView(benchmark::State& state) {
    Tables& t = tables();
    auto pages = [](QAbstractScrollArea& area) {
        QScrollBar* bar = area.verticalScrollBar();
        // Repainting after every step makes 20 pages cost 20 paints; without it Qt would merge the
        // updates into one.
        for (int i = 0; i < 20; ++i) {
            bar->setValue(bar->value() + bar->pageStep());
            area.viewport()->repaint();
        }
    };
    koBench::ratioPrepared(
        state, [&] { t.ours.verticalScrollBar()->setValue(0); }, [&] { pages(t.ours); },
        [&] { t.theirs.verticalScrollBar()->setValue(0); }, [&] { pages(t.theirs); });
}
BENCHMARK(BM_Scroll_vs_QTableView)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Sends a click straight to the viewport. sendEvent returns after the widget has handled the
// event, so the selection work falls within the timed part.
void press(QWidget* viewport, QPoint p, Qt::KeyboardModifiers mods) {
    QMouseEvent pressEvent(QEvent::MouseButtonPress, p, viewport->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(viewport, &pressEvent);
    QMouseEvent releaseEvent(QEvent::MouseButtonRelease, p, viewport->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                             mods);
    QApplication::sendEvent(viewport, &releaseEvent);
}

void BM_SelectRows_vs_QTableView(benchmark::State& state) {
    Tables& t = tables();
    t.ours.setSelType(ListView::SelRows);
    t.ours.setSelMode(ListView::SelMulti);
    t.theirs.setSelectionBehavior(QAbstractItemView::SelectRows);
    t.theirs.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A plain click on the first row and a shift click on the last span 90 001 rows, both ends
    // included.
    const size_t first = 10, last = 90010;
    size_t oursCount = 0, theirsCount = 0;
    // Unsorted, so that row indices are display positions on both sides.
    t.ours.setSortCol(size_t(-1), ListView::SortNone);
    t.proxy.sort(-1);
    // Scrolls first and reads the scroll bars afterwards, since their new values turn content
    // positions into viewport positions. The few pixels added put the point inside the cell.
    auto oursAt = [&](size_t row) {
        t.ours.scrollTo(row, 0);
        return QPoint(t.ours.getColLeft(0) + 5 - t.ours.horizontalScrollBar()->value(),
                      t.ours.getRowTop(row) + 2 - t.ours.verticalScrollBar()->value());
    };
    auto theirsAt = [&](size_t row) {
        const QModelIndex index = t.proxy.index(int(row), 0);
        t.theirs.scrollTo(index);
        // visualRect is already relative to the viewport, so no scroll offset is subtracted, but
        // it too must be read after scrolling.
        return t.theirs.visualRect(index).center();
    };
    koBench::ratioPrepared(
        state,
        [&] {
            t.ours.clearSel();
            t.ours.verticalScrollBar()->setValue(0);
        },
        [&] {
            press(t.ours.viewport(), oursAt(first), Qt::NoModifier);
            press(t.ours.viewport(), oursAt(last), Qt::ShiftModifier);
            oursCount = t.ours.getSelRows().size();
            t.ours.viewport()->repaint();
        },
        [&] {
            t.theirs.clearSelection();
            t.theirs.verticalScrollBar()->setValue(0);
        },
        [&] {
            press(t.theirs.viewport(), theirsAt(first), Qt::NoModifier);
            press(t.theirs.viewport(), theirsAt(last), Qt::ShiftModifier);
            theirsCount = size_t(t.theirs.selectionModel()->selectedRows().size());
            t.theirs.viewport()->repaint();
        });
    // Reported so that a reader can see whether both sides selected the same number of rows;
    // unequal counts would make the ratio meaningless.
    state.counters["rows_ours"] = double(oursCount);
    state.counters["rows_theirs"] = double(theirsCount);
}
BENCHMARK(BM_SelectRows_vs_QTableView)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    KoTest::qtApp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The widgets must go while the application still exists; left to the static pointer, they
    // would be destroyed only after main returns.
    theTables.reset();
    return 0;
}
