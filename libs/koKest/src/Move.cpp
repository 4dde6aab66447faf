/*
 * Moves objects to a place in a pointer or reference list, inserting those the list does not hold
 * yet. plan works out one replacement that covers the old places and the target, and canMove asks
 * the field about it while move carries it out, so receivers see a single change.
 */
#include <koKest/Move.h>

#include <algorithm>
#include <set>

namespace Ko::Kest {

namespace {

/// The replacement a move amounts to: `num` values at `first` become
/// `values`.
template <class Value>
struct Plan {
    // Positions in the list as it was before the move.
    std::uint64_t first = 0;
    std::uint64_t num = 0;
    std::vector<Value> values;
};

/// False when objs names an object twice.
template <class MF>
bool plan(const std::vector<RefT<Object>>& objs, const MF& field, std::uint64_t index, Plan<typename MF::Value>& out) {
    const auto& values = field.get();
    const std::uint64_t size = values.size();
    index = std::min(index, size);

    std::set<const Class*> moved;
    // Empty entries are not recorded, so they may repeat, and empty values in the list are never
    // taken for moved ones.
    for (const RefT<Object>& obj : objs)
        if (obj && !moved.insert(obj.getClass()).second) return false;
    auto isMoved = [&](std::uint64_t p) { return moved.count(values[p].getClass()) != 0; };

    // The range runs from the first moved value, or index if that is lower, to the end of the last
    // one. Moving E to 1 in A B C D E gives first = 1, num = 4 and the values E B C D.
    std::uint64_t first = index;
    for (std::uint64_t p = 0; p < index; ++p)
        if (isMoved(p)) {
            first = p;
            break;
        }
    std::uint64_t last = index;
    for (std::uint64_t p = size; p > index; --p)
        if (isMoved(p - 1)) {
            last = p;
            break;
        }

    out.first = first;
    out.num = last - first;
    out.values.clear();
    out.values.reserve(out.num + objs.size());
    for (std::uint64_t p = first; p < index; ++p)
        if (!isMoved(p)) out.values.push_back(values[p]);
    // index counts the old positions, so the objects go between the unmoved values before it and
    // those from it on. An object listed several times ends up there once.
    for (const RefT<Object>& obj : objs) out.values.emplace_back(obj);
    for (std::uint64_t p = index; p < last; ++p)
        if (!isMoved(p)) out.values.push_back(values[p]);
    return true;
}

template <class MF>
bool canMoveT(const std::vector<RefT<Object>>& objs, const MF& field, std::uint64_t index) {
    Plan<typename MF::Value> p;
    return plan(objs, field, index, p) && field.canReplace(p.first, p.num, p.values);
}

template <class MF>
void moveT(const std::vector<RefT<Object>>& objs, MF& field, std::uint64_t index) {
    Plan<typename MF::Value> p;
    // When objs names an object twice, nothing happens and nothing is thrown; canMove returns
    // false for it. Refusals by the field itself do throw, from replace.
    if (plan(objs, field, index, p)) field.replace(p.first, p.num, p.values);
}

} // namespace

bool canMove(const std::vector<RefT<Object>>& objs, const MFieldT<FieldTypePtrs>& field, std::uint64_t index) {
    return canMoveT(objs, field, index);
}

bool canMove(const std::vector<RefT<Object>>& objs, const MFieldT<FieldTypeRefs>& field, std::uint64_t index) {
    return canMoveT(objs, field, index);
}

void move(const std::vector<RefT<Object>>& objs, MFieldT<FieldTypePtrs>& field, std::uint64_t index) {
    moveT(objs, field, index);
}

void move(const std::vector<RefT<Object>>& objs, MFieldT<FieldTypeRefs>& field, std::uint64_t index) {
    moveT(objs, field, index);
}

} // namespace Ko::Kest
