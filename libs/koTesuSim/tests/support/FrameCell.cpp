/*
 * Builds a small project by hand and changes it in a repeatable way, so that frames have lists,
 * runs and values to carry. The constructor creates the nodes and declares states on the first
 * body; each step then derives its new values from the step counter alone, so two cells built
 * alike and stepped alike get the same values. The first body must stay in the project, since step
 * writes its declared states by name. snapshot turns a project into bytes that can be compared.
 */
#include "FrameCell.h"

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/flow/PortDrv.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/trace/Encoder.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

namespace TraceTest {

using namespace Ko::Tesu::Sim;
using Ko::DegreeT;
using Ko::Matrix4x4T;
using Ko::RefT;
using Ko::Vector3T;

namespace {

RefT<Body> cellBody(Project& project) {
    return RefT<Body>(new Body(project, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), true, false));
}

} // namespace

// The log and error manager are local because only the state declarations below use them. nodes_
// holds a reference to every node made here, and keeps it for bodies that step later removes from
// the project.
FrameCell::FrameCell(bool withPortDrvState, unsigned numImages) : manager_(numImages) {
    Project& p = manager_.getProject();
    Ko::Log log;
    Ko::ErrorManager errors(log);
    first_ = cellBody(p);
    nodes_.emplace_back(first_);
    for (int i = 0; i < 3; ++i) nodes_.emplace_back(cellBody(p));
    // Segment k runs from vertex k to k + 1. The arc's end vertex names its helix, and the Bézier
    // takes ctrlOut from its start vertex and ctrlIn from its end vertex.
    std::vector<Track::Vtx> vtcs(4);
    vtcs[1].pos = Vector3T<double>(1, 0, 0);
    vtcs[2].pos = Vector3T<double>(2, 1, 0);
    vtcs[2].helix = 0;
    vtcs[3].pos = Vector3T<double>(3, 2, 0.5);
    vtcs[2].ctrlOut = Vector3T<double>(2.3, 1.4, 0.1);
    vtcs[3].ctrlIn = Vector3T<double>(2.7, 1.9, 0.4);
    // A quarter turn about the z direction through (1,1,0) takes (1,0,0) to (2,1,0), which is
    // exactly the position of vertex 2.
    const std::vector<Track::Helix> helices = {
        Track::Helix(vtcs[1].pos, Vector3T<double>(1, 1, 0), Vector3T<double>(0, 0, 1), DegreeT<double>(90), 0.0)};
    nodes_.emplace_back(new Track(p, SrcRef(), {Track::Line, Track::Arc, Track::Bezier3}, vtcs, helices, 1e-3,
                                  RefT<Ko::Tesu::Kest::BodyProto>(), false, true));
    nodes_.emplace_back(new JointRevolute(p, SrcRef()));
    nodes_.emplace_back(new JointPrismatic(p, SrcRef()));
    nodes_.emplace_back(new JointFix(p, SrcRef()));
    nodes_.emplace_back(new Object(p, SrcRef()));
    nodes_.emplace_back(new Ko::Tesu::Sim::Buffer(p, SrcRef()));
    nodes_.emplace_back(new Source(p, SrcRef()));
    nodes_.emplace_back(new Sink(p, SrcRef()));
    nodes_.emplace_back(new PortDrvUI(p, SrcRef(), "ui", "ui", true, true, {}));
    nodes_.emplace_back(new SensorDistance(p, SrcRef()));
    nodes_.emplace_back(new CtrlJointAxis(p, SrcRef()));
    nodes_.emplace_back(new CtrlConveyor(p, SrcRef()));

    Body& b = *first_;
    newState(SrcRef(), b, "i", false, TypeIdInt32, RefT<Expr>(), errors);
    newState(SrcRef(), b, "d", false, TypeIdDouble, RefT<Expr>(), errors);
    newState(SrcRef(), b, "s", false, TypeIdString, RefT<Expr>(), errors);
    newState(SrcRef(), b, "v", false, TypeIdVec3, RefT<Expr>(), errors);
    newState(SrcRef(), b, "b", false, TypeIdBody, RefT<Expr>(), errors);
    if (withPortDrvState) newState(SrcRef(), b, "p", false, TypeIdPortDrv, RefT<Expr>(), errors);
    newStateArray(SrcRef(), b, "ai", false, TypeIdInt32, RefT<Expr>(), errors);
    newStateArray(SrcRef(), b, "ab", false, TypeIdBool, RefT<Expr>(), errors);
    newStateArray(SrcRef(), b, "ad", false, TypeIdDouble, RefT<Expr>(), errors);
}

void FrameCell::step(bool churn) {
    // Has to come before getStep, so that the changes below are stamped with the new step.
    manager_.incStep();
    ++steps_;
    const Step& now = manager_.getStep();
    manager_.tSim.set(Ko::Time(double(steps_) * 0.1));
    manager_.dtSimStep.set(Ko::Time(0, 100000000));
    Project& p = manager_.getProject();
    const Project& lists = p;
    const double x = 0.1 * steps_;

    int i = 0;
    // Moves every other body, by its place in the list: odd places in odd steps, even places in
    // even steps. In step 3 the body at place 1 gets m[12] = 0.3 + 1 = 1.3 and m[13] = -0.3, while
    // its neighbours keep their matrices.
    for (Body* body = lists.getBodies().getFirst().get(); body; body = body->getNext().get(), ++i)
        if (i % 2 == int(steps_ % 2)) {
            Matrix4x4T<double> m;
            m.m[12] = x + i;
            m.m[13] = -x;
            body->getStateMat().set(now, m);
        }
    // Joints without an axis, such as the fix joint, have no "value" to set and are passed over.
    for (Joint* joint = lists.getJoints().getFirst().get(); joint; joint = joint->getNext().get())
        if (auto* axis = dynamic_cast<JointAxis*>(joint)) setCellState<TypeIdDouble>(*axis, "value", now, x * 3);

    Body& b = *first_;
    // Negative up to step 19, zero at step 20 and positive after that.
    setCellState<TypeIdInt32>(b, "i", now, std::int32_t(steps_) - 20);
    setCellState<TypeIdDouble>(b, "d", now, x);
    setCellState<TypeIdString>(b, "s", now, std::string(steps_ % 4, 'x'));
    setCellState<TypeIdVec3>(b, "v", now, Vector3T<double>(x, 2 * x, 1.0 / 3));
    // Set before the churn below, so a body that joins in this step is referred to from the next
    // step on.
    setCellState<TypeIdBody>(b, "b", now, Ko::PtrT<Body>(lists.getBodies().getLast().get()));
    // The length cycles through 0 to 4, so every fifth step writes an empty array.
    setCellArray<TypeIdInt32>(b, "ai", now, std::vector<std::int32_t>(steps_ % 5, std::int32_t(steps_)));
    // Lengths run from 0 to 10 and so cross a byte boundary when packed. Step 10 gives ten
    // elements, with 2, 5 and 8 true.
    std::vector<Ko::Bool> bits(steps_ % 11);
    for (std::size_t k = 0; k < bits.size(); ++k) bits[k] = (k + steps_) % 3 == 0;
    setCellArray<TypeIdBool>(b, "ab", now, bits);
    setCellArray<TypeIdDouble>(b, "ad", now, std::vector<double>{x, 0.1, 1.0 / 3});

    // A product joins every five steps and the second body leaves every
    // seven: nodes come and go in the middle of the list.
    if (churn && steps_ % 5 == 0) nodes_.emplace_back(cellBody(p));
    if (churn && steps_ % 7 == 0) {
        // Taking the second body keeps first_ in the list, and asking for a successor keeps the
        // last body, which "b" refers to, from being the one removed.
        RefT<Body> second = first_->getNext();
        if (second && second->getNext()) p.removeBody(second);
    }
}

std::vector<unsigned char> snapshot(const Project& project, Trace::Version version) {
    // A new map and encoder for each call, so nothing from an earlier snapshot can affect the
    // bytes.
    Trace::KestObjMap objMap;
    Trace::Encoder encoder(version, objMap);
    encoder.encode(Ko::Time(), Ko::Time(), Ko::Time(), project, 0xFF);
    return encoder.getBuffer();
}

} // namespace TraceTest
