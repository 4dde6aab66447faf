// What only the object tree on owned rows does: the trace of drop questions,
// labels without addresses, renaming left to the model, and rows that keep
// their watches and open states across changes.
#include <koKestGUI/ownedrows/ObjectTreeView.h>

#include "support/Annotations.h"
#include "support/TreeFixture.h"

#include <koKestGUI/ObjectMimeData.h>

#include <koTest/QtApp.h>

#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::Object;
using Row = TestV2TreeView::Row;
using Strings = std::vector<std::string>;

// The application comes first because the view is a widget and cannot be made without it.
struct V2View : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestV2TreeView view;
    RefT<Node> a{new Node("a")}, b{new Node("b")}, c{new Node("c")};

    V2View() {
        view.setTypeName(false);
        view.setNameField("name");
        view.resize(300, 400);
    }
};

TEST_F(V2View, TraceLinesOfEveryDropQuestion) {
    view.addRow(a, 0);
    // addRow() is followed by refresh() before a row is fetched with at(); the tests here keep to
    // that order.
    view.refresh();
    Row* rowA = view.at({0});
    rowA->open(true);
    Row* p = view.at({0, 0});
    std::vector<RefT<Object>> dragged{RefT<Object>(c)};
    std::unique_ptr<QMimeData> mime(Ko::Kest::GUI::createMimeData(RefT<Exporter>(), &dragged));
    struct Case {
        const char* what;
        Row* row;
        std::size_t index;
        bool can;
        const char* trace;
    };
    // Index -1 means onto the row itself. A drop at index 0 of the root is passed to the first
    // top-level row as a drop onto it, hence its name and [-1] in the trace. Index 1 lies past the
    // only top-level row, so the root, whose text is empty, is named with the index unchanged.
    const Case cases[] = {
        {"a pointer field", p, std::size_t(-1), true, "  Row 'p'[-1]\n  FieldRow\n"},
        {"an object with fields shown", rowA, 2, false, "  Row ''a''[2]\n  ObjectRow\n"},
        {"onto the first top-level row", view.root(), 0, false, "  Row ''a''[-1]\n  ObjectRow\n"},
        {"after the last top-level row", view.root(), 1, false, "  Row ''[1]\n"},
        {"beside all rows", nullptr, 0, false, "  No row.\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        testing::internal::CaptureStdout();
        QDropEvent ask(QPointF(1, 1), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        EXPECT_EQ(view.onCanDrop(ask, k.row, k.index), k.can);
        QDropEvent drop(QPointF(1, 1), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        // Set to copy beforehand, so that an ignore action afterwards shows the refusal by
        // onDrop().
        drop.setDropAction(Qt::CopyAction);
        view.onDrop(drop, k.row, k.index);
        // onCanDrop() and onDrop() each print the trace once, so the expected text is doubled.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(k.trace) + k.trace);
        EXPECT_EQ(drop.dropAction(), k.can ? Qt::CopyAction : Qt::IgnoreAction);
    }
    Ko::Kest::GUI::withdrawObjs(dragged);
}

TEST_F(V2View, LabelsShowNoAddress) {
    view.setTypeName(true);
    view.addRow(a, 0);
    view.refresh();
    EXPECT_EQ(label(view.at({0})), "Node 'a'");
}

TEST_F(V2View, ConfirmingAnEditLeavesTheRowTextToTheModel) {
    view.addRow(a, 0);
    view.refresh();
    Row* row = view.at({0});
    ASSERT_EQ(label(row), "'a'");
    // The slot is asked before the value is stored, and throwing keeps the old one. Only "bad" is
    // turned down; "new" passes.
    auto veto = a->name.sigCanSet.connect([](const FieldString::SigCanSetData& d) {
        if (d.value == "bad") throw Ko::Error("no");
    });
    // The call is not guarded here, so the view itself must deal with the veto's exception. Name
    // and row both stay at 'a'.
    view.confirmEdit(row, "bad");
    EXPECT_EQ(row->getText().toStdString(), "'a'");
    EXPECT_EQ(label(row), "'a'");
    view.confirmEdit(row, "new");
    EXPECT_EQ(row->getText().toStdString(), "'a'") << "the view does not write the text";
    EXPECT_EQ(label(row), "'new'") << "the name field's set signal relabels";
    veto.disconnect();
}

TEST_F(V2View, AfterANameFieldChangeADeletedObjectStillLosesItsRow) {
    a->rs.set({RefT<Object>(b), RefT<Object>(c)});
    view.addRow(a, 0);
    view.refresh();
    view.at({0})->open(true);
    Row* rs = view.at({0, 3});
    rs->open(true);
    ASSERT_EQ(texts(rs), (Strings{"'b'", "'c'"}));
    // Changes the label field while rows are already open. Their watches on the objects must
    // survive this, which the deletion below puts to the test.
    view.setNameField("comment");
    Row* rowB = view.at({0, 3, 0});
    EXPECT_EQ(view.getRowObj(rowB), b.get());
    // The list gives up its reference to b first, then the fixture's own goes, and with the last
    // one the object is deleted. rs is not updated in between, so rowB is still a live row that
    // has to answer with no object and an empty path.
    a->rs.replace(0, 1, std::vector<RefT<Object>>{});
    b = RefT<Node>();
    EXPECT_EQ(view.getRowObj(rowB), nullptr);
    EXPECT_TRUE(view.getRowPath(rowB) == Path());
    // Only now does the row list catch up with the field. Do not use rowB after this, as its row
    // is no longer among the children of rs.
    updateRow(rs, true);
    EXPECT_EQ(texts(rs), (Strings{""})) << "only c's row, labelled without a name field";
}

TEST_F(V2View, ANewTopLevelEntryKeepsTheOthersOpen) {
    view.addRow(a, 0);
    view.addRow(b, 1);
    view.refresh();
    Row* rowA = view.at({0});
    Row* rowB = view.at({1});
    rowA->open(true);
    Row* p = view.at({0, 0});
    p->open(true);
    // Inserting at 1 moves b from position 1 to 2. The pointer comparisons below show that the
    // rows of a and b, and the opened field row p, are the same ones as before and were not
    // rebuilt.
    view.addRow(c, 1);
    view.refresh();
    EXPECT_EQ(view.at({0}), rowA);
    EXPECT_EQ(view.at({2}), rowB);
    EXPECT_TRUE(rowA->isOpen());
    EXPECT_TRUE(p->isOpen());
    EXPECT_EQ(view.at({0, 0}), p);
    EXPECT_EQ(label(view.at({1})), "'c'");
}

TEST_F(V2View, MadeRowsAreAnnouncedBeforeTheirParentHoldsThem) {
    std::vector<std::string> made;
    // The parent is already set when the signal comes, but its child list is still empty. That
    // holds for the second row too, so both are made before the parent receives either. An entry
    // without an object reads "void".
    view.sigMakeRow.connect([&](const Ko::GUI::V2::TreeView::SigRowData& d) {
        const Row* parent = d.row->getParent();
        made.push_back(d.row->getText().toStdString() + "/" + std::to_string(parent->getChildRows().size()));
    });
    view.addRow(a, 0);
    view.addRow(RefT<Object>(), 1);
    view.refresh();
    EXPECT_EQ(made, (Strings{"/0", "void/0"}));
}

// A paint passes over rows below its area that are up to date: every change
// of what such a row shows still reaches it at the next paint alone.
TEST_F(V2View, ChangesOfRowsBelowThePaintedAreaReachThemAtTheNextPaint) {
    // The change gets the view, the last node and a slot for a new field, which keeps that field
    // alive until the check has run.
    struct Case {
        const char* what;
        std::function<void(TestV2TreeView&, Node&, PtrT<Field>&)> change;
        std::function<void(const Row&)> check;
    };
    const Case cases[] = {
        {"a rename", [](TestV2TreeView&, Node& n, PtrT<Field>&) { n.name.set("renamed"); },
         [](const Row& r) { EXPECT_EQ(r.getText().toStdString(), "'renamed'"); }},
        {"the type shown", [](TestV2TreeView& v, Node&, PtrT<Field>&) { v.setTypeName(true); },
         [](const Row& r) { EXPECT_EQ(r.getText().toStdString(), "Node 'n199'"); }},
        {"a link field added",
         [](TestV2TreeView&, Node& n, PtrT<Field>& added) { added = PtrT<Field>(new FieldPtr(n, "link")); },
         [](const Row& r) { EXPECT_EQ(r.getNumChildRows(), 5u); }},
        {"accepted fields",
         [](TestV2TreeView& v, Node&, PtrT<Field>&) {
             // The list row stays: its field is one of them.
             v.addAcceptedField("Node", "rs");
             // With rs and p accepted, the node has two child rows.
             v.addAcceptedField("Node", "p");
         },
         [](const Row& r) { EXPECT_EQ(r.getNumChildRows(), 2u); }},
        {"hidden fields", [](TestV2TreeView& v, Node&, PtrT<Field>&) { v.setHideFields(true); },
         [](const Row& r) { EXPECT_EQ(r.getChildRows().size(), 4u); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A view of its own for each case, since shown types, accepted fields and hidden fields
        // would otherwise carry over to the next.
        TestV2TreeView v;
        v.setTypeName(false);
        v.setNameField("name");
        v.resize(300, 200);
        RefT<Node> owner(new Node("a"));
        std::vector<RefT<Object>> nodes;
        // Two hundred entries cannot fit into a view 200 pixels high, so the last row, 'n199',
        // lies below the painted area.
        for (int i = 0; i < 200; ++i) nodes.emplace_back(new Node("n" + std::to_string(i)));
        owner->rs.set(nodes);
        v.addRow(owner, 0);
        v.show();
        v.refresh();
        v.at({0})->open(true);
        Row* rs = v.at({0, 3});
        rs->open(true);
        v.viewport()->grab();
        // The paints before the change leave the last row up to date, which is the state in which
        // a later paint may pass over it.
        v.viewport()->grab();
        // A plain pointer, held across the change: the check is made on this very row, so no case
        // may cause it to be rebuilt.
        Row* last = rs->getChildRows().back().get();
        ASSERT_EQ(last->getText().toStdString(), "'n199'");
        // Declared after nodes, so the field is released before the node it was built on.
        PtrT<Field> added;
        k.change(v, static_cast<Node&>(*nodes.back()), added);
        // A single paint with no refresh() in between, so the change has to get through by
        // painting alone.
        v.viewport()->grab();
        k.check(*last);
    }
}

} // namespace
