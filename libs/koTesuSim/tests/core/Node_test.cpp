// Nodes: their images' table slots, steps and marks, the id and name
// states, and the project as a node.
#include <koTesuSim/core/Node.h>
#include <koTesuSim/project/ProjectImg.h>

#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using TestSupport::TestAny;
using TestSupport::TestManager;

// A plain node with the decoder and copy constructors.
class PlainNode final : public Node {
public:
    // The constructor without id and name: both states start empty and writable, so they can be
    // filled in later.
    explicit PlainNode(Project& project) : Node(project, SrcRef()) {}
    // Passes on to Node's copy constructor, which makes an independent original and not an image.
    PlainNode(const PlainNode& other) : Node(other) {}

    // Returns an empty reference, as these tests make no images of this class.
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    TypeId getTypeId() const override { return TypeIdNode; }
    // Takes over the step alone; there are no states of its own to bring up to date.
    void updateImg(const Node& source) override { setStep(source.getStep()); }
};

// An original and its images share one table with a slot for each image index, so getImg gives the
// same answer whichever of them is asked. An image of an image is entered under the first
// original, not under the image it was made from.
TEST(Node, ImagesShareTheOriginalsKeyAndTable) {
    TestManager manager;
    RefT<TestAny> orig = TestAny::make(manager.getProject());
    ProjectImg img0(manager, 0), img1(manager, 1);
    RefT<Node> a = orig->cloneImg(img0, 0);
    RefT<Node> b = a->cloneImg(img1, 1); // an image of an image

    EXPECT_EQ(orig->getImgOrigKey(), orig.get());
    EXPECT_EQ(a->getImgOrigKey(), orig.get());
    EXPECT_EQ(b->getImgOrigKey(), orig.get());
    EXPECT_EQ(b->getImgOrig().get(), orig.get());
    EXPECT_FALSE(orig->getImgOrig());
    for (Node* n : {static_cast<Node*>(orig.get()), a.get(), b.get()}) {
        EXPECT_EQ(n->getImg(0), a.get());
        EXPECT_EQ(n->getImg(1), b.get());
        // The default TestManager has two images, so index 2 is outside the table and yields null.
        EXPECT_EQ(n->getImg(2), nullptr) << "beyond the image count";
    }
    EXPECT_EQ(&a->getProject(), &img0);
    EXPECT_EQ(img0.getImgOrigKey(), &manager.getProject());
    EXPECT_EQ(manager.getProject().getImg(0), nullptr) << "a project has no table";
}

TEST(Node, ImageAtIndexTwoTakesOnlyItsSlot) {
    // Three images, so that index 2 has a slot with two empty ones before it.
    TestManager manager(3);
    RefT<TestAny> orig = TestAny::make(manager.getProject());
    ProjectImg img(manager, 2);
    RefT<Node> image = orig->cloneImg(img, 2);
    for (Node* n : {static_cast<Node*>(orig.get()), image.get()}) {
        EXPECT_EQ(n->getImg(0), nullptr);
        EXPECT_EQ(n->getImg(1), nullptr);
        EXPECT_EQ(n->getImg(2), image.get());
    }
}

TEST(Node, DestroyedImageClearsItsSlotUnlessANewerOneTookIt) {
    TestManager manager;
    RefT<TestAny> orig = TestAny::make(manager.getProject());
    {
        ProjectImg img(manager, 1);
        // Declared after its project image and so destroyed before it, at the end of the block.
        RefT<Node> image = orig->cloneImg(img, 1);
        ASSERT_EQ(orig->getImg(1), image.get());
    }
    EXPECT_EQ(orig->getImg(1), nullptr);

    // This project image and the node in it live outside the inner block, so they are still alive
    // when the older pair dies.
    ProjectImg newer(manager, 0);
    RefT<Node> second;
    {
        ProjectImg older(manager, 0);
        RefT<Node> first = orig->cloneImg(older, 0);
        // Takes slot 0 over from the first image. When that one dies it must clear the slot only
        // if it still stands there; otherwise the living second image would be lost from the
        // table.
        second = orig->cloneImg(newer, 0);
        EXPECT_EQ(orig->getImg(0), second.get());
    } // the older image and its node die
    EXPECT_EQ(orig->getImg(0), second.get());
}

TEST(Node, ImageIndexBeyondTheCountTakesNoSlot) {
    TestManager manager;
    RefT<TestAny> orig = TestAny::make(manager.getProject());
    ProjectImg img(manager, 5);
    RefT<Node> image = orig->cloneImg(img, 5);
    // The image still knows its original although it has no slot.
    EXPECT_EQ(image->getImgOrigKey(), orig.get());
    EXPECT_EQ(orig->getImg(0), nullptr);
    EXPECT_EQ(orig->getImg(1), nullptr);
    EXPECT_EQ(orig->getImg(5), nullptr);
}

TEST(Node, StepsOfCompiledNodesAndImages) {
    TestManager manager;
    // Two increments put the manager at step 2, which the new node and its states start with. An
    // image starts at 0 instead and gets the step, and raises its project's, through updateImg.
    manager.incStep();
    manager.incStep();
    RefT<TestAny> orig = TestAny::make(manager.getProject());
    EXPECT_EQ(orig->getStep().get(), 2u);
    EXPECT_EQ(orig->i.getStep().get(), 2u) << "a new state carries its node's step";

    ProjectImg img(manager, 0);
    RefT<Node> image = orig->cloneImg(img, 0);
    EXPECT_EQ(image->getStep().get(), 0u);
    image->updateImg(*orig);
    EXPECT_EQ(image->getStep().get(), 2u);
    EXPECT_EQ(img.getStep().get(), 2u);
}

TEST(Node, SetStepRaisesTheProjectButNeverLowersIt) {
    struct Case {
        // The step the project is first raised to, the step then set on the node, and the steps
        // expected on node and project afterwards.
        std::uint32_t project, set, node, projectAfter;
    };
    const Case cases[] = {
        {5, 3, 3, 5}, // lower: the node follows, the project stays
        {5, 9, 9, 9}, // higher: both rise
        {5, 5, 5, 5},
    };
    for (const Case& c : cases) {
        TestManager manager;
        RefT<TestAny> node = TestAny::make(manager.getProject());
        // Setting the node's step is also what raises the project, from 0 to 5 here. In the first
        // row the node then goes back to 3 while the project stays at 5, as other nodes may be
        // that new.
        node->setStep(Step(c.project));
        node->setStep(Step(c.set));
        EXPECT_EQ(node->getStep().get(), c.node);
        EXPECT_EQ(manager.getProject().getStep().get(), c.projectAfter) << c.set;
    }
}

// A mark travels upwards when it is set, but clearing touches only the object it is called on: the
// project keeps its mark after the node is cleared, and an image node keeps its own after its
// project is.
TEST(Node, MarksReachTheProjectAndAreClearedOnTheNodeOnly) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject());
    Project& project = manager.getProject();
    node->setPreview();
    EXPECT_TRUE(node->isPreview());
    EXPECT_TRUE(project.isPreview());
    // The two kinds of mark are independent.
    EXPECT_FALSE(project.isOverride());
    node->clearPreview();
    EXPECT_FALSE(node->isPreview());
    EXPECT_TRUE(project.isPreview());

    node->setOverride();
    EXPECT_TRUE(node->isOverride());
    EXPECT_TRUE(project.isOverride());

    ProjectImg img(manager, 0);
    RefT<Node> image = node->cloneImg(img, 0);
    static_cast<TestAny&>(*image).setPreview();
    // The mark goes to the image's own project, not to the original's.
    EXPECT_TRUE(img.isPreview());
    img.clearPreview();
    EXPECT_FALSE(img.isPreview());
    EXPECT_TRUE(image->isPreview());
}

TEST(Node, IdAndNameStates) {
    TestManager manager;
    RefT<TestAny> node = TestAny::make(manager.getProject(), "the id", "the name");
    EXPECT_EQ(node->getStateId().getValue(), "the id");
    EXPECT_EQ(node->getStateName().getValue(), "the name");
    EXPECT_TRUE(node->getStateId().isReadOnly());
    // The table holds the address of the node's own state, not a copy, so a change through either
    // is seen by both.
    EXPECT_EQ(node->getStates().at("id"), &node->getStateId());
    EXPECT_EQ(node->getStates().at("name"), &node->getStateName());

    RefT<PlainNode> decoded(new PlainNode(manager.getProject()));
    EXPECT_EQ(decoded->getStateId().getValue(), "");
    EXPECT_EQ(decoded->getStateName().getValue(), "");
    EXPECT_FALSE(decoded->getStateId().isReadOnly());
    EXPECT_FALSE(decoded->getStateName().isReadOnly());
}

TEST(Node, CopyConstructorMakesANewOriginal) {
    TestManager manager;
    // Puts the manager at step 1, so the copy's step 7 below can have come only from the source.
    manager.incStep();
    RefT<PlainNode> source(new PlainNode(manager.getProject()));
    source->getStateId().set(Step(7), "a");
    source->getStateName().set(Step(7), "b");
    // The new state enters itself in the states of the node it is given, so the pointer need not
    // be kept.
    new StateT<TypePrimT<TypeIdInt32>>(*source, "extra", false, 4);
    ProjectImg img(manager, 0);
    // A node made by a copy is no image, even of an original with images.
    RefT<PlainNode> copy(new PlainNode(*source));
    EXPECT_EQ(&copy->getProject(), &manager.getProject());
    EXPECT_FALSE(copy->getImgOrig());
    EXPECT_EQ(copy->getStep().get(), 7u);
    EXPECT_EQ(copy->getStateId().getValue(), "a");
    EXPECT_EQ(copy->getStateName().getValue(), "b");
    // The source's id is writable, as the decoding constructor left it, but the copy's is fixed.
    EXPECT_TRUE(copy->getStateId().isReadOnly());
    EXPECT_EQ(copy->getStates().count("extra"), 0u) << "heap states are not copied";
    EXPECT_EQ(copy->getImg(0), nullptr);
}

TEST(Node, CopyStatesCopiesHeapStatesInOrder) {
    TestManager manager;
    RefT<TestAny> source = TestAny::make(manager.getProject());
    RefT<TestAny> target = TestAny::make(manager.getProject());
    // A member state is set to show that copyStates leaves it alone: the target's d stays 0.
    source->d.set(Step(1), 2.5);
    // Created in the reverse of alphabetical order, zeta before alpha.
    new StateT<TypePrimT<TypeIdDouble>>(*source, "zeta", false, 1.5);
    new StateT<TypePrimT<TypeIdString>>(*source, "alpha", true, std::string("x"));

    target->copyStates(*source);
    auto& zeta = dynamic_cast<StateT<TypePrimT<TypeIdDouble>>&>(*target->getStates().at("zeta"));
    auto& alpha = dynamic_cast<StateT<TypePrimT<TypeIdString>>&>(*target->getStates().at("alpha"));
    EXPECT_EQ(zeta.getValue(), 1.5);
    EXPECT_EQ(alpha.getValue(), "x");
    EXPECT_FALSE(alpha.isReadOnly()) << "read-only follows the binding of the source";
    EXPECT_EQ(target->d.getValue(), 0.0) << "member states stay";
    // Both nodes have the same member states, so equal sizes mean that just the two heap states
    // were added.
    EXPECT_EQ(target->getStates().size(), source->getStates().size());
    // Copying onto itself must not add the heap states a second time.
    target->copyStates(*target);
    EXPECT_EQ(target->getStates().size(), source->getStates().size()) << "a node copied onto itself stays";

    // Their order of creation: copying them once more into an image keeps it.
    ProjectImg img(manager, 0);
    RefT<Node> image = target->cloneImg(img, 0);
    EXPECT_EQ(image->getStates().size(), target->getStates().size());
    // Walks both tables in step and compares names at the same place; the names are C strings, so
    // their text is compared and not their address.
    auto a = image->getStates().begin();
    for (auto& [name, state] : target->getStates()) {
        EXPECT_STREQ(a->first, name);
        ++a;
    }
}

TEST(Project, IsItsOwnProjectAndHasNoImage) {
    TestManager manager;
    Project& project = manager.getProject();
    EXPECT_EQ(&project.getProject(), &project);
    EXPECT_EQ(&project.getManager(), &manager);
    EXPECT_EQ(project.getNumImgs(), 2u);
    EXPECT_EQ(project.getTypeId(), TypeIdNode);
    EXPECT_EQ(project.getStep().get(), 0u);
    ProjectImg img(manager, 1);
    // A project gives no node image of itself; a ProjectImg is made directly and names the project
    // as its original.
    EXPECT_FALSE(project.cloneImg(img, 1));
    EXPECT_EQ(&img.getManager(), &manager);
    EXPECT_EQ(img.getNumImgs(), 2u);
    EXPECT_EQ(img.getImgOrig().get(), &project);
    EXPECT_EQ(std::as_const(img).getOthers().getNum(), 0u);
}

// Nodes made by TestAny link themselves into their project's list in order of creation, and the
// last one has no successor. An image does the same in the list of its own project image.
TEST(Project, AnyNodesAppendThemselves) {
    TestManager manager;
    RefT<TestAny> a = TestAny::make(manager.getProject());
    RefT<TestAny> b = TestAny::make(manager.getProject());
    const auto& others = std::as_const(manager.getProject()).getOthers();
    EXPECT_EQ(others.getNum(), 2u);
    EXPECT_EQ(others.getFirst().get(), a.get());
    EXPECT_EQ(others.getLast().get(), b.get());
    EXPECT_EQ(a->getNext().get(), b.get());
    EXPECT_FALSE(b->getNext());
    EXPECT_EQ(a->getTypeId(), TypeIdNode);

    ProjectImg img(manager, 0);
    RefT<Node> image = a->cloneImg(img, 0);
    EXPECT_EQ(std::as_const(img).getOthers().getNum(), 1u);
    EXPECT_EQ(std::as_const(img).getOthers().getFirst().get(), image.get());
}

TEST(Project, ListKeepsItsNodesAlive) {
    PtrT<TestAny> weak;
    {
        TestManager manager;
        // make's strong reference is a temporary that ends with this statement, so from here on
        // the project's list alone keeps the node alive. It dies with the manager at the end of
        // the block.
        weak = TestAny::make(manager.getProject());
        EXPECT_TRUE(weak);
    }
    EXPECT_FALSE(weak);
}

TEST(Node, NodeKindsAnswerTheirTypeIds) { EXPECT_EQ(TestSupport::makeNode<Body>()->getTypeId(), TypeIdBody); }

} // namespace
