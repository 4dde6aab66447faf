// Tracks: bodies whose curve carries other bodies, and groups of tracks.
#pragma once

#include <koTesuSim/kinematics/Body.h>

#include <string>

namespace Ko::Tesu::Sim {

/// A body that carries other bodies along its curve.
class Track : public Body {
public:
    static const char* const StateLength; //!< "length"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    Track(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~Track() override;
};

/// Tracks joined into one, as a body of its own.
class TrackGroup : public Track {
public:
protected:
    TrackGroup(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~TrackGroup() override;
};

} // namespace Ko::Tesu::Sim
