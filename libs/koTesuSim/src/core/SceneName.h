// The one place where a source reference asks the model whether an object
// is a scene object and what its name is.
#pragma once

#include <string>

namespace Ko::Kest {
class Object;
}

namespace Ko::Tesu::Sim::detail {

/// When `obj` is a scene object of the simulation model, sets `name` to the
/// value of its "name" field and returns true.
bool getSceneName(const Ko::Kest::Object& obj, std::string& name);

} // namespace Ko::Tesu::Sim::detail
