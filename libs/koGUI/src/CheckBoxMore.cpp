// A check box that shows further widgets while it is checked.
#include "koGUI/CheckBoxMore.h"

namespace Ko::GUI {

CheckBoxMore::CheckBoxMore(QWidget* parent) : QCheckBox(parent) {
    QObject::connect(this, &QCheckBox::stateChanged, this, [this](int state) { onSigStateChanged(state); });
}

CheckBoxMore::CheckBoxMore(const std::vector<QWidget*>& widgets, QWidget* parent) : CheckBoxMore(parent) {
    setWidgets(widgets);
}

void CheckBoxMore::setWidgets(const std::vector<QWidget*>& widgets) {
    widgets_ = widgets;
    // No signal comes for a state that does not change, so an unchecked box must hide its new
    // widgets here. A checked box leaves their visibility alone.
    if (checkState() == Qt::Unchecked) onSigStateChanged(Qt::Unchecked);
}

void CheckBoxMore::onSigStateChanged(int state) {
    // The partial state leaves the widgets as they last were.
    if (state == Qt::PartiallyChecked) return;
    for (QWidget* w : widgets_)
        if (w) w->setVisible(state == Qt::Checked);
}

} // namespace Ko::GUI
