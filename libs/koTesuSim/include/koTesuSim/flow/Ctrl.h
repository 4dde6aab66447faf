// Controllers: the nodes that drive joints and tracks.
#pragma once

#include <koTesuSim/core/Node.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A controller node; values of type "ctrl" (30) point to it.
class Ctrl : public Node {
public:
    static const char* const StateObject; //!< "object"

    TypeId getTypeId() const override;
    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Ctrl(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Ctrl() override;
};

} // namespace Ko::Tesu::Sim
