/*
 * Implements the base data object with an id, a name, a comment and a transient error flag. The
 * default constructor delegates to the one taking a field count, which is passed on to DataClass.
 */
#include <koTesuKest/model/Class.h>

#include <koKest/CloneOf.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo Class::classInfo = {&DataClass::classInfo, "TesuClass"};

const char* const Class::FieldId = "id";
const char* const Class::FieldStates = "states";
const char* const Class::FieldStatesBackFields[2] = {"parent", nullptr};
const char* const Class::FieldVisible = "visible";
const char* const Class::FieldClickable = "clickable";

Class::Class() : Class(0u) {}

Class::Class(std::uint32_t numMemberFields)
    : DataClass(numMemberFields),
      id(*this, FieldId),
      name(*this, FieldName),
      comment(*this, FieldComment),
      error(*this, FieldError, Ko::Kest::Field::FlagTransient, false) {}

// Name and comment come from src. The id is left at its default and the error flag starts as
// false, so a copy takes over neither the identity nor the error state of its source.
Class::Class(const Class& src)
    : DataClass(src),
      id(*this, FieldId),
      name(*this, FieldName, 0, src.name.get()),
      comment(*this, FieldComment, 0, src.comment.get()),
      error(*this, FieldError, Ko::Kest::Field::FlagTransient, false) {}

Class::~Class() = default;

const Ko::Kest::ClassInfo& Class::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Class::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Class::getClassId() const { return ClassId::Class; }

} // namespace Ko::Tesu::Kest
