// The highlight modes the view's sources share.
#pragma once

#include <koTesuKestGL/DataClass.h>

namespace Ko::Tesu::Sim::GUI {

inline constexpr auto HLSel = Ko::Tesu::Kest::GL::HLModeSel;     //!< the selection
inline constexpr auto HLHover = Ko::Tesu::Kest::GL::HLModeHover; //!< the pointer
inline constexpr auto HLNone = Ko::Tesu::Kest::GL::HLModeNone;

} // namespace Ko::Tesu::Sim::GUI
