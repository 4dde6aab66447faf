// The sensors that look at buffers, bodies and tracks.
#pragma once

#include <koTesuSim/flow/Sensor.h>

#include <string>

namespace Ko::Tesu::Sim {

/// Tells which buffers lie close to the sensor.
class SensorBuffer : public SensorCollision {
public:
    static const char* const StateBuffer;          //!< "buffer"
    static const char* const StateBuffers;         //!< "buffers"
    static const char* const StateCheckAll;        //!< "checkAll"
    static const char* const StateClosest;         //!< "closest"
    static const char* const StateDistanceClosest; //!< "distanceClosest"
    static const char* const StateDistances;       //!< "distances"
    static const char* const StateThreshold;       //!< "threshold"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    SensorBuffer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~SensorBuffer() override;
};

/// Tells which bodies lie close to a body.
class SensorDistance : public SensorCollision {
public:
    static const char* const StateBodies;          //!< "bodies"
    static const char* const StateBody;            //!< "body"
    static const char* const StateCheckAll;        //!< "checkAll"
    static const char* const StateClosest;         //!< "closest"
    static const char* const StateDistanceClosest; //!< "distanceClosest"
    static const char* const StateDistances;       //!< "distances"
    static const char* const StateThreshold;       //!< "threshold"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    SensorDistance(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~SensorDistance() override;
};

/// Tells which joints run on a stretch of a track.
class SensorTrack : public SensorCollision {
public:
    static const char* const StateCheckAll; //!< "checkAll"
    static const char* const StateJoints;   //!< "joints"
    static const char* const StateTrack;    //!< "track"
    static const char* const StateValue1;   //!< "value1"
    static const char* const StateValue2;   //!< "value2"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    SensorTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~SensorTrack() override;
};

/// Tells which bodies touch a body.
class SensorVolumeCollision : public SensorCollision {
public:
    static const char* const StateBodies;   //!< "bodies"
    static const char* const StateBody;     //!< "body"
    static const char* const StateCheckAll; //!< "checkAll"

    /// Registers the built-in states of the class, once.
    static void initBuiltInStatesDB();

protected:
    SensorVolumeCollision(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name);
    ~SensorVolumeCollision() override;
};

} // namespace Ko::Tesu::Sim
