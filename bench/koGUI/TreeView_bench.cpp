// The tree view and the second tree view, each beside QTreeView over a
// QStandardItemModel with the same rows: 100 top-level rows, each with 10 children of 99 rows (100 100 rows,
// texts "Row n" in display order, no icons), both views 800 x 600 and shown,
// offscreen, with the branch pictures of the tests. Each timed case ends
// with one synchronous repaint.
#include <koGUI/AppHelpers.h>
#include <koGUI/MakeShared.h>
#include <koGUI/TreeView.h>
#include <koGUI/V2TreeView.h>
#include <koTest/QtApp.h>

#include "../Ratio.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::GUI::TreeView;
using Ko::GUI::TreeViewRow;
using Clock = std::chrono::steady_clock;

// Measures expanding, paging and Shift range selection by handing koBench::ratioPrepared a reset
// step and a timed step for each side. The first group builds a fresh pair of trees per case
// through Expanded. The group in namespace v2 shares one pair across its cases, so each case there
// first brings the views into the state it needs. Rows are created in display order, which makes a
// row's creation number its place in a fully open tree; the range cases rely on that to find the
// same two rows on both sides. main creates the application before a case builds its widgets.
constexpr int numTop = 100;
constexpr int numMid = 10;
// One top-level row with everything below it makes 1 + 10 * (1 + 99) = 1001 rows, and 100 of them
// make 100 100.
constexpr int numLeaves = 99;
constexpr int numPageSteps = 20;
// Zero-based places in the display order of the open tree. Row 0 is the first top-level row, row 1
// its first child and rows 2 to 100 that child's leaves, so row 10 is leaf 8 (from zero) of the
// first child.
constexpr int rangeFirst = 10;
// Must stay below 100 100. 90010 = 89 * 1001 + 921 falls in top-level row 89, child 9, leaf 19;
// the range 10 to 90010, both ends included, holds 90 001 rows.
constexpr int rangeLast = 90010;

std::string rowText(int n) { return "Row " + std::to_string(n); }

// At 800 x 600; a window not yet exposed would paint nothing.
void showExposed(QWidget& view) {
    // The size is set before show(), so the first exposed layout already has the final width and
    // height.
    view.resize(800, 600);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "koGUI_bench: a view was not exposed\n");
        std::exit(1);
    }
}

// A text row whose using declaration makes setChildRows public, because the tree below is
// assembled from outside the row class.
class TextRow : public TreeViewRow {
public:
    TextRow(TreeView& view, const std::shared_ptr<TreeViewRow>& parent, const std::string& text)
        : TreeViewRow(view, parent, text) {}
    using TreeViewRow::setChildRows;
};

std::shared_ptr<TextRow> makeRow(TreeView& view, const std::shared_ptr<TreeViewRow>& parent, int& n) {
    // n is the caller's running counter, taken by reference: the row gets the old value as its
    // text and the next call goes on from there, whatever its level.
    return std::make_shared<Ko::MakeShared::ClassT<TextRow>>(view, parent, rowText(n++));
}

// The first tree view filled with the test rows. The rows vector holds shared pointers beside the
// tree's own structure, so that a case can reach a row by its display place without walking the
// tree.
class Tree : public TreeView {
public:
    /// Rows in display order (all open).
    std::vector<std::shared_ptr<TreeViewRow>> rows;

    Tree() {
        // The root has no parent and an empty text. It is hidden and not added to rows, so index 0
        // there is the first top-level row.
        auto root = std::make_shared<Ko::MakeShared::ClassT<TextRow>>(*this, nullptr, std::string());
        root->setHidden(true);
        setRoot(root);
        int n = 0;
        Rows top;
        for (int i = 0; i < numTop; ++i) {
            // A parent takes its number and its place in rows before its children are made; this
            // order is what makes the index equal to the display place.
            auto row = makeRow(*this, root, n);
            rows.push_back(row);
            Rows mid;
            for (int j = 0; j < numMid; ++j) {
                auto child = makeRow(*this, row, n);
                rows.push_back(child);
                Rows leaves;
                for (int k = 0; k < numLeaves; ++k) {
                    leaves.push_back(makeRow(*this, child, n));
                    rows.push_back(leaves.back());
                }
                // Children are collected first and handed over in one call per parent, from the
                // bottom up, so a subtree is complete when it is attached to the row above.
                child->setChildRows(std::move(leaves));
                mid.push_back(child);
            }
            row->setChildRows(std::move(mid));
            top.push_back(row);
        }
        root->setChildRows(std::move(top));
        // Shown only after the whole tree is attached, so filling it does not happen in a visible
        // view.
        showExposed(*this);
    }
    void expandAll() {
        // Leaves have nothing to open and are skipped, which leaves 100 + 1000 = 1100 openRow
        // calls. Parents precede their children in rows, so each one is opened before what lies
        // below it.
        for (const auto& row : rows)
            if (!row->getChildRows().empty()) openRow(*row, true);
    }
    // Starts from the hidden root, so the call covers the whole tree.
    void collapseAll() { closeAllRows(*getRoot()); }
    /// Presses the row at its place in the viewport.
    void press(TreeViewRow& row, Qt::KeyboardModifiers mods) {
        // The row rectangle is in content coordinates; taking off both scroll bar values gives the
        // viewport point. The values are read at this moment, so scrollTo must come before press.
        const QPoint pos =
            getRowRowRect(row).center() - QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        sendClick(*viewport(), pos, mods);
    }
    // Static, so that QtTree sends its clicks through the same code and both sides get identical
    // events. sendEvent delivers at once, so the selection work is done inside the timed step and
    // not left for an event loop.
    static void sendClick(QWidget& viewport, QPoint pos, Qt::KeyboardModifiers mods) {
        QMouseEvent press(QEvent::MouseButtonPress, pos, viewport.mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          mods);
        QApplication::sendEvent(&viewport, &press);
        // A release event reports the buttons still held afterwards, hence NoButton here where the
        // press has LeftButton.
        QMouseEvent release(QEvent::MouseButtonRelease, pos, viewport.mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                            mods);
        QApplication::sendEvent(&viewport, &release);
    }
};

// The Qt side with the same texts and shape. The model is declared before the view, so the view is
// destroyed first and does not outlive the model it shows.
class QtTree {
public:
    QStandardItemModel model;
    QTreeView view;
    /// Indexes in display order (all expanded).
    std::vector<QModelIndex> indexes;

    QtTree() {
        int n = 0;
        QStandardItem* root = model.invisibleRootItem();
        for (int i = 0; i < numTop; ++i) {
            // Items are created with plain new because the item or model they are appended to
            // takes ownership of them.
            auto* row = new QStandardItem(QString::fromStdString(rowText(n++)));
            for (int j = 0; j < numMid; ++j) {
                auto* child = new QStandardItem(QString::fromStdString(rowText(n++)));
                QList<QStandardItem*> leaves;
                for (int k = 0; k < numLeaves; ++k)
                    leaves.append(new QStandardItem(QString::fromStdString(rowText(n++))));
                // appendRows adds one row per item; appendRow with the same list would make a
                // single row of 99 columns.
                child->appendRows(leaves);
                row->appendRow(child);
            }
            root->appendRow(row);
        }
        // The model is set once it is full, so the view does not handle an insertion for each row.
        view.setModel(&model);
        for (int i = 0; i < numTop; ++i) {
            // Plain QModelIndex values stay usable only while the model's structure is unchanged.
            // They are therefore taken after the fill, and nothing later adds or removes rows.
            const QModelIndex top = model.index(i, 0);
            indexes.push_back(top);
            for (int j = 0; j < numMid; ++j) {
                const QModelIndex mid = model.index(j, 0, top);
                indexes.push_back(mid);
                for (int k = 0; k < numLeaves; ++k) indexes.push_back(model.index(k, 0, mid));
            }
        }
        showExposed(view);
    }
    void press(const QModelIndex& index, Qt::KeyboardModifiers mods) {
        // visualRect already answers in viewport coordinates, so unlike Tree::press no scroll
        // offset is taken off. The index needs open ancestors, since an item under a collapsed
        // parent has no rectangle.
        Tree::sendClick(*view.viewport(), view.visualRect(index).center(), mods);
    }
};

// Both trees with all rows open, painted once: texts measured, items laid
// out.
struct Expanded {
    // Each case that declares an Expanded gets new trees, so scroll position, selection mode and
    // open rows do not carry over from one case to the next.
    Tree ours;
    QtTree qt;

    Expanded() {
        ours.expandAll();
        // This repaint takes the first measuring and layout out of the steps that are timed later.
        ours.viewport()->repaint();
        qt.view.expandAll();
        qt.view.viewport()->repaint();
    }
};

void BM_ExpandAll_vs_QTreeView(benchmark::State& state) {
    Expanded trees;
    Tree& ours = trees.ours;
    QtTree& qt = trees.qt;
    // The four callbacks are reset and work for ours, then reset and work for Qt. Both sides must
    // do matching work, or the ratio compares different things.
    koBench::ratioPrepared(
        state,
        [&] {
            ours.collapseAll();
            // Repainting the collapsed tree here keeps drawing left over from the collapse out of
            // the expanding step.
            ours.viewport()->repaint();
        },
        [&] {
            ours.expandAll();
            ours.viewport()->repaint();
        },
        [&] {
            qt.view.collapseAll();
            qt.view.viewport()->repaint();
        },
        [&] {
            qt.view.expandAll();
            qt.view.viewport()->repaint();
        });
}
BENCHMARK(BM_ExpandAll_vs_QTreeView)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Page steps from the top, each repainted; the mean repaint times are
// printed as "oursRepaintMs" and "qtRepaintMs".
void BM_Scroll_vs_QTreeView(benchmark::State& state) {
    Expanded trees;
    Tree& ours = trees.ours;
    QtTree& qt = trees.qt;
    // Sums over all runs of the paging steps; they cover the repaints alone, while the ratio
    // covers scrolling and repainting together.
    Clock::duration oursPaint{}, qtPaint{};
    int paints = 0;
    auto pages = [&](QAbstractScrollArea& view, Clock::duration& paint) {
        for (int i = 0; i < numPageSteps; ++i) {
            // Moves by the bar's own page step and stops at its maximum. The clock starts after
            // it, so the cost of moving the bar is not in the repaint sum.
            view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            const auto t0 = Clock::now();
            view.viewport()->repaint();
            paint += Clock::now() - t0;
        }
    };
    koBench::ratioPrepared(
        state,
        [&] {
            ours.verticalScrollBar()->setValue(0);
            ours.viewport()->repaint();
        },
        [&] { pages(ours, oursPaint); },
        [&] {
            qt.view.verticalScrollBar()->setValue(0);
            qt.view.viewport()->repaint();
        },
        [&] {
            pages(qt.view, qtPaint);
            // Counted on the Qt side only, yet used as the divisor for both sums: the two means
            // are right as long as both timed steps run equally often.
            paints += numPageSteps;
        });
    // Avoids a division by zero when no page was painted. With 10 runs of the step, paints is 10 *
    // 20 = 200.
    if (paints > 0) {
        auto ms = [&](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / paints; };
        state.counters["oursRepaintMs"] = ms(oursPaint);
        state.counters["qtRepaintMs"] = ms(qtPaint);
    }
}
BENCHMARK(BM_Scroll_vs_QTreeView)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Press row 10, scroll to row 90 010, Shift+press it, read the selection.
void BM_SelectRange_vs_QTreeView(benchmark::State& state) {
    Expanded trees;
    Tree& ours = trees.ours;
    QtTree& qt = trees.qt;
    // Both views need a mode in which Shift extends a selection, or the second press would not
    // select the range.
    ours.setSelMode(TreeView::SelMulti);
    qt.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    size_t oursSel = 0;
    int qtSel = 0;
    koBench::ratioPrepared(
        state,
        [&] {
            // Without this reset a later run would start from the old range and from the bottom of
            // the tree.
            ours.clearSel();
            ours.verticalScrollBar()->setValue(0);
            ours.viewport()->repaint();
        },
        [&] {
            // The plain press sets the start of the range and the Shift press extends it. Each
            // scrollTo precedes its press because the click point depends on the scroll position.
            ours.scrollTo(*ours.rows[rangeFirst]);
            ours.press(*ours.rows[rangeFirst], Qt::NoModifier);
            ours.scrollTo(*ours.rows[rangeLast]);
            ours.press(*ours.rows[rangeLast], Qt::ShiftModifier);
            // Reading the selection belongs to the timed work. The variable is overwritten by each
            // run, so the counter shows the last one.
            oursSel = ours.getSel().size();
            ours.viewport()->repaint();
        },
        [&] {
            qt.view.clearSelection();
            qt.view.verticalScrollBar()->setValue(0);
            qt.view.viewport()->repaint();
        },
        [&] {
            qt.view.scrollTo(qt.indexes[rangeFirst]);
            qt.press(qt.indexes[rangeFirst], Qt::NoModifier);
            qt.view.scrollTo(qt.indexes[rangeLast]);
            qt.press(qt.indexes[rangeLast], Qt::ShiftModifier);
            qtSel = qt.view.selectionModel()->selectedRows().size();
            qt.view.viewport()->repaint();
        });
    // Reported side by side so that a difference in the selected range shows up beside the times;
    // the whole range is 90 001 rows.
    state.counters["oursSelected"] = double(oursSel);
    state.counters["qtSelected"] = double(qtSel);
}
BENCHMARK(BM_SelectRange_vs_QTreeView)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- The second tree view ------------------------------------------------------

// The same rows as rows owned by their parents; the same three cases.
namespace v2 {

using TreeView = Ko::GUI::V2::TreeView;

constexpr int numChildren = numMid, numGrand = numLeaves;

// The constructor with a text makes ordinary rows and the one without makes the root, which has no
// parent. setChildRows is made public for the fill.
struct BenchRow : TreeView::Row {
    BenchRow(TreeView& view, Row* parent, const std::string& text) : Row(view, parent, text) {}
    explicit BenchRow(TreeView& view) : Row(view, nullptr) {}
    using Row::setChildRows;
};

// Gives the base class constructor an lvalue unique_ptr to take the root from, at a point where
// V2View has no members of its own yet.
struct RootHolder {
    explicit RootHolder(TreeView& view) : root(std::make_unique<BenchRow>(view)) {}
    std::unique_ptr<TreeView::Row>& get() { return root; }
    std::unique_ptr<TreeView::Row> root;
};

struct V2View : TreeView {
    // The temporary holder lives until the base constructor has returned, so the reference from
    // get() is valid for the whole call.
    V2View() : TreeView(RootHolder(*this).get(), nullptr) {
        int n = 0;
        TreeView::Row::ChildRows tops;
        for (int t = 0; t < numTop; ++t) {
            // Children receive a raw pointer to their parent. It stays right when the unique_ptr
            // is moved into a list later, because moving the pointer does not move the row.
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
        // The cast holds because RootHolder created the root as a BenchRow.
        static_cast<BenchRow*>(getRoot())->setChildRows(std::move(tops));
        showExposed(*this);
    }
    // Walks two levels only, since the third has no children: 100 top-level rows and 1000 children
    // are opened, each parent first.
    void expandAll() {
        for (const auto& top : getRoot()->getChildRows()) {
            openRow(*top, true);
            for (const auto& kid : top->getChildRows()) openRow(*kid, true);
        }
    }
    using TreeView::layout;
};

struct QtTree {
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
                kid->appendRows(grand);
                top->appendRow(kid);
            }
            // A top-level item joins the model with its subtree finished, and the view is attached
            // only after the last one.
            model.appendRow(top);
        }
        view.setModel(&model);
        showExposed(view);
    }
};

V2View& ours() {
    // Made on the first call and shared by the cases of this group. A static object instead of a
    // pointer would be destroyed at exit, after main has already deleted the application its
    // widgets need.
    static V2View* view = new V2View; // lives until the application ends
    return *view;
}

QtTree& theirs() {
    static QtTree* tree = new QtTree;
    return *tree;
}

void BM_V2ExpandAll_vs_QTreeView(benchmark::State& state) {
    V2View& a = ours();
    QtTree& b = theirs();
    // Both sides are closed again before each timed step, so it does not matter that the views are
    // shared or that an earlier case left them open.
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
BENCHMARK(BM_V2ExpandAll_vs_QTreeView)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_V2Scroll_vs_QTreeView(benchmark::State& state) {
    V2View& a = ours();
    QtTree& b = theirs();
    // A benchmark filter can make this the first case to run, so it opens both trees itself and
    // paints them once before timing.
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
            // Qt clamps the value to the bar's maximum, so a step past the end is harmless.
            bar.setValue(bar.value() + bar.pageStep());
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
            // Must equal the loop count in pages, and stands for both sides as in the first scroll
            // case.
            paints += 20;
        });
    using Ms = std::chrono::duration<double, std::milli>;
    if (paints) {
        state.counters["oursRepaintMs"] = Ms(oursPaint).count() / paints;
        state.counters["qtRepaintMs"] = Ms(theirsPaint).count() / paints;
    }
}
BENCHMARK(BM_V2Scroll_vs_QTreeView)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The n-th row in display order with everything open: (top, child, grand),
// -1 where the row is the parent itself.
QModelIndex displayedIndex(QStandardItemModel& model, int n) {
    // One top-level block is 1 + 10 * 100 = 1001 rows. n must lie in 0 to 100 099.
    const int perTop = 1 + numChildren * (1 + numGrand);
    QModelIndex index = model.index(n / perTop, 0);
    int rest = n % perTop;
    if (rest == 0) return index;
    // Steps over the top-level row, so that rest counts within child blocks of 100. For n = 90010:
    // top 89, rest 921, then 920, child 9, rest 20.
    --rest;
    index = model.index(rest / (1 + numGrand), 0, index);
    rest %= 1 + numGrand;
    // Place 0 in a child block is the child itself, so the leaves are shifted by one: rest 20
    // gives leaf 19.
    return rest == 0 ? index : model.index(rest - 1, 0, index);
}

void press(QWidget& viewport, QPoint pos, Qt::KeyboardModifiers mods) {
    QMouseEvent down(QEvent::MouseButtonPress, pos, viewport.mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, mods);
    QApplication::sendEvent(&viewport, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, pos, viewport.mapToGlobal(pos), Qt::LeftButton, Qt::NoButton, mods);
    QApplication::sendEvent(&viewport, &up);
}

void BM_V2SelectRange_vs_QTreeView(benchmark::State& state) {
    V2View& a = ours();
    QtTree& b = theirs();
    a.expandAll();
    b.view.expandAll();
    a.setSelMode(TreeView::SelMulti);
    b.view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No repaint has followed expandAll here, so the layout is run directly before rows are looked
    // up and measured.
    a.layout();
    // Steps n times from begin(), so nth(0) is the row there. It is walked before timing starts
    // because rangeLast takes 90 010 steps.
    auto nth = [&](size_t n) {
        auto it = a.begin();
        for (size_t i = 0; i < n && it; ++i) ++it;
        return it.getRow();
    };
    TreeView::Row* first = nth(rangeFirst);
    TreeView::Row* last = nth(rangeLast);
    const QModelIndex qFirst = displayedIndex(b.model, rangeFirst);
    const QModelIndex qLast = displayedIndex(b.model, rangeLast);
    size_t selected = 0;
    // Aims at the middle of the text across and the middle of the row down, then takes off the
    // scroll offset. It must be called after the scrollTo for that row.
    auto at = [&](TreeView::Row* row) {
        const QRect r = a.getRowRowRect(*row);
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
            a.scrollTo(*last);
            press(*a.viewport(), at(last), Qt::ShiftModifier);
            // Assigned here and added to on the Qt side, so the sum is one pair's only if the Qt
            // step runs once after this one.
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
    // The mean of both sides: 90 001 rows each give 180 002 / 2 = 90 001. An uneven result shows
    // as a different number.
    state.counters["rows"] = double(selected) / 2;
}
BENCHMARK(BM_V2SelectRange_vs_QTreeView)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace v2

} // namespace

int main(int argc, char** argv) {
    KoTest::qtApp();
    // Set before the benchmarks run, and so before a case builds a view.
    Ko::GUI::setAppIconDir(KO_BENCH_ICON_DIR);
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows from argv; what remains is an error and ends the
    // program before a case runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // No event loop runs here to carry out pending deleteLater calls, so they are delivered by
    // hand while the application still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete QCoreApplication::instance();
    return 0;
}
