#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>

namespace Ko::Tesu::Sim {

const char* const Project::StateProducts = "products";
const char* const Project::StateResources = "resources";
const char* const Project::StateTemplates = "templates";

Project::Project(Manager& manager, const SrcRef& srcRef, const std::string& id, const std::string& name,
                 unsigned numImgs)
    : Node(Step(), srcRef, id, name), manager_(&manager), numImgs_(numImgs) {}

Project::Project(Project& source, unsigned index)
    : Node(source, *this, index, ImgTag()), manager_(source.manager_), numImgs_(source.numImgs_) {}

Project::~Project() = default;

RefT<Node> Project::cloneImg(ProjectImg&, unsigned) { return RefT<Node>(); }

TypeId Project::getTypeId() const { return TypeId(22); }

void Project::updateImg(const Node& source) { setStep(source.getStep()); }

} // namespace Ko::Tesu::Sim
