// The combo box over the Euler-angle orders of the matrix coordinate view.
#pragma once

#include <koMath3dGUI/ComboBoxT.h>

#include <koMath3d/EulerAngle.h>

namespace Ko::GUI {

extern template class ComboBoxT<Ko::EulerAngle, 0>;

/// Offers eleven orders, XYZ to ZYZ without XYX, labelled with the
/// translated order texts. Starts without a value; XYX can be set but no
/// entry shows it, and it is dropped when the box loses the focus.
class EulerAngleChooser : public ComboBoxT<Ko::EulerAngle, 0> {
public:
    /// Without a parent: the caller puts the box into a layout.
    EulerAngleChooser();
    ~EulerAngleChooser() override;

    void set(Ko::EulerAngle order) { setValue(order); }
    /// The value; ZYX while the box holds none.
    Ko::EulerAngle get() const;
};

} // namespace Ko::GUI
