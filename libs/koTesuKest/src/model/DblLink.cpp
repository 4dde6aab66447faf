#include "model/DblLink.h"

#include <koTesuKest/model/MFieldDblLink.h>

#include <cstring>
#include <type_traits>

namespace Ko::Tesu::Kest::detail {

using Ko::Kest::Field;

bool hasNames(BackFields names) { return names && names[0]; }

std::uint32_t relationFlags(BackFields names, std::uint32_t flags) {
    return hasNames(names) ? flags : flags | Field::FlagTransient;
}

bool hasName(BackFields names, const std::string& name) {
    if (!names) return false;
    for (; *names; ++names)
        if (name == *names) return true;
    return false;
}

Field* findBackFieldIn(BackFields names, const Ko::Kest::Object& target) {
    if (!names) return nullptr;
    for (; *names; ++names) {
        const std::uint64_t index = target.findFieldIndex(*names);
        if (index < target.getNumFields())
            if (Field* field = target.getField(index).get()) return field;
    }
    return nullptr;
}

PtrT<Field> findBackField(BackFields names, const Ko::Kest::Object& target) {
    return PtrT<Field>(findBackFieldIn(names, target));
}

bool isAccepted(const Field& partner, bool owning) {
    switch (partner.getType()) {
        case Field::TypePtr: return dynamic_cast<const FieldPtrDblLink*>(&partner) != nullptr;
        case Field::TypeRef: return !owning && dynamic_cast<const FieldRefDblLink*>(&partner) != nullptr;
        case Field::TypePtrs: return dynamic_cast<const MFieldPtrDblLink*>(&partner) != nullptr;
        case Field::TypeRefs: return !owning && dynamic_cast<const MFieldRefDblLink*>(&partner) != nullptr;
        default: return false;
    }
}

namespace {

/// Calls `fn` with the partner as its relation field class; nothing for
/// other fields.
template <class Fn>
void visit(Field& field, Fn&& fn) {
    if (auto* p = dynamic_cast<FieldPtrDblLink*>(&field))
        fn(*p);
    else if (auto* r = dynamic_cast<FieldRefDblLink*>(&field))
        fn(*r);
    else if (auto* mp = dynamic_cast<MFieldPtrDblLink*>(&field))
        fn(*mp);
    else if (auto* mr = dynamic_cast<MFieldRefDblLink*>(&field))
        fn(*mr);
}

template <class F>
constexpr bool isList = requires(const F& f) {
    f.getLinks();
};

} // namespace

void linkPartner(Field& partner, Field& self, std::uint64_t index) {
    visit(partner, [&](auto& f) {
        if (f.isInSet()) return;
        if constexpr (isList<std::remove_reference_t<decltype(f)>>)
            f.add(self, index);
        else
            f.set(self);
    });
}

std::uint64_t dropPartner(Field& partner, Field& self) {
    std::uint64_t where = Ko::Kest::NoIndex;
    visit(partner, [&](auto& f) {
        if (f.isInSet()) return;
        if constexpr (isList<std::remove_reference_t<decltype(f)>>) {
            where = f.remove(self);
        } else {
            if (f.getLink().get() != &self) return;
            f.unset();
            where = 0;
        }
    });
    return where;
}

void Relink::undoDrop(Field& partner, Field& self, std::uint64_t index) {
    if (index == Ko::Kest::NoIndex) return;
    visit(partner, [&](auto& f) {
        using F = std::remove_reference_t<decltype(f)>;
        if (f.isInSet()) return;
        if constexpr (isList<F>) {
            try {
                f.add(self, index);
            } catch (...) {
                f.putBack(index, typename F::Value(&self.getObj()), PtrT<Field>(&self));
            }
        } else {
            if (f.getLink().get() == &self) return;
            try {
                f.set(self);
            } catch (...) {
                f.putBack(typename F::Stored(&self.getObj()), PtrT<Field>(&self));
            }
        }
    });
}

void Relink::undoLink(Field& partner, Field& self) {
    visit(partner, [&](auto& f) {
        using F = std::remove_reference_t<decltype(f)>;
        if (f.isInSet()) return;
        if constexpr (isList<F>) {
            try {
                f.remove(self);
            } catch (...) {
                const auto& links = f.getLinks();
                for (std::uint64_t i = 0; i < links.size(); ++i) {
                    if (links[i].get() != &self) continue;
                    f.takeOut(i);
                    break;
                }
            }
        } else {
            try {
                f.unset();
            } catch (...) {
                if (f.getLink().get() == &self) f.putBack(typename F::Stored(), PtrT<Field>());
            }
        }
    });
}

Relink::Before Relink::before(Field& partner, const Field& self) {
    Before before;
    visit(partner, [&](auto& f) {
        if constexpr (!isList<std::remove_reference_t<decltype(f)>>) {
            if (f.getLink().get() == &self) return;
            before.prev = f.getLink();
            Field* prev = before.prev.get();
            if (!prev) return;
            before.index = 0;
            visit(*prev, [&](auto& g) {
                if constexpr (isList<std::remove_reference_t<decltype(g)>>) {
                    const auto& links = g.getLinks();
                    before.index = Ko::Kest::NoIndex;
                    for (std::uint64_t i = 0; i < links.size(); ++i) {
                        if (links[i].get() != &f) continue;
                        before.index = i;
                        break;
                    }
                }
            });
        }
    });
    return before;
}

void Relink::undoLink(Field& partner, Field& self, const Before& before) {
    Field* prev = before.prev.get();
    if (!prev) return undoLink(partner, self);
    visit(partner, [&](auto& f) {
        using F = std::remove_reference_t<decltype(f)>;
        if constexpr (!isList<F>) {
            if (f.isInSet()) return;
            // The former partner takes it back; its link moves off `self`.
            try {
                linkPartner(*prev, f, before.index);
            } catch (...) {}
            if (f.getLink().get() == prev) return;
            f.putBack(typename F::Stored(&prev->getObj()), before.prev);
            visit(*prev, [&](auto& g) {
                using G = std::remove_reference_t<decltype(g)>;
                if constexpr (isList<G>) {
                    for (const auto& link : g.getLinks())
                        if (link.get() == &f) return;
                    g.putBack(before.index, typename G::Value(&f.getObj()), PtrT<Field>(&f));
                } else if (g.getLink().get() != &f) {
                    g.putBack(typename G::Stored(&f.getObj()), PtrT<Field>(&f));
                }
            });
        }
    });
}

} // namespace Ko::Tesu::Kest::detail
