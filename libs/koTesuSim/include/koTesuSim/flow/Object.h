// Scene object nodes: the groups of bodies, sensors and controllers.
#pragma once

#include <koTesuSim/core/Node.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A scene object node; values of type "object" (25) point to it.
class Object : public Node {
public:
    static const char* const StateBodies;   //!< "bodies"
    static const char* const StateChildren; //!< "children"
    static const char* const StateCtrls;    //!< "ctrls"
    static const char* const StateParent;   //!< "parent"
    static const char* const StateRole;     //!< "role"
    static const char* const StateSensors;  //!< "sensors"

    TypeId getTypeId() const override;
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Object(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Object() override;
};

} // namespace Ko::Tesu::Sim
