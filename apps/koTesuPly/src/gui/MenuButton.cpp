// The menu button of the annotation editors' fields.
#include "koTesuPly/editors/MenuButton.h"

namespace Ko::GUI {

MenuButton::MenuButton() : QToolButton(nullptr) {
    setText(QString(QChar(0x22EE)));
    setPopupMode(QToolButton::InstantPopup);
}

MenuButton::~MenuButton() = default;

} // namespace Ko::GUI
