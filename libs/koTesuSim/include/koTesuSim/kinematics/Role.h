// What a body, joint or object stands for in the material flow.
#pragma once

#include <cstdint>

namespace Ko::Tesu::Sim {

/// The role of a body, joint or object: the value of their "role" states.
enum Role : std::int32_t {
    RoleNone = 0,         //!< not part of the material flow
    RoleProductProto = 1, //!< a product as modelled, which sources copy
    RoleProduct = 2,      //!< a copy of a product made at run time
    RoleResource = 3,     //!< a resource of the cell
};

} // namespace Ko::Tesu::Sim
