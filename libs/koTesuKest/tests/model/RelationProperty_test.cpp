// Relation fields under random sequences of changes: sets, unsets, adds,
// removals and replacements on the relations of scene objects, bodies,
// joints and operations, with partners that refuse at random and objects
// dropped while still related. After every change both sides of every
// relation agree; a refused change leaves both sides as they were.
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koTesuKest/model/Object.h>
#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using KObject = Ko::Kest::Object;
using SingleRef = Ko::Tesu::Kest::detail::FieldDblLinkT<Ko::Kest::FieldTypeRef>;
using ListPtr = Ko::Tesu::Kest::detail::MFieldDblLinkT<Ko::Kest::FieldTypePtrs>;
using ListRef = Ko::Tesu::Kest::detail::MFieldDblLinkT<Ko::Kest::FieldTypeRefs>;

/// The relation fields of an object, without its project link (no project
/// takes part).
std::vector<Ko::Kest::Field*> relationsOf(const KObject& obj) {
    std::vector<Ko::Kest::Field*> out;
    for (const RefT<Ko::Kest::Field>& f : obj.getFields()) {
        Ko::Kest::Field* field = f.get();
        if (field->getName() == DataClass::FieldProject) continue;
        if (dynamic_cast<FieldPtrDblLink*>(field) || dynamic_cast<SingleRef*>(field) || dynamic_cast<ListPtr*>(field) ||
            dynamic_cast<ListRef*>(field))
            out.push_back(field);
    }
    return out;
}

/// What a relation field holds, in order (null for empty entries).
std::vector<const Ko::Class*> targetsOf(const Ko::Kest::Field& field) {
    std::vector<const Ko::Class*> out;
    if (auto* p = dynamic_cast<const FieldPtrDblLink*>(&field)) out.push_back(p->get().getClass());
    if (auto* r = dynamic_cast<const SingleRef*>(&field)) out.push_back(r->get().getClass());
    if (auto* l = dynamic_cast<const ListPtr*>(&field))
        for (const PtrT<KObject>& v : l->get()) out.push_back(v.getClass());
    if (auto* l = dynamic_cast<const ListRef*>(&field))
        for (const RefT<KObject>& v : l->get()) out.push_back(v.getClass());
    return out;
}

/// Whether a field names `name` among the fields of its partners.
bool namesPartner(const Ko::Kest::Field& field, const std::string& name) {
    const char* const* back = nullptr;
    if (auto* p = dynamic_cast<const FieldPtrDblLink*>(&field)) back = p->getBackFields();
    if (auto* r = dynamic_cast<const SingleRef*>(&field)) back = r->getBackFields();
    if (auto* l = dynamic_cast<const ListPtr*>(&field)) back = l->getBackFields();
    if (auto* l = dynamic_cast<const ListRef*>(&field)) back = l->getBackFields();
    for (; back && *back; ++back)
        if (name == *back) return true;
    return false;
}

class RelationRun {
public:
    explicit RelationRun(unsigned seed) : rng_(seed) {
        for (int i = 0; i < 3; ++i) hold(RefT<KObject>(new Object()));
        for (int i = 0; i < 4; ++i) hold(RefT<KObject>(new Body()));
        for (int i = 0; i < 2; ++i) hold(RefT<KObject>(new JointFix()));
        for (int i = 0; i < 2; ++i) hold(RefT<KObject>(new Process()));
        for (int i = 0; i < 2; ++i) hold(RefT<KObject>(new Pick()));
    }

    /// One random change and the checks after it; false once a check failed.
    bool step() {
        const std::vector<KObject*> live = liveObjects();
        if (live.empty()) return true;
        const unsigned what = pick(20);
        if (what == 0 && !held_.empty()) {
            // Dropped while related: owning lists may keep it alive.
            held_.erase(held_.begin() + std::ptrdiff_t(pick(unsigned(held_.size()))));
            return checkBothSides();
        }
        if (what == 1) {
            KObject* obj = live[pick(unsigned(live.size()))];
            refusing_[obj] = !refusing_[obj];
            return true;
        }
        KObject* obj = live[pick(unsigned(live.size()))];
        const std::vector<Ko::Kest::Field*>& fields = relations(obj);
        if (fields.empty()) return true;
        Ko::Kest::Field* field = fields[pick(unsigned(fields.size()))];
        const auto before = snapshot();
        try {
            change(*field, live);
        } catch (const Ko::Error&) {
            EXPECT_EQ(snapshot(), before) << "refused change on " << field->getName();
            if (::testing::Test::HasFailure()) return false;
        }
        return checkBothSides();
    }

private:
    void hold(const RefT<KObject>& obj) {
        held_.push_back(obj);
        all_.emplace_back(obj);
        relations_[obj.get()] = relationsOf(*obj);
        for (Ko::Kest::Field* f : relations_[obj.get()]) watch(*obj, *f);
    }

    // Every relation field refuses while its owner refuses.
    void watch(KObject& owner, Ko::Kest::Field& field) {
        auto refuse = [this, &owner](const auto&) {
            if (refusing_[&owner]) throw Ko::Error("refused");
        };
        if (auto* p = dynamic_cast<FieldPtrDblLink*>(&field)) p->sigCanSet.connect(refuse);
        if (auto* r = dynamic_cast<SingleRef*>(&field)) r->sigCanSet.connect(refuse);
        if (auto* l = dynamic_cast<ListPtr*>(&field)) l->sigCanReplace.connect(refuse);
        if (auto* l = dynamic_cast<ListRef*>(&field)) l->sigCanReplace.connect(refuse);
    }

    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    std::vector<KObject*> liveObjects() const {
        std::vector<KObject*> out;
        for (const PtrT<KObject>& p : all_)
            if (p) out.push_back(p.get());
        return out;
    }

    /// Whether `field` names `name` among its partners' fields, remembered.
    bool names(const Ko::Kest::Field& field, const std::string& name) const {
        auto [it, isNew] = names_.try_emplace({&field, name}, false);
        if (isNew) it->second = namesPartner(field, name);
        return it->second;
    }

    /// The relation fields of a live object, found once.
    const std::vector<Ko::Kest::Field*>& relations(const KObject* obj) const { return relations_.at(obj); }

    /// A target from the live objects, now and then none.
    KObject* target(const std::vector<KObject*>& live) {
        return pick(6) == 0 ? nullptr : live[pick(unsigned(live.size()))];
    }

    void change(Ko::Kest::Field& field, const std::vector<KObject*>& live) {
        if (auto* p = dynamic_cast<FieldPtrDblLink*>(&field)) return p->set(PtrT<KObject>(target(live)));
        if (auto* r = dynamic_cast<SingleRef*>(&field)) return r->set(RefT<KObject>(target(live)));
        auto edit = [&](auto& list) {
            using Stored = typename std::remove_reference_t<decltype(list)>::Stored;
            const std::uint64_t n = list.getNum();
            switch (pick(3)) {
                case 0: list.add(typename Stored::value_type(target(live))); break;
                case 1:
                    if (n) list.remove(pick(unsigned(n)));
                    break;
                default: {
                    const std::uint64_t at = pick(unsigned(n + 1));
                    const std::uint64_t num = pick(unsigned(n - at + 1));
                    Stored values;
                    for (unsigned k = pick(3); k-- > 0;) values.emplace_back(target(live));
                    list.replace(at, num, values);
                }
            }
        };
        if (auto* l = dynamic_cast<ListPtr*>(&field)) return edit(*l);
        if (auto* l = dynamic_cast<ListRef*>(&field)) return edit(*l);
    }

    std::map<const KObject*, std::vector<std::vector<const Ko::Class*>>> snapshot() const {
        std::map<const KObject*, std::vector<std::vector<const Ko::Class*>>> out;
        for (KObject* obj : liveObjects())
            for (Ko::Kest::Field* f : relations(obj)) out[obj].push_back(targetsOf(*f));
        return out;
    }

    // A link from A's field F to B is answered by a field G of B that holds
    // A, where F names G or G names F.
    bool checkBothSides() const {
        for (KObject* a : liveObjects())
            for (Ko::Kest::Field* f : relations(a))
                for (const Ko::Class* t : targetsOf(*f)) {
                    const auto* b = dynamic_cast<const KObject*>(t);
                    if (!b) continue;
                    bool answered = false;
                    for (Ko::Kest::Field* g : relations(b)) {
                        if (!names(*f, g->getName()) && !names(*g, f->getName())) continue;
                        const std::vector<const Ko::Class*> back = targetsOf(*g);
                        answered = answered || std::find(back.begin(), back.end(), a) != back.end();
                    }
                    EXPECT_TRUE(answered) << a->getClassInfo().name << "." << f->getName() << " -> "
                                          << b->getClassInfo().name << " has no partner";
                    if (!answered) return false;
                }
        return true;
    }

    std::mt19937 rng_;
    std::vector<RefT<KObject>> held_;
    std::vector<PtrT<KObject>> all_;
    std::map<const KObject*, bool> refusing_;
    std::map<const KObject*, std::vector<Ko::Kest::Field*>> relations_;
    mutable std::map<std::pair<const Ko::Kest::Field*, std::string>, bool> names_;
};

TEST(RelationProperty, BothSidesAgreeAfterEveryChange) {
    constexpr unsigned Seeds = 1500;
    constexpr int Steps = 30;
    for (unsigned seed = 1; seed <= Seeds; ++seed) {
        RelationRun run(seed);
        bool ok = true;
        for (int i = 0; i < Steps && ok; ++i) ok = run.step();
        ASSERT_TRUE(ok) << "seed " << seed;
    }
}

} // namespace
