// An editor of a direction as azimuth and elevation, each an angle edit with
// a dial.
#pragma once

#include <koGUI/AngleEdit.h>
#include <koMath3d/Vector.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>

namespace Ko::GUI {

/// Shows a vector's azimuth and elevation (azimElevOfDir); the edited value
/// is the unit vector of the two shown angles, so the length of a shown
/// vector is not kept. Confirming either angle calls onConfirm and emits
/// sigConfirm. Only T = float is instantiated.
template <class T>
class Vector3AzimElevEditT : public QGroupBox {
public:
    /// The two label texts ("Azim.:", "Elev.:").
    Vector3AzimElevEditT(const QString& labelAzimuth, const QString& labelElevation, QWidget* parent = nullptr);
    ~Vector3AzimElevEditT() override;

    /// Shows the vector's angles; nothing is confirmed.
    void setValue(const Ko::Vector3T<T>& value);
    /// The unit vector of the shown angles; always true.
    bool getValue(Ko::Vector3T<T>& value) const;
    /// Empties both angle edits.
    void clear();

    AngleLineEdit& getAzimuthEdit() { return azimuth_; }
    AngleLineEdit& getElevationEdit() { return elevation_; }

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< an angle was confirmed

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    void onAngleConfirm();

    QHBoxLayout layout_;
    QLabel labelAzimuth_;
    QLabel labelElevation_;
    AngleLineEdit azimuth_;
    AngleLineEdit elevation_;
    Ko::Signal::Connection connAzimuth_;
    Ko::Signal::Connection connElevation_;
};

extern template class Vector3AzimElevEditT<float>;

} // namespace Ko::GUI
