/*
 * Builds a track's five fields with the track as their owner, either from plain values or from
 * another track's fields. Another member field needs a place in both constructors, in
 * `NumMemberFields` and in `reportsItself`.
 */
#include <koTesuTrace/Track.h>

#include <koKest/CloneOf.h>

namespace Ko::Tesu {

constinit const char* const Trace::_Track_1 = "[Ko::Tesu::Trace::Track_1]Track %1";

namespace Trace::Kest {

constinit const Ko::Kest::ClassInfo Track::classInfo{&Ko::Kest::Object::classInfo, "TesuTraceTrack"};

constinit const char* const Track::FieldName = "name";
constinit const char* const Track::FieldComment = "comment";
constinit const char* const Track::FieldIndex = "index";
constinit const char* const Track::FieldViewPos = "viewPos";
constinit const char* const Track::FieldViewTimes = "viewTimes";

Track::Track(const std::string& nameValue, const std::string& commentValue, std::uint32_t indexValue,
             const Ko::RefT<ViewPos>& viewPosValue, const std::vector<Ko::RefT<ViewTime>>& viewTimesValue)
    : Ko::Kest::Object(0, NumMemberFields),
      name(*this, FieldName, 0, nameValue),
      comment(*this, FieldComment, 0, commentValue),
      // All bits set is -1: the conversion is modular.
      index(*this, FieldIndex, 0, static_cast<std::int32_t>(indexValue)),
      viewPos(*this, FieldViewPos),
      viewTimes(*this, FieldViewTimes) {
    // Both through the change protocol, so that the class checks see them.
    viewPos.set(Ko::PtrT<Ko::Kest::Object>(viewPosValue));
    // `replace` takes references to the base class, so the typed ones are copied into a vector of
    // those first.
    const std::vector<Ko::RefT<Ko::Kest::Object>> times(viewTimesValue.begin(), viewTimesValue.end());
    // The list is still empty here, so this replaces zero values at position 0 by all of `times`.
    viewTimes.replace(0, viewTimes.getNum(), times);
}

// Written out because each field has to be built with the new track, not `src`, as its owner.
Track::Track(const Track& src)
    : Ko::Kest::Object(src),
      name(*this, src.name),
      comment(*this, src.comment),
      index(*this, src.index),
      viewPos(*this, src.viewPos),
      viewTimes(*this, src.viewTimes) {}

Track::~Track() = default;

const Ko::Kest::ClassInfo& Track::getClassInfo() const { return classInfo; }

Ko::RefT<Ko::Kest::Object> Track::clone() const { return Ko::Kest::cloneOf(*this); }

} // namespace Trace::Kest
} // namespace Ko::Tesu
