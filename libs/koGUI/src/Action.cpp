// Commands of menus and tool bars.
#include "koGUI/Action.h"

namespace Ko::GUI {

// Carries menu and tool bar commands that report activation through a hook and a signal, and that
// are greyed out while either of two flags is off. Qt's triggered signal leads to confirm(), and
// apply() merges enabled_ and valid_ into the state QAction shows. The two-state variant keeps an
// icon and a text per checked state and swaps them when toggled fires. Setting a value from the
// program can therefore change the look, but it confirms nothing.
const char* const _CmdCopy = "[Ko::GUI::CmdCopy]Copy";
const char* const _CmdCopyTooltip = "[Ko::GUI::CmdCopyTooltip]copies values to clipboard.";
const char* const _CmdPaste = "[Ko::GUI::CmdPaste]Paste";
const char* const _CmdPasteTooltip = "[Ko::GUI::CmdPasteTooltip]pastes values from clipboard.";

Action::Action(const QIcon& icon, const QString& text, QObject* parent) : QAction(icon, text, parent) { init(); }

Action::Action(const QIcon& icon, const QString& text, const QString& toolTip, QObject* parent)
    : QAction(icon, text, parent) {
    init();
    setToolTip(toolTip);
}

Action::Action(const QString& text, const QString& toolTip, QObject* parent) : QAction(text, parent) {
    init();
    setToolTip(toolTip);
}

Action::Action(const QString& text, QObject* parent) : QAction(text, parent) { init(); }

Action::Action(QObject* parent) : QAction(parent) { init(); }

// Must run once per object: a second connection would confirm twice per activation. Qt emits
// triggered for a user's activation or trigger(), not for setChecked().
void Action::init() {
    QObject::connect(this, &QAction::triggered, this, [this] { confirm(); });
}

void Action::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

// Names the base class explicitly, since the class's own setEnabled() calls apply() and would
// recurse.
void Action::apply() { QAction::setEnabled(enabled_ && valid_); }

void Action::setEnabled(bool enabled) {
    enabled_ = enabled;
    apply();
}

// Marks the value as unknown, which disables the action whatever enabled_ says. After clear(),
// setEnabled(true) is only remembered; the action becomes usable again with the next setValue().
void Action::clear() {
    valid_ = false;
    apply();
}

void Action::setValue(bool checked) {
    setChecked(checked);
    valid_ = true;
    apply();
}

// Writes the checked state even when it returns false, so the caller must test the result before
// using it.
bool Action::getValue(bool& checked) const {
    checked = isChecked();
    return valid_;
}

// The base starts with the unchecked face because a new action is unchecked and toggled has not
// fired yet. The shorter constructors all end up here, so the connection is made once.
ToggleAction::ToggleAction(const QIcon& iconUnchecked, const QIcon& iconChecked, const QString& textUnchecked,
                           const QString& textChecked, const QString& toolTip, QObject* parent)
    : Action(iconUnchecked, textUnchecked, parent),
      iconUnchecked_(iconUnchecked),
      iconChecked_(iconChecked),
      textUnchecked_(textUnchecked),
      textChecked_(textChecked) {
    setToolTip(toolTip);
    setCheckable(true);
    QObject::connect(this, &QAction::toggled, this, [this](bool checked) { onSigToggled(checked); });
}

ToggleAction::ToggleAction(const QIcon& iconUnchecked, const QIcon& iconChecked, const QString& textUnchecked,
                           const QString& textChecked, QObject* parent)
    : ToggleAction(iconUnchecked, iconChecked, textUnchecked, textChecked, QString(), parent) {}

ToggleAction::ToggleAction(const QIcon& iconUnchecked, const QIcon& iconChecked, const QString& text, QObject* parent)
    : ToggleAction(iconUnchecked, iconChecked, text, text, QString(), parent) {}

ToggleAction::ToggleAction(const QIcon& icon, const QString& textUnchecked, const QString& textChecked,
                           const QString& toolTip, QObject* parent)
    : ToggleAction(icon, icon, textUnchecked, textChecked, toolTip, parent) {}

ToggleAction::ToggleAction(const QIcon& icon, const QString& textUnchecked, const QString& textChecked, QObject* parent)
    : ToggleAction(icon, icon, textUnchecked, textChecked, QString(), parent) {}

ToggleAction::ToggleAction(const QString& textUnchecked, const QString& textChecked, const QString& toolTip,
                           QObject* parent)
    : ToggleAction(QIcon(), QIcon(), textUnchecked, textChecked, toolTip, parent) {}

ToggleAction::ToggleAction(const QString& textUnchecked, const QString& textChecked, QObject* parent)
    : ToggleAction(QIcon(), QIcon(), textUnchecked, textChecked, QString(), parent) {}

ToggleAction::ToggleAction(const QString& text, QObject* parent)
    : ToggleAction(QIcon(), QIcon(), text, text, QString(), parent) {}

ToggleAction::ToggleAction(QObject* parent) : ToggleAction(QIcon(), QIcon(), QString(), QString(), QString(), parent) {}

// On a user's click Qt emits toggled before triggered, so the new face is in place when confirm()
// runs.
void ToggleAction::onSigToggled(bool checked) {
    setIcon(checked ? iconChecked_ : iconUnchecked_);
    setText(checked ? textChecked_ : textUnchecked_);
}

// The new icon shows at once only if its state is current; otherwise it waits in the member for
// the next toggle. The three setters below work alike.
void ToggleAction::setIconUnchecked(const QIcon& icon) {
    iconUnchecked_ = icon;
    if (!isChecked()) setIcon(icon);
}

void ToggleAction::setTextUnchecked(const QString& text) {
    textUnchecked_ = text;
    if (!isChecked()) setText(text);
}

void ToggleAction::setIconChecked(const QIcon& icon) {
    iconChecked_ = icon;
    if (isChecked()) setIcon(icon);
}

void ToggleAction::setTextChecked(const QString& text) {
    textChecked_ = text;
    if (isChecked()) setText(text);
}

} // namespace Ko::GUI
