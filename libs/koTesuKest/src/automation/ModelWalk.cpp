// How the selectors and paths read the model: lists read without raising,
// and the walk group of a class, which the class facts hold.
#include "ModelWalk.h"

#include <algorithm>

namespace Ko::Tesu::Kest::detail {

const Ko::Kest::MField* listOf(const Ko::Kest::Object& obj, std::string_view field) {
    const PtrT<Ko::Kest::Field> f = obj.findField(field);
    if (!f) return nullptr;
    if (f->getType() != Ko::Kest::Field::TypePtrs && f->getType() != Ko::Kest::Field::TypeRefs) return nullptr;
    return static_cast<const Ko::Kest::MField*>(f.get());
}

Ko::Class* valueAt(const Ko::Kest::MField& list, std::uint64_t i) {
    if (const auto* ptrs = dynamic_cast<const Ko::Kest::MFieldPtrs*>(&list)) return ptrs->get(i).getClass();
    if (const auto* refs = dynamic_cast<const Ko::Kest::MFieldRefs*>(&list)) return refs->get(i).getClass();
    return nullptr;
}

Kind kindOf(ClassId id) { return getClassFacts(id).walk; }

bool WalkGuard::enter(const Ko::Class* obj) {
    // Far deeper than any real tree; keeps the walk bounded in any case.
    constexpr std::size_t maxDepth = 1000;
    if (seen_.size() >= maxDepth || std::find(seen_.begin(), seen_.end(), obj) != seen_.end()) return false;
    seen_.push_back(obj);
    return true;
}

} // namespace Ko::Tesu::Kest::detail
