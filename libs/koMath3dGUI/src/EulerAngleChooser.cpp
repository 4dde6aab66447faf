// The combo box over the Euler-angle orders of the matrix coordinate view.
#include "koMath3dGUI/EulerAngleChooser.h"

#include "EulerAngleOrders.h"

#include <koUtil/LocText.h>

namespace Ko::GUI {

template class ComboBoxT<Ko::EulerAngle, 0>;
EulerAngleChooser::EulerAngleChooser() : ComboBoxT(nullptr) {
    // XYX is not offered: the coordinate view's angles never use it.
    for (const detail::EulerAngleOrder& e : detail::eulerAngleOrders)
        if (e.order != Ko::RotXYX) addItem(Ko::getLocText(*e.text), e.order);
}

EulerAngleChooser::~EulerAngleChooser() = default;

Ko::EulerAngle EulerAngleChooser::get() const {
    Ko::EulerAngle order = Ko::RotZYX;
    getValue(order);
    return order;
}

} // namespace Ko::GUI
