// The walk that writes a product, process or resource path: from the object
// up through what holds it (the scene object or the project that lists it,
// the body of a frame or joint, the resource of a buffer, the parent of an
// operation), each step adding the object's position in its holder's list.
// A walk that meets an object twice (a cycle of a hand-edited file) fails.
#include <koTesuKest/automation/PPRPath.h>

#include "ModelWalk.h"

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/Joint.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

namespace Ko::Tesu::Kest {

namespace {

using detail::Kind;
using detail::linkOf;
using detail::WalkGuard;

// Writes a path from the top down although the walk goes up: each call first recurses to the
// holder, the topmost object assigns path_, and the steps are appended as the calls return. For a
// joint of a product's body the order is project, position in products, position in bodies,
// position in joints. An instance is meant for one path.
class PPRPath {
public:
    explicit PPRPath(Ko::Kest::Path& path) : path_(path) {}

    // Enter and leave must stay paired around dispatch, so the guard holds just the chain being
    // walked. When enter refuses, nothing was remembered, and calling leave would remove the entry
    // of an outer call.
    bool of(const Class& x) {
        if (!guard_.enter(&x)) return false;
        const bool ok = dispatch(x);
        guard_.leave();
        return ok;
    }

private:
    // Chooses the holder by the walk group of the exact class id. The static_cast for Kind::Object
    // relies on the class facts giving that group only to scene objects.
    bool dispatch(const Class& x) {
        switch (detail::kindOf(x.getClassId())) {
            // The root step assigns rather than appends, which discards whatever the caller's path
            // held before.
            case Kind::Project: path_ = Ko::Kest::Path(x); return true;
            case Kind::Object: return object(static_cast<const Ko::Tesu::Kest::Object&>(x));
            case Kind::Body: return ownedOrProject(x, Body::FieldObject, Object::FieldBodies);
            case Kind::Frame: {
                const Body* body = linkOf<Body>(x, Frame::FieldRefCS);
                return !body || below(*body, Body::FieldFrames, x);
            }
            case Kind::Joint: {
                const Body* body = linkOf<Body>(x, Joint::FieldBody1);
                // The second body counts only if the first link names no body. Once a body is
                // chosen, a joint missing from its list fails; neither the other body nor the
                // project is tried.
                if (!body) body = linkOf<Body>(x, Joint::FieldBody2);
                if (body) return below(*body, Body::FieldJoints, x);
                return belowProject(x, Project::FieldJoints);
            }
            case Kind::Buffer: {
                // Read as a general Class so that an empty link, which means the project's list,
                // can be told from a resource that is neither body nor frame, which fails.
                const auto* res = linkOf<Class>(x, Buffer::FieldResource);
                if (!res) return belowProject(x, Project::FieldBuffers);
                if (!dynamic_cast<const Body*>(res) && !dynamic_cast<const Frame*>(res)) return false;
                return below(*res, Body::FieldBuffers, x);
            }
            case Kind::Script:
            case Kind::Ctrl: return ownedOrProject(x, Body::FieldObject, Project::FieldActions);
            case Kind::Sensor: return ownedOrProject(x, Body::FieldObject, Project::FieldSensors);
            case Kind::Operation: {
                // The parent link, not the project link, decides here, so an operation without a
                // parent has no path. A process inside a process works through recursion, adding
                // one "operations" step per level.
                const auto* parent = linkOf<Class>(x, Operation::FieldParent);
                if (parent && parent->getClassId() == ClassId::Process)
                    return below(*parent, Process::FieldOperations, x);
                if (parent && parent->getClassId() == ClassId::Project)
                    return below(*parent, Project::FieldProcesses, x);
                return false;
            }
            case Kind::PortDrv: {
                const auto* project = linkOf<Class>(x, DataClass::FieldProject);
                return project && project->getClassId() == ClassId::Project &&
                       below(*project, Project::FieldPortDrvs, x);
            }
            case Kind::InPort:
            case Kind::OutPort: {
                const auto* parent = linkOf<Class>(x, StateBase::FieldParent);
                if (!parent) return false;
                const char* list =
                    x.getClassId() == ClassId::InPort ? PortDrv::FieldInputPorts : PortDrv::FieldOutputPorts;
                // The port's position first, then the parent's path.
                const PtrT<Ko::Kest::MFieldRefs> ports = parent->findField<Ko::Kest::MFieldRefs>(list);
                if (!ports) return false;
                const std::uint64_t i = ports->findIndex(&x);
                // An index at or past the list's length means the port was not found. Testing this
                // first leaves path_ untouched for an unlisted port.
                if (i >= ports->getNum() || !of(*parent)) return false;
                path_.pushValue(*ports, i);
                return true;
            }
            default: return false;
        }
    }

    /// The path of `upper` plus x's position in upper's list `listName`.
    bool below(const Class& upper, const char* listName, const Class& x) {
        // The holder's path has to be complete before the push, because pushValue appends to what
        // is there.
        if (!of(upper)) return false;
        return push(upper, listName, x);
    }

    bool push(const Class& upper, const char* listName, const Class& x) {
        const Ko::Kest::MField* list = detail::listOf(upper, listName);
        if (!list) return false;
        // Stays NoIndex if the list is of neither type or lacks x, and the range check below then
        // rejects it. With 3 entries, indices 0 to 2 pass.
        std::uint64_t i = Ko::Kest::NoIndex;
        if (const auto* ptrs = dynamic_cast<const Ko::Kest::MFieldPtrs*>(list)) i = ptrs->findIndex(&x);
        if (const auto* refs = dynamic_cast<const Ko::Kest::MFieldRefs*>(list)) i = refs->findIndex(&x);
        if (i >= list->getNum()) return false;
        path_.pushValue(const_cast<Ko::Kest::MField&>(*list), i);
        return true;
    }

    /// Below the scene object in `ownerField`, else below the project.
    bool ownedOrProject(const Class& x, const char* ownerField, const char* listName) {
        // An owner settles the matter: if its list lacks x the walk fails and does not fall back
        // to the project's list.
        if (const auto* owner = linkOf<Ko::Tesu::Kest::Object>(x, ownerField)) {
            const char* ownerList = listName;
            // A scene object lists bodies, actions and sensors under the
            // same names as the project.
            return below(*owner, ownerList, x);
        }
        return belowProject(x, listName);
    }

    bool belowProject(const Class& x, const char* listName) {
        const auto* project = linkOf<Class>(x, DataClass::FieldProject);
        return project && below(*project, listName, x);
    }

    bool object(const Ko::Tesu::Kest::Object& x) {
        const auto* parent = dynamic_cast<const Class*>(x.parent.get().getClass());
        if (!parent) return false;
        switch (parent->getClassId()) {
            case ClassId::Object: return below(*parent, Object::FieldChildren, x);
            case ClassId::Project:
                // The project's path is written before the role is looked at. An object with role
                // RoleNone adds no step, so its result is the project's path alone.
                if (!of(*parent)) return false;
                switch (x.role.get()) {
                    case RoleNone: return true;
                    case RoleResource: return push(*parent, Project::FieldResources, x);
                    case RoleProduct: return push(*parent, Project::FieldProducts, x);
                    default: return false;
                }
            // An object held by a library entry is a root of its own, like a project, and the path
            // starts at it.
            case ClassId::LibEntry: path_ = Ko::Kest::Path(x); return true;
            default: return false;
        }
    }

    Ko::Kest::Path& path_;
    WalkGuard guard_;
};

} // namespace

// Returns false for a null object without touching the path. After any other failure the path may
// already hold the holder's part, so callers should use it only on true.
bool makePPRPath(Ko::Kest::Path& path, const RefT<Class>& object) {
    if (!object) return false;
    return PPRPath(path).of(*object);
}

} // namespace Ko::Tesu::Kest
