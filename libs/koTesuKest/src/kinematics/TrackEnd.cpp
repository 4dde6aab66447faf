/*
 * Implements a small data object that ties a track to an end value and belongs to a parent,
 * reached through a transient field. Cloning runs the copy constructor and then copyFields on the
 * new object; the project is looked up through the parent.
 */
#include <koTesuKest/kinematics/TrackEnd.h>

#include <koTesuKest/kinematics/Track.h>

namespace Ko::Tesu::Kest {

const Ko::Kest::ClassInfo TrackEnd::classInfo = {&DataClass::classInfo, "TesuTrackEnd"};
const char* const TrackEnd::FieldParent = "parent";
const char* const TrackEnd::FieldTrack = "track";
const char* const TrackEnd::FieldEnd = "end";

TrackEnd::TrackEnd()
    : parent(*this, FieldParent, nullptr, Ko::Kest::Field::FlagTransient),
      track(*this, FieldTrack),
      end(*this, FieldEnd) {}

TrackEnd::TrackEnd(const TrackEnd& src)
    : DataClass(src),
      parent(*this, FieldParent, nullptr, Ko::Kest::Field::FlagTransient),
      track(*this, FieldTrack),
      end(*this, FieldEnd, 0, src.end.get()) {
    // The copy points at the same track as src, while parent is not taken from src here.
    track.set(static_cast<const Ko::Kest::FieldPtr&>(src.track).get());
}

TrackEnd::~TrackEnd() = default;

const Ko::Kest::ClassInfo& TrackEnd::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> TrackEnd::clone() const {
    RefT<Ko::Kest::Object> obj(new TrackEnd(*this));
    obj->copyFields(*this);
    return obj;
}

ClassId TrackEnd::getClassId() const { return ClassId::TrackEnd; }

RefT<DataClass> TrackEnd::getProject() const {
    // Without a parent the result is an empty reference.
    const RefT<DataClass> owner(parent.get());
    return owner ? owner->getProject() : RefT<DataClass>();
}

} // namespace Ko::Tesu::Kest
