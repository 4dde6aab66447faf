// Frames and frame-match entries on the bodies of the tiny model.
#pragma once

#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>

#include <string>

namespace KoTesuKestGUITest {

/// A frame at `matL` on the body, with the role.
Ko::RefT<Ko::Tesu::Kest::Frame> addFrame(Ko::Tesu::Kest::Body& body, const Ko::Matrix4x4T<double>& matL,
                                         const std::string& role);
/// A match entry of the frame for frames of `role`, `matL` relative to it.
Ko::RefT<Ko::Tesu::Kest::FrameMatch> addMatch(Ko::Tesu::Kest::Frame& frame, const std::string& role,
                                              const Ko::Matrix4x4T<double>& matL = Ko::Matrix4x4T<double>());

} // namespace KoTesuKestGUITest
