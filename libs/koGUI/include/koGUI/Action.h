// Commands of menus and tool bars: a QAction that reports its activation
// through sigConfirm and stays disabled while it holds no value, and the
// checkable ToggleAction that shows one icon and text per state.
#pragma once

#include <koUtil/Signal.h>

#include <QtGui/QIcon>
#include <QtWidgets/QAction>

namespace Ko::GUI {

/// Texts of the copy and paste commands of the value editors.
extern const char* const _CmdCopy;         //!< "[Ko::GUI::CmdCopy]Copy"
extern const char* const _CmdCopyTooltip;  //!< "[Ko::GUI::CmdCopyTooltip]copies values to clipboard."
extern const char* const _CmdPaste;        //!< "[Ko::GUI::CmdPaste]Paste"
extern const char* const _CmdPasteTooltip; //!< "[Ko::GUI::CmdPasteTooltip]pastes values from clipboard."

/// A QAction whose activation (menu, tool bar, shortcut, trigger) calls
/// onConfirm and then emits sigConfirm. The QAction is enabled exactly when
/// the program asked for it (setEnabled) and the action holds a value (not
/// cleared), so a cleared action remembers the enabled state it returns to.
class Action : public QAction {
public:
    Action(const QIcon& icon, const QString& text, QObject* parent);
    Action(const QIcon& icon, const QString& text, const QString& toolTip, QObject* parent);
    Action(const QString& text, const QString& toolTip, QObject* parent);
    Action(const QString& text, QObject* parent);
    explicit Action(QObject* parent = nullptr);

    /// onConfirm, then sigConfirm, as an activation by the user (also while
    /// disabled).
    void confirm();

    /// The enabled state the program asks for; the QAction follows it only
    /// while the action holds a value. Hides QAction::setEnabled.
    void setEnabled(bool enabled);
    /// The requested state, not the QAction's.
    bool isEnabled() const { return enabled_; }

    /// No value: the QAction is disabled.
    void clear();
    bool isValid() const { return valid_; }
    /// Checks or unchecks the action; it then holds a value and is enabled
    /// as requested.
    void setValue(bool checked);
    /// checked := the checked state; returns whether the action holds a value.
    bool getValue(bool& checked) const;

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< activated or confirmed

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    void init();
    void apply();

    bool enabled_ = true;
    bool valid_ = true;
};

/// A checkable Action showing iconUnchecked and textUnchecked while
/// unchecked and iconChecked and textChecked while checked; it starts
/// unchecked.
class ToggleAction : public Action {
public:
    ToggleAction(const QIcon& iconUnchecked, const QIcon& iconChecked, const QString& textUnchecked,
                 const QString& textChecked, const QString& toolTip, QObject* parent);
    ToggleAction(const QIcon& iconUnchecked, const QIcon& iconChecked, const QString& textUnchecked,
                 const QString& textChecked, QObject* parent);
    ToggleAction(const QIcon& iconUnchecked, const QIcon& iconChecked, const QString& text, QObject* parent);
    ToggleAction(const QIcon& icon, const QString& textUnchecked, const QString& textChecked, const QString& toolTip,
                 QObject* parent);
    ToggleAction(const QIcon& icon, const QString& textUnchecked, const QString& textChecked, QObject* parent);
    ToggleAction(const QString& textUnchecked, const QString& textChecked, const QString& toolTip, QObject* parent);
    ToggleAction(const QString& textUnchecked, const QString& textChecked, QObject* parent);
    ToggleAction(const QString& text, QObject* parent);
    explicit ToggleAction(QObject* parent = nullptr);

    /// Store the value of one state; shown at once when the action is in
    /// that state.
    void setIconUnchecked(const QIcon& icon);
    void setTextUnchecked(const QString& text);
    void setIconChecked(const QIcon& icon);
    void setTextChecked(const QString& text);

    const QIcon& iconUnchecked() const { return iconUnchecked_; }
    const QIcon& iconChecked() const { return iconChecked_; }
    const QString& textUnchecked() const { return textUnchecked_; }
    const QString& textChecked() const { return textChecked_; }

private:
    void onSigToggled(bool checked);

    QIcon iconUnchecked_;
    QIcon iconChecked_;
    QString textUnchecked_;
    QString textChecked_;
};

} // namespace Ko::GUI
