// The type text under which the node classes register their built-in states.
#pragma once

#include <koTesuSim/core/Type.h>

#include <string>

namespace Ko::Tesu::Sim::detail {

/// Ko::getText of the type of a state of class S (a StateT or StateArrayT):
/// what the model shows for the state.
template <class S>
std::string stateTypeText() {
    return Ko::getText(*S::Type::get());
}

} // namespace Ko::Tesu::Sim::detail
