// Edits that viewers make in the image next to the simulation, taken over
// by the manager.
#include <koTesuSim/project/ProjectImg.h>

#include "support/ImageNodes.h"
#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using TestSupport::ImgAny;
using TestSupport::NoRequest;
using TestSupport::TestManager;

// The simulation's take-over of the edits in the image next to it. As the
// manager's update does, each test advances the step before Project::update.
class ProjectEditTest : public testing::Test {
protected:
    // Leaves the manager at step 1 with a's d at 1.0 and b untouched at step 0, both already in
    // the image. A failed assertion here keeps the test body from running, so tests use a0 and b0
    // unchecked.
    void SetUp() override {
        a = ImgAny::make(sim, "a");
        b = ImgAny::make(sim, "b");
        manager.incStep();
        a->d.set(manager.getStep(), 1.0);
        img.update();
        a0 = a->in(img);
        b0 = b->in(img);
        ASSERT_TRUE(a0 && b0);
    }
    /// The manager's update: a new step, then the edits.
    void takeEdits() {
        // The step comes first so that whatever the take-over stamps is newer than the image. The
        // first call in a test goes from step 1 to 2.
        manager.incStep();
        sim.update(img);
    }

    // The order matters: sim and img are both initialised from the manager.
    TestManager manager{3};
    Project& sim = manager.getProject();
    ProjectImg img{manager, 0};
    RefT<ImgAny> a, b;
    // Plain pointers into img, which SetUp fills after the first update; they own nothing.
    ImgAny* a0 = nullptr;
    ImgAny* b0 = nullptr;
};

// A preview is thrown away, yet the simulation state gets the new step. That makes it newer than
// the image, so the next image update puts 1.0 back over the previewed 5.0.
TEST_F(ProjectEditTest, PreviewOnlyStampsTheSimulationState) {
    a0->d.set(Step(1), 5.0);
    a0->d.setPreview();
    takeEdits();

    EXPECT_EQ(a->d.getValue(), 1.0);
    EXPECT_EQ(a->d.getStep().get(), 2u);
    EXPECT_EQ(a->getStep().get(), 2u);
    EXPECT_EQ(sim.getStep().get(), 2u);
    // The marks go on all three levels: state, node and project image.
    EXPECT_FALSE(a0->d.isPreview());
    EXPECT_FALSE(a0->isPreview());
    EXPECT_FALSE(img.isPreview());

    img.update();
    EXPECT_EQ(a0->d.getValue(), 1.0) << "the next image update shows the simulation's value again";
}

TEST_F(ProjectEditTest, OverridesOfUnboundStates) {
    struct Case {
        const char* name;
        double value;
        unsigned step; // of the simulation state afterwards
    };
    // Each case starts with 1.0 at step 1 and takes the edit at step 2. Setting 2.5 is a change
    // and gives step 2; setting 1.0 again changes nothing and leaves step 1.
    const Case cases[] = {
        {"new value", 2.5, 2}, {"the value it has", 1.0, 1}, // neither the setter nor the take-over stamps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A manager per case starts the steps at 0 again, so the expected step does not depend on
        // the row.
        TestManager m(1);
        ProjectImg image(m, 0);
        RefT<ImgAny> n = ImgAny::make(m.getProject(), "n");
        m.incStep();
        n->d.set(m.getStep(), 1.0);
        image.update();
        ImgAny* n0 = n->in(image);
        n0->d.set(Step(1), c.value);
        n0->d.setOverride();
        m.incStep();
        m.getProject().update(image);
        EXPECT_EQ(n->d.getValue(), c.value);
        EXPECT_EQ(n->d.getStep().get(), c.step);
        EXPECT_FALSE(n0->d.isOverride());
        EXPECT_FALSE(n0->isOverride());
        EXPECT_FALSE(image.isOverride());
        EXPECT_FALSE(n->d.isOverrideLocked()) << "an unbound state's lock is not taken";
    }
}

TEST_F(ProjectEditTest, NodeReferencesBecomeTheirOrigins) {
    struct Case {
        const char* name;
        Node* target;
        Node* expected;
    };
    ProjectImg other(manager, 2);
    other.update();
    const Case cases[] = {
        {"image node", b0, b.get()},
        {"nothing", nullptr, nullptr},
        {"node without origin", b.get(), nullptr},
        {"image project", &img, &sim},
        {"node of another image", b->in(other), b.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a row could find the expected value already there, as when two rows in turn
        // expect null or b, and then no new step would be stamped. The manager is at step 1 in the
        // first row and one further in each later one.
        a->n.set(manager.getStep(), PtrT<Node>(a.get())); // something else first
        a0->n.set(Step(1), PtrT<Node>(c.target));
        a0->n.setOverride();
        takeEdits();
        EXPECT_EQ(a->n.getValue().get(), c.expected);
        EXPECT_EQ(a->n.getStep().get(), manager.getStep().get());
    }
}

TEST_F(ProjectEditTest, KindsNotTakenOverKeepTheirMarks) {
    a0->o.setOverride();
    a0->p.setOverride();
    a0->p.setPreview();
    a0->t.setOverride();
    // d is marked so that the walk demonstrably visits a0: its value arrives, while the marks on
    // o, p and t stay.
    a0->d.set(Step(1), 3.0);
    a0->d.setOverride();
    takeEdits();

    EXPECT_TRUE(a0->o.isOverride());
    EXPECT_TRUE(a0->p.isOverride());
    EXPECT_TRUE(a0->p.isPreview());
    EXPECT_TRUE(a0->t.isOverride());
    EXPECT_EQ(a->o.getStep().get(), 0u);
    EXPECT_EQ(a->p.getStep().get(), 0u);
    EXPECT_FALSE(a0->isOverride()) << "the node loses its marks";
    EXPECT_FALSE(a0->isPreview());
    EXPECT_EQ(a->d.getValue(), 3.0);
}

TEST_F(ProjectEditTest, UnmarkedNodesAreNotWalked) {
    // A state marked without its node, as after an earlier take-over.
    b0->d.set(Step(1), 4.0);
    b0->d.setOverride();
    b0->clearOverride();
    // Marking a state also marks its node and the project image. With both cleared, just the
    // state's own mark is left, and that alone does not lead the walk to it.
    img.clearOverride();
    takeEdits();
    EXPECT_EQ(b->d.getValue(), 0.0);
    EXPECT_TRUE(b0->d.isOverride());
}

TEST_F(ProjectEditTest, ArrayEditsAreTakenOverWithOrigins) {
    ProjectImg other(manager, 2);
    other.update();
    a0->dd.set(Step(1), {1.0, 2.0});
    a0->dd.setOverride();
    // Four kinds of entry: a node of this image, nothing, a node of another image and a simulation
    // node. The result keeps four places, with null where there is no origin.
    a0->nn.set(Step(1), {PtrT<Node>(b0), PtrT<Node>(), PtrT<Node>(b->in(other)), PtrT<Node>(b.get())});
    a0->nn.setOverride();
    a0->oo.setOverride();
    takeEdits();

    EXPECT_EQ(a->dd.getValues(), (std::vector<double>{1.0, 2.0}));
    ASSERT_EQ(a->nn.getValues().size(), 4u);
    EXPECT_EQ(a->nn.getValues()[0].get(), b.get());
    EXPECT_EQ(a->nn.getValues()[1].get(), nullptr);
    EXPECT_EQ(a->nn.getValues()[2].get(), b.get());
    EXPECT_EQ(a->nn.getValues()[3].get(), nullptr) << "a simulation node has no origin";
    EXPECT_EQ(a->nn.getStep().get(), manager.getStep().get());
    EXPECT_FALSE(a0->nn.isOverride());
    EXPECT_TRUE(a0->oo.isOverride()) << "object arrays are not taken over";
}

TEST_F(ProjectEditTest, BoundStatesTakeTheLockButNoValue) {
    for (bool lock : {false, true}) {
        SCOPED_TRACE(lock ? "lock set" : "lock clear");
        TestManager m(1);
        RefT<ImgAny> n = ImgAny::make(m.getProject(), "n");
        n->d.bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>(new TestSupport::LeafT<TypeIdDouble>(1.0)));
        // The source starts with the opposite lock, so the expected one can only have come from
        // the image.
        n->d.lockOverride(Step(), !lock);
        ProjectImg image(m, 0);
        image.update();
        ImgAny* n0 = n->in(image);
        ASSERT_TRUE(n0->d.isReadOnly()) << "the bound mark";
        n0->d.set(Step(1), 7.0);
        n0->d.lockOverride(ArgOverride::Override, lock);
        // Two steps, so that the expected stamp of 2 is the manager's step and cannot be mistaken
        // for the Step(1) of the image's edit.
        m.incStep();
        m.incStep();
        m.getProject().update(image);
        // Neither the viewer's 7.0 nor the expression's 1.0 arrives: the take-over does not
        // evaluate the binding.
        EXPECT_EQ(n->d.getValue(), 0.0);
        EXPECT_EQ(n->d.getStep().get(), 2u);
        EXPECT_EQ(n->d.isOverrideLocked(), lock);
        EXPECT_FALSE(n0->d.isOverride());
    }
}

TEST_F(ProjectEditTest, RequestQueuesAreMerged) {
    RefT<Modify> r1 = NoRequest::make(), r2 = NoRequest::make(), r3 = NoRequest::make(), r4 = NoRequest::make();
    img.add(r3);
    img.add(r4);
    takeEdits();
    EXPECT_EQ(sim.getRequests(), (std::vector<RefT<Modify>>{r3, r4}));
    EXPECT_TRUE(img.getRequests().empty());

    // Empties the simulation's queue, so the second round starts afresh. The requests already
    // waiting in the simulation then come before those of the image.
    sim.modify();
    sim.add(r1);
    sim.add(r2);
    img.add(r3);
    img.add(r4);
    takeEdits();
    EXPECT_EQ(sim.getRequests(), (std::vector<RefT<Modify>>{r1, r2, r3, r4}));
    EXPECT_TRUE(img.getRequests().empty());

    // An image taken as its own simulation keeps its queue.
    img.add(r1);
    // The qualified name selects the take-over of edits instead of the image's own update. Source
    // and target are the same queue here, and r1 must be neither lost nor doubled.
    img.Project::update(img);
    EXPECT_EQ(img.getRequests(), (std::vector<RefT<Modify>>{r1}));
}

// Nodes are visited in list order, a before b, and the requests move after the nodes. The error at
// a therefore leaves b's edit and the request where they were.
TEST_F(ProjectEditTest, AFailingSetterKeepsTheImagesRequests) {
    // The image copy says unbound; the simulation state was bound since.
    a->d.bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>(new TestSupport::LeafT<TypeIdDouble>(1.0)));
    a0->d.set(Step(1), 5.0);
    a0->d.setOverride();
    b0->d.set(Step(1), 6.0);
    b0->d.setOverride();
    RefT<Modify> r = NoRequest::make();
    img.add(r);
    EXPECT_THROW(takeEdits(), Error);
    EXPECT_EQ(img.getRequests().size(), 1u);
    EXPECT_TRUE(sim.getRequests().empty());
    // The mark is cleared before the setter runs, so it is gone even though the value was refused.
    EXPECT_FALSE(a0->d.isOverride());
    EXPECT_TRUE(b0->d.isOverride()) << "a node not yet visited keeps its marks";
    EXPECT_TRUE(b0->isOverride());
    EXPECT_EQ(b->d.getValue(), 0.0);
}

} // namespace
