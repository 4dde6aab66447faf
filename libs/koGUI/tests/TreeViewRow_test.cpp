// Tree rows: invalidation, opening, display order, open-row lists and the
// order in which dying rows are reported.
#include <koGUI/ParentChild.h>
#include <koGUI/TreeView.h>

#include "support/HiddenChildCases.h"
#include "support/TreeFixture.h"

#include <koTest/QtApp.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Ko::GUI::TreeView;
using KoTest::makeRow;
using KoTest::TestRow;
using KoTest::TestView;

QIcon redIcon() {
    // A QPixmap needs a running GUI application, so call this only after the test has set one up.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

struct TreeViewRowTest : ::testing::Test, KoTest::Tree {};

// root > a(open) > b(closed) > c ; a > d
struct Chain : KoTest::Tree {
    std::shared_ptr<TestRow> a, b, c, d;
    Chain() {
        a = root->addChildren({"a"})[0];
        auto ab = a->addChildren({"b", "d"});
        b = ab[0];
        d = ab[1];
        c = b->addChildren({"c"})[0];
        a->setOpen(true);
        // Clears the marks left by building and opening, so that a test sees only the marks its
        // own steps set. b is still closed here, so c is not among the shown rows.
        view.layout();
    }
};

TEST(TreeViewRow, SetOpenInvalidatesOnlyWithAnnouncedChildren) {
    Chain t;
    ASSERT_FALSE(t.a->needLayout());
    // d announces nothing: the bit changes silently.
    t.d->setOpen(true);
    EXPECT_TRUE(t.d->isOpen());
    EXPECT_FALSE(t.d->needLayout());
    EXPECT_FALSE(t.a->needLayout());
    // Under a closed row the mark stops below it.
    t.b->setOpen(true);
    // c needs a clean mark before the step under test: b is open for one layout that reaches c,
    // and the second layout clears what closing b has marked.
    t.view.layout();
    t.b->setOpen(false);
    t.view.layout();
    ASSERT_FALSE(t.c->needLayout());
    // Announces three rows without creating them. That alone makes opening c a change of layout,
    // but as b is closed nothing shown moves, and the rows above c stay unmarked.
    t.c->setNumChildRows(3);
    t.c->setOpen(true);
    EXPECT_TRUE(t.c->needLayout());
    EXPECT_FALSE(t.b->needLayout());
    EXPECT_FALSE(t.a->needLayout());
    // Through open and hidden ancestors it climbs to the root.
    t.d->setNumChildRows(3);
    // d is still open from the first step, so this is a real change. With rows announced it marks
    // the ancestors, where the same flip was silent before.
    t.d->setOpen(false);
    EXPECT_TRUE(t.a->needLayout());
    EXPECT_TRUE(t.root->needLayout());
}

TEST_F(TreeViewRowTest, OpenUpdatesAlwaysAndOpensHiddenChildren) {
    auto a = root->addChildren({"a"})[0];
    auto kids = a->addChildren({"h", "x"});
    kids[0]->setHidden(true);
    auto inner = kids[0]->addChildren({"y"})[0];
    inner->setHidden(true);
    a->setOpen(true);
    const int before = a->updatesTrue;
    // a is open already, so its state does not change, yet it gets exactly one more update. The
    // opening passes down through hidden rows only: h and the hidden y below it follow, while x,
    // which has a row of its own on screen, keeps its state.
    a->open(true);
    EXPECT_EQ(a->updatesTrue, before + 1);
    EXPECT_TRUE(kids[0]->isOpen());
    EXPECT_TRUE(inner->isOpen());
    EXPECT_FALSE(kids[1]->isOpen());
    a->open(false);
    EXPECT_FALSE(kids[0]->isOpen());
    EXPECT_FALSE(inner->isOpen());
}

TEST_F(TreeViewRowTest, DisplayOrder) {
    auto top = root->addChildren({"a", "h", "b", "c"});
    top[0]->addChildren({"a1", "a2"});
    top[0]->setOpen(true);
    // A closed hidden row shows its children in its place.
    top[1]->setHidden(true);
    auto h = top[1]->addChildren({"h1", "h2"});
    h[0]->addChildren({"h11"});
    top[2]->addChildren({"b1"}); // closed
    view.layout();
    EXPECT_EQ(view.order(), "a a1 a2 h1 h2 b c");
    // Seven are the rows shown: h itself does not count, nor do h11 and b1 under their closed
    // parents. The last index is therefore 6.
    EXPECT_EQ(view.getNumRows(), 7u);
    EXPECT_EQ(view.begin().getRow(), top[0]);
    EXPECT_EQ(view.begin().getIndex(), 0u);
    auto last = view.last();
    EXPECT_EQ(last.getRow(), top[3]);
    EXPECT_EQ(last.getIndex(), 6u);
    std::string back;
    // Stepping back from the first row makes the iterator false, which ends the loop. The texts
    // are joined without spaces, so h2 and h1 appear as "h2h1".
    for (auto it = last; it; --it) back += it->getText().toStdString();
    EXPECT_EQ(back, "cbh2h1a2a1a");
    // From the row before a hidden row, the hidden row's first child.
    auto it = view.begin();
    ++it;
    ++it;
    EXPECT_EQ(it->getText(), "a2");
    EXPECT_EQ(it.next()->getText(), "h1");
    // a, a1 and a2 take the indices 0 to 2, so h1 gets 3; the hidden h uses up none. next() leaves
    // the iterator itself where it was, which is why it can be called twice.
    EXPECT_EQ(it.next().getIndex(), 3u);
    EXPECT_FALSE(view.end());
    EXPECT_EQ(view.end().getIndex(), size_t(-1));
}

TEST(TreeViewRow, EmptyTree) {
    KoTest::qtApp();
    TestView view;
    view.layout();
    EXPECT_FALSE(view.begin());
    // On an empty tree begin() is false like end(), but its index is 0, not size_t(-1). Test the
    // iterator, not its index, to see whether there is a row.
    EXPECT_EQ(view.begin().getIndex(), 0u);
    EXPECT_TRUE(view.last() == view.end());
    EXPECT_EQ(view.getNumRows(), 0u);
}

TEST(TreeViewRow, SetIcon) {
    Chain t;
    QIcon icon = redIcon();
    t.d->setIcon(icon);
    EXPECT_TRUE(t.d->needIconLayout());
    EXPECT_TRUE(t.d->needLayout());
    t.view.layout();
    EXPECT_FALSE(t.d->needIconLayout());
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    // The new icon has the same 16 by 16 size as the one it replaces, so no rectangle changes and
    // neither mark is set. Only the first icon, which had to be given room, needed a layout.
    t.d->setIcon(QIcon(blue));
    EXPECT_FALSE(t.d->needIconLayout());
    EXPECT_FALSE(t.d->needLayout());
}

TEST_F(TreeViewRowTest, SetAndReleaseChildRows) {
    auto rows = root->addChildren({"x", "y", "z"});
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->getIndex(), i);
    EXPECT_EQ(root->getNumChildRows(), 3u);
    EXPECT_EQ(rows[1]->getParent(), root);
    auto released = root->releaseChildRows();
    EXPECT_EQ(released.size(), 3u);
    EXPECT_EQ(root->getNumChildRows(), 0u);
    EXPECT_TRUE(root->getChildRows().empty());
    // The released rows keep their old index and parent although root no longer lists them, so
    // neither value proves that a row is still a child.
    EXPECT_EQ(rows[2]->getIndex(), 2u);
    EXPECT_EQ(rows[2]->getParent(), root);
}

TEST_F(TreeViewRowTest, NumNonHiddenChildRows) {
    auto a = root->addChildren({"a"})[0];
    auto kids = a->addChildren({"h", "x"});
    kids[0]->setHidden(true);
    kids[0]->addChildren({"1", "2", "3"});
    const int before = a->updatesTrue;
    // The hidden h is replaced by its three children, and x adds one: 3 + 1 = 4. Asking for the
    // count also updates a once.
    EXPECT_EQ(a->getNumNonHiddenChildRows(), 4u);
    EXPECT_EQ(a->updatesTrue, before + 1);
}

TEST_F(TreeViewRowTest, NumNonHiddenChildRowsFollowsEveryWayAChildHides) {
    using KoTest::HideStep;
    for (const KoTest::HiddenChildCase& c : KoTest::hiddenChildCases) {
        auto a = root->addChildren({"a"})[0];
        auto y = makeRow(view, a, "y");
        auto h = makeRow(view, a, "h");
        auto x = makeRow(view, a, "x");
        h->addChildren({"1", "2", "3"});
        if (c.step == HideStep::BornHidden || c.step == HideStep::TakeOutHiddenY) h->setHidden(true);
        if (c.step == HideStep::TakeOutHiddenY) y->setHidden(true);
        // Flags set above belong to rows not yet listed, so the count has to pick them up here.
        // Those set further down change rows that are already children.
        a->setChildRows({y, h, x});
        if (c.step == HideStep::TakeOutHiddenY) {
            a->setChildRows({h, x});
            // y is no longer a child but is kept alive by the local pointer. Showing it now must
            // not alter the count of its former parent.
            y->setHidden(false);
        }
        if (c.step == HideStep::InPlace || c.step == HideStep::HideAndShow) h->setHidden(true);
        if (c.step == HideStep::HideAndShow) h->setHidden(false);
        EXPECT_EQ(a->getNumNonHiddenChildRows(), c.shownChildRows) << c.how;
    }
}

// root > 0(open) > {0, 1(open) > {0}} ; 1 ; 2(open) > {0}
struct OpenTree : KoTest::Tree {
    std::vector<std::shared_ptr<TestRow>> top, under0, under2;
    OpenTree() {
        top = root->addChildren({"r0", "r1", "r2"});
        under0 = top[0]->addChildren({"r00", "r01"});
        under0[1]->addChildren({"r010"});
        under2 = top[2]->addChildren({"r20"});
        // r1 has a child but is never opened, so it is missing from the lists because it is
        // closed, not because it has nothing to show.
        top[1]->addChildren({"r10"});
    }
};

TEST(TreeViewRow, OpenRowLists) {
    OpenTree t;
    t.top[0]->setOpen(true);
    t.under0[1]->setOpen(true);
    t.top[2]->setOpen(true);
    // Each open row writes its index among its siblings, then its open children in the same form,
    // then -1. So 0 holds 1, which holds nothing, and 2 follows at the top level: 0, 1, -1, -1, 2,
    // -1.
    const std::vector<int> list = t.view.getOpenRows();
    EXPECT_EQ(list, (std::vector<int>{0, 1, -1, -1, 2, -1}));

    t.view.closeAllRows(*t.root);
    EXPECT_TRUE(t.view.getOpenRows().empty());
    t.view.openRows(list);
    EXPECT_EQ(t.view.getOpenRows(), list);

    // A recorded child that is gone: its sub-list is skipped and the
    // entries of its later siblings still reach the right rows.
    t.view.closeAllRows(*t.root);
    // There is no row 5, so everything up to its matching -1 is passed over: 1 opens a level, 0
    // another, and three -1 close them all. Only then is 2 read as a top-level index again.
    // Skipping the 5 alone would apply 1 and 0 to the wrong rows.
    t.view.openRows({5, 1, 0, -1, -1, -1, 2, -1});
    EXPECT_FALSE(t.top[0]->isOpen());
    EXPECT_TRUE(t.top[2]->isOpen());
    // Open rows missing from the list stay open.
    t.view.openRows({});
    EXPECT_TRUE(t.top[2]->isOpen());
}

TEST_F(TreeViewRowTest, OpenRowsCreatesLazyChildren) {
    auto a = root->addChildren({"a"})[0];
    a->setNumChildRows(2);
    a->lazyChildren = {"a0", "a1"};
    // Opens a, then its child 1. The children exist only as announced, so they must be created
    // after a is reached and before its sub-list is read.
    view.openRows({0, 1, -1, -1});
    ASSERT_EQ(a->getChildRows().size(), 2u);
    EXPECT_TRUE(a->isOpen());
    EXPECT_TRUE(a->getChildRows()[1]->isOpen());
}

TEST_F(TreeViewRowTest, ParentReportedBeforeChildren) {
    {
        // The scope drops the local pointers, so that afterwards root's list alone keeps the rows
        // alive.
        auto top = root->addChildren({"p", "q"});
        top[0]->addChildren({"p0", "p1"})[0]->addChildren({"p00"});
    }
    view.log.clear();
    view.sigSelCount = 0;
    // The returned list is discarded, so the rows die within this statement. The log shows each
    // row ahead of its whole subtree: p, p0 and p00 come before p1.
    root->releaseChildRows();
    EXPECT_EQ(view.log, (std::vector<std::string>{"delete p", "delete p0", "delete p00", "delete p1", "delete q"}));
    // Outside a batch every death reports the selection too.
    EXPECT_EQ(view.sigSelCount, 5);
}

TEST(TreeViewRow, RowOutlivesItsView) {
    KoTest::qtApp();
    std::shared_ptr<TestRow> row;
    {
        TestView view;
        auto root = view.testRoot();
        row = root->addChildren({"a"})[0];
        row->setIcon(redIcon());
        view.layout();
        // Shows that the rectangle was really set, so that the null one found later comes from
        // losing the view.
        EXPECT_FALSE(row->getIconRect().isNull());
    }
    EXPECT_EQ(row->getTreeView(), nullptr);
    EXPECT_EQ(row->getParent(), nullptr);
    EXPECT_TRUE(row->getIconRect().isNull());
    // Changes still apply to the data; nothing repaints.
    row->setText("b");
    EXPECT_EQ(row->getText(), "b");
    // Nothing is measured, found or painted.
    EXPECT_EQ(row->onLayout(), QSize(-1, -1));
    QPoint p(5, 5);
    TreeView::Element elem = TreeView::ElemText;
    EXPECT_EQ(row->find(p, elem), nullptr);
    QImage image(50, 50, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        size_t counted = 0;
        TreeView::PaintContext ctx;
        ctx.numRows = &counted;
        ctx.painter = &painter;
        ctx.size = image.size();
        ctx.colors.sel = Qt::black;
        // Selected, with black as selection colour, the row would leave dark pixels if anything
        // were painted. The white check at the end relies on that.
        row->setSel(true);
        row->onPaint(ctx);
        EXPECT_EQ(row->paint(QPoint(0, 0), ctx), QSize(-1, -1));
        EXPECT_EQ(counted, 0u);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(image.pixel(x, y), QColor(Qt::white).rgb());
}

TEST_F(TreeViewRowTest, HandlerThrowingWhileARowDies) {
    root->addChildren({"a"});
    view.sigDeleteRow.connect([](const TreeView::SigRowData&) { throw std::runtime_error("refused"); });
    testing::internal::CaptureStderr();
    // The row dies with the discarded list, where an escaping exception would terminate the
    // program. The error must be caught on the way and its text written to stderr.
    root->releaseChildRows();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("refused"), std::string::npos) << err;
}

// Each type names the other as a template argument, so ParentT is instantiated while Child is
// still incomplete.
struct Child;
struct Parent : Ko::ParentT<Parent, Child> {
    Parent() : ParentT(*this) {}
};
struct Child : Ko::ChildT<Child, Parent> {
    using ChildT::ChildT;
};

TEST(ParentChild, ChildFindsItsParentWhileItLives) {
    Child unbound;
    EXPECT_EQ(unbound.getParent(), nullptr);
    auto first = std::make_unique<Parent>();
    Parent second;
    Child child(*first);
    EXPECT_EQ(child.getParent(), first.get());
    // The child outlives its first parent here. The parent's destruction has to clear the link, or
    // getParent() would return a dangling pointer.
    first.reset();
    EXPECT_EQ(child.getParent(), nullptr);
    child.setParent(&second);
    EXPECT_EQ(child.getParent(), &second);
    child.setParent(nullptr);
    EXPECT_EQ(child.getParent(), nullptr);
    {
        Parent third;
        // A link made by setParent, even after an unbinding, must be cleared by the parent's end
        // just like the one made in the constructor.
        child.setParent(&third);
        EXPECT_EQ(child.getParent(), &third);
    }
    EXPECT_EQ(child.getParent(), nullptr);
}

} // namespace
