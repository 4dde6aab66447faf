/*
 * Implements the objects that place a body prototype along a track, as an extrusion or as repeats
 * at a distance, and the object that names a track together with an end flag. The shared base
 * holds the track link, a 16-value matrix, the prototype link and the two offsets; the derived
 * kinds add their own settings. Copy constructors carry over the plain values, and clone() goes
 * through cloneOf.
 */
#include <koTesuKest/kinematics/TrackPopulate.h>

#include <koKest/CloneOf.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/FieldConv.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo TrackPopulate::classInfo = {&DataClass::classInfo, "TesuTrackPopulate"};
const char* const TrackPopulate::FieldTrack = "track";
const char* const TrackPopulate::FieldMat = "mat";
const char* const TrackPopulate::FieldBodyProto = "bodyProto";
const char* const TrackPopulate::FieldOffsetBegin = "offsetBegin";
const char* const TrackPopulate::FieldOffsetEnd = "offsetEnd";
const char* const TrackPopulate::FieldBodyProtoBackFields[2] = {"usages", nullptr};

// The matrix starts as the identity. offsetEnd starts at negative zero, which compares equal to
// 0.0 but keeps its sign bit, so a comparison of bits or of printed text can tell the two offsets
// apart.
TrackPopulate::TrackPopulate()
    : track(*this, FieldTrack, nullptr, Field::FlagTransient),
      mat(*this, FieldMat, Field::FlagFix, 16, matIdentity),
      bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, 0),
      offsetBegin(*this, FieldOffsetBegin, 0, 0.0),
      offsetEnd(*this, FieldOffsetEnd, 0, -0.0) {}

// Takes over the matrix and offsets but neither link: track and bodyProto start unset. The copy
// steps in ClassFacts.cpp name bodyProto as a link to restore, and the track's own steps list its
// extrudes and repeats.
TrackPopulate::TrackPopulate(const TrackPopulate& src)
    : DataClass(src),
      track(*this, FieldTrack, nullptr, Field::FlagTransient),
      mat(*this, FieldMat, Field::FlagFix, src.mat.get()),
      bodyProto(*this, FieldBodyProto, FieldBodyProtoBackFields, 0),
      offsetBegin(*this, FieldOffsetBegin, 0, src.offsetBegin.get()),
      offsetEnd(*this, FieldOffsetEnd, 0, src.offsetEnd.get()) {}

TrackPopulate::~TrackPopulate() = default;

const Ko::Kest::ClassInfo& TrackPopulate::getClassInfo() const { return classInfo; }

// The project is found through the track, so an object that is on no track yet has none.
RefT<DataClass> TrackPopulate::getProject() const {
    const PtrT<Track> t = track.get();
    return t ? t->getProject() : RefT<DataClass>();
}

const Ko::Kest::ClassInfo TrackExtrude::classInfo = {&TrackPopulate::classInfo, "TesuTrackExtrude"};
const char* const TrackExtrude::FieldTexMode = "texMode";
TrackExtrude::TrackExtrude() : texMode(*this, FieldTexMode, 0, 0) {}
// The base copy constructor handles the shared fields, so a field added to this class has to be
// copied here as well.
TrackExtrude::TrackExtrude(const TrackExtrude& src)
    : TrackPopulate(src), texMode(*this, FieldTexMode, 0, src.texMode.get()) {}
TrackExtrude::~TrackExtrude() = default;
const Ko::Kest::ClassInfo& TrackExtrude::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> TrackExtrude::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId TrackExtrude::getClassId() const { return ClassId::TrackExtrude; }

const Ko::Kest::ClassInfo TrackRepeat::classInfo = {&TrackPopulate::classInfo, "TesuTrackRepeat"};
const char* const TrackRepeat::FieldDistance = "distance";
const char* const TrackRepeat::FieldAlign = "align";
// A new repeat has a distance of 1.0 and an align value of 0.
TrackRepeat::TrackRepeat() : distance(*this, FieldDistance, 0, 1.0), align(*this, FieldAlign, 0, 0) {}
TrackRepeat::TrackRepeat(const TrackRepeat& src)
    : TrackPopulate(src),
      distance(*this, FieldDistance, 0, src.distance.get()),
      align(*this, FieldAlign, 0, src.align.get()) {}
TrackRepeat::~TrackRepeat() = default;
const Ko::Kest::ClassInfo& TrackRepeat::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> TrackRepeat::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId TrackRepeat::getClassId() const { return ClassId::TrackRepeat; }

const Ko::Kest::ClassInfo TrackEnd::classInfo = {&DataClass::classInfo, "TesuTrackEnd"};
const char* const TrackEnd::FieldParent = "parent";
const char* const TrackEnd::FieldTrack = "track";
const char* const TrackEnd::FieldEnd = "end";
TrackEnd::TrackEnd()
    : parent(*this, FieldParent, nullptr, Field::FlagTransient),
      track(*this, FieldTrack),
      end(*this, FieldEnd, 0, false) {}
TrackEnd::TrackEnd(const TrackEnd& src)
    : DataClass(src),
      parent(*this, FieldParent, nullptr, Field::FlagTransient),
      track(*this, FieldTrack),
      end(*this, FieldEnd, 0, src.end.get()) {
    // Links the copy to the same track; the parent stays unset, as it belongs to whoever owns the
    // copy.
    track.set(src.track.get());
}
TrackEnd::~TrackEnd() = default;
const Ko::Kest::ClassInfo& TrackEnd::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> TrackEnd::clone() const { return Ko::Kest::cloneOf(*this); }
ClassId TrackEnd::getClassId() const { return ClassId::TrackEnd; }
RefT<DataClass> TrackEnd::getProject() const {
    const RefT<DataClass> owner(parent.get());
    return owner ? owner->getProject() : RefT<DataClass>();
}

} // namespace Ko::Tesu::Kest
