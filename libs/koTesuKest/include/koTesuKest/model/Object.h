// Object: a structural object of the cell (a machine, a robot, a product),
// grouping bodies, sensors, actions, states and child objects into a tree.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/ScopedConnection.h>
#include <koMath3d/BSphere.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest {

class Action;
class Body;
class Sensor;
class State;

/// Role of an object in the material flow.
enum Role : int { RoleNone = 0, RoleResource = 1, RoleProduct = 2 };

/// Every object of a project is owned by the project's "objects"; the tree
/// links ("children", "parent") do not own. The role comes from the
/// project's "products" and "resources" and passes down to the children and
/// bodies; "role" can only be written through setRole and those lists.
class Object : public Class {
public:
    /// "TesuObject".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldParent;                //!< "parent"
    static const char* const FieldChildren;              //!< "children"
    static const char* const FieldBodies;                //!< "bodies"
    static const char* const FieldSensors;               //!< "sensors"
    static const char* const FieldActions;               //!< "actions"
    static const char* const FieldRole;                  //!< "role"
    static const char* const FieldProjectBackFields[2];  //!< {"objects"}
    static const char* const FieldParentBackFields[1];   //!< none
    static const char* const FieldChildrenBackFields[2]; //!< {"parent"}
    static const char* const FieldBodiesBackFields[2];   //!< {"object"}
    static const char* const FieldSensorsBackFields[2];  //!< {"object"}
    static const char* const FieldActionsBackFields[2];  //!< {"object"}

    Object();
    /// "name" and "comment"; no relations, role 0.
    Object(const Object& src);
    ~Object() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    /// Writes "role" (which passes it on to the subtree).
    void setRole(Role r);
    /// The bounds of the bodies and children; not valid when they bound
    /// nothing.
    BSphereT<float>& getBSphere();

    FieldPtrDblLinkT<Class> project;    //!< back side of the project's "objects"
    FieldPtrDblLink parent;             //!< the object, project or library entry that lists this one
    MFieldPtrDblLinkT<Object> children; //!< child objects
    MFieldPtrDblLinkT<Body> bodies;     //!< bodies of the object
    MFieldPtrDblLinkT<Sensor> sensors;  //!< sensors of the object
    MFieldPtrDblLinkT<Action> actions;  //!< actions of the object
    Ko::Kest::FieldInt role;            //!< Role (not saved)
    MFieldRefDblLinkT<State> states;    //!< owned states

    /// Emitted when the bounding sphere becomes out of date.
    SignalT<SigVoidData> sigBoundSet;

private:
    void init();
    void onChildrenSigCanReplace(const MFieldPtrDblLink::SigCanReplaceData& data);
    void onListSigReplace(const MFieldPtrDblLink::SigReplaceData& data, bool children);
    void onRoleSigCanSet(const Ko::Kest::FieldInt::SigCanSetData& data);
    void onRoleSigSet(const Ko::Kest::FieldInt::SigSetData& data);
    void onChildSigBoundSet();

    bool boundsChanged_ = false;
    BSphereT<float> bSphere_;
    std::vector<Ko::Kest::ScopedConnection> bodyConns_;
    std::vector<Ko::Kest::ScopedConnection> childConns_;
};

/// Calls `visit` for `root` and every object below it, depth first, each
/// object before its children in their order; `visit` returns whether to go
/// below the object it was given. The walk keeps a stack of its own: a tree
/// may be far deeper than a thread's stack has frames. `O` is Object or
/// const Object.
template <class O, class Visit>
void visitObjectTree(O& root, Visit&& visit) {
    std::vector<O*> stack{&root};
    while (!stack.empty()) {
        O& object = *stack.back();
        stack.pop_back();
        if (!visit(object)) continue;
        for (std::uint64_t i = object.children.getNum(); i-- > 0;)
            if (O* child = object.children.get(i).get()) stack.push_back(child);
    }
}

} // namespace Ko::Tesu::Kest
