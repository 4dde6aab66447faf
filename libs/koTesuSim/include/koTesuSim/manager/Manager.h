// The simulation manager: it compiles a project, owns the step counter and
// runs the steps. Expressions reach it through their evaluation context.
#pragma once

namespace Ko::Tesu::Sim {

class Manager;

} // namespace Ko::Tesu::Sim
