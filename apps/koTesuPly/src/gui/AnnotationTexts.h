// Message literals that more than one annotation editor shows.
#pragma once

namespace Ko::Tesu::Trace::Kest::GUI::detail {

extern const char* const _ViewTimeViewPos; //!< "View Pos.:", the view-position row's label

} // namespace Ko::Tesu::Trace::Kest::GUI::detail
