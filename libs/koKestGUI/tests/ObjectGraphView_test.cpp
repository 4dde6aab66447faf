// The object graph view: its objects, visibility, selection, settings, the
// nodes' field watches, labels, geometry and hit test, links and graph
// queries, placement and the layout driver (offscreen, views unshown).
#include <koKestGUI/ObjectGraphView.h>

#include "support/GraphModel.h"

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koTest/QtApp.h>

#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace GraphTest;
using GraphTest::Object;
using GraphTest::ObjList;
using View = Ko::Kest::GUI::ObjectGraphView;
using Node = View::Node;

/// Records the view's signals in order.
struct Recorder {
    // The handlers capture this, so a recorder must stay where it was built. Each signal gives one
    // entry, and the number is the size of the object list: "insert 2" is one signal with two
    // objects, not two signals.
    explicit Recorder(View& view) {
        connections.push_back(view.SigSel.connect([this](const SigVoidData&) { events.push_back("sel"); }));
        connections.push_back(view.SigInsertNode.connect([this](const View::SigNodeData& d) {
            events.push_back("insert " + std::to_string(d.objs->size()));
            last = *d.objs;
        }));
        connections.push_back(view.SigRemoveNode.connect([this](const View::SigNodeData& d) {
            events.push_back("remove " + std::to_string(d.objs->size()));
            last = *d.objs;
        }));
    }
    // The fixture's view outlives a recorder local to a test, so the handlers must go here, or a
    // later signal would write into a destroyed object.
    ~Recorder() {
        for (Signal::Connection& c : connections) c.disconnect();
    }
    std::vector<std::string> events;
    // Objects of the latest insert or remove. These are owning references: as long as they stay
    // here the objects cannot die, which a test of object deletion has to allow for.
    ObjList last;
    std::vector<Signal::Connection> connections;
};

// Counts the references behind the link from a to b, or gives 0 if the map has no entry. The
// direction matters: a link from b to a is not seen. The const_cast is there because the map's key
// is built from a non-const node; nothing is changed through it.
uint32_t count(const Node& a, const Node& b) {
    const auto it = a.outLinks.find(PtrT<Ko::Kest::GUI::detail::GraphNode>(const_cast<Node&>(b)));
    return it == a.outLinks.end() ? 0 : it->second.count;
}

// Member order matters: the application must exist before the view, which is a widget, and items
// are destroyed before the view, so at the end of a test the objects die while the view still
// stands.
struct GraphView : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestGraphView view;
    Items items = makeItems(4);

    // Registers both fields as running from the holder to the referenced object. A test that sets
    // next of item 0 to item 1 therefore expects a link 0 -> 1 without registering anything
    // itself.
    GraphView() {
        view.resize(400, 300);
        view.setFieldName("name");
        view.addOutLinkField("Item", "next");
        view.addOutLinkField("Item", "children");
    }
    Node& node(std::size_t i) { return view.node(items[i]); }
};

TEST_F(GraphView, Defaults) {
    // The fixture's own view already has a size, a name field and link fields, so the defaults
    // need a view of their own.
    TestGraphView fresh;
    EXPECT_TRUE(fresh.canRefresh());
    EXPECT_TRUE(fresh.isTypeName());
    EXPECT_EQ(fresh.getFieldName(), "");
    EXPECT_EQ(fresh.getFieldTooltip(), "");
    EXPECT_EQ(fresh.animTime.get(), 2.0);
    EXPECT_FALSE(fresh.tooltip.get());
    EXPECT_EQ(fresh.getIconSize(), fresh.style()->pixelMetric(QStyle::PM_ListViewIconSize));
    const std::pair<const char*, QRgb> colours[] = {
        {"colorBg0", 0xFFF8C8},     {"colorBg1", 0xFFFFFF}, {"colorBaseNode", 0xFFFFFF}, {"colorTextNode", 0},
        {"colorSelNode", 0xC0E0FF}, {"colorRectNode", 0},   {"colorRectSelNode", 0}};
    for (const auto& [name, rgb] : colours) {
        const QColor colour = fresh.property(name).value<QColor>();
        // rgb() carries the alpha in its top byte; the mask takes it off, and the alpha is checked
        // separately below.
        EXPECT_EQ(colour.rgb() & 0xFFFFFF, rgb) << name;
        EXPECT_EQ(colour.alpha(), 255) << name;
    }
    // setProperty returns true just for a property declared in the class. A misspelt name would
    // become a dynamic property and give false.
    EXPECT_TRUE(fresh.setProperty("colorSelNode", QColor(1, 2, 3)));
    EXPECT_EQ(fresh.property("colorSelNode").value<QColor>(), QColor(1, 2, 3));
    EXPECT_STREQ(fresh.metaObject()->className(), "Ko::Kest::GUI::ObjectGraphView");
}

TEST_F(GraphView, AddReportsHiddenAndVisible) {
    // With false as second argument both sets come back empty, although the nodes are made, as the
    // next lines show.
    const View::AddedNodes none = view.add(toObjs(items), false);
    EXPECT_TRUE(none.hidden.empty());
    EXPECT_TRUE(none.visible.empty());
    ASSERT_TRUE(view.getNode(PtrT<Object>(items[0])));
    EXPECT_FALSE(node(0).visible);
    EXPECT_EQ(node(0).w, 0);
    view.setVisible(ObjList{items[0]}, true);
    // Item 1 comes twice and the last entry is null: the duplicate must give one node in the
    // result and the null none.
    ObjList twice{items[0], items[1], items[1], RefT<Object>()};
    const View::AddedNodes added = view.add(twice, true);
    EXPECT_EQ(added.hidden, View::NodeSet{View::NodeRef(&node(1))});
    EXPECT_EQ(added.visible, View::NodeSet{View::NodeRef(&node(0))});
    EXPECT_TRUE(view.isGeometryStale());
    // Values that no layout would be expected to give, so that a failed getPos is seen to leave
    // its outputs alone.
    int x = 7, y = 9;
    EXPECT_FALSE(view.getPos(PtrT<Object>(RefT<Object>(new Item)), x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(7, 9));
}

TEST_F(GraphView, VisibilitySignalsInOrder) {
    view.add(toObjs(items), false);
    Recorder rec(view);
    // Item 1 is still hidden: its selection is recorded but not signalled, since nothing on view
    // changes.
    view.setSel(ObjList{items[1]});
    EXPECT_TRUE(rec.events.empty());
    // Both objects go into one insert signal. The selection signal follows because item 1,
    // selected while hidden, now joins the visible selection; it must come second, when the
    // listener already knows the node.
    view.setVisible(ObjList{items[0], items[1]}, true);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"insert 2", "sel"}));
    EXPECT_TRUE(view.isAnimating());
    rec.events.clear();
    view.setVisible(ObjList{items[0], items[1]}, true);
    EXPECT_TRUE(rec.events.empty());
    // Hiding takes item 1 out of the visible selection, hence "sel" after "remove", but its
    // selected flag stays set. Clearing the selection while it is hidden is silent again.
    view.setVisible(ObjList{items[1]}, false);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"remove 1", "sel"}));
    EXPECT_TRUE(node(1).isSelected());
    rec.events.clear();
    view.setSel({});
    EXPECT_FALSE(node(1).isSelected());
    EXPECT_TRUE(rec.events.empty());
}

TEST_F(GraphView, RemoveClearAndDeletion) {
    view.add(toObjs(items), false);
    view.setVisible(ObjList{items[0]}, true);
    Recorder rec(view);
    // Item 1 has a hidden node, so its removal sends nothing. The next call names it again without
    // a node, next to the visible item 0, and reports item 0 alone.
    view.remove(ObjList{items[1]});
    EXPECT_TRUE(rec.events.empty());
    view.remove(ObjList{items[0], items[1]});
    EXPECT_EQ(rec.events, (std::vector<std::string>{"remove 1"}));
    EXPECT_EQ(rec.last, ObjList{items[0]});
    EXPECT_FALSE(view.getNode(PtrT<Object>(items[0])));
    // A shown object that dies loses its node silently.
    view.setVisible(ObjList{items[2]}, true);
    rec.events.clear();
    // The insert signal has just put item 2 into last. Without this line that reference would keep
    // the object alive and the weak pointer below would not turn null.
    rec.last.clear();
    const PtrT<Object> dead(items[2]);
    items[2] = RefT<Item>();
    EXPECT_FALSE(dead);
    EXPECT_TRUE(rec.events.empty());
    // Just the hidden node of item 3 is left by now, so the silence checked here is that of
    // clearing hidden nodes.
    view.clear();
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(view.getNode(PtrT<Object>(items[3])));

    RefT<Ko::Kest::GUI::ObjectClassIconDB> icons(new Ko::Kest::GUI::ObjectClassIconDB);
    view.setObjIconDB(icons);
    EXPECT_EQ(view.getObjIconDB(), icons);
    view.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>());
    EXPECT_FALSE(view.getObjIconDB());
}

TEST_F(GraphView, LabelsFollowSettingsAndNameField) {
    view.add(toObjs(items), false);
    // The label is the type name, then the value of the name field in quotes. Either part can drop
    // out: without the type it is 'i0', without a name field it is the bare type.
    EXPECT_EQ(node(0).getText().toStdString(), "Item 'i0'");
    view.setTypeName(false);
    EXPECT_EQ(node(0).getText().toStdString(), "'i0'");
    // No call to the view follows: the node watches its name field and the label changes with the
    // value.
    items[0]->name.set("x");
    EXPECT_EQ(node(0).getText().toStdString(), "'x'");
    view.setFieldName("comment");
    items[0]->comment.set("c");
    EXPECT_EQ(node(0).getText().toStdString(), "'c'");
    // The name field goes: another string field of the name takes over.
    view.setFieldName("name");
    // The constructor attaches the field to the item, which then holds it; the weak pointer here
    // just serves to name it for removeField later.
    PtrT<Field> second(new FieldString(*items[0], "name", 0, std::string("second")));
    items[0]->removeField(items[0]->name);
    EXPECT_EQ(node(0).getText().toStdString(), "'second'");
    items[0]->removeField(*second);
    view.setTypeName(true);
    EXPECT_EQ(node(0).getText().toStdString(), "Item");
}

TEST_F(GraphView, NodeGeometry) {
    view.add(toObjs(items), false);
    Node& n = node(0);
    n.updateGeometry();
    const QSize text = view.fontMetrics().size(0, n.getText());
    EXPECT_EQ(n.textW, text.width());
    EXPECT_EQ(n.textH, text.height());
    // A 40 x 13 label; with s = 16, p = 2: 62, 52, -29, -8, -11, -6, -10,
    // -26, 10.
    n.textW = 40;
    // The second updateGeometry works from these sizes set by hand instead of measuring the text
    // again, so the numbers below do not depend on the font.
    n.textH = 13;
    n.updateGeometry();
    const int s = view.getIconSize();
    ASSERT_EQ(view.getMargin(), 2);
    // The expected height takes the icon as the tallest thing in the middle row, so the icon must
    // be at least as high as the 13 pixel label.
    ASSERT_GE(s, 13);
    // From left to right: margin 2, icon s, margin 2, text 40, margin 2, which makes 46 + s, or 62
    // for s = 16.
    const int w = 46 + s;
    // The middle row is s high, with a button row of s plus a margin of 2 above and below: 16 + 2
    // * 18 = 52.
    const int h = s + 2 * (s + 2);
    // All offsets count from the node's centre, and the halves are rounded before the sign is
    // applied. The lower button starts at -(h / 2) - s + h, not h / 2 - s: for s = 17, h is 55 and
    // the first gives 11, the second 10.
    EXPECT_EQ(std::vector<int>({n.w, n.h, n.iconX, n.iconY, n.textX, n.textY, n.buttonX, n.linkedInY, n.linkedOutY}),
              std::vector<int>({w, h, 2 - w / 2, -(s / 2), 4 - w / 2 + s, -6, -2 - s / 2, -(h / 2), -(h / 2) - s + h}));
    // Splitting needs an existing link, so the link is made first. The one node that comes back
    // stands for a bend of the link: no width, but the height of a full node, and visible from the
    // start.
    const std::vector<View::NodeRef> split = [&] {
        view.link(node(0), node(1), 1);
        return view.split(node(0), node(1), 1);
    }();
    ASSERT_EQ(split.size(), 1u);
    split[0]->updateGeometry();
    EXPECT_EQ(split[0]->w, 0);
    EXPECT_EQ(split[0]->h, h);
    EXPECT_TRUE(split[0]->visible);
}

TEST_F(GraphView, HitTest) {
    view.add(toObjs(items), false);
    view.setVisible(ObjList{items[0]}, true);
    // Showing a node starts the layout animation. It is ended here so that no later step moves the
    // node away from the place set below.
    view.finishAnimation();
    Node& n = node(0);
    n.updateGeometry();
    view.place(View::NodeRef(&n), 100, 100);
    struct Case {
        int x, y;
        bool hiddenIn;
        View::Hit hit;
    };
    // The second and third cases probe the same point, one pixel inside the upper button: it
    // counts as a hit when hiddenIn is set and as nothing otherwise, so the button row is not part
    // of the node proper. The fourth lies two pixels left of the button, the last half a width
    // beyond the right edge.
    const Case cases[] = {
        {100, 100, false, View::HitNode},
        {100 + n.buttonX + 1, 100 + n.linkedInY + 1, false, View::HitNone},
        {100 + n.buttonX + 1, 100 + n.linkedInY + 1, true, View::HitLinkedIn},
        {100 + n.buttonX - 2, 100 + n.linkedInY + 1, true, View::HitNone},
        {100 + n.w, 100, false, View::HitNone},
    };
    for (const Case& c : cases) {
        // The flag is set by hand, which spares the test a real hidden source object.
        n.hiddenIn = c.hiddenIn;
        EXPECT_EQ(n.hitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
    }
    EXPECT_EQ(view.find(100, 100).first.get(), &n);
    view.setVisible(ObjList{items[0]}, false);
    // The point is the node's centre, a hit in the first case above; a hidden node takes no hits
    // even there.
    EXPECT_EQ(n.hitTest(100, 100), View::HitNone);
    EXPECT_FALSE(view.find(100, 100).first);
}

TEST_F(GraphView, WatchesFollowFieldChanges) {
    // A fifth item that is left out of the add below, so that a field can point to an object
    // without a node.
    items.push_back(RefT<Item>(new Item("unshown")));
    view.add(ObjList(items.begin(), items.begin() + 4), false);
    // ptr B -> C, C without a node.
    items[0]->next.set(PtrT<Object>(items[1]));
    EXPECT_EQ(count(node(0), node(1)), 1u);
    items[0]->next.set(PtrT<Object>(items[2]));
    EXPECT_EQ(count(node(0), node(1)), 0u);
    EXPECT_EQ(count(node(0), node(2)), 1u);
    items[0]->next.set(PtrT<Object>(items[4]));
    // The map entry itself must go. An entry left with count 0 would pass the count checks but
    // still be a link to whoever walks the map.
    EXPECT_TRUE(node(0).outLinks.empty());
    // Insert at index 3 of five.
    for (int i = 0; i < 5; ++i) items[1]->children.add(PtrT<Object>(items[2]));
    // Five equal references make one link of count 5, not five links.
    EXPECT_EQ(count(node(1), node(2)), 5u);
    // Inserting at index 3 moves two of the old entries up. They must be counted neither twice nor
    // as gone, so the link to item 2 stays at 5 and item 3 gets 1.
    items[1]->children.add(PtrT<Object>(items[3]), 3);
    EXPECT_EQ(count(node(1), node(2)), 5u);
    EXPECT_EQ(count(node(1), node(3)), 1u);
    // Replace all with empty.
    items[1]->children.clear();
    EXPECT_TRUE(node(1).outLinks.empty());
    EXPECT_TRUE(node(2).inLinks.empty());
    // A ptr field added later links at once, a ptrs field at updateLinks.
    view.addOutLinkField("", "late");
    view.addOutLinkField("", "lates");
    // The field is made on an object that already has a node, with its target given in the
    // constructor, so there is no later set to react to: the watch has to notice the new field
    // itself.
    PtrT<Field> late(new FieldPtr(*items[3], "late", 0, PtrT<Object>(items[0])));
    EXPECT_EQ(count(node(3), node(0)), 1u);
    PtrT<Field> lates(new MFieldPtrs(*items[3], "lates", 0, 1, PtrT<Object>(items[1])));
    EXPECT_EQ(count(node(3), node(1)), 0u);
    // Picks up the multi-valued field that the node had not linked yet. The link of the single
    // pointer field is already there and must not be counted a second time.
    view.updateLinks();
    EXPECT_EQ(count(node(3), node(1)), 1u);
    EXPECT_EQ(count(node(3), node(0)), 1u);
    items[3]->removeField(*late);
    EXPECT_EQ(count(node(3), node(0)), 0u);
}

TEST_F(GraphView, InLinkFieldsRunFromTheReferencedObject) {
    view.addInLinkField("", "owned");
    view.add(toObjs(items), false);
    // Item 0 holds the reference, yet the link runs 1 -> 0: for an in-link field the referenced
    // object is the source.
    items[0]->owned.set(RefT<Object>(items[1]));
    EXPECT_EQ(count(node(1), node(0)), 1u);
    // Unregistering removes the link and the watch too; with a watch left behind, a later change
    // of the field would still be followed.
    view.removeInLinkField("", "owned");
    EXPECT_EQ(count(node(1), node(0)), 0u);
    EXPECT_TRUE(node(0).getWatches().inFields.empty());
}

TEST_F(GraphView, FieldRegisteredTwiceCountsOnce) {
    view.add(toObjs(items), false);
    items[0]->next.set(PtrT<Object>(items[1]));
    // An empty type name matches objects of every type, so next is now covered twice, by "Item"
    // and by "". The count must stay 1, and a change of the field must move the link once.
    view.addOutLinkField("", "next");
    EXPECT_EQ(count(node(0), node(1)), 1u);
    items[0]->next.set(PtrT<Object>(items[2]));
    EXPECT_EQ(count(node(0), node(1)), 0u);
    EXPECT_EQ(count(node(0), node(2)), 1u);
    // The field stays watched through the other registration.
    view.removeOutLinkField("Item", "next");
    EXPECT_EQ(count(node(0), node(2)), 1u);
    // With the second registration gone nothing covers the field any more, and now the link goes.
    view.removeOutLinkField("", "next");
    EXPECT_EQ(count(node(0), node(2)), 0u);
}

TEST_F(GraphView, IsLinkField) {
    // The registry is handed over directly, apart from the fields the view has registered. It
    // lists name on purpose: that is a string field, which cannot be a link even when listed.
    TestGraphView::LinkFieldMap registry{{"Item", {"next", "name"}}, {"", {"owned"}}};
    // An object of a derived type: its next must match the entry for "Item", while its owned
    // matches through the empty type name. Its children field is listed nowhere.
    RefT<SubItem> sub(new SubItem);
    struct Case {
        RefT<Field> field;
        bool expected;
    };
    const Case cases[] = {
        {RefT<Field>(sub->next), true},  {RefT<Field>(items[0]->next), true}, {RefT<Field>(sub->owned), true},
        {RefT<Field>(sub->name), false}, {RefT<Field>(sub->children), false}, {RefT<Field>(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(view.isLinkField(registry, c.field), c.expected);
}

TEST_F(GraphView, GraphQueries) {
    view.add(toObjs(items), false);
    Node *a = &node(0), *b = &node(1), *c = &node(2), *d = &node(3);
    view.link(*a, *b, 1);
    View::NodeSet set{View::NodeRef(a), View::NodeRef(b), View::NodeRef(c)};
    // The call takes the nodes out of the set as it groups them, so the caller's set ends up empty
    // and must be filled anew for another query. Each connected part is represented by one node;
    // for a and b that is the one at the lower address.
    const View::NodeSet reps = TestGraphView::findIsolatedGraphs(set);
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(reps, (View::NodeSet{View::NodeRef(std::min(a, b)), View::NodeRef(c)}));
    // a and c joined only through d outside the set.
    view.link(*c, *d, 1);
    view.link(*a, *d, 1);
    View::NodeSet ac{View::NodeRef(a), View::NodeRef(c)};
    // Links count only between members of the set: a and c both touch d, but d is not a member, so
    // they remain two parts.
    EXPECT_EQ(TestGraphView::findIsolatedGraphs(ac).size(), 2u);

    // Routes: a -> b, b -> c, b -> d (the links above go first).
    view.unlink(*c, *d, 1);
    view.unlink(*a, *d, 1);
    view.link(*b, *c, 1);
    view.link(*b, *d, 1);
    View::NodeSet targets{View::NodeRef(c)}, path, routes;
    // The result holds each node on a way from a to c, both ends included. Node d can be reached
    // from b but leads to no target, so it stays out. The targets come back as given and the path,
    // a working set, comes back empty.
    EXPECT_TRUE(TestGraphView::findAllRoutes(View::NodeRef(a), targets, path, routes));
    EXPECT_EQ(routes, (View::NodeSet{View::NodeRef(a), View::NodeRef(b), View::NodeRef(c)}));
    EXPECT_EQ(targets, View::NodeSet{View::NodeRef(c)});
    EXPECT_TRUE(path.empty());
    View::NodeSet self{View::NodeRef(a)}, selfRoutes;
    // A start that is itself a target gives a route of that one node, without any link.
    EXPECT_TRUE(TestGraphView::findAllRoutes(View::NodeRef(a), self, path, selfRoutes));
    EXPECT_EQ(selfRoutes, View::NodeSet{View::NodeRef(a)});
    view.unlink(*b, *c, 1);
    View::NodeSet none{View::NodeRef(&node(0))};
    // Filled beforehand to show that a search without success leaves the collected routes as they
    // were; callers can gather several searches in one set.
    routes = {View::NodeRef(d)};
    View::NodeSet lone{View::NodeRef(c)};
    EXPECT_FALSE(TestGraphView::findAllRoutes(View::NodeRef(a), lone, path, routes));
    EXPECT_EQ(routes, View::NodeSet{View::NodeRef(d)});
    // Two targets: the route passes through the first to the second.
    view.link(*b, *c, 1);
    View::NodeSet two{View::NodeRef(b), View::NodeRef(c)}, twoRoutes;
    // Reaching b must not end the search, or c behind it would be lost.
    EXPECT_TRUE(TestGraphView::findAllRoutes(View::NodeRef(a), two, path, twoRoutes));
    EXPECT_EQ(twoRoutes, (View::NodeSet{View::NodeRef(a), View::NodeRef(b), View::NodeRef(c)}));
    EXPECT_EQ(two.size(), 2u);
}

TEST_F(GraphView, SplitAndUnsplit) {
    view.add(toObjs(items), false);
    Node &a = node(0), &b = node(1);
    // Without a link there is nothing to split, and with zero nodes asked for, two lines below, an
    // existing link stays whole. Both give an empty list.
    EXPECT_TRUE(view.split(a, b, 1).empty());
    view.link(a, b, 2);
    EXPECT_TRUE(view.split(a, b, 0).empty());
    struct Case {
        int ax, ay, bx, by, sx, sy;
    };
    // The single node is put a third of the way from a to b, not halfway: 0 + 300 / 3 = 100 in the
    // first case, -30 + 60 / 3 = -10 in the second.
    for (const Case& c : {Case{0, 0, 0, 300, 0, 100}, Case{-30, 0, 30, 0, -10, 0}}) {
        view.place(View::NodeRef(&a), c.ax, c.ay);
        view.place(View::NodeRef(&b), c.bx, c.by);
        const std::vector<View::NodeRef> made = view.split(a, b, 1);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(std::make_pair(made[0]->x, made[0]->y), std::make_pair(c.sx, c.sy));
        // The split node passes on the whole count of the link, 2, rather than a share of it.
        EXPECT_EQ(made[0]->outLinks.begin()->second.count, 2u);
        const PtrT<Ko::Kest::GUI::detail::GraphNode> weak(*made[0]);
        view.unsplit(a, b);
        EXPECT_EQ(count(a, b), 2u);
        // The local list still holds the node, so it can be examined after unsplit: it is cut off
        // from b, and the link from a no longer has a chain.
        EXPECT_EQ(made[0]->outLinks.size(), 0u);
        EXPECT_FALSE(a.outLinks.begin()->second.chain);
    }
    // Called once more on a link that is already whole, which must change nothing.
    view.unsplit(a, b);
    EXPECT_EQ(count(a, b), 2u);
}

TEST_F(GraphView, PositionsAndPlacement) {
    view.add(toObjs(items), false);
    // Without animation the position, the start and the target are set together; a start or target
    // left at an old value would let a later animation pull the node back.
    EXPECT_TRUE(view.setPos(PtrT<Object>(items[0]), 10, 20, false));
    const Node& n = node(0);
    EXPECT_EQ(std::vector<int>({n.x, n.y, n.startX, n.startY, n.targetX, n.targetY}),
              std::vector<int>({10, 20, 10, 20, 10, 20}));
    int x = 0, y = 0;
    EXPECT_TRUE(view.getPos(PtrT<Object>(items[0]), x, y));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20));
    EXPECT_TRUE(view.setPos(PtrT<Object>(items[0]), 110, 220, true));
    EXPECT_TRUE(view.isAnimating());
    // An animated move sets the target alone; the node itself stands still until the timer fires.
    EXPECT_EQ(n.x, 10);
    view.setVisible(ObjList{items[0]}, true);
    view.now += Ko::Time(1.0);
    // Half of the 2 s, then the end.
    EXPECT_TRUE(view.setPos(PtrT<Object>(items[0]), 110, 220, true));
    view.now += Ko::Time(1.0);
    view.onQTimerAnimSigTimeout();
    // Two seconds have passed since the first animated move, but the setPos in between started the
    // 2 s afresh, so this is just the halfway point.
    EXPECT_TRUE(view.isAnimating());
    view.finishAnimation();
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(std::make_pair(n.x, n.y), std::make_pair(110, 220));
    // With a time of zero the node jumps to its target at once, even though animation is asked
    // for.
    view.animTime.set(0);
    view.setPos(PtrT<Object>(items[0]), 5, 6, true);
    EXPECT_EQ(std::make_pair(n.x, n.y), std::make_pair(5, 6));
}

TEST_F(GraphView, LayoutKeepsTheAnchor) {
    makeChain(items);
    view.add(toObjs(items), false);
    view.layout();
    EXPECT_FALSE(view.isAnimating()); // no visible node
    // The last item gets a place of its own before anything is shown. The layout must arrange the
    // others relative to it and leave it at 500, 700.
    view.setPos(PtrT<Object>(items[3]), 500, 700, false);
    view.setVisible(ObjList{items[0], items[1], items[2], items[3]}, true);
    view.finishAnimation();
    int x = 0, y = 0;
    view.getPos(PtrT<Object>(items[3]), x, y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(500, 700));
    // The chain runs downwards: y grows from each item to the next.
    for (std::size_t i = 0; i + 1 < items.size(); ++i) EXPECT_LT(node(i).y, node(i + 1).y);
}

TEST_F(GraphView, LayoutRestoresTwoWayLinks) {
    // a <-> b and a three-cycle c -> d -> e -> c with d <-> e.
    Items more = makeItems(3);
    // Seven items in all. Items 0 and 1 point at each other, items 2, 3 and 4 carry the cycle, and
    // 5 and 6 have no links and are laid out along with them.
    items.insert(items.end(), more.begin(), more.end());
    items[0]->next.set(PtrT<Object>(items[1]));
    items[1]->next.set(PtrT<Object>(items[0]));
    items[2]->next.set(PtrT<Object>(items[3]));
    items[3]->next.set(PtrT<Object>(items[4]));
    items[4]->next.set(PtrT<Object>(items[2]));
    items[4]->children.add(PtrT<Object>(items[3]));
    view.add(toObjs(items), false);
    std::map<std::pair<std::size_t, std::size_t>, uint32_t> before;
    // Keeps the pairs with a link and leaves out the zeros, so two maps are equal exactly when
    // links, directions and counts are the same.
    const auto counts = [&] {
        std::map<std::pair<std::size_t, std::size_t>, uint32_t> out;
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = 0; j < items.size(); ++j)
                if (const uint32_t c = count(node(i), node(j))) out[{i, j}] = c;
        return out;
    };
    before = counts();
    // Showing the items runs the layout, which needs a graph without cycles and so has to turn
    // some links round for its work. Comparing the counts shows that each got its direction back
    // and that opposite links were not merged.
    view.setVisible(toObjs(items), true);
    view.finishAnimation();
    EXPECT_EQ(counts(), before);
    // The field changes afterwards find their links.
    items[1]->next.set(PtrT<Object>());
    items[3]->next.set(PtrT<Object>());
    items[0]->next.set(PtrT<Object>());
    items[4]->children.clear();
    items[4]->next.set(PtrT<Object>());
    items[2]->next.set(PtrT<Object>());
    // Each cleared field takes its link away by source and target. A link still lying the wrong
    // way round after the layout would not be found, and would remain here.
    EXPECT_TRUE(counts().empty());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_TRUE(node(i).outLinks.empty());
        EXPECT_TRUE(node(i).inLinks.empty());
    }
}

TEST_F(GraphView, RandomDagLaysOutInLayers) {
    Items many = makeItems(60);
    makeRandomDag(many, 1.5, 7);
    view.add(toObjs(many), false);
    view.setVisible(toObjs(many), true);
    view.finishAnimation();
    // In a graph without cycles every link must point downwards, so each child lies strictly below
    // each of its parents.
    for (const RefT<Item>& item : many)
        for (const PtrT<Object>& child : item->children.get()) EXPECT_LT(view.node(item).y, view.getNode(child)->y);
}

TEST_F(GraphView, ShowSelWithEverythingInViewDoesNothing) {
    view.add(toObjs(items), false);
    view.setVisible(ObjList{items[0]}, true);
    view.finishAnimation();
    node(0).updateGeometry();
    view.place(View::NodeRef(&node(0)), 50, 50);
    view.setSel(ObjList{items[0]});
    view.showSel();
    EXPECT_FALSE(view.isScrolling());
    // The index tells which selected node comes next. A call that finds everything in view must
    // not move it on.
    EXPECT_EQ(view.getShowSelIndex(), 0u);
    // Far outside: the scroll animation starts.
    view.place(View::NodeRef(&node(0)), 5000, 50);
    view.showSel();
    EXPECT_TRUE(view.isScrolling());
}

TEST_F(GraphView, ShowSelWalksFarNodesInReadingOrder) {
    view.add(toObjs(items), false);
    view.setVisible(toObjs(items), true);
    view.finishAnimation();
    view.grab(); // sizes and scroll ranges
    // Three nodes far apart, given in another order than reading order.
    const std::pair<int, int> places[] = {{3000, 2000}, {-3000, 1000}, {0, 4000}, {50, 60}};
    for (std::size_t i = 0; i < items.size(); ++i)
        view.setPos(PtrT<Object>(items[i]), places[i].first, places[i].second, false);
    // A scroll bar clamps its value to its range. The wide range lets the view reach places such
    // as x = -3000.
    view.horizontalScrollBar()->setRange(-10000, 10000);
    view.verticalScrollBar()->setRange(-10000, 10000);
    view.setSel(ObjList{items[0], items[1], items[2]});
    // Runs one showSel to the end of its scroll and returns the index of the selected item whose
    // whole box lies in the viewport, or 99 if none does. The 61 s jump lets a single timer call
    // finish the scroll.
    const auto showNext = [&] {
        view.showSel();
        EXPECT_TRUE(view.isScrolling());
        view.now += Ko::Time(61.0);
        view.onScrollQTimerAnimSigTimeout();
        EXPECT_FALSE(view.isScrolling());
        const int H = view.horizontalScrollBar()->value();
        const int V = view.verticalScrollBar()->value();
        for (std::size_t i = 0; i < 3; ++i) {
            const Node& n = node(i);
            if (H <= n.x - n.w / 2 && n.x + n.w / 2 <= H + view.viewport()->width() && V <= n.y - n.h / 2 &&
                n.y + n.h / 2 <= V + view.viewport()->height())
                return i;
        }
        return std::size_t(99);
    };
    EXPECT_EQ(showNext(), 1u); // y 1000
    EXPECT_EQ(showNext(), 0u); // y 2000
    EXPECT_EQ(showNext(), 2u); // y 4000
    // After the last selected node the walk starts again with the first. Item 3 is not selected
    // and is passed over.
    EXPECT_EQ(showNext(), 1u);
}

TEST_F(GraphView, TooltipsAndOverlappingNodes) {
    view.add(toObjs(items), false);
    view.setVisible(ObjList{items[0], items[1]}, true);
    view.finishAnimation();
    view.grab();
    for (std::size_t i : {0, 1}) view.setPos(PtrT<Object>(items[i]), 100, 100, false);
    // The node painted last (its object at the higher address) is found
    // first.
    Node* top = items[0].get() > items[1].get() ? &node(0) : &node(1);
    EXPECT_EQ(view.find(100, 100).first.get(), top);
    items[0]->comment.set("c0");
    items[1]->comment.set("c1");
    view.setFieldTooltip("comment");
    // Nodes have content coordinates and mouse events viewport coordinates; the difference is the
    // scroll position.
    const QPoint at(100 - view.horizontalScrollBar()->value(), 100 - view.verticalScrollBar()->value());
    // sendEvent delivers at once, so the tooltip can be read straight after the move. No button is
    // held, which makes this a hover and not a drag.
    const auto hover = [&](const QPoint& pos) {
        QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &move);
        return view.toolTip().toStdString();
    };
    view.setToolTip("kept");
    EXPECT_EQ(hover(at), "kept"); // tooltips off
    view.tooltip.set(true);
    EXPECT_EQ(hover(at), top == &node(0) ? "c0" : "c1");
    // Away from any node the tooltip is cleared, so the text of the last node does not linger.
    EXPECT_EQ(hover(at + QPoint(500, 500)), "");
    view.setFieldTooltip("name");
    EXPECT_EQ(hover(at), top == &node(0) ? "i0" : "i1");
    view.setFieldTooltip("next"); // not a string field
    EXPECT_EQ(hover(at), "");
    view.setToolTip("x");
    view.tooltip.set(false);
    // Switching tooltips off clears the present text, whereas a mouse move with tooltips already
    // off leaves it alone, as "kept" showed above.
    EXPECT_EQ(view.toolTip().toStdString(), "");
}

TEST_F(GraphView, RefreshSwitch) {
    // The return value is the previous state, not the new one: the first call gives true, the
    // repeated one false.
    EXPECT_TRUE(view.setRefresh(false));
    EXPECT_FALSE(view.canRefresh());
    EXPECT_FALSE(view.setRefresh(false));
    {
        View::RefreshGuard guard(view);
        EXPECT_FALSE(view.canRefresh());
    }
    // The guard puts back the state it found. Refresh was already off, so it must stay off after
    // the guard; switching it on blindly would break nested use.
    EXPECT_FALSE(view.canRefresh());
    EXPECT_FALSE(view.setRefresh(true));
    EXPECT_TRUE(view.canRefresh());
}

TEST_F(GraphView, MoveDuringAnimationRestartsTheClock) {
    view.add(toObjs(items), false);
    view.setVisible(ObjList{items[0], items[1]}, true);
    view.finishAnimation();
    view.setPos(PtrT<Object>(items[0]), 0, 0, false);
    view.setPos(PtrT<Object>(items[1]), 0, 0, false);
    view.setPos(PtrT<Object>(items[0]), 100, 0, true);
    view.now += Ko::Time(1.0);
    view.onQTimerAnimSigTimeout();
    EXPECT_EQ(node(0).x, 50);
    // The new target for item 1 restarts the clock for both nodes, but item 0 keeps its old start
    // 0. One second later it is therefore at 50 again; starting from its current 50 it would be at
    // 75.
    view.setPos(PtrT<Object>(items[1]), 0, 200, true);
    view.now += Ko::Time(1.0);
    view.onQTimerAnimSigTimeout();
    EXPECT_EQ(node(0).x, 50); // again from its start, halfway
    EXPECT_EQ(node(1).y, 100);
    // The clock has run 1 s since the restart. It stands at 31 s after the next step, still
    // moving, and at 60 s after the one after that, which ends the animation; with the full 100 s
    // it would go on.
    view.animTime.set(100); // clamped to 60 s
    view.now += Ko::Time(30.0);
    view.onQTimerAnimSigTimeout();
    EXPECT_TRUE(view.isAnimating());
    view.now += Ko::Time(29.0);
    view.onQTimerAnimSigTimeout();
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(node(0).x, 100);
}

TEST_F(GraphView, RandomLinkSequenceKeepsChains) {
    view.add(toObjs(items), false);
    // A fixed seed makes the sequence repeatable, so a failure comes back at the same step.
    std::minstd_rand random(3);
    std::uniform_int_distribution<int> pick(0, 3), op(0, 4);
    for (int step = 0; step < 2000; ++step) {
        Node& a = node(pick(random));
        Node& b = node(pick(random));
        // Unlinking, splitting, unsplitting and reverting are tried on existing links alone.
        // Splitting and reverting also leave out links from a node to itself, and reverting those
        // with a link the other way.
        const bool linked = count(a, b) > 0;
        switch (op(random)) {
            case 0: view.link(a, b, 1); break;
            case 1:
                if (linked) view.unlink(a, b, 1);
                break;
            case 2:
                if (linked && &a != &b) view.split(a, b, 2);
                break;
            case 3:
                if (linked) view.unsplit(a, b);
                break;
            case 4:
                if (linked && &a != &b && !count(b, a)) view.revertLink(a, b);
                break;
        }
        for (std::size_t i = 0; i < items.size(); ++i)
            for (const auto& [key, out] : node(i).outLinks) {
                // The key is a weak pointer; null would mean a link to a node that is gone.
                ASSERT_TRUE(key);
                const auto in = key->inLinks.find(PtrT<Ko::Kest::GUI::detail::GraphNode>(node(i)));
                ASSERT_NE(in, key->inLinks.end());
                // Both ends store the count, and each operation has to change both. This holds
                // after every step, also while links are split.
                ASSERT_EQ(in->second.count, out.count);
            }
    }
}

} // namespace

namespace {

/// A view with two shown nodes side by side, laid out and painted once.
struct Events : GraphView {
    // Items 2 and 3 have nodes but stay hidden, for the tests that show them. Ending the animation
    // puts the nodes at their final places, and the grab paints once, which settles sizes and
    // scroll ranges before any event is sent.
    Events() {
        view.add(toObjs(items), false);
        view.setVisible(ObjList{items[0], items[1]}, true);
        view.finishAnimation();
        view.grab();
    }
    // The centre of a node in viewport coordinates, as mouse events need it. It must be asked for
    // again after any scroll or layout.
    QPoint at(std::size_t i) {
        return QPoint(node(i).x - view.horizontalScrollBar()->value(), node(i).y - view.verticalScrollBar()->value());
    }
    // The press names the button as held, the release does not, as Qt itself reports them. Mouse
    // events go to the viewport, key events to the view.
    void click(Qt::MouseButton button, const QPoint& pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent press(QEvent::MouseButtonPress, pos, button, button, modifiers);
        QCoreApplication::sendEvent(view.viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pos, button, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(view.viewport(), &release);
    }
    void key(int k, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, k, modifiers);
        QCoreApplication::sendEvent(&view, &event);
    }
    std::vector<bool> selected() {
        std::vector<bool> out;
        for (std::size_t i = 0; i < items.size(); ++i) out.push_back(node(i).isSelected());
        return out;
    }
};

TEST_F(Events, SelectAllKeys) {
    view.setSel(ObjList{items[3]});
    Recorder rec(view);
    key(Qt::Key_A, Qt::ControlModifier);
    // Select all takes the visible nodes and replaces the old selection, so hidden item 3 loses
    // its mark.
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false, false}));
    key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(rec.events, (std::vector<std::string>{"sel", "sel"}));
    key(Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(rec.events.size(), 2u);
}

TEST_F(Events, ClicksSelect) {
    Recorder rec(view);
    click(Qt::LeftButton, at(0));
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, false}));
    click(Qt::LeftButton, at(1), Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false, false}));
    click(Qt::LeftButton, at(0), Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false, false}));
    // A point near the corner with no node under it: a plain click there clears the selection.
    click(Qt::LeftButton, QPoint(1, 1));
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(rec.events.size(), 4u);
    click(Qt::MiddleButton, at(0));
    EXPECT_EQ(rec.events.size(), 4u);
    View::SigPopupMenuData menu;
    Signal::Connection c = view.SigPopupMenu.connect([&](const View::SigPopupMenuData& d) { menu = d; });
    click(Qt::RightButton, at(1));
    // The handler refers to the local menu data, so it is cut off before that goes out of scope.
    c.disconnect();
    EXPECT_EQ(QPoint(menu.x, menu.y), at(1));
    // A right click on a node that is selected already opens the menu without touching the
    // selection or sending a signal.
    EXPECT_EQ(selected(), (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(rec.events.size(), 4u);
}

TEST_F(Events, DragStartsAtTheStartDistance) {
    // The other node is selected. Dragging the unselected item 0 must select it alone and carry it
    // alone, not the old selection.
    view.setSel(ObjList{items[1]});
    const QPoint start = at(0);
    QMouseEvent press(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &press);
    const int d = QApplication::startDragDistance();
    QMouseEvent near(QEvent::MouseMove, start + QPoint(d - 1, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &near);
    EXPECT_EQ(view.drags, 0);
    // The distance is the sum of both axes, and reaching it is enough. For d = 10 the offset is
    // (9, 1): 9 + 1 = 10 starts the drag, although the straight line is just about 9.06.
    QMouseEvent far(QEvent::MouseMove, start + QPoint(d - 1, 1), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &far);
    ASSERT_EQ(view.drags, 1);
    EXPECT_TRUE(view.dragMime->hasFormat("Ko::Kest::Object::Ref"));
    EXPECT_TRUE(view.dragMime->hasFormat("Ko::Kest::Object::Copy::Ref"));
    EXPECT_EQ(view.getDropObjs(*view.dragMime), ObjList{items[0]});
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(Events, DropShowsHiddenObjectsAlongRoutes) {
    // 0 -> 2 -> 3 with 2 and 3 hidden: dropping 3 shows 2 on the way.
    items[0]->next.set(PtrT<Object>(items[2]));
    items[2]->next.set(PtrT<Object>(items[3]));
    const ObjList dropped{items[3]};
    // An object the view has no node for; a drag with nothing else in it is refused, like the
    // plain text.
    const ObjList unheld{RefT<Object>(new Item)};
    std::unique_ptr<QMimeData> mime(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &dropped));
    std::unique_ptr<QMimeData> other(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &unheld));
    QMimeData plain;
    plain.setText("x");
    for (QMimeData* data : {other.get(), &plain}) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted());
    }
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    // The source offers copy and link, and the view settles on link: dropping shows objects it
    // already holds and makes no new ones.
    EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
    Recorder rec(view);
    QDropEvent drop(QPointF(5, 5), Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &drop);
    EXPECT_TRUE(node(2).visible);
    EXPECT_TRUE(node(3).visible);
    // The dropped object and the one on the way to it are announced together in one signal. Item 2
    // is shown for the route's sake and is not selected.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"insert 2", "sel"}));
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(view.isAnimating());
    view.finishAnimation();
    EXPECT_LT(node(2).y, node(3).y);
    // The mime data leads to its objects only until they are withdrawn; the same data gives an
    // empty list afterwards.
    Ko::Kest::GUI::withdrawObjs(dropped);
    Ko::Kest::GUI::withdrawObjs(unheld);
    EXPECT_TRUE(view.getDropObjs(*mime).empty());
}

TEST_F(Events, DropOfShownOrUnlinkedObjects) {
    struct Case {
        std::vector<std::size_t> dropped;
        std::vector<bool> visibleAfter;
        bool laysOut;
    };
    const Case cases[] = {
        {{0, 1}, {true, true, false, false}, false}, // all shown: select only
        {{2, 3}, {true, true, true, true}, true},    // two unlinked hidden objects
    };
    // Both cases run on the same view, so the second starts with items 0 and 1 visible, which is
    // why its expected result shows all four.
    for (const Case& c : cases) {
        ObjList dropped;
        for (std::size_t i : c.dropped) dropped.push_back(items[i]);
        std::unique_ptr<QMimeData> mime(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &dropped));
        QDragEnterEvent enter(QPoint(5, 5), Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::LinkAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &drop);
        Ko::Kest::GUI::withdrawObjs(dropped);
        std::vector<bool> visible;
        for (std::size_t i = 0; i < items.size(); ++i) visible.push_back(node(i).visible);
        EXPECT_EQ(visible, c.visibleAfter);
        EXPECT_EQ(view.isAnimating(), c.laysOut);
        for (std::size_t i : c.dropped) EXPECT_TRUE(node(i).isSelected());
        // Ends the layout animation, so that the next round's isAnimating speaks for its own drop.
        view.finishAnimation();
    }
}

TEST_F(Events, BackLinkPassesRightOfItsTarget) {
    // 1 -> 0 with 0 placed beside 1: a back link, drawn around the target.
    items[1]->next.set(PtrT<Object>(items[0]));
    view.setPos(PtrT<Object>(items[0]), 60, 100, false);
    view.setPos(PtrT<Object>(items[1]), 250, 100, false);
    view.grab(); // scroll ranges
    const QImage image = view.grab().toImage();
    const Node& t = node(0);
    // The grabbed image covers the whole widget, frame included, so the viewport's offset in it is
    // added and the scroll position taken off.
    const QPoint origin(view.viewport()->x() - view.horizontalScrollBar()->value(),
                        view.viewport()->y() - view.verticalScrollBar()->value());
    // The vertical run right of the target, p = 2 beyond its box.
    const QPoint right = origin + QPoint(t.x + t.w / 2 + 2, t.y);
    // The line is black, as is the default frame colour, but this point lies 2 pixels outside the
    // frame. Three pixels further right the background must show again, so it is a thin line and
    // not a filled area.
    EXPECT_EQ(image.pixelColor(right).rgb() & 0xFFFFFF, 0u);
    EXPECT_NE(image.pixelColor(right + QPoint(3, 0)).rgb() & 0xFFFFFF, 0u);
}

TEST_F(Events, ShowLinkedInLinesSourcesUp) {
    items[2]->next.set(PtrT<Object>(items[0]));
    items[3]->next.set(PtrT<Object>(items[0]));
    Recorder rec(view);
    view.showLinkedIn(View::NodeRef(&node(0)));
    EXPECT_TRUE(node(2).visible);
    EXPECT_TRUE(node(3).visible);
    EXPECT_EQ(rec.events, std::vector<std::string>{"insert 2"});
    // The row lies above the target with a gap of 8. If both nodes are 52 high, the centres are 26
    // + 8 + 26 = 60 apart; the source's half height is rounded up, so an odd height does not eat
    // into the gap.
    const int rowY = node(0).y - node(0).h / 2 - 8 - (node(2).h + 1) / 2;
    EXPECT_EQ(node(2).y, rowY);
    EXPECT_EQ(node(3).y, rowY);
    // The row follows the key order of the in-links: the order the nodes
    // were made in.
    const bool firstLeft = node(2).creation < node(3).creation;
    EXPECT_EQ(node(2).x < node(3).x, firstLeft);
    // The same gap of 8 lies between neighbours: for two nodes 62 wide the centres are 62 + 8 = 70
    // apart.
    EXPECT_EQ(std::abs(node(2).x - node(3).x), (node(2).w + node(3).w) / 2 + 8);
}

TEST_F(Events, ScrollbarsWithoutNodes) {
    view.clear();
    view.updateScrollbars();
    EXPECT_EQ(view.horizontalScrollBar()->minimum(), -8);
    // Without nodes the content shrinks to the origin with a border of 8 on each side. For a width
    // of 400 the maximum would be 8 - 400 = -392, below the minimum, so it is raised to -8 and the
    // bar cannot move.
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), std::max(-8, 8 - view.width()));
    EXPECT_EQ(view.verticalScrollBar()->minimum(), -8);
    view.scrollTo({});
    EXPECT_FALSE(view.isScrolling());
}

TEST_F(Events, DragPixmapShowsSixteen) {
    Items many = makeItems(20);
    view.add(toObjs(many), false);
    view.setVisible(toObjs(many), true);
    view.finishAnimation();
    view.setSel(toObjs(many));
    const QPoint start = QPoint(view.node(many[0]).x - view.horizontalScrollBar()->value(),
                                view.node(many[0]).y - view.verticalScrollBar()->value());
    QMouseEvent press(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &press);
    QMouseEvent far(QEvent::MouseMove, start + QPoint(40, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &far);
    ASSERT_EQ(view.drags, 1);
    ObjList first(many.begin(), many.begin() + 16);
    ObjList dragged = view.getDropObjs(*view.dragMime);
    // The mime data carries all 20 objects; the limit of 16 concerns the picture alone, whose size
    // is therefore compared with a layout of the first 16.
    ASSERT_EQ(dragged.size(), 20u);
    dragged.resize(16);
    EXPECT_EQ(view.dragPixmap.size(),
              Ko::Kest::GUI::layoutItemList(dragged, "name", true, false, view.font(), 2, 2, view.getIconSize()));
}

TEST_F(Events, PaintsBackgroundLinksAndBoxes) {
    view.clear();
    view.resize(200, 150);
    QImage image = view.grab().toImage();
    // The background runs from colorBg0 at the top to colorBg1 at the bottom. Blue tells them
    // apart, 200 against 255, and the bounds leave room for points a few pixels inside the edges.
    const QColor top = image.pixelColor(100, 3);
    const QColor bottom = image.pixelColor(100, 146);
    EXPECT_GT(top.red(), 250);
    EXPECT_LT(top.blue(), 215);
    EXPECT_GT(bottom.blue(), 240);
    view.setEnabled(false);
    image = view.grab().toImage();
    // A disabled view takes the palette's window colour instead of its own background.
    EXPECT_NEAR(image.pixelColor(100, 3).blue(), view.palette().color(QPalette::Window).blue(), 8);
    view.setEnabled(true);
    // A selected box's fill.
    Items one = makeItems(1);
    view.add(toObjs(one), false);
    view.setVisible(toObjs(one), true);
    view.finishAnimation();
    view.setSel(toObjs(one));
    image = view.grab().toImage();
    const Node& n = view.node(one[0]);
    // A point 3 pixels inside the right edge and just below the icon's row, where neither icon nor
    // text covers the fill.
    const QPoint inBox(n.x - view.horizontalScrollBar()->value() + n.w / 2 - 3,
                       n.y - view.verticalScrollBar()->value() + view.getIconSize() / 2 + 1);
    EXPECT_EQ(image.pixelColor(inBox + QPoint(view.viewport()->x(), view.viewport()->y())), QColor(192, 224, 255));
}

TEST_F(Events, StyleChangeRestoresColoursWithoutStyleSheet) {
    view.setProperty("colorBg0", QColor(1, 2, 3));
    view.setProperty("colorSelNode", QColor(1, 2, 3));
    // Sent by hand, as no style really changes. Without a style sheet the view answers by
    // restoring its default colours.
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(&view, &change);
    EXPECT_EQ(view.property("colorBg0").value<QColor>(), QColor(255, 248, 200));
    EXPECT_EQ(view.property("colorSelNode").value<QColor>(), QColor(192, 224, 255));
    // With a style sheet the colours are the sheet's business.
    app.setStyleSheet("QAbstractScrollArea { }");
    view.setProperty("colorBg0", QColor(1, 2, 3));
    QCoreApplication::sendEvent(&view, &change);
    EXPECT_EQ(view.property("colorBg0").value<QColor>(), QColor(1, 2, 3));
    // The application is shared by all tests, so a sheet left set would change how later views are
    // drawn.
    app.setStyleSheet(QString());
}

TEST_F(Events, PaintMeasuresVisibleNodesOnly) {
    view.setFieldName("comment"); // every label changes
    EXPECT_TRUE(view.isGeometryStale());
    EXPECT_TRUE(node(0).isLabelChanged());
    view.grab();
    EXPECT_FALSE(view.isGeometryStale());
    EXPECT_FALSE(node(0).isLabelChanged());
    // Item 2 is hidden and was not measured, so its label keeps the mark and is still due for
    // measuring when it is shown.
    EXPECT_TRUE(node(2).isLabelChanged());
}

} // namespace
