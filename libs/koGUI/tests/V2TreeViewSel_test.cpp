// The second tree view's selection, mouse, keys, in-place editing, drag and
// drop, and rows that die while the view still reaches them.
#include <koGUI/Drag.h>
#include <koGUI/V2TreeView.h>

#include "support/V2TreeFixture.h"

#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Ko::GUI::V2::TreeView;
using KoTest::V2Row;
using Strings = std::vector<std::string>;

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto None = Qt::NoModifier;

// Six top-level rows r0 .. r5 in a shown view.
struct V2Sel : ::testing::Test, KoTest::V2Tree {
    std::vector<V2Row*> rows;
    int h = 0;

    V2Sel() {
        rows = root.addChildren({"r0", "r1", "r2", "r3", "r4", "r5"});
        view.resize(200, 300);
        view.show();
        // The line height is valid only after a layout, and at() multiplies by it, so this comes
        // before any click.
        view.layout();
        h = rows[0]->getRowRect().height();
        // Drops what building and showing the view has recorded, so that tests can compare the
        // whole log and count signals from zero.
        view.log.clear();
        view.sigSelCount = 0;
    }
    /// Viewport point on the text of line i (i may be past the rows).
    QPoint at(int i) const { return QPoint(40, i * h + h / 2); }
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
        // `buttons` is the state after the event: on a release the button is already up. sendEvent
        // delivers at once, so results can be checked directly after the call, but it does not
        // change the modifier state the application reports.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, pos, view.viewport()->mapToGlobal(pos), button, buttons, mods);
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
    // Joins the texts in the order getSel gives them, with "" for no selection. The expected
    // strings therefore check the order of the rows too.
    std::string sel() {
        std::string s;
        for (TreeView::Row* row : view.getSel()) s += (s.empty() ? "" : " ") + row->getText().toStdString();
        return s;
    }
    std::string current() {
        TreeView::Row* row = view.getCurrentRow();
        return row ? row->getText().toStdString() : "-";
    }
};

TEST_F(V2Sel, ClicksOnEmptySpace) {
    click(2);
    EXPECT_EQ(sel(), "r2");
    EXPECT_EQ(view.sigSelCount, 1);
    click(9); // beside all rows: the first row becomes current
    EXPECT_EQ(current(), "r0");
    EXPECT_EQ(sel(), "r2"); // single mode keeps the selection
    view.setSelMode(TreeView::SelMulti);
    click(9);
    EXPECT_EQ(sel(), "");
}

TEST_F(V2Sel, ControlClickInSingleModeReadsTheKeyboard) {
    click(1);
    // The event's modifiers do not decide; the keyboard's state does.
    click(1, Ctrl);
    EXPECT_EQ(sel(), "r1");
    // This goes through the window, so the application itself now holds Control as pressed. The
    // click carries no modifier and still takes r1 out of the selection.
    QTest::keyPress(view.windowHandle(), Qt::Key_Control, Ctrl);
    click(1);
    // Released again, since later clicks would otherwise still find Control down.
    QTest::keyRelease(view.windowHandle(), Qt::Key_Control, None);
    EXPECT_EQ(sel(), "");
}

TEST_F(V2Sel, MultiModeRanges) {
    view.setSelMode(TreeView::SelMulti);
    // Shift without an anchor: the clicked row alone, and it anchors.
    click(2, Shift);
    EXPECT_EQ(sel(), "r2");
    // Extends from the anchor r2 down to r5. The next Shift+click goes the other way from the same
    // anchor and replaces this range, it does not add to it.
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

TEST_F(V2Sel, PressOnOneOfSeveralSelectedRows) {
    view.setSelMode(TreeView::SelMulti);
    click(1);
    click(3, Shift);
    const int before = view.sigSelCount;
    // A press on a row of a larger selection must not change it yet, because it could be the start
    // of a drag. Only the release without a drag reduces the selection to r2.
    press(2);
    EXPECT_EQ(sel(), "r1 r2 r3");
    EXPECT_EQ(view.sigSelCount, before);
    release(2);
    EXPECT_EQ(sel(), "r2");
    // With dragging: a move past the distance drags the whole selection.
    click(1);
    click(3, Shift);
    view.setDragEnabled(true, false);
    press(2);
    // 30 pixels with the left button held is beyond the drag distance. The log entry shows that
    // data was requested for three rows and not just for the pressed one.
    QMouseEvent moved(QEvent::MouseMove, at(2) + QPoint(30, 0), Qt::NoButton, Qt::LeftButton, None);
    QApplication::sendEvent(view.viewport(), &moved);
    EXPECT_EQ(view.log, (Strings{"mime 3"}));
    EXPECT_EQ(sel(), "r1 r2 r3");
}

TEST_F(V2Sel, RightClicks) {
    view.setSelMode(TreeView::SelMulti);
    click(1);
    click(3, Shift);
    // On a selected row the right button keeps the selection and makes the row current, so a menu
    // can act on all three. Past the rows it clears the selection, and the menu is asked for
    // without a row.
    press(2, None, Qt::RightButton);
    EXPECT_EQ(sel(), "r1 r2 r3");
    EXPECT_EQ(current(), "r2");
    press(9, None, Qt::RightButton);
    EXPECT_EQ(sel(), "");
    EXPECT_EQ(view.log, (Strings{"menu r2", "menu -"}));
}

TEST_F(V2Sel, SignalsOfTheSelection) {
    view.setSel({rows[1], rows[2]});
    EXPECT_EQ(view.sigSelCount, 1);
    view.setSel({rows[1], rows[2]});
    // Setting the same rows again reports a second time, whereas clearSel reports only if there
    // was something to clear.
    EXPECT_EQ(view.sigSelCount, 2);
    view.clearSel();
    EXPECT_EQ(view.sigSelCount, 3);
    view.clearSel();
    EXPECT_EQ(view.sigSelCount, 3);
    // Control+Space always reports.
    click(4);
    const int before = view.sigSelCount;
    key(Qt::Key_Space, Ctrl);
    key(Qt::Key_Space, Ctrl);
    EXPECT_EQ(view.sigSelCount, before + 2);
    EXPECT_EQ(sel(), "r4");
}

TEST_F(V2Sel, ControlAAloneDoesNothing) {
    view.setSelMode(TreeView::SelMulti);
    click(1);
    click(3, Shift);
    const int before = view.sigSelCount;
    // Control+A must neither change the selection nor report. With Shift added, the key clears the
    // selection.
    key(Qt::Key_A, Ctrl);
    EXPECT_EQ(sel(), "r1 r2 r3");
    EXPECT_EQ(view.sigSelCount, before);
    key(Qt::Key_A, Ctrl | Shift);
    EXPECT_EQ(sel(), "");
}

TEST_F(V2Sel, DeletingTheCurrentRowReports) {
    click(3);
    view.log.clear();
    Strings order;
    auto c1 = view.sigDeleteRow.connect(
        [&](const TreeView::SigRowData& d) { order.push_back("deleted " + d.row->getText().toStdString()); });
    auto c2 = view.sigSel.connect([&](const Ko::SigVoidData&) { order.push_back("sel"); });
    // The rows leave the tree but stay alive in `kept`, so that the erase below kills r3 alone.
    // The report of the dying row has to come before the selection's signal.
    auto kept = root.releaseChildRows();
    root.setChildRows({});
    kept.erase(kept.begin() + 3);
    EXPECT_EQ(order, (Strings{"deleted r3", "sel"}));
    // The handlers refer to `order`, and the remaining rows in `kept` die at the end of the test.
    // Without the disconnect their deaths would still call them.
    c1.disconnect();
    c2.disconnect();
}

TEST_F(V2Sel, APaintAfterAChangeOfTheOrderRepairsCurrentAndAnchor) {
    // r2 is open onto k0 k1: r0 r1 r2 k0 k1 r3 r4 r5. A paint repairs the
    // current row and the anchor, another paint follows one change of the
    // display order; a Shift+click then reads the anchor's position.
    using Change = std::function<void()>;
    // Keeps the top-level rows at these positions; the others die.
    auto keepTop = [&](std::vector<size_t> keep) {
        TreeView::Row::ChildRows old = root.releaseChildRows();
        TreeView::Row::ChildRows kept;
        for (size_t i : keep) kept.push_back(std::move(old[i]));
        root.setChildRows(std::move(kept));
    };
    struct Case {
        const char* change;
        int line;
        Change apply;
        std::string current;
        int shiftLine;
        std::string range;
    };
    const Change rowsBeforeDie = [&] { keepTop({3, 4, 5}); };
    const Change currentDies = [&] { keepTop({0, 1, 2, 3, 5}); };
    const Case cases[] = {
        {"rows before it die", 6, rowsBeforeDie, "r4", 2, "r4 r5"},
        {"its parent closes", 4, [&] { rows[2]->setOpen(false); }, "r2", 4, "r2 r3 r4"},
        {"it is hidden", 5, [&] { rows[3]->setHidden(true); }, "r0", 2, "r0 r1 r2"},
        {"it dies", 6, currentDies, "r5", 5, "r3 r5"},
    };
    for (const Case& c : cases) {
        // Replaces the rows of the case before, so each case starts from the same eight lines. The
        // changes read `rows` when they are called and therefore act on the new ones.
        rows = root.addChildren({"r0", "r1", "r2", "r3", "r4", "r5"});
        rows[2]->addChildren({"k0", "k1"});
        rows[2]->setOpen(true);
        view.setSelMode(TreeView::SelMulti);
        view.layout();
        click(c.line);
        view.viewport()->grab();
        c.apply();
        view.viewport()->grab();
        EXPECT_EQ(current(), c.current) << c.change;
        click(c.shiftLine, Shift);
        EXPECT_EQ(sel(), c.range) << c.change;
    }
}

TEST_F(V2Sel, GetSelInPreOrder) {
    auto kids = rows[3]->addChildren({"k0", "k1"}); // r3 stays closed
    rows[4]->setHidden(true);
    // Given out of order on purpose. The children of the closed r3 count although they are not
    // displayed, and the hidden r4 is left out.
    view.setSel({kids[1], rows[4], rows[1], kids[0]});
    EXPECT_EQ(sel(), "r1 k0 k1");
}

TEST_F(V2Sel, Keys) {
    click(5);
    // Down on the last row stays there and does not wrap around.
    key(Qt::Key_Down);
    EXPECT_EQ(current(), "r5");
    key(Qt::Key_Home);
    EXPECT_EQ(sel(), "r0");
    key(Qt::Key_End);
    EXPECT_EQ(current(), "r5");
    key(Qt::Key_Up);
    EXPECT_EQ(sel(), "r4");
    key(Qt::Key_Return);
    key(Qt::Key_F2);
    EXPECT_EQ(view.log, (Strings{"confirm", "edit r4"}));
    // Shift extends from the anchor in the multiple mode.
    view.setSelMode(TreeView::SelMulti);
    // Control moves the current row alone: r5 becomes current while r4 stays selected and remains
    // the anchor. Two steps up with Shift then go over r4 to r3, which gives the range r3 to r4.
    key(Qt::Key_Down, Ctrl);
    EXPECT_EQ(current(), "r5");
    EXPECT_EQ(sel(), "r4");
    key(Qt::Key_Up, Shift);
    key(Qt::Key_Up, Shift);
    EXPECT_EQ(sel(), "r3 r4");
}

TEST_F(V2Sel, ArrowKeysStartFromWhatTheLayoutLeft) {
    // The layout before an arrow's step replaces the rows, the current one
    // among them: the step must not start from the dead row.
    for (int k : {Qt::Key_Down, Qt::Key_Up}) {
        rows = root.addChildren({"r0", "r1", "r2"});
        view.layout();
        click(1);
        ASSERT_EQ(current(), "r1");
        root.onUpdateHook = [](V2Row& row, bool show) {
            if (!show) return;
            // Cleared before the rows are replaced, so the replacement happens once and not again
            // in the updates that follow from it.
            row.onUpdateHook = nullptr;
            row.addChildren({"s0", "s1", "s2"});
        };
        key(k);
        // With the current row gone there is nothing to step from: the key leaves no current row
        // and does not pick one of the new rows.
        EXPECT_EQ(current(), "-") << k;
        EXPECT_EQ(view.order(), "s0 s1 s2") << k;
    }
}

TEST_F(V2Sel, PageKeysInATallView) {
    std::vector<std::string> texts(20, "x");
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = "x" + std::to_string(i);
    rows = root.addChildren(texts);
    // Five lines and a bit are visible out of 20, so a page is shorter than the list. From x1 a
    // page up, and from x18 a page down, would still go past the ends and must stop at x0 and x19.
    view.resize(200, 5 * h + 20);
    view.layout();
    click(1);
    key(Qt::Key_PageUp);
    EXPECT_EQ(current(), "x0");
    key(Qt::Key_End);
    key(Qt::Key_Up);
    EXPECT_EQ(current(), "x18");
    key(Qt::Key_PageDown);
    EXPECT_EQ(current(), "x19");
}

TEST_F(V2Sel, ShowSelOpensAncestorsAndScrolls) {
    std::vector<std::string> texts(40, "k");
    texts.back() = "deep";
    auto kids = rows[5]->addChildren(texts);
    view.setSel({kids.back()});
    view.showSel();
    EXPECT_TRUE(rows[5]->isOpen());
    // This rectangle counts from the top of the contents, like the scroll value v. The viewport
    // shows v to v + height - 1, and the row must lie completely within that.
    const QRect r = view.getRowRowRect(*kids.back());
    const int v = view.verticalScrollBar()->value();
    EXPECT_GT(v, 0);
    EXPECT_LE(r.bottom(), v + view.viewport()->height() - 1);
    EXPECT_GE(r.top(), v);
    // The row is visible already, so a second call must not move the view.
    view.showSel();
    EXPECT_EQ(view.verticalScrollBar()->value(), v);
}

// A sigSel handler that reads the selection while rows are replaced and a
// subtree dies: the dying rows are out of the tree's reach.
TEST_F(V2Sel, ReadingTheSelectionWhileRowsDie) {
    size_t seen = 0;
    Strings names;
    auto reader = view.sigSel.connect([&](const Ko::SigVoidData&) {
        // Reads the name from each row object itself, so a selection that still held a dying row
        // would show up in `names`.
        for (TreeView::Row* row : view.getSel()) names.push_back(static_cast<V2Row*>(row)->name);
        seen += 1;
    });
    auto sub = rows[2]->addChildren({"s0", "s1"});
    sub[0]->addChildren({"t0"});
    view.setSel({rows[1], rows[2], sub[0], sub[1], &sub[0]->child(0)});
    // Kills selected rows on three levels at once, while the handler above reads the selection.
    root.setChildRows({});
    EXPECT_EQ(sel(), "");
    auto fresh = root.addChildren({"n0", "n1"});
    view.setSel({fresh[0], fresh[1]});
    // From onUpdate during a layout.
    fresh[1]->addChildren({"m0"});
    fresh[1]->setOpen(true);
    view.setSel({fresh[0], &fresh[1]->child(0)});
    // The layout calls this hook, which deletes the selected child m0 in the middle of it. The
    // selection's signal must wait until the layout has finished its work on the rows.
    fresh[1]->onUpdateHook = [](V2Row& row, bool) {
        if (!row.getChildRows().empty()) row.setChildRows({});
    };
    const int before = view.sigSelCount;
    view.layout();
    EXPECT_EQ(view.sigSelCount, before + 1); // once, at the end of the layout's batch
    fresh[1]->onUpdateHook = nullptr;
    // Makes sure that the handler ran at all, since the loop below would pass with an empty list.
    EXPECT_GT(seen, 0u);
    for (const std::string& name : names) EXPECT_NE(name, "<destroyed>");
    // The handler refers to locals of this test, while the view belongs to the fixture and lives
    // on after them.
    reader.disconnect();
}

// A handler that throws while a row dies: written to the error stream, the
// other rows still die and report.
TEST_F(V2Sel, ThrowingHandlerWhileRowsDie) {
    int deaths = 0;
    auto c = view.sigDeleteRow.connect([&](const TreeView::SigRowData&) {
        ++deaths;
        throw std::runtime_error("handler refused");
    });
    // From here on the error stream goes into a buffer, where the test looks for the message of
    // the exception.
    testing::internal::CaptureStderr();
    root.setChildRows({});
    const std::string err = testing::internal::GetCapturedStderr();
    // One call for each of the six rows: the exception from the first must not keep the others
    // from being reported.
    EXPECT_EQ(deaths, 6);
    EXPECT_NE(err.find("handler refused"), std::string::npos);
    EXPECT_EQ(view.order(), "");
    c.disconnect();
}

// --- Editing -------------------------------------------------------------------

struct V2Edit : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    QWidget window;
    // The view and the line edit have the window as parent but are members themselves. Declared
    // after the window, they are destroyed before it and leave its list of children; the other way
    // round the window would delete them.
    KoTest::V2View view{false, &window};
    QLineEdit other{&window};
    std::vector<V2Row*> rows;

    V2Edit() {
        rows = view.root().addChildren({"r0", "r1"});
        view.resize(200, 150);
        other.move(0, 160);
        window.resize(220, 200);
        window.show();
        // Line edits and their focus-out handling need real focus, so the window is shown and
        // activated before the view gets it.
        QApplication::setActiveWindow(&window);
        view.setFocus();
        view.editOnRequest = true;
        view.log.clear();
    }
    // Searches below the view only, so `other`, a child of the window, is not found. Without a
    // line edit in the view the pointer is null, so call this only after an edit has begun.
    QLineEdit& editor() { return *view.findChild<QLineEdit*>(); }
};

TEST_F(V2Edit, ReturnCommits) {
    QTest::keyClick(&view, Qt::Key_Home);
    QTest::keyClick(&view, Qt::Key_F2);
    ASSERT_TRUE(editor().isVisible());
    // The editor opened with the row's text "r0", so typing x gives the "r0x" in the log.
    QTest::keyClicks(&editor(), "x");
    QTest::keyClick(&editor(), Qt::Key_Return);
    // The key goes on to the view, which confirms.
    EXPECT_EQ(view.log, (Strings{"edit r0", "commit r0 r0x", "confirm"}));
    EXPECT_FALSE(editor().isVisible());
    // An unmodified text is not confirmed by Return.
    view.log.clear();
    view.editRow(rows[1], "b");
    QTest::keyClick(&editor(), Qt::Key_Return);
    EXPECT_TRUE(editor().isVisible());
    EXPECT_EQ(view.log, (Strings{"confirm"}));
}

// The focus-out handler commits nothing; a modified text was committed by
// the line edit's own confirmation as the focus left.
TEST_F(V2Edit, FocusElsewhere) {
    // Both runs start with the text "a". Left as it is, it produces no entry; with "bc" typed it
    // is committed as "abc". The editor is hidden in both cases.
    for (bool modified : {false, true}) {
        view.log.clear();
        view.editRow(rows[0], "a");
        if (modified) QTest::keyClicks(&editor(), "bc");
        other.setFocus();
        QApplication::processEvents();
        EXPECT_EQ(view.log, modified ? Strings{"commit r0 abc"} : Strings{}) << modified;
        EXPECT_FALSE(editor().isVisible());
    }
}

TEST_F(V2Edit, ThrowingConfirmStillHides) {
    view.throwOnConfirm = true;
    view.editRow(rows[0], "a");
    QTest::keyClicks(&editor(), "b");
    QTest::keyClick(&editor(), Qt::Key_Return);
    EXPECT_FALSE(editor().isVisible());
    ASSERT_FALSE(view.log.empty());
    // The commit was recorded before the exception, so the test looks at the first entry and does
    // not depend on what may follow.
    EXPECT_EQ(view.log.front(), "commit r0 ab");
}

TEST_F(V2Edit, SecondEditCommitsTheFirst) {
    view.editRow(rows[0], "a");
    // Opening the editor on another row commits the first one even though its text was not
    // changed, unlike leaving the editor by a change of focus.
    view.editRow(rows[1], "b");
    EXPECT_EQ(view.log, (Strings{"commit r0 a"}));
    view.editRow(nullptr, "");
    EXPECT_FALSE(editor().isVisible());
}

TEST_F(V2Edit, RowDeletedWhileEdited) {
    view.editRow(rows[1], "a");
    QTest::keyClicks(&editor(), "b");
    view.log.clear();
    // The text is modified and would normally be committed when the editor closes. As its row is
    // dying, the log may hold only the two deletions.
    view.root().setChildRows({});
    EXPECT_EQ(view.log, (Strings{"delete r0", "delete r1"}));
    EXPECT_FALSE(editor().isVisible());
    // Delivers what hiding the editor has left in the queue, so that a late commit for the dead
    // row would show up in the log.
    QApplication::processEvents();
    EXPECT_EQ(view.log.size(), 2u);
}

// --- Drops -------------------------------------------------------------------------

// r0 (open, with k0 k1), r1, r2; the view takes "x/test". The drag events go
// straight to the handlers: sent through the application, the last widget
// that accepted one would stay Qt's drop target after the test.
struct V2Drop : ::testing::Test, KoTest::V2Tree {
    std::vector<V2Row*> rows, kids;
    QMimeData data;
    int h = 0;

    V2Drop() {
        rows = root.addChildren({"r0", "r1", "r2"});
        kids = rows[0]->addChildren({"k0", "k1"});
        rows[0]->setOpen(true);
        view.setAcceptDrops(true);
        view.getDropFormats().insert("x/test");
        view.setDropActions(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
        view.resize(200, 200);
        view.show();
        view.layout();
        h = rows[0]->getRowRect().height();
        data.setData("x/test", "x");
        enter(data);
        view.log.clear();
    }
    QPoint line(int i, int y) const { return QPoint(40, i * h + y); }
    bool enter(QMimeData& mime) {
        QDragEnterEvent e(line(0, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Events start out as accepted. Ignoring this one first makes the result tell whether the
        // handler accepted it.
        e.ignore();
        view.dragEnterEvent(&e);
        return e.isAccepted();
    }
    QDragMoveEvent move(QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QDragMoveEvent e(pos, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, mods);
        view.dragMoveEvent(&e);
        return e;
    }
};

TEST_F(V2Drop, EnterAcceptsKnownFormatsOnly) {
    EXPECT_TRUE(enter(data));
    QMimeData other;
    other.setText("text");
    EXPECT_FALSE(enter(other));
    // With no format set the view takes nothing, rather than everything.
    view.getDropFormats().clear();
    EXPECT_FALSE(enter(data));
}

TEST_F(V2Drop, ModifiersChooseTheAction) {
    struct Case {
        Qt::KeyboardModifiers mods;
        Qt::DropAction expected;
    };
    // Link is not allowed; the default is copy.
    view.setDropActions(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // Shift asks for move and gets it. Alt, and Shift with Control, ask for link, which is not
    // allowed here, so they end at the default, as does no modifier at all.
    const Case cases[] = {
        {Qt::ShiftModifier, Qt::MoveAction}, {Qt::ControlModifier, Qt::CopyAction},
        {Qt::AltModifier, Qt::CopyAction},   {Qt::ShiftModifier | Qt::ControlModifier, Qt::CopyAction},
        {Qt::NoModifier, Qt::CopyAction},
    };
    for (const Case& c : cases) {
        auto e = move(line(0, h / 2), c.mods);
        EXPECT_EQ(e.dropAction(), c.expected) << int(c.mods);
        EXPECT_EQ(e.proposedAction(), c.expected) << int(c.mods);
        EXPECT_TRUE(e.isAccepted());
    }
    // Shift with move not allowed falls back to the default.
    view.setDropActions(Qt::CopyAction | Qt::LinkAction, Qt::LinkAction);
    EXPECT_EQ(move(line(0, h / 2), Qt::ShiftModifier).dropAction(), Qt::LinkAction);
    // A refused target is shown by the action alone: the event stays accepted, but its action is
    // IgnoreAction.
    view.canDrop = false;
    auto e = move(line(0, h / 2), Qt::ShiftModifier);
    EXPECT_EQ(e.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(e.isAccepted());
}

TEST_F(V2Drop, DropsReachOnDrop) {
    // The last pixel of k1's line means below k1 and not onto it. Below the second child of r0 is
    // position 2 in r0, hence "drop r0 2".
    QDropEvent drop(line(2, h - 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&drop);
    // Beside all rows: accepted with no row.
    enter(data);
    QDropEvent beside(line(8, 2), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    view.dropEvent(&beside);
    EXPECT_EQ(view.log, (Strings{"drop r0 2", "drop - onto"}));
    EXPECT_TRUE(beside.isAccepted());
    EXPECT_FALSE(view.isDropIndicatorShown());
}

TEST_F(V2Drop, AcceptedTargetWithoutRowDrawsNothing) {
    enter(data);
    auto e = move(line(8, 2));
    EXPECT_EQ(view.log, (Strings{"can - onto"}));
    EXPECT_NE(e.dropAction(), Qt::IgnoreAction);
    const QImage image = view.viewport()->grab().toImage();
    // The indicator is drawn in the text colour. Column 150 is right of the short texts, so this
    // colour there can only come from an indicator.
    const QRgb text = view.palette().color(QPalette::Active, QPalette::Text).rgb() & 0xFFFFFF;
    // Indicators reach the viewport's right side; texts do not.
    for (int y = 0; y < image.height(); ++y) ASSERT_NE(image.pixel(150, y) & 0xFFFFFF, text) << y;
    move(line(3, h / 2)); // onto r1
    const QImage framed = view.viewport()->grab().toImage();
    EXPECT_EQ(framed.pixel(150, 3 * h) & 0xFFFFFF, text);
}

TEST_F(V2Drop, DyingDropAndPressRowsAreForgotten) {
    enter(data);
    // The view now remembers r1 as the drop target and, after the press below, r2 as the row a
    // drag would start from. Both die before the paint and the next move, which must reach
    // neither.
    move(line(3, h / 2)); // onto r1
    view.setDragEnabled(true, false);
    view.mimeFormat = nullptr;
    QMouseEvent press(QEvent::MouseButtonPress, line(4, h / 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press); // r2
    view.root().setChildRows({});
    view.viewport()->grab();
    QMouseEvent moved(QEvent::MouseMove, line(4, h / 2) + QPoint(30, 0), Qt::NoButton, Qt::LeftButton, None);
    QApplication::sendEvent(view.viewport(), &moved);
    // rfind with position 0 compares only the beginning, so this says that no entry starts with
    // "mime": the move found no row to drag.
    for (const std::string& entry : view.log) EXPECT_EQ(entry.rfind("mime", 0), std::string::npos) << entry;
}

// Two views of the program: an intern drag from a to b.
struct V2TwoViews {
    QApplication& app = KoTest::qtApp();
    KoTest::V2View a, b;
    std::vector<V2Row*> rowsA, rowsB;
    int h = 0;

    explicit V2TwoViews(const std::vector<std::string>& textsA) {
        rowsA = a.root().addChildren(textsA);
        rowsB = b.root().addChildren({"b0", "b1"});
        a.setDragEnabled(true, true);
        // Copy and move are allowed, and move is the default, the last argument.
        a.setDropActions(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
        a.mimeFormat = "x/test";
        b.setAcceptDrops(true);
        b.getDropFormats().insert("x/test");
        a.setGeometry(0, 0, 200, 200);
        b.setGeometry(300, 0, 200, 200);
        a.show();
        b.show();
        a.layout();
        b.layout();
        h = rowsA[0]->getRowRect().height();
        a.log.clear();
        b.log.clear();
    }
    /// Presses on line `line` of a, moves out, runs `inside` within the
    /// drag's loop, and drops on b's line 1. A watchdog presses Escape
    /// should the drag not end.
    void drag(int line, const std::function<void()>& inside) {
        const QPoint start = a.viewport()->mapTo(&a, QPoint(40, line * h + h / 2));
        const QPoint target = b.viewport()->mapTo(&b, QPoint(40, h + h / 2));
        QCursor::setPos(a.mapToGlobal(start));
        QTest::mousePress(a.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the drag did not end";
            QTest::keyClick(a.windowHandle(), Qt::Key_Escape);
        });
        watchdog.start(20000);
        // Queued before the move that starts the drag, since that call returns only after the
        // drop. The small move comes first, so the drag has followed the mouse once before
        // `inside` looks at it.
        QTimer::singleShot(0, qApp, [&] {
            QTest::mouseMove(a.windowHandle(), start + QPoint(5, 0));
            inside();
            QCursor::setPos(b.mapToGlobal(target));
            QTest::mouseMove(b.windowHandle(), target);
            QTest::mouseRelease(b.windowHandle(), Qt::LeftButton, Qt::NoModifier, target);
        });
        QTest::mouseMove(a.windowHandle(), start + QPoint(30, 0));
        watchdog.stop();
        // If the drag ended without taking the release, the button is let go here, so the next
        // test does not start with it held.
        if (QGuiApplication::mouseButtons() & Qt::LeftButton)
            QTest::mouseRelease(a.windowHandle(), Qt::LeftButton, Qt::NoModifier, start);
    }
};

TEST(V2Drag, InternDragOfManyRows) {
    V2TwoViews t(std::vector<std::string>(20, "row"));
    t.a.setSelMode(TreeView::SelMulti);
    // The press in drag() lands on one of these selected rows, so the drag takes all 20, and the
    // data is requested once for all of them.
    t.a.setSel(TreeView::Rows(t.rowsA.begin(), t.rowsA.end()));
    QPixmap picture;
    QPoint hotSpot;
    t.drag(2, [&] {
        for (QWidget* w : QApplication::allWidgets())
            if (auto* drag = qobject_cast<Ko::GUI::Drag*>(w)) {
                picture = drag->pixmap();
                hotSpot = drag->hotSpot();
            }
    });
    EXPECT_EQ(t.a.log, (Strings{"mime 20"}));
    ASSERT_FALSE(t.b.log.empty());
    EXPECT_EQ(t.b.log.back(), "drop b1 onto");
    const int more = t.a.fontMetrics().boundingRect(QString(QChar(0x2026))).height();
    // The picture shows at most 16 rows and marks the rest with an ellipsis line. With lines of 16
    // pixels that is 256 plus the height of the ellipsis, not the 320 of all 20 rows.
    EXPECT_EQ(picture.height(), 16 * t.h + more);
    // The 16 pixels of the branch column are left out of the picture.
    EXPECT_EQ(picture.width(), t.rowsA[0]->getRect().width() - 16);
    // A negative hot spot puts the picture 10 pixels to the right of and below the cursor, so it
    // does not cover the point where the rows would be dropped.
    EXPECT_EQ(hotSpot, QPoint(-10, -10));
}

} // namespace
