// The states of objects and set-value controllers that name other nodes.
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <vector>

namespace Ko::Tesu::Sim {
namespace {

namespace K = Ko::Tesu::Kest;

// Model link fields such as bodies, body1 and nodes are filled with pointers to the common base,
// so one helper serves objects, bodies, joints, sensors and controllers.
template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

// Puts the expected nodes into the same element type as getValues(), so that EXPECT_EQ compares
// size, order and identity at once. A null from a failed lookup stays in the list as an entry.
template <class N>
std::vector<PtrT<N>> ptrs(const std::vector<N*>& nodes) {
    return std::vector<PtrT<N>>(nodes.begin(), nodes.end());
}

/// A cell whose object "cell" has a parent outside the project, a compiled
/// and an uncompiled child, a compiled and a disabled body, a sensor and a
/// controller, and a set-value controller over a body, a joint and an
/// object outside the project.
struct LinkStates : TestSupport::CompileFixture, ::testing::Test {
    // Only cell and child are added to the project. The tests reach outside and lost solely
    // through links, as the parent and a second child of cell.
    RefT<K::Object> outside{new K::Object()}, cell{new K::Object()}, child{new K::Object()}, lost{new K::Object()};
    RefT<K::Body> base{new K::Body()}, arm{new K::Body()}, off{new K::Body()};
    RefT<K::JointRevolute> joint{new K::JointRevolute()};
    RefT<K::SensorDistance> sensor{new K::SensorDistance()};
    RefT<K::CtrlJointAxis> drive{new K::CtrlJointAxis()};
    RefT<K::CtrlSetValue> setter{new K::CtrlSetValue()};

    // Builds the whole model and compiles it. GoogleTest makes a new fixture for each test, so
    // every test looks at its own freshly compiled project.
    LinkStates() {
        base->fix.set(true);
        // A disabled body stays in the project and in the lists of cell, but must not show up
        // among the compiled bodies.
        off->disable.set(true);
        for (const auto& b : {base, arm, off}) project->bodies.add(ptr(b));
        joint->body1.set(ptr(base));
        // The arm is not fixed itself; this joint ties it to the static base.
        joint->body2.set(ptr(arm));
        project->joints.add(ptr(joint));
        sensor->body.set(ptr(arm));
        project->sensors.add(ptr(sensor));
        drive->joint.set(ptr(joint));
        setter->type.set("double");
        setter->state.set("speed");
        for (const auto& c : std::vector<RefT<K::Ctrl>>{drive, setter}) project->actions.add(ptr(c));
        for (const auto& o : {cell, child}) project->objects.add(ptr(o));
        // Parent links are made from the parent's side here, by its list of children. The tests
        // then read them from the child's side with getStateParent().
        outside->children.add(ptr(cell));
        for (const auto& o : {child, lost}) cell->children.add(ptr(o));
        for (const auto& b : {base, arm, off}) cell->bodies.add(ptr(b));
        cell->sensors.add(ptr(sensor));
        cell->actions.add(ptr(drive));
        // Arm and joint get compiled while lost does not, so of these three entries two remain, in
        // this order.
        for (const auto& n : std::vector<PtrT<Ko::Kest::Object>>{ptr(arm), ptr(joint), ptr(lost)}) setter->nodes.add(n);
        // An object without a role is reported as an error, which would upset the expected count
        // of zero; this entry makes cell a resource.
        project->resources.add(ptr(cell));
        // Compiling comes last because links added to the model afterwards would not be part of
        // this run.
        compiler.run();
    }
    template <class N>
    N* nodeOf(const Ko::Kest::Object* model) {
        // Looks a compiled node up by the address of its model object. The tests assert that the
        // main node is not null before they use it.
        return compiler.findNode<N>(model);
    }
};

TEST_F(LinkStates, ObjectsTakeTheirCompiledMembers) {
    // Links to things outside the project and to disabled bodies are dropped here without an
    // error.
    EXPECT_EQ(0u, sink.errors.getNum());
    Object* node = nodeOf<Object>(cell.get());
    ASSERT_TRUE(node);
    EXPECT_FALSE(node->getStateParent().getValue());
    EXPECT_EQ(ptrs<Object>({nodeOf<Object>(child.get())}), node->getStateChildren().getValues());
    // The model lists base, arm and off; the compiled list keeps the model's order and leaves out
    // the disabled one.
    EXPECT_EQ(ptrs<Body>({nodeOf<Body>(base.get()), nodeOf<Body>(arm.get())}), node->getStateBodies().getValues());
    EXPECT_EQ(ptrs<Sensor>({nodeOf<Sensor>(sensor.get())}), node->getStateSensors().getValues());
    EXPECT_EQ(ptrs<Ctrl>({nodeOf<Ctrl>(drive.get())}), node->getStateCtrls().getValues());
    // The child names its parent.
    EXPECT_EQ(node, nodeOf<Object>(child.get())->getStateParent().getValue().get());
}

TEST_F(LinkStates, SetValueControllersTakeTheirCompiledNodes) {
    auto* node = nodeOf<CtrlSetValue>(setter.get());
    ASSERT_TRUE(node);
    // The list mixes a body and a joint, so both are looked up as the common type Node.
    EXPECT_EQ(ptrs<Node>({nodeOf<Node>(arm.get()), nodeOf<Node>(joint.get())}), node->getStateNodes().getValues());
}

TEST_F(LinkStates, BothSidesAgree) {
    // What the object lists names the object back, and a body's object is
    // the one that lists it.
    Object* node = nodeOf<Object>(cell.get());
    ASSERT_TRUE(node);
    // These loops check nothing on an empty list; that the lists hold the right members is shown
    // by ObjectsTakeTheirCompiledMembers.
    for (const PtrT<Body>& b : node->getStateBodies().getValues())
        EXPECT_EQ(node, b->getStateObject().getValue().get());
    for (const PtrT<Sensor>& s : node->getStateSensors().getValues())
        EXPECT_EQ(node, s->getStateObject().getValue().get());
    for (const PtrT<Ctrl>& c : node->getStateCtrls().getValues()) EXPECT_EQ(node, c->getStateObject().getValue().get());
}

} // namespace
} // namespace Ko::Tesu::Sim
