// A marked point in time of a trace.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/Object.h>
#include <koTesuTrace/ReportedField.h>
#include <koTesuTrace/ViewPos.h>

#include <string>

namespace Ko::Tesu::Trace::Kest {

class ViewTime : public Ko::Kest::Object {
public:
    /// Element name "TesuTraceViewTime".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldName;    //!< "name"
    static const char* const FieldTime;    //!< "time"
    static const char* const FieldComment; //!< "comment"
    static const char* const FieldViewPos; //!< "viewPos"

    /// "viewPos" is set last, through the field's set with its class check.
    explicit ViewTime(const std::string& name = std::string(), double time = 0.0,
                      const std::string& comment = std::string(),
                      const Ko::RefT<ViewPos>& viewPos = Ko::RefT<ViewPos>());
    /// A view time at `time` seconds, without name, comment or view position.
    explicit ViewTime(double time);
    /// The same values, "viewPos" pointing to the same view position.
    ViewTime(const ViewTime& src);
    ViewTime& operator=(const ViewTime&) = delete;
    ~ViewTime() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    Ko::RefT<Ko::Kest::Object> clone() const override;

    // Each tells the listeners of ReportedField.h of its changes.
    ReportedField<Ko::Kest::FieldString> name;
    /// Seconds on the trace's time axis.
    ReportedField<Ko::Kest::FieldReal> time;
    ReportedField<Ko::Kest::FieldString> comment;
    /// The view to show at that time; weak, empty once the view is gone.
    ReportedField<Ko::Kest::FieldPtrT<ViewPos>> viewPos;
};

} // namespace Ko::Tesu::Trace::Kest
