// The numbers of the value types, shared with the action-script language,
// the trace files, the type casts and the viewers.
#pragma once

#include <cstdint>

namespace Ko::Tesu::Sim {

/// Value type numbers. The underlying type is fixed, so any 32-bit number
/// converts to a TypeId; only 0 to 34 name a type, 35 stands for "no type".
enum TypeId : std::uint32_t {
    TypeIdBool = 0,
    TypeIdInt8 = 1,
    TypeIdUInt8 = 2,
    TypeIdInt16 = 3,
    TypeIdUInt16 = 4,
    TypeIdInt32 = 5,
    TypeIdUInt32 = 6,
    TypeIdInt64 = 7,
    TypeIdUInt64 = 8,
    TypeIdFloat = 9,
    TypeIdDouble = 10,
    TypeIdString = 11,
    TypeIdVec2F = 12,
    TypeIdVec2 = 13,
    TypeIdVec3F = 14,
    TypeIdVec3 = 15,
    TypeIdVec4F = 16,
    TypeIdVec4 = 17,
    TypeIdQuatF = 18,
    TypeIdQuat = 19,
    TypeIdMat4x4F = 20,
    TypeIdMat4x4 = 21,
    TypeIdNode = 22,
    TypeIdBody = 23,
    TypeIdJoint = 24,
    TypeIdObject = 25,
    TypeIdBuffer = 26,
    TypeIdOperation = 27,
    TypeIdPortDrv = 28,
    TypeIdSensor = 29,
    TypeIdCtrl = 30,
    TypeIdArray = 31,
    TypeIdTuple = 32,
    TypeIdStruct = 33,
    TypeIdFunc = 34,
    TypeIdNone = 35, //!< no type: the failure result of the type rules
};

/// Number of primitive type ids (0 to 30).
inline constexpr unsigned NumTypePrim = 31;
/// Number of type ids that name a type (0 to 34).
inline constexpr unsigned NumTypeIds = 35;

/// Calls X(N) for every primitive type id N, 0 to 30 (for the lists of
/// explicit instantiations).
#define KO_TESU_SIM_FOR_EACH_PRIM(X) KO_TESU_SIM_FOR_EACH_VALUE_PRIM(X) KO_TESU_SIM_FOR_EACH_NODE_PRIM(X)
/// Calls X(N) for the primitive type ids of values, 0 to 21 (all but the
/// node pointers).
#define KO_TESU_SIM_FOR_EACH_VALUE_PRIM(X) KO_TESU_SIM_FOR_EACH_SCALAR_PRIM(X) KO_TESU_SIM_FOR_EACH_SHAPE_PRIM(X)
/// Calls X(N) for the bool, number and string type ids, 0 to 11.
// clang-format off
#define KO_TESU_SIM_FOR_EACH_SCALAR_PRIM(X) \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11)
/// Calls X(N) for the vector, quaternion and matrix type ids, 12 to 21.
#define KO_TESU_SIM_FOR_EACH_SHAPE_PRIM(X) \
    X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20) X(21)
/// Calls X(N) for the node pointer type ids, 22 to 30.
#define KO_TESU_SIM_FOR_EACH_NODE_PRIM(X) \
    X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30)
// clang-format on

} // namespace Ko::Tesu::Sim

namespace Ko {

/// The table text of a type id ("bool" to "function", "vec3f" and "vec4f"
/// with a small f); the empty text for any id outside 0 to 34.
const char* getText(Tesu::Sim::TypeId id) noexcept;

} // namespace Ko
