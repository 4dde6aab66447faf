// Switching a widget's painting off for a while.
#pragma once

#include <QtWidgets/QWidget>

namespace Ko::GUI {

/// Switches the widget's updates off for its life when they were on. Off,
/// the widget and its children (not its windows) paint nothing, exposed or
/// not; switched on again, they paint once, whole.
class UpdatesOff {
public:
    explicit UpdatesOff(QWidget& widget) : widget_(widget), wasOn_(widget.updatesEnabled()) {
        if (wasOn_) widget_.setUpdatesEnabled(false);
    }
    ~UpdatesOff() {
        if (wasOn_) widget_.setUpdatesEnabled(true);
    }
    UpdatesOff(const UpdatesOff&) = delete;
    UpdatesOff& operator=(const UpdatesOff&) = delete;

private:
    QWidget& widget_;
    bool wasOn_;
};

} // namespace Ko::GUI
