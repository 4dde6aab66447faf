// The twelve field types the typed field templates are instantiated over.
#pragma once

#include <koKest/Field.h>
#include <koUtil/Bool.h>
#include <koUtil/Class.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Kest {

class Object;

/// A field type: its id, the value type, the reference and constant
/// reference types the templates pass values as, and the stored type (the
/// value for single-value fields, a vector of values for multi-value ones).
template <Field::Type Id, class V, class R, class CR, class S>
struct FieldTypeT {
    static constexpr Field::Type id = Id;
    using Value = V;
    using Reference = R;
    using ConstReference = CR;
    using Stored = S;

    /// Pointer and reference types, whose values are objects.
    static constexpr bool isObject =
        Id == Field::TypePtr || Id == Field::TypeRef || Id == Field::TypePtrs || Id == Field::TypeRefs;
    static constexpr bool isMulti = Id >= Field::TypeBools;
};

using FieldTypeBool = FieldTypeT<Field::TypeBool, Bool, Bool, Bool, Bool>;
using FieldTypeInt = FieldTypeT<Field::TypeInt, std::int32_t, std::int32_t, std::int32_t, std::int32_t>;
using FieldTypeReal = FieldTypeT<Field::TypeReal, double, double&, const double&, double>;
using FieldTypeString = FieldTypeT<Field::TypeString, std::string, std::string&, const std::string&, std::string>;
using FieldTypePtr = FieldTypeT<Field::TypePtr, PtrT<Object>, PtrT<Object>&, const PtrT<Object>&, PtrT<Object>>;
using FieldTypeRef = FieldTypeT<Field::TypeRef, RefT<Object>, RefT<Object>&, const RefT<Object>&, RefT<Object>>;

using FieldTypeBools = FieldTypeT<Field::TypeBools, Bool, Bool, Bool, std::vector<Bool>>;
using FieldTypeInts = FieldTypeT<Field::TypeInts, std::int32_t, std::int32_t, std::int32_t, std::vector<std::int32_t>>;
using FieldTypeReals = FieldTypeT<Field::TypeReals, double, double&, const double&, std::vector<double>>;
using FieldTypeStrings =
    FieldTypeT<Field::TypeStrings, std::string, std::string&, const std::string&, std::vector<std::string>>;
using FieldTypePtrs =
    FieldTypeT<Field::TypePtrs, PtrT<Object>, PtrT<Object>&, const PtrT<Object>&, std::vector<PtrT<Object>>>;
using FieldTypeRefs =
    FieldTypeT<Field::TypeRefs, RefT<Object>, RefT<Object>&, const RefT<Object>&, std::vector<RefT<Object>>>;

} // namespace Ko::Kest
