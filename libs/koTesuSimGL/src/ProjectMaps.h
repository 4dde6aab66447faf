// The two maps of the GL project, kept out of its header.
#pragma once
#include <koTesuSimGL/Project.h>

#include <map>

namespace Ko::Tesu::Sim::GL {

struct Project::Maps {
    /// Prototype drawers by the model prototype's address taken when the
    /// entry was made; the drawer erases its entry by that address.
    std::map<const void*, PtrT<BodyProto>> protoMap;
    /// The drawer of each shown node; neither side owned.
    std::map<const Ko::Tesu::Sim::Node*, Node*> nodeMap;
};

} // namespace Ko::Tesu::Sim::GL
