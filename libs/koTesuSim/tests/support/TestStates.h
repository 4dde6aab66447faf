// A node class with member states of several types, and a state that records
// its updates, shared by the tests of nodes, states and the manager.
#pragma once

#include <koTesuSim/core/Any.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/ProjectImg.h>

#include <functional>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

/// A node of the project's other nodes with member states "b" (bool), "i"
/// (int32), "d" (double), "v" (vec3), "s" (string) and "body" (body). Its
/// image copies the member states and the heap states.
class TestAny : public Any {
public:
    TestAny(Project& project, const std::string& id, const std::string& name)
        : Any(project, SrcRef(), id, name),
          b(*this, "b", false, Bool()),
          i(*this, "i", false, 0),
          d(*this, "d", false, 0.0),
          v(*this, "v", false, Vector3T<double>()),
          s(*this, "s", false, std::string()),
          body(*this, "body", false, PtrT<Body>()) {}
    TestAny(const TestAny& source, ProjectImg& image, unsigned index)
        : Any(source, image, index),
          b(*this, source.b),
          i(*this, source.i),
          d(*this, source.d),
          v(*this, source.v),
          s(*this, source.s),
          body(*this, source.body) {}

    static RefT<TestAny> make(Project& project, const std::string& id = "id1", const std::string& name = "name1") {
        return RefT<TestAny>(new TestAny(project, id, name));
    }

    RefT<Node> cloneImg(ProjectImg& image, unsigned index) override {
        RefT<TestAny> img(new TestAny(*this, image, index));
        img->copyStates(*this);
        return img;
    }

    using Node::clearOverride;
    using Node::clearPreview;
    using Node::setOverride;
    using Node::setPreview;
    using Node::setStep;

    StateT<TypePrimT<TypeIdBool>> b;
    StateT<TypePrimT<TypeIdInt32>> i;
    StateT<TypePrimT<TypeIdDouble>> d;
    StateT<TypePrimT<TypeIdVec3>> v;
    StateT<TypePrimT<TypeIdString>> s;
    StateT<TypePrimT<TypeIdBody>> body;
};

/// A state that appends its name to `log` on every update.
class RecState final : public State {
public:
    RecState(Node& node, const char* name, std::vector<std::string>& log) : State(node, name, false), log_(log) {
        own();
    }

    void copy(Node& node) const override { new RecState(node, getName(), log_); }
    const Type& getType() const override { return *TypePrimT<TypeIdBool>::get(); }
    void update(Expr::Context&) override { log_.push_back(getName()); }

private:
    std::vector<std::string>& log_;
};

/// A manager that opens its protected list operations to the tests and
/// counts its post-step calls.
class TestManager : public Manager {
public:
    explicit TestManager(unsigned numImgs = 2) : Manager(numImgs) {}

    using Manager::checkEvalExecAll;
    using Manager::setUpdate;
    using Manager::unlink;

    unsigned numPostSteps = 0;
    std::function<void()> postStep;

protected:
    void onPostStep() override {
        ++numPostSteps;
        if (postStep) postStep();
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
