// Selectors: the action-script text that names a model object (or one of
// its states) as seen from the object that owns the script, by walking the
// model's ownership lists with keys such as `this.bodies["Arm", 1]`.
#pragma once

#include <koKest/MFieldT.h>
#include <koTesuKest/model/Class.h>

#include <cstdint>
#include <string>

namespace Ko::Tesu::Kest {

class Object;

/// The selector of `object` as seen from `context` (the object that owns
/// the script; empty: none, and only absolute steps are made). Relative
/// steps are preferred whenever an owner can be named; empty text when the
/// object cannot be named at all.
std::string makeActionScriptSelector(const Class& object, const RefT<Ko::Tesu::Kest::Object>& context);

/// The selector without a context. For objects named by an absolute step
/// it also tells where that step was counted: `index` receives the position
/// (NoIndex when the object was not met) when the project's list exists,
/// and `list` receives that list when the object was met.
std::string makeActionScriptSelector(const Class& object, RefT<Ko::Kest::MFieldRefs>& list, std::uint64_t& index);

/// The selector of `object` seen from `context`, ".", and the state id of
/// `state`; empty text when the object has no selector.
std::string makeActionScriptSelector(const Class& object, const std::string& state,
                                     const RefT<Ko::Tesu::Kest::Object>& context);

/// The name itself when it is an identifier (ASCII letter or "_", then
/// letters, digits or "_"); otherwise the name in back quotes with
/// escapes.
std::string makeActionScriptStateId(const std::string& name);

} // namespace Ko::Tesu::Kest
