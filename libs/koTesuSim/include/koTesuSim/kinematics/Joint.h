// Simulation joints: the links between two bodies.
#pragma once

#include <koTesuSim/core/Node.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A joint node between two bodies; values of type "joint" (24) point to it.
class Joint : public Node {
public:
    static const char* const StateBody1;    //!< "body1"
    static const char* const StateBody2;    //!< "body2"
    static const char* const StateLockMat1; //!< "lockMat1"
    static const char* const StateLockMat2; //!< "lockMat2"
    static const char* const StateMat;      //!< "mat"
    static const char* const StateRole;     //!< "role"

    TypeId getTypeId() const override;

protected:
    Joint(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Joint() override;

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();
};

} // namespace Ko::Tesu::Sim
