#include <koTesuSim/kinematics/Track.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/kinematics/Track.h>

namespace Ko::Tesu::Sim {

const char* const Track::StateLength = "length";

Track::Track(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Body(project, srcRef, id, name) {}

Track::~Track() = default;

void Track::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        Body::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::Track::classInfo, Track::StateLength, "double");
        return true;
    }();
    (void)done;
}

TrackGroup::TrackGroup(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : Track(project, srcRef, id, name) {}

TrackGroup::~TrackGroup() = default;

} // namespace Ko::Tesu::Sim
