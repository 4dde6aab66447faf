// Small fixtures of the structure and sequence operator tests: a type of
// every id, arrays of every element kind with their values, composite
// values written member by member, and a type of an id no type class has.
#pragma once

#include <koTesuSim/core/Array.h>
#include <koTesuSim/core/Func.h>
#include <koTesuSim/core/Tuple.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/core/TypeFunc.h>
#include <koTesuSim/core/TypeTuple.h>
#include <koTesuSim/expr/ExprVar.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/Joint.h>

#include "internal/StructureImpl.h"
#include "support/TestNodes.h"

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

namespace Ko::Tesu::Sim::StructTest {

using TestSupport::makeArray;

inline RefT<Type> prim(unsigned id) {
    return detail::withTypeClass(
        id,
        []<class T>() {
            if constexpr (detail::PrimResult<T>)
                return RefT<Type>(T::get());
            else
                return RefT<Type>();
        },
        [] { return RefT<Type>(); });
}

/// A type of id 40, which no type class has: the unreachable rows of the
/// builders.
class OddType final : public Type {
public:
    OddType() : Type(std::string("odd")) {}
    bool operator==(const Type& other) const override { return &other == this; }
    TypeId getId() const override { return TypeId(40); }
    std::uint64_t getSize() const override { return 8; }
    char* deleteData(char* data) const override { return data + 8; }
    bool isDataEqual(const char*& a, const char*& b) const override {
        a += 8;
        b += 8;
        return true;
    }
    std::string getText() const override { return "odd"; }
};

/// The types of the fixtures, one per id 0 to 34: the primitive types'
/// objects, int32[], ( int32, double ), { bool b; double x; int32 n; } and
/// int32(). The composite ones are made once.
struct Types {
    RefT<TypeArray> ints{TypeArrayT<TypePrimT<TypeIdInt32>>::get()};
    RefT<TypeTuple> pair{new TypeTuple(SrcRef(), {prim(TypeIdInt32), prim(TypeIdDouble)})};
    RefT<TypeStruct> bxn{
        new TypeStruct(SrcRef(), {prim(TypeIdBool), prim(TypeIdDouble), prim(TypeIdInt32)}, {"b", "x", "n"})};
    RefT<TypeFunc> func{new TypeFunc(SrcRef(), prim(TypeIdInt32), {})};

    RefT<Type> of(unsigned id) const {
        switch (id) {
            case TypeIdArray: return RefT<Type>(ints);
            case TypeIdTuple: return RefT<Type>(pair);
            case TypeIdStruct: return RefT<Type>(bxn);
            case TypeIdFunc: return RefT<Type>(func);
            default: return prim(id);
        }
    }
    /// The array type over of(id): the process-wide one of a primitive type.
    RefT<TypeArray> arrayOf(unsigned id) const {
        return detail::withTypeClass(
            id,
            [&]<class T>() {
                if constexpr (detail::PrimResult<T>)
                    return RefT<TypeArray>(TypeArrayT<T>::get());
                else
                    return RefT<TypeArray>(new TypeArray(of(id)));
            },
            [] { return RefT<TypeArray>(); });
    }
};

/// A variable of an array type holding `value` (none: no block).
inline RefT<ExprVarT<TypeArray>> arrayVar(const RefT<TypeArray>& type, const Array& value = Array()) {
    RefT<ExprVarT<TypeArray>> var(new ExprVarT<TypeArray>(SrcRef(), type));
    var->write(value);
    return var;
}

/// A tuple or struct value of `type` with member i set to values[i] (of
/// value class V).
template <class... V>
Tuple makeTuple(const RefT<TypeTuple>& type, const V&... values) {
    Tuple tuple(type);
    unsigned i = 0;
    ((Packed<V>::write(tuple.getData() + type->getOffset(i++), values)), ...);
    return tuple;
}

/// The type_info of Node<T> for the type class T of id `id` (0 to 34).
template <template <class> class Node>
const std::type_info& classOf(unsigned id) {
    return detail::withTypeClass(
        id, []<class T>() -> const std::type_info& { return typeid(Node<T>); },
        []() -> const std::type_info& { return typeid(void); });
}

} // namespace Ko::Tesu::Sim::StructTest
