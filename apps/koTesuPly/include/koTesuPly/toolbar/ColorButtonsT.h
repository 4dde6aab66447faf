// Colour buttons whose value is a colour as a vector of float fractions:
// red, green, blue (and alpha).
#pragma once

#include <koGUI/ColorButton.h>
#include <koMath3d/Vector.h>

#include <QtGui/QColor>

namespace Ko::GUI {

/// Red, green and blue as the vector's x, y and z.
template <class T>
class Vector3ColorButtonT : public ColorButton {
public:
    explicit Vector3ColorButtonT(QWidget* parent = nullptr) : ColorButton(parent, false) {}
    ~Vector3ColorButtonT() override = default;

    void setValue(const Ko::Vector3T<T>& v) {
        QColor color;
        color.setRedF(v.x);
        color.setGreenF(v.y);
        color.setBlueF(v.z);
        setColor(color);
    }
    void getValue(Ko::Vector3T<T>& v) const {
        const QColor& color = getColor();
        v = Ko::Vector3T<T>(T(color.redF()), T(color.greenF()), T(color.blueF()));
    }
};

/// Red, green, blue and alpha as the vector's x, y, z and w; the colour
/// dialog offers alpha.
template <class T>
class Vector4ColorButtonT : public ColorButton {
public:
    explicit Vector4ColorButtonT(QWidget* parent = nullptr) : ColorButton(parent, true) {}
    ~Vector4ColorButtonT() override = default;

    void setValue(const Ko::Vector4T<T>& v) {
        QColor color;
        color.setRedF(v.x);
        color.setGreenF(v.y);
        color.setBlueF(v.z);
        color.setAlphaF(v.w);
        setColor(color);
    }
    void getValue(Ko::Vector4T<T>& v) const {
        const QColor& color = getColor();
        v = Ko::Vector4T<T>(T(color.redF()), T(color.greenF()), T(color.blueF()), T(color.alphaF()));
    }
};

} // namespace Ko::GUI
