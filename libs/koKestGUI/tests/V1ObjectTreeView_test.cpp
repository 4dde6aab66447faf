// The widget of the first object tree model: updates applied by painting,
// the deferred selection signal, selection and expansion saved and
// restored, the drop action from the keyboard, drops sent as events, and
// double clicks (offscreen).
#include <koKestGUI/itemmodel/ObjectTreeView.h>

#include "support/Annotations.h"

#include <koKestGUI/ObjectMimeData.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTest/QtApp.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::GUI::V1::ObjectTreeModel;
using Ko::Kest::GUI::V1::ObjectTreeView;
using ObjList = std::vector<RefT<Object>>;

/// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    // A filter sees only the events sent to its own widget, so a view and its viewport need one
    // counter each. Qt removes the filter when the counter is destroyed, so the counter may go
    // before the widget.
    explicit PaintCounter(QWidget& w) { w.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False lets the event travel on to the widget. True would swallow the paint, and with it
        // the updates that painting applies.
        return false;
    }
};

// The member order matters: the application must exist before any widget is made, and model is a
// reference into view, so it follows view.
struct View : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    ObjectTreeView view;
    ObjectTreeModel& model = view.getModel();
    RefT<Node> a{new Node("a")}, b{new Node("b")}, c{new Node("c")}, d{new Node("d")};
    int selChanges = 0;
    Ko::Signal::Connection selConnection;

    // With the type name off and "name" as the label field, a node's row reads just its quoted
    // name, such as 'c'. The fixed size gives the rows real rectangles for the mouse and drop
    // tests.
    View() {
        view.setFieldName("name");
        view.setTypeName(false);
        view.resize(300, 400);
        selConnection = view.sigSelChange.connect([this](const SigVoidData&) { ++selChanges; });
    }
    // The slot captures this and counts in selChanges, so it is cut off before the members are
    // destroyed.
    ~View() override { selConnection.disconnect(); }

    // Walks down from the root index, one row number per level; an empty list gives the root
    // itself. Below a node, row 3 is its list field rs, so {0, 3, 0} is the first entry of rs in
    // the first top-level object. Ask again after an update, since a plain QModelIndex is not kept
    // current.
    QModelIndex at(std::vector<int> pos) const {
        QModelIndex index = view.rootIndex();
        for (int i : pos) index = model.index(i, 0, index);
        return index;
    }
    std::vector<Path> sel() const {
        std::vector<Path> paths;
        view.getSel(paths);
        return paths;
    }
    /// Paints the viewport, which applies the model's pending updates.
    void paint() { (void)view.viewport()->grab(); }
    // Paints first so that the rectangle belongs to the updated rows. The result is in viewport
    // coordinates, as events sent to the viewport need.
    QPoint centre(const QModelIndex& index) {
        paint();
        return view.visualRect(index).center();
    }
};

TEST_F(View, ANewViewShowsNothing) {
    EXPECT_EQ(view.rootIndex(), model.index(0, 0, QModelIndex()));
    EXPECT_EQ(model.rowCount(view.rootIndex()), 0);
    EXPECT_TRUE(sel().empty());
    std::vector<int> rows;
    view.getExpandedRows(rows);
    EXPECT_TRUE(rows.empty());
    view.addRow(a, 0);
    // Clearing takes away the top-level rows but keeps the root index, which stays row 0 of the
    // model.
    view.clear();
    EXPECT_EQ(view.rootIndex(), model.index(0, 0, QModelIndex()));
    EXPECT_EQ(model.rowCount(view.rootIndex()), 0);
}

TEST_F(View, UpdatesWaitForThePaint) {
    a->rs.set({RefT<Object>(b)});
    view.addRow(a, 0);
    // A number opens that row and steps into it, and -1 steps back out. Here row 0 opens, then its
    // child 3, then both levels are closed off.
    view.expandRows({0, 3, -1, -1});
    ASSERT_EQ(model.rowCount(at({0, 3})), 1);
    view.show();
    QCoreApplication::processEvents();
    // Made only after the first show has been processed, so that the initial paints are not
    // counted.
    PaintCounter onView(view), onViewport(*view.viewport());

    // Both changes fall between two paints. The list ends with one entry, as it began, so the
    // label 'c' shows that the later value arrived.
    a->rs.set({RefT<Object>(b), RefT<Object>(c)});
    a->rs.set({RefT<Object>(c)});
    EXPECT_EQ(model.rowCount(at({0, 3})), 1) << "not yet";
    view.requestUpdate();
    QCoreApplication::processEvents();
    EXPECT_EQ(onViewport.paints, 1) << "two update signals, one repaint";
    EXPECT_EQ(onView.paints, 0) << "requestUpdate while a repaint was pending";
    EXPECT_EQ(model.data(at({0, 3, 0})).toString(), "'c'");

    // Nothing is pending now, so this request does repaint, and it reaches the view itself instead
    // of the viewport.
    view.requestUpdate();
    QCoreApplication::processEvents();
    EXPECT_EQ(onView.paints, 1);
    view.hide();
}

TEST_F(View, SelectionChangesOfTheUpdateAreReportedAfterThePaint) {
    a->rs.set({RefT<Object>(b), RefT<Object>(c)});
    view.addRow(a, 0);
    // The path starts at a and steps to entry 1 of rs, which is c.
    Path pathC(*a);
    pathC.pushValue(a->rs, 1);
    view.setSel({pathC});
    EXPECT_EQ(selChanges, 1) << "at once";
    ASSERT_EQ(sel().size(), 1u);
    EXPECT_TRUE(sel()[0] == pathC);
    EXPECT_FALSE(view.isExpanded(at({0}))) << "selected without opening";

    // Dropping entry 1 removes the selected row at the next paint. The grab paints directly
    // without running the event loop, so the signal is still outstanding until processEvents()
    // delivers it.
    a->rs.set({RefT<Object>(b)});
    paint();
    EXPECT_EQ(selChanges, 1) << "not during the paint";
    EXPECT_TRUE(sel().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(selChanges, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(selChanges, 2) << "once";
}

TEST_F(View, SelectionByPaths) {
    view.addRow(a, 0);
    view.addRow(b, 1);
    Path field(*a);
    field.pushField(a->p);
    view.setSel({Path(*b), field});
    std::vector<Path> paths;
    // getSel() appends and does not clear, so two calls on two selected rows give four paths. The
    // order within a call is left open, but the second call must repeat the first: entry 2 equals
    // entry 0.
    view.getSel(paths);
    view.getSel(paths);
    ASSERT_EQ(paths.size(), 4u) << "appended twice";
    EXPECT_TRUE(paths[0] == Path(*b) || paths[0] == field);
    EXPECT_TRUE(paths[2] == paths[0]);

    // A field step that no row shows selects nothing for its path.
    view.addAcceptedField("Node", "rs");
    // With rs as the accepted field of Node, the row of p is gone. The path to it finds nothing,
    // yet the other path in the same list must still be selected.
    Path missing(*a);
    missing.pushField(a->p);
    view.setSel({missing, Path(*b)});
    ASSERT_EQ(sel().size(), 1u);
    EXPECT_TRUE(sel()[0] == Path(*b));
    view.showSel();

    view.setSel({});
    EXPECT_TRUE(sel().empty());
}

// Five of the six rows show the same object a, so open states have to be kept by position: opening
// row 1 must not open rows 0, 3 or 4.
struct Expansion : View {
    RefT<ViewPos> leaf{new ViewPos("leaf")};
    Expansion() {
        // Six top-level rows; row 2 has no children.
        for (int i = 0; i < 6; ++i) view.addRow(i == 2 ? PtrT<Object>(leaf) : PtrT<Object>(a), std::size_t(i));
    }
    std::vector<int> expandedTop() {
        std::vector<int> rows;
        for (int i = 0; i < 6; ++i)
            if (view.isExpanded(at({i}))) rows.push_back(i);
        return rows;
    }
};

TEST_F(Expansion, RoundTrip) {
    // Row 1 opens with its children 0 and 3, each closed by its own -1; the next -1 leaves row 1,
    // and 5 is then read as a top-level row again.
    view.expandRows({1, 0, -1, 3, -1, -1, 5, -1});
    EXPECT_EQ(expandedTop(), (std::vector<int>{1, 5}));
    EXPECT_TRUE(view.isExpanded(at({1, 0})));
    EXPECT_TRUE(view.isExpanded(at({1, 3})));
    EXPECT_TRUE(view.isExpanded(view.rootIndex()));
    // The 42 shows that the rows are appended. What follows it equals the list given to
    // expandRows(), so a saved list can be fed back as it is.
    std::vector<int> rows{42};
    view.getExpandedRows(rows);
    EXPECT_EQ(rows, (std::vector<int>{42, 1, 0, -1, 3, -1, -1, 5, -1}));
}

TEST_F(Expansion, RowsThatAreGoneAreSkipped) {
    struct Case {
        const char* what;
        std::vector<int> list;
        std::vector<int> expanded;
    };
    // Skipping has to keep count of the nesting. In {7, 1, 2, -1, -1, -1, 4, -1}, three numbers go
    // down and three -1 come back up, so 4 is a top-level row; stopping at the first -1 would
    // misplace it. Lists cut short simply end.
    const Case cases[] = {
        {"empty: the root alone", {}, {}},
        {"a child that is gone", {2, 0, -1, -1, 5, -1}, {2, 5}},
        {"a row past the end", {7, -1, 5, -1}, {5}},
        {"a row past the end with children", {7, 1, 2, -1, -1, -1, 4, -1}, {4}},
        {"ends inside a skipped row", {2, 0}, {2}},
        {"ends at a row past the end", {7}, {}},
        {"no closing entry", {1, 0}, {1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Clears what the case before opened. Even the empty list must leave the root open
        // afterwards.
        view.collapseAll();
        view.expandRows(k.list);
        EXPECT_TRUE(view.isExpanded(view.rootIndex()));
        EXPECT_EQ(expandedTop(), k.expanded);
    }
}

struct Drops : View {
    ObjList dragged;
    std::unique_ptr<QMimeData> mime;
    std::vector<Qt::DropAction> drops;
    bool fail = false;
    Ko::Signal::Connection dropConnection;

    // Row 0 is opened so that its field rows can be drop targets. The slot notes the action before
    // it may throw, so a failed drop is counted in drops as well.
    Drops() {
        dragged = {RefT<Object>(d)};
        mime.reset(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &dragged));
        view.setAcceptDrops(true);
        view.setDefaultDropAction(Qt::LinkAction);
        view.addRow(a, 0);
        view.expandRows({0, -1});
        dropConnection = view.sigDrop.connect([this](const ObjectTreeModel::SigDropData& data) {
            drops.push_back(data.action);
            if (fail) throw std::runtime_error("drop");
        });
    }
    // The slot uses members of this fixture, so it is disconnected before they go.
    ~Drops() override {
        dropConnection.disconnect();
        Ko::Kest::GUI::withdrawObjs(dragged);
    }
};

TEST_F(Drops, TheKeyboardChoosesTheAction) {
    const QPoint pos = centre(at({0, 3}));
    struct Case {
        Qt::DropActions allowed;
        Qt::KeyboardModifiers keys;
        Qt::DropAction action;
    };
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const Qt::DropActions copyLink = Qt::CopyAction | Qt::LinkAction;
    QDragEnterEvent enter(pos, all, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    // One modifier picks its action if the view allows it. Otherwise the default, link, applies:
    // with no key, with Shift while move is not allowed, and with two keys at once.
    const Case cases[] = {
        {all, Qt::ShiftModifier, Qt::MoveAction},      {all, Qt::ControlModifier, Qt::CopyAction},
        {all, Qt::AltModifier, Qt::LinkAction},        {all, Qt::NoModifier, Qt::LinkAction},
        {copyLink, Qt::ShiftModifier, Qt::LinkAction}, {all, Qt::ControlModifier | Qt::ShiftModifier, Qt::LinkAction},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.keys));
        view.setDropActions(k.allowed);
        // The event offers all three actions every time, so only the view's own setting can rule
        // out the move in the copyLink case.
        QDragMoveEvent move(pos, all, mime.get(), Qt::LeftButton, k.keys);
        QApplication::sendEvent(view.viewport(), &move);
        EXPECT_EQ(move.dropAction(), k.action);
        EXPECT_EQ(move.proposedAction(), k.action);
    }
    view.setDropActions(all);
    // Control makes the handler see a copy, while the event goes back with the link. Qt hands that
    // last action to the drag source, and sources commonly delete their data on a move.
    QDropEvent drop(pos, all, mime.get(), Qt::LeftButton, Qt::ControlModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], Qt::CopyAction) << "the model gets the chosen action";
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::LinkAction) << "the source is told the default";
    EXPECT_TRUE(a->rs.get().empty()) << "the handlers change the model, not the view";
}

TEST_F(Drops, AFailedDropIsNotAccepted) {
    const QPoint pos = centre(at({0, 3}));
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(pos, all, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Starts out ignored, so acceptance afterwards can only come from the view.
    enter.ignore();
    QApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted()) << "the model lists no formats; moves decide";

    fail = true;
    // The handler's exception must end inside the view, as Qt's event delivery cannot carry it.
    // What remains is the message on stderr and an event left unaccepted.
    testing::internal::CaptureStderr();
    QDropEvent drop(pos, all, mime.get(), Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(view.viewport(), &drop);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(drops.size(), 1u);
    EXPECT_FALSE(drop.isAccepted()) << "the source must not see a move done";
    EXPECT_NE(err.find("ObjectTreeModel::dropMimeData()"), std::string::npos) << err;

    // Onto the object row with fields shown: refused, nothing emitted.
    fail = false;
    // The count of drops stays at 1, which is the failed drop from before.
    QDropEvent onObject(centre(at({0})), all, mime.get(), Qt::LeftButton, Qt::NoModifier);
    onObject.ignore();
    QApplication::sendEvent(view.viewport(), &onObject);
    EXPECT_FALSE(onObject.isAccepted());
    EXPECT_EQ(drops.size(), 1u);
}

TEST_F(View, OnlyALeftDoubleClickIsAnnounced) {
    view.addRow(a, 0);
    std::vector<QPoint> clicks;
    auto h = view.sigDoubleClick.connect(
        [&](const ObjectTreeView::SigDoubleClickData& data) { clicks.push_back(data.pos); });
    const QPoint pos = centre(at({0}));
    // The left button comes last, and all three clicks share one position, so it is the count of 1
    // that shows the others were passed over.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
        QMouseEvent event(QEvent::MouseButtonDblClick, pos, button, button, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
    h.disconnect();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0], pos);
    // QTreeView opens a row on a double click by default; here the row has field rows below it and
    // still stays closed.
    EXPECT_FALSE(view.isExpanded(at({0})));
}

} // namespace
