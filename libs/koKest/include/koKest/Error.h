// Errors of the object-field model: the field branch.
//
// Each error composes its translated text when it is constructed and never
// changes afterwards. Other libraries derive their model errors from
// Ko::Kest::Error.
#pragma once

#include <koUtil/Class.h>
#include <koUtil/Error.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Ko::Kest {

class Field;
class MField;
class Object;

/// Message-key literals of the field errors.
extern const char* const _ErrorTypeMismatchObject_1_Field_2;         //!< "Type mismatch in field %1.%2!"
extern const char* const _ErrorTypeMismatchObject_1_Field_2_Index_3; //!< "Type mismatch in field %1.%2[%3]!"
extern const char* const
    _ErrorTypeMismatchObject_1_Field_2_Type_3_Expected_4; //!< "...!\n%3 doesn't match expected %4."
extern const char* const
    _ErrorTypeMismatchObject_1_Field_2_Index_3_Type_4_Expected_5; //!< "...[%3]!\n%4 doesn't match expected %5."
extern const char* const
    _ErrorIndexOutOfRangeObject_1_Field_2_Size_3_Index_4; //!< "Index %4 out of range in field %1.%2[%3]!"
extern const char* const
    _ErrorRangeOutOfRangeObject_1_Field_2_Size_3_Index_4_Range_5; //!< "Range %5 at index %4 out of range in field %1.%2[%3]!"
extern const char* const _ErrorFieldLockedObject_1_Field_2;       //!< "Illegal write access to locked field %1.%2!"
extern const char* const _ErrorWrongValueObject_1_Field_2;        //!< "Wrong value for field %1.%2!"

/// Base of the model's errors.
struct Error : Ko::Error {
    explicit Error(const std::string& aText) : Ko::Error(aText) {}
};

/// An error about one field. `field` is not owned and valid only while the
/// field lives.
struct ErrorField : Error {
    const Field* field = nullptr;
    ErrorField(const Field& aField, const std::string& aText) : Error(aText), field(&aField) {}
};

/// A value of another type, an object of the wrong class, or a change of
/// the number of values of a fixed-size field.
struct ErrorTypeMismatch : ErrorField {
    explicit ErrorTypeMismatch(const Field& field);
    ErrorTypeMismatch(const Field& field, std::uint64_t index);
    ErrorTypeMismatch(const Field& field, const RefT<Object>& obj, const std::string& expected);
    ErrorTypeMismatch(const Field& field, const RefT<Object>& obj, std::initializer_list<std::string> names);
    ErrorTypeMismatch(const Field& field, const RefT<Object>& obj, const std::vector<std::string>& names);
    ErrorTypeMismatch(const Field& field, std::uint64_t index, const RefT<Object>& obj, const std::string& expected);
    ErrorTypeMismatch(const Field& field, std::uint64_t index, const RefT<Object>& obj,
                      std::initializer_list<std::string> names);
    ErrorTypeMismatch(const Field& field, std::uint64_t index, const RefT<Object>& obj,
                      const std::vector<std::string>& names);

    /// The names joined with the translated list pattern ("a, b, c"); the
    /// empty text for no names.
    static std::string getLocText(std::initializer_list<std::string> names);
    static std::string getLocText(const std::vector<std::string>& names);
};

/// An index not below the number of values.
struct ErrorIndexOutOfRange : ErrorField {
    ErrorIndexOutOfRange(const MField& field, std::uint64_t index);
};

/// A run of values that reaches past the end.
struct ErrorRangeOutOfRange : ErrorField {
    ErrorRangeOutOfRange(const MField& field, std::uint64_t index, std::uint64_t range);
};

/// A write to a field that must not be written.
struct ErrorFieldLocked : ErrorField {
    explicit ErrorFieldLocked(const Field& field);
};

/// A value outside the field's domain.
struct ErrorWrongValue : ErrorField {
    explicit ErrorWrongValue(const Field& field);
};

} // namespace Ko::Kest
