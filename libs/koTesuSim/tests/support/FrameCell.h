// The cell that the frame tests record, built by hand with the nodes'
// constructors: bodies, a track of a line, an arc and a cubic Bézier,
// joints, an object, buffers, a source and a sink, a sensor, a port driver
// and controllers, with declared states of several types. Each step moves
// bodies and joints, changes the declared states, and every few steps a
// body joins the end of the list or leaves its middle.
#pragma once

#include <koTesuSim/core/Node.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/trace/Format.h>

#include <vector>

namespace TraceTest {

/// Sets the scalar or array state `name` of `node`, of type id N.
template <unsigned N, class V>
void setCellState(Ko::Tesu::Sim::Node& node, const char* name, const Ko::Tesu::Sim::Step& step, const V& value) {
    static_cast<Ko::Tesu::Sim::StateT<Ko::Tesu::Sim::TypePrimT<N>>&>(*node.getStates().at(name)).set(step, value);
}
template <unsigned N, class V>
void setCellArray(Ko::Tesu::Sim::Node& node, const char* name, const Ko::Tesu::Sim::Step& step,
                  const std::vector<V>& values) {
    static_cast<Ko::Tesu::Sim::StateArrayT<Ko::Tesu::Sim::TypePrimT<N>>&>(*node.getStates().at(name)).set(step, values);
}

class FrameCell {
public:
    /// With `withPortDrvState`, the first body also declares a portdrv
    /// state, which carries no value and has no state on a decoded node.
    /// The manager has room for `numImages` project images.
    explicit FrameCell(bool withPortDrvState = false, unsigned numImages = 1);

    Ko::Tesu::Sim::Manager& getManager() { return manager_; }
    Ko::Tesu::Sim::Project& getProject() { return manager_.getProject(); }

    /// One step: the manager's counter and time, then the changes; without
    /// `churn` no body joins or leaves.
    void step(bool churn = true);

private:
    Ko::Tesu::Sim::Manager manager_;
    std::vector<Ko::RefT<Ko::Tesu::Sim::Node>> nodes_;
    Ko::RefT<Ko::Tesu::Sim::Body> first_;
    unsigned steps_ = 0;
};

/// The bytes of one frame that describes the whole project anew (a fresh
/// encoder's first frame, all lists), with the times left 0: equal for two
/// projects exactly when their lists, classes, transmitted states and
/// values, as frames carry them, are equal.
std::vector<unsigned char> snapshot(const Ko::Tesu::Sim::Project& project, Ko::Tesu::Sim::Trace::Version version);

} // namespace TraceTest
