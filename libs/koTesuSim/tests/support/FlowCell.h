// The cell of the material-flow tests: the small cell with product
// prototypes, operations linked to their buffers as the compiler links
// them, and an operation whose evaluations the test scripts.
#pragma once

#include <koTesuSim/core/Error.h>
#include <koTesuSim/flow/Operations.h>
#include <koTesuSim/kinematics/KinJoint.h>

#include "support/Cell.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

/// An operation that counts its evaluations and its queueings and returns
/// what the test says.
class RecOp final : public CondOp {
public:
    explicit RecOp(Project& project, const std::string& id = "rec") : CondOp(project, SrcRef(), id, id) {}

    using Operation::checkEvalExec;

    EvalExecRetType ret = EvalExecDone; //!< what the evaluations return
    unsigned numEvals = 0;
    unsigned numOnCheckEvalExec = 0;

    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }

protected:
    EvalExecRetType evalExec() override {
        ++numEvals;
        return ret;
    }
    void onCheckEvalExec() override { ++numOnCheckEvalExec; }
};

/// The text of the Ko::Tesu::Sim::Error that `f` raises, empty when it
/// raises none; `field` receives the error's model field.
template <class F>
std::string errorText(F f, std::string* field = nullptr) {
    try {
        f();
    } catch (const Error& e) {
        if (field) *field = e.srcRef.field;
        return e.text;
    }
    return std::string();
}

struct FlowCell : Cell {
    /// A product prototype: a body of role 1 hung by an attach joint on
    /// `holder`.
    RefT<JointAttach> proto(const std::string& name, const RefT<Body>& holder,
                            const Matrix4x4T<double>& mat = Matrix4x4T<double>()) {
        return joint<JointAttach>(name, holder, body(name + "B", RoleProductProto, mat));
    }
    /// A product of one body lying in `buf` at the buffer frame, brought
    /// there from a feeder body, placed mounted when `mount` is set.
    RefT<Joint> fill(const RefT<Buffer>& buf, bool mount = false) {
        if (!feeder_) feeder_ = body("feeder");
        const std::string name = buf->getStateId().getValue() + "P" + std::to_string(++numFilled_);
        RefT<Joint> j = jointAt<JointAttach>(name, buf->getMat(), feeder_, body(name, RoleProduct, buf->getMat()));
        buildKin();
        buf->place(j, mount);
        return j;
    }
    /// A buffer on `resource` with the frame `matL`.
    RefT<Buffer> bufferAt(const std::string& name, const RefT<Body>& resource, const Matrix4x4T<double>& matL,
                          bool snap = false, bool snapAll = false) {
        return RefT<Buffer>(new Buffer(project, SrcRef(), name, name, PtrT<Body>(resource), matL, snap, snapAll));
    }
    /// Enters `op` into the "outOps" of `ins` and the "inOps" of `outs`, as
    /// the compiler does.
    static void link(Operation& op, std::initializer_list<RefT<Buffer>> ins, std::initializer_list<RefT<Buffer>> outs) {
        for (const RefT<Buffer>& in : ins) appendOp(in->getStateOutOps(), op);
        for (const RefT<Buffer>& out : outs) appendOp(out->getStateInOps(), op);
    }
    /// What the compiler does last: the kinematic bodies, then every
    /// operation asks to be evaluated.
    void start() {
        buildKin();
        manager.checkEvalExecAll();
    }
    /// The kinematic joint of `joint`.
    static Kin::Joint& kin(const RefT<Joint>& joint) { return *joint->getKinJoint().get(); }
    /// The number of nodes of each list: bodies, joints, kinematic bodies.
    std::array<std::uint64_t, 3> counts() const {
        const Project& p = project;
        return {p.getBodies().getNum(), p.getJoints().getNum(), p.getKinBodies().getNum()};
    }

private:
    RefT<Body> feeder_;
    unsigned numFilled_ = 0;

    static void appendOp(StateArrayT<TypePrimT<TypeIdOperation>>& ops, Operation& op) {
        std::vector<PtrT<Operation>> values = ops.getValues();
        values.push_back(PtrT<Operation>(&op));
        ops.set(Step(), values);
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
