/*
 * Builds a view time's four fields with the view time as their owner, from plain values, from a
 * time alone or from another view time. In all three constructors the fields follow their
 * declaration order: name, time, comment, view position.
 */
#include <koTesuTrace/ViewTime.h>

#include <koKest/CloneOf.h>

namespace Ko::Tesu::Trace::Kest {

constinit const Ko::Kest::ClassInfo ViewTime::classInfo{&Ko::Kest::Object::classInfo, "TesuTraceViewTime"};

constinit const char* const ViewTime::FieldName = "name";
constinit const char* const ViewTime::FieldTime = "time";
constinit const char* const ViewTime::FieldComment = "comment";
constinit const char* const ViewTime::FieldViewPos = "viewPos";

ViewTime::ViewTime(const std::string& nameValue, double timeValue, const std::string& commentValue,
                   const Ko::RefT<ViewPos>& viewPosValue)
    : Ko::Kest::Object(0),
      name(*this, FieldName, 0, nameValue),
      time(*this, FieldTime, 0, timeValue),
      comment(*this, FieldComment, 0, commentValue),
      viewPos(*this, FieldViewPos) {
    // Through the field's set, so that its class check sees the value.
    viewPos.set(Ko::PtrT<Ko::Kest::Object>(viewPosValue));
}

// No `set` runs here: the view position starts empty, so there is no target whose class could be
// wrong.
ViewTime::ViewTime(double timeValue)
    : Ko::Kest::Object(0),
      name(*this, FieldName),
      time(*this, FieldTime, 0, timeValue),
      comment(*this, FieldComment),
      viewPos(*this, FieldViewPos) {}

// The base part is copied first, then each field is rebuilt for the new object from its
// counterpart in `src`.
ViewTime::ViewTime(const ViewTime& src)
    : Ko::Kest::Object(src),
      name(*this, src.name),
      time(*this, src.time),
      comment(*this, src.comment),
      viewPos(*this, src.viewPos) {}

ViewTime::~ViewTime() = default;

const Ko::Kest::ClassInfo& ViewTime::getClassInfo() const { return classInfo; }

Ko::RefT<Ko::Kest::Object> ViewTime::clone() const { return Ko::Kest::cloneOf(*this); }

} // namespace Ko::Tesu::Trace::Kest
