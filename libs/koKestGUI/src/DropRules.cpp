// The drop rules of link fields.
#include <koKestGUI/DropRules.h>

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Move.h>

#include <algorithm>

namespace Ko::Kest::GUI {

namespace {

/// The objects inserted at `index` (lowered to the end) of a list field.
template <class FT>
bool canInsert(const MFieldT<FT>& field, const std::vector<RefT<Object>>& objs, std::uint64_t index) {
    // The field may store another pointer type than RefT, so the objects are converted to its own
    // value list before it is asked.
    const typename FT::Stored values(objs.begin(), objs.end());
    // A replacement of zero entries is an insertion. With 3 entries and index 10 the question is
    // put for index 3, the end.
    return field.canReplace(std::min<std::uint64_t>(index, field.getNum()), 0, values);
}

template <class FT>
bool canDropIntoList(Qt::DropAction action, const std::vector<RefT<Object>>& objs, const Field& field,
                     std::uint64_t index) {
    const auto* list = dynamic_cast<const MFieldT<FT>*>(&field);
    if (!list) return false;
    switch (action) {
        case Qt::CopyAction:
        case Qt::LinkAction: return canInsert(*list, objs, index);
        // A move has its own test, which gets the index as it came, not lowered to the end.
        case Qt::MoveAction: return canMove(objs, *list, index);
        default: return false;
    }
}

template <class FT>
bool canDropIntoSingle(const std::vector<RefT<Object>>& objs, const Field& field) {
    const auto* single = dynamic_cast<const FieldBaseT<FT>*>(&field);
    // A single field holds one value, so a drag of two objects or of none is refused.
    if (!single || objs.size() != 1) return false;
    return single->canSet(typename FT::Stored(objs.front()));
}

} // namespace

// Asks the field without changing it. The type tag picks the field template; for single fields
// neither `action` nor `index` has a say. A null field or one that holds no links refuses the
// drop.
bool canDrop(Qt::DropAction action, const std::vector<RefT<Object>>& objs, const RefT<Field>& field,
             std::size_t index) {
    if (!field) return false;
    switch (field->getType()) {
        case Field::TypePtr: return canDropIntoSingle<FieldTypePtr>(objs, *field);
        case Field::TypeRef: return canDropIntoSingle<FieldTypeRef>(objs, *field);
        case Field::TypePtrs: return canDropIntoList<FieldTypePtrs>(action, objs, *field, index);
        case Field::TypeRefs: return canDropIntoList<FieldTypeRefs>(action, objs, *field, index);
        default: return false;
    }
}

} // namespace Ko::Kest::GUI
