// The sensors of buffers, distances, tracks and volumes.
#include <koTesuSim/flow/Sensor.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuKest/automation/BuiltInStatesDB.h>
#include <koTesuKest/automation/Sensor.h>

namespace Ko::Tesu::Sim {

const char* const SensorBuffer::StateBuffer = "buffer";
const char* const SensorBuffer::StateBuffers = "buffers";
const char* const SensorBuffer::StateCheckAll = "checkAll";
const char* const SensorBuffer::StateClosest = "closest";
const char* const SensorBuffer::StateDistanceClosest = "distanceClosest";
const char* const SensorBuffer::StateDistances = "distances";
const char* const SensorBuffer::StateThreshold = "threshold";

SensorBuffer::SensorBuffer(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : SensorCollision(project, srcRef, id, name) {}

SensorBuffer::~SensorBuffer() = default;

void SensorBuffer::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        SensorCollision::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorBuffer::classInfo, SensorBuffer::StateBuffer,
                                             "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorBuffer::classInfo, SensorBuffer::StateThreshold,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorBuffer::classInfo, SensorBuffer::StateCheckAll,
                                             "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorBuffer::classInfo, SensorBuffer::StateBuffers,
                                             "buffer[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorBuffer::classInfo, Sensor::StateOutput, "buffer[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorBuffer::classInfo, SensorBuffer::StateDistances,
                                             "double[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorBuffer::classInfo, SensorBuffer::StateClosest,
                                             "buffer");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorBuffer::classInfo,
                                             SensorBuffer::StateDistanceClosest, "double");
        return true;
    }();
    (void)done;
}

const char* const SensorDistance::StateBodies = "bodies";
const char* const SensorDistance::StateBody = "body";
const char* const SensorDistance::StateCheckAll = "checkAll";
const char* const SensorDistance::StateClosest = "closest";
const char* const SensorDistance::StateDistanceClosest = "distanceClosest";
const char* const SensorDistance::StateDistances = "distances";
const char* const SensorDistance::StateThreshold = "threshold";

SensorDistance::SensorDistance(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : SensorCollision(project, srcRef, id, name) {}

SensorDistance::~SensorDistance() = default;

void SensorDistance::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        SensorCollision::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorDistance::classInfo, SensorDistance::StateBody,
                                             "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorDistance::classInfo, SensorDistance::StateThreshold,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorDistance::classInfo, SensorDistance::StateCheckAll,
                                             "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorDistance::classInfo, SensorDistance::StateBodies,
                                             "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorDistance::classInfo, Sensor::StateOutput, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorDistance::classInfo, SensorDistance::StateDistances,
                                             "double[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorDistance::classInfo, SensorDistance::StateClosest,
                                             "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorDistance::classInfo,
                                             SensorDistance::StateDistanceClosest, "double");
        return true;
    }();
    (void)done;
}

const char* const SensorTrack::StateCheckAll = "checkAll";
const char* const SensorTrack::StateJoints = "joints";
const char* const SensorTrack::StateTrack = "track";
const char* const SensorTrack::StateValue1 = "value1";
const char* const SensorTrack::StateValue2 = "value2";

SensorTrack::SensorTrack(Project& project, const SrcRef& srcRef, const std::string& id, const std::string& name)
    : SensorCollision(project, srcRef, id, name) {}

SensorTrack::~SensorTrack() = default;

void SensorTrack::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        SensorCollision::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorTrack::classInfo, SensorTrack::StateTrack, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorTrack::classInfo, SensorTrack::StateValue1,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorTrack::classInfo, SensorTrack::StateValue2,
                                             "double");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorTrack::classInfo, SensorTrack::StateCheckAll,
                                             "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorTrack::classInfo, SensorTrack::StateJoints,
                                             "joint[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorTrack::classInfo, Sensor::StateOutput, "joint[]");
        return true;
    }();
    (void)done;
}

const char* const SensorVolumeCollision::StateBodies = "bodies";
const char* const SensorVolumeCollision::StateBody = "body";
const char* const SensorVolumeCollision::StateCheckAll = "checkAll";

SensorVolumeCollision::SensorVolumeCollision(Project& project, const SrcRef& srcRef, const std::string& id,
                                             const std::string& name)
    : SensorCollision(project, srcRef, id, name) {}

SensorVolumeCollision::~SensorVolumeCollision() = default;

void SensorVolumeCollision::initBuiltInStatesDB() {
    // Set once every entry is in; a registration that throws runs again
    // at the next call.
    static const bool done = [] {
        SensorCollision::initBuiltInStatesDB();
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorVolumeCollision::classInfo,
                                             SensorVolumeCollision::StateBody, "body");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorVolumeCollision::classInfo,
                                             SensorVolumeCollision::StateCheckAll, "bool");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorVolumeCollision::classInfo,
                                             SensorVolumeCollision::StateBodies, "body[]");
        Ko::Tesu::Kest::BuiltInStatesDB::add(Ko::Tesu::Kest::SensorVolumeCollision::classInfo, Sensor::StateOutput,
                                             "body[]");
        return true;
    }();
    (void)done;
}

} // namespace Ko::Tesu::Sim
