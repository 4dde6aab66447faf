#include <koTesuSim/core/TypePrimT.h>

#include <utility>

namespace Ko::Tesu::Sim {

#define KO_TESU_SIM_NAME(N, TEXT) const char* const TypePrimTrait<N>::name = TEXT;
KO_TESU_SIM_NAME(0, "bool")
KO_TESU_SIM_NAME(1, "int8")
KO_TESU_SIM_NAME(2, "uint8")
KO_TESU_SIM_NAME(3, "int16")
KO_TESU_SIM_NAME(4, "uint16")
KO_TESU_SIM_NAME(5, "int32")
KO_TESU_SIM_NAME(6, "uint32")
KO_TESU_SIM_NAME(7, "int64")
KO_TESU_SIM_NAME(8, "uint64")
KO_TESU_SIM_NAME(9, "float")
KO_TESU_SIM_NAME(10, "double")
KO_TESU_SIM_NAME(11, "string")
KO_TESU_SIM_NAME(12, "vec2f")
KO_TESU_SIM_NAME(13, "vec2")
KO_TESU_SIM_NAME(14, "vec3F")
KO_TESU_SIM_NAME(15, "vec3")
KO_TESU_SIM_NAME(16, "vec4F")
KO_TESU_SIM_NAME(17, "vec4")
KO_TESU_SIM_NAME(18, "quatf")
KO_TESU_SIM_NAME(19, "quat")
KO_TESU_SIM_NAME(20, "mat4x4f")
KO_TESU_SIM_NAME(21, "mat4x4")
KO_TESU_SIM_NAME(22, "node")
KO_TESU_SIM_NAME(23, "body")
KO_TESU_SIM_NAME(24, "joint")
KO_TESU_SIM_NAME(25, "object")
KO_TESU_SIM_NAME(26, "buffer")
KO_TESU_SIM_NAME(27, "operation")
KO_TESU_SIM_NAME(28, "portdrv")
KO_TESU_SIM_NAME(29, "sensor")
KO_TESU_SIM_NAME(30, "ctrl")
#undef KO_TESU_SIM_NAME

template <unsigned N>
TypePrimT<N>* TypePrimT<N>::_pType = nullptr;

template <unsigned N>
TypePrimT<N>* TypePrimT<N>::get() {
    // The first caller makes the instance; threads that ask at the same time
    // wait for it (the player's reader and save threads decode at once).
    static TypePrimT* const instance = [] {
        auto* type = new TypePrimT();
        type->makeResident();
        _pType = type;
        return type;
    }();
    return instance;
}

template <unsigned N>
TypePrimT<N>::TypePrimT() : TypePrim(TypePrimTrait<N>::name) {}

template <unsigned N>
TypePrimT<N>::~TypePrimT() = default;

template <unsigned N>
TypeId TypePrimT<N>::getId() const {
    return Id;
}

template <unsigned N>
std::uint64_t TypePrimT<N>::getSize() const {
    return Packed<Value>::size;
}

template <unsigned N>
char* TypePrimT<N>::deleteData(char* data) const {
    return Packed<Value>::destroy(data);
}

template <unsigned N>
bool TypePrimT<N>::isDataEqual(const char*& a, const char*& b) const {
    bool equal = Packed<Value>::equal(a, b);
    a += Packed<Value>::size;
    b += Packed<Value>::size;
    return equal;
}

#define KO_TESU_SIM_INSTANTIATE(N) template class TypePrimT<N>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
