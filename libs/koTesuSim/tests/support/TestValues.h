// Three values of each type id: the typed state tests run over bool,
// int32, float, double, string, vec3, quat and body, the array tests over
// all 35.
#pragma once

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Tuple.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/kinematics/Body.h>

#include "support/TestNodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

/// Three values of type id N (0 to 34), the first two different; objects
/// behind node and function values live as long as the Values object.
/// type() gives the element type object that arrays of them take.
template <unsigned N>
struct Values {
    using V = typename TypePrimTrait<N>::Value;
    V a() { return make(1); }
    V b() { return make(2); }
    V c() { return make(3); }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<N>::get()); }

private:
    // Arithmetic types get k itself, so a, b and c are 1, 2 and 3. Other types are filled
    // component by component from 10 * k upward: with k = 2, a three-component vector becomes (20,
    // 21, 22). Values for different k therefore differ in every component.
    static V make(int k) {
        if constexpr (std::is_arithmetic_v<V>) {
            return V(k);
        } else {
            // Vectors, quaternions and matrices: distinct components.
            using S = std::conditional_t<N == TypeIdVec2F || N == TypeIdVec3F || N == TypeIdVec4F || N == TypeIdQuatF ||
                                             N == TypeIdMat4x4F,
                                         float, double>;
            // The components are copied in as raw bytes, so V must be trivially copyable and a
            // whole number of S long; a type that owns storage needs its own specialization. The
            // size test can't detect every wrong S: 12 bytes of floats fail against double, but 16
            // bytes would pass, so a new float type must also join the list above.
            static_assert(std::is_trivially_copyable_v<V> && sizeof(V) % sizeof(S) == 0);
            S components[sizeof(V) / sizeof(S)];
            for (std::size_t i = 0; i < std::size(components); ++i) components[i] = S(10 * k + int(i));
            V v;
            // The cast to void* marks the raw write into a class object as intended, which some
            // compilers would otherwise warn about.
            std::memcpy(static_cast<void*>(&v), components, sizeof(V));
            return v;
        }
    }
};
template <>
struct Values<TypeIdBool> {
    Bool a() { return Bool(false); }
    Bool b() { return Bool(true); }
    // Equals a(), since a bool has only two values; tests can rely on a and b alone being
    // different.
    Bool c() { return Bool(false); }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<TypeIdBool>::get()); }
};
template <>
struct Values<TypeIdInt32> {
    std::int32_t a() { return -7; }
    // The largest power of two that an int32 holds, 1073741824.
    std::int32_t b() { return 1 << 30; }
    std::int32_t c() { return 0; }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<TypeIdInt32>::get()); }
};
template <>
struct Values<TypeIdFloat> {
    // 1.5 and -0.25 are exact in binary, so they can be compared with ==.
    float a() { return 1.5f; }
    float b() { return -0.25f; }
    float c() { return 0; }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<TypeIdFloat>::get()); }
};
template <>
struct Values<TypeIdDouble> {
    // Neither 0.1 nor 1e300 survives a detour through float: the first loses digits, the second
    // exceeds its range.
    double a() { return 0.1; }
    double b() { return 1e300; }
    double c() { return -2; }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<TypeIdDouble>::get()); }
};
template <>
struct Values<TypeIdString> {
    std::string a() { return "first"; }
    std::string b() { return "second"; }
    // Long enough to exceed the inline buffer of the usual string implementations, so this value
    // owns heap memory.
    std::string c() { return std::string(100, 'c'); }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<TypeIdString>::get()); }
};
template <>
struct Values<TypeIdVec3> {
    Vector3T<double> a() { return Vector3T<double>(1, 2, 3); }
    // Differs from a() in the last component only, so a comparison must look at all three.
    Vector3T<double> b() { return Vector3T<double>(1, 2, 4); }
    Vector3T<double> c() { return Vector3T<double>(0, 0, 0); }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<TypeIdVec3>::get()); }
};
template <>
struct Values<TypeIdQuat> {
    QuaternionT<double> a() { return QuaternionT<double>(1, 0, 0, 0); }
    QuaternionT<double> b() { return QuaternionT<double>(0, 1, 0, 0); }
    QuaternionT<double> c() { return QuaternionT<double>(0, 0, 1, 0); }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<TypeIdQuat>::get()); }
};

/// Three nodes of class C as weak pointers.
template <unsigned N, class C>
struct NodeValues {
    // These references keep the nodes alive while the weak pointers below are in use. Every Values
    // object makes its own three nodes, so a() of one object differs from a() of another.
    RefT<C> x = makeNode<C>(), y = makeNode<C>(), z = makeNode<C>();
    PtrT<C> a() { return PtrT<C>(x); }
    PtrT<C> b() { return PtrT<C>(y); }
    PtrT<C> c() { return PtrT<C>(z); }
    static RefT<Type> type() { return RefT<Type>(TypePrimT<N>::get()); }
};
// clang-format off
template <> struct Values<TypeIdNode> : NodeValues<TypeIdNode, Node> {};
template <> struct Values<TypeIdBody> : NodeValues<TypeIdBody, Body> {};
template <> struct Values<TypeIdJoint> : NodeValues<TypeIdJoint, Joint> {};
template <> struct Values<TypeIdObject> : NodeValues<TypeIdObject, Object> {};
template <> struct Values<TypeIdBuffer> : NodeValues<TypeIdBuffer, Buffer> {};
template <> struct Values<TypeIdOperation> : NodeValues<TypeIdOperation, Operation> {};
template <> struct Values<TypeIdPortDrv> : NodeValues<TypeIdPortDrv, PortDrv> {};
template <> struct Values<TypeIdSensor> : NodeValues<TypeIdSensor, Sensor> {};
template <> struct Values<TypeIdCtrl> : NodeValues<TypeIdCtrl, Ctrl> {};
// clang-format on

/// Arrays of int32 of one, two and three elements.
template <>
struct Values<TypeIdArray> {
    // The lengths differ as well as the elements, so assigning one to another also changes the
    // size.
    Array a() { return make({1}); }
    Array b() { return make({2, 3}); }
    Array c() { return make({4, 5, 6}); }
    static RefT<Type> type() { return RefT<Type>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()); }

private:
    static Array make(const std::vector<std::int32_t>& values) {
        Array array(RefT<TypeArray>(TypeArrayT<TypePrimT<TypeIdInt32>>::get()), std::uint32_t(values.size()));
        array.appendRange(values.data(), std::uint32_t(values.size()));
        return array;
    }
};
/// Tuples (double, int32), or structs of the same members, each a block of
/// its own.
template <unsigned N, class C>
struct TupleValues {
    // The type is built per object, so values and type() must come from the same Values object.
    RefT<C> tupleType = makeType();
    Tuple a() { return make(1); }
    Tuple b() { return make(2); }
    Tuple c() { return make(3); }
    RefT<Type> type() const { return RefT<Type>(tupleType); }

private:
    // Static because it runs while tupleType is still being initialized.
    static RefT<C> makeType() {
        const std::vector<RefT<Type>> members{RefT<Type>(TypePrimT<TypeIdDouble>::get()),
                                              RefT<Type>(TypePrimT<TypeIdInt32>::get())};
        // A struct type also takes member names, one for each entry of members and in the same
        // order.
        if constexpr (N == TypeIdStruct)
            return RefT<C>(new C(SrcRef(), members, {"d", "i"}));
        else
            return RefT<C>(new C(SrcRef(), members));
    }
    // Tuples differ in the double alone: make(2) stores 2.0 there, and the int32 is not written
    // here.
    Tuple make(int k) const {
        Tuple t{RefT<TypeTuple>(tupleType)};
        const double d = k;
        // Copied bytewise at the offset the type reports, because packed members need not be
        // aligned for a double.
        std::memcpy(t.getData() + tupleType->getOffset(0), &d, sizeof(d));
        return t;
    }
};
template <>
struct Values<TypeIdTuple> : TupleValues<TypeIdTuple, TypeTuple> {};
template <>
struct Values<TypeIdStruct> : TupleValues<TypeIdStruct, TypeStruct> {};
/// Functions without parameters or body.
template <>
struct Values<TypeIdFunc> {
    // Owns the functions that the weak pointers refer to; three separate objects make a, b and c
    // distinct.
    std::vector<RefT<Func>> funcs{make(), make(), make()};
    PtrT<Func> a() { return PtrT<Func>(funcs[0]); }
    PtrT<Func> b() { return PtrT<Func>(funcs[1]); }
    PtrT<Func> c() { return PtrT<Func>(funcs[2]); }
    // Read from a function object, so unlike the primitive types it needs an instance.
    RefT<Type> type() const { return RefT<Type>(funcs[0]->getType()); }

private:
    static RefT<Func> make() {
        return RefT<Func>(new Func(SrcRef(), RefT<Type>(TypePrimT<TypeIdBool>::get()), {}, RefT<Expr>()));
    }
};

// Wraps a type id in a type, because typed tests are parameterized by types and not by numbers; a
// test reads it back as TypeParam::value.
template <unsigned N>
struct Id {
    static constexpr unsigned value = N;
};

/// The types the typed state tests run over, as Id<N>.
using ScalarTestTypes = ::testing::Types<Id<TypeIdBool>, Id<TypeIdInt32>, Id<TypeIdFloat>, Id<TypeIdDouble>,
                                         Id<TypeIdString>, Id<TypeIdVec3>, Id<TypeIdQuat>, Id<TypeIdBody>>;

} // namespace Ko::Tesu::Sim::TestSupport
