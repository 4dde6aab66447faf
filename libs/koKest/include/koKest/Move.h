// Moving objects within pointer and reference lists.
//
// The objects of a list are to stand where the value at `index` stood before
// the move: after every unmoved value before the index and before every
// unmoved value at or after it; an index beyond the end means the end. Only
// the stretch between the first and the last position the move touches is
// rebuilt, and handed to the field as one replace, so that the field's
// can-replace slots judge the move as a whole and observers see one change.
// An object the list does not hold is inserted, an empty element inserts an
// empty value, and an object held several times stands once at the target.
#pragma once

#include <koKest/FieldType.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <cstdint>
#include <vector>

namespace Ko::Kest {

/// Whether move would be accepted; false also when `objs` names an object
/// twice. Never raises.
bool canMove(const std::vector<RefT<Object>>& objs, const MFieldT<FieldTypePtrs>& field, std::uint64_t index);
bool canMove(const std::vector<RefT<Object>>& objs, const MFieldT<FieldTypeRefs>& field, std::uint64_t index);

/// Moves `objs` to `index`; raises what the field's replace raises. A list
/// that names an object twice changes nothing.
void move(const std::vector<RefT<Object>>& objs, MFieldT<FieldTypePtrs>& field, std::uint64_t index);
void move(const std::vector<RefT<Object>>& objs, MFieldT<FieldTypeRefs>& field, std::uint64_t index);

} // namespace Ko::Kest
