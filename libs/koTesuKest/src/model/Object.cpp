// Scene objects: the tree of children, the role that the project's product
// and resource lists give, and the bounds of their bodies.
#include <koTesuKest/model/Object.h>

#include <koKest/CloneOf.h>
#include <koKest/Error.h>
#include <koTesuKest/automation/Action.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Error.h>

#include <iterator>
#include <vector>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo Object::classInfo = {&Class::classInfo, "TesuObject"};
const char* const Object::FieldParent = "parent";
const char* const Object::FieldChildren = "children";
const char* const Object::FieldBodies = "bodies";
const char* const Object::FieldSensors = "sensors";
const char* const Object::FieldActions = "actions";
const char* const Object::FieldRole = "role";
const char* const Object::FieldProjectBackFields[2] = {"objects", nullptr};
const char* const Object::FieldParentBackFields[1] = {nullptr};
const char* const Object::FieldChildrenBackFields[2] = {"parent", nullptr};
const char* const Object::FieldBodiesBackFields[2] = {"object", nullptr};
const char* const Object::FieldSensorsBackFields[2] = {"object", nullptr};
const char* const Object::FieldActionsBackFields[2] = {"object", nullptr};

namespace {

/// Bit 0 of an object's flags allows writing its role.
constexpr std::uint32_t FlagRoleWrite = 1;

/// Holds the role permission of `obj` for one write and restores the bit.
class RoleWrite {
public:
    explicit RoleWrite(Object& obj) : obj_(obj), had_(obj.testFlags(FlagRoleWrite)) { obj.setFlags(FlagRoleWrite); }
    ~RoleWrite() { obj_.setFlags(FlagRoleWrite, had_); }
    RoleWrite(const RoleWrite&) = delete;
    RoleWrite& operator=(const RoleWrite&) = delete;

private:
    Object& obj_;
    bool had_;
};

} // namespace

#define KO_OBJECT_FIELDS                                                                                               \
    project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),                                        \
        parent(*this, FieldParent, FieldParentBackFields, Field::FlagTransient),                                       \
        children(*this, FieldChildren, FieldChildrenBackFields, 0),                                                    \
        bodies(*this, FieldBodies, FieldBodiesBackFields, 0), sensors(*this, FieldSensors, FieldSensorsBackFields, 0), \
        actions(*this, FieldActions, FieldActionsBackFields, 0),                                                       \
        role(*this, FieldRole, Field::FlagTransient, RoleNone), states(*this, FieldStates, FieldStatesBackFields, 0)

Object::Object() : KO_OBJECT_FIELDS { init(); }

Object::Object(const Object& src) : Class(src), KO_OBJECT_FIELDS, boundsChanged_(true) {
    clearFlags(FlagRoleWrite);
    init();
}

#undef KO_OBJECT_FIELDS

Object::~Object() = default;

void Object::init() {
    unlinkOnLeave(project);
    // The slots live as long as the fields, members of this object.
    children.sigCanReplace.connect(
        [this](const MFieldPtrDblLink::SigCanReplaceData& d) { onChildrenSigCanReplace(d); });
    children.sigReplace.connect([this](const MFieldPtrDblLink::SigReplaceData& d) { onListSigReplace(d, true); });
    bodies.sigReplace.connect([this](const MFieldPtrDblLink::SigReplaceData& d) { onListSigReplace(d, false); });
    role.sigCanSet.connect([this](const Ko::Kest::FieldInt::SigCanSetData& d) { onRoleSigCanSet(d); });
    role.sigSet.connect([this](const Ko::Kest::FieldInt::SigSetData& d) { onRoleSigSet(d); });
}

const Ko::Kest::ClassInfo& Object::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Object::clone() const { return Ko::Kest::cloneOf(*this); }

ClassId Object::getClassId() const { return ClassId::Object; }

RefT<DataClass> Object::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

void Object::setRole(Role r) {
    RoleWrite allow(*this);
    role.set(r);
}

void Object::onChildrenSigCanReplace(const MFieldPtrDblLink::SigCanReplaceData& data) {
    // An ancestor lists a child: new children without children of their own
    // can only be this object. A tree loaded or built from its root adds such
    // leaves, and a deep one then costs no walk to its root per child.
    bool leaves = true;
    for (std::uint64_t k = 0; k < data.numNew && leaves; ++k)
        if (const auto* obj = dynamic_cast<const Object*>(data.values[k].getClass()))
            leaves = obj->children.getNum() == 0;
    for (Object* cur = this; cur; cur = leaves ? nullptr : dynamic_cast<Object*>(cur->parent.get().getClass()))
        for (std::uint64_t k = 0; k < data.numNew; ++k)
            if (data.values[k].getClass() == cur) throw ErrorClassLocked(*cur);
}

void Object::onListSigReplace(const MFieldPtrDblLink::SigReplaceData& data, bool isChildren) {
    std::vector<Ko::Kest::ScopedConnection>& conns = isChildren ? childConns_ : bodyConns_;
    const MFieldPtrDblLink& list = isChildren ? static_cast<const MFieldPtrDblLink&>(children) : bodies;
    const bool wasChanged = boundsChanged_;
    const std::uint64_t p = data.index;
    for (std::uint64_t k = data.numOld; k-- > 0;) {
        if (p + k < conns.size()) conns[p + k].disconnect();
        Ko::Class* old = data.oldValues ? data.oldValues[k].getClass() : nullptr;
        if (isChildren) {
            if (auto* child = dynamic_cast<Object*>(old)) {
                child->setRole(RoleNone);
                boundsChanged_ = true;
            }
        } else if (dynamic_cast<Body*>(old)) {
            boundsChanged_ = true;
        }
    }
    const std::uint64_t pos = std::min<std::uint64_t>(p, conns.size());
    if (data.numOld > data.numNew) {
        const std::uint64_t end = std::min<std::uint64_t>(pos + (data.numOld - data.numNew), conns.size());
        conns.erase(conns.begin() + std::ptrdiff_t(pos), conns.begin() + std::ptrdiff_t(end));
    } else if (data.numNew > data.numOld) {
        const std::uint64_t at = std::min<std::uint64_t>(pos + data.numOld, conns.size());
        // One insert for the whole run: one emplace per new entry moved every
        // later connection once per entry, a whole list set at once in time
        // growing with the square of its length.
        std::vector<Ko::Kest::ScopedConnection> fresh(data.numNew - data.numOld);
        conns.insert(conns.begin() + std::ptrdiff_t(at), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    }
    for (std::uint64_t i = p; i < p + data.numNew && i < list.getNum(); ++i) {
        Ko::Class* value = list.get(i).getClass();
        if (isChildren) {
            if (auto* child = dynamic_cast<Object*>(value)) {
                child->setRole(Role(role.get()));
                boundsChanged_ = true;
                conns[i] = child->sigBoundSet.connect([this](const SigVoidData&) { onChildSigBoundSet(); });
            }
        } else if (auto* body = dynamic_cast<Body*>(value)) {
            body->role.set(role.get());
            boundsChanged_ = true;
            conns[i] = body->sigBoundSet.connect([this](const SigVoidData&) { onChildSigBoundSet(); });
        }
    }
    if (!wasChanged && boundsChanged_) sigBoundSet.emit(SigVoidData());
}

void Object::onRoleSigCanSet(const Ko::Kest::FieldInt::SigCanSetData& data) {
    if (!testFlags(FlagRoleWrite)) throw Ko::Kest::ErrorFieldLocked(role);
    if (unsigned(data.value) >= 3) throw Ko::Kest::ErrorWrongValue(role);
}

void Object::onRoleSigSet(const Ko::Kest::FieldInt::SigSetData& data) {
    if (data.oldValue == role.get()) return;
    // The role reaches the whole subtree, depth first, each object's children
    // before its bodies. Handed on from handler to handler, a deep tree would
    // take a stack frame per level: the outermost handler walks the subtree
    // with a stack of its own, and the handlers its writes run only tell it
    // which objects changed.
    thread_local std::vector<Object*>* changed = nullptr;
    if (changed) {
        changed->push_back(this);
        return;
    }
    struct Level {
        Object* obj;
        std::size_t next; //!< the next child to set
    };
    std::vector<Object*> found;
    std::vector<Level> levels{{this, 0}};
    struct Collect {
        explicit Collect(std::vector<Object*>& into) { changed = &into; }
        ~Collect() { changed = nullptr; }
        Collect(const Collect&) = delete;
        Collect& operator=(const Collect&) = delete;
    } collect(found);
    const auto descend = [&] {
        // Objects that other handlers changed on the way come after the one
        // set, in the order their roles changed.
        for (std::size_t i = found.size(); i-- > 0;) levels.push_back({found[i], 0});
        found.clear();
    };
    while (!levels.empty()) {
        Object& obj = *levels.back().obj;
        const Role r = Role(obj.role.get());
        const auto& kids = obj.children.get();
        std::size_t& next = levels.back().next;
        if (next < kids.size()) {
            auto* child = dynamic_cast<Object*>(kids[next++].getClass());
            if (!child) continue;
            child->setRole(r);
            descend();
            continue;
        }
        levels.pop_back();
        for (const auto& v : obj.bodies.get())
            if (auto* body = dynamic_cast<Body*>(v.getClass())) {
                body->role.set(r);
                descend();
            }
    }
}

void Object::onChildSigBoundSet() {
    const bool was = boundsChanged_;
    boundsChanged_ = true;
    if (!was) sigBoundSet.emit(SigVoidData());
}

BSphereT<float>& Object::getBSphere() {
    if (!boundsChanged_) return bSphere_;
    // The changed children's bounds first, from the bottom up, with a stack
    // of its own rather than a frame per level of a deep tree; each object
    // then merges its bodies' and its children's spheres in their order.
    struct Level {
        Object* obj;
        std::size_t next; //!< the next child to look at
    };
    std::vector<Level> levels{{this, 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        Object& obj = *level.obj;
        const auto& kids = obj.children.get();
        if (level.next < kids.size()) {
            auto* child = dynamic_cast<Object*>(kids[level.next++].getClass());
            if (child && child->boundsChanged_) levels.push_back({child, 0});
            continue;
        }
        obj.bSphere_ = BSphereT<float>();
        for (const auto& v : obj.bodies.get())
            if (auto* body = dynamic_cast<Body*>(v.getClass())) obj.bSphere_.add(body->getBSphere());
        for (const auto& v : kids)
            if (auto* child = dynamic_cast<Object*>(v.getClass())) obj.bSphere_.add(child->bSphere_);
        obj.boundsChanged_ = false;
        levels.pop_back();
    }
    return bSphere_;
}

} // namespace Ko::Tesu::Kest
