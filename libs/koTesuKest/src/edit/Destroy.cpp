// Destroying simulation-model objects.
#include <koTesuKest/edit/Destroy.h>

#include "Fields.h"
#include "model/ClassFacts.h"

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koUtil/Check.h>
#include <koUtil/Memory.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace Ko::Tesu::Kest {

namespace detail {

using DestroyRegistry = std::map<const Ko::Kest::ClassInfo*, Destroy::Function>;

DestroyRegistry& destroyRegistry() {
    static DestroyRegistry registry;
    return registry;
}

} // namespace detail

namespace Destroy {

using detail::PtrField;
using detail::PtrList;
using KObject = Ko::Kest::Object;

namespace {

using detail::getEntries;
using detail::getLink;

std::uint64_t numEntries(const KObject& obj, const char* name) {
    // Ids from TypeBools on are the multi-value fields.
    Ko::Kest::Field* f = detail::findListedField(obj, name);
    if (!f || f->getType() < Ko::Kest::Field::TypeBools) return 0;
    const auto* m = detail::castField<Ko::Kest::MField>(f);
    return m ? m->getNum() : 0;
}

} // namespace

Function findDestroyFunction(const Ko::Kest::ClassInfo& cls) {
    const detail::DestroyRegistry& registry = detail::destroyRegistry();
    for (const Ko::Kest::ClassInfo* info = &cls; info; info = info->base)
        if (auto it = registry.find(info); it != registry.end()) return it->second;
    return {};
}

namespace {

/// How many places ahead the walk over a list's kept entries asks for them.
constexpr std::uint64_t destroyKeptAhead = 8;

/// How many passes go between two merges of the heap's freed small blocks.
/// A pass frees the small blocks of the relations it cuts (signal slots,
/// lists); the heap merges them at its next request of a kilobyte or more,
/// which in a big run is the growth of a vector of noted positions or the
/// finish's first vector, long after most of them and their neighbours
/// left the caches. Merged every few passes they are still cached.
constexpr std::uint64_t destroyPassesPerMerge = 128;

// The elements at the ascending positions [first, last) (n of them) leave
// `field` in one change.
template <class It>
void removeAscendingPositions(ListField& field, It first, It last, std::size_t n) {
    if (first == last) return;
    const std::uint64_t lo = *first;
    const std::uint64_t hi = *std::prev(last);
    KO_CHECK(hi < field.getNum());
    if (n == 1) {
        field.remove(lo);
        return;
    }
    std::vector<RefT<KObject>> kept;
    kept.reserve(hi - lo + 1 - n);
    auto next = first;
    for (std::uint64_t i = lo; i <= hi; ++i) {
        // Taking a reference writes to the object's first line. The kept
        // objects were last touched when the passes moved their places in
        // other lists (a body's in its prototype's "bodies"), long ago in a
        // big run: the line of the one some places on is asked for now.
        if (hi - i >= destroyKeptAhead)
            if (const Ko::Class* ahead = field.get(i + destroyKeptAhead).getClass()) __builtin_prefetch(ahead, 1);
        if (next != last && *next == i) {
            ++next;
            continue;
        }
        kept.push_back(field.get(i));
    }
    field.replace(lo, hi - lo + 1, kept);
}

} // namespace

void removePositions(ListField& field, const std::set<std::uint64_t>& positions) {
    removeAscendingPositions(field, positions.begin(), positions.end(), positions.size());
}

bool Context::RemovalKey::operator<(const RemovalKey& o) const {
    if (owner.get() != o.owner.get()) return owner.get() < o.owner.get();
    return field.get() < o.field.get();
}

Context::~Context() {
    if (ended_) return;
    try {
        end();
    } catch (...) {}
}

template <class F>
void Context::step(F&& f) {
    try {
        f();
    } catch (...) {
        if (!error_) error_ = std::current_exception();
    }
}

void Context::add(const RefT<KObject>& obj) {
    if (!obj || ended_) return;
    if (Function fn = findDestroyFunction(obj->getClassInfo())) {
        deferred_.push_back({std::move(fn), obj});
        return;
    }
    if (RefT<DataClass> dc{obj}) run(*dc);
}

bool Context::claim(DataClass& obj, const char* projectField) {
    RefT<Project> p{getLink(obj, projectField)};
    if (!p || (project_ && project_ != p)) return false;
    project_ = p;
    return true;
}

ListField* Context::projectList(List list) {
    if (!project_) return nullptr;
    // Looked up once per run: every object of a big destroy would otherwise
    // search the project's fields by name.
    PtrT<ListField>& field = projectLists_[list];
    if (!field)
        field = project_->findField<ListField>(detail::getProjectListName(static_cast<detail::ProjectList>(list)));
    return field.get();
}

void Context::noteProjectRemoval(DataClass& obj, List list) {
    ListField* field = projectList(list);
    if (!field) return;
    // Bodies know their place; other lists find it through their index.
    std::uint64_t at = field->getNum();
    if (auto* body = dynamic_cast<Body*>(&obj); body && body->getI() < field->getNum())
        at = field->get(body->getI()).get() == &obj ? body->getI() : field->findIndex(&obj);
    else
        at = field->findIndex(&obj);
    if (at < field->getNum()) lists_[list].push_back(at);
}

void Context::noteRemoval(DataClass& obj, const RefT<DataClass>& owner, const char* listName) {
    if (!owner) return;
    auto field = owner->findField<ListField>(listName);
    if (!field) return;
    const std::uint64_t at = field->findIndex(&obj);
    if (at < field->getNum()) removals_[RemovalKey{owner, field}].insert(at);
}

void Context::clear(DataClass& obj, const char* name) {
    step([&] {
        // One look-up, and a cast only to the class that the field's type id
        // names.
        Ko::Kest::Field* f = detail::findListedField(obj, name);
        if (!f) return;
        switch (f->getType()) {
            case Ko::Kest::Field::TypePtr:
                if (auto* p = detail::castField<PtrField>(f); p && p->get()) p->set(PtrT<KObject>());
                break;
            case Ko::Kest::Field::TypePtrs:
                if (auto* p = detail::castField<PtrList>(f); p && p->getNum()) p->clear();
                break;
            case Ko::Kest::Field::TypeRefs:
                if (auto* r = detail::castField<ListField>(f); r && r->getNum()) r->clear();
                break;
            default: break;
        }
    });
}

void Context::take(DataClass& obj, const char* name, bool onlyFreeBuffers) {
    const std::vector<RefT<KObject>> taken = getEntries(obj, name);
    clear(obj, name);
    for (const RefT<KObject>& e : taken)
        if (onlyFreeBuffers)
            freeBuffer(e);
        else
            add(e);
}

void Context::addEach(DataClass& obj, const char* name) {
    for (const RefT<KObject>& e : getEntries(obj, name)) add(e);
}

void Context::dropProto(DataClass& obj) {
    const RefT<KObject> proto = getLink(obj, Body::FieldBodyProto);
    if (!proto) return;
    clear(obj, Body::FieldBodyProto);
    if (getLink(obj, Body::FieldBodyProto)) return;
    if (numEntries(*proto, BodyProto::FieldBodies) == 0 && numEntries(*proto, BodyProto::FieldUsages) == 0) add(proto);
}

void Context::freeBuffer(const RefT<KObject>& buffer) {
    RefT<DataClass> b{buffer};
    if (b && !getLink(*b, Buffer::FieldResource)) add(buffer);
}

void Context::clearAndFree(DataClass& obj, const char* name) {
    const RefT<KObject> buffer = getLink(obj, name);
    if (!buffer) return;
    clear(obj, name);
    freeBuffer(buffer);
}

void Context::clearMaterial(DataClass& obj, const char* name) {
    const RefT<KObject> target = getLink(obj, name);
    if (!target) return;
    clear(obj, name);
    if (numEntries(*target, Material::FieldGStates) == 0) add(target);
}

void Context::run(DataClass& obj) {
    if (++passes_ % destroyPassesPerMerge == 0) Ko::mergeFreedBlocks();
    const detail::ClassFacts& facts = detail::getClassFacts(obj.getClassId());
    // The entry is noted before the relations are cut: the finish then takes
    // the object out even when a later step fails, and drops what is left.
    if (facts.owner) {
        if (!claim(obj, facts.owner)) return;
        if (facts.list != detail::ProjectList::None) noteProjectRemoval(obj, static_cast<List>(facts.list));
    }
    for (const detail::DestroyStep& s : facts.destroy) {
        switch (s.op) {
            case detail::DestroyStep::Clear: clear(obj, s.field); break;
            case detail::DestroyStep::Take: take(obj, s.field); break;
            case detail::DestroyStep::TakeFreeBuffers: take(obj, s.field, true); break;
            case detail::DestroyStep::AddEach: addEach(obj, s.field); break;
            case detail::DestroyStep::DropProto: dropProto(obj); break;
            case detail::DestroyStep::ClearAndFree: clearAndFree(obj, s.field); break;
            case detail::DestroyStep::ClearMaterial: clearMaterial(obj, s.field); break;
            case detail::DestroyStep::LeaveOwner:
                noteRemoval(obj, RefT<DataClass>(getLink(obj, s.field)), s.list);
                break;
        }
    }
}

void Context::removeFromProjectList(List list) {
    std::vector<std::uint64_t>& positions = lists_[list];
    if (positions.empty()) return;
    ListField* field = projectList(list);
    if (!field) return;
    // Noted in the order the objects came, mostly ascending already; an
    // object collected twice was noted twice.
    if (!std::is_sorted(positions.begin(), positions.end())) std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // An entry that cannot leave (an object whose relation refuses to be
    // cut) must not keep the others in: they then leave one by one, from
    // the back so that the noted positions stay valid.
    try {
        removeAscendingPositions(*field, positions.begin(), positions.end(), positions.size());
    } catch (...) {
        if (!error_) error_ = std::current_exception();
        for (auto it = positions.rbegin(); it != positions.rend(); ++it)
            step([&] {
                if (*it < field->getNum()) field->remove(*it);
            });
    }
}

void Context::finish() {
    // Which owners still belong to a project is settled before any entry
    // leaves: taking a frame out of its body must not keep the frame's own
    // matches in.
    std::vector<std::pair<const RemovalKey*, const std::set<std::uint64_t>*>> apply;
    for (const auto& [key, positions] : removals_)
        if (key.owner->getProject() && key.field) apply.emplace_back(&key, &positions);
    for (const auto& [key, positions] : apply) {
        step([&, &field = *key->field, &pos = *positions] {
            try {
                removePositions(field, pos);
            } catch (...) {
                for (auto it = pos.rbegin(); it != pos.rend(); ++it)
                    step([&] {
                        if (*it < field.getNum()) field.remove(*it);
                    });
                throw;
            }
        });
    }
    if (project_)
        for (unsigned list = 0; list < NumLists; ++list) removeFromProjectList(static_cast<List>(list));
    for (const Deferred& d : deferred_) step([&] { Function(d.function)(d.object); });
}

void Context::end() {
    if (ended_) return;
    ended_ = true;
    // Released whatever happens; the project last.
    struct Release {
        Context& ctx;
        ~Release() {
            ctx.deferred_.clear();
            for (auto& positions : ctx.lists_) positions.clear();
            for (auto& field : ctx.projectLists_) field.reset();
            ctx.removals_.clear();
            ctx.project_ = nullptr;
        }
    } release{*this};
    finish();
    if (std::exception_ptr e = std::exchange(error_, nullptr)) std::rethrow_exception(e);
}

} // namespace Destroy

void destroy(const std::vector<PtrT<Ko::Kest::Object>>& objects) {
    Destroy::Context ctx(objects.begin(), objects.end());
    ctx.end();
}

void regDestroy(const Ko::Kest::ClassInfo& cls, Destroy::Function fn) {
    detail::destroyRegistry()[&cls] = std::move(fn);
}

} // namespace Ko::Tesu::Kest
