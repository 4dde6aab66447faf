/*
 * Holds the fields, defaults, copying and run-time class data of the sensors in a simulation
 * project. The one calculation is getRange(), which turns two signed positions into an ordered
 * stretch of a track. The four concrete kinds derive from SensorCollision, itself a Sensor, and
 * repeat one pattern: class info pointing at the base, field names, a constructor with defaults,
 * and a copy constructor that clone() relies on. The links to the project and the object start
 * empty in a copy, so a cloned sensor belongs nowhere until something links it.
 */
#include <koTesuKest/automation/Sensor.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Object.h>

#include <algorithm>
#include <cmath>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

// The base is linked by address, so the chain can be walked at run time, as Context::copy does to
// find a registered copy function. Since just addresses are taken, the order in which these
// statics are set up does not matter.
const Ko::Kest::ClassInfo Sensor::classInfo = {&Class::classInfo, "TesuSensor"};
// The array ends with nullptr in place of a count, so a further name must go before it and the
// size must grow with it.
const char* const Sensor::FieldProjectBackFields[2] = {"sensors", nullptr};
const char* const Sensor::FieldOn = "on";
const char* const Sensor::FieldObject = "object";
const char* const Sensor::FieldObjectBackFields[2] = {"sensors", nullptr};

Sensor::Sensor()
    : project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      on(*this, FieldOn, 0, true),
      object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient),
      disable(*this, FieldDisable) {
    init();
}

// project and object are built afresh, not from src, so the copy starts outside the project and
// the object of its source. on and disable do take over the source's settings.
Sensor::Sensor(const Sensor& src)
    : Class(src),
      project(*this, FieldProject, FieldProjectBackFields, Field::FlagTransient),
      on(*this, src.on),
      object(*this, FieldObject, FieldObjectBackFields, Field::FlagTransient),
      disable(*this, src.disable) {
    init();
}

Sensor::~Sensor() = default;

// Both constructors end with this call, and a new constructor needs it too; it must come after
// project is built.
void Sensor::init() { unlinkOnLeave(project); }

const Ko::Kest::ClassInfo& Sensor::getClassInfo() const { return classInfo; }

// Empty while the sensor is linked to no project.
RefT<DataClass> Sensor::getProject() const { return RefT<DataClass>(project.FieldPtrDblLink::get()); }

const Ko::Kest::ClassInfo SensorCollision::classInfo = {&Sensor::classInfo, "TesuSensorCollision"};

SensorCollision::SensorCollision() = default;
SensorCollision::SensorCollision(const SensorCollision& src) : Sensor(src) {}
SensorCollision::~SensorCollision() = default;
const Ko::Kest::ClassInfo& SensorCollision::getClassInfo() const { return classInfo; }

const Ko::Kest::ClassInfo SensorBuffer::classInfo = {&SensorCollision::classInfo, "TesuSensorBuffer"};
const char* const SensorBuffer::FieldBuffer = "buffer";
const char* const SensorBuffer::FieldThreshold = "threshold";
const char* const SensorBuffer::FieldCheckAll = "checkAll";
const char* const SensorBuffer::FieldBuffers = "buffers";

// A new sensor starts with a threshold of 0.01 and with checkAll on; the 0 before each default is
// the flags argument.
SensorBuffer::SensorBuffer()
    : buffer(*this, FieldBuffer),
      threshold(*this, FieldThreshold, 0, 0.01),
      checkAll(*this, FieldCheckAll, 0, true),
      buffers(*this, FieldBuffers) {}
// A field added to the class must be added here as well, or clones fall back to its default.
SensorBuffer::SensorBuffer(const SensorBuffer& src)
    : SensorCollision(src),
      buffer(*this, src.buffer),
      threshold(*this, src.threshold),
      checkAll(*this, src.checkAll),
      buffers(*this, src.buffers) {}
SensorBuffer::~SensorBuffer() = default;
const Ko::Kest::ClassInfo& SensorBuffer::getClassInfo() const { return classInfo; }
// Needed in each concrete class, so that the copy is made as this type and not as a base.
RefT<Ko::Kest::Object> SensorBuffer::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId SensorBuffer::getClassId() const { return ClassId::SensorBuffer; }

const Ko::Kest::ClassInfo SensorDistance::classInfo = {&SensorCollision::classInfo, "TesuSensorDistance"};
const char* const SensorDistance::FieldBody = "body";
const char* const SensorDistance::FieldThreshold = "threshold";
const char* const SensorDistance::FieldCheckAll = "checkAll";
const char* const SensorDistance::FieldBodies = "bodies";

SensorDistance::SensorDistance()
    : body(*this, FieldBody),
      threshold(*this, FieldThreshold, 0, 0.01),
      checkAll(*this, FieldCheckAll, 0, true),
      bodies(*this, FieldBodies) {}
SensorDistance::SensorDistance(const SensorDistance& src)
    : SensorCollision(src),
      body(*this, src.body),
      threshold(*this, src.threshold),
      checkAll(*this, src.checkAll),
      bodies(*this, src.bodies) {}
SensorDistance::~SensorDistance() = default;
const Ko::Kest::ClassInfo& SensorDistance::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> SensorDistance::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId SensorDistance::getClassId() const { return ClassId::SensorDistance; }

const Ko::Kest::ClassInfo SensorTrack::classInfo = {&SensorCollision::classInfo, "TesuSensorTrack"};
const char* const SensorTrack::FieldTrack = "track";
const char* const SensorTrack::FieldValue1 = "value1";
const char* const SensorTrack::FieldValue2 = "value2";
const char* const SensorTrack::FieldCheckAll = "checkAll";
const char* const SensorTrack::FieldJoints = "joints";

// The sign of zero matters here: 0.0 means the start of the track and -0.0 its end, so the
// defaults cover the whole track. See getRange().
SensorTrack::SensorTrack()
    : track(*this, FieldTrack),
      value1(*this, FieldValue1, 0, 0.0),
      value2(*this, FieldValue2, 0, -0.0),
      checkAll(*this, FieldCheckAll, 0, true),
      joints(*this, FieldJoints) {}
SensorTrack::SensorTrack(const SensorTrack& src)
    : SensorCollision(src),
      track(*this, src.track),
      value1(*this, src.value1),
      value2(*this, src.value2),
      checkAll(*this, src.checkAll),
      joints(*this, src.joints) {}
SensorTrack::~SensorTrack() = default;
const Ko::Kest::ClassInfo& SensorTrack::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> SensorTrack::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId SensorTrack::getClassId() const { return ClassId::SensorTrack; }

// Gives the watched stretch as (lower, upper), measured from the start of the track. A value with
// its sign bit set counts back from the end. Without a track the result is (0, 0).
std::pair<double, double> SensorTrack::getRange() {
    const RefT<Track> t(track.get());
    if (!t) return {0.0, 0.0};
    const double len = t->getLength();
    auto place = [len](double v) {
        // signbit instead of v < 0, because -0.0 < 0 is false. With a length of 5, -1.5 becomes
        // 3.5 and -0.0 becomes 5.
        if (std::signbit(v)) v += len;
        // Values beyond the ends are cut to them: with a length of 5, 8 gives 5, and -7 becomes -2
        // and then 0.
        if (len > 0) return std::clamp(v, 0.0, len);
        // A track of no length: everything is at 0 or at len.
        if (v > 0) return 0.0;
        if (v < len) return len;
        return v;
    };
    const double a = place(value1.get());
    const double b = place(value2.get());
    // The two values may be given in either order: 4 and 1 come back as (1, 4).
    return a <= b ? std::pair(a, b) : std::pair(b, a);
}

const Ko::Kest::ClassInfo SensorVolumeCollision::classInfo = {&SensorCollision::classInfo, "TesuSensorVolumeCollision"};
const char* const SensorVolumeCollision::FieldBody = "body";
const char* const SensorVolumeCollision::FieldCheckAll = "checkAll";
const char* const SensorVolumeCollision::FieldBodies = "bodies";

SensorVolumeCollision::SensorVolumeCollision()
    : body(*this, FieldBody), checkAll(*this, FieldCheckAll, 0, true), bodies(*this, FieldBodies) {}
SensorVolumeCollision::SensorVolumeCollision(const SensorVolumeCollision& src)
    : SensorCollision(src), body(*this, src.body), checkAll(*this, src.checkAll), bodies(*this, src.bodies) {}
SensorVolumeCollision::~SensorVolumeCollision() = default;
const Ko::Kest::ClassInfo& SensorVolumeCollision::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> SensorVolumeCollision::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId SensorVolumeCollision::getClassId() const { return ClassId::SensorVolumeCollision; }

} // namespace Ko::Tesu::Kest
