// Two values of each of the scalar types that the typed state tests run
// over: bool, int32, float, double, string, vec3, quat and body.
#pragma once

#include <koTesuSim/kinematics/Body.h>

#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim::TestSupport {

/// Two different values of type N; nodes for the node kinds live as long as
/// the test.
template <unsigned N>
struct Values;
template <>
struct Values<0> {
    Bool a() { return Bool(false); }
    Bool b() { return Bool(true); }
};
template <>
struct Values<5> {
    std::int32_t a() { return -7; }
    std::int32_t b() { return 1 << 30; }
};
template <>
struct Values<9> {
    float a() { return 1.5f; }
    float b() { return -0.25f; }
};
template <>
struct Values<10> {
    double a() { return 0.1; }
    double b() { return 1e300; }
};
template <>
struct Values<11> {
    std::string a() { return "first"; }
    std::string b() { return "second"; }
};
template <>
struct Values<15> {
    Vector3T<double> a() { return Vector3T<double>(1, 2, 3); }
    Vector3T<double> b() { return Vector3T<double>(1, 2, 4); }
};
template <>
struct Values<19> {
    QuaternionT<double> a() { return QuaternionT<double>(1, 0, 0, 0); }
    QuaternionT<double> b() { return QuaternionT<double>(0, 1, 0, 0); }
};
template <>
struct Values<23> {
    RefT<Body> x = makeNode<Body>(), y = makeNode<Body>();
    PtrT<Body> a() { return PtrT<Body>(x); }
    PtrT<Body> b() { return PtrT<Body>(y); }
};

template <unsigned N>
struct Id {
    static constexpr unsigned value = N;
};

/// The types the typed state tests run over, as Id<N>.
using ScalarTestTypes = ::testing::Types<Id<0>, Id<5>, Id<9>, Id<10>, Id<11>, Id<15>, Id<19>, Id<23>>;

} // namespace Ko::Tesu::Sim::TestSupport
