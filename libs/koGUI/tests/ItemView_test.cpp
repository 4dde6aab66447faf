// Item views and their manager.
#include <koGUI/ItemView.h>
#include <koGUI/ItemViewManager.h>

#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Ko::GUI::BoolItemView;
using Ko::GUI::DoubleItemView;
using Ko::GUI::IconTextIconsItemView;
using Ko::GUI::IconTextItemView;
using Ko::GUI::IntItemView;
using Ko::GUI::ItemView;
using Ko::GUI::ItemViewManager;
using Ko::GUI::TextItemView;

// Exercises item views and their manager directly, without a list view around them. One fixture
// holds a plain widget, a manager on it and a counter fed by the selection signal; the manager
// subclass republishes inherited members so that tests can call them. Most views live on a test's
// stack and are added with a release function that does nothing, and their destructors take them
// out of the manager, which outlives them as a fixture member. The tests then drive layout,
// events, painting and selection by hand and compare texts, sizes, pixels, counters or a log of
// destruction.
struct Manager : ItemViewManager {
    explicit Manager(QWidget& w) : ItemViewManager(w) {}
    // Replaces the manager's repaint request by a count, so the bare widget is not touched.
    void updateWidget() override { ++updates; }
    using ItemViewManager::addItemView;
    using ItemViewManager::emitSigSel;
    using ItemViewManager::getItemViews;
    using ItemViewManager::handleEvent;
    using ItemViewManager::isLayout;
    using ItemViewManager::isSigSelPending;
    using ItemViewManager::layout;
    using ItemViewManager::paint;
    using ItemViewManager::removeItemView;
    using ItemViewManager::setSel;
    using ItemViewManager::setSigSelLocked;
    int updates = 0;
};

// For views the manager must not delete, such as those on the stack.
void noRelease(ItemView*) {}
void deleteView(ItemView* v) { delete v; }

/// Counts its hooks; logs its destruction and what the manager knew then.
struct CountingView : TextItemView {
    explicit CountingView(std::vector<std::string>* log = nullptr, std::string name = {})
        : log_(log), name_(std::move(name)) {}
    // Runs before the base destructor, so getManager() still tells whether the manager knew the
    // view when its deletion began.
    ~CountingView() override {
        if (log_) log_->push_back(name_ + (getManager() ? " dies managed" : " dies detached"));
    }
    void onManage() override { ++manages; }
    void onUnmanage() override {
        ++unmanages;
        if (log_) log_->push_back(name_ + " unmanaged");
    }
    void onSetIconSize() override { ++iconSizes; }
    QSize onLayout(int, int, bool) override {
        ++layouts;
        return {10, 5};
    }
    int manages = 0, unmanages = 0, iconSizes = 0, layouts = 0;
    // Not owned, and written to by the destructor, so the log has to be declared before the views
    // that use it. Null turns logging off.
    std::vector<std::string>* log_;
    std::string name_;
};

// A base class rather than a member, because bases are constructed before members: the application
// then exists when the fixture's QWidget is built.
struct AppFirst {
    AppFirst() { KoTest::qtApp(); }
};

struct ItemViewTest : ::testing::Test, AppFirst {
    QWidget widget;
    // Declared after widget, so it is built on a living widget and destroyed before it.
    Manager mgr{widget};
    int sels = 0;
    Ko::Signal::Connection con = mgr.sigSel.connect([this](const Ko::SigVoidData&) { ++sels; });

    template <class V>
    V* add(V& v) {
        // The manager hands back the pointer it was given as an ItemView, which makes the cast to
        // V valid. The caller keeps ownership.
        return static_cast<V*>(mgr.addItemView({&v, &noRelease}));
    }
};

TEST_F(ItemViewTest, ValueTexts) {
    EXPECT_EQ(BoolItemView(true, 129).getText(), QString::fromUtf8("✔"));
    EXPECT_EQ(BoolItemView(false, 129).getText(), QString::fromUtf8("✗"));
    EXPECT_EQ(BoolItemView().getText(), QString());
    DoubleItemView d;
    d.setValue(std::nan(""));
    EXPECT_EQ(d.getText(), "NaN");
    d.setValue(std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.getText(), QString::fromUtf8("+∞"));
    d.setValue(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(d.getText(), QString::fromUtf8("-∞"));
    d.setValue(0.1);
    // Without a precision the text has 17 significant digits, enough to read the same double back;
    // 0.1 therefore shows the error of its binary form.
    EXPECT_EQ(d.getText(), "0.10000000000000001");
    d.setPrec(3);
    // A set precision counts decimals, not significant digits: 0.1 with 3 gives 0.100, and 7 with
    // 2 gives 7.00.
    EXPECT_EQ(d.getText(), "0.100");
    EXPECT_EQ(DoubleItemView(7, 2).getText(), "7.00");
    IntItemView i(-255, 16, 129);
    // The sign goes in front of the magnitude, with upper-case digits: 255 is 15 * 16 + 15, hence
    // FF.
    EXPECT_EQ(i.getText(), "-FF");
    // Bases outside 2 to 36 are refused and the previous one kept.
    i.setBase(1);
    i.setBase(40);
    // Base 37 is refused but the value that comes with it is stored, so 10 is shown in the base
    // kept from before, 16, as A.
    i.setValue(10, 37);
    EXPECT_EQ(i.getBase(), 16u);
    EXPECT_EQ(i.getText(), "A");
    // A constructor has no previous base to keep, so a refused one falls back to 10.
    EXPECT_EQ(IntItemView(5, 1, 129).getBase(), 10u);
    EXPECT_EQ(IntItemView(5, 40, 129).getBase(), 10u);
    // clear keeps the stored value readable.
    i.clear();
    int out = 0;
    // The return value tells whether there is a value; out is written even when the answer is
    // false.
    EXPECT_FALSE(i.getValue(out));
    EXPECT_EQ(out, 10);
    EXPECT_EQ(i.getText(), QString());
}

// Pins down the order that sorting relies on: views of the comparator's own type with a value come
// first, by value, then those without one. Views of another type go behind those with a value.
// Equal ranks give false both ways, as a strict weak ordering demands.
TEST_F(ItemViewTest, LessOrdering) {
    IntItemView i1(1, 10, 129), i2(2, 10, 129), iNone;
    // NaN compares false with everything, so a plain < would break the ordering. Here NaN ranks
    // after the numbers and before a view without a value, and two NaNs are equivalent.
    DoubleItemView d1(1), dNan, dNan2, dNone;
    dNan.setValue(std::nan(""));
    dNan2.setValue(std::nan(""));
    BoolItemView bF(false, 129), bT(true, 129), bNone;
    TextItemView text("x");
    struct Case {
        bool (*less)(const ItemView&, const ItemView&);
        // References avoid slicing the views to their base class, which would hide the type that
        // less looks at.
        const ItemView& a;
        const ItemView& b;
        bool expected;
    };
    const Case cases[] = {
        {&IntItemView::less, i1, i2, true},          {&IntItemView::less, i2, i1, false},
        {&IntItemView::less, i1, text, true},        {&IntItemView::less, text, i1, false},
        {&IntItemView::less, text, text, false},     {&IntItemView::less, i1, iNone, true},
        {&IntItemView::less, iNone, i1, false},      {&IntItemView::less, iNone, iNone, false},
        {&BoolItemView::less, bF, bT, true},         {&BoolItemView::less, bT, bF, false},
        {&BoolItemView::less, bT, bNone, true},      {&BoolItemView::less, bNone, bF, false},
        {&DoubleItemView::less, d1, dNan, true},     {&DoubleItemView::less, dNan, d1, false},
        {&DoubleItemView::less, dNan, dNan2, false}, {&DoubleItemView::less, dNan2, dNan, false},
        {&DoubleItemView::less, dNan, dNone, true},  {&DoubleItemView::less, d1, i1, true},
    };
    for (size_t n = 0; n < std::size(cases); ++n)
        EXPECT_EQ(cases[n].less(cases[n].a, cases[n].b), cases[n].expected) << "case " << n;
}

TEST_F(ItemViewTest, Invalidation) {
    TextItemView empty;
    add(empty);
    // isLayout() tells that a layout is due. An empty text needs no space, so adding it asks for
    // none, and its size stays at the (-1, -1) of a view not yet laid out.
    EXPECT_FALSE(mgr.isLayout());
    EXPECT_EQ(empty.getSize(), QSize(-1, -1));
    // This overload settles the manager's own state; the one that takes a view measures that view.
    // The test uses it to clear the flag before each change it wants to observe.
    mgr.layout(QSize(1, 1));
    TextItemView text("abc");
    EXPECT_FALSE(mgr.isLayout()); // unmanaged views only mark themselves
    // The view marked itself when it got its text, and adding it passes that need on to the
    // manager.
    add(text);
    EXPECT_TRUE(mgr.isLayout());
    Manager& m = mgr;
    EXPECT_EQ(m.layout(text, -1, -1, false), widget.fontMetrics().boundingRect(QRect(0, 0, -1, -1), 129, "abc").size());
    mgr.layout(QSize(1, 1));
    text.setText("abc"); // the same text lays out again
    EXPECT_TRUE(mgr.isLayout());
    mgr.layout(QSize(1, 1));
    m.layout(text, -1, -1, false);
    DoubleItemView d;
    add(d);
    // Measured first, so that a request seen afterwards could come from setPrec and not from the
    // adding.
    m.layout(d, -1, -1, false);
    mgr.layout(QSize(1, 1));
    d.setPrec(4); // no value: nothing to show again
    EXPECT_FALSE(mgr.isLayout());
    EXPECT_EQ(d.getPrec(), 4u);
    EXPECT_EQ(d.getText(), QString());
    // Another icon where one was already neither lays out nor repaints.
    QPixmap red(4, 4), blue(4, 4);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    IconTextItemView icon(QIcon(red), "i");
    add(icon);
    m.layout(icon, -1, -1, false);
    mgr.layout(QSize(1, 1));
    icon.setIcon(QIcon(blue));
    EXPECT_FALSE(mgr.isLayout());
    // Going from an icon to none changes the space the view needs, so this does ask for a layout.
    icon.setIcon(QIcon());
    EXPECT_TRUE(mgr.isLayout());
}

// Consuming and confirming are separate: on a view that is not editable, Space or a left double
// click still confirms but leaves the event unconsumed and the value alone. An editable view
// toggles first, and one without a value becomes true. The right button and Return do nothing
// here.
TEST_F(ItemViewTest, BoolEvents) {
    struct Case {
        bool editable, hasValue;
        QEvent::Type type;
        int keyOrButton;
        bool consumed, confirmed, value;
    };
    const Case cases[] = {
        {true, false, QEvent::KeyPress, Qt::Key_Space, true, true, true},
        {true, true, QEvent::KeyPress, Qt::Key_Space, true, true, false},
        {false, false, QEvent::KeyPress, Qt::Key_Space, false, true, false},
        {true, true, QEvent::MouseButtonDblClick, Qt::LeftButton, true, true, false},
        {false, true, QEvent::MouseButtonDblClick, Qt::LeftButton, false, true, true},
        {true, true, QEvent::MouseButtonDblClick, Qt::RightButton, false, false, true},
        {true, true, QEvent::KeyPress, Qt::Key_Return, false, false, true},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        BoolItemView b;
        // Starts from true, so that a toggle shows up as false.
        if (c.hasValue) b.setValue(true);
        b.setEditable(c.editable);
        int confirms = 0;
        b.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });
        std::unique_ptr<QEvent> e;
        if (c.type == QEvent::KeyPress)
            e = std::make_unique<QKeyEvent>(QEvent::KeyPress, c.keyOrButton, Qt::NoModifier);
        else
            e = std::make_unique<QMouseEvent>(c.type, QPointF(1, 1), Qt::MouseButton(c.keyOrButton),
                                              Qt::MouseButton(c.keyOrButton), Qt::NoModifier);
        // The view is handed over directly and was not added, so handling an event does not depend
        // on being managed.
        EXPECT_EQ(mgr.handleEvent(b, *e), c.consumed) << "case " << n;
        EXPECT_EQ(confirms, c.confirmed ? 1 : 0) << "case " << n;
        bool v = false;
        b.getValue(v);
        EXPECT_EQ(v, c.value) << "case " << n;
    }
}

// A fixed size of 10 x 6 makes the aligned rectangles independent of the font.
struct FixedView : TextItemView {
    explicit FixedView(int flags) : TextItemView("x", flags) {}
    QSize onLayout(int, int, bool) override { return {10, 6}; }
};

// In a 21 x 13 cell, right and bottom give 21 - 10 = 11 and 13 - 6 = 7, and centring gives 11 / 2
// = 5 and 7 / 2 = 3, rounded down. Justify takes the full width, and baseline behaves like top. A
// cell smaller than the view, 5 x 4, is returned whole instead of being overrun.
TEST_F(ItemViewTest, AlignRect) {
    struct Case {
        int flags;
        QRect r, expected;
    };
    const Case cases[] = {
        {Qt::AlignLeft | Qt::AlignTop, {0, 0, 21, 13}, {0, 0, 10, 6}},
        {Qt::AlignRight | Qt::AlignBottom, {0, 0, 21, 13}, {11, 7, 10, 6}},
        {Qt::AlignHCenter | Qt::AlignVCenter, {0, 0, 21, 13}, {5, 3, 10, 6}},
        {Qt::AlignJustify | Qt::AlignBaseline, {0, 0, 21, 13}, {0, 0, 21, 6}},
        {Qt::AlignHCenter | Qt::AlignVCenter, {2, 3, 5, 4}, {2, 3, 5, 4}},
    };
    for (const Case& c : cases) {
        FixedView v(c.flags);
        add(v);
        // alignRect places the size found by the last layout, so the view has to be measured
        // first.
        mgr.layout(v, -1, -1, false);
        EXPECT_EQ(v.alignRect(c.r), c.expected) << c.flags;
    }
}

// One solid colour per icon, so a single pixel tells which icon was painted there.
QIcon filled(Qt::GlobalColor color) {
    QPixmap p(8, 8);
    p.fill(color);
    return QIcon(p);
}

TEST_F(ItemViewTest, RowIconsInNarrowCell) {
    mgr.setIconSize(QSize(8, 8));
    IconTextIconsItemView v(QIcon(), "abcdefgh", {filled(Qt::red), filled(Qt::blue)}, IconTextIconsItemView::Row);
    add(v);
    const QSize s = mgr.layout(v, -1, -1, false);
    const int th = widget.fontMetrics().boundingRect(QRect(), 129, "abcdefgh").width();
    EXPECT_EQ(s.width(), th + 2 + (8 + 2 + 8)); // space, then two icons with a space between
    QImage image(30, s.height(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QColor colors[7] = {Qt::white, Qt::green, Qt::gray, Qt::green, Qt::black, Qt::black, Qt::black};
    const QRect update(0, 0, 30, s.height());
    // The cell is 14 wide while the update area covers the full 30, so paint that spilled past the
    // cell would show. The second icon takes x 6 to 13, the space 4 and 5, and the first icon
    // would start at -4, leaving its x 0 to 3.
    ItemView::PaintContext ctx{nullptr, &painter, QRect(0, 0, 14, s.height()), &update, colors};
    mgr.paint(v, ctx);
    // Ends painting before the pixels are read.
    painter.end();
    // One pixel below the top edge of an icon centred vertically in the row.
    const int y = (s.height() - 8) / 2 + 1;
    // The last icon keeps the cell's right edge; the first is cut at its left.
    EXPECT_EQ(image.pixel(1, y), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixel(3, y), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixel(6, y), QColor(Qt::blue).rgb());
    EXPECT_EQ(image.pixel(13, y), QColor(Qt::blue).rgb());
    EXPECT_EQ(image.pixel(14, y), QColor(Qt::white).rgb());
}

TEST_F(ItemViewTest, AddAndRemove) {
    std::vector<std::string> log;
    // Added with noRelease below, so it is deleted through the second, refused entry and not by
    // the manager.
    auto* kept = new CountingView(&log, "kept");
    EXPECT_EQ(mgr.addItemView({nullptr, &deleteView}), nullptr);
    EXPECT_EQ(mgr.addItemView({kept, &noRelease}), kept);
    EXPECT_EQ(kept->manages, 1);
    {
        // Refused: the entry stays with the caller, whose release runs.
        ItemViewManager::RefItemView again(kept, &deleteView);
        // std::move only offers the entry; since the manager refuses a view it already has, again
        // still holds the pointer and deletes the view at the end of the block.
        EXPECT_EQ(mgr.addItemView(std::move(again)), nullptr);
        EXPECT_EQ(again.view, kept);
    }
    // One line and no "unmanaged": by the time the base destructor detaches the view, the
    // overridden hook can no longer be reached.
    EXPECT_EQ(log, std::vector<std::string>{"kept dies managed"});
    EXPECT_TRUE(mgr.getItemViews().empty());

    CountingView a, b, c;
    add(a);
    add(b);
    add(c);
    // The last entry fills the gap, so a, b, c becomes c, b. Indices into getItemViews() do not
    // survive a removal.
    mgr.removeItemView(a);
    EXPECT_EQ(a.unmanages, 1);
    EXPECT_EQ(a.getManager(), nullptr);
    ASSERT_EQ(mgr.getItemViews().size(), 2u);
    EXPECT_EQ(mgr.getItemViews()[0].view, &c);
    EXPECT_EQ(mgr.getItemViews()[1].view, &b);
    mgr.removeItemView(b);
    ASSERT_EQ(mgr.getItemViews().size(), 1u);
    EXPECT_EQ(mgr.getItemViews()[0].view, &c);
}

TEST_F(ItemViewTest, SelAndIconSize) {
    CountingView a, b, c;
    add(a);
    add(b);
    add(c);
    mgr.setSel(a, 1);
    EXPECT_EQ(sels, 1);
    mgr.setSel(a, 2); // selected stays selected: nothing
    EXPECT_EQ(a.getSel(), 1u);
    EXPECT_EQ(sels, 1);
    // Dropping to zero is a change again and signals, unlike the step from 1 to 2.
    mgr.setSel(a, 0);
    EXPECT_EQ(sels, 2);
    mgr.setSigSelLocked(true);
    // While locked, three changes emit nothing and are remembered as one pending signal.
    mgr.setSel(a, 1);
    mgr.setSel(b, 1);
    mgr.setSel(c, 1);
    EXPECT_EQ(sels, 2);
    EXPECT_TRUE(mgr.isSigSelPending());

    // Setting the size already in force does not reach the views' hooks; a new size calls it once
    // per view, 3 in total.
    mgr.setIconSize(mgr.getIconSize());
    EXPECT_EQ(a.iconSizes + b.iconSizes + c.iconSizes, 0);
    mgr.setIconSize(QSize(3, 3));
    EXPECT_EQ(a.iconSizes + b.iconSizes + c.iconSizes, 3);
}

// Destruction takes two passes: every view is told first, then the entries are released. A view's
// destructor thus finds neither itself nor a neighbour still managed.
TEST_F(ItemViewTest, ManagerDestructionDetachesFirst) {
    std::vector<std::string> log;
    {
        QWidget w;
        Manager m(w);
        m.addItemView({new CountingView(&log, "a"), &deleteView});
        m.addItemView({new CountingView(&log, "b"), &deleteView});
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a unmanaged", "b unmanaged", "a dies detached", "b dies detached"}));
}

} // namespace
