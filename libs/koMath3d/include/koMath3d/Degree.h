// An angle in degrees, kept apart from plain numbers in radians.
#pragma once

#include <koUtil/Numeric.h>

namespace Ko {

template <class T>
struct DegreeT {
    T value = 0;

    constexpr DegreeT() = default;
    constexpr explicit DegreeT(T degrees) : value(degrees) {}
    template <class U>
    constexpr explicit DegreeT(const DegreeT<U>& d) : value(static_cast<T>(d.value)) {}

    /// The angle in radians, computed in T (the constant is taken as a T).
    T getRad() const { return value * static_cast<T>(DegToRad); }
    static DegreeT fromRad(T radians) { return DegreeT(radians * static_cast<T>(RadToDeg)); }

    DegreeT operator-() const { return DegreeT(-value); }
    DegreeT operator+(DegreeT d) const { return DegreeT(value + d.value); }
    DegreeT operator-(DegreeT d) const { return DegreeT(value - d.value); }
    DegreeT operator*(T s) const { return DegreeT(value * s); }
    DegreeT operator/(T s) const { return DegreeT(value / s); }
    DegreeT& operator+=(DegreeT d) {
        value += d.value;
        return *this;
    }
    DegreeT& operator-=(DegreeT d) {
        value -= d.value;
        return *this;
    }

    bool operator==(DegreeT d) const { return value == d.value; }
    bool operator<(DegreeT d) const { return value < d.value; }
};

} // namespace Ko
