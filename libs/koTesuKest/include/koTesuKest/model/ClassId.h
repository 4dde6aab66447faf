// Class ids of the simulation object model.
//
// Every model class that can exist as an object has a number of its own; an
// abstract class answers the id of Class or of DataClass, whichever it derives
// from. The numbers are stable: the class registry and the copy, move and
// destroy dispatch tables are indexed by them.
#pragma once

#include <cstdint>
#include <string_view>

namespace Ko::Tesu::Kest {

/// 0 to 46: Class and the creatable classes of its branch (with InPort,
/// OutPort and PortDrv), alphabetically; 47: DataClass; 48 to 65: the other
/// creatable classes and Library, alphabetically.
enum class ClassId : std::int32_t {
    ActionScriptFile = 0,
    ActionScriptText = 1,
    Assembly = 2,
    Body = 3,
    BodyProto = 4,
    Buffer = 5,
    Class = 6,
    CtrlConveyor = 7,
    CtrlJointAttach = 8,
    CtrlJointAxis = 9,
    CtrlJointTrack = 10,
    CtrlJointValue = 11,
    CtrlSetValue = 12,
    CtrlTrackAttach = 13,
    CtrlTrackMatch = 14,
    CtrlTrackSwitch = 15,
    Disassembly = 16,
    Frame = 17,
    GState = 18,
    InPort = 19,
    JointAttach = 20,
    JointFix = 21,
    JointPrismatic = 22,
    JointRevolute = 23,
    JointTrack = 24,
    Material = 25,
    Object = 26,
    OutPort = 27,
    Pick = 28,
    Place = 29,
    PortDrv = 30,
    PortDrvOutFile = 31,
    PortDrvUI = 32,
    PortDrvZoomToFit = 33,
    Process = 34,
    Project = 35,
    SensorBuffer = 36,
    SensorDistance = 37,
    SensorTrack = 38,
    SensorVolumeCollision = 39,
    SetValue = 40,
    Sink = 41,
    Source = 42,
    State = 43,
    Texture = 44,
    Track = 45,
    Transfer = 46,
    DataClass = 47,
    ActionScriptDefineConst = 48,
    ActionScriptDefineNode = 49,
    ActionScriptDefineState = 50,
    FilePath = 51,
    FrameMatch = 52,
    GPrim = 53,
    LibEntry = 54,
    LibFilePath = 55,
    LibFolder = 56,
    Library = 57,
    TrackArc = 58,
    TrackBezier2 = 59,
    TrackBezier3 = 60,
    TrackEnd = 61,
    TrackExtrude = 62,
    TrackLine = 63,
    TrackRepeat = 64,
    VCDBodySphere = 65,
};

/// Number of class ids; valid ids are 0 to NumClassIds - 1.
inline constexpr std::int32_t NumClassIds = 66;

/// The XML element name of the class with this id ("Tesu" and the class
/// name, the name of its class record); empty for a number outside the table.
std::string_view getElementName(ClassId id);

} // namespace Ko::Tesu::Kest
