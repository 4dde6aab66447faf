// The drawer registry.
#include <koTesuKestGL/ClassMap.h>

#include <koKest/ClassInfo.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/LibraryTree.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Frame.h>
#include <koTesuKestGL/GState.h>
#include <koTesuKestGL/Joint.h>
#include <koTesuKestGL/LibEntry.h>
#include <koTesuKestGL/Material.h>
#include <koTesuKestGL/Object.h>
#include <koTesuKestGL/Project.h>
#include <koTesuKestGL/Sensor.h>
#include <koTesuKestGL/Texture.h>
#include <koTesuKestGL/Track.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace Ko::Tesu::Kest::GL {

// Holds the lookup tables apart from the ownership: `drawers` finds a drawer by its model, while
// `releaseSet` is what keeps drawers alive.
struct ClassMap::Impl {
    /// One drawer of the map. Destroying it disconnects both watches.
    struct Entry {
        // Does not keep the drawer alive. When the last outside reference goes, the drawer dies
        // and its delete signal removes this entry.
        PtrT<DataClass> drawer;
        Ko::Kest::ScopedConnection modelDeleted;
        Ko::Kest::ScopedConnection drawerDeleted;
    };

    /// Searched from the end: later entries win.
    std::vector<std::pair<const Ko::Kest::ClassInfo*, Factory>> factories;
    /// Keyed by the model object's address, which stays the same while the
    /// object dies (a weak pointer would read null by then).
    std::map<const void*, Entry> drawers;
    /// The drawers that made OpenGL objects, kept alive until released.
    std::set<RefT<DataClass>> releaseSet;
};

ClassMap::ClassMap() : impl_(std::make_unique<Impl>()) {}

// Extracting unlinks the element before its reference is dropped, so whatever a dying drawer sets
// off finds a set that is already consistent.
ClassMap::~ClassMap() {
    // One drawer at a time: a drawer that dies here may drop others, and
    // its delete handler still finds the map.
    auto& set = impl_->releaseSet;
    while (!set.empty()) set.extract(set.begin());
    // Has to come after the releases above, because the delete handlers of those drawers still
    // erase from this map.
    impl_->drawers.clear();
    impl_->factories.clear();
}

// Returns the drawer already known for the model or makes and watches a new one, so all users of a
// model share one drawer while it lives. The result is null if there is no model or no drawer
// class for it.
RefT<DataClass> ClassMap::get(const RefT<Kest::DataClass>& model) {
    if (!model) return {};
    const void* key = model.get();
    auto& drawers = impl_->drawers;
    if (auto it = drawers.find(key); it != drawers.end()) return RefT<DataClass>(it->second.drawer);

    // An empty entry marks the model as under construction. If the constructor leads back to the
    // same model, get finds this entry and returns null instead of making drawers without end.
    drawers.emplace(key, Impl::Entry());
    RefT<DataClass> drawer;
    try {
        drawer = make(model);
    } catch (...) {
        // Without this the empty entry would stay behind, and each later call would return null
        // instead of trying again.
        drawers.erase(key);
        throw;
    }
    // Drawer constructors ask the registry for other objects: the entry is
    // looked up again.
    auto it = drawers.find(key);
    // Nothing is remembered for a model without a drawer, so a later call tries again and can
    // succeed once a factory has been registered.
    if (!drawer) {
        if (it != drawers.end()) drawers.erase(it);
        return {};
    }
    // The empty entry may have been erased while the constructor ran; a new one is then added, as
    // the watches below need a place to live.
    if (it == drawers.end()) it = drawers.emplace(key, Impl::Entry()).first;
    Impl::Entry& entry = it->second;
    entry.drawer = drawer;
    // Captures the bare address, since a reference to the model would keep it alive and the signal
    // would never come. The entry must go with the model: a new object at the same address would
    // otherwise get the old drawer.
    entry.modelDeleted = model->sigDelete.connect([this, key](const SigVoidData&) { onDelete(key); });
    entry.drawerDeleted = drawer->sigDelete.connect([this, key](const SigVoidData&) { onDelete(key); });
    return drawer;
}

// Looks up without making anything. A model whose drawer is still under construction gives null
// too, as its entry is empty.
RefT<DataClass> ClassMap::find(const RefT<Kest::DataClass>& model) const {
    if (!model) return {};
    const auto it = impl_->drawers.find(model.get());
    return it == impl_->drawers.end() ? RefT<DataClass>() : RefT<DataClass>(it->second.drawer);
}

// Places a class directly behind the last entry it derives from. Since make searches from the end,
// the more derived class is met before that base.
bool ClassMap::registerDataClass(const Ko::Kest::ClassInfo& info, Factory factory) {
    auto& factories = impl_->factories;
    for (auto it = factories.rbegin(); it != factories.rend(); ++it) {
        if (it->first == &info) return false;
        if (info.isType(*it->first)) {
            // base() of a reverse iterator points one past its element, so this inserts right
            // behind the base class. With [Base, Other], a class derived from Base gives [Base,
            // Derived, Other].
            factories.emplace(it.base(), &info, std::move(factory));
            return true;
        }
    }
    // None of the entries is a base of this class, so it goes to the end, where make looks first.
    factories.emplace_back(&info, std::move(factory));
    return true;
}

// Affects only drawers made from now on; those already in the map stay and get goes on returning
// them.
bool ClassMap::unregisterDataClass(const Ko::Kest::ClassInfo& info) {
    auto& factories = impl_->factories;
    for (auto it = factories.begin(); it != factories.end(); ++it) {
        if (it->first == &info) {
            factories.erase(it);
            return true;
        }
    }
    return false;
}

// Releases the drawers that nobody uses for drawing any more and returns how many are still held.
// With five in the set and two of them at zero references, three remain.
unsigned long long ClassMap::release() {
    auto& set = impl_->releaseSet;
    // Collected first, because erasing while looping over the set would invalidate the iterator.
    // The copies also keep each drawer alive until the set no longer contains it.
    std::vector<RefT<DataClass>> unused;
    for (const RefT<DataClass>& drawer : set)
        if (drawer->getNumGLRefs() == 0) unused.push_back(drawer);
    for (const RefT<DataClass>& drawer : unused) {
        drawer->release();
        set.erase(drawer);
    }
    // The last references go here, after the set is consistent again.
    unused.clear();
    return set.size();
}

// A set holds each drawer once, so a drawer may register repeatedly and a single erase in release
// still lets go of it.
void ClassMap::regRelease(DataClass& drawer) { impl_->releaseSet.insert(RefT<DataClass>(drawer)); }

// Registered factories go before the built-in classes and can replace them. The first one that
// matches decides: if it returns null, the switch below is not tried.
RefT<DataClass> ClassMap::make(const RefT<Kest::DataClass>& model) {
    if (!model) return {};
    const Ko::Kest::ClassInfo& info = model->getClassInfo();
    for (auto it = impl_->factories.rbegin(); it != impl_->factories.rend(); ++it)
        if (info.isType(*it->first)) return it->second(*this, *model);

    // By the exact class id, not by derivation; the casts hold because each
    // id belongs to one model class.
    Kest::DataClass& m = *model;
    // A model class with an id of its own gets no drawer from its base class here; it needs a case
    // or a registered factory.
    switch (m.getClassId()) {
        case ClassId::Body: return RefT<DataClass>(new Body(*this, static_cast<Kest::Body&>(m)));
        case ClassId::BodyProto: return RefT<DataClass>(new BodyProto(*this, static_cast<Kest::BodyProto&>(m)));
        case ClassId::Frame: return RefT<DataClass>(new Frame(*this, static_cast<Kest::Frame&>(m)));
        case ClassId::GState: return RefT<DataClass>(new GState(*this, static_cast<Kest::GState&>(m)));
        case ClassId::JointAttach:
        case ClassId::JointFix: return RefT<DataClass>(new Joint(*this, static_cast<Kest::Joint&>(m)));
        case ClassId::JointPrismatic:
            return RefT<DataClass>(new JointPrismatic(*this, static_cast<Kest::JointPrismatic&>(m)));
        case ClassId::JointRevolute: return RefT<DataClass>(new JointAxis(*this, static_cast<Kest::JointAxis&>(m)));
        case ClassId::JointTrack: return RefT<DataClass>(new JointTrack(*this, static_cast<Kest::JointTrack&>(m)));
        case ClassId::Material: return RefT<DataClass>(new Material(*this, static_cast<Kest::Material&>(m)));
        case ClassId::Object: return RefT<DataClass>(new Object(*this, static_cast<Kest::Object&>(m)));
        case ClassId::Project: return RefT<DataClass>(new Project(*this, static_cast<Kest::Project&>(m)));
        case ClassId::SensorTrack: return RefT<DataClass>(new SensorTrack(*this, static_cast<Kest::SensorTrack&>(m)));
        case ClassId::Texture: return RefT<DataClass>(new Texture(*this, static_cast<Kest::Texture&>(m)));
        case ClassId::Track: return RefT<DataClass>(new Track(*this, static_cast<Kest::Track&>(m)));
        case ClassId::LibEntry: return RefT<DataClass>(new LibEntry(*this, static_cast<Kest::LibEntry&>(m)));
        default: return {};
    }
}

// Called for the death of the model and of the drawer, whichever comes first. Erasing the entry
// also ends the other watch, and a key that is already gone does no harm.
void ClassMap::onDelete(const void* key) { impl_->drawers.erase(key); }

} // namespace Ko::Tesu::Kest::GL
