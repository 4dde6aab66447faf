// Whether a model object is a scene object, and its name.
#include "core/SceneName.h"

#include <koTesuKest/model/Class.h>

namespace Ko::Tesu::Sim::detail {

bool getSceneName(const Ko::Kest::Object& obj, std::string& name) {
    auto* scene = dynamic_cast<const Ko::Tesu::Kest::Class*>(&obj);
    if (!scene) return false;
    name = scene->name.get();
    return true;
}

} // namespace Ko::Tesu::Sim::detail
