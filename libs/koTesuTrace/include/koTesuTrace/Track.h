// The annotation of one recorded track of a trace.
#pragma once

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>
#include <koTesuTrace/ReportedField.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Ko::Tesu {
namespace Trace {

/// "Track %1": the name of a new track, %1 being its 0-based index plus 1.
extern const char* const _Track_1;

} // namespace Trace

namespace Trace::Kest {

class Track : public Ko::Kest::Object {
public:
    /// Element name "TesuTraceTrack".
    static const Ko::Kest::ClassInfo classInfo;

    static const char* const FieldName;      //!< "name"
    static const char* const FieldComment;   //!< "comment"
    static const char* const FieldIndex;     //!< "index"
    static const char* const FieldViewPos;   //!< "viewPos"
    static const char* const FieldViewTimes; //!< "viewTimes"

    /// `index` with all bits set is stored as -1: the track annotates no
    /// recorded track. "viewPos" and then "viewTimes" are set through the
    /// fields' change protocol, with their class checks.
    explicit Track(const std::string& name = std::string(), const std::string& comment = std::string(),
                   std::uint32_t index = ~std::uint32_t(0), const Ko::RefT<ViewPos>& viewPos = Ko::RefT<ViewPos>(),
                   const std::vector<Ko::RefT<ViewTime>>& viewTimes = std::vector<Ko::RefT<ViewTime>>());
    /// The same values; the view times are shared with `src`, not copied.
    Track(const Track& src);
    Track& operator=(const Track&) = delete;
    ~Track() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;
    Ko::RefT<Ko::Kest::Object> clone() const override;

    // Each tells the listeners of ReportedField.h of its changes.
    ReportedField<Ko::Kest::FieldString> name;
    ReportedField<Ko::Kest::FieldString> comment;
    /// 0-based number of the recorded track in the trace, -1 for none.
    ReportedField<Ko::Kest::FieldInt> index;
    /// The view to show for this track; weak, empty once the view is gone.
    ReportedField<Ko::Kest::FieldPtrT<ViewPos>> viewPos;
    /// Owned, and usually also listed by the project.
    ReportedRefs<ViewTime> viewTimes;

private:
    /// The fields above: a trace may have a hundred thousand tracks.
    static constexpr std::uint32_t NumMemberFields = 5;
};

} // namespace Trace::Kest
} // namespace Ko::Tesu
