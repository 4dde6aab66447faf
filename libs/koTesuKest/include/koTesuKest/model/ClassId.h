// Class ids of the simulation object model.
//
// Every model class that can exist as an object has a number of its own; an
// abstract class answers the id of Class or of DataClass, whichever it derives
// from. The numbers are stable: the class registry and the copy, move and
// destroy dispatch tables are indexed by them.
#pragma once

#include <cstdint>
#include <string_view>

namespace Ko::Tesu::Kest {

/// The id of every class of ClassIds.def, which says how they are numbered.
enum class ClassId : std::int32_t {
#define KO_TESU_CLASS(Name, Id, Kind, List) Name = Id,
#include <koTesuKest/model/ClassIds.def>
};

/// Number of class ids; valid ids are 0 to NumClassIds - 1.
inline constexpr std::int32_t NumClassIds = 0
#define KO_TESU_CLASS(Name, Id, Kind, List) +1
#include <koTesuKest/model/ClassIds.def>
    ;

/// The XML element name of the class with this id ("Tesu" and the class
/// name, the name of its class record); empty for a number outside the table.
std::string_view getElementName(ClassId id);

} // namespace Ko::Tesu::Kest
