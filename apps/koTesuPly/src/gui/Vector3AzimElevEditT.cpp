// The direction editor of the view toolbar.
#include "koTesuPly/toolbar/Vector3AzimElevEditT.h"

#include "ShowAngle.h"

#include <koTesuPly/ValueConversions.h>

namespace Ko::GUI {

// Edits a direction as two angles in degrees, azimuth and elevation. setValue() turns the vector
// into angles and shows them; getValue() builds a vector from the dials, so the length of the
// vector that was set is not kept. A confirm in either angle edit leads to onConfirm() and then to
// sigConfirm.
template <class T>
Vector3AzimElevEditT<T>::Vector3AzimElevEditT(const QString& labelAzimuth, const QString& labelElevation,
                                              QWidget* parent)
    : QGroupBox(parent), layout_(this), labelAzimuth_(labelAzimuth), labelElevation_(labelElevation) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&labelAzimuth_);
    layout_.addWidget(&azimuth_);
    layout_.addWidget(&labelElevation_);
    layout_.addWidget(&elevation_);
    connAzimuth_ = azimuth_.sigConfirm.connect([this](const Ko::SigVoidData&) { onAngleConfirm(); });
    connElevation_ = elevation_.sigConfirm.connect([this](const Ko::SigVoidData&) { onAngleConfirm(); });
}

template <class T>
Vector3AzimElevEditT<T>::~Vector3AzimElevEditT() {
    // Both handlers capture `this`, so they are cut off before the members go.
    connAzimuth_.disconnect();
    connElevation_.disconnect();
}

template <class T>
void Vector3AzimElevEditT<T>::setValue(const Ko::Vector3T<T>& value) {
    const AzimElev angles = azimElevOfDir(Ko::Vector3T<float>(float(value.x), float(value.y), float(value.z)));
    detail::showAngleDegrees(azimuth_, angles.azimuth);
    detail::showAngleDegrees(elevation_, angles.elevation);
}

template <class T>
bool Vector3AzimElevEditT<T>::getValue(Ko::Vector3T<T>& value) const {
    const Ko::Vector3T<float> dir =
        dirOfAzimElev(float(azimuth_.guiClock.getAngle().value), float(elevation_.guiClock.getAngle().value));
    value = Ko::Vector3T<T>(T(dir.x), T(dir.y), T(dir.z));
    return true;
}

template <class T>
void Vector3AzimElevEditT<T>::clear() {
    azimuth_.clear();
    elevation_.clear();
}

template <class T>
void Vector3AzimElevEditT<T>::onAngleConfirm() {
    // onConfirm() comes first, so the listeners of sigConfirm run after it has finished.
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

// The template's members are defined in this source file, so another element type needs its own
// line here.
template class Vector3AzimElevEditT<float>;

} // namespace Ko::GUI
