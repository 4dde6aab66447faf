// Sensors: objects that the simulation evaluates every step and that report
// whether they are on. Here they are data, with their relations to the
// project and the scene object that hold them.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>

#include <utility>

namespace Ko::Tesu::Kest {

class Body;
class Buffer;
class JointTrack;
class Object;
class Track;

/// The abstract base. A sensor belongs to a project (its "sensors") and may
/// belong to a scene object (its "sensors"); leaving the project drops
/// every relation.
class Sensor : public Class {
public:
    /// "TesuSensor".
    static const Ko::Kest::ClassInfo classInfo;
    static const char* const FieldProjectBackFields[2]; //!< {"sensors"}
    static const char* const FieldOn;                   //!< "on"
    static const char* const FieldObject;               //!< "object"
    static const char* const FieldObjectBackFields[2];  //!< {"sensors"}

    ~Sensor() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    /// The value of "project".
    RefT<DataClass> getProject() const override;

    FieldPtrDblLinkT<Class> project;                 //!< not saved
    Ko::Kest::FieldBool on;                          //!< initial value of the on state
    FieldPtrDblLinkT<Ko::Tesu::Kest::Object> object; //!< not saved
    Ko::Kest::FieldBool disable;

protected:
    Sensor();
    /// "on" and "disable"; the relations start empty.
    Sensor(const Sensor& src);

private:
    void init();
};

/// The base of the sensors that check against candidates of a kind.
class SensorCollision : public Sensor {
public:
    /// "TesuSensorCollision".
    static const Ko::Kest::ClassInfo classInfo;

    SensorCollision();
    SensorCollision(const SensorCollision& src);
    ~SensorCollision() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
};

/// Observes material-flow buffers.
class SensorBuffer : public SensorCollision {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuSensorBuffer"
    static const char* const FieldBuffer;       //!< "buffer"
    static const char* const FieldThreshold;    //!< "threshold"
    static const char* const FieldCheckAll;     //!< "checkAll"
    static const char* const FieldBuffers;      //!< "buffers"

    SensorBuffer();
    SensorBuffer(const SensorBuffer& src);
    ~SensorBuffer() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<Buffer> buffer;
    Ko::Kest::FieldReal threshold; //!< 0.01
    Ko::Kest::FieldBool checkAll;  //!< true: all buffers; false: "buffers"
    Ko::Kest::MFieldPtrT<Buffer> buffers;
};

/// The distance between a body and other bodies.
class SensorDistance : public SensorCollision {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuSensorDistance"
    static const char* const FieldBody;         //!< "body"
    static const char* const FieldThreshold;    //!< "threshold"
    static const char* const FieldCheckAll;     //!< "checkAll"
    static const char* const FieldBodies;       //!< "bodies"

    SensorDistance();
    SensorDistance(const SensorDistance& src);
    ~SensorDistance() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<Body> body;
    Ko::Kest::FieldReal threshold; //!< 0.01
    Ko::Kest::FieldBool checkAll;
    Ko::Kest::MFieldPtrT<Body> bodies;
};

/// Track joints within a length range of a track.
class SensorTrack : public SensorCollision {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuSensorTrack"
    static const char* const FieldTrack;        //!< "track"
    static const char* const FieldValue1;       //!< "value1"
    static const char* const FieldValue2;       //!< "value2"
    static const char* const FieldCheckAll;     //!< "checkAll"
    static const char* const FieldJoints;       //!< "joints"

    SensorTrack();
    SensorTrack(const SensorTrack& src);
    ~SensorTrack() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    /// The observed length range, first <= second. A value with its sign
    /// bit set (-0 included) counts from the track's end; both are clamped
    /// to the track. (0, 0) without a track.
    std::pair<double, double> getRange();

    Ko::Kest::FieldPtrT<Track> track;
    Ko::Kest::FieldReal value1; //!< 0
    Ko::Kest::FieldReal value2; //!< -0: the whole track by default
    Ko::Kest::FieldBool checkAll;
    Ko::Kest::MFieldPtrT<JointTrack> joints;
};

/// Collisions between a body and other bodies.
class SensorVolumeCollision : public SensorCollision {
public:
    static const Ko::Kest::ClassInfo classInfo; //!< "TesuSensorVolumeCollision"
    static const char* const FieldBody;         //!< "body"
    static const char* const FieldCheckAll;     //!< "checkAll"
    static const char* const FieldBodies;       //!< "bodies"

    SensorVolumeCollision();
    SensorVolumeCollision(const SensorVolumeCollision& src);
    ~SensorVolumeCollision() override;
    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;

    Ko::Kest::FieldPtrT<Body> body;
    Ko::Kest::FieldBool checkAll;
    Ko::Kest::MFieldPtrT<Body> bodies;
};

} // namespace Ko::Tesu::Kest
