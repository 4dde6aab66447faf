// The rows of both object tree views: lazy building, following the model and
// reusing rows, paths and the search by path.
#include <koKestGUI/ObjectTreeView.h>
#include <koKestGUI/ownedrows/ObjectTreeView.h>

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
using Strings = std::vector<std::string>;

template <class Tree>
struct Rows : ::testing::Test {
    using Handle = typename Tree::Handle;
    QApplication& app = KoTest::qtApp();
    Tree view;
    RefT<Node> a{new Node("a")}, b{new Node("b")}, c{new Node("c")};

    Rows() {
        this->view.setTypeName(false);
        this->view.setNameField("name");
        this->view.resize(300, 400);
    }
    /// A with its fields p, r, ps, rs as the only top-level row.
    Handle topA() {
        this->view.addRow(a, 0);
        this->view.refresh();
        return this->view.at({0});
    }
    static Handle child(const Handle& row, std::size_t i) { return Tree::children(row).at(i); }
    static bool lost(const Handle& row) { return Tree::voidRow(row).isLost(); }
};

using Trees = ::testing::Types<TestTreeView, TestV2TreeView>;
TYPED_TEST_SUITE(Rows, Trees);

TYPED_TEST(Rows, ClosedObjectRowCountsOpenedMakesFieldRowsInOrder) {
    auto row = this->topA();
    EXPECT_EQ(label(row), "'a'");
    EXPECT_EQ(row->getNumChildRows(), 4u);
    EXPECT_TRUE(TypeParam::children(row).empty());
    row->open(true);
    EXPECT_EQ(texts(row), (Strings{"p", "r", "ps", "rs"}));
    // Field rows: no icon, and the text stays the name they were made with.
    EXPECT_TRUE(this->child(row, 0)->getIcon().isNull());
}

TYPED_TEST(Rows, AcceptedFieldsLimitTheFieldRows) {
    this->view.addAcceptedField("Node", "p");
    this->view.addAcceptedField("Node", "rs");
    this->view.addAcceptedField("Node", "i"); // not this->a link field
    auto row = this->topA();
    EXPECT_EQ(row->getNumChildRows(), 2u);
    row->open(true);
    EXPECT_EQ(texts(row), (Strings{"p", "rs"}));
}

TYPED_TEST(Rows, HiddenFieldRowsAreBuiltByAClosedRowAndShowTheirObjects) {
    this->view.setHideFields(true);
    this->a->p.set(PtrT<Object>(this->b));
    auto row = this->topA();
    ASSERT_FALSE(row->isOpen());
    updateRow(row, false);
    EXPECT_TRUE(TypeParam::children(row).empty());
    updateRow(row, true);
    ASSERT_EQ(texts(row), (Strings{"p", "r", "ps", "rs"}));
    auto p = this->child(row, 0);
    EXPECT_TRUE(p->isHidden());
    updateRow(p, true);
    EXPECT_EQ(texts(p), (Strings{"'b'"}));
}

TYPED_TEST(Rows, PointerChildFollowsTheValue) {
    this->a->p.set(PtrT<Object>(this->b));
    auto row = this->topA();
    row->open(true);
    auto p = this->child(row, 0);
    p->open(true);
    auto child = this->child(p, 0);
    EXPECT_EQ(label(child), "'b'");
    child->open(true);

    // The same object again keeps the row and its open state.
    this->a->p.set(PtrT<Object>(this->b));
    updateRow(p, true);
    EXPECT_EQ(this->child(p, 0), child);
    EXPECT_TRUE(child->isOpen());

    // Another object replaces it.
    this->a->p.set(PtrT<Object>(this->c));
    updateRow(p, true);
    ASSERT_NE(this->child(p, 0), child);
    EXPECT_EQ(label(this->child(p, 0)), "'c'");

    // The object dies: this->a void row.
    child = this->child(p, 0);
    this->c = RefT<Node>();
    EXPECT_TRUE(this->lost(child));
    updateRow(p, true);
    EXPECT_EQ(texts(p), (Strings{"void"}));
}

TYPED_TEST(Rows, ListRowsKeepTheRowsOfRemainingValues) {
    this->a->rs.set({RefT<Object>(this->b), RefT<Object>(this->c), RefT<Object>(new Node("d"))});
    auto row = this->topA();
    row->open(true);
    auto rs = this->child(row, 3);
    EXPECT_EQ(rs->getNumChildRows(), 0u) << "counted only at the first update";
    updateRow(rs, false);
    EXPECT_EQ(rs->getNumChildRows(), 3u);
    EXPECT_TRUE(TypeParam::children(rs).empty());
    rs->open(true);
    ASSERT_EQ(texts(rs), (Strings{"'b'", "'c'", "'d'"}));
    const std::vector<typename TypeParam::Handle> before = TypeParam::children(rs);

    this->a->rs.replace(1, 1, std::vector<RefT<Object>>{});
    updateRow(rs, true);
    ASSERT_EQ(texts(rs), (Strings{"'b'", "'d'"}));
    EXPECT_EQ(this->child(rs, 0), before[0]);
    EXPECT_EQ(this->child(rs, 1), before[2]);

    // The same object twice: two rows, the old one kept first.
    this->a->rs.set({RefT<Object>(this->b), RefT<Object>(this->b), RefT<Object>()});
    updateRow(rs, true);
    ASSERT_EQ(texts(rs), (Strings{"'b'", "'b'", "void"}));
    EXPECT_EQ(this->child(rs, 0), before[0]);
    EXPECT_NE(this->child(rs, 1), before[0]);
}

// A list of many objects makes a row for each of them while a few are shown:
// a row connects nothing to its object's name field and field list until it
// is first brought up to date, and from then on follows both. A rename or a
// new link field before that first update shows in it all the same.
TYPED_TEST(Rows, ObjectRowsWatchNameAndFieldsFromTheirFirstUpdate) {
    for (bool changeFirst : {false, true}) {
        SCOPED_TRACE(changeFirst ? "changed before the first update" : "changed after it");
        TypeParam v;
        v.setTypeName(false);
        v.setNameField("name");
        v.setHideFields(true);
        RefT<Node> owner(new Node("a")), shown(new Node("b"));
        owner->rs.set({RefT<Object>(shown)});
        v.addRow(owner, 0);
        v.refresh();
        auto top = v.at({0});
        updateRow(top, true);
        auto rs = TypeParam::children(top).at(3);
        updateRow(rs, true);
        ASSERT_EQ(TypeParam::children(rs).size(), 1u);
        auto row = TypeParam::children(rs).at(0);
        EXPECT_EQ(shown->name.sigSet.getNumSlots(), 0u);
        EXPECT_EQ(shown->sigAddField.getNumSlots(), 0u);
        EXPECT_EQ(shown->sigRemoveField.getNumSlots(), 0u);

        const auto change = [&] {
            shown->name.set("renamed");
            const PtrT<Field> link(new FieldPtr(*shown, "link"));
        };
        if (changeFirst) change();
        EXPECT_EQ(label(row), changeFirst ? "'renamed'" : "'b'");
        EXPECT_EQ(row->getNumChildRows(), changeFirst ? 5u : 4u);
        EXPECT_EQ(shown->name.sigSet.getNumSlots(), 1u);
        EXPECT_EQ(shown->sigAddField.getNumSlots(), 1u);
        EXPECT_EQ(shown->sigRemoveField.getNumSlots(), 1u);
        if (!changeFirst) change();
        EXPECT_EQ(label(row), "'renamed'");
        EXPECT_EQ(row->getNumChildRows(), 5u);
    }
}

// A list's values before and after a change (a letter names a node, '.' an
// empty value) and, for each row after it, the row before it that it must be
// (its index) or -1 for a new row: each value takes the first row left that
// shows it.
struct ReuseCase {
    const char* before;
    const char* after;
    std::vector<int> kept;
};

TYPED_TEST(Rows, ListRowsReuseTheFirstRowLeftOfEachValue) {
    const ReuseCase cases[] = {
        {"bcd", "bcd", {0, 1, 2}},      {"bcd", "bcde", {0, 1, 2, -1}}, {"bcd", "ebcd", {-1, 0, 1, 2}},
        {"bcd", "bd", {0, 2}},          {"bcd", "dcb", {2, 1, 0}},      {"bcd", "", {}},
        {"", "bc", {-1, -1}},           {"bbc", "bcb", {0, 2, 1}},      {"bcb", "bb", {0, 2}},
        {"bcb", "cbb", {1, 0, 2}},      {"b.c", "b.c.", {0, 1, 2, -1}}, {"b.c", ".bc", {1, 0, 2}},
        {"bcd", "bdcb", {0, 2, 1, -1}}, {"bcd", "bcdb", {0, 1, 2, -1}}, {"bcbd", "bcdb", {0, 1, 3, 2}},
    };
    const RefT<Node> d(new Node("d")), e(new Node("e"));
    const auto values = [&](const char* letters) {
        std::vector<RefT<Object>> out;
        for (const char* l = letters; *l; ++l)
            out.push_back(*l == 'b'   ? RefT<Object>(this->b)
                          : *l == 'c' ? RefT<Object>(this->c)
                          : *l == 'd' ? RefT<Object>(d)
                          : *l == 'e' ? RefT<Object>(e)
                                      : RefT<Object>());
        return out;
    };
    const auto textsOf = [](const char* letters) {
        Strings out;
        for (const char* l = letters; *l; ++l) out.push_back(*l == '.' ? "void" : std::string("'") + *l + "'");
        return out;
    };
    auto row = this->topA();
    row->open(true);
    auto rs = this->child(row, 3);
    rs->open(true);
    for (const ReuseCase& step : cases) {
        SCOPED_TRACE(std::string(step.before) + " -> " + step.after);
        this->a->rs.set(values(step.before));
        updateRow(rs, true);
        ASSERT_EQ(texts(rs), textsOf(step.before));
        const std::vector<typename TypeParam::Handle> before = TypeParam::children(rs);
        this->a->rs.set(values(step.after));
        updateRow(rs, true);
        ASSERT_EQ(texts(rs), textsOf(step.after));
        const std::vector<typename TypeParam::Handle> after = TypeParam::children(rs);
        ASSERT_EQ(after.size(), step.kept.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (step.kept[i] >= 0)
                EXPECT_EQ(after[i], before.at(std::size_t(step.kept[i]))) << "row " << i;
            else
                EXPECT_EQ(std::count(before.begin(), before.end(), after[i]), 0) << "row " << i << " is new";
        }
    }
}

TYPED_TEST(Rows, FieldsAddedAndRemovedReachTheObjectRow) {
    RefT<Object> bare(new Object);
    this->view.addRow(bare, 0);
    this->view.refresh();
    auto row = this->view.at({0});
    EXPECT_EQ(label(row), "");
    row->open(true);
    EXPECT_TRUE(TypeParam::children(row).empty());

    // A name field relabels; this->a field that is not accepted changes nothing else.
    PtrT<Field> name(new FieldString(*bare, "name", 0, std::string("x")));
    PtrT<Field> number(new FieldInt(*bare, "n"));
    updateRow(row, true);
    EXPECT_EQ(label(row), "'x'");
    EXPECT_TRUE(TypeParam::children(row).empty());
    static_cast<FieldString&>(*name).set("y");
    updateRow(row, true);
    EXPECT_EQ(label(row), "'y'");

    // A link field gets this->a row; removed, its row goes.
    PtrT<Field> link(new FieldPtr(*bare, "link"));
    updateRow(row, true);
    EXPECT_EQ(texts(row), (Strings{"link"}));
    bare->removeField(*link);
    updateRow(row, true);
    EXPECT_TRUE(TypeParam::children(row).empty());
    bare->removeField(*name);
    updateRow(row, true);
    EXPECT_EQ(label(row), "");
}

TYPED_TEST(Rows, DeletedTopLevelObjectsLoseEveryRow) {
    RefT<Node> d(new Node("d"));
    this->view.addRow(this->a, 0);
    this->view.addRow(d, 1);
    this->view.addRow(this->b, 2);
    this->view.addRow(d, 3);
    this->view.refresh();
    EXPECT_EQ(texts(this->view.root()), (Strings{"'a'", "'d'", "'b'", "'d'"}));
    const auto rowA = this->view.at({0}), rowB = this->view.at({2});
    d = RefT<Node>();
    this->view.refresh();
    EXPECT_EQ(texts(this->view.root()), (Strings{"'a'", "'b'"}));
    EXPECT_EQ(this->view.at({0}), rowA);
    EXPECT_EQ(this->view.at({1}), rowB);
}

TYPED_TEST(Rows, Paths) {
    this->view.addRow(RefT<Object>(), 0);
    this->a->p.set(PtrT<Object>(this->b));
    this->a->ps.set({PtrT<Object>(this->c), PtrT<Object>(this->b)});
    this->view.addRow(this->a, 1);
    this->view.refresh();
    auto top = this->view.at({1});
    top->open(true);
    auto p = this->child(top, 0);
    auto ps = this->child(top, 2);
    p->open(true);
    ps->open(true);

    struct Case {
        const char* what;
        typename TypeParam::Handle row;
        Path expected;
    };
    Path field(*this->a), value(*this->a), second(*this->a);
    field.pushField(this->a->p);
    value.pushValue(this->a->p);
    second.pushValue(this->a->ps, 1);
    const Case cases[] = {
        {"void row under the root", this->view.at({0}), Path()},
        {"top-level object", top, Path(*this->a)},
        {"field row", p, field},
        {"object under the pointer", this->child(p, 0), value},
        {"second value of a list", this->child(ps, 1), second},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(this->view.getRowPath(k.row) == k.expected);
    }
    EXPECT_TRUE(this->view.getRowPath(TypeParam::none()) == Path());
}

TYPED_TEST(Rows, FindRowRestoresOpenStatesUnlessAskedToKeepThem) {
    this->a->p.set(PtrT<Object>(this->b));
    this->b->rs.set({RefT<Object>(this->c)});
    this->view.addRow(this->a, 0);
    this->view.refresh();
    auto top = this->view.at({0});
    Path deep(*this->a);
    deep.pushValue(this->a->p);
    deep.pushValue(this->b->rs, 0);
    Path missing = deep;
    missing.pop();
    missing.pushValue(this->b->rs, 5);

    for (const Path* path : {&deep, &missing}) {
        auto found = this->view.makeRow(*path, false);
        EXPECT_EQ(found != nullptr, path == &deep);
        EXPECT_FALSE(top->isOpen());
        for (const auto& child : TypeParam::children(top)) EXPECT_FALSE(child->isOpen());
    }
    auto found = this->view.makeRow(deep, true);
    ASSERT_TRUE(found);
    EXPECT_EQ(label(found), "'c'");
    EXPECT_TRUE(this->view.getRowPath(found) == deep);
    for (auto up = TypeParam::parent(found); up && up != this->view.root(); up = TypeParam::parent(up))
        EXPECT_TRUE(up->isOpen());
    // A root that is no entry finds nothing.
    EXPECT_FALSE(this->view.makeRow(Path(*this->c), true));
}

// Fields shown and hidden: the selected row below this->a member field of an
// object that is then deleted. Until the next layout nothing of the dead
// object or its fields may be read (ASan watches).
TYPED_TEST(Rows, RowsUnderADeletedObjectReadNothingOfIt) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "fields hidden" : "fields shown");
        TypeParam v;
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
        auto posRow = v.makeRow(toPos, true);
        ASSERT_TRUE(posRow);
        Path toField(*project);
        toField.pushValue(project->tracks, 0);
        toField.pushField(track->viewPos);
        auto fieldRow = v.makeRow(toField, true);
        ASSERT_TRUE(fieldRow);
        v.selectRows({posRow, fieldRow});
        auto trackRow = TypeParam::parent(fieldRow);

        // The track dies: the project drops it, nothing else holds it.
        const RefT<Object> noTrack;
        track = RefT<Track>();
        project->tracks.set(std::vector<RefT<Object>>{noTrack});

        for (const auto& row : {posRow, fieldRow, trackRow}) EXPECT_TRUE(v.getRowPath(row) == Path());
        for (const auto& row : {fieldRow, trackRow}) {
            EXPECT_EQ(v.getRowObj(row), nullptr);
            EXPECT_EQ(v.getRowField(row), nullptr);
        }
        (void)v.getCurrent(); // whatever row is current, nothing freed is read
        EXPECT_EQ(v.getRowObj(posRow), pos.get()) << "the view position lives";
        std::vector<Path> sel;
        v.getSel(sel);
        for (const Path& path : sel) EXPECT_TRUE(path == Path());
        v.editRow(trackRow);
        v.confirmEdit(trackRow, "x");
        std::unique_ptr<QMimeData> mime(v.mimeOf({trackRow, fieldRow}));
        ASSERT_TRUE(mime);
        std::vector<RefT<Object>> dragged{RefT<Object>(pos)};
        ASSERT_TRUE(Ko::Kest::GUI::getFromMimeData(*mime, dragged));
        EXPECT_TRUE(dragged.empty()) << "no reference to the dead track";
        // A drop aimed at the dead rows is refused and not done.
        for (const auto& row : {trackRow, fieldRow}) {
            QDropEvent e(QPointF(1, 1), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            EXPECT_FALSE(v.onCanDrop(e, row, std::size_t(-1)));
            e.setDropAction(Qt::CopyAction);
            v.onDrop(e, row, std::size_t(-1));
            EXPECT_EQ(e.dropAction(), Qt::IgnoreAction);
        }

        // The next layout takes the rows away.
        v.layout();
        v.refresh();
        auto projectRow = v.at({0});
        std::vector<typename TypeParam::Handle> all;
        std::vector<typename TypeParam::Handle> todo{projectRow};
        while (!todo.empty()) {
            auto row = todo.back();
            todo.pop_back();
            updateRow(row, true);
            all.push_back(row);
            for (const auto& child : TypeParam::children(row)) todo.push_back(child);
        }
        for (const auto& row : all) EXPECT_FALSE(this->lost(row));
        // Owned rows are freed when dropped: their address may be reused.
        if constexpr (!std::is_pointer_v<typename TypeParam::Handle>) {
            EXPECT_EQ(std::count(all.begin(), all.end(), trackRow), 0);
        }
        EXPECT_EQ(texts(this->child(projectRow, 0)), Strings{"void"}) << "the track's row gave way";
    }
}

// A closed object's hidden list field makes no rows of its values when the
// object's row is painted: its open mark needs their count only, and the
// picture is the one of a view that made them before.
TEST(SharedRowsPaint, AClosedRowCountsItsHiddenListForTheOpenMark) {
    KoTest::qtApp();
    struct Case {
        const char* name;
        int values;
        bool null; //!< an empty value after them
    };
    const Case cases[] = {
        {"no values", 0, false}, {"one value", 1, false}, {"an empty value", 0, true}, {"many values", 500, false}};
    QImage none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefT<Node> owner(new Node("a"));
        std::vector<RefT<Object>> values;
        for (int i = 0; i < c.values; ++i) values.emplace_back(new Node("v" + std::to_string(i)));
        if (c.null) values.emplace_back();
        owner->rs.set(values);
        const auto paint = [&](bool madeBefore, std::size_t& valueRows) {
            TestTreeView v;
            v.setTypeName(false);
            v.setNameField("name");
            v.setHideFields(true);
            v.addAcceptedField("Node", "rs");
            v.resize(300, 200);
            v.addRow(owner, 0);
            v.refresh();
            const TestTreeView::Handle top = v.at({0});
            if (madeBefore) {
                // As the paint of a closed row made them before.
                updateRow(top, true);
                updateRow(v.at({0, 0}), true);
            }
            QImage image = v.grab().toImage();
            const TestTreeView::Handle rs = v.at({0, 0});
            valueRows = rs ? rs->getChildRows().size() : 0;
            return image;
        };
        std::size_t counted = 0, made = 0;
        const QImage lazy = paint(false, counted);
        const QImage eager = paint(true, made);
        EXPECT_EQ(counted, 0u);
        EXPECT_EQ(made, values.size());
        EXPECT_TRUE(lazy == eager) << "the open mark differs";
        if (values.empty())
            none = lazy;
        else
            EXPECT_FALSE(lazy == none) << "no open mark";
    }
}

} // namespace
