// The manager by name only, for headers that hold a pointer to it.
#pragma once

namespace Ko::Tesu::Sim {

class Manager;

} // namespace Ko::Tesu::Sim
