// The tree view's layout, hit testing, scrolling, colours and painting.
#include <koGUI/TreeView.h>

#include "support/PaintedRows.h"
#include "support/TreeFixture.h"

#include <koTest/QtApp.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QFocusEvent>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::GUI::TreeView;
using KoTest::TestRow;

// The icon is 16 x 16, the size that the layout numbers and the icon rectangles in the tests below
// count on. Each call fills a new pixmap, so two calls give two separate icons that look alike.
QIcon redIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

struct TreeViewTest : ::testing::Test, KoTest::Tree {
    // QWidget::grab renders at once, even for a view that is not shown, so tests can check pixels
    // without an event loop.
    QImage grab() { return view.viewport()->grab().toImage(); }
    /// Whether any pixel of the rectangle (viewport coordinates) has the colour.
    static bool has(const QImage& image, const QRect& r, QRgb rgb) {
        // QRect's bottom() and right() are the last pixels inside the rectangle, hence the <= in
        // both loops. Points beyond the image are skipped, so a rectangle may stick out of it, and
        // the masks leave the alpha byte out of the comparison.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF)) return true;
        return false;
    }
    // The order counts: a widget has the keyboard focus only while its window is active, and only
    // a shown window can become active.
    void focus() {
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
    }
};

TEST_F(TreeViewTest, LineLayout) {
    EXPECT_EQ(view.getSpaceWidth(), 2);
    auto rows = root->addChildren({"plain", "iconic"});
    rows[1]->setIcon(redIcon());
    view.layout();
    const int th = view.fontMetrics().boundingRect("plain").height();
    // A line is as high as the taller of its text and a 16 pixel icon, and the text is centred
    // with integer division. A text 13 high gives a line of 16 and a text top of (16 - 13) / 2 =
    // 1; a text 20 high gives a line of 20 and a top of 0.
    const int h = std::max(th, 16);
    // The branch column takes 16 pixels and a space of 2 follows, so a text without icon starts at
    // 18. With an icon, the icon stands at 18 and the text at 18 + 16 + 2 = 36.
    EXPECT_EQ(rows[0]->getTextRect().left(), 18);
    EXPECT_EQ(rows[1]->getTextRect().left(), 36);
    EXPECT_EQ(rows[0]->getRowRect().height(), h);
    EXPECT_EQ(rows[0]->getTextRect().top(), (h - th) / 2);
    EXPECT_EQ(rows[0]->getRowRect().right(), rows[0]->getTextRect().right() + 2);
    EXPECT_EQ(rows[1]->getRect().top(), h);
    EXPECT_EQ(view.getRowIconRect(*rows[1]), QRect(18, h + (h - 16) / 2, 16, 16));
}

TEST_F(TreeViewTest, ChildrenOfHiddenAndOpenRows) {
    auto top = root->addChildren({"open", "hidden"});
    auto openKid = top[0]->addChildren({"o1"})[0];
    top[0]->setOpen(true);
    top[1]->setHidden(true);
    auto hiddenKid = top[1]->addChildren({"h1"})[0];
    view.layout();
    const int h = top[0]->getRowRect().height();
    // getRect is relative to the parent row: the child of the open row is indented by 16 and
    // starts below its parent's own line. The hidden row has no line, so its child sits at (0, 0)
    // in it, although the row was never opened. getRowRowRect gives view coordinates instead, here
    // 2 * h, below "open" and "o1".
    EXPECT_EQ(openKid->getRect().topLeft(), QPoint(16, h));
    EXPECT_EQ(top[1]->getRect().topLeft(), QPoint(0, 2 * h));
    EXPECT_EQ(hiddenKid->getRect().topLeft(), QPoint(0, 0));
    EXPECT_EQ(view.getRowRowRect(*hiddenKid).topLeft(), QPoint(0, 2 * h));
    // Displayed are "open", "o1" and "h1"; the hidden row itself is not counted.
    EXPECT_EQ(view.getNumRows(), 3u);
}

TEST_F(TreeViewTest, ScrollToLargeRectangles) {
    // Lines are at least 16 high, so 50 rows make 800 pixels or more. That leaves the scroll bar
    // enough range for the values below, which would otherwise be clamped.
    std::vector<std::string> texts(50, "row");
    root->addChildren(texts);
    view.resize(100, 100);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.show();
    view.layout();
    const int hgt = view.viewport()->height();
    // Taller than the viewport: its bottom edge shows.
    view.scrollTo(QRect(0, 100, 10, hgt + 50));
    // The bottom pixel of the rectangle, 100 + hgt + 50 - 1, must land on the last line of the
    // viewport, hgt - 1 below the scroll value. That comes to 150 for whatever height the viewport
    // has.
    EXPECT_EQ(view.verticalScrollBar()->value(), 100 + hgt + 50 - 1 - (hgt - 1));
    // Above: its top edge.
    view.scrollTo(QRect(0, 20, 10, 10));
    EXPECT_EQ(view.verticalScrollBar()->value(), 20);
}

TEST_F(TreeViewTest, ScrollToWideRectangleShowsItsLeftEdge) {
    root->addChildren({"a rather long row text that is wider than the small viewport"});
    view.resize(60, 60);
    view.show();
    view.layout();
    const int w = view.viewport()->width();
    view.scrollTo(QRect(w + 20, 0, 10, 5));
    // This rectangle fits into the viewport and lies to the right of it, so the view scrolls just
    // until the right edge shows: the value is 30 for whatever width.
    EXPECT_EQ(view.horizontalScrollBar()->value(), w + 20 + 10 - 1 - (w - 1));
    view.horizontalScrollBar()->setValue(10);
    // Seen from scroll position 10, this rectangle sticks out on both sides. Both edges cannot
    // show, and the left one wins.
    view.scrollTo(QRect(5, 0, w + 40, 5));
    EXPECT_EQ(view.horizontalScrollBar()->value(), 5);
}

TEST_F(TreeViewTest, FindRowElements) {
    auto rows = root->addChildren({"leaf", "branch", "iconic"});
    // Announcing two children without creating them is enough to make the branch place answer as
    // ElemOpen.
    rows[1]->setNumChildRows(2);
    rows[2]->setIcon(redIcon());
    view.layout();
    const int h = rows[0]->getRowRect().height();
    struct Case {
        int row, x;
        TreeView::Element elem;
    };
    const Case cases[] = {
        {0, 5, TreeView::ElemNone},   // branch place without children
        {0, 20, TreeView::ElemText},  // icon place without icon, text there
        {0, 190, TreeView::ElemNone}, // right of the text
        {1, 5, TreeView::ElemOpen},   //
        {2, 20, TreeView::ElemIcon},  //
        {2, 40, TreeView::ElemText},  //
    };
    for (const Case& c : cases) {
        QPoint local;
        // Starts as ElemText so that a findRow that leaves the argument untouched fails the cases
        // that expect another element.
        TreeView::Element elem = TreeView::ElemText;
        // The point is the middle of the line in question, and `local` must come back relative to
        // that row: for row 2 the y of 2 * h + h / 2 becomes h / 2. The row is also found where
        // the element is ElemNone, since the whole line belongs to it.
        auto found = view.findRow(QPoint(c.x, c.row * h + h / 2), local, elem);
        EXPECT_EQ(found, rows[size_t(c.row)]) << c.row << "," << c.x;
        EXPECT_EQ(elem, c.elem) << c.row << "," << c.x;
        EXPECT_EQ(local, QPoint(c.x, h / 2));
    }
    // Three rows fill the pixels 0 to 3 * h - 1, so this point is below the last line.
    EXPECT_EQ(view.findRow(QPoint(5, 3 * h + 1)), nullptr);
}

TEST_F(TreeViewTest, SelectionColours) {
    auto row = root->addChildren({"sel"})[0];
    row->setSel(true);
    view.layout();
    const QRect line = view.getRowSelRect(*row);
    // Lies 20 pixels past the end of the row's selection rectangle, where no text is drawn. The
    // colour found here shows that the selection is painted across the line and not just behind
    // the text.
    const QRect right(line.right() + 20, line.top(), 10, line.height());
    // Without focus: the inactive set, no focus frame.
    QImage image = grab();
    EXPECT_TRUE(has(image, right, 0xD9D9D9));
    EXPECT_FALSE(has(image, right, 0x99D1FF));
    focus();
    ASSERT_TRUE(view.hasFocus());
    image = grab();
    EXPECT_TRUE(has(image, right, 0xCCE8FF));
    const int edge = view.viewport()->width() - 1;
    EXPECT_TRUE(has(image, QRect(edge, line.top(), 1, line.height()), 0x99D1FF));
    view.setEnabled(false);
    // The disabled view must go back to the inactive colour although it had the focus before. A
    // colour used nowhere else also proves that the setter reaches the next paint.
    view.setColorSelInactive(QColor(QRgb(0x123456)));
    image = grab();
    EXPECT_TRUE(has(image, right, 0x123456));
}

// A closed and an open row with children; returns the line height.
int addBranchRows(KoTest::TestView& view, TestRow& root) {
    auto rows = root.addChildren({"closed", "open"});
    rows[0]->addChildren({"c"});
    rows[1]->addChildren({"o"});
    rows[1]->setOpen(true);
    view.layout();
    return rows[0]->getRowRect().height();
}

TEST_F(TreeViewTest, BranchPictures) {
    const int h = addBranchRows(view, *root);
    QImage image = grab();
    EXPECT_TRUE(has(image, QRect(0, 0, 16, h), 0x00FF00));
    EXPECT_TRUE(has(image, QRect(0, h, 16, h), 0x0000FF));
}

TEST(TreeViewPaint, SignsWithoutBranchPictures) {
    KoTest::qtApp();
    // The application has to exist before this widget is built. The test makes its own view,
    // because the fixture's one shows branch pictures where this test needs the plain signs.
    KoTest::TestView view(true);
    const int h = addBranchRows(view, *view.testRoot());
    const QImage image = view.viewport()->grab().toImage();
    // Adds one for each pixel darker than middle grey. Unlike has(), it does not check the bounds,
    // so the rectangles must lie inside the image.
    auto dark = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    // "+" has more ink than "-"; both sit in the branch rectangle.
    const int plus = dark(QRect(0, 0, 16, h));
    const int minus = dark(QRect(0, h, 16, h));
    EXPECT_GT(minus, 0);
    EXPECT_GT(plus, minus);
}

TEST_F(TreeViewTest, PaintingCountsVisibleRows) {
    auto top = root->addChildren({"a", "b"});
    top[0]->addChildren({"a1", "a2"});
    top[0]->setOpen(true);
    view.layout();
    EXPECT_EQ(view.getNumRows(), 4u);
    // Before this the lines are a, a1, a2 and b. Closing a leaves a and b, and the paint has to
    // bring the layout up to date by itself for the count to become 2.
    top[0]->setOpen(false); // no layout in between
    grab();
    EXPECT_EQ(view.getNumRows(), 2u);
    EXPECT_GT(top[1]->updatesTrue, 0);
}

// A paint paints exactly the displayed rows whose lines meet the viewport,
// wherever it is scrolled: also children of a row above the viewport, the
// children of a hidden row in its place and the rows of a nested open row.
TEST_F(TreeViewTest, PaintPaintsTheRowsInTheViewport) {
    auto top = root->addChildren(std::vector<std::string>(40, "r"));
    top[5]->addChildren(std::vector<std::string>(30, "k"));
    top[5]->setOpen(true);
    auto nested = top[5]->getChildRows()[20];
    static_cast<KoTest::TestRow&>(*nested).addChildren(std::vector<std::string>(6, "n"));
    nested->setOpen(true);
    top[20]->setHidden(true);
    top[20]->addChildren(std::vector<std::string>(8, "h"));
    view.resize(200, 100);
    view.show();
    view.layout();
    std::vector<const Ko::GUI::TreeViewRow*> painted;
    view.sigPaintRow.connect([&](const TreeView::SigPaintRowData& d) { painted.push_back(&d.row); });
    const int h = top[0]->getRowRect().height();
    const int end = view.verticalScrollBar()->maximum();
    // The positions cut a line in half (3 * h + h / 2), start among the children of a row that is
    // above the viewport (8 * h), show just the last pixel of the line before the nested row (26 *
    // h - 1), start behind the nested rows (40 * h) and reach both ends of the range.
    KoTest::expectPaintedRowsInViewport(view, painted, {0, 3 * h + h / 2, 8 * h, 26 * h - 1, 40 * h, end},
                                        [&] { grab(); });
}

TEST_F(TreeViewTest, OnlyMarkedRowsAreMeasured) {
    std::vector<std::string> texts(100, "row");
    auto top = root->addChildren(texts);
    for (auto& row : top) {
        row->addChildren(std::vector<std::string>(99, "child"));
        row->setOpen(true);
    }
    view.layout();
    int measured = 0;
    // Connected after the first layout, so the counter sees only the second one. The marked child
    // lies below the renamed row, and neither mark may spread to the other 98 children: two
    // measurements in all.
    view.sigLayoutRow.connect([&](const TreeView::SigLayoutRowData&) { ++measured; });
    top[50]->getChildRows()[7]->invalidateCustomLayout();
    top[50]->setText("renamed");
    view.layout();
    EXPECT_EQ(measured, 2);
    // 100 top rows with 99 children each make 100 * (1 + 99) lines.
    EXPECT_EQ(view.getNumRows(), 10000u);
}

TEST_F(TreeViewTest, LayoutHandlerWidensTheLine) {
    auto row = root->addChildren({"x"})[0];
    view.sigLayoutRow.connect([](const TreeView::SigLayoutRowData& d) { d.rowRect.setRight(d.rowRect.right() + 100); });
    view.layout();
    // A QRect's width is right - left + 1 and the line starts at 0. With a text ending at pixel
    // 25, the line is 25 + 2 + 100 + 1 = 128 wide.
    EXPECT_EQ(row->getRect().width(), row->getTextRect().right() + 2 + 100 + 1);
}

TEST_F(TreeViewTest, ColoursFromStyleSheet) {
    // In a style sheet's type selector Qt writes the "::" of a namespace as "--". The qproperty
    // values are set when the widget is polished, which ensurePolished brings about without
    // showing the view.
    qApp->setStyleSheet(
        "Ko--GUI--TreeView { qproperty-colorText: #010203; qproperty-colorSel: #040506;"
        " qproperty-colorSelInactive: #070809; qproperty-colorFocus: #0a0b0c; }");
    view.ensurePolished();
    EXPECT_EQ(view.colorText(), QColor(QRgb(0x010203)));
    EXPECT_EQ(view.colorSel(), QColor(QRgb(0x040506)));
    EXPECT_EQ(view.colorSelInactive(), QColor(QRgb(0x070809)));
    EXPECT_EQ(view.colorFocus(), QColor(QRgb(0x0a0b0c)));
    // The sheet belongs to the application, so it would colour the views of later tests too.
    // Taking it away must also bring the defaults back.
    qApp->setStyleSheet(QString());
    EXPECT_EQ(view.colorText(), QColor(QRgb(0x000000)));
    EXPECT_EQ(view.colorSel(), QColor(QRgb(0xCCE8FF)));
    EXPECT_EQ(view.colorSelInactive(), QColor(QRgb(0xD9D9D9)));
    EXPECT_EQ(view.colorFocus(), QColor(QRgb(0x99D1FF)));
}

// Counts the paint events that reach a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event go on to the widget, so counting does not suppress the paint.
        return false;
    }
};

struct TreeViewRepaint : TreeViewTest {
    std::vector<std::shared_ptr<TestRow>> rows;

    TreeViewRepaint() {
        rows = root->addChildren({"a", "b", "c"});
        rows[2]->setHidden(true);
        view.show();
        // Before its window is exposed a widget gets no paint events, and repaints() would count
        // nothing.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    /// Whether the action asked for a repaint of the viewport.
    bool repaints(const std::function<void()>& action) {
        // Updates are only posted and arrive later. The first round delivers what earlier actions
        // left behind, so that it is not counted; the round after the action delivers what the
        // action itself asked for.
        QCoreApplication::processEvents();
        PaintCounter counter;
        view.viewport()->installEventFilter(&counter);
        action();
        QCoreApplication::processEvents();
        view.viewport()->removeEventFilter(&counter);
        return counter.paints > 0;
    }
};

TEST_F(TreeViewRepaint, RowChangesRepaintOnlyWhenTheyShow) {
    struct Case {
        const char* what;
        std::function<void()> action;
        bool repaint;
    };
    TestRow& a = *rows[0];
    TestRow& hidden = *rows[2];
    // The cases run in this order and build on each other. Row a is opened while it has no
    // children, then gets two announced ones, so closing it is the first of these steps that
    // changes the picture; the second "select" finds the row already selected.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"text", [&] { a.setText("a2"); }, true},
        {"open without children", [&] { a.setOpen(true); }, false},
        {"announce children", [&] { a.setNumChildRows(2); }, false},
        {"close with children", [&] { a.setOpen(false); }, true},
        {"first icon", [&] { a.setIcon(redIcon()); }, true},
        {"other icon", [&] { a.setIcon(redIcon()); }, false},
        {"select", [&] { a.setSel(true); }, true},
        {"select again", [&] { a.setSel(true); }, false},
        {"select hidden", [&] { hidden.setSel(true); }, false},
        {"invalidate",
         [&] {
             a.invalidateLayout();
             a.invalidateCustomLayout();
         },
         false},
        {"unhide", [&] { hidden.setHidden(false); }, true},
        {"focus in",
         [&] {
             QFocusEvent e(QEvent::FocusIn);
             QApplication::sendEvent(&view, &e);
         },
         true},
        {"focus out",
         [&] {
             QFocusEvent e(QEvent::FocusOut);
             QApplication::sendEvent(&view, &e);
         },
         true},
        {"new root", [&] { view.testRoot(); }, true},
    };
    for (const Case& c : cases) EXPECT_EQ(repaints(c.action), c.repaint) << c.what;
}

// ScrollPerRow steps by the average row height, counted afresh when rows
// changed since the last layout.
TEST_F(TreeViewTest, ScrollModeStep) {
    QScrollBar& bar = *view.verticalScrollBar();
    view.setScrollMode(TreeView::ScrollPerRow);
    EXPECT_EQ(bar.singleStep(), 1); // no rows
    auto rows = root->addChildren({"a", "b", "c", "d"});
    view.sigLayoutRow.connect([](const TreeView::SigLayoutRowData& d) {
        // One row five times as high as the others makes the average differ from the plain height
        // h.
        if (d.row.getText() == "d") d.rowRect.setHeight(d.rowRect.height() * 5);
    });
    view.setScrollMode(TreeView::ScrollPerPixel);
    EXPECT_EQ(bar.singleStep(), 1);
    view.setScrollMode(TreeView::ScrollPerRow);
    const int h = rows[0]->getRowRect().height();
    EXPECT_EQ(view.getScrollMode(), TreeView::ScrollPerRow);
    // Three rows of h and one of 5 * h make 8 * h over 4 rows, so 32 for an h of 16.
    EXPECT_EQ(bar.singleStep(), 8 * h / 4);
    rows[0]->addChildren({"a0", "a1", "a2", "a3"});
    rows[0]->setOpen(true);
    view.setScrollMode(TreeView::ScrollPerRow);
    // Four more lines of h make 12 * h over 8 rows, so 24 for an h of 16. The mode was already
    // ScrollPerRow, and setting it again still counts afresh.
    EXPECT_EQ(bar.singleStep(), 12 * h / 8);
    view.setScrollMode(TreeView::ScrollPerPixel);
    view.layout();
    EXPECT_EQ(bar.singleStep(), 1);
    // A page is the viewport.
    view.show();
    // A hidden widget gets its resize event only when it is shown, so the view is shown before the
    // page steps are read.
    view.resize(250, 120);
    EXPECT_EQ(bar.pageStep(), view.viewport()->height());
    EXPECT_EQ(view.horizontalScrollBar()->pageStep(), view.viewport()->width());
}

} // namespace
