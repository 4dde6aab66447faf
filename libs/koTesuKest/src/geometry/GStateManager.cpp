// The one manager a class may have is found through a table keyed by the
// class. Its locks are handlers that refuse every change, connected for as
// long as the manager lives, so that they drop with it on every path out.
#include <koTesuKest/geometry/GStateManager.h>

#include <koKest/Error.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/Error.h>
#include <koUtil/Prop.h>

#include <algorithm>
#include <unordered_map>

namespace Ko::Tesu::Kest {

namespace {

/// The manager of each managed class; no lock, used on the model's thread.
std::unordered_map<const Class*, GStateManager*>& registry() {
    static std::unordered_map<const Class*, GStateManager*> r;
    return r;
}

// The handler holds the field by reference, so the connection must not outlive the object that
// owns the field. index keeps both in one map entry, where the locks are destroyed before the
// reference.
template <class F>
Ko::Kest::ScopedConnection lockSingle(F& field) {
    return field.sigCanSet.connect(
        [&field](const typename F::SigCanSetData&) { throw Ko::Kest::ErrorFieldLocked(field); });
}

template <class F>
Ko::Kest::ScopedConnection lockMulti(F& field) {
    return field.sigCanReplace.connect(
        [&field](const typename F::SigCanReplaceData&) { throw Ko::Kest::ErrorFieldLocked(field); });
}

void lockFields(Material& m, std::vector<Ko::Kest::ScopedConnection>& locks) {
    locks.push_back(lockSingle(m.colorMode));
    locks.push_back(lockMulti(m.ambientColor));
    locks.push_back(lockMulti(m.diffuseColor));
    locks.push_back(lockMulti(m.specularColor));
    locks.push_back(lockMulti(m.emissionColor));
    locks.push_back(lockSingle(m.shininess));
    locks.push_back(lockSingle(m.alpha));
}

void lockFields(Texture& t, std::vector<Ko::Kest::ScopedConnection>& locks) {
    for (Ko::Kest::FieldInt* f : {&t.wrapS, &t.wrapR, &t.wrapT, &t.minFilter, &t.magFilter})
        locks.push_back(lockSingle(*f));
}

// These are exactly the six fields that GStateLess compares. Locking them keeps a state from
// changing its place in the ordered set while it is a key there.
void lockFields(GState& g, std::vector<Ko::Kest::ScopedConnection>& locks) {
    locks.push_back(lockSingle(g.frontMaterial));
    locks.push_back(lockSingle(g.backMaterial));
    locks.push_back(lockSingle(g.texture));
    locks.push_back(lockSingle(g.front));
    locks.push_back(lockSingle(g.back));
    locks.push_back(lockSingle(g.lighting));
}

const char* const ListMaterials = "materials";
const char* const ListTextures = "textures";
const char* const ListGStates = "gStates";

} // namespace

// Orders states by which material and texture objects they link, then by the flags, with false
// before true. Contents of materials are not looked at, so two states match only if they link the
// same objects. The name takes no part: states that differ in name alone count as equal.
bool GStateManager::GStateLess::operator()(const RefT<GState>& a, const RefT<GState>& b) const {
    const Ko::Class* ka[3] = {a->frontMaterial.FieldPtrDblLink::get().getClass(),
                              a->backMaterial.FieldPtrDblLink::get().getClass(),
                              a->texture.FieldPtrDblLink::get().getClass()};
    const Ko::Class* kb[3] = {b->frontMaterial.FieldPtrDblLink::get().getClass(),
                              b->backMaterial.FieldPtrDblLink::get().getClass(),
                              b->texture.FieldPtrDblLink::get().getClass()};
    // std::less orders pointers to unrelated objects reliably, which the plain operator does not
    // promise.
    for (unsigned i = 0; i < 3; ++i)
        if (ka[i] != kb[i]) return std::less<const Ko::Class*>()(ka[i], kb[i]);
    if (a->front.get() != b->front.get()) return !a->front.get();
    if (a->back.get() != b->back.get()) return !a->back.get();
    return a->lighting.get() != b->lighting.get() && !a->lighting.get();
}

GStateManager::GStateManager(Class& cls, unsigned flags) : cls_(&cls), flags_(flags) {
    // If the class already has a manager, emplace changes nothing. The throw comes before the try
    // block, so the entry of the earlier manager survives.
    auto [it, fresh] = registry().emplace(&cls, this);
    if (!fresh) throw ErrorClassLocked(cls);
    try {
        // Set by index but not read here: these objects come from the class's own lists and need
        // no appending later. Among equal ones the first in the list becomes the shared one.
        bool entered;
        if (flags_ & ShareMaterials)
            if (auto list = cls.findField<Ko::Kest::MFieldRefs>(ListMaterials))
                for (const auto& v : list->get())
                    if (RefT<Material> m = RefT<Material>(v)) index(materials_, m, entered);
        if (flags_ & ShareTextures)
            if (auto list = cls.findField<Ko::Kest::MFieldRefs>(ListTextures))
                for (const auto& v : list->get())
                    if (RefT<Texture> t = RefT<Texture>(v)) index(textures_, t, entered);
        if (flags_ & ShareGStates)
            if (auto list = cls.findField<Ko::Kest::MFieldRefs>(ListGStates))
                for (const auto& v : list->get())
                    if (RefT<GState> g = RefT<GState>(v)) index(gStates_, g, entered);
        // All three lists are guarded whatever the flags say.
        guard(ListMaterials, unlockMaterials_, materialsGuard_);
        guard(ListTextures, unlockTextures_, texturesGuard_);
        guard(ListGStates, unlockGStates_, gStatesGuard_);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the entry has to go here, or
        // the table would keep a pointer to a dead manager.
        registry().erase(it);
        throw;
    }
}

GStateManager::~GStateManager() {
    auto it = registry().find(cls_.get());
    if (it != registry().end() && it->second == this) registry().erase(it);
}

void GStateManager::guard(const char* listName, bool& unlock, Ko::Kest::ScopedConnection& conn) {
    const PtrT<Ko::Kest::MFieldRefs> list = cls_->findField<Ko::Kest::MFieldRefs>(listName);
    if (!list) return;
    Class* cls = cls_.get();
    // The flag is captured by reference and read at each attempted change, so append can open the
    // list for a moment without disconnecting the handler.
    conn = list->sigCanReplace.connect([cls, &unlock](const Ko::Kest::MFieldRefs::SigCanReplaceData&) {
        if (!unlock) throw ErrorClassLocked(*cls);
    });
}

// Returns the object in the set that equals x, or enters x itself and locks its fields. When an
// equal one is found, x gets no locks and entered is false.
template <class T, class Less>
RefT<T> GStateManager::index(std::map<RefT<T>, Locks, Less>& set, const RefT<T>& x, bool& entered) {
    auto it = set.find(x);
    if (it != set.end()) {
        entered = false;
        return it->first;
    }
    // The locks are complete before the set is touched; if connecting one throws, those made so
    // far drop and the set is unchanged.
    Locks locks;
    lockFields(*x, locks);
    set.emplace(x, std::move(locks));
    entered = true;
    return x;
}

// With the sharing bit set, made records an object only when it first enters the set. Without it,
// x comes back unlocked and is recorded on every call, so made may hold repeats.
template <class T, class Less>
RefT<T> GStateManager::getShared(std::map<RefT<T>, Locks, Less>& set, std::vector<RefT<T>>& made, unsigned bit,
                                 const RefT<T>& x) {
    // A state may lack a material or texture; index would dereference the null reference.
    if (!x) return RefT<T>();
    if (flags_ & bit) {
        bool entered;
        RefT<T> r = index(set, x, entered);
        if (entered) made.push_back(x);
        return r;
    }
    made.push_back(x);
    return x;
}

RefT<Material> GStateManager::get(const RefT<Material>& x) {
    return getShared(materials_, madeMaterials_, ShareMaterials, x);
}

RefT<Texture> GStateManager::get(const RefT<Texture>& x) {
    return getShared(textures_, madeTextures_, ShareTextures, x);
}

RefT<GState> GStateManager::get(const RefT<GState>& x) { return getShared(gStates_, madeGStates_, ShareGStates, x); }

PtrT<Material> GStateManager::makeMaterial(const std::string& name, Material::ColorMode colorMode,
                                           const Vector3T<double>& ambient, const Vector3T<double>& diffuse,
                                           const Vector3T<double>& specular, const Vector3T<double>& emission,
                                           double shininess, double alpha) {
    RefT<Material> m(new Material(colorMode, ambient, diffuse, specular, emission, shininess, alpha));
    m->name.set(name);
    // May be an equal material from before, in which case m is neither locked nor recorded.
    return PtrT<Material>(get(m));
}

PtrT<Texture> GStateManager::makeTexture(const std::string& name, const std::string& filePath, Texture::WrapMode wrapS,
                                         Texture::WrapMode wrapT, Texture::WrapMode wrapR,
                                         Texture::FilterMode minFilter, Texture::FilterMode magFilter) {
    RefT<Texture> t(new Texture(filePath, wrapS, wrapT, wrapR, minFilter, magFilter));
    t->name.set(name);
    const PtrT<Ko::Kest::FieldString> fileDir = cls_->findField<Ko::Kest::FieldString>("fileDir");
    // Loading comes before the lookup, so the image is read even if an equal texture then takes
    // this one's place.
    t->loadImage(fileDir ? fileDir->get() : std::string());
    return PtrT<Texture>(get(t));
}

RefT<GState> GStateManager::makeGState(const std::string& name, const RefT<Material>& front, const RefT<Material>& back,
                                       const RefT<Texture>& texture, bool frontFlag, bool backFlag, bool lighting) {
    RefT<GState> g(new GState());
    g->name.set(name);
    // Going through get first matters for sharing states: GStateLess compares addresses, so equal
    // materials must already have become one object.
    g->frontMaterial.set(PtrT<Ko::Kest::Object>(get(front)));
    g->backMaterial.set(PtrT<Ko::Kest::Object>(get(back)));
    g->texture.set(PtrT<Ko::Kest::Object>(get(texture)));
    g->front.set(frontFlag);
    g->back.set(backFlag);
    g->lighting.set(lighting);
    // All fields must be set by now, because entering the set locks them and a later set would
    // throw.
    RefT<GState> r = get(g);
    // A different result means g was never entered, so its fields are unlocked and can still be
    // cleared.
    if (r.get() != g.get()) {
        // The discarded state leaves the materials' and texture's lists.
        g->frontMaterial.set(PtrT<Ko::Kest::Object>());
        g->backMaterial.set(PtrT<Ko::Kest::Object>());
        g->texture.set(PtrT<Ko::Kest::Object>());
    }
    return r;
}

template <class T>
void GStateManager::append(const char* listName, bool& unlock, const std::vector<RefT<T>>& made) {
    const PtrT<Ko::Kest::MFieldRefs> list = cls_->findField<Ko::Kest::MFieldRefs>(listName);
    if (!list || made.empty()) return;
    // Without sharing the same object may have been handed out many times,
    // and it may already sit in the list: a relation takes it only once.
    std::vector<RefT<Ko::Kest::Object>> values;
    values.reserve(made.size());
    for (const RefT<T>& x : made) {
        // With made holding A, B, A and B already in this class, values ends up as A alone.
        const bool seen = std::any_of(values.begin(), values.end(),
                                      [&x](const RefT<Ko::Kest::Object>& v) { return v.get() == x.get(); });
        if (seen || x->project.FieldPtrDblLink::get().getClass() == cls_.get()) continue;
        values.emplace_back(x);
    }
    if (values.empty()) return;
    // The handler from guard throws while unlock is false, so the lock has to span the replace
    // call. Position getNum() with a count of 0 puts the values at the end and removes nothing.
    LockBool lock(unlock);
    list->replace(list->getNum(), 0, values);
}

// Until this runs, new objects are recorded in the manager but missing from the class's lists, and
// the destructor does not add them. The made lists are not emptied, so a second call relies on the
// project check in append to pass over what is already in place.
void GStateManager::finalize() {
    append(ListMaterials, unlockMaterials_, madeMaterials_);
    append(ListTextures, unlockTextures_, madeTextures_);
    append(ListGStates, unlockGStates_, madeGStates_);
}

} // namespace Ko::Tesu::Kest
