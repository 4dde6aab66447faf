// The value forms of frames, shared by the frame encoder and decoder: the
// dispatch from a state's type id to its value type, and the components of
// vectors, quaternions and matrices as they travel.
#pragma once

#include <koTesuSim/core/TypeId.h>
#include <koTesuSim/core/TypePrimT.h>
#include <koTesuSim/trace/Frame.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Ko::Tesu::Sim::Trace::detail {

/// Calls f(std::integral_constant<unsigned, N>()) for the primitive type id
/// N = id (0 to 30) and returns true; false for any other id.
template <class F, unsigned... Ns>
bool visitPrimTypeIdIn(unsigned id, F&& f, std::integer_sequence<unsigned, Ns...>) {
    return ((id == Ns ? (f(std::integral_constant<unsigned, Ns>()), true) : false) || ...);
}
template <class F>
bool visitPrimTypeId(unsigned id, F&& f) {
    return visitPrimTypeIdIn(id, std::forward<F>(f), std::make_integer_sequence<unsigned, NumTypePrim>());
}

/// Types 12 to 21: vectors, quaternions and matrices, whose components
/// travel one by one in storage order as f32.
template <unsigned N>
inline constexpr bool IsComposite = N >= TypeIdVec2F&& N <= TypeIdMat4x4;

/// Node kinds 22 to 30 but port drivers, which carry no value.
template <unsigned N>
inline constexpr bool IsNodeRef = N >= TypeIdNode&& N <= TypeIdCtrl&& N != TypeIdPortDrv;

/// The list that holds the nodes a reference of type id N may point to:
/// each holds the nodes of one base class. None for a reference to any node.
template <unsigned N>
constexpr NodeList refListOf() noexcept {
    return N == TypeIdBody        ? NodeList::Bodies
           : N == TypeIdJoint     ? NodeList::Joints
           : N == TypeIdObject    ? NodeList::Objs
           : N == TypeIdBuffer    ? NodeList::Bufs
           : N == TypeIdOperation ? NodeList::Ops
           : N == TypeIdSensor    ? NodeList::Sensors
           : N == TypeIdCtrl      ? NodeList::Ctrls
                                  : NodeList::None;
}

/// Whether a scalar state of type id N carries a value in frames.
template <unsigned N>
inline constexpr bool CarriesValue = N < NumTypePrim&& N != TypeIdPortDrv;

/// The component type of a composite value: float for the "f" types,
/// double for the others (which travel rounded to f32).
template <unsigned N>
using CompOf = std::conditional_t<N % 2 == 0, float, double>;

template <unsigned N>
inline constexpr std::size_t NumComps = sizeof(typename TypePrimT<N>::Value) / sizeof(CompOf<N>);

template <unsigned N>
void getComps(const typename TypePrimT<N>::Value& v, CompOf<N> (&c)[NumComps<N>]) {
    static_assert(NumComps<N> * sizeof(CompOf<N>) == sizeof(v));
    std::memcpy(c, &v, sizeof v);
}
template <unsigned N>
void setComps(typename TypePrimT<N>::Value& v, const CompOf<N> (&c)[NumComps<N>]) {
    std::memcpy(&v, c, sizeof v);
}

/// The fewest bytes that one array element of type id N takes in a frame,
/// 0 for bools (a bit each).
template <unsigned N>
constexpr std::size_t minElemBytes() {
    if constexpr (N == TypeIdBool)
        return 0;
    else if constexpr (N == TypeIdInt16 || N == TypeIdUInt16)
        return 2;
    else if constexpr (N == TypeIdFloat)
        return 4;
    else if constexpr (N == TypeIdDouble)
        return 8;
    else if constexpr (IsComposite<N>)
        return 4 * NumComps<N>;
    else
        return 1; // bytes, compressed integers, strings and node ids
}

} // namespace Ko::Tesu::Sim::Trace::detail
