// Scene object nodes: the groups of bodies, sensors and controllers.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/kinematics/Role.h>
#include <koTesuSim/project/NodeList.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Sim {

/// A scene object node; values of type "object" (25) point to it. It groups
/// bodies, sensors, controllers and child objects as a product prototype or
/// a resource.
class Object : public Node {
public:
    static const char* const StateBodies;   //!< "bodies"
    static const char* const StateChildren; //!< "children"
    static const char* const StateCtrls;    //!< "ctrls"
    static const char* const StateParent;   //!< "parent"
    static const char* const StateRole;     //!< "role"
    static const char* const StateSensors;  //!< "sensors"

    /// Handler-guard bits of the flags word: set while the handler of the
    /// state runs.
    static constexpr std::uint32_t GuardParent = 1u << 0;
    static constexpr std::uint32_t GuardChildren = 1u << 1;
    static constexpr std::uint32_t GuardBodies = 1u << 2;
    static constexpr std::uint32_t GuardSensors = 1u << 3;
    static constexpr std::uint32_t GuardCtrls = 1u << 4;

    /// The compiler's object, appended to the objects of `project`.
    Object(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name,
           Role role = RoleNone);
    /// The trace decoder's object: starting values, every state writable, no
    /// handlers.
    Object(Project& project, const SrcRef& srcRef);
    /// The image of `source` in `image` at `index`: null and empty states.
    Object(const Object& source, ProjectImg& image, unsigned index);
    ~Object() override;

    /// The next object of the project's object list.
    const RefT<Object>& getNext() const noexcept { return next_; }

    StateT<TypePrimT<TypeIdObject>>& getStateParent() noexcept { return stateParent_; }
    StateArrayT<TypePrimT<TypeIdObject>>& getStateChildren() noexcept { return stateChildren_; }
    StateArrayT<TypePrimT<TypeIdBody>>& getStateBodies() noexcept { return stateBodies_; }
    StateArrayT<TypePrimT<TypeIdSensor>>& getStateSensors() noexcept { return stateSensors_; }
    StateArrayT<TypePrimT<TypeIdCtrl>>& getStateCtrls() noexcept { return stateCtrls_; }
    StateT<TypePrimT<TypeIdInt32>>& getStateRole() noexcept { return stateRole_; }
    const StateT<TypePrimT<TypeIdInt32>>& getStateRole() const noexcept { return stateRole_; }
    StateT<TypePrimT<TypeIdObject>>& getStateOrigin() noexcept { return stateOrigin_; }
    StateT<TypePrimT<TypeIdUInt32>>& getStateInstance() noexcept { return stateInstance_; }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override;
    TypeId getTypeId() const override;
    void updateImg(const Node& source) override;
    /// A copy of this object: role 2, "origin" this object, the next
    /// instance number of this object, the states added at run time copied;
    /// linked to no parent and no members.
    virtual RefT<Object> clone();

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    /// The copy of `source` that clone makes, appended to the objects of
    /// `source`'s project; counts the copy in `source`'s "instance".
    explicit Object(Object& source);

private:
    template <class, class>
    friend class NodeListT;

    StateT<TypePrimT<TypeIdObject>> stateParent_;
    StateArrayT<TypePrimT<TypeIdObject>> stateChildren_;
    StateArrayT<TypePrimT<TypeIdBody>> stateBodies_;
    StateArrayT<TypePrimT<TypeIdSensor>> stateSensors_;
    StateArrayT<TypePrimT<TypeIdCtrl>> stateCtrls_;
    StateT<TypePrimT<TypeIdInt32>> stateRole_;
    StateT<TypePrimT<TypeIdObject>> stateOrigin_;
    StateT<TypePrimT<TypeIdUInt32>> stateInstance_;

    /// Connects the handlers of the object's states.
    void init();
    /// The current "instance", which goes up by one.
    unsigned addInstance();
    const Step& currentStep() const noexcept;

    void onParentSigSet(const StateT<TypePrimT<TypeIdObject>>::SigSetData& data);
    void onChildrenSigReplace(const StateArrayT<TypePrimT<TypeIdObject>>::SigReplaceData& data);
    void onBodiesSigReplace(const StateArrayT<TypePrimT<TypeIdBody>>::SigReplaceData& data);
    void onSensorsSigReplace(const StateArrayT<TypePrimT<TypeIdSensor>>::SigReplaceData& data);
    void onCtrlsSigReplace(const StateArrayT<TypePrimT<TypeIdCtrl>>::SigReplaceData& data);

    RefT<Object> next_;
    PtrT<Object> prev_;
};

} // namespace Ko::Tesu::Sim
