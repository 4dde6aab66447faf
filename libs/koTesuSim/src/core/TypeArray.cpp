// Array types: by element type, and their values as packed arrays.
#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/TypeArray.h>

#include <new>

namespace Ko::Tesu::Sim {

TypeArray::TypeArray(const RefT<Type>& elemType) : Type(std::string()), elemType_(elemType) {}

TypeArray::TypeArray(const SrcRef& srcRef, const RefT<Type>& elemType)
    : Type(srcRef, std::string()), elemType_(elemType) {}

TypeArray::~TypeArray() = default;

Array* TypeArray::newData(Array* dst, const Array* src) {
    // Arithmetic on a null pointer is undefined: the position past a value
    // at null is computed as a number.
    if (!dst) return reinterpret_cast<Array*>(sizeof(Array));
    new (dst) Array(*src);
    return dst + 1;
}

bool TypeArray::operator==(const Type& other) const {
    if (other.getId() != TypeIdArray) return false;
    auto* array = dynamic_cast<const TypeArray*>(&other);
    if (!array || !elemType_ || !array->elemType_) return false;
    return *elemType_ == *array->elemType_;
}

TypeId TypeArray::getId() const { return TypeIdArray; }

std::uint64_t TypeArray::getSize() const { return Packed<Array>::size; }

char* TypeArray::deleteData(char* data) const { return Packed<Array>::destroy(data); }

bool TypeArray::isDataEqual(const char*& a, const char*& b) const {
    bool equal = Packed<Array>::equal(a, b);
    a += Packed<Array>::size;
    b += Packed<Array>::size;
    return equal;
}

std::string TypeArray::getText() const { return (elemType_ ? elemType_->getText() : std::string()) + "[]"; }

template <unsigned N>
TypeArrayT<TypePrimT<N>>* TypeArrayT<TypePrimT<N>>::_pType = nullptr;

template <unsigned N>
TypeArrayT<TypePrimT<N>>* TypeArrayT<TypePrimT<N>>::get() {
    // Made once, safely when several threads ask at the same time.
    static TypeArrayT* const instance = [] {
        auto* type = new TypeArrayT();
        type->makeResident();
        _pType = type;
        return type;
    }();
    return instance;
}

template <unsigned N>
TypeArrayT<TypePrimT<N>>::TypeArrayT() : TypeArray(RefT<Type>(TypePrimT<N>::get())) {}

template <unsigned N>
TypeArrayT<TypePrimT<N>>::~TypeArrayT() = default;

#define KO_TESU_SIM_INSTANTIATE(N) template class TypeArrayT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_INSTANTIATE)
#undef KO_TESU_SIM_INSTANTIATE

} // namespace Ko::Tesu::Sim
