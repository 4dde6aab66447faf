// The primitive types: their names as messages show them, and the storage
// of their values in packed data.
#include <koTesuSim/core/TypePrimT.h>

#include <utility>

namespace Ko::Tesu::Sim {

// Defines the primitive types as one shared object each, which carries the type's name and id and
// knows how to measure, destroy and compare a packed value. Code such as Tuple walks mixed members
// through these virtual methods without knowing their value types. The value work is left to
// Packed<Value>, and get() makes the object on first use.
#define KO_TESU_SIM_NAME(N, TEXT) const char* const TypePrimTrait<N>::name = TEXT;
KO_TESU_SIM_NAME(TypeIdBool, "bool")
KO_TESU_SIM_NAME(TypeIdInt8, "int8")
KO_TESU_SIM_NAME(TypeIdUInt8, "uint8")
KO_TESU_SIM_NAME(TypeIdInt16, "int16")
KO_TESU_SIM_NAME(TypeIdUInt16, "uint16")
KO_TESU_SIM_NAME(TypeIdInt32, "int32")
KO_TESU_SIM_NAME(TypeIdUInt32, "uint32")
KO_TESU_SIM_NAME(TypeIdInt64, "int64")
KO_TESU_SIM_NAME(TypeIdUInt64, "uint64")
KO_TESU_SIM_NAME(TypeIdFloat, "float")
KO_TESU_SIM_NAME(TypeIdDouble, "double")
KO_TESU_SIM_NAME(TypeIdString, "string")
KO_TESU_SIM_NAME(TypeIdVec2F, "vec2f")
KO_TESU_SIM_NAME(TypeIdVec2, "vec2")
KO_TESU_SIM_NAME(TypeIdVec3F, "vec3F")
KO_TESU_SIM_NAME(TypeIdVec3, "vec3")
KO_TESU_SIM_NAME(TypeIdVec4F, "vec4F")
KO_TESU_SIM_NAME(TypeIdVec4, "vec4")
KO_TESU_SIM_NAME(TypeIdQuatF, "quatf")
KO_TESU_SIM_NAME(TypeIdQuat, "quat")
KO_TESU_SIM_NAME(TypeIdMat4x4F, "mat4x4f")
KO_TESU_SIM_NAME(TypeIdMat4x4, "mat4x4")
KO_TESU_SIM_NAME(TypeIdNode, "node")
KO_TESU_SIM_NAME(TypeIdBody, "body")
KO_TESU_SIM_NAME(TypeIdJoint, "joint")
KO_TESU_SIM_NAME(TypeIdObject, "object")
KO_TESU_SIM_NAME(TypeIdBuffer, "buffer")
KO_TESU_SIM_NAME(TypeIdOperation, "operation")
KO_TESU_SIM_NAME(TypeIdPortDrv, "portdrv")
KO_TESU_SIM_NAME(TypeIdSensor, "sensor")
KO_TESU_SIM_NAME(TypeIdCtrl, "ctrl")
#undef KO_TESU_SIM_NAME

template <unsigned N>
TypePrimT<N>* TypePrimT<N>::_pType = nullptr;

template <unsigned N>
TypePrimT<N>* TypePrimT<N>::get() {
    // The first caller makes the instance; threads that ask at the same time
    // wait for it (the player's reader and save threads decode at once).
    static TypePrimT* const instance = [] {
        auto* type = new TypePrimT();
        // The object is made resident before its pointer is stored or returned, so no caller gets
        // it earlier.
        type->makeResident();
        // _pType stays null until get() has run once; code that reads it directly depends on such
        // a call.
        _pType = type;
        return type;
    }();
    return instance;
}

// The name is a constant-initialised pointer, so it is already set if get() runs while other
// globals are being initialised.
template <unsigned N>
TypePrimT<N>::TypePrimT() : TypePrim(TypePrimTrait<N>::name) {}

template <unsigned N>
TypePrimT<N>::~TypePrimT() = default;

// TypePrim compares types by this id alone, so no two types may share one.
template <unsigned N>
TypeId TypePrimT<N>::getId() const {
    return Id;
}

template <unsigned N>
std::uint64_t TypePrimT<N>::getSize() const {
    return Packed<Value>::size;
}

// The result has to be the position just past the value, since deleteBlock in Tuple.cpp continues
// from there.
template <unsigned N>
char* TypePrimT<N>::deleteData(char* data) const {
    return Packed<Value>::destroy(data);
}

template <unsigned N>
bool TypePrimT<N>::isDataEqual(const char*& a, const char*& b) const {
    // The comparison comes before a and b advance, as both still have to point at this value.
    bool equal = Packed<Value>::equal(a, b);
    a += Packed<Value>::size;
    b += Packed<Value>::size;
    return equal;
}

// A type added to the list also needs a name line above, because the constructor reads the trait's
// name.
#define KO_TESU_SIM_INSTANTIATE(N) template class TypePrimT<N>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
