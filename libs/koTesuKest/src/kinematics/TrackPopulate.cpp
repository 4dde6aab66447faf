#include <koTesuKest/kinematics/TrackPopulate.h>

#include "../model/CloneOf.h"

#include <koTesuKest/kinematics/Track.h>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo TrackPopulate::classInfo = {&DataClass::classInfo, "TesuTrackPopulate"};
const char* const TrackPopulate::FieldTrack = "track";

TrackPopulate::TrackPopulate() : track(*this, FieldTrack, nullptr, Field::FlagTransient) {}

TrackPopulate::TrackPopulate(const TrackPopulate& src)
    : DataClass(src), track(*this, FieldTrack, nullptr, Field::FlagTransient) {}

TrackPopulate::~TrackPopulate() = default;

const Ko::Kest::ClassInfo& TrackPopulate::getClassInfo() const { return classInfo; }

RefT<DataClass> TrackPopulate::getProject() const {
    const PtrT<Track> t = track.get();
    return t ? t->getProject() : RefT<DataClass>();
}

const Ko::Kest::ClassInfo TrackExtrude::classInfo = {&TrackPopulate::classInfo, "TesuTrackExtrude"};
TrackExtrude::TrackExtrude() = default;
TrackExtrude::TrackExtrude(const TrackExtrude& src) : TrackPopulate(src) {}
TrackExtrude::~TrackExtrude() = default;
const Ko::Kest::ClassInfo& TrackExtrude::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> TrackExtrude::clone() const { return detail::cloneOf(*this); }
ClassId TrackExtrude::getClassId() const { return ClassId::TrackExtrude; }

const Ko::Kest::ClassInfo TrackRepeat::classInfo = {&TrackPopulate::classInfo, "TesuTrackRepeat"};
TrackRepeat::TrackRepeat() = default;
TrackRepeat::TrackRepeat(const TrackRepeat& src) : TrackPopulate(src) {}
TrackRepeat::~TrackRepeat() = default;
const Ko::Kest::ClassInfo& TrackRepeat::getClassInfo() const { return classInfo; }
RefT<Ko::Kest::Object> TrackRepeat::clone() const { return detail::cloneOf(*this); }
ClassId TrackRepeat::getClassId() const { return ClassId::TrackRepeat; }

} // namespace Ko::Tesu::Kest
