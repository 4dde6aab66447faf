// Frame: a named coordinate frame fixed to a body, and FrameMatch: a further
// frame below it with a role text that the snapping tools compare.
//
// A frame's pose is the body's pose times its local matrix; on a track it
// may be taken at the start or the end of the path instead of the track's
// origin. Nothing is cached: getMat computes the pose on every call.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKest/model/FieldDblLink.h>
#include <koTesuKest/model/MFieldDblLink.h>

namespace Ko::Tesu::Kest {

class Body;
class Buffer;
class FrameMatch;

class Frame : public Class {
public:
    /// "TesuFrame".
    static const Ko::Kest::ClassInfo classInfo;

    /// Where on the body the frame is taken ("refCSMode"). Other values are
    /// stored and act like RefBody; the track ends act only on tracks.
    enum RefCSMode : std::int32_t { RefBody = 0, RefTrackStart = 1, RefTrackEnd = 2 };

    static const char* const FieldRefCS;                //!< "refCS"
    static const char* const FieldRefCSMode;            //!< "refCSMode"
    static const char* const FieldRole;                 //!< "role"
    static const char* const FieldMatL;                 //!< "matL"
    static const char* const FieldBuffers;              //!< "buffers"
    static const char* const FieldMatches;              //!< "matches"
    static const char* const FieldRefCSBackFields[2];   //!< {"frames"}
    static const char* const FieldBuffersBackFields[2]; //!< {"resource"}
    static const char* const FieldMatchesBackFields[2]; //!< {"refCS"}

    Frame();
    /// The plain values and copies of the matches (whose links among each
    /// other point to the copies); no body, no buffers.
    Frame(const Frame& src);
    ~Frame() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project of the body in "refCS".
    RefT<DataClass> getProject() const override;

    /// The frame in world coordinates: body · [track start or end] · matL;
    /// matL alone without a body.
    Matrix4x4T<double> getMat() const;

    FieldPtrDblLinkT<Body> refCS;          //!< back side of the body's "frames" (not saved)
    Ko::Kest::FieldInt refCSMode;          //!< a RefCSMode
    Ko::Kest::FieldString role;            //!< role text of the frame
    Ko::Kest::MFieldReals matL;            //!< local matrix relative to the reference
    MFieldPtrDblLinkT<Buffer> buffers;     //!< buffers placed at the frame (not saved)
    MFieldRefDblLinkT<FrameMatch> matches; //!< owned frame matches
};

class FrameMatch : public DataClass {
public:
    /// "TesuFrameMatch", below DataClass.
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldRefCS;              //!< "refCS"
    static const char* const FieldRole;               //!< "role"
    static const char* const FieldMatL;               //!< "matL"
    static const char* const FieldRefCSBackFields[2]; //!< {"matches"}

    FrameMatch();
    /// "role" and "matL"; no frame.
    FrameMatch(const FrameMatch& src);
    ~FrameMatch() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    RefT<Ko::Kest::Object> clone() const override;
    ClassId getClassId() const override;
    /// The project of the frame in "refCS".
    RefT<DataClass> getProject() const override;

    /// The match in world coordinates: the frame's pose · matL.
    Matrix4x4T<double> getMat() const;

    /// Always equal to "role"; refuses every write from outside.
    Ko::Kest::FieldString name;
    FieldPtrDblLinkT<Frame> refCS; //!< back side of the frame's "matches" (not saved)
    Ko::Kest::FieldString role;    //!< compared by the snapping tools
    Ko::Kest::MFieldReals matL;    //!< local matrix relative to the frame

private:
    void init();

    bool nameLock_ = false;
};

} // namespace Ko::Tesu::Kest
