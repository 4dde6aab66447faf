// Project images: mirroring the simulation's nodes and states, matching the
// node lists, and the edits that move from image to image.
#include <koTesuSim/project/ProjectImg.h>

#include "support/ImageNodes.h"
#include "support/TestNodes.h"
#include "support/TestStates.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Sim;
using Ko::PtrT;
using Ko::RefT;
using TestSupport::ImgAny;
using TestSupport::NoRequest;
using TestSupport::othersIn;
using TestSupport::othersOf;
using TestSupport::TestManager;

// A manager with three image slots: images 0 and 1 as the shared ones, 2 as
// a viewer's own.
class ProjectImgTest : public testing::Test {
protected:
    /// Advances the manager's step and returns it.
    Step next() {
        // States start at step 0, so a test has to advance at least once before a value it sets
        // can count as newer than the image's. The first call in a fresh fixture returns step 1,
        // the second step 2, and the literal step numbers in the tests rely on that.
        manager.incStep();
        return manager.getStep();
    }
    // Collects the origin key of each image node in list order. Comparing the result with the
    // addresses of the simulation's nodes checks identity, order and count in one expectation.
    std::vector<const void*> keysOf(const Project& project) {
        std::vector<const void*> keys;
        for (Any* a : othersIn(project)) keys.push_back(a->getImgOrigKey());
        return keys;
    }

    // The manager has to stay the first member: the project reference and the three images are
    // built from it, and members are destroyed in reverse order, so the images go while the
    // manager still exists.
    TestManager manager{3};
    Project& sim = manager.getProject();
    ProjectImg img0{manager, 0};
    ProjectImg img1{manager, 1};
    ProjectImg img2{manager, 2};
};

TEST_F(ProjectImgTest, FirstUpdateMirrorsEveryNodeAndCopiesOnlyNewerStates) {
    // All three nodes are made while the step is still 0. That matters for "b": its 7.0 belongs to
    // a state at step 0, which is not newer than the image's own state, so the image is expected
    // to read 0.0.
    RefT<ImgAny> a = ImgAny::make(sim, "a"), b = ImgAny::make(sim, "b", 7.0), c = ImgAny::make(sim, "c");
    const Step step = next();
    a->d.set(step, 1.5);
    a->s.set(step, "text");

    img0.update();

    EXPECT_EQ(keysOf(img0), (std::vector<const void*>{a.get(), b.get(), c.get()}));
    ImgAny* a0 = a->in(img0);
    ASSERT_NE(a0, nullptr);
    EXPECT_EQ(a0->d.getValue(), 1.5);
    EXPECT_EQ(a0->s.getValue(), "text");
    // The step of the copied state also shows on the levels above it: setting "d" and "s" at step
    // 1 leaves the state, its node and the image project at 1, while "b" stays at 0.
    EXPECT_EQ(a0->d.getStep().get(), 1u);
    EXPECT_EQ(a0->getStep().get(), 1u);
    EXPECT_EQ(img0.getStep().get(), 1u);
    EXPECT_EQ(a0->getStateId().getValue(), "a");
    // A state still at step 0 keeps its image constructor's value.
    EXPECT_EQ(b->in(img0)->d.getValue(), 0.0);
    EXPECT_EQ(b->in(img0)->getStep().get(), 0u);
    EXPECT_TRUE(othersIn(img1).empty()) << "other images are not touched";
}

TEST_F(ProjectImgTest, OnlyAStrictlyNewerSourceStateIsCopied) {
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    Step step = next();
    a->d.set(step, 1.0);
    img0.update();
    ImgAny* a0 = a->in(img0);
    a0->d.set(step, 9.0); // a viewer's value at the same step, without marks

    img0.update();
    EXPECT_EQ(a0->d.getValue(), 9.0);

    step = next();
    a->d.set(step, 2.0);
    img0.update();
    EXPECT_EQ(a0->d.getValue(), 2.0);
    EXPECT_EQ(a0->d.getStep().get(), step.get());
}

TEST_F(ProjectImgTest, ListMatching) {
    // Each case changes the source list between two updates. The captureless lambdas convert to
    // plain function pointers, so a case can reach its project and nodes only through the
    // arguments.
    struct Case {
        const char* name;
        void (*change)(Project& sim, std::vector<RefT<ImgAny>>& nodes);
        std::vector<int> expected; // indexes into nodes, in the image's order
        std::vector<bool> kept;    // per expected entry: the same image node as before
    };
    const Case cases[] = {
        {"unchanged", [](Project&, std::vector<RefT<ImgAny>>&) {}, {0, 1, 2}, {true, true, true}},
        {"removal from the middle",
         [](Project& p, std::vector<RefT<ImgAny>>& n) { othersOf(p).remove(n[1]); },
         {0, 2},
         {true, true}},
        {"insertion at the front",
         [](Project& p, std::vector<RefT<ImgAny>>& n) {
             // Moving a, b and c behind x one at a time turns a b c x into b c x a, then c x a b,
             // then x a b c, hence the expected 3, 0, 1, 2. All entries of "kept" are false: the
             // old nodes get new image nodes too, so a pointer to an image node does not survive
             // such a change.
             n.push_back(ImgAny::make(p, "x")); // appended, then moved to the front
             auto& list = othersOf(p);
             for (int i = 0; i < 3; ++i) {
                 list.remove(n[i]);
                 list.add(n[i]);
             }
         },
         {3, 0, 1, 2},
         {false, false, false, false}},
        {"insertion at the end",
         [](Project& p, std::vector<RefT<ImgAny>>& n) { n.push_back(ImgAny::make(p, "x")); },
         {0, 1, 2, 3},
         {true, true, true, false}},
        {"emptied source list", [](Project& p, std::vector<RefT<ImgAny>>&) { othersOf(p).clear(); }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A manager of its own for each case keeps the list changes of one case out of the next.
        // The image has index 1 here, which is the index asked for with getImg() below.
        TestManager m(3);
        ProjectImg img(m, 1);
        std::vector<RefT<ImgAny>> nodes;
        for (const char* id : {"a", "b", "c"}) nodes.push_back(ImgAny::make(m.getProject(), id));
        img.update();
        // Holding references keeps the old image nodes alive across the second update. With bare
        // pointers a new node could be allocated at a freed address and be taken for the old one.
        std::vector<RefT<Any>> before;
        for (Any* a : othersIn(img)) before.push_back(RefT<Any>(a));

        c.change(m.getProject(), nodes);
        img.update();

        std::vector<Any*> after = othersIn(img);
        ASSERT_EQ(after.size(), c.expected.size());
        EXPECT_EQ(std::as_const(img).getOthers().getNum(), c.expected.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            ImgAny& source = *nodes[c.expected[i]];
            EXPECT_EQ(after[i]->getImgOrigKey(), &source);
            // The link is checked in both directions: the image node names its origin by key, and
            // the origin finds the image node under the image's index.
            EXPECT_EQ(source.getImg(1), after[i]);
            bool same = false;
            // Searches all earlier nodes instead of comparing positions, since a kept node may
            // have moved: after the removal of b, the node of c stands at position 1 instead of 2.
            for (const RefT<Any>& b : before) same = same || b.get() == after[i];
            EXPECT_EQ(same, c.kept[i]) << "position " << i;
        }
    }
}

TEST_F(ProjectImgTest, OverrideAndPreviewMoveOneImageUp) {
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    Step step = next();
    a->d.set(step, 1.0);
    img0.update();
    // Image 2 takes its nodes from image 0, so image 0 has to be updated from the simulation
    // first; otherwise there would be nothing to mirror and the pointers below would be null.
    img2.update(img0);
    ImgAny* a0 = a->in(img0);
    ImgAny* a2 = a->in(img2);
    ASSERT_TRUE(a0 && a2);

    // Step 5 is far ahead of the manager's step 1, so the expectation on image 0 can tell which
    // step was kept: the larger of 1 and 5, not that of the receiving state.
    a2->d.set(Step(5), 4.0);
    // There is no setOverride() call here. The override mark that image 0 shows after the update
    // comes from lockOverride() with this argument, together with the lock.
    a2->d.lockOverride(Ko::Tesu::Sim::ArgOverride::Override, true);
    a2->d.setPreview();
    img2.update(img0);

    EXPECT_EQ(a0->d.getValue(), 4.0);
    EXPECT_TRUE(a0->d.isOverride());
    EXPECT_TRUE(a0->d.isPreview());
    EXPECT_TRUE(a0->d.isOverrideLocked());
    EXPECT_EQ(a0->d.getStep().get(), 5u) << "the higher of the two steps";
    // A state's mark shows on its node and its project as well. Updates test those upper levels to
    // find work, so a mark on the state alone may go unnoticed.
    EXPECT_TRUE(a0->isOverride());
    EXPECT_TRUE(img0.isOverride());
    EXPECT_TRUE(img0.isPreview());
    EXPECT_FALSE(a2->d.isOverride());
    EXPECT_FALSE(a2->d.isPreview());
    EXPECT_FALSE(img2.isOverride()) << "the update clears the image's own marks first";
    EXPECT_EQ(a->d.getValue(), 1.0) << "the simulation is not reached yet";

    // Next to the simulation the value is written at the current step; the
    // preview mark waits for the following update.
    step = next();
    // The manager is now at step 2, and the simulation's state gets that step, not the 5 that came
    // up from image 2. The override is consumed in this update, while image 0 keeps its own step 5
    // and its preview mark.
    img0.update();
    EXPECT_EQ(a->d.getValue(), 4.0);
    EXPECT_EQ(a->d.getStep().get(), step.get());
    EXPECT_TRUE(a->d.isOverrideLocked());
    EXPECT_FALSE(a0->d.isOverride());
    EXPECT_TRUE(a0->d.isPreview());
    EXPECT_EQ(a0->d.getStep().get(), 5u);
    EXPECT_TRUE(a0->isOverride()) << "only the simulation's update from an image clears a node's override mark";

    // The waiting preview is consumed now. Image 0's state ends at the simulation's step 2, down
    // from 5, so the step of an image state can also go backwards.
    img0.update();
    EXPECT_FALSE(a0->d.isPreview());
    EXPECT_EQ(a0->d.getStep().get(), step.get());
}

TEST_F(ProjectImgTest, PreviewNeverEntersTheSimulation) {
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    a->d.set(next(), 1.0);
    // Locks the simulation's state so that the test can also show the lock arriving in image 0 and
    // staying there when the preview is dropped.
    a->d.lockOverride(manager.getStep(), true);
    img0.update();
    img2.update(img0);
    ImgAny* a0 = a->in(img0);
    ImgAny* a2 = a->in(img2);

    // The 8.0 is what image 2 shows during the preview. Only the mark goes to image 0, whose value
    // stays 1.0, in contrast to an override, which takes its value along.
    a2->d.set(Step(1), 8.0);
    a2->d.setPreview();
    img2.update(img0);
    EXPECT_TRUE(a0->d.isPreview());
    EXPECT_EQ(a0->d.getValue(), 1.0) << "no value moves with a preview between images";
    EXPECT_FALSE(a2->d.isPreview());

    // The image's 6.0 has step 1, the same as the simulation's 1.0, so a plain update would leave
    // it standing. The preview mark makes the update stamp the simulation's unchanged value with
    // step 2, and that newer step brings the 1.0 back into the image.
    a0->d.set(Step(1), 6.0); // what a viewer of image 0 would see
    const Step step = next();
    img0.update();
    EXPECT_EQ(a->d.getValue(), 1.0);
    EXPECT_EQ(a->d.getStep().get(), step.get()) << "stamped, so every image takes its value again";
    EXPECT_EQ(a0->d.getValue(), 1.0);
    EXPECT_EQ(a0->d.getStep().get(), step.get());
    EXPECT_TRUE(a0->d.isOverrideLocked());
    EXPECT_FALSE(a0->d.isPreview());

    // The stamp reaches image 2 by the ordinary rule: image 0 is at step 2 and image 2 at step 1,
    // so the previewed 8.0 gives way to 1.0.
    img2.update(img0);
    EXPECT_EQ(a2->d.getValue(), 1.0);
    EXPECT_EQ(a2->d.getStep().get(), step.get());
}

TEST_F(ProjectImgTest, OverrideWinsOverANewerSourceValue) {
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    a->i.set(next(), 1);
    img0.update();
    ImgAny* a0 = a->in(img0);
    // The override carries step 1 while the simulation's value 2 is set at step 2. The mark
    // decides, not the step: 3 is written to the simulation at the current step 3, and the 2 never
    // shows in the image.
    a0->i.set(Step(1), 3);
    a0->i.setOverride();
    a->i.set(next(), 2);

    const Step step = next();
    img0.update();
    EXPECT_EQ(a->i.getValue(), 3);
    EXPECT_EQ(a->i.getStep().get(), step.get());
    EXPECT_EQ(a0->i.getValue(), 3);
}

TEST_F(ProjectImgTest, NodeReferencesAreTranslated) {
    RefT<ImgAny> a = ImgAny::make(sim, "a"), b = ImgAny::make(sim, "b");
    RefT<Node> loose = TestSupport::makeNode<Node>(sim); // in no list: never gets an image
    struct Case {
        const char* name;
        Node* target;
        bool hasImage;
    };
    // The order of the cases matters. The listed node comes first and leaves a real reference in
    // the images, so the project node after it has to replace that with null instead of leaving
    // the earlier target behind.
    const Case cases[] = {
        {"listed node", b.get(), true},
        {"project node", &sim, false},
        {"node without an image", loose.get(), false},
        {"nothing", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round advances the step, because a reference set at the step of the previous round
        // would not be newer and would not be copied.
        a->n.set(next(), PtrT<Node>(c.target));
        img0.update();
        img2.update(img0);
        ImgAny* a0 = a->in(img0);
        ImgAny* a2 = a->in(img2);
        EXPECT_EQ(a0->n.getValue().get(), c.hasImage ? c.target->getImg(0) : nullptr);
        EXPECT_EQ(a2->n.getValue().get(), c.hasImage ? c.target->getImg(2) : nullptr);
    }

    // Toward the source: image 2's node becomes image 0's, image 0's becomes
    // the simulation's.
    ImgAny* a2 = a->in(img2);
    // The value is a node of image 2, as a viewer of that image would supply. Storing it
    // untranslated in image 0 would tie one image to the nodes of another, so each hop looks up
    // the counterpart in its source.
    a2->n.set(Step(1), PtrT<Node>(b->in(img2)));
    a2->n.setOverride();
    img2.update(img0);
    EXPECT_EQ(a->in(img0)->n.getValue().get(), b->in(img0));
    next();
    img0.update();
    EXPECT_EQ(a->n.getValue().get(), b.get());

    // A node with no counterpart in the source: the image project.
    a2->n.set(Step(1), PtrT<Node>(&img2));
    a2->n.setOverride();
    img2.update(img0);
    EXPECT_EQ(a->in(img0)->n.getValue().get(), nullptr);
}

TEST_F(ProjectImgTest, ObjectAndPortDriverReferencesAreMirrored) {
    // No node of those kinds exists here: a reference to none is the value
    // that can be told apart from an untouched state only by its step.
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    // This update runs at step 0. Image nodes are made for every listed node whatever its step, so
    // "a" has an image to mark although none of its states was ever set.
    img0.update();
    ImgAny* a0 = a->in(img0);
    a0->o.setOverride();
    a0->p.setOverride();
    const Step step = next();
    img0.update();
    EXPECT_EQ(a->o.getStep().get(), step.get());
    EXPECT_EQ(a->p.getStep().get(), step.get());
    EXPECT_FALSE(a0->o.isOverride());
    EXPECT_FALSE(a0->p.isOverride());
}

TEST_F(ProjectImgTest, TupleStatesAreNotMirrored) {
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    // Setting "d" makes the node itself newer, so the update does visit it. The tuple state's step
    // 0 in the image is then due to its type and not to the node being passed over.
    a->d.set(next(), 1.0);
    a->t.setStep(manager.getStep());
    img0.update();
    img2.update(img0);
    ImgAny* a2 = a->in(img2);
    EXPECT_EQ(a->in(img0)->t.getStep().get(), 0u);
    // Marks on other state kinds are cleared when the update moves them on. Here both stay on
    // image 2's state and nothing reaches image 0, so code that marks a tuple state cannot rely on
    // an update to reset it.
    a2->t.setOverride();
    a2->t.setPreview();
    img2.update(img0);
    EXPECT_TRUE(a2->t.isOverride());
    EXPECT_TRUE(a2->t.isPreview());
    EXPECT_FALSE(a->in(img0)->t.isOverride());
}

TEST_F(ProjectImgTest, AnUnmarkedNodeWhoseSourceIsNotNewerIsSkipped) {
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    a->d.set(next(), 1.0);
    img0.update();
    ImgAny* a0 = a->in(img0);
    // A state marked without its node: the node's test alone decides.
    a0->d.set(Step(1), 5.0);
    a0->d.setOverride();
    // Both upper marks are taken away, and the node's step is 1 like its source's, so neither test
    // calls for a visit. The state keeps its mark and the simulation its 1.0.
    a0->clearOverride();
    img0.clearOverride();
    img0.update();
    EXPECT_TRUE(a0->d.isOverride());
    EXPECT_EQ(a->d.getValue(), 1.0);
}

TEST_F(ProjectImgTest, ArraysAreReplacedWhole) {
    RefT<ImgAny> a = ImgAny::make(sim, "a"), b = ImgAny::make(sim, "b");
    RefT<Node> loose = TestSupport::makeNode<Node>(sim);
    Step step = next();
    a->dd.set(step, {1.0, 2.0, 3.0});
    // The four elements cover a listed node, a null, a node in no list and the project. Only the
    // first has an image, and the other three become null in place, so indexes into the array mean
    // the same in each image.
    a->nn.set(step, {PtrT<Node>(b.get()), PtrT<Node>(), PtrT<Node>(loose.get()), PtrT<Node>(&sim)});
    img0.update();
    img2.update(img0);
    ImgAny* a0 = a->in(img0);
    ImgAny* a2 = a->in(img2);
    EXPECT_EQ(a2->dd.getValues(), (std::vector<double>{1.0, 2.0, 3.0}));
    ASSERT_EQ(a2->nn.getValues().size(), 4u) << "untranslatable elements stay as null";
    EXPECT_EQ(a2->nn.getValues()[0].get(), b->in(img2));
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(a2->nn.getValues()[i].get(), nullptr) << i;

    step = next();
    // Going from three elements to one shows that no old elements remain behind the new ones, as
    // an element by element copy would leave them.
    a->dd.set(step, {4.0});
    img0.update();
    img2.update(img0);
    EXPECT_EQ(a2->dd.getValues(), (std::vector<double>{4.0}));

    // An override of an array travels with its elements translated.
    a2->dd.set(Step(1), {});
    // An empty array is a value like any other: the override has to empty the source's array and
    // must not be taken for "nothing to write".
    a2->dd.setOverride();
    a2->nn.set(Step(1), {PtrT<Node>(a2), PtrT<Node>(b->in(img2))});
    a2->nn.setOverride();
    img2.update(img0);
    EXPECT_TRUE(a0->dd.getValues().empty());
    ASSERT_EQ(a0->nn.getValues().size(), 2u);
    EXPECT_EQ(a0->nn.getValues()[0].get(), a0);
    EXPECT_EQ(a0->nn.getValues()[1].get(), b->in(img0));
    next();
    img0.update();
    EXPECT_TRUE(a->dd.getValues().empty());
    ASSERT_EQ(a->nn.getValues().size(), 2u);
    EXPECT_EQ(a->nn.getValues()[0].get(), a.get());
    EXPECT_EQ(a->nn.getValues()[1].get(), b.get());
}

TEST_F(ProjectImgTest, RequestsTravelFromImageTwo) {
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    img0.update();
    RefT<Modify> r1 = NoRequest::make(), r2 = NoRequest::make(), r3 = NoRequest::make();
    // The qualified call uses the base class's add() on image 0 instead of the image's own. r1 is
    // then already queued when r2 and r3 arrive, which shows that incoming requests are appended
    // behind it in their order.
    img0.Project::add(r1);
    img2.add(r2);
    img2.add(r3);
    EXPECT_TRUE(img2.isOverride());

    img2.update(img0);
    EXPECT_EQ(img0.getRequests(), (std::vector<RefT<Modify>>{r1, r2, r3}));
    EXPECT_TRUE(img0.isOverride());
    EXPECT_TRUE(img2.getRequests().empty());
    EXPECT_FALSE(img2.isOverride());

    img0.update(img0); // no source of its own: nothing changes
    EXPECT_EQ(img0.getRequests().size(), 3u);

    // The update from the simulation leaves the image's queue alone.
    img0.update();
    EXPECT_EQ(img0.getRequests().size(), 3u);
    EXPECT_TRUE(sim.getRequests().empty());
}

TEST_F(ProjectImgTest, OverrideOfABoundSimulationStateFails) {
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    // Binds "d" to a constant expression. A bound state refuses direct writes, and the binding is
    // mirrored as a flag, so the image can tell as well.
    a->d.bindExpr(RefT<ExprT<TypePrimT<TypeIdDouble>>>(new TestSupport::LeafT<TypeIdDouble>(1.0)));
    a->i.set(next(), 1);
    img0.update();
    ImgAny* a0 = a->in(img0);
    ASSERT_TRUE(a0->d.isBoundToExpr());
    a0->d.set(Step(1), 5.0);
    a0->d.setOverride();
    a0->i.set(Step(1), 5);
    a0->i.setOverride(); // after "d" in name order: not reached
    next();

    try {
        // The exception ends the update in the middle of the node. The mark of "d" is already
        // cleared, so the refused write is not tried again, while "i" keeps its mark and its value
        // 5 is written by the next update.
        img0.update();
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.getFullText(), "Illegal write access to a state 'd' bound to expression!");
    }
    EXPECT_FALSE(a0->d.isOverride());
    EXPECT_TRUE(a0->i.isOverride());
    EXPECT_EQ(a->i.getValue(), 1);

    // The next update shows the simulation's value again.
    img0.update();
    // The refused 5.0 is gone from the image, which shows the simulation's 0.0 again. That the
    // simulation's state is bound to a leaf of 1.0 does not show in its value here.
    EXPECT_EQ(a0->d.getValue(), 0.0);
    EXPECT_EQ(a->i.getValue(), 5);
}

TEST_F(ProjectImgTest, ChangesMadeByAnOverridesHandlersAppearInTheSameUpdate) {
    // Writing the override of "a" makes the simulation change "b", which
    // comes later in the list.
    RefT<ImgAny> a = ImgAny::make(sim, "a"), b = ImgAny::make(sim, "b");
    // The handler runs inside the write to "a" and already reads the new value: 1.0 gives 2.0 for
    // "b", and the override's 4.0 gives 8.0. Because "b" is visited after "a", its image picks up
    // the 8.0 in the same pass.
    a->d.sigSet.connect(
        [&](const StateT<TypePrimT<TypeIdDouble>>::SigSetData&) { b->d.set(manager.getStep(), 2 * a->d.getValue()); });
    a->d.set(next(), 1.0);
    img0.update();
    ASSERT_EQ(b->in(img0)->d.getValue(), 2.0);
    ImgAny* a0 = a->in(img0);
    a0->d.set(Step(1), 4.0);
    a0->d.setOverride();
    next();
    img0.update();
    EXPECT_EQ(b->d.getValue(), 8.0);
    EXPECT_EQ(b->in(img0)->d.getValue(), 8.0);
}

TEST_F(ProjectImgTest, EveryListIsMirroredWithItsReferences) {
    using TestSupport::ImgNodeOf;
    RefT<ImgNodeOf<Operation>> op = ImgNodeOf<Operation>::make(sim, "op");
    RefT<ImgNodeOf<PortDrv>> drv = ImgNodeOf<PortDrv>::make(sim, "drv");
    RefT<ImgNodeOf<Sensor>> sensor = ImgNodeOf<Sensor>::make(sim, "sensor");
    RefT<ImgNodeOf<Ctrl>> ctrl = ImgNodeOf<Ctrl>::make(sim, "ctrl");
    RefT<ImgAny> a = ImgAny::make(sim, "a");
    const Step step = next();
    // These states are added to the one node after its construction and are found again by name in
    // its images, so the update has to carry over states that the image node did not have by
    // itself.
    auto* toOp = new StateT<TypePrimT<TypeIdOperation>>(*a, "toOp", false, PtrT<Operation>(op));
    auto* toDrv = new StateT<TypePrimT<TypeIdPortDrv>>(*a, "toDrv", false, PtrT<PortDrv>(drv));
    auto* toSensor = new StateT<TypePrimT<TypeIdSensor>>(*a, "toSensor", false, PtrT<Sensor>(sensor));
    auto* toCtrls = new StateArrayT<TypePrimT<TypeIdCtrl>>(*a, "toCtrls", false, {PtrT<Ctrl>(ctrl), PtrT<Ctrl>()});
    // The references were given to the constructors, not through set(). Stamping the states with
    // step 1 makes them newer than an image state at step 0, so the values are copied.
    for (State* state : std::vector<State*>{toOp, toDrv, toSensor, toCtrls}) state->setStep(step);
    for (Node* node : std::vector<Node*>{op.get(), drv.get(), sensor.get(), ctrl.get()})
        dynamic_cast<StateT<TypePrimT<TypeIdInt32>>&>(*node->getStates().at("v")).set(step, 7);

    img0.update();
    img2.update(img0);
    for (const ProjectImg* image : {&img0, &img2}) {
        SCOPED_TRACE(image->getIndex());
        const unsigned i = image->getIndex();
        EXPECT_EQ(image->getOps().getFirst().get(), op->getImg(i));
        EXPECT_EQ(image->getPortDrvs().getFirst().get(), drv->getImg(i));
        EXPECT_EQ(image->getSensors().getFirst().get(), sensor->getImg(i));
        EXPECT_EQ(image->getCtrls().getFirst().get(), ctrl->getImg(i));
        for (Node* node : std::vector<Node*>{op.get(), drv.get(), sensor.get(), ctrl.get()}) {
            Node* img = node->getImg(i);
            ASSERT_NE(img, nullptr);
            // Compares the dynamic types: the image of a derived node has to be of the same
            // derived class, not just of the listed base class.
            EXPECT_EQ(typeid(*img), typeid(*node));
            EXPECT_EQ(dynamic_cast<StateT<TypePrimT<5>>&>(*node->getImg(i)->getStates().at("v")).getValue(), 7);
        }
        const Node& ai = *a->getImg(i);
        EXPECT_EQ(dynamic_cast<const StateT<TypePrimT<TypeIdOperation>>&>(*ai.getStates().at("toOp")).getValue().get(),
                  op->getImg(i));
        EXPECT_EQ(dynamic_cast<const StateT<TypePrimT<TypeIdPortDrv>>&>(*ai.getStates().at("toDrv")).getValue().get(),
                  drv->getImg(i));
        EXPECT_EQ(dynamic_cast<const StateT<TypePrimT<TypeIdSensor>>&>(*ai.getStates().at("toSensor")).getValue().get(),
                  sensor->getImg(i));
        EXPECT_EQ(dynamic_cast<const StateArrayT<TypePrimT<TypeIdCtrl>>&>(*ai.getStates().at("toCtrls")).getValues(),
                  (std::vector<PtrT<Ctrl>>{PtrT<Ctrl>(dynamic_cast<Ctrl*>(ctrl->getImg(i))), PtrT<Ctrl>()}));
    }
}

// An update that finds nothing changed keeps no node from being seen later:
// each change after it reaches the image with the next update.
TEST_F(ProjectImgTest, ChangesAfterAnUpdateThatFoundNothing) {
    // Gives the case functions access to everything a change may touch: the manager for stepping,
    // the tested image, a second image that can act as its source, and the nodes by index.
    struct Nodes {
        TestManager& m;
        ProjectImg& img;
        ProjectImg& other; // image 0, a source of its own
        std::vector<RefT<ImgAny>> n;
    };
    struct Case {
        const char* name;
        void (*change)(Nodes&);
        std::vector<int> expected; // indexes into n, in the image's order
        std::vector<double> d;     // per expected entry: the image's "d"
        double simB;               // the simulation's "d" of b afterwards
    };
    const Case cases[] = {
        {"a newer value",
         [](Nodes& x) {
             x.m.incStep();
             x.n[1]->d.set(x.m.getStep(), 5.0);
         },
         {0, 1, 2},
         {1, 5, 3},
         5.0},
        {"removal and insertion keeping the count",
         [](Nodes& x) {
             // One node goes and one comes, so the count stays at three and comparing counts would
             // miss the change. "x" is made at step 1 and its 4.0 reaches the image, unlike the
             // 7.0 of the first test, whose node was made at step 0.
             othersOf(x.m.getProject()).remove(x.n[1]);
             x.n.push_back(ImgAny::make(x.m.getProject(), "x", 4.0));
         },
         {0, 2, 3},
         {1, 3, 4},
         2.0},
        {"the same nodes in another order",
         [](Nodes& x) {
             // Count and set of nodes both stay the same and only the order differs, so this case
             // fails if the update merely checks that each node still has an image.
             auto& list = othersOf(x.m.getProject());
             list.remove(x.n[0]);
             list.add(x.n[0]);
         },
         {1, 2, 0},
         {2, 3, 1},
         2.0},
        {"an override whose project mark was cleared",
         [](Nodes& x) {
             // Only the project's mark is cleared; the node's own mark remains and has to be
             // enough for the override to reach the simulation. This is why "simB" is 7 here.
             ImgAny* b = x.n[1]->in(x.img);
             b->d.set(Step(1), 7.0);
             b->d.setOverride();
             x.img.clearOverride();
             x.m.incStep();
         },
         {0, 1, 2},
         {1, 7, 3},
         7.0},
        {"a newer value from another image",
         [](Nodes& x) {
             x.m.incStep();
             x.n[2]->d.set(x.m.getStep(), 6.0);
             // The tested image follows image 0 in this case, so the simulation's 6.0 has to enter
             // image 0 before the update under test can see it.
             x.other.update();
         },
         {0, 1, 2},
         {1, 2, 6},
         2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestManager m(3);
        ProjectImg img(m, 1);
        ProjectImg source(m, 0);
        Nodes x{m, img, source, {}};
        m.incStep();
        double d = 0;
        for (const char* id : {"a", "b", "c"}) {
            x.n.push_back(ImgAny::make(m.getProject(), id));
            x.n.back()->d.set(m.getStep(), ++d);
        }
        // The image whose source is another image follows image 0.
        const bool fromImage = c.name == std::string("a newer value from another image");
        auto update = [&] { fromImage ? img.update(source) : img.update(); };
        source.update();
        // The first call builds the image and the second finds nothing to do. The second is the
        // one under test, as anything it remembers must not hide the change made after it.
        update();
        update();

        c.change(x);
        update();

        std::vector<Any*> after = othersIn(img);
        ASSERT_EQ(after.size(), c.expected.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(i);
            ImgAny& node = *x.n[c.expected[i]];
            EXPECT_EQ(after[i]->getImgOrigKey(), &node);
            ASSERT_EQ(node.in(img), after[i]);
            EXPECT_EQ(node.in(img)->d.getValue(), c.d[i]);
        }
        EXPECT_EQ(x.n[1]->d.getValue(), c.simB);
        // And the update after finds nothing again.
        update();
        // Compares pointers, so an update without changes has to leave the very same image nodes
        // in place and not build equal ones.
        EXPECT_EQ(othersIn(img), after);
    }
}

// A list that changed beside one that did not: the pairs of the unchanged
// list move within the update's notes, and its changes still arrive.
TEST_F(ProjectImgTest, AChangedListBesideAnUnchangedOne) {
    using Op = TestSupport::ImgNodeOf<Operation>;
    RefT<Op> op1 = Op::make(sim, "op1");
    RefT<ImgAny> a = ImgAny::make(sim, "a"), b = ImgAny::make(sim, "b");
    a->d.set(next(), 1.0);
    img0.update();
    img0.update();

    // The operations, matched first, gain a node; "b" changes.
    RefT<Op> op2 = Op::make(sim, "op2");
    // In one update the operations change in form and the others only in value. If the notes of
    // the unchanged list were mixed up when its pairs move, the 2.0 would be lost or land on the
    // wrong node.
    b->d.set(next(), 2.0);
    img0.update();
    ASSERT_NE(op2->getImg(0), nullptr);
    EXPECT_EQ(std::as_const(img0).getOps().getLast().get(), op2->getImg(0));
    EXPECT_EQ(b->in(img0)->d.getValue(), 2.0);
    EXPECT_EQ(a->in(img0)->d.getValue(), 1.0);

    // Now the others change in form and the operations in value.
    othersOf(sim).remove(a);
    op1->v.set(next(), 3);
    img0.update();
    // The roles are swapped: the others lose "a" and have to be matched again, while the
    // operations keep their form and still have to deliver the new value 3.
    EXPECT_EQ(othersIn(img0), (std::vector<Any*>{b->in(img0)}));
    EXPECT_EQ(static_cast<Op*>(op1->getImg(0))->v.getValue(), 3);

    // Nothing changed; then only a value of the unchanged list.
    img0.update();
    // After an update that found nothing, a value alone changes and neither list does, so the
    // pairs remembered from before have to lead to the right image node.
    b->d.set(next(), 4.0);
    img0.update();
    EXPECT_EQ(b->in(img0)->d.getValue(), 4.0);
}

} // namespace

namespace {

// An image that dies on a viewer's thread hands the last reference to its
// node's origin over to the simulation, which releases it on its own thread
// at its next step or update; on the simulation's thread the origin goes at
// once.
TEST(ImageNodeOrigins, DieOnTheSimulationsThread) {
    enum class Next { Step, UpdateFromSimulation, UpdateOfSimulation };
    for (const Next next : {Next::Step, Next::UpdateFromSimulation, Next::UpdateOfSimulation}) {
        SCOPED_TRACE(int(next));
        TestManager manager(2);
        Project& sim = manager.getProject();
        RefT<ImgAny> node = ImgAny::make(sim, "n");
        // The watching pointer does not keep the node alive and turns false when it is destroyed,
        // so it can tell a released origin from one that is merely out of the list.
        const PtrT<ImgAny> watch(node);
        std::thread::id diedOn;
        node->sigDelete.connect([&](const Ko::SigVoidData&) { diedOn = std::this_thread::get_id(); });
        auto viewerImage = std::make_unique<ProjectImg>(manager, 1);
        viewerImage->update();
        // With the list's reference and the local one gone, the image node holds the last
        // reference to the origin. The update before this is needed, as without it there would be
        // no image node to hold one.
        othersOf(sim).remove(node);
        node.reset();
        // Destroys the image on another thread. The join finishes that before the test goes on, so
        // the check after it sees the final state and does not race with the release.
        std::thread([&] { viewerImage.reset(); }).join();
        ASSERT_TRUE(watch) << "released on the viewer's thread";

        // This second image only serves as the partner for the two update cases. It is made after
        // the origin has left the list, so it takes no reference to the origin.
        ProjectImg image(manager, 0);
        switch (next) {
            case Next::Step: manager.step(); break;
            case Next::UpdateFromSimulation: image.update(); break;
            case Next::UpdateOfSimulation: sim.update(image); break;
        }
        EXPECT_FALSE(watch);
        EXPECT_EQ(diedOn, std::this_thread::get_id());
    }
}

TEST(ImageNodeOrigins, GoAtOnceOnTheSimulationsThread) {
    TestManager manager(1);
    Project& sim = manager.getProject();
    RefT<ImgAny> node = ImgAny::make(sim, "n");
    const PtrT<ImgAny> watch(node);
    auto image = std::make_unique<ProjectImg>(manager, 0);
    image->update();
    othersOf(sim).remove(node);
    node.reset();
    ASSERT_TRUE(watch);
    // Same setup as above, but the image dies on the thread that runs the simulation, so the
    // origin is gone right after the reset, with no step or update in between.
    image.reset();
    EXPECT_FALSE(watch);
}

} // namespace
