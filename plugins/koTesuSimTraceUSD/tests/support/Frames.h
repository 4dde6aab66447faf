// Recorded frames built by hand for the writer's tests: what the export
// context hands over once the trace decoder has replayed a trace.
#pragma once

#include <koTesuSimTraceUSD/Frame.h>

#include <koMath3d/Matrix4x4.h>
#include <koUtil/Time.h>

#include <cstdint>
#include <string>
#include <vector>

namespace UsdTest {

using Ko::Tesu::Sim::Trace::USD::BodySample;
using Ko::Tesu::Sim::Trace::USD::Frame;
using Ko::Tesu::Sim::Trace::USD::NewBody;

/// A translation by (x, y, z).
inline Ko::Matrix4x4T<double> moved(double x, double y = 0, double z = 0) {
    Ko::Matrix4x4T<double> m;
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    return m;
}

/// A quarter turn about z, moved by (x, y, 0).
inline Ko::Matrix4x4T<double> turnedAboutZ(double x, double y = 0) {
    Ko::Matrix4x4T<double> m;
    m(0, 0) = 0;
    m(0, 1) = -1;
    m(1, 0) = 1;
    m(1, 1) = 0;
    m(0, 3) = x;
    m(1, 3) = y;
    return m;
}

/// A frame at `ms` milliseconds after a step of `stepMs`.
inline Frame frameAt(std::int32_t ms, std::int32_t stepMs = 10) {
    Frame frame;
    frame.time = Ko::Time(Ko::Time::InitMS, ms);
    frame.stepTime = Ko::Time(Ko::Time::InitMS, stepMs);
    return frame;
}

inline Frame& announce(Frame& frame, std::uint32_t index, const std::string& name,
                       const Ko::Tesu::Kest::BodyProto* proto, const Ko::Matrix4x4T<double>& mat = {},
                       bool fromFirstFrame = true) {
    NewBody body;
    body.index = index;
    body.mat = mat;
    body.fromFirstFrame = fromFirstFrame;
    body.name = name;
    body.proto = proto;
    frame.newBodies.push_back(body);
    return frame;
}

inline Frame& sample(Frame& frame, std::uint32_t index, const Ko::Matrix4x4T<double>& mat = {}, bool visible = true) {
    frame.samples.push_back(BodySample{index, mat, visible});
    return frame;
}

} // namespace UsdTest
