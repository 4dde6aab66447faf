// Showing an angle in an angle edit: the dial and the text together.
#pragma once

#include <koGUI/AngleEdit.h>
#include <koGUI/LineEdit.h>
#include <koMath3d/Degree.h>

namespace Ko::GUI::detail {

/// The dial's angle and the text; nothing is confirmed.
inline void showAngleDegrees(AngleLineEdit& edit, double degrees) {
    edit.guiClock.setAngle(Ko::DegreeT<double>(degrees));
    setLineEditValue(edit.guiLEdit, degrees);
}

} // namespace Ko::GUI::detail
