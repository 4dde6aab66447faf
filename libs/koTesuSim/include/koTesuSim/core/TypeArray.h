// Array types, and the process-wide array types over each primitive type.
#pragma once

#include <koTesuSim/core/TypePrimT.h>

namespace Ko::Tesu::Sim {

class Array;

/// The type of arrays of one element type. Two array types are equal when
/// both have element types and these are equal (so equality recurses through
/// nested arrays); an array type without element type equals no type, not
/// even itself.
class TypeArray : public Type {
public:
    explicit TypeArray(const RefT<Type>& elemType);
    TypeArray(const SrcRef& srcRef, const RefT<Type>& elemType);
    ~TypeArray() override;

    const RefT<Type>& getElemType() const noexcept { return elemType_; }

    /// Constructs at dst (when not null) a value sharing src's elements;
    /// returns the position after the value at dst.
    static Array* newData(Array* dst, const Array* src);

    bool operator==(const Type& other) const override;
    TypeId getId() const override;
    std::uint64_t getSize() const override;
    char* deleteData(char* data) const override;
    bool isDataEqual(const char*& a, const char*& b) const override;
    /// The element type's text followed by "[]"; "[]" alone without one.
    std::string getText() const override;

private:
    RefT<Type> elemType_;
};

template <class T>
class TypeArrayT;

/// The array type over primitive type N, one resident instance per process
/// whose element type is TypePrimT<N>::get().
template <unsigned N>
class TypeArrayT<TypePrimT<N>> final : public TypeArray {
public:
    /// The process-wide instance, set by the first get().
    static TypeArrayT* _pType;

    static TypeArrayT* get();

    ~TypeArrayT() override;

private:
    TypeArrayT();
};

#define KO_TESU_SIM_EXTERN(N) extern template class TypeArrayT<TypePrimT<N>>;
KO_TESU_SIM_FOR_EACH_PRIM(KO_TESU_SIM_EXTERN)
#undef KO_TESU_SIM_EXTERN

} // namespace Ko::Tesu::Sim
