#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/TypeArray.h>

#include <new>

namespace Ko::Tesu::Sim {

TypeArray::TypeArray(const RefT<Type>& elemType) : Type(std::string()), elemType_(elemType) {}

TypeArray::TypeArray(const SrcRef& srcRef, const RefT<Type>& elemType)
    : Type(srcRef, std::string()), elemType_(elemType) {}

TypeArray::~TypeArray() = default;

Array* TypeArray::newData(Array* dst, const Array* src) {
    if (dst) new (dst) Array(*src);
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

template class TypeArrayT<TypePrimT<0>>;
template class TypeArrayT<TypePrimT<1>>;
template class TypeArrayT<TypePrimT<2>>;
template class TypeArrayT<TypePrimT<3>>;
template class TypeArrayT<TypePrimT<4>>;
template class TypeArrayT<TypePrimT<5>>;
template class TypeArrayT<TypePrimT<6>>;
template class TypeArrayT<TypePrimT<7>>;
template class TypeArrayT<TypePrimT<8>>;
template class TypeArrayT<TypePrimT<9>>;
template class TypeArrayT<TypePrimT<10>>;
template class TypeArrayT<TypePrimT<11>>;
template class TypeArrayT<TypePrimT<12>>;
template class TypeArrayT<TypePrimT<13>>;
template class TypeArrayT<TypePrimT<14>>;
template class TypeArrayT<TypePrimT<15>>;
template class TypeArrayT<TypePrimT<16>>;
template class TypeArrayT<TypePrimT<17>>;
template class TypeArrayT<TypePrimT<18>>;
template class TypeArrayT<TypePrimT<19>>;
template class TypeArrayT<TypePrimT<20>>;
template class TypeArrayT<TypePrimT<21>>;
template class TypeArrayT<TypePrimT<22>>;
template class TypeArrayT<TypePrimT<23>>;
template class TypeArrayT<TypePrimT<24>>;
template class TypeArrayT<TypePrimT<25>>;
template class TypeArrayT<TypePrimT<26>>;
template class TypeArrayT<TypePrimT<27>>;
template class TypeArrayT<TypePrimT<28>>;
template class TypeArrayT<TypePrimT<29>>;
template class TypeArrayT<TypePrimT<30>>;

} // namespace Ko::Tesu::Sim
