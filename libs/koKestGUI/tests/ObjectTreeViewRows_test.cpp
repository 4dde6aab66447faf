// The rows of the object tree view: lazy building, following the model and
// reusing rows, paths and the search by path.
#include <koKestGUI/ObjectTreeView.h>

#include <koKestGUI/ObjectMimeData.h>

#include "support/Annotations.h"
#include "support/TreeFixture.h"

#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::Object;
using Ko::Kest::GUI::ObjectTreeView;
using RowPtr = ObjectTreeView::RowPtr;
using Strings = std::vector<std::string>;

struct Rows : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestTreeView view;
    RefT<Node> a{new Node("a")}, b{new Node("b")}, c{new Node("c")};

    Rows() {
        view.setTypeName(false);
        view.setNameField("name");
        view.resize(300, 400);
    }
    /// A with its fields p, r, ps, rs as the only top-level row.
    RowPtr topA() {
        view.addRow(a, 0);
        view.refresh();
        return view.at({0});
    }
};

TEST_F(Rows, ClosedObjectRowCountsOpenedMakesFieldRowsInOrder) {
    RowPtr row = topA();
    EXPECT_EQ(label(*row), "'a'");
    EXPECT_EQ(row->getNumChildRows(), 4u);
    EXPECT_TRUE(row->getChildRows().empty());
    row->open(true);
    EXPECT_EQ(texts(*row), (Strings{"p", "r", "ps", "rs"}));
    // Field rows: no icon, and the text stays the name they were made with.
    EXPECT_TRUE(row->getChildRows()[0]->getIcon().isNull());
}

TEST_F(Rows, AcceptedFieldsLimitTheFieldRows) {
    view.addAcceptedField("Node", "p");
    view.addAcceptedField("Node", "rs");
    view.addAcceptedField("Node", "i"); // not a link field
    RowPtr row = topA();
    EXPECT_EQ(row->getNumChildRows(), 2u);
    row->open(true);
    EXPECT_EQ(texts(*row), (Strings{"p", "rs"}));
}

TEST_F(Rows, HiddenFieldRowsAreBuiltByAClosedRowAndShowTheirObjects) {
    view.setHideFields(true);
    a->p.set(PtrT<Object>(b));
    RowPtr row = topA();
    ASSERT_FALSE(row->isOpen());
    updateRow(*row, false);
    EXPECT_TRUE(row->getChildRows().empty());
    updateRow(*row, true);
    ASSERT_EQ(texts(*row), (Strings{"p", "r", "ps", "rs"}));
    RowPtr p = row->getChildRows()[0];
    EXPECT_TRUE(p->isHidden());
    updateRow(*p, true);
    EXPECT_EQ(texts(*p), (Strings{"'b'"}));
}

TEST_F(Rows, PointerChildFollowsTheValue) {
    a->p.set(PtrT<Object>(b));
    RowPtr row = topA();
    row->open(true);
    RowPtr p = row->getChildRows()[0];
    p->open(true);
    RowPtr child = p->getChildRows().at(0);
    EXPECT_EQ(label(*child), "'b'");
    child->open(true);

    // The same object again keeps the row and its open state.
    a->p.set(PtrT<Object>(b));
    updateRow(*p, true);
    EXPECT_EQ(p->getChildRows().at(0), child);
    EXPECT_TRUE(child->isOpen());

    // Another object replaces it.
    a->p.set(PtrT<Object>(c));
    updateRow(*p, true);
    ASSERT_NE(p->getChildRows().at(0), child);
    EXPECT_EQ(label(*p->getChildRows()[0]), "'c'");

    // The object dies: a void row.
    child = p->getChildRows()[0];
    c = RefT<Node>();
    EXPECT_TRUE(static_cast<ObjectTreeView::VoidRow&>(*child).isLost());
    updateRow(*p, true);
    EXPECT_EQ(texts(*p), (Strings{"void"}));
}

TEST_F(Rows, ListRowsKeepTheRowsOfRemainingValues) {
    a->rs.set({RefT<Object>(b), RefT<Object>(c), RefT<Object>(new Node("d"))});
    RowPtr row = topA();
    row->open(true);
    RowPtr rs = row->getChildRows()[3];
    EXPECT_EQ(rs->getNumChildRows(), 0u) << "counted only at the first update";
    updateRow(*rs, false);
    EXPECT_EQ(rs->getNumChildRows(), 3u);
    EXPECT_TRUE(rs->getChildRows().empty());
    rs->open(true);
    ASSERT_EQ(texts(*rs), (Strings{"'b'", "'c'", "'d'"}));
    const std::vector<RowPtr> before = rs->getChildRows();

    a->rs.replace(1, 1, std::vector<RefT<Object>>{});
    updateRow(*rs, true);
    ASSERT_EQ(texts(*rs), (Strings{"'b'", "'d'"}));
    EXPECT_EQ(rs->getChildRows()[0], before[0]);
    EXPECT_EQ(rs->getChildRows()[1], before[2]);

    // The same object twice: two rows, the old one kept first.
    a->rs.set({RefT<Object>(b), RefT<Object>(b), RefT<Object>()});
    updateRow(*rs, true);
    ASSERT_EQ(texts(*rs), (Strings{"'b'", "'b'", "void"}));
    EXPECT_EQ(rs->getChildRows()[0], before[0]);
    EXPECT_NE(rs->getChildRows()[1], before[0]);
}

TEST_F(Rows, FieldsAddedAndRemovedReachTheObjectRow) {
    RefT<Object> bare(new Object);
    view.addRow(bare, 0);
    view.refresh();
    RowPtr row = view.at({0});
    EXPECT_EQ(label(*row), "");
    row->open(true);
    EXPECT_TRUE(row->getChildRows().empty());

    // A name field relabels; a field that is not accepted changes nothing else.
    PtrT<Field> name(new FieldString(*bare, "name", 0, std::string("x")));
    PtrT<Field> number(new FieldInt(*bare, "n"));
    updateRow(*row, true);
    EXPECT_EQ(label(*row), "'x'");
    EXPECT_TRUE(row->getChildRows().empty());
    static_cast<FieldString&>(*name).set("y");
    updateRow(*row, true);
    EXPECT_EQ(label(*row), "'y'");

    // A link field gets a row; removed, its row goes.
    PtrT<Field> link(new FieldPtr(*bare, "link"));
    updateRow(*row, true);
    EXPECT_EQ(texts(*row), (Strings{"link"}));
    bare->removeField(*link);
    updateRow(*row, true);
    EXPECT_TRUE(row->getChildRows().empty());
    bare->removeField(*name);
    updateRow(*row, true);
    EXPECT_EQ(label(*row), "");
}

TEST_F(Rows, DeletedTopLevelObjectsLoseEveryRow) {
    RefT<Node> d(new Node("d"));
    view.addRow(a, 0);
    view.addRow(d, 1);
    view.addRow(b, 2);
    view.addRow(d, 3);
    view.refresh();
    EXPECT_EQ(texts(*view.root()), (Strings{"'a'", "'d'", "'b'", "'d'"}));
    const RowPtr rowA = view.at({0}), rowB = view.at({2});
    d = RefT<Node>();
    view.refresh();
    EXPECT_EQ(texts(*view.root()), (Strings{"'a'", "'b'"}));
    EXPECT_EQ(view.at({0}), rowA);
    EXPECT_EQ(view.at({1}), rowB);
}

TEST_F(Rows, Paths) {
    view.addRow(RefT<Object>(), 0);
    a->p.set(PtrT<Object>(b));
    a->ps.set({PtrT<Object>(c), PtrT<Object>(b)});
    view.addRow(a, 1);
    view.refresh();
    RowPtr top = view.at({1});
    top->open(true);
    RowPtr p = top->getChildRows()[0], ps = top->getChildRows()[2];
    p->open(true);
    ps->open(true);

    struct Case {
        const char* what;
        RowPtr row;
        Path expected;
    };
    Path field(*a), value(*a), second(*a);
    field.pushField(a->p);
    value.pushValue(a->p);
    second.pushValue(a->ps, 1);
    const Case cases[] = {
        {"void row under the root", view.at({0}), Path()},
        {"top-level object", top, Path(*a)},
        {"field row", p, field},
        {"object under the pointer", p->getChildRows().at(0), value},
        {"second value of a list", ps->getChildRows().at(1), second},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(view.getRowPath(k.row) == k.expected);
    }
    EXPECT_TRUE(view.getRowPath(RowPtr()) == Path());
}

TEST_F(Rows, FindRowRestoresOpenStatesUnlessAskedToKeepThem) {
    a->p.set(PtrT<Object>(b));
    b->rs.set({RefT<Object>(c)});
    view.addRow(a, 0);
    view.refresh();
    RowPtr top = view.at({0});
    Path deep(*a);
    deep.pushValue(a->p);
    deep.pushValue(b->rs, 0);
    Path missing = deep;
    missing.pop();
    missing.pushValue(b->rs, 5);

    for (const Path* path : {&deep, &missing}) {
        RowPtr found = view.makeRow(*path, false);
        EXPECT_EQ(found != nullptr, path == &deep);
        EXPECT_FALSE(top->isOpen());
        for (const RowPtr& child : top->getChildRows()) EXPECT_FALSE(child->isOpen());
    }
    RowPtr found = view.makeRow(deep, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(label(*found), "'c'");
    EXPECT_TRUE(view.getRowPath(found) == deep);
    for (RowPtr up = found->getParent(); up && up != view.root(); up = up->getParent()) EXPECT_TRUE(up->isOpen());
    // A root that is no entry finds nothing.
    EXPECT_FALSE(view.makeRow(Path(*c), true));
}

// Fields shown and hidden: the selected row below a member field of an
// object that is then deleted. Until the next layout nothing of the dead
// object or its fields may be read (ASan watches).
TEST_F(Rows, RowsUnderADeletedObjectReadNothingOfIt) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "fields hidden" : "fields shown");
        TestTreeView v;
        v.setNameField("name");
        v.setHideFields(hide);
        RefT<Project> project(new Project);
        RefT<Track> track(new Track("t"));
        RefT<ViewPos> pos(new ViewPos("v"));
        track->viewPos.set(PtrT<Object>(pos));
        project->tracks.set({RefT<Object>(track)});
        project->viewPoses.set({RefT<Object>(pos)});
        v.addRow(project, 0);
        v.refresh();
        Path toPos(*project);
        toPos.pushValue(project->tracks, 0);
        toPos.pushValue(track->viewPos);
        RowPtr posRow = v.makeRow(toPos, true);
        ASSERT_TRUE(posRow);
        Path toField(*project);
        toField.pushValue(project->tracks, 0);
        toField.pushField(track->viewPos);
        RowPtr fieldRow = v.makeRow(toField, true);
        ASSERT_TRUE(fieldRow);
        v.setSel(ObjectTreeView::Rows{posRow, fieldRow});
        RowPtr trackRow = fieldRow->getParent();

        // The track dies: the project drops it, nothing else holds it.
        const RefT<Object> noTrack;
        track = RefT<Track>();
        project->tracks.set(std::vector<RefT<Object>>{noTrack});

        for (const RowPtr& row : {posRow, fieldRow, trackRow}) EXPECT_TRUE(v.getRowPath(row) == Path());
        for (const RowPtr& row : {fieldRow, trackRow}) {
            EXPECT_EQ(v.getRowObj(row), nullptr);
            EXPECT_EQ(v.getRowField(row), nullptr);
        }
        (void)v.getCurrent(); // whatever row is current, nothing freed is read
        EXPECT_EQ(v.getRowObj(posRow), pos.get()) << "the view position lives";
        std::vector<Path> sel;
        v.getSel(sel);
        for (const Path& path : sel) EXPECT_TRUE(path == Path());
        v.onEditRow(*trackRow);
        v.onEditRowConfirm(*trackRow, "x");
        std::unique_ptr<QMimeData> mime(v.makeMimeData({trackRow, fieldRow}));
        ASSERT_TRUE(mime);
        std::vector<RefT<Object>> dragged{RefT<Object>(pos)};
        ASSERT_TRUE(Ko::Kest::GUI::getFromMimeData(*mime, dragged));
        EXPECT_TRUE(dragged.empty()) << "no reference to the dead track";
        // A drop aimed at the dead rows is refused and not done.
        for (const RowPtr& row : {trackRow, fieldRow}) {
            QDropEvent e(QPointF(1, 1), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            EXPECT_FALSE(v.onCanDrop(e, row, std::size_t(-1)));
            e.setDropAction(Qt::CopyAction);
            v.onDrop(e, row, std::size_t(-1));
            EXPECT_EQ(e.dropAction(), Qt::IgnoreAction);
        }

        // The next layout takes the rows away.
        v.layout();
        v.refresh();
        RowPtr projectRow = v.at({0});
        std::vector<RowPtr> all;
        std::vector<RowPtr> todo{projectRow};
        while (!todo.empty()) {
            RowPtr row = todo.back();
            todo.pop_back();
            updateRow(*row, true);
            all.push_back(row);
            for (const RowPtr& child : row->getChildRows()) todo.push_back(child);
        }
        for (const RowPtr& row : all) EXPECT_FALSE(static_cast<ObjectTreeView::VoidRow&>(*row).isLost());
        EXPECT_EQ(std::count(all.begin(), all.end(), trackRow), 0);
    }
}

} // namespace
