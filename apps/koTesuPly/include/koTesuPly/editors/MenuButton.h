// The small "⋮" button that opens a field's menu.
#pragma once

#include <QtWidgets/QToolButton>

namespace Ko::GUI {

/// A tool button showing "⋮" that opens its menu at the press.
class MenuButton : public QToolButton {
public:
    MenuButton();
    ~MenuButton() override;
};

} // namespace Ko::GUI
