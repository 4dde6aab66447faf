// Both object tree views: settings, top-level entries, selection by paths,
// renaming, tooltips, drags out and drops in (events sent offscreen).
#include <koKestGUI/ObjectTreeView.h>
#include <koKestGUI/ownedrows/ObjectTreeView.h>

#include "support/Annotations.h"
#include "support/TreeFixture.h"

#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTest/KestXmlClasses.h>
#include <koTest/QtApp.h>
#include <koUtil/Error.h>
#include <koUtil/Process.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::Object;
using Strings = std::vector<std::string>;
using ObjList = std::vector<RefT<Object>>;

// Runs each TYPED_TEST of the suite once per type in Trees. The base class depends on Tree, so the
// test bodies have to reach these members through this->.
template <class Tree>
struct View : ::testing::Test {
    using Handle = typename Tree::Handle;
    // Declared before view because members are built in declaration order and Qt needs its
    // QApplication before the first widget.
    QApplication& app = KoTest::qtApp();
    Tree view;
    // Destroyed before view, in reverse order of declaration, so at teardown the view is still
    // there when these references go.
    RefT<Node> a{new Node("a")}, b{new Node("b")}, c{new Node("c")};

    View() {
        // Labels quote the value of this field, which gives the nodes the labels 'a', 'b' and 'c'
        // that the tests compare.
        view.setNameField("name");
        view.resize(300, 400);
    }
    // getSel() appends to the vector it is given, so starting from an empty one yields the
    // selection alone.
    std::vector<Path> sel() {
        std::vector<Path> paths;
        view.getSel(paths);
        return paths;
    }
    // at() throws for a missing child, so a wrong index fails the test instead of reading past the
    // end.
    static Handle child(const Handle& row, std::size_t i) { return Tree::children(row).at(i); }
};

using Trees = ::testing::Types<TestTreeView, TestV2TreeView>;
TYPED_TEST_SUITE(View, Trees);

TYPED_TEST(View, Defaults) {
    // A view of its own is needed here: the one in the fixture already has a name field set.
    TypeParam fresh;
    EXPECT_TRUE(TypeParam::children(fresh.root()).empty());
    EXPECT_TRUE(fresh.isTypeName());
    // For a tree type whose hasAddress is false the body is not instantiated, so that type need
    // not have isAddress().
    if constexpr (TypeParam::hasAddress) {
        EXPECT_FALSE(fresh.isAddress());
    }
    EXPECT_FALSE(fresh.isHideFields());
    EXPECT_EQ(fresh.getNameField(), "");
    EXPECT_EQ(fresh.getTooltipField(), "");
    EXPECT_FALSE(fresh.getObjIconDB());
    // With no accepted field added, the pointer and list fields p, r, ps and rs are taken, while
    // the plain values below are not.
    for (Field* f : std::vector<Field*>{&this->a->p, &this->a->r, &this->a->ps, &this->a->rs})
        EXPECT_TRUE(fresh.isAccepted(*f));
    EXPECT_FALSE(fresh.isAccepted(this->a->i));
    EXPECT_FALSE(fresh.isAccepted(this->a->name));
    // Without a name field the label is the bare class name, with no quoted part after it.
    RefT<Node> n(new Node);
    fresh.addRow(n, 0);
    fresh.refresh();
    EXPECT_EQ(label(fresh.at({0})), "Node");
    EXPECT_EQ(fresh.getDropActions(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_EQ(fresh.getDefaultDropAction(), Qt::CopyAction);
}

TYPED_TEST(View, TopLevelEntries) {
    this->view.setTypeName(false);
    // The index is clamped to the number of entries and the position really used comes back: 5 in
    // an empty view gives 0, 99 after one entry gives 1.
    EXPECT_EQ(this->view.addRow(this->a, 5), 0u);
    EXPECT_EQ(this->view.addRow(this->b, 99), 1u);
    // Goes in between 'a' and 'b'. A null pointer gets a row of its own labelled "void", and the
    // same object may stand twice.
    this->view.addRows({PtrT<Object>(this->c), PtrT<Object>(), PtrT<Object>(this->c)}, 1);
    this->view.refresh();
    EXPECT_EQ(texts(this->view.root()), (Strings{"'a'", "'c'", "void", "'c'", "'b'"}));
    this->view.removeRow(5); // past the end: nothing
    // Removal goes by index and not by object: the first row of c leaves, the second one stays.
    this->view.removeRow(1);
    this->view.refresh();
    EXPECT_EQ(texts(this->view.root()), (Strings{"'a'", "void", "'c'", "'b'"}));
    // A field can be a top-level entry as well; its row is labelled with the name of the field.
    this->view.addRow(this->a->rs, 0);
    this->view.refresh();
    EXPECT_EQ(label(this->view.at({0})), "rs");
    int cleared = 0;
    this->view.sigClear.connect([&](const SigVoidData&) { ++cleared; });
    this->view.clear();
    this->view.refresh();
    // Counted after refresh(), so the one signal covers both the clearing and the refresh that
    // follows it.
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(TypeParam::children(this->view.root()).empty());
}

TYPED_TEST(View, SettingsWalkTheRowsOnlyWhenTheyChange) {
    this->view.addRow(this->a, 0);
    this->view.refresh();
    auto row = this->view.at({0});
    row->open(true);
    // Settles the layout so that the text flag is down; the checks below would prove nothing if it
    // were still up from building the row.
    this->view.layout();
    ASSERT_FALSE(row->needTextLayout());
    // True is the default and "name" was set by the fixture, so neither call changes a setting and
    // the row must stay untouched.
    this->view.setTypeName(true); // unchanged
    this->view.setNameField("name");
    EXPECT_FALSE(row->needTextLayout());
    this->view.setTypeName(false);
    // The flag coming up shows that a real change did reach the existing row.
    EXPECT_TRUE(row->needTextLayout());
    EXPECT_EQ(label(row), "'a'");
    if constexpr (TypeParam::hasAddress) {
        // Only the start of the label is compared, since the address after the @ differs from run
        // to run.
        this->view.setAddress(true);
        EXPECT_NE(label(row).find("'a' @"), std::string::npos);
    }

    // The same icon table refreshes every icon all the same.
    RefT<Ko::Kest::GUI::ObjectClassIconDB> icons(new Ko::Kest::GUI::ObjectClassIconDB);
    this->view.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(icons));
    this->view.layout();
    // The layout has to clear the icon flag first; otherwise the second setObjIconDB() could not
    // be told from the first one.
    ASSERT_FALSE(row->needIconLayout());
    this->view.setObjIconDB(RefT<Ko::Kest::GUI::ObjectIconDB>(icons));
    EXPECT_TRUE(row->needIconLayout());

    // Present pairs and clearing leave the field rows.
    const std::vector<typename TypeParam::Handle> fields = TypeParam::children(row);
    // The rows come in field order p, r, ps, rs. Other tests rely on it when they take child 0 for
    // p and child 3 for rs.
    ASSERT_EQ(fields.size(), 4u);
    // The first accepted pair turns the default round: from here on just the named field is shown,
    // so four rows shrink to one.
    this->view.addAcceptedField("Node", "p");
    updateRow(row, true);
    EXPECT_EQ(texts(row), (Strings{"p"}));
    // Kept to compare handles further down: a row built anew with the same label would not be
    // equal to it.
    const auto p = this->child(row, 0);
    this->view.addAcceptedField("Node", "p");
    this->view.clearAcceptedFields();
    updateRow(row, true);
    // Clearing the pairs does not bring r, ps and rs back under this row, although a view without
    // pairs accepts them.
    EXPECT_EQ(TypeParam::children(row), std::vector<typename TypeParam::Handle>{p});

    // Hiding marks the existing field row and does not remove it, so the same handle can be shown
    // again.
    this->view.setHideFields(true);
    EXPECT_TRUE(p->isHidden());
    this->view.setHideFields(false);
    EXPECT_FALSE(p->isHidden());
}

TYPED_TEST(View, SelectionByPaths) {
    // Makes b reachable below a, so that its row is two levels down and is not there until
    // something opens the way to it.
    this->a->p.set(PtrT<Object>(this->b));
    this->view.addRow(this->a, 0);
    this->view.addRow(this->c, 1);
    this->view.refresh();
    // A path says how an object is reached: this one starts at a and steps to the value of p.
    // Path(*b) starts at b, which is no top-level entry here, so it matches no row.
    Path toB(*this->a);
    toB.pushValue(this->a->p);
    Path foreign(*this->b);

    std::vector<Path> paths{Path(*this->c)};
    this->view.getSel(paths);
    EXPECT_EQ(paths.size(), 1u) << "nothing selected appends nothing";

    // The foreign path is skipped without disturbing the others, and b stays selected although the
    // row above it is closed again.
    this->view.setSel({foreign, toB, Path(*this->c)});
    EXPECT_FALSE(this->view.at({0})->isOpen()) << "rows opened on the way are closed again";
    // Starts with one path to show that getSel() appends: 1 already there and 2 selected make 3.
    std::vector<Path> got{foreign};
    this->view.getSel(got);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0] == foreign);
    EXPECT_TRUE(got[1] == toB);
    EXPECT_TRUE(got[2] == Path(*this->c));
}

TYPED_TEST(View, RenamingInPlace) {
    // Adds an int field to those of Node, so one object offers a name field that can be edited and
    // one that cannot.
    class Vetoed : public Node {
    public:
        FieldInt number{*this, "number"};
    };
    RefT<Vetoed> v(new Vetoed);
    v->name.set("old");
    this->view.addRow(v, 0);
    this->view.refresh();
    auto row = this->view.at({0});
    int errors = 0;
    std::string refused;
    this->view.sigEditRowError.connect([&](const typename TypeParam::SigEditRowErrorData& d) {
        ++errors;
        refused = d.text;
    });
    // A handler refuses a value by throwing. confirmEdit() turns the exception into
    // sigEditRowError with the refused text, and the field keeps its old value.
    auto veto = v->name.sigCanSet.connect([](const FieldString::SigCanSetData& d) {
        if (d.value == "bad") throw Ko::Error("no");
    });
    this->view.confirmEdit(row, "bad");
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(refused, "bad");
    EXPECT_EQ(v->name.get(), "old");
    // A refusal leaves the row usable: the next text goes through, and the count staying at 1
    // shows that success reports no error.
    this->view.confirmEdit(row, "new");
    EXPECT_EQ(v->name.get(), "new");
    EXPECT_EQ(errors, 1);
    veto.disconnect();

    // An int name field is not editable: no editor opens.
    this->view.setNameField("number");
    this->view.editRow(row);
    // "5" is a valid number, so the 0 left in the field comes from the missing editor and not from
    // a failed conversion.
    this->view.confirmEdit(row, "5");
    EXPECT_EQ(v->number.get(), 0);
}

TYPED_TEST(View, TooltipOfTheRowUnderThePointerAfterScrolling) {
    this->view.setTooltipField("comment");
    // Holds references to the tracks for the whole test, so the rows keep live objects to take
    // their tooltips from.
    std::vector<RefT<Track>> tracks;
    // Far more rows than a view 400 pixels high is meant to hold, so that there is something to
    // scroll.
    for (int i = 0; i < 200; ++i) {
        tracks.emplace_back(new Track("t" + std::to_string(i)));
        tracks.back()->comment.set("c" + std::to_string(i));
        this->view.addRow(tracks.back(), std::size_t(i));
    }
    this->view.show();
    this->view.refresh();
    const int h = this->view.at({0})->getRowRect().height();
    ASSERT_GT(h, 0);
    QScrollBar& bar = *this->view.verticalScrollBar();
    // One page down, the row at the top of the viewport is no longer row 0, so a lookup that
    // ignored the scroll position would show "c0".
    bar.setValue(bar.pageStep());
    // Asks for the row one pixel below the upper edge; -1 stands for no row and lets the assertion
    // below stop the test.
    const int first = this->view.findRow(QPoint(5, 1)) ? int(this->view.findRow(QPoint(5, 1))->getIndex()) : -1;
    ASSERT_GT(first, 0);
    QMouseEvent move(QEvent::MouseMove, QPoint(5, h / 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(this->view.viewport(), &move);
    EXPECT_EQ(this->view.toolTip().toStdString(), "c" + std::to_string(first));
    this->view.setTooltipField("");
    // The tooltip is worked out when the mouse moves, so the move is sent again after the setting
    // has changed.
    QApplication::sendEvent(this->view.viewport(), &move);
    EXPECT_EQ(this->view.toolTip().toStdString(), "");
}

TYPED_TEST(View, ARightPressAsksForTheMenuOfTheRowUnderIt) {
    this->view.addRow(this->a, 0);
    this->view.show();
    this->view.refresh();
    const auto rowA = this->view.at({0});
    const int h = rowA->getRowRect().height();
    ASSERT_GT(h, 0);
    struct Asked {
        bool onA;
        bool anyRow;
        QPoint pos;
    };
    std::vector<Asked> asked;
    this->view.sigRowMenu.connect([&](const typename TypeParam::SigRowMenuData& d) {
        // Compares the row inside the handler and stores the answers, so no handle has to be kept
        // beyond the signal.
        asked.push_back({d.row == rowA, d.row != nullptr, d.pos});
    });
    // The second point lies well below the single row. With a row height of 20, for example, the
    // presses are at y = 10 and y = 200, both inside the view.
    for (const QPoint& pos : {QPoint(20, h / 2), QPoint(20, 10 * h)}) {
        QMouseEvent press(QEvent::MouseButtonPress, pos, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(this->view.viewport(), &press);
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].onA);
    // The position arrives as it was sent, in viewport coordinates.
    EXPECT_EQ(asked[0].pos, QPoint(20, h / 2));
    EXPECT_FALSE(asked[1].anyRow) << "beside all rows: no row";
    EXPECT_EQ(asked[1].pos, QPoint(20, 10 * h));
}

TYPED_TEST(View, DragStartPublishesObjectsAndCopiesUntilTheViewGoes) {
    // Lives outside the inner block because the last checks read it after the view has been
    // destroyed.
    std::unique_ptr<QMimeData> mime;
    {
        TypeParam v;
        v.addRow(this->a, 0);
        // A null entry is dragged along but adds nothing to the data: two rows go in, one object
        // comes out.
        v.addRow(RefT<Object>(), 1);
        v.refresh();
        mime.reset(v.mimeOf({v.at({0}), v.at({1})}));
        ASSERT_TRUE(mime);
        ObjList objs, copies;
        ASSERT_TRUE(Ko::Kest::GUI::getFromMimeData(*mime, objs));
        ASSERT_TRUE(Ko::Kest::GUI::getCopyFromMimeData(*mime, copies));
        EXPECT_EQ(objs, ObjList{RefT<Object>(this->a)});
        ASSERT_EQ(copies.size(), 1u);
        // The first format hands over the very object, the second a new one, hence the comparison
        // of references.
        EXPECT_NE(copies[0], RefT<Object>(this->a));
    }
    ObjList objs;
    // The mime data still exists, but the view took back what it had published when it was
    // destroyed, so both reads fail.
    EXPECT_FALSE(Ko::Kest::GUI::getFromMimeData(*mime, objs));
    EXPECT_FALSE(Ko::Kest::GUI::getCopyFromMimeData(*mime, objs));
}

// Drops, judged through onCanDrop and carried out through onDrop.
template <class Tree>
struct Drops : View<Tree> {
    using Handle = typename Tree::Handle;
    // A member, because the destructor has to withdraw the same list that createMimeData() was
    // given.
    ObjList dragged;
    std::unique_ptr<QMimeData> mime;
    // Copies the signal data so that tests can look at it after the handler returned. It is filled
    // by brace lists in member order, here and in the XML test, so moving a member means changing
    // those lists too.
    struct Seen {
        Qt::DropAction action = Qt::IgnoreAction;
        ObjList objs;
        bool xml = false;
        Path path, fieldPath;
        std::size_t index = 0, fieldIndex = 0;
    };
    std::vector<Seen> drops;

    Drops() {
        this->view.setAcceptDrops(true);
        this->view.sigDrop.connect([this](const typename Tree::SigDropData& d) {
            drops.push_back({d.dropAction, d.objs, d.xml, d.path, d.fieldPath, d.index, d.fieldIndex});
        });
        this->a->i.set(1);
        this->view.addRow(this->a, 0);
        this->view.addRow(this->b, 1);
        this->view.refresh();
        // The dragged object is c, which has no row in the view, so a drop cannot be mistaken for
        // a move inside the tree.
        dragged = {RefT<Object>(this->c)};
        mime.reset(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &dragged));
    }
    // Ends the publication while the list and the mime data are still alive, as members go after
    // this body has run.
    ~Drops() override { Ko::Kest::GUI::withdrawObjs(dragged); }
    QDropEvent event(Qt::DropAction action) {
        QDropEvent e(QPointF(1, 1), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, mime.get(), Qt::LeftButton,
                     Qt::NoModifier);
        // Sets the action by hand; otherwise Qt would derive it from the modifiers and the offered
        // actions.
        e.setDropAction(action);
        return e;
    }
    // Calls the check directly, without a drag. The event offers just the one action, so that
    // action is the one being judged.
    bool can(const Handle& row, std::size_t index, Qt::DropAction action = Qt::CopyAction) {
        QDropEvent e(QPointF(1, 1), action, mime.get(), Qt::LeftButton, Qt::NoModifier);
        return this->view.onCanDrop(e, row, index);
    }
    /// The drop action the event is left with.
    Qt::DropAction drop(const Handle& row, std::size_t index, Qt::DropAction action = Qt::CopyAction) {
        // onDrop() writes its verdict into the event, so the action read back afterwards tells
        // whether the drop was carried out.
        QDropEvent e = event(action);
        this->view.onDrop(e, row, index);
        return e.dropAction();
    }
};

TYPED_TEST_SUITE(Drops, Trees);

// The largest index stands for the row itself; smaller ones name a place among the children of the
// row.
constexpr std::size_t On = std::size_t(-1);

TYPED_TEST(Drops, TargetsWithFieldsShown) {
    auto rowA = this->view.at({0});
    rowA->open(true);
    const auto p = this->child(rowA, 0), rs = this->child(rowA, 3);
    Path pPath(*this->a), rsPath(*this->a);
    // pushField() ends at the field itself, whereas pushValue() would step on to an object held in
    // it. Rows of fields have paths of the first kind.
    pPath.pushField(this->a->p);
    rsPath.pushField(this->a->rs);
    EXPECT_FALSE(this->can(rowA, On)) << "an object row with fields shown";
    EXPECT_TRUE(this->can(p, On));
    EXPECT_TRUE(this->can(rs, 0));
    // The two entries have the indexes 0 and 1, so at 2 there is no lower row that could take the
    // drop.
    EXPECT_FALSE(this->can(this->view.root(), 2)) << "below the last top-level row";
    EXPECT_FALSE(this->can(TypeParam::none(), 0));
    EXPECT_FALSE(this->can(p, On, Qt::IgnoreAction));

    // Uses an action other than the default Copy, so the value recorded must have come from the
    // event.
    EXPECT_EQ(this->drop(rs, 0, Qt::LinkAction), Qt::LinkAction);
    ASSERT_EQ(this->drops.size(), 1u);
    EXPECT_EQ(this->drops[0].action, Qt::LinkAction);
    EXPECT_EQ(this->drops[0].objs, this->dragged);
    EXPECT_FALSE(this->drops[0].xml);
    // Both paths are equal because the row dropped on is the field itself. They differ once the
    // fields are hidden.
    EXPECT_TRUE(this->drops[0].path == rsPath);
    EXPECT_TRUE(this->drops[0].fieldPath == rsPath);
    EXPECT_EQ(this->drops[0].index, 0u);
    EXPECT_EQ(this->drops[0].fieldIndex, 0u);
    EXPECT_TRUE(this->a->rs.get().empty()) << "the view changes no field";

    // Refused this->drops are not reported as done.
    EXPECT_EQ(this->drop(rowA, On), Qt::IgnoreAction);
    EXPECT_EQ(this->drop(this->view.root(), 2), Qt::IgnoreAction);
    EXPECT_EQ(this->drops.size(), 1u);

    // A target gone before the this->drop: refused, read nothing of it.
    PtrT<Field> dynamic(new FieldPtr(*this->b, "dyn"));
    auto rowB = this->view.at({1});
    rowB->open(true);
    const auto dyn = TypeParam::children(rowB).back();
    ASSERT_EQ(label(dyn), "dyn");
    // Takes the object away while the handle of the row dyn is still held, so the view is asked
    // about a row whose field has no owner any more.
    this->b = RefT<Node>();
    EXPECT_FALSE(this->can(dyn, On));
    EXPECT_EQ(this->drop(dyn, On), Qt::IgnoreAction);
    EXPECT_EQ(this->drops.size(), 1u);
}

TYPED_TEST(Drops, WithFieldsHiddenTheFirstAcceptingFieldInFieldOrder) {
    this->view.setHideFields(true);
    auto rowA = this->view.at({0});
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> accepted;
        const char* field; //!< expected target, null for this->a refusal
    };
    // Each case lists the pairs to accept; the target is the first field of Node, in field order,
    // that they let through.
    const Case cases[] = {
        {"every link field: p comes first", {}, "p"},
        {"only the lists", {{"Node", "ps"}, {"Node", "rs"}}, "ps"},
        {"only rs", {{"", "rs"}}, "rs"},
        {"nothing of Node", {{"Track", ""}}, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Starts each case without the pairs of the one before. The first case adds none and so
        // tests the default.
        this->view.clearAcceptedFields();
        for (const auto& [cls, field] : k.accepted) this->view.addAcceptedField(cls, field);
        this->drops.clear();
        // Between two top-level rows: the lower one, on the row itself.
        EXPECT_EQ(this->can(this->view.root(), 0), k.field != nullptr);
        // The check and the drop must agree, so both are compared with the same expectation.
        EXPECT_EQ(this->drop(this->view.root(), 0) != Qt::IgnoreAction, k.field != nullptr);
        if (!k.field) {
            EXPECT_TRUE(this->drops.empty());
            continue;
        }
        ASSERT_EQ(this->drops.size(), 1u);
        EXPECT_TRUE(this->drops[0].path == Path(*this->a));
        // Sent to the root at index 0 but reported as a drop on the row of a: the view has moved
        // the target, and the place in the field is left open as well.
        EXPECT_EQ(this->drops[0].index, On);
        EXPECT_EQ(this->drops[0].fieldIndex, On);
        // Here path names the object row while fieldPath goes one step further, to the field
        // chosen inside it.
        ASSERT_EQ(this->drops[0].fieldPath.getNum(), 1u);
        EXPECT_EQ(this->drops[0].fieldPath.getLast().field->getName(), k.field);
    }
    (void)rowA;
}

TYPED_TEST(Drops, HandlersReplaceTheRulesAndTheirFailuresAreContained) {
    auto rowA = this->view.at({0});
    rowA->open(true);
    // The row of p, which takes a drop when no handler is connected, so a refusal must come from
    // the handler.
    const auto i = this->child(rowA, 0);
    int asked = 0;
    bool answer = false, throwCan = false;
    auto h = this->view.sigCanDrop.connect([&](const typename TypeParam::SigCanDropData& d) {
        ++asked;
        // Written before the throw below, so the answer survives the exception and still decides.
        d.result = answer;
        if (throwCan) throw std::runtime_error("can");
    });
    EXPECT_FALSE(this->can(i, On)) << "the rules would take it";
    answer = true;
    EXPECT_TRUE(this->can(i, On));
    EXPECT_EQ(asked, 2);

    // The view reports the exception on stderr instead of letting it out. Google Test allows one
    // capture at a time, so this one has to be fetched before the next begins.
    testing::internal::CaptureStderr();
    throwCan = true;
    EXPECT_TRUE(this->can(i, On)) << "what the handler wrote before it failed";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("ERROR: ") + TypeParam::title + "::canDrop():"), std::string::npos) << err;
    // Switched off so that the failure expected below can come only from the sigDrop handler.
    throwCan = false;

    auto d =
        this->view.sigDrop.connect([](const typename TypeParam::SigDropData&) { throw std::runtime_error("drop"); });
    testing::internal::CaptureStderr();
    // A Move left in the event would tell the source to remove what it dragged, although nothing
    // was taken over.
    EXPECT_EQ(this->drop(i, On, Qt::MoveAction), Qt::IgnoreAction) << "a failed drop does not look done";
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("ERROR: ") + TypeParam::title + "::onDrop():"), std::string::npos) << err;
    d.disconnect();
    // The handler refers to local variables of this test, while the view belongs to the fixture
    // and outlives them.
    h.disconnect();
}

TYPED_TEST(Drops, XmlFromAnotherProcess) {
    using namespace KestXmlTest;
    const char* const exts[] = {"xml", nullptr};
    NameNewObjMap classes = makeClassMap();
    RefT<Xml::Importer> importer(new Xml::Importer("xml", "XML", exts, classes));
    RefT<Xml::Exporter> exporter(new Xml::Exporter("xml", "XML", exts, classes));
    ObjList objs{RefT<Object>(new KestXmlTest::A)};
    // With an exporter the data holds the objects in two forms, as references and as XML.
    std::unique_ptr<QMimeData> full(Ko::Kest::GUI::createMimeData(RefT<Exporter>(exporter), &objs));
    // Withdrawn at once: the XML read below is already written out and does not need the published
    // objects.
    Ko::Kest::GUI::withdrawObjs(objs);
    // What another process's drag looks like: its references are unusable.
    this->mime = std::make_unique<QMimeData>();
    QByteArray foreign = full->data(Ko::Kest::GUI::TargetObjRef);
    const std::int32_t pid = Ko::getProcessId() + 1;
    // The first four bytes are replaced by a process id one above our own, so the reference is
    // taken for one of another process.
    std::memcpy(foreign.data(), &pid, 4);
    this->mime->setData(Ko::Kest::GUI::TargetObjRef, foreign);
    this->mime->setData(Ko::Kest::GUI::TargetObjXml, full->data(Ko::Kest::GUI::TargetObjXml));

    auto rowA = this->view.at({0});
    rowA->open(true);
    const auto rs = this->child(rowA, 3);
    EXPECT_TRUE(this->can(rs, 0)) << "without an importer: empty lists, which a list field takes";
    this->drop(rs, 0);
    ASSERT_EQ(this->drops.size(), 1u);
    EXPECT_TRUE(this->drops[0].objs.empty());
    EXPECT_FALSE(this->drops[0].xml);

    // The same data meets a view that does have an importer, so the XML can be turned into
    // objects.
    TypeParam withImporter(RefT<Exporter>(), importer);
    withImporter.sigDrop.connect([this](const typename TypeParam::SigDropData& d) {
        // Adds to the list of the fixture, so the drop on this second view is drops[1].
        this->drops.push_back({d.dropAction, d.objs, d.xml, d.path, d.fieldPath, d.index, d.fieldIndex});
    });
    withImporter.addRow(this->a, 0);
    withImporter.refresh();
    auto top = withImporter.at({0});
    top->open(true);
    // Made after mime was replaced, because the event keeps the pointer it is given.
    QDropEvent e = this->event(Qt::CopyAction);
    // The target row has to come from withImporter; the rows above belong to the other view.
    withImporter.onDrop(e, this->child(top, 3), 0);
    ASSERT_EQ(this->drops.size(), 2u);
    EXPECT_TRUE(this->drops[1].xml);
    ASSERT_EQ(this->drops[1].objs.size(), 1u);
    // The object was built from the XML: same class, but not the one that was exported.
    EXPECT_NE(this->drops[1].objs[0], objs[0]);
    EXPECT_STREQ(this->drops[1].objs[0]->getClassInfo().name, "A");
}

// Drop events sent to the viewport, as Qt hands them over.
TYPED_TEST(Drops, SentEventsLeaveARefusedDropWithoutAction) {
    // Row rectangles are needed to aim the events, so the view is shown and laid out first.
    this->view.show();
    this->view.refresh();
    this->view.layout();
    auto rowA = this->view.at({0});
    const int h = rowA->getRowRect().height();
    ASSERT_GT(h, 0);
    // On the row of this->a, with fields shown: refused, and the this->event says so.
    const QPoint onA(20, h / 2);
    // The enter is accepted although this row will refuse the drop; Qt passes the drop on only
    // after an accepted enter.
    QDragEnterEvent enter(onA, Qt::CopyAction | Qt::MoveAction, this->mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(this->view.viewport(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    // Shift asks for a move, the case in which a refusal left unreported would cost the source its
    // object.
    QDropEvent e(onA, Qt::CopyAction | Qt::MoveAction, this->mime.get(), Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(this->view.viewport(), &e);
    EXPECT_EQ(e.dropAction(), Qt::IgnoreAction);
    EXPECT_TRUE(this->drops.empty());
}

} // namespace
