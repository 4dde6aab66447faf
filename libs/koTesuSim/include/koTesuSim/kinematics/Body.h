// Simulation bodies: the rigid parts that joints connect and move.
#pragma once

#include <koTesuSim/core/Node.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A body node; values of type "body" (23) point to it.
class Body : public Node {
public:
    static const char* const StateAlpha;          //!< "alpha"
    static const char* const StateBuffers;        //!< "buffers"
    static const char* const StateClickable;      //!< "clickable"
    static const char* const StateCoG;            //!< "cog"
    static const char* const StateCollisionHints; //!< "collisionHints"
    static const char* const StateCollisions;     //!< "collisions"
    static const char* const StateColorHighlight; //!< "colorHighlight"
    static const char* const StateFix;            //!< "fix"
    static const char* const StateFlagsTarget;    //!< "flagsTarget"
    static const char* const StateHighlight;      //!< "highlight"
    static const char* const StateJoints;         //!< "joints"
    static const char* const StateMat;            //!< "mat"
    static const char* const StateMixHighlight;   //!< "mixHighlight"
    static const char* const StateObject;         //!< "object"
    static const char* const StateRole;           //!< "role"
    static const char* const StateTarget;         //!< "target"
    static const char* const StateTouches;        //!< "touches"
    static const char* const StateUntouches;      //!< "untouches"

    TypeId getTypeId() const override;
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Body(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Body() override;
};

} // namespace Ko::Tesu::Sim
