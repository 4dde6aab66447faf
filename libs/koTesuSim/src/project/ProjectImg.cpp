#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/ProjectImg.h>

namespace Ko::Tesu::Sim {

ProjectImg::ProjectImg(Manager& manager, unsigned index) : Project(manager.getProject(), index), index_(index) {}

ProjectImg::~ProjectImg() = default;

} // namespace Ko::Tesu::Sim
