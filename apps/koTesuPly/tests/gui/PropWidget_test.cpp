// Property-bound widgets and actions, and the signal and property behaviour
// they rely on.
#include <koTesuPly/CheckBoxT.h>
#include <koTesuPly/PropActionT.h>
#include <koTesuPly/PropWidgetT.h>

#include <koGUI/Action.h>
#include <koGUI/Application.h>
#include <koGUI/LineEdit.h>
#include <koGUI/SpinBox.h>
#include <koMath3d/Degree.h>
#include <koMath3dGUI/ComboBoxT.h>
#include <koUtil/Prop.h>

#include <koTest/QtApp.h>

#include <QtGui/QFocusEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The player's application object, made before the first test and destroyed
// by the test main: its event guard catches what a vetoed edit throws.
class ApplicationEnvironment : public testing::Environment {
public:
    // GoogleTest calls this after main has begun and before the first test, so the application
    // exists by the time a test makes a widget.
    void SetUp() override {
        // Offscreen, as the harness's own application would be.
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt allows one application object per process, so this one is made only when none exists,
        // and ahead of qtApp(), which is called when an instance is already there.
        if (!QCoreApplication::instance()) new Ko::GUI::Application(KoTest::appArgc(), KoTest::appArgv());
        KoTest::qtApp();
    }
};
// Registered while static objects are initialised, which is before the tests run. GoogleTest owns
// the environment and deletes it; the pointer is there to give the registration an initialiser to
// run in.
testing::Environment* const applicationEnvironment = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

using Ko::GUI::PropWidgetT;

// The starting values are part of the tests: 1.5 is the text an edit first shows, and 0x9 has no
// bit in common with the mask 0x6 used further down. Destroying an Owner is also how the tests
// make a bound property vanish.
struct Owner : Ko::Object {
    Ko::PropT<double> number{*this, 1.5};
    Ko::PropT<bool> flag{*this, true};
    Ko::PropT<unsigned> bits{*this, 0x9};
    Ko::PropT<unsigned char> byte{*this, 7};
    Ko::PropT<Ko::DegreeT<float>> angle{*this, Ko::DegreeT<float>(30.0f)};
};

struct Target : Ko::Object {};

// A veto: every set of the property throws.
struct Veto {
    // There is no destructor that lifts the veto, so a test disconnects this by hand when it is
    // done.
    Ko::Signal::Connection conn;
    template <class T>
    explicit Veto(Ko::PropT<T>& prop) {
        // sigCanSet is emitted before the value is stored, so the throw leaves the old value in
        // place and travels out of set() to whoever called it.
        conn = prop.sigCanSet.connect([](const auto&) { throw std::runtime_error("locked"); });
    }
};

/// A line edit bound to `owner.number`, shown in the active window and
/// given the focus, as the user finds it when starting to type.
struct FocusedEdit {
    // The order matters: a hidden widget holds no connection to its property and cannot take the
    // focus, so the edit is bound and shown before it is activated and focused.
    FocusedEdit() {
        edit.setProp(&owner.number);
        edit.show();
        QApplication::setActiveWindow(&edit);
        edit.setFocus();
    }
    /// Whether the window system gave the edit the focus.
    bool waitForFocus() {
        // Focus may arrive with a later event, so this runs the event loop until the edit has it,
        // and returns false when the wait times out. Tests assert the result before they type.
        return QTest::qWaitFor([&] { return edit.hasFocus(); });
    }
    // Declared before the edit, so that the edit is destroyed first, while the property it is
    // bound to still exists.
    Owner owner;
    PropWidgetT<Ko::GUI::LineEdit, double> edit;
};

// Compares by value, so a test does not depend on how the number is written. Text that is no
// number, the empty text included, gives 0, which is why emptiness is checked on the text itself.
double lineEditNumber(const Ko::GUI::LineEdit& edit) { return edit.text().toDouble(); }

} // namespace

TEST(PlySignal, HandlersRunInConnectionOrderWithIdsFromOne) {
    Ko::SignalT<Ko::SigVoidData> sig;
    std::vector<int> calls;
    std::vector<Ko::Signal::Connection> conns;
    // The index is captured by value because the handlers run after the loop has ended.
    for (int i = 1; i <= 3; ++i)
        conns.push_back(sig.connect([&calls, i](const Ko::SigVoidData&) { calls.push_back(i); }));
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(conns[i].getId(), i + 1);
    sig.emit(Ko::SigVoidData());
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    for (auto& c : conns) c.disconnect();
}

TEST(PlySignal, DisconnectingTheNextHandlerDuringAnEmissionSkipsIt) {
    Ko::SignalT<Ko::SigVoidData> sig;
    std::vector<int> calls;
    // Declared ahead of the first handler, which captures it by reference; it receives its
    // connection below, before the emission.
    Ko::Signal::Connection second;
    auto first = sig.connect([&](const Ko::SigVoidData&) {
        calls.push_back(1);
        // Takes effect within the running emission: handler 2 would be next and is passed over,
        // while handler 3 is still reached, hence {1, 3}.
        second.disconnect();
    });
    second = sig.connect([&](const Ko::SigVoidData&) { calls.push_back(2); });
    auto third = sig.connect([&](const Ko::SigVoidData&) { calls.push_back(3); });
    sig.emit(Ko::SigVoidData());
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    first.disconnect();
    third.disconnect();
}

TEST(PlySignal, ContextReachesOnlyItsOwnHandler) {
    Target target;
    Ko::RefT<Target> owned(new Target());
    Ko::SignalT<Ko::SigVoidData> sig;
    std::vector<std::pair<const Ko::Class*, const Ko::Class*>> seen;
    auto record = [&](const Ko::SigVoidData& d) { seen.emplace_back(d.ptr.get(), d.ref.get()); };
    auto a = sig.connect(record, Ko::PtrT<Ko::Class>(target), Ko::RefT<Ko::Class>(owned));
    auto b = sig.connect(record);
    // The data is emitted without a context; the signal fills in ptr and ref for each handler. The
    // second handler, connected without one, must see null and not what the first was given.
    sig.emit(Ko::SigVoidData());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, &target);
    EXPECT_EQ(seen[0].second, owned.get());
    EXPECT_EQ(seen[1].first, nullptr);
    EXPECT_EQ(seen[1].second, nullptr);
    a.disconnect();
    b.disconnect();
}

TEST(PlyProp, SettingTheSameValueEmitsBothSignalsOnce) {
    Owner owner;
    int canSet = 0, set = 0;
    auto c1 = owner.number.sigCanSet.connect([&](const auto&) { ++canSet; });
    auto c2 = owner.number.sigSet.connect([&](const auto&) { ++set; });
    // Sets 1.5 over 1.5. A shortcut in set() for an unchanged value would leave both counts at 0.
    owner.number.set(owner.number.get());
    EXPECT_EQ(canSet, 1);
    EXPECT_EQ(set, 1);
    c1.disconnect();
    c2.disconnect();
}

TEST(PropWidgetT, BoundWhileHiddenShowsTheValueOnceShown) {
    KoTest::qtApp();
    Owner owner;
    PropWidgetT<Ko::GUI::LineEdit, double> edit;
    edit.setProp(&owner.number);
    EXPECT_TRUE(edit.text().isEmpty());
    owner.number.set(2.25);
    EXPECT_TRUE(edit.text().isEmpty()) << "a hidden widget holds no connection";
    // Showing connects the edit and reads the property as it is now: 2.25, not the 1.5 it held
    // when it was bound.
    edit.show();
    EXPECT_EQ(lineEditNumber(edit), 2.25);
    owner.number.set(4.5);
    EXPECT_EQ(lineEditNumber(edit), 4.5) << "a visible widget follows the property";
    edit.hide();
    owner.number.set(8.0);
    EXPECT_EQ(lineEditNumber(edit), 4.5);
    edit.show();
    EXPECT_EQ(lineEditNumber(edit), 8.0);
}

TEST(PropWidgetT, EditsGoThroughTheSetSequence) {
    KoTest::qtApp();
    Owner owner;
    PropWidgetT<Ko::GUI::LineEdit, double> edit;
    edit.setProp(&owner.number);
    edit.show();
    int sets = 0;
    auto conn = owner.number.sigSet.connect([&](const auto&) { ++sets; });

    // The qualified call goes to Qt's own setText, which changes the text as typing would, without
    // storing anything until confirm().
    edit.QLineEdit::setText("3.75");
    edit.confirm();
    EXPECT_EQ(owner.number.get(), 3.75);
    EXPECT_EQ(sets, 1);

    edit.QLineEdit::setText("abc");
    edit.confirm();
    EXPECT_EQ(owner.number.get(), 0.0) << "text that does not parse stores 0";
    EXPECT_EQ(edit.text(), "0") << "the stored value is shown again";

    {
        Veto veto(owner.number);
        edit.QLineEdit::setText("9");
        // Called directly and not from an event, so the exception reaches the test itself.
        EXPECT_THROW(edit.confirm(), std::runtime_error);
        veto.conn.disconnect();
    }
    EXPECT_EQ(owner.number.get(), 0.0);
    EXPECT_EQ(edit.text(), "9") << "a vetoed edit stays until the next update";
    conn.disconnect();
}

// The playback time is set every tick while the user types a time to go to.
TEST(PropWidgetT, SetsWhileTheUserTypesLeaveTheTextUntilItIsConfirmed) {
    KoTest::qtApp();
    FocusedEdit focused;
    Owner& owner = focused.owner;
    PropWidgetT<Ko::GUI::LineEdit, double>& edit = focused.edit;
    ASSERT_TRUE(focused.waitForFocus());
    // With the whole text selected, the first key replaces 1.5 instead of adding to it.
    edit.selectAll();
    QTest::keyClicks(&edit, "30");
    for (const double tick : {1.5, 1.52, 1.54}) owner.number.set(tick);
    EXPECT_EQ(edit.text(), "30");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(owner.number.get(), 30.0);
    owner.number.set(0.25);
    EXPECT_EQ(edit.text(), "0.25") << "a confirmed edit follows the property again";

    // The echo of a confirmed edit shows what the property took.
    auto clamp = owner.number.sigSet.connect([&](const auto&) {
        // Sets the property from within its own signal. The nested set emits again with 40, which
        // is not above 40, so the recursion ends there; 99 is stored first and then becomes 40.
        if (owner.number.get() > 40) owner.number.set(40);
    });
    edit.selectAll();
    QTest::keyClicks(&edit, "99");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(owner.number.get(), 40.0);
    EXPECT_EQ(edit.text(), "40");
    clamp.disconnect();
}

// The user selects the time, or a part of it, to type over it; ticks come
// before the first key.
TEST(PropWidgetT, SetsWhileTextIsSelectedLeaveTheSelectionToBeTypedOver) {
    KoTest::qtApp();
    struct Case {
        int length; // of the selection from the start; -1: the whole text
        const char* typed;
        const char* shown; // after the sets, before the keys
        double confirmed;
    };
    // The value shown at first is 1.5.
    for (const Case& c : {Case{-1, "30", "1.54", 30.0}, Case{1, "7", "1.5", 7.5}}) {
        SCOPED_TRACE(c.typed);
        FocusedEdit focused;
        ASSERT_TRUE(focused.waitForFocus());
        if (c.length < 0)
            focused.edit.selectAll();
        else
            focused.edit.setSelection(0, c.length);
        const QString selected = focused.edit.selectedText();
        for (const double tick : {1.52, 1.54}) focused.owner.number.set(tick);
        EXPECT_EQ(focused.edit.text(), c.shown);
        // With the whole text selected, the edit follows the ticks to 1.54 and selects the new
        // text again, so typing replaces all of it. With only the "1" of 1.5 selected, the text
        // stands still, and typing 7 gives 7.5.
        EXPECT_EQ(focused.edit.selectedText(), c.length < 0 ? focused.edit.text() : selected);
        QTest::keyClicks(&focused.edit, c.typed);
        QTest::keyClick(&focused.edit, Qt::Key_Return);
        EXPECT_EQ(focused.owner.number.get(), c.confirmed);
    }
}

// Sets left alone for a selection show once the focus leaves, unless it
// leaves for the edit's own context menu.
TEST(PropWidgetT, TheFocusLeavingShowsWhatASelectionHeldBack) {
    KoTest::qtApp();
    for (const auto& [reason, shown] :
         {std::pair{Qt::OtherFocusReason, "2.75"}, std::pair{Qt::PopupFocusReason, "1.5"}}) {
        SCOPED_TRACE(shown);
        FocusedEdit focused;
        ASSERT_TRUE(focused.waitForFocus());
        focused.edit.setSelection(0, 1);
        focused.owner.number.set(2.75);
        ASSERT_EQ(focused.edit.text(), "1.5");
        // The event is made by hand to choose its reason. For a popup the held text and its
        // selection stay, as a context menu acts on them.
        QFocusEvent out(QEvent::FocusOut, reason);
        QCoreApplication::sendEvent(&focused.edit, &out);
        EXPECT_EQ(focused.edit.text(), shown);
    }
}

TEST(PropWidgetT, DeletingTheOwnerUnbindsAndClears) {
    KoTest::qtApp();
    // Optional, so that the owner can be destroyed while the edit lives on.
    std::optional<Owner> owner(std::in_place);
    PropWidgetT<Ko::GUI::LineEdit, double> edit;
    edit.setProp(&owner->number);
    edit.show();
    EXPECT_TRUE(edit.isEnabled());
    EXPECT_FALSE(edit.text().isEmpty());
    owner.reset();
    EXPECT_EQ(edit.getProp(), nullptr);
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_TRUE(edit.text().isEmpty());
    // Showing reads the bound property again, so this would touch the destroyed one if the edit
    // still kept its pointer.
    edit.hide();
    edit.show();
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST(PropWidgetT, UnbindingAVisibleWidgetClearsAndDisablesIt) {
    KoTest::qtApp();
    Owner owner;
    PropWidgetT<Ko::GUI::LineEdit, double> edit;
    edit.setProp(&owner.number);
    edit.show();
    edit.setProp(nullptr);
    EXPECT_FALSE(edit.isEnabled());
    EXPECT_TRUE(edit.text().isEmpty());
    // Must not reach the unbound edit. Binding again below shows 5 at once, since the edit is
    // still visible.
    owner.number.set(5.0);
    EXPECT_TRUE(edit.text().isEmpty());
    edit.setProp(&owner.number);
    EXPECT_TRUE(edit.isEnabled());
    EXPECT_EQ(lineEditNumber(edit), 5.0);
    edit.setEditable(false);
    EXPECT_FALSE(edit.isEnabled());
}

TEST(PropWidgetT, HiddenParentHidesTheBinding) {
    KoTest::qtApp();
    Owner owner;
    QWidget window;
    // The window owns the edit and deletes it. The edit is never shown or hidden itself; its
    // binding follows the window's visibility.
    auto* edit = new PropWidgetT<Ko::GUI::LineEdit, double>(&window);
    edit->setProp(&owner.number);
    window.show();
    EXPECT_EQ(lineEditNumber(*edit), 1.5);
    window.hide();
    owner.number.set(6.0);
    EXPECT_EQ(lineEditNumber(*edit), 1.5);
    window.show();
    EXPECT_EQ(lineEditNumber(*edit), 6.0);
}

TEST(PropWidgetT, AngleEditShowsAndReadsDegrees) {
    KoTest::qtApp();
    Owner owner;
    PropWidgetT<Ko::GUI::LineEdit, Ko::DegreeT<float>> edit;
    edit.setProp(&owner.angle);
    edit.show();
    EXPECT_EQ(edit.text(), "30");
    // 45.5 is exact in a float, so the comparison below needs no tolerance.
    edit.QLineEdit::setText("45.5");
    edit.confirm();
    EXPECT_EQ(owner.angle.get().value, 45.5f);
}

TEST(PropWidgetT, SpinBoxStoresTheLowEightBits) {
    KoTest::qtApp();
    Owner owner;
    PropWidgetT<Ko::GUI::SpinBox, unsigned char> box;
    // Wider than a byte on purpose: the box must accept 300 for the cut to happen on storing,
    // where 300 - 256 leaves 44.
    box.setRange(0, 1000);
    box.setProp(&owner.byte);
    int sets = 0;
    auto conn = owner.byte.sigSet.connect([&](const auto&) { ++sets; });
    box.show();
    EXPECT_EQ(box.value(), 7);
    owner.byte.set(12);
    EXPECT_EQ(box.value(), 12);
    EXPECT_EQ(sets, 1) << "a shown value does not come back as an edit";
    box.setValue(300); // as the user would
    EXPECT_EQ(owner.byte.get(), 300 % 256);
    conn.disconnect();
}

TEST(PropWidgetT, ComboBoxShowsAndWritesTheChosenEntry) {
    KoTest::qtApp();
    struct Tracks : Ko::Object {
        Ko::PropT<unsigned> track{*this, 1};
    } tracks;
    PropWidgetT<Ko::GUI::ComboBoxT<unsigned, 1>, unsigned> box;
    // The labels count from 1 and the stored values from 0, so value 1 selects "Track 2" at index
    // 1.
    for (unsigned i = 0; i < 3; ++i) box.addItem("Track " + std::to_string(i + 1), i);
    box.setProp(&tracks.track);
    box.show();
    EXPECT_EQ(box.currentIndex(), 1);
    tracks.track.set(2);
    EXPECT_EQ(box.currentIndex(), 2);
    // Qt emits this signal for a choice by the user and not for a change of index by code, so
    // emitting it stands for picking the first entry.
    box.activated(0); // the user's choice
    EXPECT_EQ(tracks.track.get(), 0u);
    box.setProp(nullptr);
    EXPECT_EQ(box.currentIndex(), -1);
    EXPECT_FALSE(box.isEnabled());
}

TEST(PropWidgetT, CheckBoxShowsPartialUntilBound) {
    KoTest::qtApp();
    Owner owner;
    PropWidgetT<Ko::GUI::CheckBoxT<bool, bool, 0, 1>, bool> box(QStringLiteral("Always show this"));
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(box.isValid());
    box.setProp(&owner.flag);
    box.show();
    EXPECT_EQ(box.checkState(), Qt::Checked);
    owner.flag.set(false);
    EXPECT_EQ(box.checkState(), Qt::Unchecked);
    int confirms = 0;
    auto conn = box.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });
    box.click();
    EXPECT_TRUE(owner.flag.get());
    EXPECT_EQ(box.checkState(), Qt::Checked);
    EXPECT_EQ(confirms, 1);
    box.setProp(nullptr);
    EXPECT_EQ(box.checkState(), Qt::PartiallyChecked);
    EXPECT_FALSE(box.isEnabled());
    conn.disconnect();
}

TEST(PropActionT, ToggleFollowsAndWritesItsProperty) {
    KoTest::qtApp();
    std::optional<Owner> owner(std::in_place);
    Ko::GUI::PropActionT<Ko::GUI::ToggleAction, bool> action(QStringLiteral("Flag"), nullptr);
    action.setProp(nullptr);
    EXPECT_FALSE(action.QAction::isEnabled());
    action.setProp(&owner->flag);
    EXPECT_TRUE(action.QAction::isEnabled());
    EXPECT_TRUE(action.isChecked());
    action.trigger();
    EXPECT_FALSE(owner->flag.get());
    owner->flag.set(true);
    EXPECT_TRUE(action.isChecked());
    action.setEditable(false);
    EXPECT_FALSE(action.QAction::isEnabled());
    // Made editable again first, so that the disabled state checked after the reset comes from the
    // lost property.
    action.setEditable(true);
    owner.reset();
    EXPECT_EQ(action.getProp(), nullptr);
    EXPECT_FALSE(action.QAction::isEnabled());
    EXPECT_FALSE(action.isValid());
}

TEST(PropMaskActionT, EditsOnlyTheMaskedBits) {
    KoTest::qtApp();
    Owner owner;
    Ko::GUI::PropMaskActionT<Ko::GUI::ToggleActionT<unsigned>, unsigned> action(QStringLiteral("Bodies"), nullptr);
    // The off value comes first, then the on value; both are compared with the property's bits
    // under the mask.
    action.setValues(0x0, 0x2);
    action.setMask(0x6);
    action.setProp(&owner.bits);
    EXPECT_FALSE(action.isChecked()) << "0x9 AND 0x6 is not the on value";
    action.trigger();
    // The masked bits are replaced and the others kept: 0x9 without 0x6 is 0x9, and with 0x2 it
    // becomes 0xB. Triggering again clears 0x2 and gives back 0x9.
    EXPECT_EQ(owner.bits.get(), 0xBu);
    EXPECT_TRUE(action.isChecked());
    action.trigger();
    EXPECT_EQ(owner.bits.get(), 0x9u);
    EXPECT_FALSE(action.isChecked());
    // Bit 0 lies outside the mask and is ignored: 0x3 AND 0x6 is 0x2, the on value.
    owner.bits.set(0x3);
    EXPECT_TRUE(action.isChecked());
}

TEST(PropWidgetT, AVetoedEditEndsInTheEventGuard) {
    Owner owner;
    PropWidgetT<Ko::GUI::LineEdit, double> edit;
    edit.setProp(&owner.number);
    edit.show();
    Veto veto(owner.number);
    edit.setFocus();
    edit.selectAll();
    QTest::keyClicks(&edit, "7");
    testing::internal::CaptureStderr();
    // Here the edit is confirmed while an event is handled, so the application's guard catches the
    // exception and writes its message to stderr; nothing is thrown to the test. The capture spans
    // just this key.
    QTest::keyClick(&edit, Qt::Key_Return);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("locked"), std::string::npos) << err;
    EXPECT_EQ(owner.number.get(), 1.5);
    EXPECT_EQ(edit.text(), "7");
    veto.conn.disconnect();
}
