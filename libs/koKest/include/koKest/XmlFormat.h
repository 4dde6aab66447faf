// Names of the object-field XML format shared by its writer and reader.
#pragma once

#include <koKest/Field.h>
#include <koKest/Object.h>
#include <koUtil/Class.h>

#include <map>
#include <string>

namespace Ko::Kest::Xml {

/// The type names written in the `type` attribute of dynamic fields.
inline constexpr const char* FieldBoolName = "bool";
inline constexpr const char* FieldIntName = "int";
inline constexpr const char* FieldRealName = "real";
inline constexpr const char* FieldStringName = "string";
inline constexpr const char* FieldPtrName = "ptr";
inline constexpr const char* FieldRefName = "ref";
inline constexpr const char* MFieldBoolName = "bools";
inline constexpr const char* MFieldIntName = "ints";
inline constexpr const char* MFieldRealName = "reals";
inline constexpr const char* MFieldStringName = "strings";
inline constexpr const char* MFieldPtrName = "ptrs";
inline constexpr const char* MFieldRefName = "refs";

/// The type name of a field type ("bool" ... "refs"); the empty text for a
/// value that is no field type.
const char* getName(Field::Type type);

/// Orders weak pointers and references to objects by the objects' addresses.
struct LessObjAddr {
    bool operator()(const Ptr& a, const Ptr& b) const noexcept { return a.getClass() < b.getClass(); }
};

/// Object -> XML id (decimal) under which a saved text knows it.
using ObjIdMap = std::map<PtrT<Object>, std::string, LessObjAddr>;

} // namespace Ko::Kest::Xml
