// The second tree view beside QTreeView over a QStandardItemModel with the
// same 100 100 rows (100 top-level rows, each with 10 children of 99 rows),
// both 800 x 600 and shown: expanding all, scrolling 20 pages and selecting
// a range with Shift. Each case ends with one synchronous repaint. The
// program sets the offscreen platform itself.
#include <koGUI/V2TreeView.h>

#include "../Ratio.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::GUI::V2::TreeView;

// Compares expanding, paging and range selection of the two trees, each case giving
// koBench::ratioPrepared a reset and a timed step per side. All cases work on one pair of views,
// built by the first call of ours() and theirs(), so open rows, scroll position and selection
// carry over and each case sets up what it needs. Rows are numbered in display order, with 1 + 10
// * 100 = 1001 rows per top-level block; nth and displayedIndex use that order to pick the same
// rows on both sides.
constexpr int numTop = 100, numChildren = 10, numGrand = 99;

// The constructor without a text is for the root, which has no parent; the using declaration lets
// V2View attach children from outside.
struct BenchRow : TreeView::Row {
    BenchRow(TreeView& view, Row* parent, const std::string& text) : Row(view, parent, text) {}
    explicit BenchRow(TreeView& view) : Row(view, nullptr) {}
    using Row::setChildRows;
};

// Holds the root as a named unique_ptr, since the view's constructor is given a reference to one
// and V2View cannot have a member ready before its base.
struct RootHolder {
    explicit RootHolder(TreeView& view) : root(std::make_unique<BenchRow>(view)) {}
    std::unique_ptr<TreeView::Row>& get() { return root; }
    std::unique_ptr<TreeView::Row> root;
};

struct V2View : TreeView {
    // The holder is a temporary that lasts until the base constructor returns, long enough for the
    // root to be taken out of it.
    V2View() : TreeView(RootHolder(*this).get(), nullptr) {
        int n = 0;
        TreeView::Row::ChildRows tops;
        for (int t = 0; t < numTop; ++t) {
            // The number is used up before the children are made, so a parent's text precedes
            // theirs. The raw parent pointer survives the later move of the unique_ptr, as the row
            // itself stays where it is.
            auto top = std::make_unique<BenchRow>(*this, getRoot(), "Row " + std::to_string(n++));
            TreeView::Row::ChildRows kids;
            for (int c = 0; c < numChildren; ++c) {
                auto kid = std::make_unique<BenchRow>(*this, top.get(), "Row " + std::to_string(n++));
                TreeView::Row::ChildRows grand;
                for (int g = 0; g < numGrand; ++g)
                    grand.push_back(std::make_unique<BenchRow>(*this, kid.get(), "Row " + std::to_string(n++)));
                kid->setChildRows(std::move(grand));
                kids.push_back(std::move(kid));
            }
            top->setChildRows(std::move(kids));
            tops.push_back(std::move(top));
        }
        // Valid because the root was made as a BenchRow in RootHolder. Attaching the finished
        // lists here comes before show(), so the fill is not done in a visible view.
        static_cast<BenchRow*>(getRoot())->setChildRows(std::move(tops));
        resize(800, 600);
        show();
    }
    // Opens each parent before its children and leaves out the leaves, which makes 1100 openRow
    // calls.
    void expandAll() {
        for (const auto& top : getRoot()->getChildRows()) {
            openRow(*top, true);
            for (const auto& kid : top->getChildRows()) openRow(*kid, true);
        }
    }
    using TreeView::layout;
};

struct QtTree {
    // Declared before the view so that it is destroyed after it.
    QStandardItemModel model;
    QTreeView view;
    QtTree() {
        int n = 0;
        for (int t = 0; t < numTop; ++t) {
            auto* top = new QStandardItem(QString("Row %1").arg(n++));
            for (int c = 0; c < numChildren; ++c) {
                auto* kid = new QStandardItem(QString("Row %1").arg(n++));
                QList<QStandardItem*> grand;
                for (int g = 0; g < numGrand; ++g) grand.push_back(new QStandardItem(QString("Row %1").arg(n++)));
                // Adds 99 rows of one item each; the parent item takes ownership of them.
                kid->appendRows(grand);
                top->appendRow(kid);
            }
            model.appendRow(top);
        }
        view.setModel(&model);
        view.resize(800, 600);
        view.show();
    }
};

V2View& ours() {
    // A pointer rather than a static object, so no widget destructor runs at exit after the
    // application in main is gone.
    static V2View* view = new V2View; // lives until the application ends
    return *view;
}

QtTree& theirs() {
    static QtTree* tree = new QtTree;
    return *tree;
}

void BM_ExpandAll_vs_QTreeView(benchmark::State& state) {
    V2View& a = ours();
    QtTree& b = theirs();
    // The reset steps close everything again; without them only the first run would have rows to
    // open.
    koBench::ratioPrepared(
        state, [&] { a.closeAllRows(*a.getRoot()); },
        [&] {
            a.expandAll();
            a.viewport()->repaint();
        },
        [&] { b.view.collapseAll(); },
        [&] {
            b.view.expandAll();
            b.view.viewport()->repaint();
        });
}
BENCHMARK(BM_ExpandAll_vs_QTreeView)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Scroll_vs_QTreeView(benchmark::State& state) {
    V2View& a = ours();
    QtTree& b = theirs();
    // The case may run alone under a filter, so it does not count on the expanding case having
    // opened the trees.
    a.expandAll();
    b.view.expandAll();
    a.viewport()->repaint();
    b.view.viewport()->repaint();
    using Clock = std::chrono::steady_clock;
    Clock::duration oursPaint{}, theirsPaint{};
    int paints = 0;
    auto pages = [&](QAbstractScrollArea& area, Clock::duration& time) {
        QScrollBar& bar = *area.verticalScrollBar();
        for (int i = 0; i < 20; ++i) {
            bar.setValue(bar.value() + bar.pageStep());
            // Started after the bar has moved, so the sum holds repaint time only, while the ratio
            // also includes the scrolling.
            const auto t0 = Clock::now();
            area.viewport()->repaint();
            time += Clock::now() - t0;
        }
    };
    koBench::ratioPrepared(
        state, [&] { a.verticalScrollBar()->setValue(0); }, [&] { pages(a, oursPaint); },
        [&] { b.view.verticalScrollBar()->setValue(0); },
        [&] {
            pages(b.view, theirsPaint);
            // Has to match the 20 steps in pages. It divides both sums, which needs both paging
            // steps to run equally often.
            paints += 20;
        });
    using Ms = std::chrono::duration<double, std::milli>;
    // Skips the means when nothing was painted, which would divide by zero.
    if (paints) {
        state.counters["oursRepaintMs"] = Ms(oursPaint).count() / paints;
        state.counters["qtRepaintMs"] = Ms(theirsPaint).count() / paints;
    }
}
BENCHMARK(BM_Scroll_vs_QTreeView)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The n-th row in display order with everything open: (top, child, grand),
// -1 where the row is the parent itself.
QModelIndex displayedIndex(QStandardItemModel& model, int n) {
    // Block sizes: 1001 rows per top-level row and 100 per child. For n = 10 the top is 0 and rest
    // is 10, then 9 after the step below, which is child 0, place 9, leaf 8.
    const int perTop = 1 + numChildren * (1 + numGrand);
    QModelIndex index = model.index(n / perTop, 0);
    int rest = n % perTop;
    // The first row of a block is the top-level row itself, for example n = 1001 gives top-level
    // row 1.
    if (rest == 0) return index;
    --rest;
    index = model.index(rest / (1 + numGrand), 0, index);
    rest %= 1 + numGrand;
    return rest == 0 ? index : model.index(rest - 1, 0, index);
}

// Sends both halves of a click straight to the viewport; each is handled before sendEvent returns,
// so its cost falls inside the timed step.
void press(QWidget& viewport, QPoint pos, Qt::KeyboardModifiers mods) {
    QMouseEvent down(QEvent::MouseButtonPress, pos, viewport.mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(&viewport, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, pos, viewport.mapToGlobal(pos), Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(&viewport, &up);
}

void BM_SelectRange_vs_QTreeView(benchmark::State& state) {
    V2View& a = ours();
    QtTree& b = theirs();
    a.expandAll();
    b.view.expandAll();
    a.setSelMode(TreeView::SelMulti);
    b.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Run by hand after expanding, before row rectangles are read below.
    a.layout();
    auto nth = [&](size_t n) {
        auto it = a.begin();
        // Also stops when the iterator runs out, so n should be below the row count of 100 100.
        for (size_t i = 0; i < n && it; ++i) ++it;
        return it.getRow();
    };
    TreeView::Row* first = nth(10);
    // Same place as displayedIndex(90010): 89 * 1001 + 921, that is top 89, child 9, leaf 19.
    TreeView::Row* last = nth(90010);
    const QModelIndex qFirst = displayedIndex(b.model, 10);
    const QModelIndex qLast = displayedIndex(b.model, 90010);
    size_t selected = 0;
    auto at = [&](TreeView::Row* row) {
        const QRect r = a.getRowRowRect(*row);
        // The text's centre is added to the row's left edge, and the scroll values turn the
        // content point into a viewport point, so the row must be scrolled into view first.
        return QPoint(r.left() + row->getTextRect().center().x(), r.center().y()) -
               QPoint(a.horizontalScrollBar()->value(), a.verticalScrollBar()->value());
    };
    koBench::ratioPrepared(
        state,
        [&] {
            a.clearSel();
            a.scrollTo(*first);
        },
        [&] {
            press(*a.viewport(), at(first), Qt::NoModifier);
            // The plain press above fixes the start of the range; the view must then scroll before
            // at(last) is worked out for the Shift press.
            a.scrollTo(*last);
            press(*a.viewport(), at(last), Qt::ShiftModifier);
            selected = a.getSel().size();
            a.viewport()->repaint();
        },
        [&] {
            b.view.clearSelection();
            b.view.scrollTo(qFirst);
        },
        [&] {
            press(*b.view.viewport(), b.view.visualRect(qFirst).center(), Qt::NoModifier);
            b.view.scrollTo(qLast);
            press(*b.view.viewport(), b.view.visualRect(qLast).center(), Qt::ShiftModifier);
            selected += size_t(b.view.selectionModel()->selectedRows().size());
            b.view.viewport()->repaint();
        });
    // selected holds ours plus Qt's from the last pair, so half of it is the range length, 90 001,
    // when both sides select the full range.
    state.counters["rows"] = double(selected) / 2;
}
BENCHMARK(BM_SelectRange_vs_QTreeView)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while the application object is constructed, so it has to be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Takes Qt's own options out of argv, so the check for unrecognised arguments below does not
    // see them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
