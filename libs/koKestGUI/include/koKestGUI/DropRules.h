// Whether dragged objects may be dropped into a link field.
#pragma once

#include <koKest/Field.h>
#include <koKest/Object.h>

#include <QtCore/Qt>

#include <cstddef>
#include <vector>

namespace Ko::Kest::GUI {

/// Whether `objs` dropped with `action` into `field` at `index` would be
/// accepted; changes nothing. By the field's kind:
/// - pointer or reference: exactly one object, and the field's canSet;
/// - pointers or references with copy or link: the field's canReplace for
///   inserting the objects at `index` (lowered to the number of values);
/// - pointers or references with move: Ko::Kest::canMove at `index`;
/// - anything else, a null field or another action: false.
/// A refusal of the field (a slot that raises, a fixed size, an object named
/// twice in a move) is false too.
bool canDrop(Qt::DropAction action, const std::vector<RefT<Object>>& objs, const RefT<Field>& field, std::size_t index);

} // namespace Ko::Kest::GUI
