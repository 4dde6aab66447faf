// Objects and buffers in the project compiler.
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
namespace K = Ko::Tesu::Kest;

// The model's reference fields and lists take pointers to the common base object, so each test
// passes its typed references through this conversion first.
template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

// The constructor builds one project whose bodies and joints are already compiled, and the tests
// then call only compileObject or compileBuffer on top of it. Of the three bodies, base and
// product get nodes and loose does not.
struct ObjectCompile : TestSupport::CompileFixture, ::testing::Test {
    RefT<K::Body> base{new K::Body()}, product{new K::Body()}, loose{new K::Body()};
    RefT<K::Frame> frame{new K::Frame()};
    RefT<K::JointAttach> attach{new K::JointAttach()}, offAttach{new K::JointAttach()};

    ObjectCompile() {
        base->role.set(1);
        product->role.set(2);
        loose->role.set(1);
        // All three bodies belong to the project, but loose is left out of the compileBody calls
        // below. Resources needs that difference between being in the model and having a node.
        for (const auto& b : {base, product, loose}) project->bodies.add(ptr(b));
        base->frames.add(ptr(frame));
        // Written row by row: no rotation, and a shift of (1, 2, 3) in the fourth column.
        // Resources expects the same sixteen numbers as the matrix of a buffer placed on this
        // frame.
        frame->matL.set(std::vector<double>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1});
        // Bodies go first, so that both ends of each joint have nodes by the time compileJoint
        // runs.
        compiler.compileBody(*base, 0, 0);
        compiler.compileBody(*product, 1, 0);
        for (const auto& j : {attach, offAttach}) {
            j->body1.set(ptr(base));
            j->body2.set(ptr(product));
            project->joints.add(ptr(j));
        }
        offAttach->disable.set(true);
        compiler.compileJoint(*attach);
        compiler.compileJoint(*offAttach);
    }
    /// A buffer on `resource` with an operation on either side.
    RefT<K::Buffer> buffer(const PtrT<Ko::Kest::Object>& resource, bool withOps = true) {
        RefT<K::Buffer> b(new K::Buffer());
        b->resource.set(resource);
        project->buffers.add(ptr(b));
        // These picks only fill the two link lists and are never compiled. Without them every
        // buffer would add one inOps and one outOps error to the expected messages.
        if (withOps) {
            b->inOps.add(ptr(RefT<K::Pick>(new K::Pick())));
            b->outOps.add(ptr(RefT<K::Pick>(new K::Pick())));
        }
        return b;
    }
    // Gives null when compileBuffer made no node, which is how the tests recognise a rejected
    // buffer.
    Buffer* nodeOf(const RefT<K::Buffer>& b) { return compiler.findNode<Buffer>(b.get()); }
};

TEST_F(ObjectCompile, Objects) {
    RefT<K::Object> resource(new K::Object()), none(new K::Object());
    resource->id.set("r");
    resource->setRole(K::RoleResource);
    for (const auto& o : {resource, none}) project->objects.add(ptr(o));
    compiler.compileObject(*resource);
    compiler.compileObject(*none);
    auto* r = compiler.findNode<Object>(resource.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getStateId().getValue(), "r");
    EXPECT_EQ(r->getStateRole().getValue(), RoleResource);
    // The missing role is reported as an error, yet the node is made all the same.
    ASSERT_NE(compiler.findNode<Object>(none.get()), nullptr);
    EXPECT_EQ(
        sink.msgs,
        (std::vector<CompileMsg>{{LogLevelError, none.get(), "", "Missing role! (Neither product nor resource.)"}}));
}

TEST_F(ObjectCompile, ABufferWithoutOperationsIsStillMade) {
    const auto b = buffer(ptr(base), false);
    compiler.compileBuffer(*b);
    ASSERT_NE(nodeOf(b), nullptr);
    EXPECT_EQ(nodeOf(b)->getStateResource().getValue().get(), compiler.findNode<Body>(base.get()));
    // The resource is the body itself and not a frame on it, so no offset is taken over and the
    // matrix stays the default one.
    EXPECT_EQ(nodeOf(b)->getStateMatL().getValue(), Matrix4x4T<double>());
    EXPECT_EQ(sink.msgs, (std::vector<CompileMsg>{
                             {LogLevelError, b.get(), "inOps", "inOps not connected (or connection broken)!"},
                             {LogLevelError, b.get(), "outOps", "outOps not connected (or connection broken)!"}}));
}

TEST_F(ObjectCompile, Resources) {
    const auto onFrame = buffer(ptr(frame));
    // This frame is in no body's frame list, so there is no body to reach through it, and the
    // buffer counts as not connected.
    RefT<K::Frame> lonely(new K::Frame());
    const auto onLonely = buffer(ptr(lonely));
    const auto onProduct = buffer(ptr(product));
    const auto onLoose = buffer(ptr(loose)); // a body without node
    const auto onNothing = buffer(PtrT<Ko::Kest::Object>());
    for (const auto& b : {onFrame, onLonely, onProduct, onLoose, onNothing}) compiler.compileBuffer(*b);
    ASSERT_NE(nodeOf(onFrame), nullptr);
    EXPECT_EQ(nodeOf(onFrame)->getStateResource().getValue().get(), compiler.findNode<Body>(base.get()));
    EXPECT_EQ(nodeOf(onFrame)->getStateMatL().getValue(),
              Matrix4x4T<double>(1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1));
    // Four buffers are rejected but only three messages follow: the one on loose fails without a
    // message of its own.
    for (const auto& b : {onLonely, onProduct, onLoose, onNothing}) EXPECT_EQ(nodeOf(b), nullptr);
    EXPECT_EQ(
        sink.msgs,
        (std::vector<CompileMsg>{
            {LogLevelError, onLonely.get(), "", "resource not connected (or connection broken)!"},
            {LogLevelError, onProduct.get(), "resource", "Wrong value in resource!\nWrong body! (Not a resource.)"},
            {LogLevelError, onNothing.get(), "", "resource not connected (or connection broken)!"}}));
}

TEST_F(ObjectCompile, SnapJoints) {
    struct Case {
        bool snap;
        bool snapAll;
        std::vector<RefT<K::JointAttach>> joints;
        std::size_t accepted;
        std::string warning; // empty for none
        std::string field;
    };
    // In the first row two joints are listed, the disabled one is passed over silently, and one is
    // accepted. With snap off, or with snapAll on, the list has no use, so its entries are counted
    // as extra: two in the third row, one in the fourth.
    const std::vector<Case> cases{
        {true, false, {attach, offAttach}, 1, "", ""},
        {true, false, {offAttach}, 0, "Snapping enabled and restricted but no accepted joint found!", ""},
        {false, false, {attach, offAttach}, 0, "2 unused extra values in snapJoints!", "snapJoints"},
        {true, true, {attach}, 0, "1 unused extra values in snapJoints!", "snapJoints"},
        {true, true, {}, 0, "", ""},
    };
    for (const Case& c : cases) {
        // The sink is shared by all rows, so the previous row's warning has to go first.
        sink.msgs.clear();
        const auto b = buffer(ptr(base));
        b->snap.set(c.snap);
        b->snapAll.set(c.snapAll);
        for (const auto& j : c.joints) b->snapJoints.add(ptr(j));
        compiler.compileBuffer(*b);
        ASSERT_NE(nodeOf(b), nullptr);
        EXPECT_EQ(nodeOf(b)->getSnapJoints().size(), c.accepted);
        EXPECT_EQ(nodeOf(b)->canSnap(), c.snap);
        const std::vector<CompileMsg> expected{{LogLevelWarn, b.get(), c.field, c.warning}};
        EXPECT_EQ(sink.msgs, c.warning.empty() ? std::vector<CompileMsg>() : expected) << c.warning;
    }
    // Clearing msgs leaves this separate counter alone, so it covers all rows at once.
    EXPECT_EQ(sink.errors.getNum(), 0u);
}

} // namespace
} // namespace Ko::Tesu::Sim
