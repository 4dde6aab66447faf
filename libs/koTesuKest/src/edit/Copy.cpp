// Copying graphs of simulation-model objects into a project.
#include <koTesuKest/edit/Copy.h>

#include "CopyEquality.h"
#include "model/ClassFacts.h"

#include <koKest/Copy.h>
#include <koTesuKest/automation/Action.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GStateManager.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/kinematics/TrackSegment.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Object.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <unordered_map>

namespace Ko::Tesu::Kest {

namespace detail {

using CopyRegistry = std::map<const Ko::Kest::ClassInfo*, Copy::Context::CopyFn>;

// A static inside the function is built on first use, so regCopy() may be called while other
// statics are still being set up.
CopyRegistry& copyRegistry() {
    static CopyRegistry registry;
    return registry;
}

// The project list that holds top-level objects of the class of `obj`.
const char* projectListOf(const Ko::Kest::Object& obj) {
    // The first matching class wins. A null result means the object belongs in none of these
    // lists, and copyModel() then leaves its copy to whatever owns it.
    if (dynamic_cast<const Body*>(&obj)) return Project::FieldBodies;
    if (dynamic_cast<const BodyProto*>(&obj)) return Project::FieldBodyProtos;
    if (dynamic_cast<const Joint*>(&obj)) return Project::FieldJoints;
    if (dynamic_cast<const Object*>(&obj)) return Project::FieldObjects;
    if (dynamic_cast<const Sensor*>(&obj)) return Project::FieldSensors;
    if (dynamic_cast<const Action*>(&obj)) return Project::FieldActions;
    if (dynamic_cast<const PortDrv*>(&obj)) return Project::FieldPortDrvs;
    if (dynamic_cast<const Buffer*>(&obj)) return Project::FieldBuffers;
    if (dynamic_cast<const Operation*>(&obj)) return Project::FieldOperations;
    return nullptr;
}

} // namespace detail

namespace Copy {

using Ko::Kest::FieldT;
using Ko::Kest::FieldTypePtr;
using Ko::Kest::FieldTypePtrs;
using Ko::Kest::FieldTypeRefs;
using Ko::Kest::MFieldT;
using KObject = Ko::Kest::Object;

// Prepares one work list for each project list that can receive copies. Copies gather there and
// enter the project at the end of copy(). Without a project the lists have no field and there is
// no graphic state manager, so objects are copied but stored nowhere.
Context::Context(const RefT<Project>& project, CopyPtrMap& map, DeferredActions& actions)
    : project_(project), map_(map), actions_(actions) {
    // Also the order in which the lists are stored: prototypes enter the project before the
    // bodies.
    static const std::array<const char*, 9> listNames = {
        Project::FieldBodyProtos, Project::FieldBodies,  Project::FieldJoints,
        Project::FieldObjects,    Project::FieldSensors, Project::FieldActions,
        Project::FieldPortDrvs,   Project::FieldBuffers, Project::FieldOperations,
    };
    lists_.reserve(listNames.size());
    if (project_)
        gStateManager_ =
            std::make_unique<GStateManager>(*project_, GStateManager::ShareMaterials | GStateManager::ShareTextures);
    for (const char* name : listNames) {
        WorkList& list = lists_.emplace_back();
        list.name = name;
        if (!project_) continue;
        list.field = project_->findField<MFieldT<FieldTypeRefs>>(name);
        if (!list.field) continue;
        // Reserved above: the list stays where it is.
        list.watch = list.field->sigCanReplace.connect([&list](const MFieldT<FieldTypeRefs>::SigCanReplaceData&) {
            // Only the first change counts. The list's present objects are put ahead of the copies
            // gathered so far, and whole tells storeWorkList() that objs now starts with them.
            if (list.whole || !list.field) return;
            const Objects& now = list.field->get();
            list.objs.insert(list.objs.begin(), now.begin(), now.end());
            list.whole = true;
        });
    }
}

Context::~Context() = default;

// Once the manager is gone, copyGState() and copyPooled() fall back to plain clones.
void Context::end() { gStateManager_.reset(); }

Context::Objects Context::copy(const Objects& objects, const RefT<Project>& project, CopyPtrMap& map,
                               DeferredActions& actions) {
    Context ctx(project, map, actions);
    Objects copies = ctx.copy(objects);
    ctx.end();
    return copies;
}

// Copies first, with everything they pull in, then mapPtrs() while map_ is complete, then storage
// in the project, and mapVCD() last. The result can be shorter than the input, as objects without
// a copy are left out.
Context::Objects Context::copy(const Objects& objects) {
    Objects result;
    result.reserve(objects.size());
    for (const RefT<KObject>& obj : objects)
        if (RefT<KObject> c = copy(obj)) result.push_back(std::move(c));
    mapPtrs();
    if (project_) {
        gStateManager_->finalize();
        for (WorkList& list : lists_) storeWorkList(list);
    }
    mapVCD();
    return result;
}

void Context::storeWorkList(WorkList& list) {
    if (!list.field) return;
    // Disconnected first, or the replacement below would call the watch, which inserts into the
    // same objs that are being stored.
    list.watch.disconnect();
    const std::uint64_t n = list.field->getNum();
    if (!list.whole) {
        // The list is as it was: the new copies follow its objects.
        if (!list.objs.empty()) list.field->replace(n, 0, list.objs);
        return;
    }
    // With whole set, objs holds the old objects and then the copies. If the list had 2 objects
    // and 3 copies were made, objs has 5 and n = 2 leaves the last 3 to add. If the list already
    // holds 5, nothing is left to add.
    if (n >= list.objs.size()) return;
    // Only the new copies; what the list holds now stays where it is.
    const std::vector<RefT<KObject>> added(list.objs.begin() + static_cast<std::ptrdiff_t>(n), list.objs.end());
    list.field->replace(n, 0, added);
}

// Appends to a project list at once, without going through the work lists.
void Context::store(const char* fieldName, const Objects& objs) {
    if (!project_ || objs.empty()) return;
    PtrT<MFieldT<FieldTypeRefs>> field = project_->findField<MFieldT<FieldTypeRefs>>(fieldName);
    if (field) field->replace(field->getNum(), 0, objs);
}

void Context::addToList(const char* listName, const RefT<KObject>& obj) {
    if (!project_ || !obj) return;
    for (WorkList& list : lists_)
        if (std::string_view(list.name) == listName) {
            list.objs.push_back(obj);
            return;
        }
}

// The entry point for one object of whatever kind. A registered function for the nearest class in
// the base chain goes first, then copyModel() for model classes, then copyPlain(). Links inside
// copies come back through here, so registered functions apply at every depth.
RefT<KObject> Context::copy(const RefT<KObject>& obj) {
    if (!obj) return {};
    const detail::CopyRegistry& registry = detail::copyRegistry();
    for (const Ko::Kest::ClassInfo* info = &obj->getClassInfo(); info; info = info->base) {
        auto it = registry.find(info);
        if (it == registry.end()) continue;
        // An empty function registered for a class ends the search: the object gets the default
        // copy even if a base class has a function.
        if (it->second) return it->second(obj, *this);
        break;
    }
    if (RefT<DataClass> dc{obj}; dc) {
        const auto id = static_cast<std::int32_t>(dc->getClassId());
        // An id outside the known range has no entry to go by, so such an object is copied as a
        // plain one.
        if (id >= 0 && id < NumClassIds) return copyModel(dc);
    }
    return copyPlain(obj);
}

RefT<KObject> Context::copyPlain(const RefT<KObject>& obj) {
    // One source has one copy for as long as the map is in use; a repeated request returns the
    // first one.
    if (auto it = map_.find(PtrT<KObject>(obj)); it != map_.end()) return RefT<KObject>(it->second);
    Ko::Kest::Copy::Context plain;
    RefT<KObject> c = plain.copy(*obj);
    plain.end();
    map_[PtrT<KObject>(obj)] = PtrT<KObject>(c);
    return c;
}

// Chooses the way of copying by class id. Prototypes, graphic states, materials and textures can
// resolve to an object that already exists, so they leave here before the general path, which
// makes a copy, files it in its list and follows what it owns.
RefT<KObject> Context::copyModel(const RefT<DataClass>& src) {
    const ClassId id = src->getClassId();
    switch (id) {
        case ClassId::Project:
        case ClassId::GPrim:
        case ClassId::LibFilePath:
            // Projects and what only a project holds are never copied.
            return {};
        case ClassId::Library: return copyLibrary(src);
        default: break;
    }
    switch (id) {
        case ClassId::BodyProto: return copyBodyProto(src);
        case ClassId::GState: return copyGState(src);
        case ClassId::Material:
        case ClassId::Texture: return copyPooled(src);
        default: break;
    }
    // Asked before copying, because the copy itself enters the source into the map and every
    // object would look known afterwards.
    const bool known = map_.count(PtrT<KObject>(src)) != 0;
    RefT<KObject> c = dynamic_cast<const PortDrv*>(src.get()) ? copyPortDrv(src) : copyDataClass(src);
    RefT<DataClass> cd{c};
    if (!cd) return c;
    if (!known) {
        if (const char* list = detail::projectListOf(*cd)) addToList(list, c);
        // Comes after the source is in the map, so an owned object that leads back to the source
        // finds the copy and the recursion ends. It also comes after addToList(), so an owner
        // stands before what it owns if both go to the same list.
        copyOwned(*src, *cd);
    }
    // Queued on every call: running a check twice cuts what it cuts once.
    queueChecks(id, cd);
    return c;
}

// Copies a port driver together with its ports and keeps three things in order: the map for the
// driver, the map for each port, and the link from each port back to its driver.
RefT<KObject> Context::copyPortDrv(const RefT<DataClass>& src) {
    if (auto it = map_.find(PtrT<KObject>(src)); it != map_.end()) return RefT<KObject>(it->second);
    // The driver goes with its ports (dynamic owned lists) in one object copy.
    Ko::Kest::Copy::Context group;
    RefT<KObject> c = group.copy(*src);
    group.end();
    map_[PtrT<KObject>(src)] = PtrT<KObject>(PtrT<PortDrv>(c));
    // The ports are recorded too, so links of other copies to a port of the
    // source follow to the copied port instead of staying on the source.
    if (RefT<PortDrv> drv{c}) {
        for (const char* name : {PortDrv::FieldInputPorts, PortDrv::FieldOutputPorts}) {
            auto sl = src->findField<MFieldT<FieldTypeRefs>>(name);
            auto cl = drv->findField<MFieldT<FieldTypeRefs>>(name);
            if (!sl || !cl) continue;
            // Holds the ports beyond removeField() below, which takes away the list they came
            // from.
            const Objects ports(cl->get().begin(), cl->get().end());
            // Source and copied ports are paired by position; the smaller count keeps the index
            // valid in both lists.
            const std::uint64_t n = std::min<std::uint64_t>(sl->getNum(), ports.size());
            for (std::uint64_t i = 0; i < n; ++i)
                if (sl->get(i)) map_[PtrT<KObject>(sl->get(i))] = PtrT<KObject>(ports[i]);
            // The object copy turns a dynamic relation list into a plain one,
            // so the copied ports would name no driver: the copy gets a
            // relation list like the source's, which links them.
            auto rel = src->findField<MFieldRefDblLink>(name);
            // Nothing to do if the source list is no relation list, or if the copy already has
            // one.
            if (!rel || drv->findField<MFieldRefDblLink>(name)) continue;
            const std::uint32_t flags =
                rel->getFlags() & (Ko::Kest::Field::FlagTransient | Ko::Kest::Field::FlagNoCopy);
            drv->removeField(*cl);
            // The driver holds the new field from here on.
            auto* list = new MFieldRefDblLink(*drv, name, rel->getBackFields(), flags);
            list->set(ports);
        }
    }
    return c;
}

namespace {

using detail::isA;

// Compares the project by identity. A null obj or one that is no DataClass is not in the project.
// If project is null, an object without a project passes, because both sides are then null.
bool inProject(Ko::Class* obj, const RefT<Project>& project) {
    auto* dc = dynamic_cast<DataClass*>(obj);
    return dc && dc->getProject().get() == static_cast<DataClass*>(project.get());
}

} // namespace

// Looks for a prototype to reuse before it makes one: an earlier result from the map, the source
// itself within the same project, an equal one in the target project, or an equal one among the
// waiting copies. Only when these fail is a new one made.
RefT<KObject> Context::copyBodyProto(const RefT<DataClass>& src) {
    if (auto it = map_.find(PtrT<KObject>(src)); it != map_.end()) return RefT<KObject>(it->second);
    RefT<BodyProto> proto{src};
    if (!proto) return copyDataClass(src);
    // Inside one project the copies share the prototype.
    if (project_ && proto->project.get().get() == static_cast<KObject*>(project_.get())) {
        // The source is entered as its own copy, so links to it stay as they are.
        map_[PtrT<KObject>(src)] = PtrT<KObject>(src);
        return RefT<KObject>(src);
    }
    for (WorkList& list : lists_) {
        if (std::string_view(list.name) != Project::FieldBodyProtos) continue;
        const auto equal = [&](const RefT<KObject>& obj) {
            RefT<BodyProto> p{obj};
            if (!p || !detail::protosEqual(*p, *proto)) return false;
            // Recorded on a match, so the next body with this prototype skips the comparison.
            map_[PtrT<KObject>(src)] = PtrT<KObject>(obj);
            return true;
        };
        // Once whole is set, objs includes the objects the list had, and the loop below finds them
        // there.
        if (!list.whole && list.field)
            for (const RefT<KObject>& obj : list.field->get())
                if (equal(obj)) return obj;
        for (const RefT<KObject>& obj : list.objs)
            if (equal(obj)) return obj;
    }
    RefT<KObject> c = copyDataClass(src);
    RefT<BodyProto> clone{c};
    if (!clone) return c;
    {
        // The geometry is shared, never duplicated: the handles go over.
        BodyProto::GeoManager geo(*clone, proto->uuidGeo.get());
        geo.getVtxBuffers() = proto->getVtxBuffers();
        // The buffers are keyed by primitive kind, type and graphic state. The first two stay the
        // same, but the state must become its copy, or the new prototype would refer to a state of
        // the source project.
        for (unsigned prim = 0; prim < 3; ++prim)
            for (const auto& [type, entries] : proto->getIndexBuffers(prim)) {
                BodyProto::GStateBuffers& out = geo.getIndexBuffers(prim)[type];
                for (const auto& [gs, buf] : entries) out[RefT<GState>(copy(RefT<KObject>(gs)))] = buf;
            }
        geo.setAABBBuffer(proto->getAABBBuffer());
        geo.setVCDTriIndexBuffer(proto->getVCDTriIndexBuffer());
        // The changes made through geo are finished with this call, so it follows the last of
        // them.
        geo.commit();
    }
    addToList(Project::FieldBodyProtos, c);
    return c;
}

// With viaDispatch each entry goes through copy() and may meet a registered function; without it
// copyModel() is called directly. Entries without a copy stay as empty ones, so positions match
// the source: A, nothing, B gives A', nothing, B'.
void Context::copyIntoList(const Project& src, const char* name, bool viaDispatch) {
    // The target must be empty: its list becomes the copies, in order.
    if (auto sl = src.findField<MFieldT<FieldTypeRefs>>(name)) {
        const Objects values(sl->get().begin(), sl->get().end());
        Objects copies;
        copies.reserve(values.size());
        for (const RefT<KObject>& v : values) {
            RefT<DataClass> d{v};
            copies.push_back(viaDispatch ? copy(v) : (d ? copyModel(d) : RefT<KObject>()));
        }
        if (auto tl = project_->findField<MFieldT<FieldTypeRefs>>(name)) tl->set(copies);
    } else if (auto spl = src.findField<MFieldT<FieldTypePtrs>>(name)) {
        // The same for a list of plain links: the values are taken out first, since copying may
        // change lists on the way.
        const std::vector<PtrT<KObject>> values(spl->get().begin(), spl->get().end());
        std::vector<PtrT<KObject>> copies;
        copies.reserve(values.size());
        for (const PtrT<KObject>& v : values) {
            RefT<DataClass> d{v};
            copies.emplace_back(viaDispatch ? copy(RefT<KObject>(v)) : (d ? copyModel(d) : RefT<KObject>()));
        }
        if (auto tl = project_->findField<MFieldT<FieldTypePtrs>>(name)) tl->set(copies);
    }
}

// Fills the target project from a library, and that target is the result. It needs a project that
// is itself a Library; otherwise nothing is copied and the result is empty.
RefT<KObject> Context::copyLibrary(const RefT<DataClass>& src) {
    RefT<Library> lib{src};
    RefT<Library> target{project_};
    if (!lib || !target) return {};
    // File paths are plain objects of the library: cloned, never shared.
    {
        Objects paths;
        // Calls copyDataClass() directly, which clones and records the path without the class
        // rules of copyModel(); an empty entry stays empty.
        for (const RefT<KObject>& fp : lib->dataFilePaths.get()) paths.push_back(copyDataClass(RefT<DataClass>(fp)));
        target->dataFilePaths.set(paths);
    }
    // These come before the bodies that use them. The lists are not set here: prototypes wait in
    // their work list, while materials, textures and graphic states go through the manager.
    for (const char* name :
         {Project::FieldMaterials, Project::FieldTextures, Project::FieldGStates, Project::FieldBodyProtos})
        if (auto sl = lib->findField<MFieldT<FieldTypeRefs>>(name)) {
            const Objects values(sl->get().begin(), sl->get().end());
            for (const RefT<KObject>& v : values)
                if (RefT<DataClass> d{v}) copyModel(d);
        }
    for (const char* name :
         {Project::FieldBodies, Project::FieldJoints, Project::FieldSensors, Project::FieldActions,
          Project::FieldBuffers, Project::FieldOperations, Project::FieldObjects, Project::FieldResources})
        copyIntoList(*lib, name, true);
    // Processes take their own class's copy, whatever is registered.
    copyIntoList(*lib, Project::FieldProcesses, false);
    copyIntoList(*lib, Project::FieldProducts, true);
    // The target names the same library files as the source.
    {
        Objects paths;
        // Cloned without a map entry, because copyModel() returns nothing for a LibFilePath.
        for (const RefT<KObject>& fp : lib->libFilePaths.get()) paths.push_back(fp ? fp->clone() : RefT<KObject>());
        target->libFilePaths.set(paths);
    }
    Objects folders;
    for (const RefT<KObject>& f : lib->folders.get()) folders.push_back(copy(f));
    target->folders.set(folders);
    Objects entries;
    for (const RefT<KObject>& e : lib->entries.get()) entries.push_back(copy(e));
    target->entries.set(entries);
    return RefT<KObject>(target);
}

// Builds the state through the manager from copied parts, so the result can be shared with other
// users of the same state. Without a manager it is a clone.
RefT<KObject> Context::copyGState(const RefT<DataClass>& src) {
    if (auto it = map_.find(PtrT<KObject>(src)); it != map_.end()) return RefT<KObject>(it->second);
    RefT<GState> gs{src};
    if (!gs) return copyDataClass(src);
    if (!gStateManager_) {
        RefT<KObject> c = copyDataClass(src);
        if (RefT<GState> cg{c}) {
            // With no project to hold copies of the materials and the texture, the clone goes on
            // using those of the source.
            cg->frontMaterial.set(gs->frontMaterial.FieldPtrDblLink::get());
            cg->backMaterial.set(gs->backMaterial.FieldPtrDblLink::get());
            cg->texture.set(gs->texture.FieldPtrDblLink::get());
        }
        return c;
    }
    // The parts are copied through copy(), so they reach copyPooled() or a registered function and
    // are ready when the state is made.
    RefT<Texture> tex{copy(RefT<KObject>(gs->texture.get()))};
    RefT<Material> back{copy(RefT<KObject>(gs->backMaterial.get()))};
    RefT<Material> front{copy(RefT<KObject>(gs->frontMaterial.get()))};
    RefT<GState> made = gStateManager_->makeGState(gs->name.get(), front, back, tex, gs->front.get(), gs->back.get(),
                                                   gs->lighting.get());
    // Links to the source state now lead to the one the manager returned.
    map_[PtrT<KObject>(src)] = PtrT<KObject>(made);
    return RefT<KObject>(made);
}

// Makes a clone of a material or texture and lets the manager decide which object is used in its
// place.
RefT<KObject> Context::copyPooled(const RefT<DataClass>& src) {
    if (auto it = map_.find(PtrT<KObject>(src)); it != map_.end()) return RefT<KObject>(it->second);
    RefT<KObject> c = copyDataClass(src);
    if (!gStateManager_ || !c) return c;
    RefT<KObject> used;
    if (RefT<Material> m{c})
        used = RefT<KObject>(gStateManager_->get(m));
    else if (RefT<Texture> t{c})
        used = RefT<KObject>(gStateManager_->get(t));
    else
        return c;
    // Overwrites the entry that copyDataClass() made for the clone; otherwise later links would go
    // to the clone instead of the object in use.
    map_[PtrT<KObject>(src)] = PtrT<KObject>(used);
    return used;
}

// Copies the target of a single link and puts the copy into the same field. accept judges the
// copy, after it is made, so a rejected one leaves the link empty but keeps its place in the map.
void Context::copyOwnedLink(const DataClass& src, DataClass& copy, const char* name, bool (*accept)(Ko::Class*)) {
    auto sf = src.findField<FieldT<FieldTypePtr>>(name);
    auto cf = copy.findField<FieldT<FieldTypePtr>>(name);
    if (!sf || !cf) return;
    // this-> is required, as the parameter copy hides the method.
    RefT<KObject> c = this->copy(RefT<KObject>(sf->get()));
    if (c && !accept(c.get())) c = nullptr;
    cf->set(PtrT<KObject>(c));
}

// Copies the entries of a list into the same field of the copy, in order. Rejected copies count as
// empty ones. From A, nothing, B the result has three entries, or two with dropEmpty.
void Context::copyOwnedList(const DataClass& src, DataClass& copy, const char* name, bool (*accept)(Ko::Class*),
                            bool dropEmpty) {
    auto collect = [&](const auto& values) {
        Objects out;
        out.reserve(values.size());
        for (const auto& v : values) {
            RefT<KObject> c = this->copy(RefT<KObject>(v));
            if (c && !accept(c.get())) c = nullptr;
            if (c || !dropEmpty) out.push_back(std::move(c));
        }
        return out;
    };
    // The field may hold owning references or plain links; one collect() serves both, and just the
    // type of the stored values differs.
    if (auto sl = src.findField<MFieldT<FieldTypeRefs>>(name)) {
        auto cl = copy.findField<MFieldT<FieldTypeRefs>>(name);
        if (!cl) return;
        // A copy of the values: copying an entry may change the source list.
        const Objects values(sl->get().begin(), sl->get().end());
        cl->set(collect(values));
    } else if (auto spl = src.findField<MFieldT<FieldTypePtrs>>(name)) {
        auto cpl = copy.findField<MFieldT<FieldTypePtrs>>(name);
        if (!cpl) return;
        const std::vector<PtrT<KObject>> values(spl->get().begin(), spl->get().end());
        const Objects copies = collect(values);
        cpl->set(std::vector<PtrT<KObject>>(copies.begin(), copies.end()));
    }
}

// Unlike copyOwnedLink(), this asks accept about the source's target first. If that is missing or
// of the wrong kind, nothing is copied and the copy's field stays as the clone left it.
void Context::copyLinked(const DataClass& src, DataClass& copy, const char* name, bool (*accept)(Ko::Class*)) {
    auto sf = src.findField<FieldT<FieldTypePtr>>(name);
    if (!sf || !sf->get() || !accept(sf->get().getClass())) return;
    copyOwnedLink(src, copy, name, accept);
}

// Carries out the steps listed for the source's class, in their order. A field that must travel
// with its owner therefore needs an entry in the class facts, not code here.
void Context::copyOwned(const DataClass& src, DataClass& copy) {
    for (const detail::CopyStep& s : detail::getClassFacts(src.getClassId()).copy) {
        switch (s.op) {
            case detail::CopyStep::Linked: copyLinked(src, copy, s.field, s.accept); break;
            case detail::CopyStep::OwnedLink: copyOwnedLink(src, copy, s.field, s.accept); break;
            case detail::CopyStep::OwnedList: copyOwnedList(src, copy, s.field, s.accept, false); break;
            case detail::CopyStep::OwnedListDropEmpty: copyOwnedList(src, copy, s.field, s.accept, true); break;
            case detail::CopyStep::EachEntry:
                if (auto entries = src.findField<MFieldT<FieldTypePtrs>>(s.field)) {
                    const std::vector<PtrT<KObject>> values(entries->get().begin(), entries->get().end());
                    // Just makes the copies, which brings them into the map; the list in the new
                    // object is not written here.
                    for (const PtrT<KObject>& v : values) this->copy(RefT<KObject>(v));
                }
                break;
        }
    }
}

// Queues a cut of a link that leads out of the project. It has to wait, because targets copied in
// the same run have no project until the work lists are stored. The action keeps the copy and the
// project, but name and accept as bare pointers, so both must outlive the queue.
void Context::queueLinkCheck(const RefT<DataClass>& copy, const char* name, bool (*accept)(Ko::Class*)) {
    actions_.push_back([project = project_, copy, name, accept] {
        auto f = copy->findField<FieldT<FieldTypePtr>>(name);
        if (!f) return;
        Ko::Class* target = f->get().getClass();
        // A target of another kind is left alone, even outside the project.
        if (target && accept(target) && !inProject(target, project)) f->set(PtrT<KObject>());
    });
}

// The list form is stricter than the single link: an entry stays only if it is of the accepted
// kind and inside the project, and empty ones go too.
void Context::queueListCheck(const RefT<DataClass>& copy, const char* name, bool (*accept)(Ko::Class*)) {
    actions_.push_back([project = project_, copy, name, accept] {
        auto f = copy->findField<MFieldT<FieldTypePtrs>>(name);
        if (!f) return;
        std::vector<PtrT<KObject>> kept;
        for (const PtrT<KObject>& p : f->get())
            if (p && accept(p.getClass()) && inProject(p.getClass(), project)) kept.push_back(p);
        // Written back just when something was dropped, so a second run changes nothing.
        if (kept.size() != f->getNum()) f->set(kept);
    });
}

void Context::queueChecks(ClassId id, const RefT<DataClass>& copy) {
    for (const detail::LinkCheck& c : detail::getClassFacts(id).checks) {
        if (c.isList)
            queueListCheck(copy, c.field, c.accept);
        else
            queueLinkCheck(copy, c.field, c.accept);
    }
}

// The basic step behind most of the other ways: clone once and record it. What the source owns or
// links to is not followed here; copyModel() adds that.
RefT<KObject> Context::copyDataClass(const RefT<DataClass>& src) {
    if (!src) return {};
    if (auto it = map_.find(PtrT<KObject>(src)); it != map_.end()) return RefT<KObject>(it->second);
    RefT<KObject> c = src->clone();
    map_[PtrT<KObject>(src)] = PtrT<KObject>(PtrT<DataClass>(c));
    return c;
}

RefT<KObject> Context::copyClass(const RefT<Class>& src) { return copyDataClass(RefT<DataClass>(src)); }

} // namespace Copy

// Registering a class again replaces its function. The key is the address of cls, so it must be
// the very object that getClassInfo() returns, and it covers derived classes without an entry of
// their own.
void regCopy(const Ko::Kest::ClassInfo& cls, Copy::Context::CopyFn fn) { detail::copyRegistry()[&cls] = std::move(fn); }

// Empty for an object that is no DataClass as well as for one outside a project.
RefT<Class> findProject(const RefT<Ko::Kest::Object>& obj) {
    RefT<DataClass> dc{obj};
    if (!dc) return {};
    return RefT<Class>(dc->getProject());
}

// Leaves the queued actions to the caller, who has to run them once the copies are in place. With
// no objects there is no context and so no change to the project.
std::vector<RefT<Ko::Kest::Object>> copyObjects(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                                const RefT<Project>& project, CopyPtrMap& map,
                                                DeferredActions& actions) {
    if (objects.empty()) return {};
    return Copy::Context::copy(objects, project, map, actions);
}

// Does the whole job in one call: it copies, then runs the link checks, by which time the copies
// are stored and getProject() gives their final project.
std::vector<RefT<Ko::Kest::Object>> copyObjectsAndFinish(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                                         const RefT<Project>& project) {
    CopyPtrMap map;
    DeferredActions actions;
    std::vector<RefT<Ko::Kest::Object>> copies;
    try {
        copies = copyObjects(objects, project, map, actions);
    } catch (...) {
        // Copies may already sit in the project (a locked collision matrix
        // fails last): their link checks must still cut links out of it.
        for (const auto& action : actions) {
            // Each check is tried on its own, so one failure neither stops the rest nor replaces
            // the first error, which is thrown on below.
            try {
                action();
            } catch (...) {}
        }
        throw;
    }
    for (const auto& action : actions) action();
    return copies;
}

} // namespace Ko::Tesu::Kest
