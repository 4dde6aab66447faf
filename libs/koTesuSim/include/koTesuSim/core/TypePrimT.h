// The primitive types 0 to 30: one class per id, each with one process-wide
// instance, and the value class that one value of the type is.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koMath3d/Quaternion.h>
#include <koMath3d/Vector.h>
#include <koTesuSim/core/Packed.h>
#include <koTesuSim/core/Type.h>
#include <koUtil/Bool.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim {

class Node;
class Body;
class Joint;
class Object;
class Buffer;
class Operation;
class PortDrv;
class Sensor;
class Ctrl;

/// What type N is: `Value`, the class of one value, and `name`, the type's
/// text as messages show it. The names equal the table texts of the ids
/// except "vec3F" and "vec4F" (14 and 16), written with a capital F.
template <unsigned N>
struct TypePrimTrait;

#define KO_TESU_SIM_TYPE_PRIM_TRAIT(N, V) \
    template <>                           \
    struct TypePrimTrait<N> {             \
        using Value = V;                  \
        static const char* const name;    \
    }
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdBool, Bool);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdInt8, std::int8_t);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdUInt8, std::uint8_t);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdInt16, std::int16_t);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdUInt16, std::uint16_t);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdInt32, std::int32_t);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdUInt32, std::uint32_t);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdInt64, std::int64_t);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdUInt64, std::uint64_t);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdFloat, float);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdDouble, double);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdString, std::string);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdVec2F, Vector2T<float>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdVec2, Vector2T<double>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdVec3F, Vector3T<float>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdVec3, Vector3T<double>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdVec4F, Vector4T<float>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdVec4, Vector4T<double>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdQuatF, QuaternionT<float>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdQuat, QuaternionT<double>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdMat4x4F, Matrix4x4T<float>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdMat4x4, Matrix4x4T<double>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdNode, PtrT<Node>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdBody, PtrT<Body>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdJoint, PtrT<Joint>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdObject, PtrT<Object>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdBuffer, PtrT<Buffer>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdOperation, PtrT<Operation>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdPortDrv, PtrT<PortDrv>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdSensor, PtrT<Sensor>);
KO_TESU_SIM_TYPE_PRIM_TRAIT(TypeIdCtrl, PtrT<Ctrl>);
#undef KO_TESU_SIM_TYPE_PRIM_TRAIT

/// The primitive type of id N (0 to 30). Its one process-wide instance is
/// made on the first get(), safely when several threads ask at once, and is
/// resident: no reference ever deletes it.
template <unsigned N>
class TypePrimT final : public TypePrim {
public:
    static_assert(N < NumTypePrim);
    using Value = typename TypePrimTrait<N>::Value;
    static constexpr TypeId Id = TypeId(N);

    /// The process-wide instance, set by the first get().
    static TypePrimT* _pType;

    static TypePrimT* get();

    ~TypePrimT() override;

    TypeId getId() const override;
    std::uint64_t getSize() const override;
    char* deleteData(char* data) const override;
    bool isDataEqual(const char*& a, const char*& b) const override;

private:
    TypePrimT();
};

#define KO_TESU_SIM_EXTERN(N) extern template class TypePrimT<N>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
