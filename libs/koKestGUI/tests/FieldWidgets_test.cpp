// Field widgets: one real field of several objects in a line edit.
#include <koKestGUI/FieldLineEdit.h>

#include "support/Annotations.h"

#include <koTest/QtApp.h>
#include <koUtil/Error.h>

#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace KestGUITest;
using Ko::Kest::Object;
using Ko::Kest::GUI::FieldRealLineEdit;
using Ko::Kest::GUI::ObjsManager;

// NaN is unequal even to itself, so several fields holding it have no common value and show as
// mixed; a single one shows "nan".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Makes field() callable from the tests, which GetValue needs to ask for the common value
// directly.
struct TestEdit : FieldRealLineEdit {
    using FieldRealLineEdit::field;
    using FieldRealLineEdit::FieldRealLineEdit;
};

/// Three objects; each may get a dynamic real field "x".
struct Three {
    // Must stay the first member: members are initialised in this order, and Qt needs the
    // application object before the widget in edit is built.
    QApplication& app = KoTest::qtApp();
    std::vector<RefT<Object>> objs{RefT<Object>(new Object), RefT<Object>(new Object), RefT<Object>(new Object)};
    TestEdit edit;

    FieldRealLineEdit::Objs list() const { return {objs.begin(), objs.end()}; }
    // Looked up anew on each call, so it follows fields that a case creates or removes; null when
    // the object has no real field "x".
    FieldReal* x(std::size_t i) const { return objs[i]->findField<FieldReal>("x").get(); }
    // The object takes the field in during construction, so the field outlives the temporary
    // pointer.
    void give(std::size_t i, double value) { PtrT<Field>(new FieldReal(*objs[i], "x", 0, value)); }
    std::string text() const { return edit.text().toStdString(); }
    void type(const char* text) {
        // Changes the displayed text only; it is confirm() that carries the text to the fields.
        edit.QLineEdit::setText(QString::fromUtf8(text));
        edit.confirm();
    }
    void start() {
        // Nothing is bound until the widget shows, so all of a case's setup has to be done by the
        // time of show().
        edit.setField("x");
        edit.setObjs(list());
        edit.show();
    }
};

// The table builds a fresh Three per row; the members inherited here serve the other tests.
struct FieldEdit : ::testing::Test, Three {};
using F = Three;

TEST_F(FieldEdit, Table) {
    struct Case {
        const char* what;
        // Runs before the widget is bound and shown; a null function means nothing to do.
        std::function<void(F&)> setUp;
        std::function<void(F&)> act; //!< after the widget shows
        std::string text;
        bool enabled;
    };
    // Equal values show as text, differing ones as an empty but enabled edit, and an edit without
    // any field to show is disabled unless it may create one.
    const Case cases[] = {
        {"common", [](F& f) { f.give(0, 1.5), f.give(1, 1.5), f.give(2, 1.5); }, nullptr, "1.5", true},
        {"mixed", [](F& f) { f.give(0, 1.5), f.give(1, 2.0), f.give(2, 1.5); }, nullptr, "", true},
        {"none has it", nullptr, nullptr, "", false},
        {"NaN in all of several", [](F& f) { f.give(0, NaN), f.give(1, NaN); }, nullptr, "", true},
        {"NaN alone", [](F& f) { f.give(1, NaN); }, nullptr, "nan", true},
        {"create on demand shows the one there",
         [](F& f) {
             // Two objects stay and only the second has the field. The lacking one does not count
             // as a differing value, so 4 is shown.
             f.objs.pop_back();
             f.give(1, 4);
             f.edit.setCreateOnDemand(true);
         },
         nullptr, "4", true},
        {"create on demand creates on confirm",
         [](F& f) {
             f.objs.pop_back();
             f.give(1, 4);
             f.edit.setCreateOnDemand(true);
         },
         [](F& f) {
             // Confirming creates the field on object 0, with flags 0 and value 3. The final text
             // "3" also needs object 1 to have gone from 4 to 3, or the two would show as mixed.
             f.type("3");
             ASSERT_TRUE(f.x(0));
             EXPECT_EQ(f.x(0)->getFlags(), 0u);
             EXPECT_EQ(f.x(0)->get(), 3.0);
         },
         "3", true},
        {"create on demand with no field at all", [](F& f) { f.edit.setCreateOnDemand(true); }, nullptr, "", true},
        {"not sensitive", [](F& f) { f.give(0, 1), f.edit.setSensitive(false); }, nullptr, "1", false},
        {"an int field of the name changes nothing", nullptr,
         [](F& f) { PtrT<Field>(new FieldInt(*f.objs[0], "x", 0, 5)); }, "", false},
        {"a real field added is watched at once", nullptr, [](F& f) { f.give(2, 7); }, "7", true},
        {"a removed field is no longer watched", [](F& f) { f.give(0, 7), f.give(1, 8); },
         [](F& f) { f.objs[1]->removeField(*f.x(1)); }, "7", true},
        {"a veto for one of two", [](F& f) { f.give(0, 1), f.give(1, 1); },
         [](F& f) {
             // Each object is written on its own: the veto keeps object 1 at 1 while object 0
             // takes 2, and the two now differ, so the text ends empty.
             auto veto = f.x(1)->sigCanSet.connect([](const FieldReal::SigCanSetData&) { throw Ko::Error("no"); });
             f.type("2");
             veto.disconnect();
             EXPECT_EQ(f.x(0)->get(), 2.0);
             EXPECT_EQ(f.x(1)->get(), 1.0);
         },
         "", true},
        {"not editable", [](F& f) { f.give(0, 1), f.edit.setEditable(false); },
         [](F& f) {
             EXPECT_TRUE(f.edit.isReadOnly());
             // Qt's setText() works on a read-only edit too, so confirm() itself has to leave the
             // field alone and bring back "1".
             f.type("2");
             EXPECT_EQ(f.x(0)->get(), 1.0);
         },
         "1", true},
        {"unparsable text", [](F& f) { f.give(0, 1); },
         [](F& f) {
             f.type("abc");
             EXPECT_EQ(f.x(0)->get(), 1.0);
         },
         "1", true},
        {"text after the number", [](F& f) { f.give(0, 1); }, [](F& f) { f.type(" 2.5 mm"); }, "2.5", true},
        {"changed while hidden", [](F& f) { f.give(0, 1); },
         [](F& f) {
             f.edit.hide();
             f.x(0)->set(9);
             EXPECT_EQ(f.text(), "") << "unbound while hidden";
             // Showing binds again and reads the 9 that was set meanwhile.
             f.edit.show();
         },
         "9", true},
        {"precision", [](F& f) { f.give(0, 1.236), f.edit.setPrec(3); }, nullptr, "1.24", true},
        {"an object dies", [](F& f) { f.give(0, 1), f.give(1, 2); },
         [](F& f) {
             // Drops the last strong reference. The widget's list does not keep the object alive,
             // and after update() only the value 1 is left to show, where 1 and 2 were mixed
             // before.
             f.objs[1] = RefT<Object>();
             f.edit.update();
         },
         "1", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Three f;
        if (k.setUp) k.setUp(f);
        f.start();
        if (k.act) k.act(f);
        EXPECT_EQ(f.text(), k.text);
        EXPECT_EQ(f.edit.isEnabled(), k.enabled);
    }
}

TEST_F(FieldEdit, GetValue) {
    give(0, 1);
    give(1, 1);
    // The reverse order of start(): objects first, then the field name. Both orders must bind.
    edit.setObjs(list());
    edit.setField("x");
    edit.show();
    struct Access {
        static bool get(TestEdit& e, double& v) { return e.field().getValue(v); }
    };
    // A marker value: getValue() must leave its argument alone whenever it returns false, here for
    // differing values and for an empty list.
    double v = -1;
    EXPECT_TRUE(Access::get(edit, v));
    EXPECT_EQ(v, 1.0);
    x(1)->set(2);
    v = -1;
    EXPECT_FALSE(Access::get(edit, v));
    EXPECT_EQ(v, -1.0);
    edit.setObjs({});
    EXPECT_FALSE(Access::get(edit, v));
    EXPECT_EQ(v, -1.0);
}

TEST_F(FieldEdit, PrecisionAndDefaults) {
    // Precision 0 does not mean zero digits: the table shows 1.5 in full under it. A precision of
    // 3 counts significant digits, as 1.236 gives "1.24".
    EXPECT_EQ(edit.getPrec(), 0u);
    EXPECT_TRUE(edit.isSensitive());
    EXPECT_TRUE(edit.isEditable());
    EXPECT_FALSE(edit.isCreateOnDemand());
    EXPECT_FALSE(edit.isEnabled());
    edit.setPrec(3);
    EXPECT_EQ(edit.getPrec(), 3u);
}

TEST_F(FieldEdit, SharedListsRebindToTheSharedList) {
    struct Editor : ObjsManager {
        using ObjsManager::ObjsManager;
        int calls = 0;
        void onSetObjs() override { ++calls; }
    } editor;
    give(0, 5);
    editor.setObjs(list());
    EXPECT_EQ(editor.calls, 1);
    // Takes its objects from the editor's list instead of owning one.
    FieldRealLineEdit shared(editor, nullptr);
    shared.setField("x");
    shared.show();
    EXPECT_EQ(shared.text().toStdString(), "5");
    give(1, 6);
    // The argument is not copied; the shared list is bound again.
    shared.setObjs({RefT<Object>(objs[2])});
    // Still the editor's three objects, not the one passed in. Their values 5 and 6 differ, so the
    // text is empty.
    EXPECT_EQ(shared.getObjs().size(), 3u);
    EXPECT_EQ(shared.text().toStdString(), "");

    // A caller's vector, used without copying.
    FieldRealLineEdit::Objs mine{PtrT<Object>(objs[0])};
    FieldRealLineEdit own(mine, nullptr);
    own.setField("x");
    own.show();
    EXPECT_EQ(own.text().toStdString(), "5");
    mine.push_back(PtrT<Object>(objs[1]));
    // The widget does not notice the push_back by itself. This call makes it read mine again, and
    // the empty argument is ignored: two objects, 5 against 6.
    own.setObjs({});
    EXPECT_EQ(own.getObjs().size(), 2u);
    EXPECT_EQ(own.text().toStdString(), "");
}

} // namespace
