// Actions: the enabled state beside the value, confirmation, and the
// toggle action's text and icon per state.
#include <koGUI/Action.h>

#include <koTest/QtApp.h>

#include <QtGui/QPixmap>

#include <string>
#include <vector>

namespace {

// Checks how an action combines the requested enabled state with the presence of a value, in which
// order activation reaches hook and signal, and which text and icon a toggle action shows in each
// state. The table test makes a new action per case but checks after each step, so the steps of a
// case build on one another. Hook and signal handler write to one vector, which makes their order
// visible. Icons are told apart by their cache keys. Tests that create actions call
// KoTest::qtApp() first, since Qt's pixmaps need an application.
class RecordingAction : public Ko::GUI::Action {
public:
    using Ko::GUI::Action::Action;
    // Not owned. onConfirm() dereferences it unchecked, so a test must set it before the first
    // activation.
    std::vector<std::string>* events = nullptr;

protected:
    void onConfirm() override { events->push_back("onConfirm"); }
};

// Each call fills a new pixmap, so two icons have different cache keys even when their colour is
// the same.
QIcon colourIcon(Qt::GlobalColor colour) {
    QPixmap pixmap(4, 4);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

TEST(Action, EnabledStateAndValue) {
    KoTest::qtApp();
    // Each step: an operation, then the QAction's enabled state, isEnabled,
    // the value's checked state and whether it is valid.
    enum Op { SetEnabledTrue, SetEnabledFalse, Clear, SetValueTrue, SetValueFalse };
    struct Step {
        Op op;
        // In each row of the table qEnabled equals enabled && valid: the request is kept on its
        // own, and the QAction is enabled only while a value is present as well.
        bool qEnabled, enabled, checked, valid;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"enable after clear stays disabled until a value",
         {{Clear, false, true, false, false},
          {SetEnabledTrue, false, true, false, false},
          {SetValueFalse, true, true, false, true}}},
        {"disabled then set keeps the request",
         {{SetEnabledFalse, false, false, false, true}, {SetValueTrue, false, false, true, true}}},
        {"clear keeps the last checked state",
         {{SetValueTrue, true, true, true, true}, {Clear, false, true, true, false}}},
        {"requests while cleared are remembered",
         {{Clear, false, true, false, false},
          {SetEnabledFalse, false, false, false, false},
          {SetEnabledTrue, false, true, false, false},
          {SetValueTrue, true, true, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ko::GUI::Action action(QStringLiteral("Run"), nullptr);
        // Qt reports a checked state only for checkable actions, so without this the checked
        // column could not become true.
        action.setCheckable(true);
        for (const Step& s : c.steps) {
            switch (s.op) {
                case SetEnabledTrue: action.setEnabled(true); break;
                case SetEnabledFalse: action.setEnabled(false); break;
                case Clear: action.clear(); break;
                case SetValueTrue: action.setValue(true); break;
                case SetValueFalse: action.setValue(false); break;
            }
            // Starts as the opposite of the expected state, so the check below fails if getValue()
            // does not write. It has to write even when it returns false: after SetValueTrue and
            // Clear it returns false but still delivers true.
            bool checked = !s.checked;
            // The qualified call reads the state of the QAction base, while the unqualified one
            // below returns the request.
            EXPECT_EQ(action.QAction::isEnabled(), s.qEnabled);
            EXPECT_EQ(action.isEnabled(), s.enabled);
            EXPECT_EQ(action.getValue(checked), s.valid);
            EXPECT_EQ(checked, s.checked);
            EXPECT_EQ(action.isValid(), s.valid);
        }
    }
}

TEST(Action, ConstructorForms) {
    KoTest::qtApp();
    // Declared before the actions so that it is destroyed after them. In the reverse order the
    // parent would delete children that live on the stack.
    QObject parent;
    const QIcon icon = colourIcon(Qt::red);
    Ko::GUI::Action a(icon, QStringLiteral("A"), &parent);
    Ko::GUI::Action b(icon, QStringLiteral("B"), QStringLiteral("tip B"), &parent);
    Ko::GUI::Action c(QStringLiteral("C"), QStringLiteral("tip C"), &parent);
    Ko::GUI::Action d(QStringLiteral("D"), &parent);
    Ko::GUI::Action e(&parent);
    EXPECT_FALSE(a.icon().isNull());
    EXPECT_EQ(a.text(), "A");
    EXPECT_EQ(b.toolTip(), "tip B");
    EXPECT_TRUE(c.icon().isNull());
    EXPECT_EQ(c.toolTip(), "tip C");
    EXPECT_EQ(d.text(), "D");
    EXPECT_EQ(e.text(), "");
    EXPECT_EQ(e.parent(), &parent);
    for (const Ko::GUI::Action* action : {&a, &b, &c, &d, &e}) {
        EXPECT_TRUE(action->QAction::isEnabled());
        // A new action already counts as holding a value, without any setValue().
        EXPECT_TRUE(action->isValid());
    }
}

TEST(Action, ActivationAndConfirmCallHookThenSignal) {
    KoTest::qtApp();
    std::vector<std::string> events;
    RecordingAction action(QStringLiteral("Go"), nullptr);
    action.events = &events;
    action.setCheckable(true);
    bool checkedInHandler = false;
    action.sigConfirm.connect([&](const Ko::SigVoidData&) {
        events.push_back("sigConfirm");
        // Reads the state from inside the handler, because a look after trigger() could not show
        // whether it changed before or after the signal.
        action.getValue(checkedInHandler);
    });
    action.trigger();
    EXPECT_EQ(events, (std::vector<std::string>{"onConfirm", "sigConfirm"}));
    // The checked state has changed before the handlers run.
    EXPECT_TRUE(checkedInHandler);

    // confirm also confirms a disabled action.
    events.clear();
    action.setEnabled(false);
    // confirm() is called directly, since QAction::trigger() does nothing on a disabled action.
    action.confirm();
    EXPECT_EQ(events, (std::vector<std::string>{"onConfirm", "sigConfirm"}));
}

TEST(ToggleAction, TextAndIconPerState) {
    KoTest::qtApp();
    const QIcon off = colourIcon(Qt::red), on = colourIcon(Qt::green);
    // Copies of a QIcon share their cache key, so equal keys mean the same icon and not just the
    // same colour. A null icon maps to 0.
    const auto iconKey = [](const QIcon& icon) { return icon.isNull() ? 0 : icon.cacheKey(); };

    Ko::GUI::ToggleAction full(off, on, QStringLiteral("Show"), QStringLiteral("Hide"), QStringLiteral("tip"), nullptr);
    EXPECT_TRUE(full.isCheckable());
    EXPECT_FALSE(full.isChecked());
    EXPECT_EQ(full.text(), "Show");
    EXPECT_EQ(iconKey(full.icon()), iconKey(off));
    EXPECT_EQ(full.toolTip(), "tip");
    full.setValue(true);
    EXPECT_EQ(full.text(), "Hide");
    EXPECT_EQ(iconKey(full.icon()), iconKey(on));
    // The action was checked by setValue(true), so the trigger toggles it back and the unchecked
    // text and icon return.
    full.trigger();
    EXPECT_EQ(full.text(), "Show");
    EXPECT_EQ(iconKey(full.icon()), iconKey(off));

    // One text for both states; a checked text set while unchecked shows
    // only once the action is checked.
    Ko::GUI::ToggleAction single(QStringLiteral("Grid"), nullptr);
    EXPECT_EQ(single.textUnchecked(), "Grid");
    EXPECT_EQ(single.textChecked(), "Grid");
    single.setChecked(true);
    EXPECT_EQ(single.text(), "Grid");
    single.setChecked(false);
    single.setTextChecked(QStringLiteral("No grid"));
    EXPECT_EQ(single.text(), "Grid");
    single.setChecked(true);
    EXPECT_EQ(single.text(), "No grid");
    // The mirrored case: the unchecked text changes while the action is checked and stays hidden
    // until setChecked(false) below.
    single.setTextUnchecked(QStringLiteral("Grid!"));
    EXPECT_EQ(single.text(), "No grid");
    // The icon belongs to the state being shown, so it appears at once.
    single.setIconChecked(on);
    EXPECT_EQ(iconKey(single.icon()), iconKey(on));
    single.setChecked(false);
    EXPECT_EQ(single.text(), "Grid!");
    // This action got no unchecked icon, so the checked one must not remain after the switch.
    EXPECT_TRUE(single.icon().isNull());

    Ko::GUI::ToggleAction oneIcon(on, QStringLiteral("a"), QStringLiteral("b"), nullptr);
    // A single icon passed to the constructor serves both states.
    EXPECT_EQ(iconKey(oneIcon.iconChecked()), iconKey(oneIcon.iconUnchecked()));
    Ko::GUI::ToggleAction twoIcons(off, on, QStringLiteral("same"), nullptr);
    EXPECT_EQ(twoIcons.textChecked(), "same");
    Ko::GUI::ToggleAction texts(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("tip"), nullptr);
    EXPECT_EQ(texts.toolTip(), "tip");
    EXPECT_TRUE(texts.iconChecked().isNull());
    Ko::GUI::ToggleAction none;
    EXPECT_EQ(none.text(), "");
    EXPECT_TRUE(none.isCheckable());
}

TEST(Action, CommandTexts) {
    // The comparison covers the bracketed key as well as the text after it, so a change to either
    // fails here.
    EXPECT_STREQ(Ko::GUI::_CmdCopy, "[Ko::GUI::CmdCopy]Copy");
    EXPECT_STREQ(Ko::GUI::_CmdCopyTooltip, "[Ko::GUI::CmdCopyTooltip]copies values to clipboard.");
    EXPECT_STREQ(Ko::GUI::_CmdPaste, "[Ko::GUI::CmdPaste]Paste");
    EXPECT_STREQ(Ko::GUI::_CmdPasteTooltip, "[Ko::GUI::CmdPasteTooltip]pastes values from clipboard.");
}
