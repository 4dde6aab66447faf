// The twelve Euler-angle orders with their display texts, in the order the
// chooser and the menu list them.
#pragma once

#include <koMath3d/EulerAngle.h>
#include <koMath3d/Texts.h>

#include <array>

namespace Ko::GUI::detail {

struct EulerAngleOrder {
    const char* const* text; //!< the order's message-key literal
    Ko::EulerAngle order;
};

inline constexpr std::array<EulerAngleOrder, 12> eulerAngleOrders{{
    {&Ko::_RotXYX, Ko::RotXYX},
    {&Ko::_RotXYZ, Ko::RotXYZ},
    {&Ko::_RotXZX, Ko::RotXZX},
    {&Ko::_RotXZY, Ko::RotXZY},
    {&Ko::_RotYXY, Ko::RotYXY},
    {&Ko::_RotYXZ, Ko::RotYXZ},
    {&Ko::_RotYZX, Ko::RotYZX},
    {&Ko::_RotYZY, Ko::RotYZY},
    {&Ko::_RotZXY, Ko::RotZXY},
    {&Ko::_RotZXZ, Ko::RotZXZ},
    {&Ko::_RotZYX, Ko::RotZYX},
    {&Ko::_RotZYZ, Ko::RotZYZ},
}};

} // namespace Ko::GUI::detail
