// Finding and writing the target state of a value that is copied into a
// state named at run time, as the set-value operation and controller do.
#pragma once

#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/core/Step.h>
#include <koTesuSim/core/TypeId.h>

#include <string>

namespace Ko::Tesu::Sim {

class Node;
class State;

namespace detail {

/// The state `name` of `node` when it holds values of `valueType` (its
/// elements when `array`); null otherwise, or with `pedantic` Error
/// (_ErrorNoState_1, naming `name`, or the found state when it is no array
/// where one is wanted) or ErrorTypeMismatch of `valueType`, from `srcRef`.
State* findSetTarget(const SrcRef& srcRef, Node& node, const std::string& name, TypeId valueType, bool array,
                     bool pedantic);
/// Copies `value` into `target` at `step` without conversion, when `value`
/// holds values of `valueType` (its elements when `array`) of a primitive
/// type; nothing otherwise.
void copySetValue(const Step& step, State& target, const State& value, TypeId valueType, bool array);

} // namespace detail
} // namespace Ko::Tesu::Sim
