// Copying graphs of simulation-model objects into a project.
#include <koTesuKest/edit/Copy.h>

#include <koKest/Copy.h>
#include <koTesuKest/automation/Action.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GStateManager.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Object.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace Ko::Tesu::Kest {

namespace detail {

using CopyRegistry = std::map<const Ko::Kest::ClassInfo*, Copy::Context::CopyFn>;

CopyRegistry& copyRegistry() {
    static CopyRegistry registry;
    return registry;
}

// Weak links of a class that the copy re-points to the copies of their
// targets; the entries of the base classes are included.
struct MappedFields {
    ClassId id;
    std::initializer_list<const char*> fields;
    bool trackEnds = false;
};

const MappedFields mappedFields[] = {
    {ClassId::Body, {"snapJoints"}},
    {ClassId::Track, {"snapJoints"}},
    {ClassId::Buffer, {"resource"}},
    {ClassId::CtrlConveyor, {"track"}},
    {ClassId::CtrlJointAttach, {"body"}},
    {ClassId::CtrlJointAxis, {"joint"}},
    {ClassId::CtrlJointTrack, {"joint"}},
    {ClassId::CtrlTrackAttach, {"track"}},
    {ClassId::CtrlJointValue, {"joints"}},
    {ClassId::CtrlSetValue, {"nodes"}},
    {ClassId::CtrlTrackMatch, {}, true},
    {ClassId::CtrlTrackSwitch, {}, true},
    {ClassId::JointAttach, {"body1", "body2", "snapBodies"}},
    {ClassId::JointFix, {"body1", "body2"}},
    {ClassId::JointPrismatic, {"body1", "body2"}},
    {ClassId::JointRevolute, {"body1", "body2"}},
    {ClassId::JointTrack, {"body1", "body2"}},
    {ClassId::Source, {"product"}},
    // The clone leaves the products empty; the copy keeps them.
    {ClassId::Disassembly, {"products"}},
    {ClassId::SensorBuffer, {"buffer", "buffers"}},
    {ClassId::SensorDistance, {"body", "bodies"}},
    {ClassId::SensorTrack, {"track", "joints"}},
    {ClassId::SensorVolumeCollision, {"body", "bodies"}},
    {ClassId::ActionScriptDefineNode, {"object"}},
    // The node links follow the copied objects too, so a copied define
    // never names a node of the source.
    {ClassId::ActionScriptDefineState, {"object", "objectDefault", "node", "nodeDefault"}},
};

const MappedFields* findMappedFields(ClassId id) {
    for (const MappedFields& m : mappedFields)
        if (m.id == id) return &m;
    return nullptr;
}

// The project list that holds top-level objects of the class of `obj`.
const char* projectListOf(const Ko::Kest::Object& obj) {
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

Context::Context(const RefT<Project>& project, CopyPtrMap& map, DeferredActions& actions)
    : project_(project), map_(map), actions_(actions) {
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
        WorkList list{name, {}, {}};
        if (project_) {
            list.field = project_->findField<MFieldT<FieldTypeRefs>>(name);
            if (list.field) list.objs.assign(list.field->get().begin(), list.field->get().end());
        }
        lists_.push_back(std::move(list));
    }
}

Context::~Context() = default;

void Context::end() { gStateManager_.reset(); }

Context::Objects Context::copy(const Objects& objects, const RefT<Project>& project, CopyPtrMap& map,
                               DeferredActions& actions) {
    Context ctx(project, map, actions);
    Objects copies = ctx.copy(objects);
    ctx.end();
    return copies;
}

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
    const std::uint64_t n = list.field->getNum();
    if (n >= list.objs.size()) return;
    // Only the new copies; what the list holds now stays where it is.
    const std::vector<RefT<KObject>> added(list.objs.begin() + static_cast<std::ptrdiff_t>(n), list.objs.end());
    list.field->replace(n, 0, added);
}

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

RefT<KObject> Context::copy(const RefT<KObject>& obj) {
    if (!obj) return {};
    const detail::CopyRegistry& registry = detail::copyRegistry();
    for (const Ko::Kest::ClassInfo* info = &obj->getClassInfo(); info; info = info->base) {
        auto it = registry.find(info);
        if (it == registry.end()) continue;
        if (it->second) return it->second(obj, *this);
        break;
    }
    if (RefT<DataClass> dc{obj}; dc) {
        const auto id = static_cast<std::int32_t>(dc->getClassId());
        if (id >= 0 && id < NumClassIds) return copyModel(dc);
    }
    return copyPlain(obj);
}

RefT<KObject> Context::copyPlain(const RefT<KObject>& obj) {
    if (auto it = map_.find(PtrT<KObject>(obj)); it != map_.end()) return RefT<KObject>(it->second);
    Ko::Kest::Copy::Context plain;
    RefT<KObject> c = plain.copy(*obj);
    plain.end();
    map_[PtrT<KObject>(obj)] = PtrT<KObject>(c);
    return c;
}

RefT<KObject> Context::copyModel(const RefT<DataClass>& src) {
    const ClassId id = src->getClassId();
    switch (id) {
        case ClassId::Project:
        case ClassId::GPrim:
        case ClassId::LibFilePath:
        case ClassId::Library:
            // Projects and what only a project holds are never copied.
            return {};
        default: break;
    }
    const bool known = map_.count(PtrT<KObject>(src)) != 0;
    RefT<KObject> c = dynamic_cast<const PortDrv*>(src.get()) ? copyPortDrv(src) : copyDataClass(src);
    RefT<DataClass> cd{c};
    if (!cd) return c;
    if (!known) {
        if (const char* list = detail::projectListOf(*cd)) addToList(list, c);
        copyOwned(*src, *cd);
    }
    // Queued on every call: running a check twice cuts what it cuts once.
    queueChecks(id, cd);
    return c;
}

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
            const Objects ports(cl->get().begin(), cl->get().end());
            const std::uint64_t n = std::min<std::uint64_t>(sl->getNum(), ports.size());
            for (std::uint64_t i = 0; i < n; ++i)
                if (sl->get(i)) map_[PtrT<KObject>(sl->get(i))] = PtrT<KObject>(ports[i]);
            // The object copy turns a dynamic relation list into a plain one,
            // so the copied ports would name no driver: the copy gets a
            // relation list like the source's, which links them.
            auto rel = src->findField<MFieldRefDblLink>(name);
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

template <class T>
bool isA(Ko::Class* obj) {
    return dynamic_cast<T*>(obj) != nullptr;
}

// Whether obj lies in `project` (both may be empty).
bool inProject(Ko::Class* obj, const RefT<Project>& project) {
    auto* dc = dynamic_cast<DataClass*>(obj);
    return dc && dc->getProject().get() == static_cast<DataClass*>(project.get());
}

} // namespace

void Context::copyOwnedLink(const DataClass& src, DataClass& copy, const char* name, bool (*accept)(Ko::Class*)) {
    auto sf = src.findField<FieldT<FieldTypePtr>>(name);
    auto cf = copy.findField<FieldT<FieldTypePtr>>(name);
    if (!sf || !cf) return;
    RefT<KObject> c = this->copy(RefT<KObject>(sf->get()));
    if (c && !accept(c.get())) c = nullptr;
    cf->set(PtrT<KObject>(c));
}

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

void Context::copyOwned(const DataClass& src, DataClass& copy) {
    switch (src.getClassId()) {
        case ClassId::ActionScriptFile:
        case ClassId::ActionScriptText: copyOwnedList(src, copy, "defines", &isA<ActionScriptDefine>, false); return;
        case ClassId::CtrlTrackMatch:
        case ClassId::CtrlTrackSwitch: copyOwnedList(src, copy, "trackEnds", &isA<TrackEnd>, true); return;
        case ClassId::Process: copyOwnedList(src, copy, "operations", &isA<Operation>, false); break;
        default: break;
    }
    if (!dynamic_cast<const Operation*>(&src)) return;
    // Buffers go with their operations; a Process takes its own buffer
    // lists along like every other operation.
    copyOwnedLink(src, copy, "inBuf", &isA<Buffer>);
    copyOwnedList(src, copy, "inBufs", &isA<Buffer>, false);
    copyOwnedLink(src, copy, "outBuf", &isA<Buffer>);
    copyOwnedList(src, copy, "outBufs", &isA<Buffer>, false);
}

void Context::queueLinkCheck(const RefT<DataClass>& copy, const char* name, bool (*accept)(Ko::Class*)) {
    actions_.push_back([project = project_, copy, name, accept] {
        auto f = copy->findField<FieldT<FieldTypePtr>>(name);
        if (!f) return;
        Ko::Class* target = f->get().getClass();
        if (target && accept(target) && !inProject(target, project)) f->set(PtrT<KObject>());
    });
}

void Context::queueListCheck(const RefT<DataClass>& copy, const char* name, bool (*accept)(Ko::Class*)) {
    actions_.push_back([project = project_, copy, name, accept] {
        auto f = copy->findField<MFieldT<FieldTypePtrs>>(name);
        if (!f) return;
        std::vector<PtrT<KObject>> kept;
        for (const PtrT<KObject>& p : f->get())
            if (p && accept(p.getClass()) && inProject(p.getClass(), project)) kept.push_back(p);
        if (kept.size() != f->getNum()) f->set(kept);
    });
}

void Context::queueChecks(ClassId id, const RefT<DataClass>& copy) {
    switch (id) {
        case ClassId::CtrlConveyor:
        case ClassId::CtrlTrackAttach: queueLinkCheck(copy, "track", &isA<Track>); break;
        case ClassId::CtrlJointAttach: queueLinkCheck(copy, "body", &isA<Body>); break;
        case ClassId::CtrlJointAxis:
        case ClassId::CtrlJointTrack: queueLinkCheck(copy, "joint", &isA<Joint>); break;
        case ClassId::CtrlJointValue: queueListCheck(copy, "joints", &isA<Joint>); break;
        case ClassId::CtrlSetValue: queueListCheck(copy, "nodes", &isA<Class>); break;
        case ClassId::SensorBuffer:
            queueLinkCheck(copy, "buffer", &isA<Buffer>);
            queueListCheck(copy, "buffers", &isA<Buffer>);
            break;
        case ClassId::SensorDistance:
        case ClassId::SensorVolumeCollision:
            queueLinkCheck(copy, "body", &isA<Body>);
            queueListCheck(copy, "bodies", &isA<Body>);
            break;
        case ClassId::SensorTrack:
            queueLinkCheck(copy, "track", &isA<Track>);
            queueListCheck(copy, "joints", &isA<JointTrack>);
            break;
        default: break;
    }
}

RefT<KObject> Context::copyDataClass(const RefT<DataClass>& src) {
    if (!src) return {};
    if (auto it = map_.find(PtrT<KObject>(src)); it != map_.end()) return RefT<KObject>(it->second);
    RefT<KObject> c = src->clone();
    map_[PtrT<KObject>(src)] = PtrT<KObject>(PtrT<DataClass>(c));
    return c;
}

RefT<KObject> Context::copyClass(const RefT<Class>& src) { return copyDataClass(RefT<DataClass>(src)); }

PtrT<KObject> Context::mapPtr(const PtrT<KObject>& ptr) const {
    if (!ptr) return {};
    if (auto it = map_.find(ptr); it != map_.end()) return it->second;
    return ptr;
}

void Context::mapPtrs(const FieldT<FieldTypePtr>& src, FieldT<FieldTypePtr>& copy) { copy.set(mapPtr(src.get())); }

void Context::mapPtrs(const MFieldT<FieldTypePtrs>& src, MFieldT<FieldTypePtrs>& copy) {
    std::vector<PtrT<KObject>> mapped;
    mapped.reserve(src.getNum());
    for (const PtrT<KObject>& p : src.get())
        if (PtrT<KObject> m = mapPtr(p)) mapped.push_back(std::move(m));
    copy.set(mapped);
}

void Context::mapField(const DataClass& src, DataClass& copy, const char* name) {
    if (auto s = src.findField<FieldT<FieldTypePtr>>(name)) {
        if (auto c = copy.findField<FieldT<FieldTypePtr>>(name)) mapPtrs(*s, *c);
    } else if (auto sl = src.findField<MFieldT<FieldTypePtrs>>(name)) {
        if (auto cl = copy.findField<MFieldT<FieldTypePtrs>>(name)) mapPtrs(*sl, *cl);
    }
}

void Context::mapTrackEnds(DataClass& copy) {
    auto ends = copy.findField<MFieldT<FieldTypeRefs>>("trackEnds");
    if (!ends) return;
    // The list may change while its ends are re-pointed; walk a snapshot.
    const std::vector<RefT<KObject>> snapshot(ends->get().begin(), ends->get().end());
    for (const RefT<KObject>& e : snapshot)
        if (RefT<TrackEnd> end{e}; end) mapField(*end, *end, "track");
}

void Context::mapPtrs(const DataClass& src, DataClass& copy) {
    const detail::MappedFields* m = detail::findMappedFields(src.getClassId());
    if (!m) return;
    for (const char* name : m->fields) mapField(src, copy, name);
    if (m->trackEnds) mapTrackEnds(copy);
}

void Context::mapPtrs() {
    // Pairs of earlier calls over the same map take part too.
    std::vector<std::pair<RefT<DataClass>, RefT<DataClass>>> pairs;
    pairs.reserve(map_.size());
    for (const auto& [src, c] : map_) {
        RefT<DataClass> s{src};
        RefT<DataClass> cp{c};
        if (s && cp) pairs.emplace_back(std::move(s), std::move(cp));
    }
    for (const auto& [s, c] : pairs) mapPtrs(*s, *c);
}

void Context::mapVCD() {
    if (!project_) return;
    std::map<std::uint64_t, std::uint64_t> index;
    RefT<Project> srcProject;
    for (const auto& [src, c] : map_) {
        RefT<Body> s{src};
        RefT<Body> cb{c};
        if (!s || !cb) continue;
        RefT<Project> p{s->getProject()};
        if (!p) continue;
        if (!srcProject)
            srcProject = p;
        else if (srcProject != p)
            continue;
        if (cb->getProject().get() == static_cast<DataClass*>(project_.get())) index[s->getI()] = cb->getI();
    }
    if (!srcProject || index.empty()) return;
    const bool libIntoProject = dynamic_cast<Library*>(srcProject.get()) && !dynamic_cast<Library*>(project_.get());
    const MatrixT<bool>& srcMat = srcProject->getVCDMatrix();
    const MatrixT<bool>& srcLib = libIntoProject ? srcProject->getVCDMatrix() : srcProject->getLibVCDMatrix();
    VCDMatrixManager mgr(*project_);
    for (const auto& [a, b] : index)
        for (const auto& [d, c] : index) {
            mgr.set(b, c, srcMat.get(a, d));
            mgr.setLib(b, c, srcLib.get(a, d));
        }
    mgr.commit();
}

} // namespace Copy

void regCopy(const Ko::Kest::ClassInfo& cls, Copy::Context::CopyFn fn) { detail::copyRegistry()[&cls] = std::move(fn); }

RefT<Class> findProject(const RefT<Ko::Kest::Object>& obj) {
    RefT<DataClass> dc{obj};
    if (!dc) return {};
    return RefT<Class>(dc->getProject());
}

std::vector<RefT<Ko::Kest::Object>> copyObjects(const std::vector<RefT<Ko::Kest::Object>>& objects,
                                                const RefT<Project>& project, CopyPtrMap& map,
                                                DeferredActions& actions) {
    if (objects.empty()) return {};
    return Copy::Context::copy(objects, project, map, actions);
}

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
