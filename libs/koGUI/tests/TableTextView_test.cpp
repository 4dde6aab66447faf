// The table text view: content, layout, refresh, colours and painting.
#include <koGUI/TableTextView.h>

#include <koTest/QtApp.h>

#include <QtGui/QCursor>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <string>

namespace {

using Ko::GUI::TableTextView;

// Counts the paint events of a widget.
struct PaintCount : QObject {
    // Paint events seen since the last reset.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget, which still paints.
        return false;
    }
};

// A shown view with a counter on its viewport, the widget on which a scroll area paints. The tests
// work out expected positions from the view's own font metrics, so they do not depend on a certain
// font.
struct TableText : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TableTextView view;
    PaintCount count;

    TableText() {
        view.resize(300, 200);
        view.show();
        view.viewport()->installEventFilter(&count);
        // Delivers the paints caused by showing the view before the counter is zeroed, so a test
        // counts only its own.
        QApplication::processEvents();
        count.paints = 0;
    }
    // Update requests wait for the event loop and are merged there. This lets them through, then
    // returns and resets the count, so each call covers the time since the one before.
    int paints() {
        QApplication::processEvents();
        const int n = count.paints;
        count.paints = 0;
        return n;
    }
    int textWidth(const char* text) const { return view.fontMetrics().boundingRect(text).width(); }
    /// The table's total width, read back through the horizontal range.
    int totalWidth() const { return view.horizontalScrollBar()->maximum() + view.viewport()->width(); }
};

TEST_F(TableText, EmptyView) {
    EXPECT_EQ(view.getNumRows(), 0u);
    EXPECT_EQ(view.getNumCols(), 0u);
    // A point past the last cell yields the number of rows and columns, here both 0.
    EXPECT_EQ(view.posToCell(50, 50), std::make_pair(0u, 0u));
    view.set(0, 0, "x");
    view.setNumHeadingRows(1);
    view.setNumHeadingCols(1);
    view.clear();
    EXPECT_EQ(view.getNumRows(), 0u);
    EXPECT_EQ(view.get(0, 0), "");
    // Nothing drawn: no cell, no heading line.
    const QImage image = view.viewport()->grab().toImage();
    // One colour over the whole viewport means that the heading counts of 1, larger than the empty
    // table, led to no line.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), image.pixel(0, 0)) << x << " " << y;
}

TEST_F(TableText, SetGrowsTheTable) {
    // Indices count from 0, so cell (5, 3) makes six rows and four columns; the cells between
    // exist without text.
    view.set(5, 3, "x");
    EXPECT_EQ(view.getNumRows(), 6u);
    EXPECT_EQ(view.getNumCols(), 4u);
    EXPECT_EQ(view.get(2, 1), "");
    EXPECT_EQ(view.get(5, 2), "");
    EXPECT_EQ(view.get(5, 3), "x");
    EXPECT_EQ(view.get(9, 9), "");
    const char bytes[] = {'a', 'b', 'c'};
    // The array has no terminating zero; the length alone decides where the text ends.
    view.set(0, 0, bytes, 2);
    EXPECT_EQ(view.get(0, 0), "ab");
}

// Left edges margin and margin + w0 + cellSpace + 1; a point belongs to the
// cell before the spacing, up to the end of the last text.
TEST_F(TableText, LayoutAndPositions) {
    // Smaller than the table on purpose: totalWidth adds the scroll range to the viewport's width,
    // which gives the table's width only if the table does not fit.
    view.resize(40, 40);
    view.set(0, 0, "HHHH");
    view.set(0, 1, "HHHHHHHH");
    const int w0 = textWidth("HHHH");
    const int w1 = textWidth("HHHHHHHH");
    // Margin 2, first text, then spacing 4 and a line of 1.
    const int left1 = 2 + w0 + 5;
    EXPECT_EQ(totalWidth(), left1 + w1 + 2);
    EXPECT_EQ(view.posToCell(left1 - 3, 5).second, 0u);
    // The border between two cells lies two pixels before the next text. The last column ends
    // likewise two pixels before its text does, and from there on the answer is 2, the number of
    // columns.
    EXPECT_EQ(view.posToCell(left1 - 2, 5).second, 1u);
    EXPECT_EQ(view.posToCell(left1 + w1 - 3, 5).second, 1u);
    EXPECT_EQ(view.posToCell(left1 + w1 - 2, 5).second, 2u);
    EXPECT_EQ(view.posToCell(0, 0), std::make_pair(0u, 0u));
    // Without lines the step is the cell space alone.
    TableTextView plain(false, 6, 3);
    plain.resize(40, 40);
    plain.show();
    plain.set(0, 0, "HHHH");
    plain.set(0, 1, "HHHHHHHH");
    // Spacing 6 and margin 3 are the constructor's arguments; no pixel is added for a line.
    EXPECT_EQ(plain.horizontalScrollBar()->maximum() + plain.viewport()->width(), 3 + w0 + 6 + w1 + 3);
}

TEST_F(TableText, RepaintCounts) {
    view.set(0, 0, "same");
    EXPECT_EQ(paints(), 1);
    view.set(0, 0, "same");
    // An unchanged text is painted again as well.
    EXPECT_EQ(paints(), 1);
    // setRefresh returns the state before the call: true here, false when it is switched on again
    // below.
    EXPECT_TRUE(view.setRefresh(false));
    const int range = view.verticalScrollBar()->maximum();
    for (unsigned i = 0; i < 100; ++i) view.set(i, 0, "row");
    EXPECT_EQ(paints(), 0);
    EXPECT_EQ(view.verticalScrollBar()->maximum(), range); // not laid out
    EXPECT_FALSE(view.setRefresh(true));
    // Switching refresh on lays the table out at once, before any event is processed; the hundred
    // changes then share one paint.
    EXPECT_GT(view.verticalScrollBar()->maximum(), range);
    EXPECT_EQ(paints(), 1);
    {
        TableTextView::LockRefresh outer(view);
        {
            TableTextView::LockRefresh inner(view);
            view.set(0, 1, "a");
            view.set(0, 2, "b");
        }
        // The end of the inner lock puts back the state it found, which was off, so only the end
        // of the outer one refreshes.
        EXPECT_FALSE(view.canRefresh());
        EXPECT_EQ(paints(), 0);
    }
    EXPECT_TRUE(view.canRefresh());
    EXPECT_EQ(paints(), 1);
}

// While refresh is off the view draws and hits only what it measured.
TEST_F(TableText, CellsAddedWhileLockedAreNotReached) {
    view.set(0, 0, "a");
    view.setSelMode(TableTextView::SelCells, false);
    TableTextView::LockRefresh lock(view);
    // The table now has 4 x 5 cells, but the measured layout is still that of the single cell (0,
    // 0).
    view.set(3, 4, "new");
    view.select(3, 4, 1, 1);
    // Far outside, so the answer is the end of what was measured, one row and one column, not 4
    // and 5.
    EXPECT_EQ(view.posToCell(250, 150), std::make_pair(1u, 1u));
    // grab paints immediately, lock or not. With a selected cell that has no measured place, the
    // test is that painting copes.
    view.viewport()->grab();
    QApplication::processEvents();
}

// One matching pixel is enough, since the edges of smoothed glyphs have mixed colours. Alpha is
// masked out and points outside the image are skipped.
bool hasPixel(const QImage& image, const QRect& r, QRgb rgb) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF)) return true;
    return false;
}

TEST_F(TableText, HeadingAndTableCellColours) {
    // Red is already at full brightness, so lighter(150) takes away saturation instead and gives a
    // paler red that cannot be mistaken for red itself.
    const QRgb red = 0xFF0000, green = 0x00FF00, lighter = QColor(QRgb(red)).lighter(150).rgb();
    view.setColorHighlight(QColor(QRgb(red)));
    view.setColorTextSelection(QColor(QRgb(green)));
    EXPECT_EQ(view.property("colorHighlight").value<QColor>(), QColor(QRgb(red)));
    EXPECT_EQ(view.property("colorTextSelection").value<QColor>(), QColor(QRgb(green)));
    view.setProperty("colorLines", QColor(QRgb(0x0000FF)));
    EXPECT_EQ(view.colorLines(), QColor(QRgb(0x0000FF)));
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) view.set(r, c, "HHHH");
    view.setNumHeadingRows(1);
    view.setNumHeadingCols(1);
    view.setSelMode(TableTextView::SelCells, true);
    // Needs the multi mode set above; otherwise the next select would replace this cell.
    view.select(2, 0, 1, 1); // a heading-column cell
    view.select(2, 2, 1, 1); // a table cell
    const int w = textWidth("HHHH");
    const int h = view.fontMetrics().boundingRect("HHHH").height();
    // The text area of a cell, without spacing or lines. It holds for all cells because they carry
    // the same text.
    auto cellRect = [&](int r, int c) { return QRect(2 + c * (w + 5), 2 + r * (h + 5), w, h); };
    // The cursor over heading-column cell (1, 0).
    QCursor::setPos(view.viewport()->mapToGlobal(cellRect(1, 0).center()));
    const QImage image = view.viewport()->grab().toImage();
    EXPECT_TRUE(hasPixel(image, cellRect(2, 0), red));
    EXPECT_FALSE(hasPixel(image, cellRect(2, 0), green)); // selected heading: normal text
    EXPECT_TRUE(hasPixel(image, cellRect(2, 2), red));
    EXPECT_TRUE(hasPixel(image, cellRect(2, 2), green)); // selected table cell
    EXPECT_TRUE(hasPixel(image, cellRect(1, 0), lighter));
    EXPECT_TRUE(hasPixel(image, cellRect(1, 0), green)); // hovered heading
    // The control: neither selected nor hovered, so without highlight.
    EXPECT_FALSE(hasPixel(image, cellRect(1, 1), red));
    // A hovered table cell that is not selected keeps the normal text.
    QCursor::setPos(view.viewport()->mapToGlobal(cellRect(1, 2).center()));
    const QImage hovered = view.viewport()->grab().toImage();
    EXPECT_TRUE(hasPixel(hovered, cellRect(1, 2), lighter));
    EXPECT_FALSE(hasPixel(hovered, cellRect(1, 2), green));
    // The cursor is shared by the whole process; left here it could hover over a later test's
    // view.
    QCursor::setPos(QPoint(2000, 2000));
}

TEST_F(TableText, MoreHeadingRowsThanRows) {
    view.resize(200, 60);
    for (unsigned r = 0; r < 6; ++r) view.set(r, 0, "row");
    view.setNumHeadingRows(9);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    // Makes sure the view really is scrolled; at 0 the check below would prove nothing.
    ASSERT_GT(view.verticalScrollBar()->value(), 0);
    // No row scrolls: the point over row 1 still names it.
    const int h = view.fontMetrics().boundingRect("row").height();
    // One pixel into row 1. With 9 heading rows asked for and 6 present, all six stay in place, so
    // the scroll value must not enter the result.
    EXPECT_EQ(view.posToCell(5, 2 + h + 5 + 1).first, 1u);
    view.viewport()->grab();
}

TEST_F(TableText, StyleChangeAndStyleSheet) {
    const QColor appColor = QApplication::palette(&view).color(QPalette::Highlight);
    view.setColorHighlight(Qt::red);
    EXPECT_EQ(view.colorHighlight(), QColor(Qt::red));
    QEvent change(QEvent::StyleChange);
    QApplication::sendEvent(&view, &change);
    // Without an application style sheet a style change puts the palette's colour back over the
    // one set by hand.
    EXPECT_EQ(view.colorHighlight(), appColor);
    qApp->setStyleSheet("QScrollBar { }");
    // Set after the style sheet, because installing one sends style changes itself.
    view.setColorHighlight(Qt::red);
    QApplication::sendEvent(&view, &change);
    EXPECT_EQ(view.colorHighlight(), QColor(Qt::red));
    // The sheet belongs to the application, not to this view, and would reach the tests that
    // follow.
    qApp->setStyleSheet(QString());
}

} // namespace
