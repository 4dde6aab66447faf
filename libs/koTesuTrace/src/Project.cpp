/*
 * Builds the root of a trace's annotations from three reference lists, each constructed with the
 * project as its owner and its element name. The lists start empty and are filled by a load or a
 * caller's `add`.
 */
#include <koTesuTrace/Project.h>

namespace Ko::Tesu::Trace::Kest {

constinit const Ko::Kest::ClassInfo Project::classInfo{&Ko::Kest::Object::classInfo, "TesuTraceProject"};

constinit const char* const Project::FieldTracks = "tracks";
constinit const char* const Project::FieldViewPoses = "viewPoses";
constinit const char* const Project::FieldViewTimes = "viewTimes";

Project::Project()
    : Ko::Kest::Object(0),
      tracks(*this, FieldTracks),
      viewPoses(*this, FieldViewPoses),
      viewTimes(*this, FieldViewTimes) {}

Project::~Project() = default;

const Ko::Kest::ClassInfo& Project::getClassInfo() const { return classInfo; }

Ko::RefT<Ko::Kest::Object> Project::clone() const { return Ko::RefT<Ko::Kest::Object>(); }

} // namespace Ko::Tesu::Trace::Kest
