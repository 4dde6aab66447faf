// The track drawer.
#include <koTesuSimGL/Track.h>

#include <koTesuSim/kinematics/Track.h>

namespace Ko::Tesu::Sim::GL {

Track::Track(Project& project, Ko::Tesu::Sim::Track& track) : Body(project, track) {}

Track::~Track() = default;

} // namespace Ko::Tesu::Sim::GL
