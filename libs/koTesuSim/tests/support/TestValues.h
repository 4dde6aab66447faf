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
struct Values<TypeIdBool> {
    Bool a() { return Bool(false); }
    Bool b() { return Bool(true); }
};
template <>
struct Values<TypeIdInt32> {
    std::int32_t a() { return -7; }
    std::int32_t b() { return 1 << 30; }
};
template <>
struct Values<TypeIdFloat> {
    float a() { return 1.5f; }
    float b() { return -0.25f; }
};
template <>
struct Values<TypeIdDouble> {
    double a() { return 0.1; }
    double b() { return 1e300; }
};
template <>
struct Values<TypeIdString> {
    std::string a() { return "first"; }
    std::string b() { return "second"; }
};
template <>
struct Values<TypeIdVec3> {
    Vector3T<double> a() { return Vector3T<double>(1, 2, 3); }
    Vector3T<double> b() { return Vector3T<double>(1, 2, 4); }
};
template <>
struct Values<TypeIdQuat> {
    QuaternionT<double> a() { return QuaternionT<double>(1, 0, 0, 0); }
    QuaternionT<double> b() { return QuaternionT<double>(0, 1, 0, 0); }
};
template <>
struct Values<TypeIdBody> {
    RefT<Body> x = makeNode<Body>(), y = makeNode<Body>();
    PtrT<Body> a() { return PtrT<Body>(x); }
    PtrT<Body> b() { return PtrT<Body>(y); }
};

template <unsigned N>
struct Id {
    static constexpr unsigned value = N;
};

/// The types the typed state tests run over, as Id<N>.
using ScalarTestTypes = ::testing::Types<Id<TypeIdBool>, Id<TypeIdInt32>, Id<TypeIdFloat>, Id<TypeIdDouble>,
                                         Id<TypeIdString>, Id<TypeIdVec3>, Id<TypeIdQuat>, Id<TypeIdBody>>;

} // namespace Ko::Tesu::Sim::TestSupport
