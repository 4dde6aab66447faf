// The second tree view's rows, layout, display order, hit testing,
// scrolling, open state and painting.
#include <koGUI/V2TreeView.h>

#include "support/HiddenChildCases.h"
#include "support/PaintedRows.h"
#include "support/V2TreeFixture.h"

#include <koTest/QtApp.h>

#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using Ko::GUI::V2::TreeView;
using KoTest::V2Row;
using KoTest::V2View;

// A QPixmap needs a running application, so this may be called only from tests whose application
// already exists. The 16 by 16 size matches the icon rectangle that LineLayout expects.
QIcon colourIcon(Qt::GlobalColor colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Counts the paint events of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false passes the event on to the viewport. Returning true would swallow the paint
    // that is being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Looks for one pixel of the colour with alpha masked off. QRect's right and bottom are inclusive,
// hence the <= in both loops. Pixels outside the image are skipped, so a rectangle reaching past
// the edge is allowed, and one wholly outside gives false.
bool hasColour(const QImage& image, const QRect& r, QRgb rgb) {
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF)) return true;
    return false;
}

struct V2TreeTest : ::testing::Test, KoTest::V2Tree {
    // QWidget::grab() renders at once, so a test gets a complete paint without running the event
    // loop.
    QImage grab() { return view.viewport()->grab().toImage(); }
};

TEST_F(V2TreeTest, EmptyView) {
    view.show();
    grab();
    EXPECT_EQ(view.getNumRows(), 0u);
    EXPECT_EQ(view.begin().getRow(), nullptr);
    EXPECT_EQ(view.begin().getIndex(), 0u);
    EXPECT_EQ(view.last().getRow(), nullptr);
    // The last index is the row count minus one in size_t, so zero rows wrap round to size_t(-1).
    EXPECT_EQ(view.last().getIndex(), size_t(-1));
    EXPECT_TRUE(view.getSel().empty());
    EXPECT_EQ(view.getCurrentRow(), nullptr);
}

TEST_F(V2TreeTest, LineLayout) {
    auto rows = root.addChildren({"plain", "iconic"});
    rows[1]->setIcon(colourIcon(Qt::red));
    view.layout();
    const int th = view.fontMetrics().boundingRect("plain").height();
    // A line is as high as its text but at least 16 pixels, the icon height, even for a row
    // without an icon such as rows[0].
    const int h = std::max(th, 16);
    // The text starts 2 pixels after the 16 pixel branch box: 16 + 2 = 18. With an icon, the icon
    // takes x 18 to 33 and the text follows after another 2 pixels: 18 + 16 + 2 = 36.
    EXPECT_EQ(rows[0]->getTextRect().left(), 18);
    EXPECT_EQ(rows[1]->getTextRect().left(), 36);
    EXPECT_EQ(rows[0]->getRowRect().height(), h);
    EXPECT_EQ(rows[0]->getTextRect().top(), (h - th) / 2);
    EXPECT_EQ(rows[0]->getRowRect().right(), rows[0]->getTextRect().right() + 2);
    EXPECT_EQ(rows[1]->getRect().top(), h);
    // The icon is centred in its line, which starts at h directly below the first line. If the
    // text is 20 high, h is 20 and the icon's top is 20 + 2 = 22.
    EXPECT_EQ(view.getRowIconRect(*rows[1]), QRect(18, h + (h - 16) / 2, 16, 16));
    EXPECT_EQ(view.getNumRows(), 2u);
    EXPECT_EQ(view.last().getRow(), rows[1]);
    EXPECT_EQ(view.last().getIndex(), 1u);
}

TEST_F(V2TreeTest, AnnouncedChildrenSuppliedWhenOpened) {
    auto rows = root.addChildren({"a", "b"});
    // Only the number of children is announced here. No child row exists yet, but the row must
    // already offer its open sign.
    rows[0]->setNumChildRows(3);
    rows[0]->lazyChildren = {"a0", "a1", "a2"};
    view.layout();
    EXPECT_EQ(view.order(), "a b");
    const int h = rows[0]->getRowRect().height();
    QPoint local;
    TreeView::Element elem = TreeView::ElemNone;
    // x = 5 lies inside the 16 pixel branch box, so the hit is the open sign and not the row's
    // text.
    EXPECT_EQ(view.findRow(QPoint(5, h / 2), local, elem), rows[0]);
    EXPECT_EQ(elem, TreeView::ElemOpen);
    // Neither layout nor hit testing may ask a closed row for this update. Opening it below must,
    // because the announced children are supplied only then.
    EXPECT_EQ(rows[0]->updatesTrue, 0);
    view.openRow(*rows[0], true);
    EXPECT_GT(rows[0]->updatesTrue, 0);
    EXPECT_EQ(view.order(), "a a0 a1 a2 b");
    // One level of depth moves the line right by 16 pixels, the width of a branch box.
    EXPECT_EQ(view.getLocalRowRect(*rows[0]->getChildRows()[1]).left(), 16);
}

TEST_F(V2TreeTest, HiddenRows) {
    auto rows = root.addChildren({"a", "h", "e", "b"});
    rows[1]->addChildren({"h0", "h1"});
    rows[1]->setHidden(true);
    rows[2]->setHidden(true);
    // The hidden h was never opened, yet its children stand in its place. The hidden e has no
    // children and leaves no line at all.
    EXPECT_EQ(view.order(), "a h0 h1 b");
    // The children of a hidden top-level row are not indented: they take the hidden row's own
    // level.
    EXPECT_EQ(view.getRowRowRect(rows[1]->child(0)).left(), 0);
    EXPECT_EQ(view.getNumRows(), 4u);
}

TEST_F(V2TreeTest, HiddenChildrenCountWhicheverWayTheyHide) {
    using KoTest::HideStep;
    for (const KoTest::HiddenChildCase& c : KoTest::hiddenChildCases) {
        V2Row& a = *root.addChildren({"a"})[0];
        TreeView::Row::ChildRows rows;
        // The rows are built outside the parent first, so that some cases can hide them before a
        // receives them. Moving the unique_ptrs does not move the rows, so the references y and h
        // stay valid.
        for (const char* text : {"y", "h", "x"}) rows.push_back(std::make_unique<V2Row>(view, &a, text));
        auto& y = static_cast<V2Row&>(*rows[0]);
        auto& h = static_cast<V2Row&>(*rows[1]);
        h.addChildren({"1", "2", "3"});
        if (c.step == HideStep::BornHidden || c.step == HideStep::TakeOutHiddenY) h.setHidden(true);
        if (c.step == HideStep::TakeOutHiddenY) y.setHidden(true);
        a.setChildRows(std::move(rows));
        // Declared outside the if block because it goes on owning y after h and x have moved back.
        // The reference y would dangle if this vector died earlier.
        TreeView::Row::ChildRows takenOut;
        if (c.step == HideStep::TakeOutHiddenY) {
            takenOut = a.releaseChildRows();
            TreeView::Row::ChildRows kept;
            kept.push_back(std::move(takenOut[1]));
            kept.push_back(std::move(takenOut[2]));
            a.setChildRows(std::move(kept));
            // y no longer belongs to a, so showing it again must leave a's count alone. A count
            // still tied to y would change here and fail the check below.
            y.setHidden(false);
        }
        if (c.step == HideStep::InPlace || c.step == HideStep::HideAndShow) h.setHidden(true);
        if (c.step == HideStep::HideAndShow) h.setHidden(false);
        EXPECT_EQ(a.getNumNonHiddenChildRows(), c.shownChildRows) << c.how;
    }
}

TEST_F(V2TreeTest, SetOpenWithoutChildrenChangesOnlyTheFlag) {
    auto rows = root.addChildren({"a"});
    // The layout clears the pending layout requests first. Otherwise the two needLayout checks
    // below could fail because of the newly added row.
    view.layout();
    view.setRowOpen(*rows[0], true);
    EXPECT_TRUE(view.isRowOpen(*rows[0]));
    EXPECT_FALSE(rows[0]->needLayout());
    EXPECT_FALSE(root.needLayout());
}

TEST_F(V2TreeTest, IconToIconRequestsNoRepaint) {
    auto rows = root.addChildren({"a"});
    rows[0]->setIcon(colourIcon(Qt::red));
    view.show();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    QApplication::processEvents();
    // The events processed before this include the paints caused by showing the view, so the count
    // starts from zero only now.
    counter.paints = 0;
    // Both icons take the same space, so the text does not move and no layout is due. Nor may the
    // change ask for a repaint by itself.
    rows[0]->setIcon(colourIcon(Qt::blue));
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    EXPECT_FALSE(rows[0]->needIconLayout());
    // Taking the icon away moves the text left, from 36 to 18 for a top-level row, so this change
    // needs a layout and exactly one paint.
    rows[0]->setIcon(QIcon());
    EXPECT_TRUE(rows[0]->needIconLayout());
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
}

TEST(V2TreePaint, SignsWithoutBranchPictures) {
    // This test builds its own view instead of using the fixture's, and a widget may be
    // constructed only after the application exists.
    KoTest::qtApp();
    KoTest::V2View view(true);
    auto rows = view.root().addChildren({"a", "b"});
    rows[0]->addChildren({"a0"});
    rows[1]->addChildren({"b0"});
    rows[1]->setOpen(true);
    view.show();
    const QImage image = view.viewport()->grab().toImage();
    const int h = rows[0]->getRowRect().height();
    // Counts the pixels darker than mid grey. Unlike hasColour it does not check bounds, so the
    // rectangle must lie inside the image.
    auto dark = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += qGray(image.pixel(x, y)) < 128;
        return n;
    };
    // "+" (closed a) has more ink than "-" (open b); both in the branch box.
    const int plus = dark(QRect(0, 0, 16, h));
    // Row a is closed, so a0 takes no line and b's branch box starts directly below a's, at y = h.
    const int minus = dark(QRect(0, h, 16, h));
    // Checked on its own because plus > minus would also hold if the open sign were not drawn at
    // all.
    EXPECT_GT(minus, 0);
    EXPECT_GT(plus, minus);
}

TEST_F(V2TreeTest, PaintingCountsAndUpdatesEveryDisplayedRow) {
    std::vector<std::string> texts(30, "r");
    auto rows = root.addChildren(texts);
    // Lines are at least 16 pixels high, so row 29 starts at 464 or lower, far below a view 60
    // pixels high. It must still be updated at each paint, since it never says it is up to date.
    view.resize(200, 60);
    view.show();
    grab();
    EXPECT_EQ(view.getNumRows(), 30u);
    const int updates = rows[29]->updatesTrue;
    grab();
    EXPECT_GT(rows[29]->updatesTrue, updates);
}

// Rows that say they are up to date are passed over outside the painted
// area until they, or a change of what a paint walks of them, want their
// update again; painted rows and rows that never say it are updated at
// every paint. Rows r0-r4 lie in the viewport; k0-k2 are the children of
// the open r20, c0 the child of the closed r27.
TEST_F(V2TreeTest, PaintPassesOverRowsUpToDateUntilTheyWantAnUpdate) {
    struct Case {
        const char* what;
        std::function<void(V2View&)> change;
        // An exact expectation: a row that is neither listed here nor in free must not be updated,
        // so a needless update fails as much as a missed one.
        std::set<std::string> updated; //!< by the next paint, of r5-r29, k0-k2, c0
        std::set<std::string> free;    //!< may be updated too (the layout's own updates)
        bool plainR29 = false;         //!< r29 never says it is up to date
    };
    auto top = [](V2View& v, size_t i) -> V2Row& { return v.root().child(i); };
    const Case cases[] = {
        {"nothing", [](V2View&) {}, {}, {}},
        {"a row wants its update", [&](V2View& v) { top(v, 25).wantUpdate(); }, {"r25"}, {}},
        {"a child of an open row wants its update", [&](V2View& v) { top(v, 20).child(1).wantUpdate(); }, {"k1"}, {}},
        {"a closed row opens", [&](V2View& v) { top(v, 27).setOpen(true); }, {"r27", "c0"}, {"r20"}},
        {"an open row closes", [&](V2View& v) { top(v, 20).setOpen(false); }, {"r20"}, {}},
        {"a row is hidden", [&](V2View& v) { top(v, 26).setHidden(true); }, {"r26"}, {"r20"}},
        {"a row's children are given back",
         [&](V2View& v) { top(v, 20).setChildRows(top(v, 20).releaseChildRows()); },
         {},
         {"r20"}},
        {"a row that never says it", [](V2View&) {}, {"r29"}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh view, because the changes would otherwise carry over into the
        // next case.
        V2View v;
        std::vector<std::string> texts;
        for (int i = 0; i < 30; ++i) texts.push_back("r" + std::to_string(i));
        auto rows = v.root().addChildren(texts);
        // The order matters for the checks below: r0 to r29 have the indices 0 to 29, then come k0
        // to k2 and last c0.
        std::vector<V2Row*> all = rows;
        for (V2Row* row : rows[20]->addChildren({"k0", "k1", "k2"})) all.push_back(row);
        rows[20]->setOpen(true);
        all.push_back(rows[27]->addChildren({"c0"})[0]);
        for (V2Row* row : all)
            if (!(c.plainR29 && row == rows[29]))
                row->onUpdateHook = [](V2Row& r, bool show) {
                    if (show) r.setUpToDate();
                };
        v.resize(200, 60);
        v.show();
        v.viewport()->grab();
        // The second paint lets the rows settle after the updates of the first layout, so the
        // counts taken next show only what the change causes.
        v.viewport()->grab();
        // Runs parallel to all, index by index. The changes destroy no row, so the pointers in all
        // remain usable afterwards.
        std::vector<int> before;
        for (V2Row* row : all) before.push_back(row->updatesTrue);
        c.change(v);
        v.viewport()->grab();
        for (size_t i = 0; i < all.size(); ++i) {
            if (i < 5 || c.free.count(all[i]->name)) continue;
            // Compares whether the row was updated at all, not how often, since one paint may
            // update a row more than once.
            EXPECT_EQ(all[i]->updatesTrue > before[i], c.updated.count(all[i]->name) != 0) << all[i]->name;
        }
        // r0 also said it was up to date, but it is painted, and painted rows are updated
        // regardless.
        EXPECT_GT(rows[0]->updatesTrue, before[0]);
    }
}

// A paint paints exactly the displayed rows whose lines meet the viewport,
// wherever it is scrolled: also children of a row above the viewport, the
// children of a hidden row in its place and the rows of a nested open row.
TEST_F(V2TreeTest, PaintPaintsTheRowsInTheViewport) {
    auto top = root.addChildren(std::vector<std::string>(40, "r"));
    top[5]->addChildren(std::vector<std::string>(30, "k"));
    top[5]->setOpen(true);
    V2Row& nested = top[5]->child(20);
    nested.addChildren(std::vector<std::string>(6, "n"));
    nested.setOpen(true);
    top[20]->setHidden(true);
    top[20]->addChildren(std::vector<std::string>(8, "h"));
    view.resize(200, 100);
    view.show();
    // The scroll bar's maximum below follows from the total height, so the layout has to come
    // first.
    view.layout();
    std::vector<const TreeView::Row*> painted;
    view.sigPaintRow.connect([&](const TreeView::SigPaintRowData& d) { painted.push_back(d.row); });
    const int h = top[0]->getRowRect().height();
    const int end = view.verticalScrollBar()->maximum();
    KoTest::expectPaintedRowsInViewport(view, painted, {0, 3 * h + h / 2, 8 * h, 26 * h - 1, 40 * h, end},
                                        [&] { grab(); });
}

TEST_F(V2TreeTest, FindDropRowQuarters) {
    auto rows = root.addChildren({"r0", "r1", "r2"});
    rows[1]->addChildren({"k0"});
    rows[1]->setOpen(true);
    view.layout();
    const int h = rows[0]->getRowRect().height();
    struct Case {
        int y;
        TreeView::Row* row;
        // The position among the children of the expected row, or size_t(-1) for a drop onto the
        // row itself or beside all rows.
        size_t index;
    };
    // The displayed lines are r0, r1, k0 and r2, starting at 0, h, 2 * h and 3 * h.
    const Case cases[] = {
        {0, &root, 0},                // top quarter of r0: before it
        {h / 2, rows[0], size_t(-1)}, // onto r0
        {h - 1, &root, 1},            // bottom quarter of r0: after it
        {h + h - 1, rows[1], 0},      // bottom of open r1: its first child
        {2 * h + h / 2, &rows[1]->child(0), size_t(-1)},
        {3 * h + h - 1, &root, 3},    // after r2
        {9 * h, nullptr, size_t(-1)}, // beside all rows
    };
    for (const Case& c : cases) {
        // No case expects 7, so findDropRow has to write the index each time, also when it returns
        // null.
        size_t index = 7;
        EXPECT_EQ(view.findDropRow(QPoint(40, c.y), index), c.row) << c.y;
        EXPECT_EQ(index, c.index) << c.y;
    }
}

TEST_F(V2TreeTest, ScrollToTallRectangleShowsItsBottom) {
    std::vector<std::string> texts(50, "r");
    root.addChildren(texts);
    view.resize(200, 100);
    view.show();
    view.layout();
    const int vh = view.viewport()->height();
    // The rectangle is three viewports high and cannot fit, so its bottom edge decides. With a
    // viewport of 100 it ends at 400 and the scroll value becomes 300. Fifty lines of at least 16
    // pixels leave enough range for that.
    view.scrollTo(QRect(0, 100, 10, 3 * vh));
    EXPECT_EQ(view.verticalScrollBar()->value(), 100 + 3 * vh - vh);
}

TEST_F(V2TreeTest, OpenRowsSavedAndRestored) {
    auto rows = root.addChildren({"r0", "r1", "r2"});
    rows[0]->addChildren({"a"});
    rows[1]->addChildren({"b"});
    auto kids = rows[2]->addChildren({"c0", "c1"});
    kids[1]->addChildren({"d"});
    rows[0]->setOpen(true);
    rows[2]->setOpen(true);
    kids[1]->setOpen(true);
    const std::vector<int> saved = view.getOpenRows();
    // Each open row is written as its index among its siblings, then its open children, then -1 to
    // end its group. So 0 -1 is r0, and 2 1 -1 -1 is r2 with c1 open inside it. The closed r1 does
    // not appear.
    EXPECT_EQ(saved, (std::vector<int>{0, -1, 2, 1, -1, -1}));
    view.closeAllRows(view.root());
    EXPECT_TRUE(view.getOpenRows().empty());
    // Child 5 of r0 is gone: its group is passed over, r2's is restored.
    view.openRows({0, 5, 0, -1, -1, -1, 2, 1, -1, -1});
    EXPECT_EQ(view.getOpenRows(), saved);
}

TEST_F(V2TreeTest, CurrentRowOnHiddenAndDeadRows) {
    auto rows = root.addChildren({"r0", "h", "r2", "r3"});
    auto kids = rows[1]->addChildren({"k0"});
    kids[0]->addChildren({"g0"});
    kids[0]->setOpen(true);
    view.resize(200, 200);
    view.show();
    view.layout();
    const int h = rows[0]->getRowRect().height();
    // x = 40 lies to the right of the branch box, so the press selects the row in line i instead
    // of opening or closing it. sendEvent delivers it before click returns.
    auto click = [&](int i) {
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(40, i * h + h / 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &press);
    };
    click(1);
    EXPECT_EQ(view.getCurrentRow(), rows[1]);
    // A hidden row: its first displayed descendant.
    rows[1]->setHidden(true);
    grab();
    EXPECT_EQ(view.getCurrentRow(), kids[0]);
    // The current row dies: the next paint takes the row at its index.
    click(1);
    EXPECT_EQ(view.getCurrentRow(), kids[0]);
    // Destroys k0 and g0. The current row must become null at once, without waiting for a paint,
    // or the view would hand out a dangling pointer.
    rows[1]->setChildRows({});
    EXPECT_EQ(view.getCurrentRow(), nullptr);
    grab();
    EXPECT_EQ(view.order(), "r0 r2 r3");
    // The dead row had index 1, and with r0, r2 and r3 left that index is r2.
    EXPECT_EQ(view.getCurrentRow(), rows[2]);
    // A hidden row without children: the first displayed row.
    click(2);
    EXPECT_EQ(view.getCurrentRow(), rows[3]);
    rows[3]->setHidden(true);
    grab();
    EXPECT_EQ(view.getCurrentRow(), rows[0]);
    click(2);
    // All old rows die here, so the pointers in rows and kids must not be used any more. The new
    // n0 is the only row the next paint can choose.
    root.setChildRows({});
    auto fresh = root.addChildren({"n0"});
    grab();
    EXPECT_EQ(view.getCurrentRow(), fresh[0]);
}

TEST_F(V2TreeTest, ColoursStayThoseOfConstruction) {
    auto rows = root.addChildren({"selected", "plain"});
    view.setSel({rows[0]});
    QPalette pal = view.palette();
    // Set without a colour group, the colour applies to all groups, so the view would show it
    // whichever group it painted with.
    pal.setColor(QPalette::Text, QColor(QRgb(0xFF00FF)));
    view.setPalette(pal);
    view.show();
    const QImage image = grab();
    const int h = rows[0]->getRowRect().height();
    EXPECT_TRUE(hasColour(image, QRect(150, 0, 20, h), 0xD9D9D9));
    EXPECT_FALSE(hasColour(image, QRect(0, h, 100, h), 0xFF00FF));
    // Shows that the text was painted at all, without which the missing magenta would prove
    // nothing. The expected colour comes from a new view whose palette was not changed.
    EXPECT_TRUE(hasColour(image, QRect(0, h, 100, h),
                          KoTest::V2View().palette().color(QPalette::Inactive, QPalette::Text).rgb()));
}

TEST_F(V2TreeTest, LayoutHandlerWidensTheLine) {
    auto rows = root.addChildren({"a"});
    // The handler changes the line's rectangle through the pointer while the layout runs, and the
    // layout must go on with the changed value.
    auto c = view.sigLayoutRow.connect([](const TreeView::SigLayoutRowData& d) { d.rowRect->setRight(500); });
    view.layout();
    EXPECT_EQ(rows[0]->getRowRect().right(), 500);
    // QRect's right edge is inclusive: from 0 to 500 makes a width of 501.
    EXPECT_EQ(root.getRect().width(), 501);
    c.disconnect();
}

} // namespace
