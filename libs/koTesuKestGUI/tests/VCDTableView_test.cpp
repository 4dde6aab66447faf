// The collision-matrix table offscreen: cells against the project's matrix,
// commands and their refusal, selection by mouse and keys, rows removed
// under the cursor, refresh locking and header elision.
#include "support/TinyModel.h"

#include <koTest/QtApp.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGUI/VCDTableView.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

// The tests' look inside the table.
struct VCDTableViewAccess {
    using Cell = VCDTableView::Cell;
    // The result is a set of bits, applicable, on and selected, which the tests compare whole, so
    // an unexpected bit fails them too.
    static std::uint8_t cell(VCDTableView& t, std::size_t r, std::size_t c) { return t.cellAt(r, c); }
    static Cell& cursor(VCDTableView& t) { return t.cursor; }
    static Cell& anchor(VCDTableView& t) { return t.anchor; }
    static QMenu& menu(VCDTableView& t) { return *t.menu; }
    // Runs the layout at once instead of waiting for a paint, and clears the dirty flag so that
    // centre() does not repeat it for each cell.
    static void layout(VCDTableView& t) {
        t.layout();
        t.layoutDirty = false;
    }
    /// The centre of a cell in viewport pixels.
    static QPoint centre(VCDTableView& t, std::size_t r, std::size_t c) {
        // Header and cell sizes are stale while the flag is set, for instance after rows were
        // replaced, and a click computed from them could hit another cell.
        if (t.layoutDirty) layout(t);
        // The headers take up the left and top of the viewport, so cell (0, 0) starts at
        // (rowHeaderWidth, colHeaderHeight). The indices are cast to int first to keep the sum
        // signed. No scroll position enters it.
        return QPoint(t.rowHeaderWidth + static_cast<int>(c) * t.cellWidth + t.cellWidth / 2,
                      t.colHeaderHeight + static_cast<int>(r) * t.cellHeight + t.cellHeight / 2);
    }
    static int rowHeaderWidth(VCDTableView& t) { return t.rowHeaderWidth; }
};

} // namespace Ko::Tesu::Kest::GUI

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGUI = Ko::Tesu::Kest::GUI;
using Access = KGUI::VCDTableViewAccess;
using Ko::PtrT;
using Ko::RefT;

/// Counts the paints that drew (not those that a lock turned away).
class CountingTable : public KGUI::VCDTableView {
public:
    // Tests compare this with an earlier reading, since showing the window already paints.
    int painted = 0;

protected:
    // The lock is asked about before the base handler runs. A paint that arrives under a lock
    // still reaches the base class but leaves the count alone.
    void paintEvent(QPaintEvent* e) override {
        if (canRefresh()) ++painted;
        VCDTableView::paintEvent(e);
    }
};

// Separate bits that combine freely: 1 | 2 | 4 = 7 is a selected pair of the project that is
// switched on, while 4 alone is a selected pair the project does not cover.
constexpr std::uint8_t applicable = 1, on = 2, selected = 4;

// A table of 4 rows and 5 columns. The first four columns repeat the row bodies, and the fifth
// holds a body of another project, so each row ends in a pair that does not apply.
struct TableTest : ::testing::Test {
    // Stays the first member: Qt needs the application object before any widget is constructed,
    // and table is one.
    QApplication& app = KoTest::qtApp();
    RefT<Kest::BodyProto> proto = KoTesuKestGUITest::makeSquareProto();
    RefT<Kest::Project> project{new Kest::Project()};
    RefT<Kest::Project> other{new Kest::Project()};
    std::vector<RefT<Kest::Body>> bodies;
    // Built from proto in its initializer, so proto has to be declared above it.
    RefT<Kest::Body> stranger = KoTesuKestGUITest::makeBody(*proto);
    // Declared last and therefore destroyed first, while the projects and bodies it was given
    // still exist.
    CountingTable table;

    // The bodies join their projects before the table receives them as rows and columns.
    TableTest() {
        for (int i = 0; i < 4; ++i) {
            bodies.push_back(KoTesuKestGUITest::makeBody(*proto));
            bodies.back()->name.set("b" + std::to_string(i));
            project->bodies.add(PtrT<Ko::Kest::Object>(bodies.back().get()));
        }
        other->bodies.add(PtrT<Ko::Kest::Object>(stranger.get()));
        table.resize(400, 300);
        table.setProject(PtrT<Kest::Project>(project.get()));
        // The arguments are the position, the number of entries to remove there and the entries to
        // insert, so (0, 0, list) fills an empty axis.
        table.replaceRows(0, 0, list(4));
        std::vector<PtrT<Ko::Kest::Object>> cols = list(4);
        cols.push_back(PtrT<Ko::Kest::Object>(stranger.get()));
        table.replaceCols(0, 0, cols);
    }

    // Starts over at the first body when n exceeds their number: list(10) gives b0 to b3 twice,
    // then b0 and b1. One body can thus stand in several rows.
    std::vector<PtrT<Ko::Kest::Object>> list(std::size_t n) const {
        std::vector<PtrT<Ko::Kest::Object>> l;
        for (std::size_t i = 0; i < n; ++i) l.emplace_back(bodies[i % bodies.size()].get());
        return l;
    }
    // Reads the project's matrix directly, past the table, so that a test can tell a written
    // element from one merely displayed.
    bool element(std::size_t r, std::size_t c) const {
        return project->getVCDMatrix().get(bodies[r]->getI(), bodies[c]->getI());
    }
    void setElement(std::size_t r, std::size_t c, bool v) {
        // The manager is a local on purpose: the matrix is locked while one exists, and a command
        // of the table would be refused if it outlived this call.
        Kest::VCDMatrixManager m(*project);
        m.set(bodies[r]->getI(), bodies[c]->getI(), v);
    }
    std::uint8_t cell(std::size_t r, std::size_t c) { return Access::cell(table, r, c); }
    void click(std::size_t r, std::size_t c, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(table.viewport(), Qt::LeftButton, mods, Access::centre(table, r, c));
    }
    // sendEvent delivers straight to the table and returns after it was handled, so neither
    // keyboard focus nor a visible window is needed.
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(&table, &e);
    }
    // Actions are found by their position in the menu: 0 is On, 1 is Off, 2 is Toggle. Reordering
    // the menu means changing the callers.
    void trigger(int action) { Access::menu(table).actions()[action]->trigger(); }
};

TEST_F(TableTest, CellsFollowTheMatrix) {
    // Only (row 0, column 1) is written. The matrix keeps (1, 0) as an element of its own, which
    // the next checks rely on.
    setElement(0, 1, true);
    EXPECT_EQ(cell(0, 1), applicable | on);
    EXPECT_EQ(cell(1, 0), applicable);
    EXPECT_EQ(cell(0, 4), 0); // a body of another project
    // Drawn: the check mark for on, nothing for off, the window colour for
    // a pair outside the project.
    table.show();
    // Lets the show and its first paint go through before the picture is taken.
    QApplication::processEvents();
    const QImage image = table.viewport()->grab().toImage();
    // Counts the dark pixels, grey below 128, in the 7 × 7 square around the cell's centre. The
    // grid lines and neighbouring cells should stay out of so small a square.
    const auto inked = [&](std::size_t r, std::size_t c) {
        const QPoint m = Access::centre(table, r, c);
        int dark = 0;
        for (int dx = -3; dx <= 3; ++dx)
            for (int dy = -3; dy <= 3; ++dy)
                if (qGray(image.pixel(m + QPoint(dx, dy))) < 128) ++dark;
        return dark;
    };
    EXPECT_GT(inked(0, 1), 0);
    EXPECT_EQ(inked(1, 0), 0);
    EXPECT_EQ(image.pixelColor(Access::centre(table, 0, 4)), table.palette().color(QPalette::Active, QPalette::Window));
    EXPECT_EQ(KGUI::VCDTableView().getFieldName(), "name");
}

TEST_F(TableTest, OnChangesOnlyThePairChosen) {
    // The first click on an unselected cell only selects it; the commands then act on the
    // selection.
    click(1, 2);
    EXPECT_EQ(cell(1, 2), applicable | selected);
    trigger(0); // On
    EXPECT_TRUE(element(1, 2));
    EXPECT_FALSE(element(2, 1)); // the mirrored element keeps its value
    EXPECT_EQ(cell(1, 2), applicable | on | selected);
    trigger(1); // Off
    EXPECT_FALSE(element(1, 2));
}

TEST_F(TableTest, AChangeMadeWhileACommandClosesIsReadToo) {
    // Another editor answers the close of the table's command with a change
    // of its own, outside the cells the command wrote.
    bool once = true;
    // The flag is cleared before setElement runs, because that write raises the same signal again
    // and would otherwise call this handler without end.
    auto conn = project->sigVCDMat.connect([&](const Ko::SigVoidData&) {
        if (std::exchange(once, false)) setElement(3, 2, true);
    });
    click(0, 1);
    trigger(0); // On
    conn.disconnect();
    EXPECT_EQ(cell(0, 1), applicable | on | selected);
    // The command wrote only (0, 1), so a table that refreshed just its own cells would still show
    // (3, 2) as off.
    EXPECT_EQ(cell(3, 2), applicable | on);
}

TEST_F(TableTest, ClickOnASelectedCellTogglesTheSelection) {
    setElement(0, 0, true);
    // Selects the cell and makes it the corner from which the Shift click below extends the block.
    click(0, 0);
    click(1, 1, Qt::ShiftModifier); // the block (0, 0)–(1, 1)
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t c = 0; c < 2; ++c) EXPECT_TRUE(cell(r, c) & selected) << r << c;
    // Each selected cell is inverted on its own, not set to one common value: on, off, off, off
    // becomes off, on, on, on.
    click(1, 0);
    EXPECT_FALSE(element(0, 0));
    EXPECT_TRUE(element(0, 1));
    EXPECT_TRUE(element(1, 0));
    EXPECT_TRUE(element(1, 1));
    EXPECT_TRUE(cell(0, 0) & selected); // the selection stays
    click(3, 3);                        // an unselected cell: selected alone
    EXPECT_FALSE(cell(0, 0) & selected);
    EXPECT_EQ(cell(3, 3), applicable | selected);
    click(2, 2, Qt::ControlModifier); // Ctrl adds
    EXPECT_TRUE(cell(2, 2) & selected);
    EXPECT_TRUE(cell(3, 3) & selected);
}

TEST_F(TableTest, ShortDragIsAClickLongDragSelectsTheBand) {
    const QPoint a = Access::centre(table, 0, 0);
    QTest::mousePress(table.viewport(), Qt::LeftButton, Qt::NoModifier, a);
    // A move has no button of its own, hence NoButton; the button held down goes into the argument
    // after it.
    QMouseEvent move(QEvent::MouseMove, a + QPoint(1, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &move);
    // One pixel from the press is still too short for a drag, so the release counts as a click.
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, Qt::NoModifier, a + QPoint(1, 0));
    EXPECT_EQ(cell(0, 0), applicable | selected);
    EXPECT_FALSE(element(0, 0)); // a click on an unselected cell selects only

    const QPoint b = Access::centre(table, 2, 3);
    QTest::mousePress(table.viewport(), Qt::LeftButton, Qt::NoModifier, Access::centre(table, 1, 1));
    QMouseEvent drag(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table.viewport(), &drag);
    QTest::mouseRelease(table.viewport(), Qt::LeftButton, Qt::NoModifier, b);
    // Checks the 20 cells one by one: the band from (1, 1) to (2, 3) holds six, and the other 14
    // must stay unselected.
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 5; ++c)
            EXPECT_EQ(bool(cell(r, c) & selected), r >= 1 && r <= 2 && c >= 1 && c <= 3) << r << c;
    EXPECT_EQ(Access::cursor(table), Access::Cell(2, 3));
}

TEST_F(TableTest, RemovedRowsMoveTheCursor) {
    // Swaps the four rows for ten, to leave room for removing some below the middle.
    table.replaceRows(0, 4, list(10));
    click(7, 1); // anchor in row 7
    key(Qt::Key_End);
    ASSERT_EQ(Access::cursor(table), Access::Cell(9, 4));
    // Rows 5 to 9 go, and with them the cursor's row 9 and the anchor's row 7. The cursor keeps
    // column 4 and lands on row 5, now one past the last row, while the anchor falls back to (0,
    // 0).
    table.replaceRows(5, 5, {});
    EXPECT_EQ(table.getRows().size(), 5u);
    EXPECT_EQ(Access::cursor(table), Access::Cell(5, 4));
    EXPECT_EQ(Access::anchor(table), Access::Cell(0, 0));
    // Up from the count lands on the last existing row.
    key(Qt::Key_Up);
    EXPECT_EQ(Access::cursor(table), Access::Cell(4, 4));
}

TEST_F(TableTest, ReplacingKeepsTheSelectionOfRowsThatStay) {
    click(1, 1);
    table.replaceCols(0, 1, {}); // column 0 goes: (1, 1) becomes (1, 0)
    EXPECT_EQ(cell(1, 0), applicable | selected);
    // The inserted row holds b0 a second time. It starts unselected, so the selection follows the
    // row that moved and not the row number.
    table.replaceRows(1, 0, list(1)); // a row in front: (1, 0) becomes (2, 0)
    EXPECT_EQ(cell(1, 0), applicable);
    EXPECT_EQ(cell(2, 0), applicable | selected);
}

TEST_F(TableTest, LockRefreshPaintsOnceAtTheEndWhenAsked) {
    table.show();
    QApplication::processEvents();
    // Taken after the first paints have been processed, so only later ones count.
    const int before = table.painted;
    {
        KGUI::VCDTableView::LockRefresh lock(table);
        {
            // Locks nest: the end of the inner one must not paint while the outer one is still
            // held.
            KGUI::VCDTableView::LockRefresh inner(table);
            table.replaceRows(0, 1, {});
            table.setFieldName("name");
            QApplication::processEvents();
        }
        // Gives a paint wrongly released with the inner lock the chance to arrive before the count
        // is checked.
        QApplication::processEvents();
        EXPECT_EQ(table.painted, before);
    }
    // No events are processed in between, so the outer lock paints as it ends, and the two changes
    // made under it cost a single paint.
    EXPECT_EQ(table.painted, before + 1);
    {
        KGUI::VCDTableView::LockRefresh lock(table); // nothing asked meanwhile
    }
    QApplication::processEvents();
    EXPECT_EQ(table.painted, before + 1);
    EXPECT_TRUE(table.canRefresh());
}

TEST_F(TableTest, LongHeadersAreElided) {
    bodies[0]->name.set(std::string(300, 'x'));
    table.setFieldName("name");
    // The table is never shown here, so the layout has to be run by hand before the header width
    // is read.
    Access::layout(table);
    // A third of the table's width of 400 plus 5 pixels: 133 + 5 = 138, far less than 300 letters
    // would take.
    EXPECT_LE(Access::rowHeaderWidth(table), 400 / 3 + 5);
    EXPECT_EQ(table.getElideHeader(), Qt::ElideMiddle);
}

TEST_F(TableTest, SelectAllReachesEveryCellCommandsOnlyApplicableOnes) {
    key(Qt::Key_A, Qt::ControlModifier);
    for (std::size_t c = 0; c < 5; ++c) EXPECT_TRUE(cell(0, c) & selected) << c;
    // The 16 applicable cells all start off, so toggling must switch each of them on.
    trigger(2); // Toggle
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) EXPECT_TRUE(element(r, c)) << r << c;
    EXPECT_EQ(cell(0, 4), selected); // still not applicable
    // The count is tested first so that get(0, 0) is not called on a matrix without elements.
    // Either way the other project must have received nothing.
    EXPECT_EQ(other->getVCDMatrix().getNumElements() > 0 && other->getVCDMatrix().get(0, 0), false);
    // With Shift added the shortcut clears the selection; the matrix keeps its values.
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cell(0, 0), applicable | on);
}

TEST_F(TableTest, ALockedMatrixIsReportedAndLeftAlone) {
    click(0, 1);
    // Held through a pointer so that the lock can be released in the middle of the test.
    auto busy = std::make_unique<Kest::VCDMatrixManager>(*project);
    testing::internal::CaptureStderr();
    // Both the menu command and the click are tried under the lock. Through the user interface a
    // refusal ends up on stderr instead of as an exception.
    trigger(0);
    click(0, 1); // a click on the selected cell toggles
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR"), std::string::npos) << err;
    busy.reset();
    EXPECT_FALSE(element(0, 1));
    // Called directly, apply() lets the lock error through to the caller. The unwinding destroys
    // the manager, so the matrix is free again for the check below.
    EXPECT_THROW(
        {
            Kest::VCDMatrixManager again(*project);
            table.apply(true);
        },
        Kest::ErrorClassLocked);
    EXPECT_FALSE(element(0, 1));
}

TEST_F(TableTest, ADeletedProjectUnbinds) {
    setElement(0, 0, true);
    ASSERT_EQ(cell(0, 0), applicable | on);
    table.setProject(PtrT<Kest::Project>(other.get()));
    EXPECT_EQ(cell(0, 0), on); // rows of the first project no longer apply
    // Drops the fixture's reference while the table is bound to this project. The table's pointer
    // then reads as null, so it does not keep the project alive.
    other = RefT<Kest::Project>();
    EXPECT_FALSE(table.getProject());
    table.setProject(PtrT<Kest::Project>(project.get()));
    EXPECT_EQ(cell(0, 0), applicable | on);
}

} // namespace
