/*
 * Builds the message texts of the field errors. Each constructor composes its whole text before
 * the base ErrorField receives it, so the text shows the names, sizes and types as they were when
 * the error was made. The literals number their placeholders, and the arguments have to be passed
 * in the order of those numbers. Constructors that take several expected types first join the
 * names into one string, which then fills the same placeholder as a single expected name.
 */
#include <koKest/Error.h>

#include <koKest/Field.h>
#include <koKest/Object.h>
#include <koUtil/LocText.h>

namespace Ko::Kest {

// The names of these literals spell out the arguments: Object_1 is the class name for %1, Field_2
// the field name for %2. A changed number has to be changed in every compose call that uses the
// literal.
const char* const _ErrorTypeMismatchObject_1_Field_2 =
    "[Ko::Kest::ErrorTypeMismatchObject_1_Field_2]Type mismatch in field %1.%2!";
const char* const _ErrorTypeMismatchObject_1_Field_2_Index_3 =
    "[Ko::Kest::ErrorTypeMismatchObject_1_Field_2_Index_3]Type mismatch in field %1.%2[%3]!";
const char* const _ErrorTypeMismatchObject_1_Field_2_Type_3_Expected_4 =
    "[Ko::Kest::ErrorTypeMismatchObject_1_Field_2_Type_3_Expected_4]Type mismatch in field %1.%2!\n"
    "%3 doesn't match expected %4.";
const char* const _ErrorTypeMismatchObject_1_Field_2_Index_3_Type_4_Expected_5 =
    "[Ko::Kest::ErrorTypeMismatchObject_1_Field_2_Index_3_Type_4_Expected_5]Type mismatch in field %1.%2[%3]!\n"
    "%4 doesn't match expected %5.";
// The numbers give the order of the arguments, not of the words: the index is %4 although it is
// printed first, and the size is %3. Size 3 and index 7 on a field f of class C read "Index 7 out
// of range in field C.f[3]!".
const char* const _ErrorIndexOutOfRangeObject_1_Field_2_Size_3_Index_4 =
    "[Ko::Kest::ErrorIndexOutOfRangeObject_1_Field_2_Size_3_Index_4]Index %4 out of range in field %1.%2[%3]!";
const char* const _ErrorRangeOutOfRangeObject_1_Field_2_Size_3_Index_4_Range_5 =
    "[Ko::Kest::ErrorRangeOutOfRangeObject_1_Field_2_Size_3_Index_4_Range_5]Range %5 at index %4 out of range in "
    "field %1.%2[%3]!";
const char* const _ErrorFieldLockedObject_1_Field_2 =
    "[Ko::Kest::ErrorFieldLockedObject_1_Field_2]Illegal write access to locked field %1.%2!";
const char* const _ErrorWrongValueObject_1_Field_2 =
    "[Ko::Kest::ErrorWrongValueObject_1_Field_2]Wrong value for field %1.%2!";

namespace {

// Gives the class of the object that owns the field, not the type of the field or of its value.
const char* className(const Field& field) { return field.getObj().getClassInfo().name; }

// A null reference has no class to name, so a localized text for the null pointer takes its place.
std::string objText(const RefT<Object>& obj) {
    if (const Object* o = obj.get()) return o->getClassInfo().name;
    return Ko::getLocText(Ko::_NullPtr);
}

// Joins from the left through the localized pattern for two items: for A, B, C it first composes A
// with B, then that result with C. A single name comes back unchanged and an empty list gives an
// empty string. It is a template because an initializer list and a vector share only the
// iteration.
template <class Names>
std::string joinNames(const Names& names) {
    auto it = names.begin();
    if (it == names.end()) return std::string();
    std::string result = *it;
    const char* pattern = Ko::getLocText(Ko::_List_1_2);
    for (++it; it != names.end(); ++it) {
        // The pointers go into the buffer of result, so they are built anew in each round: the
        // assignment below may replace that buffer.
        const char* args[] = {result.c_str(), it->c_str()};
        result = Ko::_compose(pattern, 2, args);
    }
    return result;
}

// Fits only literals whose placeholders are %1 for the class and %2 for the field.
std::string fieldText(const Field& field, const char* literal) {
    return Ko::compose(Ko::getLocText(literal), className(field), field.getName());
}

std::string mismatchText(const Field& field, const RefT<Object>& obj, const std::string& expected) {
    return Ko::compose(Ko::getLocText(_ErrorTypeMismatchObject_1_Field_2_Type_3_Expected_4), className(field),
                       field.getName(), objText(obj), expected);
}

// The index takes %3 here, which moves the object's type to %4 and the expected type to %5; the
// literal without an index cannot be used with these arguments.
std::string mismatchText(const Field& field, std::uint64_t index, const RefT<Object>& obj,
                         const std::string& expected) {
    return Ko::compose(Ko::getLocText(_ErrorTypeMismatchObject_1_Field_2_Index_3_Type_4_Expected_5), className(field),
                       field.getName(), index, objText(obj), expected);
}

} // namespace

ErrorTypeMismatch::ErrorTypeMismatch(const Field& aField)
    : ErrorField(aField, fieldText(aField, _ErrorTypeMismatchObject_1_Field_2)) {}

ErrorTypeMismatch::ErrorTypeMismatch(const Field& aField, std::uint64_t index)
    : ErrorField(aField, Ko::compose(Ko::getLocText(_ErrorTypeMismatchObject_1_Field_2_Index_3), className(aField),
                                     aField.getName(), index)) {}

ErrorTypeMismatch::ErrorTypeMismatch(const Field& aField, const RefT<Object>& obj, const std::string& expected)
    : ErrorField(aField, mismatchText(aField, obj, expected)) {}

// The unqualified getLocText is the static member of this class that joins names. It hides
// Ko::getLocText inside the class, which is why the constructors that look up a literal write the
// namespace out.
ErrorTypeMismatch::ErrorTypeMismatch(const Field& aField, const RefT<Object>& obj,
                                     std::initializer_list<std::string> names)
    : ErrorField(aField, mismatchText(aField, obj, getLocText(names))) {}

ErrorTypeMismatch::ErrorTypeMismatch(const Field& aField, const RefT<Object>& obj,
                                     const std::vector<std::string>& names)
    : ErrorField(aField, mismatchText(aField, obj, getLocText(names))) {}

ErrorTypeMismatch::ErrorTypeMismatch(const Field& aField, std::uint64_t index, const RefT<Object>& obj,
                                     const std::string& expected)
    : ErrorField(aField, mismatchText(aField, index, obj, expected)) {}

ErrorTypeMismatch::ErrorTypeMismatch(const Field& aField, std::uint64_t index, const RefT<Object>& obj,
                                     std::initializer_list<std::string> names)
    : ErrorField(aField, mismatchText(aField, index, obj, getLocText(names))) {}

ErrorTypeMismatch::ErrorTypeMismatch(const Field& aField, std::uint64_t index, const RefT<Object>& obj,
                                     const std::vector<std::string>& names)
    : ErrorField(aField, mismatchText(aField, index, obj, getLocText(names))) {}

std::string ErrorTypeMismatch::getLocText(std::initializer_list<std::string> names) { return joinNames(names); }

std::string ErrorTypeMismatch::getLocText(const std::vector<std::string>& names) { return joinNames(names); }

// Takes an MField because the text needs getNum(), the number of values at the moment the error is
// made.
ErrorIndexOutOfRange::ErrorIndexOutOfRange(const MField& aField, std::uint64_t index)
    : ErrorField(aField, Ko::compose(Ko::getLocText(_ErrorIndexOutOfRangeObject_1_Field_2_Size_3_Index_4),
                                     className(aField), aField.getName(), aField.getNum(), index)) {}

// The index stays %4 as in the error for a single index, and the length of the range follows as
// %5.
ErrorRangeOutOfRange::ErrorRangeOutOfRange(const MField& aField, std::uint64_t index, std::uint64_t range)
    : ErrorField(aField, Ko::compose(Ko::getLocText(_ErrorRangeOutOfRangeObject_1_Field_2_Size_3_Index_4_Range_5),
                                     className(aField), aField.getName(), aField.getNum(), index, range)) {}

ErrorFieldLocked::ErrorFieldLocked(const Field& aField)
    : ErrorField(aField, fieldText(aField, _ErrorFieldLockedObject_1_Field_2)) {}

ErrorWrongValue::ErrorWrongValue(const Field& aField)
    : ErrorField(aField, fieldText(aField, _ErrorWrongValueObject_1_Field_2)) {}

} // namespace Ko::Kest
