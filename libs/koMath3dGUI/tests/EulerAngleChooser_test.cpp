// The typed combo box, the Euler-angle chooser and the editors' texts and
// layouts.
#include <koMath3dGUI/ComboBoxT.h>
#include <koMath3dGUI/EditorTexts.h>
#include <koMath3dGUI/EulerAngleChooser.h>

#include <koTest/QtApp.h>
#include <koUtil/LocText.h>

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using IntBox = Ko::GUI::ComboBoxT<int, 1>;
// The index that getIndex and getItemIndex return when no entry matches or is shown, so the tests
// below compare against this name instead of a number.
constexpr std::size_t None = IntBox::NoIndex;

// A box that records the order of its confirmation hook and signal.
template <class Base>
struct Recording : Base {
    using Base::Base;
    // Test slots push into this log as well, so one vector shows whether the hook or the signal
    // came first.
    std::vector<std::string> calls;
    void onConfirm() override {
        int v = 0;
        // getValue's bool becomes the digit: "hook1" means the box already held a value when the
        // hook ran, "hook0" that it held none. The this-> is needed because getValue comes from a
        // dependent base class.
        calls.push_back("hook" + std::to_string(int(this->getValue(v))));
    }
};

// A shown, active window with the box under test and a second focus target.
template <class Box>
struct FocusWindow {
    QWidget window;
    // The box must be created with new: setParent hands it to the window, whose destructor deletes
    // it.
    Box& box;
    // Declared after window so that it is destroyed first and leaves the window's child list;
    // otherwise the window would try to delete a member.
    QLineEdit other{&window};
    explicit FocusWindow(Box& b) : box(b) {
        // Parenting comes before show, since a child added to a visible window stays hidden and a
        // hidden widget cannot take the focus.
        box.setParent(&window);
        other.move(0, 40);
        window.show();
        // hasFocus is true only inside the active window, so the focus helpers depend on this
        // call.
        QApplication::setActiveWindow(&window);
    }
    void focusIn() {
        box.setFocus();
        EXPECT_TRUE(box.hasFocus());
    }
    void focusOut() {
        other.setFocus();
        EXPECT_FALSE(box.hasFocus());
    }
};

} // namespace

TEST(ComboBoxT, EntriesAndValue) {
    KoTest::qtApp();
    IntBox box;
    box.addItem("one", 1);
    // A plain QComboBox makes the first entry inserted into an empty box current; this box must
    // not.
    EXPECT_EQ(box.getIndex(), None); // nothing shown without a value
    box.addItem("two", 2);
    box.addItem("zero", 0, 0);
    // Position 99 lies past the end, so the entry is appended: {1, 2} becomes {0, 1, 2} with
    // "zero" at 0, then {0, 1, 2, 1}.
    box.addItem("one again", 1, 99);
    EXPECT_EQ(box.getItems(), (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(box.getLabel(0), "zero");
    EXPECT_EQ(box.getIndex(), None);
    int v = -1;
    EXPECT_FALSE(box.getValue(v));
    // A failed read leaves the caller's variable untouched.
    EXPECT_EQ(v, -1);

    // Equal values: the first entry serves.
    box.setValue(1);
    EXPECT_EQ(box.getIndex(), 1u);
    EXPECT_EQ(box.getItemIndex(1), 1u);
    EXPECT_EQ(box.getItemIndex(5), None);
    // Removes only the first entry with value 1; the later "one again" remains and moves to index
    // 2.
    box.removeItem(1);
    EXPECT_EQ(box.getItems(), (std::vector<int>{0, 2, 1}));
    // Neither call finds anything to remove: 5 is not listed, and index 3 is one past the last of
    // three entries.
    box.removeItem(5);
    box.removeIndex(3);
    EXPECT_EQ(box.count(), 3);
    ASSERT_TRUE(box.getValue(v));
    EXPECT_EQ(v, 1);

    // Entries never change the value.
    box.clearItems();
    EXPECT_EQ(box.count(), 0);
    EXPECT_TRUE(box.getValue(v));
    box.addItem("seven", 7);
    EXPECT_TRUE(box.getValue(v));
    EXPECT_EQ(v, 1);

    // Unlike clearItems above, clear drops the value too.
    box.clear();
    EXPECT_FALSE(box.getValue(v));
    EXPECT_EQ(box.getIndex(), None);
}

TEST(ComboBoxT, AppendedEntriesAreThoseAddedOneByOne) {
    KoTest::qtApp();
    const std::vector<std::pair<std::string, int>> entries{{"one", 1}, {"two", 2}, {"one again", 1}};
    struct Case {
        const char* name;
        bool listed; // entries before the append
        bool value;  // the box has a value
    };
    for (const Case& c : {Case{"empty, no value", false, false}, Case{"empty, a value", false, true},
                          Case{"listed, no value", true, false}, Case{"listed, a value", true, true}}) {
        // Fresh boxes for each case: one is filled by addItem and serves as the reference for
        // many, filled by appendItems.
        IntBox one, many;
        for (IntBox* box : {&one, &many}) {
            if (c.listed) box->addItem("zero", 0);
            // Value 2 is not listed yet, so the entry "two" added later is the one that matches
            // it, and both ways of adding must then show the same index.
            if (c.value) box->setValue(2);
        }
        for (const auto& [label, value] : entries) one.addItem(label, value);
        many.appendItems(entries);
        EXPECT_EQ(many.getItems(), one.getItems()) << c.name;
        // Fatal on mismatch, because the loop below indexes both boxes up to one.count().
        ASSERT_EQ(many.count(), one.count()) << c.name;
        for (int i = 0; i < one.count(); ++i)
            EXPECT_EQ(many.getLabel(std::size_t(i)), one.getLabel(std::size_t(i))) << c.name;
        EXPECT_EQ(many.getIndex(), one.getIndex()) << c.name;
        // Qt's own index is compared as well as the box's, so the two cannot drift apart
        // unnoticed.
        EXPECT_EQ(many.currentIndex(), one.currentIndex()) << c.name;
    }
}

TEST(ComboBoxT, FocusDropsUnlistedValues) {
    KoTest::qtApp();
    const std::vector<std::pair<std::string, int>> items{{"one", 1}, {"two", 2}};
    // Each case leaves the box in a state, then moves the focus away.
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*act)(IntBox&);
        bool valueAfter;
        std::size_t indexAfter;
    };
    const Case cases[] = {
        {"listed value stays", [](IntBox& b) { b.setValue(2); }, true, 1},
        {"shown entry without value is hidden", [](IntBox& b) { b.setIndex(1); }, false, None},
        {"unlisted value dropped", [](IntBox& b) { b.setValue(5); }, false, None},
        {"value of removed entries dropped",
         [](IntBox& b) {
             b.setValue(1);
             b.clearItems();
         },
         false, None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = new IntBox(items);
        FocusWindow<IntBox> w(*box);
        // The focus must be in the box before the state is set, so that the later focusOut really
        // sends it a focus-out event.
        w.focusIn();
        c.act(*box);
        int v = 0;
        // This check and the next are picked by the case's name; renaming a case in the table
        // means changing the string here too.
        if (std::string(c.name) == "unlisted value dropped") {
            EXPECT_TRUE(box->getValue(v)); // until the focus goes
            EXPECT_EQ(box->getIndex(), None);
        }
        if (std::string(c.name) == "shown entry without value is hidden") {
            EXPECT_EQ(box->getIndex(), 1u);
            EXPECT_FALSE(box->getValue(v));
        }
        w.focusOut();
        EXPECT_EQ(box->getValue(v), c.valueAfter);
        EXPECT_EQ(box->getIndex(), c.indexAfter);
    }
}

TEST(ComboBoxT, EditableShowsTextForm) {
    KoTest::qtApp();
    auto* box = new IntBox({{"one", 1}, {"two", 2}});
    FocusWindow<IntBox> w(*box);
    box->setEditable(true);
    // The repeated call checks that switching on an already editable box leaves it with a line
    // edit and no completer.
    box->setEditable(true);
    ASSERT_NE(box->lineEdit(), nullptr);
    EXPECT_EQ(box->completer(), nullptr);
    box->setValue(7); // unlisted: the edit shows the value
    EXPECT_EQ(box->currentText(), "7");
    w.focusIn();
    EXPECT_EQ(box->currentText(), "7");
    w.focusOut();
    int v = 0;
    ASSERT_TRUE(box->getValue(v)); // an editable box keeps it
    EXPECT_EQ(v, 7);
    EXPECT_EQ(box->currentText(), "7");
    box->setValue(2);
    EXPECT_EQ(box->getIndex(), 1u);
    w.focusIn();
    // The same value has two texts: "2" while the box has the focus and the label "two" once it
    // has gone.
    EXPECT_EQ(box->currentText(), "2"); // text form while focused
    w.focusOut();
    EXPECT_EQ(box->currentText(), "two"); // the entry's label after
    // Typed text is dropped at the end of editing.
    w.focusIn();
    box->lineEdit()->setText("1");
    // Emitted by hand, with the focus still in the box, so the text returns to the form "2" and
    // not to the label.
    Q_EMIT box->lineEdit()->editingFinished();
    EXPECT_EQ(box->currentText(), "2");
    ASSERT_TRUE(box->getValue(v));
    EXPECT_EQ(v, 2);
    // Back to a plain box: the value's entry stays shown.
    box->setEditable(false);
    EXPECT_EQ(box->lineEdit(), nullptr);
    EXPECT_EQ(box->getIndex(), 1u);
}

TEST(ComboBoxT, ChoiceConfirms) {
    KoTest::qtApp();
    Recording<IntBox> box({{"one", 1}, {"two", 2}});
    int seen = 0;
    box.sigConfirm.connect([&](const Ko::SigVoidData&) {
        box.getValue(seen);
        box.calls.push_back("signal");
    });
    // Setting a value, setting an index and clearing are all silent; only a choice or confirm may
    // reach the log.
    box.setValue(1);
    box.setIndex(0);
    box.clear();
    EXPECT_TRUE(box.calls.empty());
    // With two entries, 5 and -1 name no entry, so neither may confirm anything.
    Q_EMIT box.activated(5);
    Q_EMIT box.activated(-1);
    EXPECT_TRUE(box.calls.empty());
    // Stands in for the user's pick of entry 1. Its value 2 is stored first, then the hook runs,
    // then the signal, which is why the log starts with "hook1" and seen ends as 2.
    Q_EMIT box.activated(1);
    EXPECT_EQ(box.calls, (std::vector<std::string>{"hook1", "signal"}));
    EXPECT_EQ(seen, 2);
    box.confirm();
    // An explicit confirm adds one more hook and signal pair: 2 + 2 = 4 calls.
    EXPECT_EQ(box.calls.size(), 4u);
}

TEST(EulerAngleChooser, Entries) {
    KoTest::qtApp();
    Ko::GUI::EulerAngleChooser chooser;
    EXPECT_EQ(chooser.parent(), nullptr);
    // Eleven orders in display order. RotXYX is absent, which the next test uses as its unlisted
    // value.
    const std::vector<std::pair<std::string, Ko::EulerAngle>> expected{
        {"XYZ", Ko::RotXYZ}, {"XZX", Ko::RotXZX},       {"XZY", Ko::RotXZY}, {"YXY", Ko::RotYXY},
        {"YXZ", Ko::RotYXZ}, {"YZX", Ko::RotYZX},       {"YZY", Ko::RotYZY}, {"ZXY (HPR)", Ko::RotZXY},
        {"ZXZ", Ko::RotZXZ}, {"ZYX (ABC)", Ko::RotZYX}, {"ZYZ", Ko::RotZYZ},
    };
    ASSERT_EQ(chooser.getItems().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(chooser.getLabel(i), expected[i].first);
        EXPECT_EQ(chooser.getItems()[i], expected[i].second);
    }
    EXPECT_EQ(chooser.getIndex(), None);
    // get has no way to report a missing value and falls back to RotZYX; getValue is the call that
    // tells the difference.
    EXPECT_EQ(chooser.get(), Ko::RotZYX); // without a value
    chooser.set(Ko::RotZXY);
    EXPECT_EQ(chooser.getIndex(), 7u);
    EXPECT_EQ(chooser.get(), Ko::RotZXY);
}

TEST(EulerAngleChooser, UnlistedOrderAndTypedText) {
    KoTest::qtApp();
    auto* chooser = new Ko::GUI::EulerAngleChooser;
    FocusWindow<Ko::GUI::EulerAngleChooser> w(*chooser);
    w.focusIn();
    // The unlisted order can be set and read while the focus stays, but shows no entry and is
    // dropped on focus loss.
    chooser->set(Ko::RotXYX);
    EXPECT_EQ(chooser->getIndex(), None);
    EXPECT_EQ(chooser->get(), Ko::RotXYX);
    w.focusOut();
    Ko::EulerAngle order = Ko::RotXYZ;
    EXPECT_FALSE(chooser->getValue(order));

    // Typing a label chooses nothing: the text is dropped.
    chooser->set(Ko::RotYXZ);
    chooser->setEditable(true);
    w.focusIn();
    // Unlike the int box, which shows "2" here, the focused edit is empty for an order.
    EXPECT_EQ(chooser->currentText(), "");
    chooser->lineEdit()->setText("XYZ");
    w.focusOut();
    // "XYZ" is the label of entry 0, yet the order set before stays and its own label comes back.
    EXPECT_EQ(chooser->get(), Ko::RotYXZ);
    EXPECT_EQ(chooser->currentText(), "YXZ");
    w.focusIn();
    chooser->lineEdit()->setText("XYZ");
    Q_EMIT chooser->lineEdit()->editingFinished();
    EXPECT_EQ(chooser->currentText(), "");
    EXPECT_EQ(chooser->get(), Ko::RotYXZ);
}

TEST(EditorTexts, TextsAndLayouts) {
    // The raw texts carry their key in square brackets; getLocText, checked last, yields just the
    // part after it.
    EXPECT_STREQ(Ko::GUI::_Vector3EditLbl0, "[Ko::GUI::Vector3EditLbl0]X:");
    EXPECT_STREQ(Ko::GUI::_Vector3ViewZ, "[Ko::GUI::Vector3ViewZ]Z:");
    EXPECT_STREQ(Ko::GUI::_Matrix4x4CoordViewTranslate, "[Ko::GUI::Matrix4x4CoordViewTranslate]Translation");
    EXPECT_STREQ(Ko::GUI::_Matrix4x4CoordViewRotate, "[Ko::GUI::Matrix4x4CoordViewRotate]Rotation");
    EXPECT_STREQ(Ko::GUI::_Matrix4x4CoordViewRotateY, "[Ko::GUI::Matrix4x4CoordViewRotateY]Y:");
    EXPECT_STREQ(Ko::GUI::_Matrix4x4PosViewX, "[Ko::GUI::Matrix4x4PosViewX]X:");
    EXPECT_STREQ(Ko::GUI::_Matrix4x4DirViewZ, "[Ko::GUI::Matrix4x4DirViewZ]Z:");
    EXPECT_STREQ(Ko::getLocText(Ko::GUI::_Matrix4x4CoordViewTranslateX), "X:");

    using Cell = Ko::GUI::Matrix4x4CoordView::LayoutData;
    const auto& L = Ko::GUI::Matrix4x4CoordView::layouts;
    // Four 4-byte numbers: row, column and the two spans, without padding.
    static_assert(sizeof(Cell) == 16);
    static_assert(sizeof(L) / sizeof(L[0]) == 4 && sizeof(L[0]) / sizeof(Cell) == 14);
    // The layouts, row by row: (row, column) of every slot; spans below.
    const int rows[4][14] = {{0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7, 7},
                             {0, 1, 1, 2, 2, 3, 3, 0, 1, 1, 2, 2, 3, 3},
                             {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1},
                             {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    // Read together with rows: layout 0 stacks the two groups of seven slots, layout 1 sets them
    // side by side, layout 2 gives each a row and layout 3 uses a single row. Slot 9, for example,
    // sits at (5, 1), (1, 3), (1, 2) and (0, 9).
    const int cols[4][14] = {{0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1},
                             {0, 0, 1, 0, 1, 0, 1, 2, 2, 3, 2, 3, 2, 3},
                             {0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6},
                             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}};
    for (int l = 0; l < 4; ++l)
        for (int s = 0; s < 14; ++s) {
            SCOPED_TRACE(std::to_string(l) + "/" + std::to_string(s));
            EXPECT_EQ(L[l][s].row, rows[l][s]);
            EXPECT_EQ(L[l][s].column, cols[l][s]);
            EXPECT_EQ(L[l][s].rowSpan, 1);
            // Only the two titles of layouts 0 and 1 span two columns.
            EXPECT_EQ(L[l][s].columnSpan, l < 2 && (s == 0 || s == 7) ? 2 : 1);
        }
}
