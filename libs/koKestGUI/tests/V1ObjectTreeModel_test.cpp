// The first object tree model and its rows: Qt's view of the tree, entries,
// settings, reconciliation counted by Qt's notifications, paths, drags and
// drops. After every step a walk checks that the indexes Qt sees agree
// with the rows, and that persistent indexes of kept rows still name them.
#include <koKestGUI/itemmodel/ObjectTreeModel.h>

#include "support/Annotations.h"

#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtCore/QPersistentModelIndex>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::GUI::V1::ObjectTreeModel;
using ObjList = std::vector<RefT<Object>>;
using Strings = std::vector<std::string>;
using Row = ObjectTreeModel::Row;
using Ko::Kest::GUI::ObjectIconDB;

// Derives from Node and names Node's ClassInfo as its base, so a rule given for class "Node" can
// be checked on an object of another class. The constructors are inherited and no field is added,
// so it has the same fields as a Node.
class SubNode : public Node {
public:
    static inline const ClassInfo classInfo{&Node::classInfo, "SubNode"};
    const ClassInfo& getClassInfo() const override { return classInfo; }
    using Node::Node;
};

// The model keeps the address of the row in each index, and an invalid index yields null. Once a
// row is gone the result may only be compared, not dereferenced.
Row* rowOf(const QModelIndex& index) { return static_cast<Row*>(index.internalPointer()); }

/// Qt's notifications of one model, counted.
struct Spies {
    // The spies connect here, so the model must exist first; in the fixture it is declared above
    // them for that reason. They record from then on, including what the fixture's own setup
    // causes, so a test that counts clears them right before the step it measures.
    explicit Spies(ObjectTreeModel& m)
        : inserted(&m, &QAbstractItemModel::rowsInserted),
          removed(&m, &QAbstractItemModel::rowsRemoved),
          moved(&m, &QAbstractItemModel::rowsMoved),
          changed(&m, &QAbstractItemModel::dataChanged),
          layout(&m, &QAbstractItemModel::layoutChanged),
          reset(&m, &QAbstractItemModel::modelReset) {}
    void clear() {
        for (QSignalSpy* s : {&inserted, &removed, &moved, &changed, &layout, &reset}) s->clear();
    }
    /// inserted, removed, moved, changed.
    std::vector<int> counts() const {
        // Layout changes and resets are not part of the result; the tests that care about them
        // read those two spies directly.
        return {int(inserted.size()), int(removed.size()), int(moved.size()), int(changed.size())};
    }
    // Each recorded signal is the list of its arguments. For insertions and removals [1] is the
    // first row and [2] the last; for moves [1] is the first row moved and [4] the row they were
    // put before.
    QSignalSpy inserted, removed, moved, changed, layout, reset;
};

// The order of the members matters. The nodes are declared after the model and so are released
// while it still exists, and typesKnown stands before the spies so that the types are registered
// when they connect. The model outlives the test body, so a row made for a node local to a test
// loses its object while the model is still watching.
struct Model : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    ObjectTreeModel model{RefT<Exporter>(), RefT<Xml::Importer>()};
    RefT<Node> a{new Node("a")}, b{new Node("b")}, c{new Node("c")}, d{new Node("d")};
    bool typesKnown = registerTypes();
    Spies spies{model};
    /// Rows that must survive the step under test, with their persistent
    /// indexes.
    std::vector<std::pair<QPersistentModelIndex, Row*>> kept;

    /// What QSignalSpy needs to record layout changes.
    static bool registerTypes() {
        qRegisterMetaType<QList<QPersistentModelIndex>>();
        qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
        return true;
    }

    // With the type name off and "name" as the label field, an object row reads as its quoted
    // name, such as 'a'. The texts expected in the tests below rest on this.
    Model() {
        model.setFieldName("name");
        model.setTypeName(false);
    }
    // The walk runs once more after each test body, so rows in `kept` must last until the end of
    // the test. A test that drops such a row on purpose has to empty `kept` first.
    ~Model() override { check(); }

    // The top level holds this one index, and the entries added to the model are its children.
    QModelIndex root() const { return model.index(0, 0, QModelIndex()); }
    // Follows row numbers down from the root: {0} is the first entry and {0, 3} the fourth row
    // below it. It makes no rows, so the ones on the way must have been fetched. A missing row
    // gives an invalid index, and a further step from that lands on the root again, because the
    // top level answers to any row number.
    QModelIndex at(std::vector<int> pos) const {
        QModelIndex index = root();
        for (int i : pos) index = model.index(i, 0, index);
        return index;
    }
    std::string text(const QModelIndex& index) const { return model.data(index).toString().toStdString(); }
    Strings texts(const QModelIndex& parent) const {
        Strings out;
        for (int i = 0; i < model.rowCount(parent); ++i) out.push_back(text(model.index(i, 0, parent)));
        return out;
    }
    // The expectation does not stop the test; when the model has no path for the index, the empty
    // path is returned and the comparison that follows works on that.
    Path pathOf(const QModelIndex& index) const {
        Path path;
        EXPECT_TRUE(model.getPath(index, path));
        return path;
    }
    // Stores the row's address beside the persistent index, so check() can tell an index that
    // followed its row from one that now names another row at the same place.
    void keep(const QModelIndex& index) { kept.emplace_back(QPersistentModelIndex(index), rowOf(index)); }

    /// Every made row's index has the right parent, the row counts equal
    /// the made children, and kept rows are still named by their indexes.
    void check() const {
        // Goes depth first with its own stack and calls no fetchMore(), so it sees just the rows
        // already made and leaves the state under test as it is.
        std::vector<QModelIndex> stack{root()};
        while (!stack.empty()) {
            const QModelIndex index = stack.back();
            stack.pop_back();
            ASSERT_TRUE(index.isValid());
            const Row* row = rowOf(index);
            ASSERT_EQ(model.rowCount(index), int(row->getChildren().size()));
            ASSERT_EQ(model.hasChildren(index), row->getNumChildren() != 0);
            // A row that was not fetched yet can announce children without having made them, so
            // the two counts must agree only once there are some.
            if (!row->getChildren().empty()) {
                ASSERT_EQ(row->getNumChildren(), row->getChildren().size());
            }
            for (int i = 0; i < model.rowCount(index); ++i) {
                const QModelIndex child = model.index(i, 0, index);
                ASSERT_TRUE(child.isValid());
                ASSERT_EQ(rowOf(child), row->getChildren()[std::size_t(i)].get());
                ASSERT_EQ(model.parent(child), index);
                stack.push_back(child);
            }
        }
        for (const auto& [index, row] : kept) {
            // A persistent index becomes invalid when its row is removed. A kept row that was
            // removed and made anew would therefore fail here, even if the new one showed the same
            // text.
            ASSERT_TRUE(index.isValid());
            EXPECT_EQ(index.internalPointer(), row);
            // Asks the model again with the row and parent that Qt now has on record. This catches
            // a move that was announced with wrong numbers although the row itself survived.
            EXPECT_EQ(QModelIndex(index), model.index(index.row(), 0, index.parent()));
        }
    }
};

TEST_F(Model, NewModelShowsTheRootAlone) {
    // A model of its own, because the fixture has already changed the settings whose defaults are
    // checked at the end.
    ObjectTreeModel fresh{RefT<Exporter>(), RefT<Xml::Importer>()};
    EXPECT_EQ(fresh.rowCount(QModelIndex()), 1);
    EXPECT_EQ(fresh.columnCount(QModelIndex()), 1);
    const QModelIndex top = fresh.index(0, 0, QModelIndex());
    ASSERT_TRUE(top.isValid());
    EXPECT_EQ(fresh.index(5, 0, QModelIndex()), top) << "any row number of the top level";
    EXPECT_FALSE(fresh.index(0, 1, QModelIndex()).isValid());
    EXPECT_FALSE(fresh.index(0, 1, top).isValid());
    EXPECT_FALSE(fresh.index(0, 0, top).isValid());
    EXPECT_FALSE(fresh.parent(top).isValid());
    EXPECT_EQ(fresh.data(top).toString(), QString());
    EXPECT_EQ(fresh.rowCount(top), 0);
    EXPECT_FALSE(fresh.hasChildren(top));
    EXPECT_TRUE(fresh.hasChildren(QModelIndex()));
    EXPECT_FALSE(fresh.canFetchMore(QModelIndex()));
    EXPECT_EQ(fresh.flags(top), Qt::NoItemFlags);
    Path path;
    EXPECT_FALSE(fresh.getPath(top, path)) << "the root has no path";
    EXPECT_TRUE(fresh.mimeTypes().isEmpty());
    EXPECT_EQ(fresh.supportedDropActions(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    EXPECT_TRUE(fresh.isTypeName());
    EXPECT_FALSE(fresh.isHideFields());
}

TEST_F(Model, EntriesGoWhereTheyAreAdded) {
    EXPECT_EQ(model.addRow(a, 0), 0u);
    EXPECT_EQ(model.addRow(b, 0), 0u);
    EXPECT_EQ(texts(root()), (Strings{"'b'", "'a'"}));
    // A position past the end is cut to the end: there are two entries, so 99 becomes 2, and that
    // is what is returned.
    EXPECT_EQ(model.addRow(c, 99), 2u);
    EXPECT_EQ(model.addRow(a, 1), 1u) << "the same object twice";
    EXPECT_EQ(texts(root()), (Strings{"'b'", "'a'", "'a'", "'c'"}));
    EXPECT_NE(rowOf(at({1})), rowOf(at({2})));
    check();
    // The new entries go in together at position 1 in the order given, so d and c land between b
    // and the first a.
    model.addRows({PtrT<Object>(d), PtrT<Object>(c)}, 1);
    EXPECT_EQ(texts(root()), (Strings{"'b'", "'d'", "'c'", "'a'", "'a'", "'c'"}));
    check();
    int cleared = 0;
    auto h = model.sigClear.connect([&](const SigVoidData&) { ++cleared; });
    model.clear();
    // The handler refers to a local variable while the model lives on after the test body, so the
    // connection is ended by hand. The other tests do the same with their handlers.
    h.disconnect();
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(spies.reset.size(), 1);
    EXPECT_EQ(model.rowCount(root()), 0);
}

TEST_F(Model, ADestroyedEntryIsAnnouncedBeforeItsRowGoes) {
    model.addRow(a, 0);
    model.addRow(b, 1);
    keep(at({0}));
    const Row* rowB = rowOf(at({1}));
    // Taken while the object is alive, as the handler can do no more than compare the address.
    const Class* addrB = b.get();
    int seen = 0;
    auto h = model.sigRemoveObjRows.connect([&](const ObjectTreeModel::SigObjRowData& data) {
        ++seen;
        ASSERT_EQ(data.rows.size(), 1u);
        EXPECT_EQ(data.rows[0].row, rowB);
        // The object is being destroyed: compared, never called.
        EXPECT_TRUE(data.rows[0].obj == addrB);
        EXPECT_EQ(model.rowCount(root()), 2) << "still there";
    });
    // Releases the last counted reference. The entry in the model does not keep the object alive,
    // so its row goes at once, without a call of update().
    b = RefT<Node>();
    h.disconnect();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(texts(root()), Strings{"'a'"});
    EXPECT_EQ(spies.removed.size(), 1);
}

TEST_F(Model, ManyRequestsOneUpdateSignal) {
    int updates = 0;
    auto h = model.sigUpdate.connect([&](const SigVoidData&) { ++updates; });
    model.hideFields(true);
    std::vector<RefT<Node>> nodes;
    for (int i = 0; i < 20; ++i) {
        nodes.emplace_back(new Node("n"));
        model.addRow(nodes.back(), std::size_t(i));
    }
    for (auto& n : nodes) n->p.set(a);
    // Hiding the fields, twenty additions and twenty field changes add up to a single signal:
    // while one request waits for update(), further ones are silent.
    EXPECT_EQ(updates, 1);
    // Carrying out the update makes the model ready to ask again, so the next field change raises
    // the count to 2.
    model.update();
    nodes[3]->p.set(b);
    EXPECT_EQ(updates, 2);
    model.update();
    h.disconnect();
    check();
}

TEST_F(Model, SettingsTellTheViewsOnlyOfChanges) {
    model.addRow(a, 0);
    spies.clear();
    // These three calls repeat the values already in force and must cause no layout change.
    model.setFieldName("name");
    model.setTypeName(false);
    model.setFieldTooltip("");
    EXPECT_EQ(spies.layout.size(), 0);
    model.setObjIconDB(RefT<ObjectIconDB>());
    EXPECT_EQ(spies.layout.size(), 1) << "also for the same table";
    model.setTypeName(true);
    EXPECT_EQ(spies.layout.size(), 2);
    EXPECT_EQ(text(at({0})), "Node 'a'");

    model.setFieldTooltip("name");
    EXPECT_EQ(model.data(at({0}), Qt::ToolTipRole).toString(), "a");
    EXPECT_FALSE(model.data(at({0}), Qt::DecorationRole).isValid());
    {
        // The table lives on the stack and ends at the closing brace although the model still
        // refers to it; the model has to let go of it by then.
        ObjectIconDB icons;
        model.setObjIconDB(RefT<ObjectIconDB>(&icons));
        EXPECT_EQ(model.getObjIconDB().get(), &icons);
    }
    EXPECT_FALSE(model.getObjIconDB()) << "a table destroyed while set is dropped";
}

TEST_F(Model, AcceptedFields) {
    RefT<SubNode> sub(new SubNode("s"));
    auto accepted = [&](Field& f) { return model.isAccepted(PtrT<Field>(&f)); };
    EXPECT_TRUE(accepted(sub->p) && accepted(sub->r) && accepted(sub->ps) && accepted(sub->rs));
    EXPECT_FALSE(accepted(sub->name)) << "never a value field";
    EXPECT_FALSE(accepted(sub->i));
    EXPECT_FALSE(model.isAccepted(PtrT<Field>()));

    model.addRow(sub, 0);
    EXPECT_EQ(rowOf(at({0}))->getNumChildren(), 4u);
    spies.clear();
    // As long as no rule is set, the four pointer and list fields p, r, ps and rs are accepted.
    // The first rule turns this into a choice, so rs alone is left and the count drops from 4 to
    // 1. The rule names Node, but the row is of a SubNode.
    model.addAcceptedField("Node", "rs");
    EXPECT_EQ(rowOf(at({0}))->getNumChildren(), 1u) << "rows refetch";
    EXPECT_EQ(spies.changed.size(), 1);
    model.addAcceptedField("Node", "rs");
    EXPECT_EQ(spies.changed.size(), 1);
    EXPECT_TRUE(accepted(sub->rs)) << "by the base class";
    EXPECT_FALSE(accepted(sub->p));
    EXPECT_FALSE(accepted(sub->name));

    model.removeAcceptedField("Node", "ps");
    EXPECT_EQ(spies.changed.size(), 1) << "a name not in the set";
    // This takes away the last rule, and the next line starts a new set with p. The row again
    // counts one child, this time p instead of rs.
    model.removeAcceptedField("Node", "rs");
    model.addAcceptedField("", "p");
    EXPECT_TRUE(accepted(sub->p) && accepted(a->p)) << "the empty class name takes every class";
    EXPECT_FALSE(accepted(sub->rs));
    EXPECT_EQ(rowOf(at({0}))->getNumChildren(), 1u);

    model.clearAcceptedFields();
    // isAccepted() answers by the new rules at once, but the row keeps the single child it counted
    // before. Adding a rule, in contrast, made the rows refetch immediately.
    EXPECT_TRUE(accepted(sub->rs));
    EXPECT_EQ(rowOf(at({0}))->getNumChildren(), 1u) << "until the next refetch";
}

TEST_F(Model, DragDataHoldsTheObjectsOfObjectRowsOnly) {
    model.addRow(a, 0);
    model.addRow(b, 1);
    model.fetchMore(at({0}));
    // The order of the indexes and the repeated row are kept, which gives b, a, b. As usual in Qt,
    // the caller owns the returned data.
    std::unique_ptr<QMimeData> first(model.mimeData({at({1}), at({0}), at({1})}));
    ObjList objs, copies;
    ASSERT_TRUE(Ko::Kest::GUI::getFromMimeData(*first, objs));
    EXPECT_EQ(objs, (ObjList{RefT<Object>(b), RefT<Object>(a), RefT<Object>(b)}));
    ASSERT_TRUE(Ko::Kest::GUI::getCopyFromMimeData(*first, copies));
    EXPECT_EQ(copies.size(), 3u);

    // Rows {0, 0} and {0, 3} are the fields p and rs and add no object, so this drag is empty.
    // Starting it also empties the first one, which is why the loop looks at both.
    std::unique_ptr<QMimeData> second(model.mimeData({at({0, 0}), at({0, 3})}));
    for (QMimeData* mime : {first.get(), second.get()}) {
        objs.clear();
        copies.clear();
        Ko::Kest::GUI::getFromMimeData(*mime, objs);
        Ko::Kest::GUI::getCopyFromMimeData(*mime, copies);
        EXPECT_TRUE(objs.empty()) << "the second call replaced the lists";
        EXPECT_TRUE(copies.empty());
    }
}

// Drops, through the model's Qt interface.
struct ModelDrops : Model {
    // createMimeData() gets the address of this vector, so it has to outlive the calls that read
    // the mime data. It is declared before `mime` and is therefore destroyed after it.
    ObjList dragged;
    std::unique_ptr<QMimeData> mime;
    struct Seen {
        Qt::DropAction action;
        ObjList objs;
        Path rowPath;
        int row;
        Path fieldPath;
        std::size_t index;
    };
    std::vector<Seen> drops;
    Ko::Signal::Connection dropConnection;

    ModelDrops() {
        dragged = {RefT<Object>(d)};
        mime.reset(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &dragged));
        // Connected before a test body adds handlers of its own, so this one runs first and
        // records a drop even when a later handler throws.
        dropConnection = model.sigDrop.connect([this](const ObjectTreeModel::SigDropData& data) {
            drops.push_back({data.action, data.objs, data.rowPath, data.row, data.fieldPath, data.index});
        });
    }
    // The handler writes to `drops` through `this`, and the members of this struct go before the
    // model in the base does, so the connection must end here. The dragged objects are withdrawn
    // while the vector still exists.
    ~ModelDrops() override {
        dropConnection.disconnect();
        Ko::Kest::GUI::withdrawObjs(dragged);
    }
    // While no handler is connected to sigCanDrop, the answer is the model's own rule; a connected
    // handler can replace it.
    bool can(const QModelIndex& parent, int row, Qt::DropAction action = Qt::LinkAction) {
        return model.canDropMimeData(mime.get(), action, row, 0, parent);
    }
    bool drop(const QModelIndex& parent, int row, Qt::DropAction action = Qt::LinkAction) {
        return model.dropMimeData(mime.get(), action, row, 0, parent);
    }
};

TEST_F(ModelDrops, TargetsWithFieldsShown) {
    model.addRow(a, 0);
    model.fetchMore(at({0}));
    const QModelIndex rs = at({0, 3});
    ASSERT_EQ(text(rs), "rs");
    EXPECT_FALSE(can(root(), 0)) << "the root";
    EXPECT_FALSE(can(at({0}), -1)) << "an object row with fields shown";
    EXPECT_FALSE(model.canDropMimeData(nullptr, Qt::LinkAction, 0, 0, rs));
    EXPECT_TRUE(can(rs, 0));
    EXPECT_FALSE(drop(root(), 0));
    EXPECT_FALSE(drop(at({0}), -1));
    EXPECT_TRUE(drops.empty());

    // In Qt row -1 means a drop on the item itself instead of between its children. For a list
    // field it becomes index size_t(-1), which stands for appending, and as the target row is the
    // field, rowPath and fieldPath are the same.
    EXPECT_TRUE(drop(rs, -1));
    ASSERT_EQ(drops.size(), 1u);
    Path rsPath(*a);
    rsPath.pushField(a->rs);
    EXPECT_EQ(drops[0].action, Qt::LinkAction);
    EXPECT_EQ(drops[0].objs, dragged);
    EXPECT_TRUE(drops[0].rowPath == rsPath);
    EXPECT_TRUE(drops[0].fieldPath == rsPath);
    EXPECT_EQ(drops[0].row, -1);
    EXPECT_EQ(drops[0].index, std::size_t(-1)) << "append";
    EXPECT_TRUE(a->rs.get().empty()) << "the model changes no field";
}

TEST_F(ModelDrops, HiddenFieldsLieEndToEnd) {
    // A single field, then a list of three: positions 0-1 and 1-4.
    model.addAcceptedField("Node", "p");
    model.addAcceptedField("Node", "rs");
    a->rs.set({RefT<Object>(b), RefT<Object>(c), RefT<Object>(b)});
    model.hideFields(true);
    model.addRow(a, 0);
    const QModelIndex rowA = at({0});
    // 45 is 1 + 4 + 8 + 32: selectable, draggable, open to drops and enabled. With hidden fields
    // the object row takes the drops for its fields; with fields shown the drop bit is missing and
    // the value is 37.
    EXPECT_EQ(model.flags(rowA), Qt::ItemFlags(45));
    bool singleAfter = true;
    auto h = model.sigCanDrop.connect([&](const ObjectTreeModel::SigCanDropData& data) {
        const std::string field = data.fieldPath.getLast().field->getName();
        // Stands in for an application's rule: rs takes indexes 0 to 3, while p takes index 0
        // always and any other index just when singleAfter is set.
        data.result = field == "rs" ? data.index <= 3 : (data.index == 0 || singleAfter);
    });
    struct Case {
        int row;
        bool singleAfter;
        const char* field; //!< null: refused
        std::size_t index;
    };
    // Row 1 is both the end of p and the start of rs. p is asked first, and when it refuses, the
    // drop goes to rs at index 0. Row 4 is rs at 4 - 1 = 3, the end of its three values. Row 5
    // lies past the last position, and no field takes it. Row -1 goes to p with its index
    // unchanged.
    const Case cases[] = {
        {0, true, "p", 0},  {1, true, "p", 1},     {1, false, "rs", 0},
        {4, true, "rs", 3}, {5, true, nullptr, 0}, {-1, true, "p", std::size_t(-1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.row);
        singleAfter = k.singleAfter;
        drops.clear();
        EXPECT_EQ(can(rowA, k.row), k.field != nullptr);
        EXPECT_EQ(drop(rowA, k.row), k.field != nullptr);
        if (!k.field) {
            EXPECT_TRUE(drops.empty());
            continue;
        }
        ASSERT_EQ(drops.size(), 1u);
        // Unlike a drop with fields shown, the two paths differ: rowPath ends at the object a, and
        // the field that was chosen appears in fieldPath alone.
        EXPECT_TRUE(drops[0].rowPath == Path(*a));
        EXPECT_EQ(drops[0].fieldPath.getLast().field->getName(), k.field);
        EXPECT_EQ(drops[0].index, k.index);
        EXPECT_EQ(drops[0].row, k.row);
    }
    h.disconnect();
}

TEST_F(ModelDrops, FailingHandlersRefuse) {
    model.addRow(a, 0);
    model.fetchMore(at({0}));
    const QModelIndex p = at({0, 0});
    bool answer = true;
    auto h = model.sigCanDrop.connect([&](const ObjectTreeModel::SigCanDropData& data) {
        // The exception must not reach Qt, which called the model. It is caught there, written to
        // stderr and taken as a refusal.
        if (!answer) throw std::runtime_error("can");
        data.result = true;
    });
    EXPECT_TRUE(can(p, -1, Qt::MoveAction)) << "the handler decides alone";
    answer = false;
    // GoogleTest allows one capture of stderr at a time, so it is read back before the next one
    // starts.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(can(p, -1));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Ko::Kest::GUI::V1::ObjectTreeModel::canDrop():"), std::string::npos) << err;
    h.disconnect();

    // A drop whose handler fails is not reported as done.
    auto t = model.sigDrop.connect([](const ObjectTreeModel::SigDropData&) { throw std::runtime_error("drop"); });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(drop(p, -1));
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Ko::Kest::GUI::V1::ObjectTreeModel::dropMimeData():"), std::string::npos) << err;
    t.disconnect();
    EXPECT_EQ(drops.size(), 1u) << "the recording handler ran before";
    EXPECT_TRUE(drop(p, -1));
}

// Row kinds

TEST_F(Model, AnEmptySingleFieldShowsAVoidRow) {
    model.addRow(a, 0);
    EXPECT_TRUE(model.canFetchMore(at({0})));
    model.fetchMore(at({0}));
    EXPECT_EQ(texts(at({0})), (Strings{"p", "r", "ps", "rs"}));
    // 41 is 1 + 8 + 32: a field row is selectable, enabled and takes drops, but cannot be dragged.
    // The object row and the void row have 37, that is 1 + 4 + 32, and can be dragged but take no
    // drops.
    EXPECT_EQ(model.flags(at({0, 0})), Qt::ItemFlags(41));
    EXPECT_EQ(model.flags(at({0})), Qt::ItemFlags(37));
    EXPECT_TRUE(model.hasChildren(at({0, 0})));
    model.fetchMore(at({0, 0}));
    const QModelIndex v = at({0, 0, 0});
    EXPECT_EQ(text(v), "void");
    EXPECT_EQ(model.flags(v), Qt::ItemFlags(37));
    EXPECT_FALSE(model.hasChildren(v));
    EXPECT_FALSE(model.data(v, Qt::DecorationRole).isValid());
    EXPECT_EQ(model.data(v, Qt::ToolTipRole).toString(), QString());
    // The void row counts as an object row without an object, while a field row has no object row
    // at all and gives null.
    EXPECT_EQ(model.getObjRow(v).row, rowOf(v));
    EXPECT_FALSE(model.getObjRow(v).obj);
    EXPECT_EQ(model.getObjRow(at({0, 0})).row, nullptr);
    check();
}

TEST_F(Model, ASingleFieldFollowsItsValue) {
    model.addRow(a, 0);
    model.fetchMore(at({0}));
    // r never expanded: its changes notify nothing.
    a->r.set(c);
    model.update();
    model.fetchMore(at({0, 0}));
    keep(at({0, 0}));
    spies.clear();
    a->p.set(b);
    a->r.set(d);
    EXPECT_EQ(spies.counts(), (std::vector<int>{0, 0, 0, 0})) << "nothing before the update";
    model.update();
    // The row for b is inserted at 0 before the void row, by then at 1, is removed, so the field
    // row is not empty in between. The change of r adds nothing to the counts, as its row was
    // never expanded.
    EXPECT_EQ(spies.counts(), (std::vector<int>{1, 1, 0, 0}));
    EXPECT_EQ(spies.inserted[0][1].toInt(), 0);
    EXPECT_EQ(spies.removed[0][1].toInt(), 1);
    EXPECT_EQ(texts(at({0, 0})), Strings{"'b'"});
    EXPECT_EQ(model.rowCount(at({0, 0, 0})), 0) << "the new row is not expanded";
    EXPECT_EQ(model.rowCount(at({0, 1})), 0);
    check();
    spies.clear();
    a->p.set(b);
    model.update();
    EXPECT_EQ(spies.counts(), (std::vector<int>{0, 0, 0, 0})) << "the object it held";
}

struct Lists : Model {
    RefT<Node> x{new Node("x")};
    // With all fields shown the rows below a are p, r, ps and rs, so rs is the fourth.
    QModelIndex rs() const { return at({0, 3}); }
    // Fills the list before a becomes the first entry, then expands both levels, so the rows for
    // the values exist. The spies are cleared last, and a test counts from its own first change.
    void show(std::vector<RefT<Node>> values) {
        std::vector<RefT<Object>> objs(values.begin(), values.end());
        a->rs.set(objs);
        model.addRow(a, 0);
        model.fetchMore(at({0}));
        model.fetchMore(rs());
        spies.clear();
    }
    // Setting the field merely asks for an update; the rows change in update(), so the spies hold
    // the whole reconciliation when this returns.
    void set(std::vector<RefT<Node>> values) {
        std::vector<RefT<Object>> objs(values.begin(), values.end());
        a->rs.set(objs);
        model.update();
    }
};

TEST_F(Lists, ARotationIsOneMove) {
    show({b, c, d});
    model.fetchMore(model.index(0, 0, rs()));
    model.fetchMore(model.index(1, 0, rs()));
    const Row* rowB = rowOf(model.index(0, 0, rs()));
    for (int i = 0; i < 3; ++i) keep(model.index(i, 0, rs()));
    spies.clear();
    set({d, b, c});
    // d, the last of three, goes to the front, and that alone gives the new order. Moving b and c
    // behind it would take two steps, and building the rows anew would lose their expansion.
    EXPECT_EQ(spies.counts(), (std::vector<int>{0, 0, 1, 0}));
    EXPECT_EQ(spies.moved[0][1].toInt(), 2);
    EXPECT_EQ(spies.moved[0][4].toInt(), 0);
    EXPECT_EQ(texts(rs()), (Strings{"'d'", "'b'", "'c'"}));
    EXPECT_EQ(rowOf(model.index(1, 0, rs())), rowB);
    EXPECT_TRUE(rowB->isFetched()) << "expansion kept";
    EXPECT_EQ(model.rowCount(model.index(2, 0, rs())), 4);
}

TEST_F(Lists, InsertionsAndRemovals) {
    show({b, c});
    keep(model.index(0, 0, rs()));
    keep(model.index(1, 0, rs()));
    set({b, x, c});
    EXPECT_EQ(spies.counts(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(spies.inserted[0][1].toInt(), 1);
    check();

    kept.clear();
    keep(model.index(0, 0, rs()));
    keep(model.index(2, 0, rs()));
    const Row* rowX = rowOf(model.index(1, 0, rs()));
    std::vector<const Row*> announced;
    auto h = model.sigRemoveObjRows.connect([&](const ObjectTreeModel::SigObjRowData& data) {
        for (const auto& r : data.rows) announced.push_back(static_cast<const Row*>(r.row));
    });
    spies.clear();
    set({b, c});
    h.disconnect();
    // After b the list wants c, which is at 2, so c moves up to 1. That pushes x to 2, at the end,
    // where it is removed. This is why one missing object costs a move as well as a removal.
    EXPECT_EQ(spies.counts(), (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(spies.removed[0][1].toInt(), 2);
    EXPECT_EQ(announced, std::vector<const Row*>{rowX});
    EXPECT_EQ(texts(rs()), (Strings{"'b'", "'c'"}));
    check();

    // c is about to leave the list, and the walk at the end of the test would demand its row.
    kept.clear();
    set({b, b});
    EXPECT_EQ(texts(rs()), (Strings{"'b'", "'b'"})) << "one object twice, two rows";
    EXPECT_NE(rowOf(model.index(0, 0, rs())), rowOf(model.index(1, 0, rs())));
}

TEST_F(Lists, LongListsKeepTheRowsOfTheObjectsThatStay) {
    // Lists longer than a glance: rows are found through the objects' index.
    std::vector<RefT<Node>> pool;
    for (int i = 0; i < 40; ++i) pool.emplace_back(new Node("n" + std::to_string(i)));
    // Half open: range(0, 30) gives 0 to 29. The numbers are places in the pool, and node 7 is
    // labelled n7.
    auto range = [](int from, int to) {
        std::vector<int> v;
        for (int i = from; i < to; ++i) v.push_back(i);
        return v;
    };
    auto join = [](std::vector<int> head, const std::vector<int>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        const char* name;
        std::vector<int> before, after;
    };
    std::vector<int> reversed = range(0, 30);
    std::reverse(reversed.begin(), reversed.end());
    const Case cases[] = {
        {"last first", range(0, 30), join({29}, range(0, 29))},
        {"first last", range(0, 30), join(range(1, 30), {0})},
        {"reversed", range(0, 30), reversed},
        {"a block moved forward", range(0, 30),
         join(join(range(0, 5), range(15, 25)), join(range(5, 15), range(25, 30)))},
        {"new ones between", range(0, 20), join(join(range(0, 10), range(30, 40)), range(10, 20))},
        {"the middle gone", range(0, 30), join(range(0, 5), range(25, 30))},
        {"twice each", range(0, 20), join(range(0, 20), range(0, 20))},
        {"duplicates thinned", join(range(0, 20), range(0, 20)), join(range(10, 20), range(0, 5))},
        {"all new", range(0, 20), range(20, 40)},
    };
    auto nodes = [&](const std::vector<int>& indexes) {
        std::vector<RefT<Node>> values;
        for (int i : indexes) values.push_back(pool[std::size_t(i)]);
        return values;
    };
    show({});
    for (const Case& step : cases) {
        set(nodes(step.before));
        model.fetchMore(rs());
        // Pairs the index of each row with the number of its node, since a row that was removed
        // can no longer be asked for its label.
        std::vector<std::pair<QPersistentModelIndex, int>> before;
        for (int i = 0; i < model.rowCount(rs()); ++i)
            before.emplace_back(QPersistentModelIndex(model.index(i, 0, rs())), step.before[std::size_t(i)]);
        spies.clear();
        set(nodes(step.after));
        Strings expected;
        for (int i : step.after) expected.push_back("'n" + std::to_string(i) + "'");
        EXPECT_EQ(texts(rs()), expected) << step.name;
        // Each object keeps as many of its rows as it has places in both.
        std::map<int, int> countBefore, countAfter, keptRows;
        for (int i : step.before) ++countBefore[i];
        for (int i : step.after) ++countAfter[i];
        for (const auto& [index, node] : before) {
            if (!index.isValid()) continue;
            ++keptRows[node];
            EXPECT_EQ(text(index), "'n" + std::to_string(node) + "'") << step.name;
        }
        int added = 0;
        for (int i = 0; i < 40; ++i) {
            // Two examples: with "duplicates thinned" n12 goes from two places to one and keeps
            // min(2, 1) = 1 row; with "twice each" n3 goes from one to two, keeps its row and
            // counts one addition. Numbers missing from a map read as 0.
            EXPECT_EQ(keptRows[i], std::min(countBefore[i], countAfter[i])) << step.name << " n" << i;
            added += std::max(0, countAfter[i] - countBefore[i]);
        }
        int inserted = 0;
        // One notification can cover several rows, so its size is last - first + 1; rows 10 to 19
        // count as ten. Equality with `added` shows that no kept object got its row by removal and
        // a new insertion.
        for (const QList<QVariant>& args : spies.inserted) inserted += args[2].toInt() - args[1].toInt() + 1;
        EXPECT_EQ(inserted, added) << step.name;
        check();
    }
}

TEST_F(Lists, ANewObjectAtADeadOnesAddressGetsARowOfItsOwn) {
    // The weak list: its entries die with their objects.
    std::vector<RefT<Node>> pool;
    for (int i = 0; i < 30; ++i) pool.emplace_back(new Node("n" + std::to_string(i)));
    auto setWeak = [&] {
        // These pointers do not keep the nodes alive; the pool alone does, so clearing a place in
        // it destroys the node.
        std::vector<PtrT<Object>> values;
        for (const RefT<Node>& n : pool) values.emplace_back(n);
        a->ps.set(values);
        model.update();
    };
    setWeak();
    model.addRow(a, 0);
    model.fetchMore(at({0}));
    const QModelIndex ps = at({0, 2});
    model.fetchMore(ps);
    // Moves n0 to the end, so rows are matched once for a changed order. n0 is then at 29, the
    // place whose node is destroyed next.
    std::rotate(pool.begin(), pool.begin() + 1, pool.end());
    setWeak();
    ASSERT_EQ(model.rowCount(ps), 30);
    const Row* deadRow = rowOf(model.index(29, 0, ps));
    pool[29] = RefT<Node>();
    // Lets the model take the dead object's row away before another node exists. If the model
    // still knew the old address, the new node could be given the row of the dead one.
    model.update();
    // The allocator may well hand the dead object's place to the next one.
    pool[29] = RefT<Node>(new Node("new"));
    setWeak();
    EXPECT_EQ(text(model.index(29, 0, ps)), "'new'");
    EXPECT_EQ(model.rowCount(ps), 30);
    EXPECT_NE(rowOf(model.index(29, 0, ps)), deadRow);
    check();
}

TEST_F(Lists, AnIndexThatOutlivedItsRowNamesNothing) {
    show({b, c});
    model.fetchMore(model.index(1, 0, rs()));
    // Plain indexes on purpose: Qt does not update them, so after the list shrinks they still
    // carry the addresses of c's row and of a row below it, which goes along with it.
    const QModelIndex stale = model.index(1, 0, rs());
    const QModelIndex staleChild = model.index(0, 0, stale);
    ASSERT_TRUE(staleChild.isValid());
    set({b});
    for (const QModelIndex& index : {stale, staleChild}) {
        EXPECT_EQ(model.rowCount(index), 0);
        EXPECT_FALSE(model.hasChildren(index));
        EXPECT_FALSE(model.canFetchMore(index));
        model.fetchMore(index);
        EXPECT_FALSE(model.data(index).isValid());
        EXPECT_EQ(model.flags(index), Qt::NoItemFlags);
        EXPECT_FALSE(model.index(0, 0, index).isValid());
        EXPECT_FALSE(model.parent(index).isValid());
        Path path;
        EXPECT_FALSE(model.getPath(index, path));
        EXPECT_EQ(model.getObjRow(index).row, nullptr);
    }
}

TEST_F(Lists, AListFetchedLaterAndEmptied) {
    a->rs.set({RefT<Object>(b), RefT<Object>(c), RefT<Object>(d)});
    model.addRow(a, 0);
    model.fetchMore(at({0}));
    // Before the fetch the row promises children but counts none. A view can then offer to expand
    // the list without its rows being made.
    EXPECT_TRUE(model.hasChildren(rs()));
    EXPECT_EQ(model.rowCount(rs()), 0);
    EXPECT_TRUE(model.canFetchMore(rs()));
    int added = 0;
    auto h = model.sigAddObjRows.connect(
        [&](const ObjectTreeModel::SigObjRowData& data) { added += int(data.rows.size()); });
    model.fetchMore(rs());
    h.disconnect();
    EXPECT_EQ(added, 3);
    EXPECT_EQ(texts(rs()), (Strings{"'b'", "'c'", "'d'"}));
    EXPECT_FALSE(model.canFetchMore(rs()));
    a->rs.clear();
    model.update();
    EXPECT_EQ(model.rowCount(rs()), 0);
    EXPECT_FALSE(model.hasChildren(rs()));
    check();
}

TEST_F(Model, ACycleOpensOneLevelPerExpansion) {
    a->p.set(a);
    model.addRow(a, 0);
    QModelIndex index = at({0});
    // Each round fetches the object row and then its field p, whose value is a again, and so adds
    // one more 'a'. A fetch that went on into the children would not end here.
    for (int level = 0; level < 5; ++level) {
        model.fetchMore(index);
        const QModelIndex p = model.index(0, 0, index);
        model.fetchMore(p);
        index = model.index(0, 0, p);
        EXPECT_EQ(text(index), "'a'");
        EXPECT_EQ(model.rowCount(index), 0) << "nothing beyond the expanded levels";
    }
    a->p.set(RefT<Object>());
    model.update();
    check();
}

TEST_F(Model, HiddenFieldsPathsAndSearch) {
    model.addAcceptedField("Node", "p");
    model.addAcceptedField("Node", "rs");
    a->rs.set({RefT<Object>(b), RefT<Object>(c)});
    model.hideFields(true);
    model.addRow(a, 0);
    EXPECT_EQ(model.rowCount(at({0})), 0);
    EXPECT_TRUE(model.canFetchMore(at({0})));
    model.fetchMore(at({0}));
    EXPECT_EQ(texts(at({0})), (Strings{"void", "'b'", "'c'"}));
    // The rows are values although their fields are not shown, so each path steps through the
    // field: the void row is the value of p, and b and c are the values of rs at 0 and 1.
    Path p(*a), rs0(*a), rs1(*a);
    p.pushValue(a->p);
    rs0.pushValue(a->rs, 0);
    rs1.pushValue(a->rs, 1);
    EXPECT_TRUE(pathOf(at({0, 0})) == p);
    EXPECT_TRUE(pathOf(at({0, 1})) == rs0);
    EXPECT_TRUE(pathOf(at({0, 2})) == rs1);
    EXPECT_EQ(model.makeIndex(rs1, false), at({0, 2}));
    // rs holds two values, so index 2 names no row, and permission to make rows does not help.
    Path past(*a);
    past.pushValue(a->rs, 2);
    EXPECT_FALSE(model.makeIndex(past, true).isValid());
    check();

    // A watched field set to the object it holds asks nothing.
    int updates = 0;
    auto h = model.sigUpdate.connect([&](const SigVoidData&) { ++updates; });
    a->p.set(RefT<Object>());
    EXPECT_EQ(updates, 0);
    a->p.set(d);
    EXPECT_EQ(updates, 1);
    h.disconnect();
    model.update();
    EXPECT_EQ(texts(at({0})), (Strings{"'d'", "'b'", "'c'"}));
    check();
}

TEST_F(Model, SearchMakesRowsOnlyWhenAsked) {
    model.addRow(a, 0);
    model.addRow(b, 1);
    Path path(*a);
    path.pushValue(a->p);
    EXPECT_FALSE(model.makeIndex(path, false).isValid());
    EXPECT_EQ(model.rowCount(at({0})), 0) << "nothing made";
    // With true the search fetches what lies on the way, first the row of a and then its field p,
    // until the void row for the empty value is there.
    const QModelIndex found = model.makeIndex(path, true);
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(text(found), "void");
    EXPECT_EQ(found, at({0, 0, 0}));
    EXPECT_TRUE(pathOf(found) == path);

    Path field(*b);
    field.pushField(b->rs);
    EXPECT_EQ(text(model.makeIndex(field, true)), "rs");
    EXPECT_EQ(model.makeIndex(Path(*b), false), at({1}));
    // The two failures differ. When the path starts at an object without an entry, the answer is
    // the root; when a later step fails, as in the last case below, it is an invalid index.
    EXPECT_EQ(model.makeIndex(Path(*c), false), root()) << "no top-level row";
    Path other(*a);
    other.pushValue(a->p);
    other.pushField(b->p);
    EXPECT_FALSE(model.makeIndex(other, true).isValid()) << "a deeper step not found";
    check();
}

TEST_F(Model, ADestroyedFieldLeavesAnEmptyRow) {
    // The new field joins b's fields behind p, r, ps and rs, which gives it row 4.
    auto* dyn = new FieldPtr(*b, "dyn");
    dyn->set(c);
    model.addRow(b, 0);
    model.fetchMore(at({0}));
    const QModelIndex row = at({0, 4});
    ASSERT_EQ(text(row), "dyn");
    model.fetchMore(row);
    EXPECT_EQ(model.rowCount(row), 1);
    // The row stays in place until a refetch, but it has lost its label and its children, and its
    // path falls back to the object it belonged to. Fetching it again must find nothing and do no
    // harm.
    b->removeField(*dyn);
    EXPECT_EQ(text(row), "");
    EXPECT_EQ(model.flags(row), Qt::ItemFlags(41));
    EXPECT_TRUE(pathOf(row) == Path(*b)) << "its parent's path";
    model.fetchMore(row);
    EXPECT_EQ(model.rowCount(row), 0);
    check();
}

TEST_F(Model, TheNameFieldRelabelsAtOnce) {
    model.addRow(a, 0);
    spies.clear();
    a->name.set("A");
    // Labels do not wait for update(): setting the name reports changed data at once, and no row
    // is inserted, removed or moved.
    EXPECT_EQ(spies.counts(), (std::vector<int>{0, 0, 0, 1}));
    EXPECT_EQ(text(at({0})), "'A'");

    // A name field added later is followed from then on.
    b->removeField(b->name);
    model.addRow(b, 1);
    EXPECT_EQ(text(at({1})), "");
    spies.clear();
    auto* name = new FieldString(*b, "name");
    // The appearance of the field is reported by itself, before it has a value. Setting the value
    // and removing the field are the second and the third report.
    EXPECT_EQ(spies.changed.size(), 1);
    name->set("B");
    EXPECT_EQ(spies.changed.size(), 2);
    EXPECT_EQ(text(at({1})), "'B'");
    b->removeField(*name);
    EXPECT_EQ(spies.changed.size(), 3);
}

TEST_F(Model, WithoutANameFieldAddedFieldsWaitForTheNextFetch) {
    // With no label field set, the model does not follow fields added to a, so update() leaves
    // four rows and a new fetch is needed for the fifth. For b, added once the label field is
    // back, update() is enough.
    model.setFieldName("");
    model.addRow(a, 0);
    model.fetchMore(at({0}));
    new FieldPtr(*a, "dyn");
    model.update();
    EXPECT_EQ(model.rowCount(at({0})), 4);
    model.fetchMore(at({0}));
    EXPECT_EQ(model.rowCount(at({0})), 5);
    check();

    model.setFieldName("name");
    model.addRow(b, 1);
    model.fetchMore(at({1}));
    new FieldRef(*b, "dyn");
    model.update();
    EXPECT_EQ(texts(at({1})), (Strings{"p", "r", "ps", "rs", "dyn"}));
    check();
}

TEST_F(Model, HidingFieldsBothWays) {
    a->p.set(b);
    a->rs.set({RefT<Object>(c)});
    model.addRow(a, 0);
    model.fetchMore(at({0}));
    model.fetchMore(at({0, 0}));
    keep(at({0}));
    model.hideFields(true);
    // p gives b, r is empty and gives void, rs gives c, and ps is an empty list that gives no row.
    // The switch takes effect at once, without update().
    EXPECT_EQ(texts(at({0})), (Strings{"'b'", "void", "'c'"}));
    check();
    model.hideFields(false);
    EXPECT_EQ(texts(at({0})), (Strings{"p", "r", "ps", "rs"}));
    EXPECT_EQ(model.rowCount(at({0, 0})), 0) << "new rows, not expanded";
    EXPECT_TRUE(model.canFetchMore(at({0, 0})));
}

TEST_F(Model, FieldEntriesAndHiddenFieldsAtTheTop) {
    a->rs.set({RefT<Object>(b), RefT<Object>(c)});
    // A field can be an entry itself, without its object being one; its path still starts at the
    // object a.
    model.addRow(a->rs, 0);
    model.addRow(a->p, 1);
    EXPECT_EQ(texts(root()), (Strings{"rs", "p"}));
    Path rs(*a);
    rs.pushField(a->rs);
    EXPECT_TRUE(pathOf(at({0})) == rs);
    model.hideFields(true);
    // Hiding fields replaces the entries by their values also on the top level: rs becomes the
    // rows for b and c, and the empty p becomes void, which puts it at position 2.
    EXPECT_EQ(texts(root()), (Strings{"'b'", "'c'", "void"}));
    EXPECT_EQ(model.makeIndex(Path(), false), at({2})) << "the void row matches an empty path";
    check();
}

} // namespace
