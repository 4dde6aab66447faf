// Selection of the tree view by its operations, the mouse and the keys.
#include <koGUI/TreeView.h>

#include "support/TreeFixture.h"

#include <koTest/QtApp.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::GUI::TreeView;
using KoTest::TestRow;

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto None = Qt::NoModifier;

// Six top-level rows r0 .. r5 in a shown view.
struct TreeViewSel : ::testing::Test, KoTest::Tree {
    std::vector<std::shared_ptr<TestRow>> rows;
    int h = 0;

    TreeViewSel() {
        rows = root->addChildren({"r0", "r1", "r2", "r3", "r4", "r5"});
        view.resize(200, 300);
        view.show();
        view.layout();
        h = rows[0]->getRowRect().height();
        view.log.clear();
        view.sigSelCount = 0;
    }
    /// Viewport point on the text of row i (i may be past the rows).
    QPoint at(int i) const { return QPoint(40, i * h + h / 2); }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, pos, view.viewport()->mapToGlobal(pos), button, buttons, mods);
        QApplication::sendEvent(view.viewport(), &e);
    }
    /// A mouse move with the left button held.
    void moveTo(int i, Qt::KeyboardModifiers mods = None) {
        const QPoint pos = at(i);
        QMouseEvent e(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(view.viewport(), &e);
    }
    void press(int i, Qt::KeyboardModifiers mods = None, Qt::MouseButton b = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, at(i), b, mods);
    }
    void release(int i, Qt::KeyboardModifiers mods = None) {
        mouse(QEvent::MouseButtonRelease, at(i), Qt::LeftButton, mods);
    }
    void click(int i, Qt::KeyboardModifiers mods = None) {
        press(i, mods);
        release(i, mods);
    }
    void key(int k, Qt::KeyboardModifiers mods = None) {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(&view, &e);
    }
    /// The selected rows' texts as getSel gives them.
    std::string sel() {
        std::string s;
        for (const auto& row : view.getSel()) s += (s.empty() ? "" : " ") + row->getText().toStdString();
        return s;
    }
    std::string current() {
        auto row = view.getCurrentRow();
        return row ? row->getText().toStdString() : "-";
    }
};

TEST_F(TreeViewSel, SingleModeClicks) {
    click(1);
    EXPECT_EQ(sel(), "r1");
    EXPECT_EQ(view.sigSelCount, 1);
    click(1, Ctrl);
    EXPECT_EQ(sel(), "");
    click(2);
    click(9); // beside all rows
    EXPECT_EQ(sel(), "r2");
    EXPECT_EQ(current(), "r0");
}

TEST_F(TreeViewSel, MultiModeRanges) {
    view.setSelMode(TreeView::SelMulti);
    click(2);
    click(5, Shift);
    EXPECT_EQ(sel(), "r2 r3 r4 r5");
    click(1, Shift);
    EXPECT_EQ(sel(), "r1 r2");
    // Shift+Ctrl: the range, then the row toggled off; it becomes the anchor.
    click(4, Shift | Ctrl);
    EXPECT_EQ(sel(), "r2 r3");
    click(5, Shift);
    EXPECT_EQ(sel(), "r4 r5");
    click(0, Ctrl);
    EXPECT_EQ(sel(), "r0 r4 r5");
}

TEST_F(TreeViewSel, MultiModePressOnSelectedRow) {
    view.setSelMode(TreeView::SelMulti);
    click(1);
    click(3, Shift);
    const int before = view.sigSelCount;
    press(2);
    EXPECT_EQ(sel(), "r1 r2 r3");
    EXPECT_EQ(view.sigSelCount, before);
    release(2);
    EXPECT_EQ(sel(), "r2");
    click(9);
    EXPECT_EQ(sel(), "");
}

TEST_F(TreeViewSel, RightClicks) {
    view.setSelMode(TreeView::SelMulti);
    click(1);
    click(3, Shift);
    press(2, None, Qt::RightButton);
    EXPECT_EQ(sel(), "r1 r2 r3");
    EXPECT_EQ(current(), "r2");
    press(9, None, Qt::RightButton);
    EXPECT_EQ(sel(), "");
    EXPECT_EQ(view.log, (std::vector<std::string>{"menu r2", "menu -"}));
}

TEST_F(TreeViewSel, BranchClicks) {
    auto kids = rows[0]->addChildren({"k0"});
    kids[0]->addChildren({"k00"});
    rows[0]->setOpen(true);
    kids[0]->setOpen(true);
    view.layout();
    const QPoint branch(5, h / 2);
    mouse(QEvent::MouseButtonPress, branch, Qt::LeftButton, Ctrl);
    EXPECT_FALSE(rows[0]->isOpen());
    EXPECT_FALSE(kids[0]->isOpen());
    const int updates = rows[0]->updatesTrue;
    mouse(QEvent::MouseButtonPress, branch, Qt::LeftButton, None);
    EXPECT_TRUE(rows[0]->isOpen());
    EXPECT_FALSE(kids[0]->isOpen());
    EXPECT_GT(rows[0]->updatesTrue, updates);
    EXPECT_EQ(sel(), "");
}

TEST_F(TreeViewSel, SigSelCounts) {
    view.setSel({rows[1], rows[2]});
    EXPECT_EQ(view.sigSelCount, 1);
    view.setSel({rows[1], rows[2]});
    EXPECT_EQ(view.sigSelCount, 2);
    view.clearSel();
    EXPECT_EQ(view.sigSelCount, 3);
    view.clearSel();
    EXPECT_EQ(view.sigSelCount, 3);
    // A row removed outside a batch reports at once, inside at the end.
    root->setChildRows(TestRow::Rows(rows.begin(), rows.begin() + 5));
    rows.pop_back();
    EXPECT_EQ(view.sigSelCount, 4);
    {
        KoTest::TestView::Batch batch(view);
        root->setChildRows(TestRow::Rows(rows.begin(), rows.begin() + 2));
        rows.resize(2);
        EXPECT_EQ(view.sigSelCount, 4);
    }
    EXPECT_EQ(view.sigSelCount, 5);
}

TEST_F(TreeViewSel, GetSelOrder) {
    auto kids = rows[3]->addChildren({"k0", "k1"}); // r3 stays closed
    rows[4]->setHidden(true);
    view.setSel({kids[1], rows[4], rows[1], kids[0]});
    EXPECT_EQ(sel(), "r1 k0 k1");
}

TEST_F(TreeViewSel, Keys) {
    click(5);
    key(Qt::Key_Down);
    EXPECT_EQ(current(), "r5");
    EXPECT_EQ(sel(), "r5");
    click(1);
    key(Qt::Key_PageUp);
    EXPECT_EQ(current(), "r0");
    EXPECT_EQ(sel(), "r0");
    key(Qt::Key_End);
    EXPECT_EQ(current(), "r5");
    key(Qt::Key_Home);
    EXPECT_EQ(current(), "r0");
    key(Qt::Key_PageDown);
    EXPECT_EQ(current(), "r5"); // the view shows all rows
    key(Qt::Key_Up);
    EXPECT_EQ(sel(), "r4");
    key(Qt::Key_Return);
    key(Qt::Key_F2);
    EXPECT_EQ(view.log, (std::vector<std::string>{"confirm", "edit r4"}));
}

TEST_F(TreeViewSel, MultiModeKeys) {
    view.setSelMode(TreeView::SelMulti);
    click(1);
    key(Qt::Key_Down, Ctrl);
    key(Qt::Key_Down, Ctrl);
    EXPECT_EQ(current(), "r3");
    EXPECT_EQ(sel(), "r1");
    key(Qt::Key_Down, Shift);
    EXPECT_EQ(sel(), "r1 r2 r3 r4");
    key(Qt::Key_Space, Ctrl);
    EXPECT_EQ(sel(), "r1 r2 r3");
    const int before = view.sigSelCount;
    key(Qt::Key_A, Ctrl);
    EXPECT_EQ(sel(), "r0 r1 r2 r3 r4 r5");
    EXPECT_EQ(view.sigSelCount, before + 1);
    key(Qt::Key_A, Ctrl | Shift);
    EXPECT_EQ(sel(), "");
    // Ctrl+A selects nothing in the other modes.
    view.setSelMode(TreeView::SelSingle);
    key(Qt::Key_A, Ctrl);
    EXPECT_EQ(sel(), "");
}

TEST_F(TreeViewSel, ShowSelOpensAncestorsAndScrolls) {
    std::vector<std::string> texts(40, "k");
    texts.back() = "deep";
    auto kids = rows[5]->addChildren(texts);
    view.setSel({kids.back()});
    view.showSel();
    EXPECT_TRUE(rows[5]->isOpen());
    const QRect r = view.getRowRowRect(*kids.back());
    const int v = view.verticalScrollBar()->value();
    EXPECT_GT(v, 0);
    EXPECT_LE(r.bottom(), v + view.viewport()->height() - 1);
    EXPECT_GE(r.top(), v);
    // Shown already: no scrolling.
    view.showSel();
    EXPECT_EQ(view.verticalScrollBar()->value(), v);
}

// A sigSel handler that reads the selection while selected rows die.
TEST_F(TreeViewSel, ReadingTheSelectionWhileRowsDie) {
    size_t seen = 0;
    auto reader = view.sigSel.connect([&](const Ko::SigVoidData&) { seen += view.getSel().size(); });
    auto sub = rows[2]->addChildren({"s0", "s1"});
    view.setSel({rows[1], rows[2], sub[0], sub[1]});
    sub.clear();
    root->setChildRows(TestRow::Rows(rows.begin(), rows.begin() + 2));
    rows.resize(2);
    EXPECT_EQ(sel(), "r1");
    // From onUpdate during a layout.
    auto more = rows[1]->addChildren({"m0", "m1"});
    rows[1]->setOpen(true);
    view.setSel({more[0], more[1]});
    more.clear();
    rows[1]->onUpdateHook = [](TestRow& row, bool) {
        if (!row.getChildRows().empty()) row.setChildRows({});
    };
    view.layout();
    rows[1]->onUpdateHook = nullptr;
    // releaseChildRows, a dropped held subtree and setRoot.
    auto more2 = rows[0]->addChildren({"x0", "x1"});
    view.setSel({more2[0], more2[1], rows[0]});
    more2.clear();
    {
        auto held = root->releaseChildRows();
        rows.clear();
    }
    EXPECT_EQ(sel(), "");
    auto top = root->addChildren({"t0"});
    view.setSel({top[0]});
    top.clear();
    view.testRoot();
    EXPECT_EQ(sel(), "");
    EXPECT_GT(view.sigSelCount, 0);
    EXPECT_GT(seen, 0u);
    reader.disconnect();
}

} // namespace

namespace {

// The current row after rows closed above it or died.
TEST_F(TreeViewSel, CurrentRowIsRepaired) {
    auto kids = rows[1]->addChildren({"k0"});
    auto grand = kids[0]->addChildren({"g0"});
    rows[1]->setOpen(true);
    kids[0]->setOpen(true);
    view.layout();
    click(3); // g0: r0 r1 k0 g0
    EXPECT_EQ(current(), "g0");
    kids[0]->setOpen(false);
    rows[1]->setOpen(false);
    view.layout();
    EXPECT_EQ(current(), "r1");
    // A deleted row: the row now at its position, or the last.
    click(3); // r3
    root->setChildRows(TestRow::Rows{rows[0], rows[1], rows[2], rows[4], rows[5]});
    rows.erase(rows.begin() + 3);
    view.layout();
    EXPECT_EQ(current(), "r4");
    click(4); // r5
    root->setChildRows(TestRow::Rows{rows[0], rows[1]});
    rows.resize(2);
    view.layout();
    EXPECT_EQ(current(), "r1");
}

// A current row that is gone gives way to the row now at its position, on
// lists with open, hidden and closed rows, whichever end of the list the
// position lies nearer, also when rows before it opened since it was made
// current (its position is recounted by the layout in between). A row
// taken out but kept alive over a layout counts as placed after every shown
// row, so that it gives way to the last one once it dies.
TEST_F(TreeViewSel, GoneCurrentRowGivesWayToTheRowAtItsPosition) {
    struct Case {
        const char* shape;
        bool openBefore; //!< rows open before the current one between click and removal
        bool keptAlive;  //!< the removed row lives over one layout
    };
    const Case cases[] = {{"plain", false, false},  {"plain", true, false},   {"open", false, false},
                          {"open", true, false},    {"hidden", false, false}, {"hidden", true, false},
                          {"closed", false, false}, {"closed", true, false},  {"plain", false, true},
                          {"open", true, true},     {"hidden", false, true}};
    auto words = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find(' ', at), text.size());
            out.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return out;
    };
    for (const Case& c : cases) {
        const std::string shape = c.shape;
        for (std::size_t p = 0;; ++p) {
            rows = root->addChildren({"r0", "r1", "r2", "r3", "r4", "r5"});
            if (shape == "open") {
                rows[1]->addChildren({"k0", "k1"});
                rows[1]->setOpen(true);
            } else if (shape == "hidden") {
                rows[3]->addChildren({"h0", "h1"});
                rows[3]->setHidden(true);
            } else if (shape == "closed") {
                rows[4]->addChildren({"c0"});
            }
            view.layout();
            const std::vector<std::string> order = words(view.order());
            if (p == order.size()) break;
            SCOPED_TRACE(shape + (c.openBefore ? " opened before" : "") + (c.keptAlive ? " kept alive" : "") +
                         ", position " + std::to_string(p));
            click(int(p));
            ASSERT_EQ(current(), order[p]);
            std::size_t pos = p;
            if (c.openBefore) {
                rows[0]->addChildren({"a0", "a1", "a2"});
                rows[0]->setOpen(true);
                view.layout();
                ASSERT_EQ(current(), order[p]);
                const std::vector<std::string> opened = words(view.order());
                pos = std::size_t(std::find(opened.begin(), opened.end(), order[p]) - opened.begin());
            }
            std::shared_ptr<Ko::GUI::TreeViewRow> gone = view.getCurrentRow();
            auto& parent = static_cast<TestRow&>(*gone->getParent());
            TestRow::Rows kept;
            for (const auto& child : parent.getChildRows())
                if (child != gone) kept.push_back(child);
            parent.setChildRows(std::move(kept));
            rows.erase(std::remove(rows.begin(), rows.end(), gone), rows.end());
            if (c.keptAlive) {
                view.layout();
                pos = std::size_t(-1);
            }
            gone.reset();
            rows[0]->setText("r0"); // a layout that recounts
            view.layout();
            const std::vector<std::string> after = words(view.order());
            EXPECT_EQ(current(), after[std::min(pos, after.size() - 1)]);
        }
    }
}

// Moving the mouse with the button held selects rows from the anchor.
TEST_F(TreeViewSel, RubberBand) {
    view.setSelMode(TreeView::SelMulti);
    press(1);
    moveTo(3);
    EXPECT_EQ(sel(), "r1 r2 r3");
    EXPECT_EQ(current(), "r3");
    moveTo(2);
    EXPECT_EQ(sel(), "r1 r2");
    const int before = view.sigSelCount;
    release(2);
    EXPECT_EQ(sel(), "r1 r2");
    EXPECT_EQ(view.sigSelCount, before);
    // With Ctrl each row passed toggles, except the current one.
    press(0);
    moveTo(2, Ctrl);
    EXPECT_EQ(sel(), "r0 r2");
    moveTo(2, Ctrl);
    EXPECT_EQ(sel(), "r0 r2");
    release(2);
    // From beside all rows the band starts at the first row met.
    press(9);
    moveTo(4);
    EXPECT_EQ(sel(), "r4");
    moveTo(5);
    EXPECT_EQ(sel(), "r4 r5");
    release(5);
    // Single mode: the row under the pointer alone, one sigSel per move.
    view.setSelMode(TreeView::SelSingle);
    press(1);
    view.sigSelCount = 0;
    moveTo(4);
    moveTo(3);
    EXPECT_EQ(sel(), "r3");
    EXPECT_EQ(current(), "r3");
    EXPECT_EQ(view.sigSelCount, 2);
    release(3);
}

TEST_F(TreeViewSel, NoBandWhileRowsAreDragged) {
    view.setDragEnabled(true, true); // makeMimeData gives null: no drag runs
    press(1);
    moveTo(4);
    EXPECT_EQ(sel(), "r1");
    EXPECT_EQ(view.log, (std::vector<std::string>{"mime 1"}));
    release(4);
    // A press beside all rows drags nothing: the band works.
    press(9);
    moveTo(2);
    EXPECT_EQ(sel(), "r2");
    release(2);
}

TEST_F(TreeViewSel, SmallMovesSelectNothing) {
    view.setSelMode(TreeView::SelMulti);
    press(9);
    const QPoint pos = at(9) + QPoint(QApplication::startDragDistance() - 1, 0);
    QMouseEvent e(QEvent::MouseMove, pos, view.viewport()->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, None);
    QApplication::sendEvent(view.viewport(), &e);
    release(9);
    EXPECT_EQ(view.sigSelCount, 0);
}

TEST_F(TreeViewSel, DoubleClickConfirms) {
    rows[2]->addChildren({"k"});
    view.layout();
    auto dbl = [&](QPoint pos, Qt::MouseButton b = Qt::LeftButton) {
        QMouseEvent e(QEvent::MouseButtonDblClick, pos, view.viewport()->mapToGlobal(pos), b, b, None);
        QApplication::sendEvent(view.viewport(), &e);
    };
    int confirmed = 0;
    auto conn = view.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirmed; });
    dbl(at(1));
    dbl(QPoint(5, 2 * h + h / 2)); // the branch of r2
    dbl(QPoint(190, h / 2));       // right of r0's text
    dbl(at(9));                    // beside all rows
    dbl(at(1), Qt::RightButton);
    EXPECT_EQ(confirmed, 3);
    EXPECT_EQ(view.log, (std::vector<std::string>{"confirm", "confirm", "confirm"}));
    conn.disconnect();
}

// Which selected rows showSel scrolls to: all when they fit, else a run
// from the first, or from the first unseen one when the first is shown.
TEST_F(TreeViewSel, ShowSelRuns) {
    auto many = root->addChildren(std::vector<std::string>(100, "m"));
    rows.clear();
    view.layout();
    const int H = view.viewport()->height();
    ASSERT_GT(H, 6 * h);
    struct Case {
        std::vector<int> sel;
        int v;        //!< scroll value before, in rows
        int expected; //!< in pixels
    };
    const Case cases[] = {
        {{2, 5}, 0, 0},                   // shown: no scrolling
        {{50, 52}, 0, 53 * h - H},        // they fit: all of them
        {{50, 51, 99}, 0, 52 * h - H},    // too far apart: the run from the first
        {{1, 40, 42, 99}, 0, 43 * h - H}, // the first shown: the run from the first unseen
        {{40, 99}, 60, 40 * h},           // the first above
        {{10, 12}, 20, 10 * h},           // all above, fitting
    };
    QScrollBar& bar = *view.verticalScrollBar();
    for (const Case& c : cases) {
        TestRow::Rows sel;
        for (int i : c.sel) sel.push_back(many[size_t(i)]);
        view.setSel(sel);
        bar.setValue(c.v * h);
        view.showSel();
        EXPECT_EQ(bar.value(), c.expected) << c.sel.front() << " " << c.sel.back();
    }
}

} // namespace
