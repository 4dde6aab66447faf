#include "SceneName.h"

#include <koKest/Object.h>

namespace Ko::Tesu::Sim::detail {

bool getSceneName(const Kest::Object&, std::string&) {
    // Scene objects come with the simulation object model; until it is
    // linked no object is one.
    return false;
}

} // namespace Ko::Tesu::Sim::detail
