// The node selection of the simulation view and the editor's model selection
// following each other, and the drag of the selection out of the view.
#include "support/SimGUITest.h"

#include <koKest/Path.h>
#include <koKestGUI/ObjectMimeData.h>
#include <koTest/QtApp.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Object.h>
#include <koTesuSimGL/Body.h>
#include <koTesuSimGUI/Formats.h>

#include <gtest/gtest.h>

#include <QtWidgets/QApplication>

#include <set>
#include <vector>

namespace {

namespace Sim = Ko::Tesu::Sim;
namespace Kest = Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using KoSimGUITest::Engine;
using KoSimGUITest::SimView;
using NodeSet = std::set<RefT<Sim::Node>>;

/// A scene object holding one body and a child scene object that holds
/// another body and a sensor; each model object compiled into nodes.
struct SelTest : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    // The group holds bodyA and the child; the child holds bodyB and the sensor. The constructor
    // makes these links.
    RefT<Kest::Object> group{new Kest::Object()};
    RefT<Kest::Object> child{new Kest::Object()};
    RefT<Kest::Body> bodyA{new Kest::Body()};
    RefT<Kest::Body> bodyB{new Kest::Body()};
    RefT<Kest::SensorDistance> sensor{new Kest::SensorDistance()};
    Engine engine;
    // A node made from the scene object itself. Selecting the group must leave it out, since only
    // the bodies and sensors inside count.
    RefT<Sim::Body> groupNode = engine.bodyFrom("group", group);
    RefT<Sim::Body> a = engine.bodyFrom("a", bodyA);
    // A second node of bodyA, for the cases where one model object stands for several nodes.
    RefT<Sim::Body> a2 = engine.bodyFrom("a2", bodyA);
    RefT<Sim::Body> b = engine.bodyFrom("b", bodyB);
    RefT<Sim::Sensor> s = engine.sensorFrom(sensor);
    // A node without a model object: it can be selected in the view but adds nothing to the model
    // selection.
    RefT<Sim::Body> loose = engine.body("loose");
    SimView view;
    int emitted = 0;

    // Connected before the view is bound, the counter would also see emissions from the binding.
    // Tests that expect exactly 1 after one change rely on there being none.
    SelTest() {
        group->bodies.add(PtrT<Ko::Kest::Object>(bodyA.get()));
        group->children.add(PtrT<Ko::Kest::Object>(child.get()));
        child->bodies.add(PtrT<Ko::Kest::Object>(bodyB.get()));
        child->sensors.add(PtrT<Ko::Kest::Object>(sensor.get()));
        engine.refresh();
        view.sigSel.connect([this](const Ko::SigVoidData&) { ++emitted; });
        view.set(engine.viewerRef());
        view.sim.set(true);
        view.update(0, Sim::ManagerImg::Stats());
    }
    /// The viewer image's node of a simulation node.
    RefT<Sim::Node> image(const Sim::Node& node) const {
        // Looks among the image nodes of the model objects for the one with the same state id.
        // Bodies without a model object, such as loose, are found through the engine instead; for
        // other kinds the result is an empty reference.
        for (const RefT<Sim::Node>& n : engine.viewer->mapKest(allObjects(), true, true))
            if (n->getStateId().getValue() == node.getStateId().getValue()) return n;
        if (auto* body = dynamic_cast<const Sim::Body*>(&node)) return RefT<Sim::Node>(engine.imageOf(*body));
        return {};
    }
    // image() can find the sensor's node only through this set, as its fallback handles bodies
    // alone. A new model object with nodes of another kind has to be added here.
    std::set<RefT<Kest::DataClass>> allObjects() const {
        return {RefT<Kest::DataClass>(group), RefT<Kest::DataClass>(child), RefT<Kest::DataClass>(bodyA),
                RefT<Kest::DataClass>(bodyB), RefT<Kest::DataClass>(sensor)};
    }
    // Keeps only the object of each selection entry, as a plain pointer, so the tests compare
    // identity.
    std::set<Kest::DataClass*> modelSel() const {
        std::set<Kest::DataClass*> out;
        for (const auto& entry : view.getSelection()) out.insert(entry.first.get());
        return out;
    }
    // Also false for a node that has no drawer or is not a body, so a false result alone does not
    // prove that a highlight was taken away.
    bool selHighlighted(const RefT<Sim::Node>& node) const {
        const RefT<Sim::GL::Node> drawer = view.glProject.find(node.get());
        const auto* body = dynamic_cast<const Sim::GL::Body*>(drawer.get());
        return body && body->isHighlighted(Ko::Tesu::Kest::GL::HLModeSel);
    }
};

TEST_F(SelTest, AModelSceneObjectSelectsTheNodesOfItsBodiesAndSensorsAtAnyDepth) {
    view.setSelection(RefT<Kest::DataClass>(group));
    // Both nodes of bodyA are there, and b and s come from one level further down, through the
    // child.
    EXPECT_EQ(view.getSimSel(), (NodeSet{image(*a), image(*a2), image(*b), image(*s)}));
    EXPECT_EQ(view.mapKestSelection(),
              (std::set<RefT<Kest::DataClass>>{RefT<Kest::DataClass>(bodyA), RefT<Kest::DataClass>(bodyB),
                                               RefT<Kest::DataClass>(sensor)}));
    // The base view published once under its lock; the model keeps the
    // scene object itself.
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(modelSel(), (std::set<Kest::DataClass*>{group.get()}));
    EXPECT_TRUE(selHighlighted(image(*b)));
    EXPECT_FALSE(selHighlighted(image(*groupNode)));
}

TEST_F(SelTest, AModelSceneObjectReachesTheBodyAtTheBottomOfADeepTree) {
    // Deep enough that a walk with one nested call per level would need 100000 stack frames.
    constexpr int depth = 100000;
    std::vector<RefT<Kest::Object>> chain;
    chain.reserve(depth);
    for (int i = 0; i < depth; ++i) {
        chain.emplace_back(new Kest::Object());
        // The first link hangs below the fixture's child and each later one below its predecessor.
        // The reference is taken after emplace_back, so growth of the vector cannot invalidate it.
        Kest::Object& parent = i == 0 ? *child : *chain[i - 1];
        parent.children.add(PtrT<Ko::Kest::Object>(chain.back().get()));
    }
    RefT<Kest::Body> bottom{new Kest::Body()};
    chain.back()->bodies.add(PtrT<Ko::Kest::Object>(bottom.get()));
    view.setSelection(RefT<Kest::DataClass>(group));
    // The bottom body was never compiled into a node, so the check is on the mapped model objects
    // and not on getSimSel().
    EXPECT_EQ(view.mapKestSelection(),
              (std::set<RefT<Kest::DataClass>>{RefT<Kest::DataClass>(bodyA), RefT<Kest::DataClass>(bodyB),
                                               RefT<Kest::DataClass>(sensor), RefT<Kest::DataClass>(bottom)}));
}

TEST_F(SelTest, SetSimSelTwiceReappliesTheHighlightAndPublishesAgain) {
    const NodeSet nodes{image(*a), image(*b)};
    view.setSimSel(nodes);
    EXPECT_EQ(emitted, 1);
    EXPECT_EQ(modelSel(), (std::set<Kest::DataClass*>{bodyA.get(), bodyB.get()}));
    EXPECT_TRUE(selHighlighted(image(*a)));

    // Takes the highlight away behind the view's back while its node selection stays. A setSimSel
    // that returned early on an equal set would leave the drawers dark.
    view.glProject.setHighlight(Ko::Tesu::Kest::GL::HLModeSel, false, true);
    view.setSimSel(nodes);
    EXPECT_EQ(emitted, 2);
    EXPECT_EQ(modelSel(), (std::set<Kest::DataClass*>{bodyA.get(), bodyB.get()}));
    EXPECT_TRUE(selHighlighted(image(*a)));
    EXPECT_TRUE(selHighlighted(image(*b)));
    EXPECT_FALSE(selHighlighted(image(*a2))) << "a node of the same object is not selected by setSimSel";
}

// Three nodes give one entry: a and a2 share bodyA, and loose has no model object. The node
// selection itself keeps all three.
TEST_F(SelTest, TwoNodesOfOneModelObjectGiveOneModelEntry) {
    view.setSimSel({image(*a), image(*a2), image(*loose)});
    EXPECT_EQ(view.getSelection().size(), 1u);
    EXPECT_EQ(modelSel(), (std::set<Kest::DataClass*>{bodyA.get()}));
    EXPECT_EQ(view.getSimSel().size(), 3u);
}

TEST_F(SelTest, TheLocksKeepChangesFromComingBack) {
    // A model change arriving while setSimSel emits leaves the nodes alone.
    int nested = 0;
    view.sigSel.connect([&](const Ko::SigVoidData&) {
        // The emission below calls this listener again. The first call passes with nested at 0 and
        // the second returns here with nested at 2, which ends the recursion.
        if (nested++ != 0) return;
        // Under the view's signal lock the editor emits nothing itself.
        view.setSelection(RefT<Kest::DataClass>(sensor));
        view.sigSel.emit(Ko::SigVoidData());
    });
    view.setSimSel({image(*a)});
    // One call from setSimSel and one from the listener's own emission. A lower count would mean
    // that the model change was never announced, and the next check would prove nothing.
    EXPECT_EQ(nested, 2) << "the model change reached the view";
    EXPECT_EQ(view.getSimSel(), (NodeSet{image(*a)})) << "the nodes did not follow it";
}

TEST_F(SelTest, SetSimSelUnderTheSignalLockTouchesOnlyNodesAndHighlight) {
    view.setSelection(RefT<Kest::DataClass>(sensor));
    // Selecting the sensor has published already; counting starts again so that the 0 below is
    // about setSimSel alone.
    emitted = 0;
    {
        // Held to the end of the block only, so the checks after it run with the lock released.
        Ko::LockBool lock(view.getSigSelLock());
        view.setSimSel({image(*b)});
    }
    EXPECT_EQ(view.getSimSel(), (NodeSet{image(*b)}));
    EXPECT_TRUE(selHighlighted(image(*b)));
    // Still the sensor, although the nodes now show bodyB: under the lock the two selections are
    // allowed to differ.
    EXPECT_EQ(modelSel(), (std::set<Kest::DataClass*>{sensor.get()}));
    EXPECT_EQ(emitted, 0);
}

TEST_F(SelTest, ClearSelectionAloneLeavesTheModelSelection) {
    view.setSimSel({image(*a)});
    emitted = 0;
    // Empties the node selection and its highlight and stops there. Whoever calls it has to
    // publish as well for the model selection to follow.
    view.clearSelection();
    EXPECT_TRUE(view.getSimSel().empty());
    EXPECT_FALSE(selHighlighted(image(*a)));
    EXPECT_EQ(modelSel(), (std::set<Kest::DataClass*>{bodyA.get()}));
    EXPECT_EQ(emitted, 0);

    // The mouse's publication then writes the empty selection through.
    view.publishSel();
    EXPECT_TRUE(view.getSelection().empty());
    EXPECT_EQ(emitted, 1);
}

TEST_F(SelTest, WithoutAProjectTheNodeSelectionStays) {
    view.setSimSel({image(*a)});
    const NodeSet before = view.getSimSel();
    // Unbinding the GL side alone keeps the selection for the check.
    view.glProject.set(RefT<Sim::Project>());
    view.setSelection(RefT<Kest::DataClass>(bodyB));
    // Without a project bodyB cannot be mapped to nodes. The view keeps the old set then, instead
    // of emptying it.
    EXPECT_EQ(view.getSimSel(), before);
}

TEST_F(SelTest, DraggingTheSelectionOffersNodesAndModelObjectsWhileItRuns) {
    // Three nodes of two model objects, so the node list and the object list must differ in
    // length.
    view.setSimSel({image(*a), image(*a2), image(*b)});
    view.dragSelNodes();
    ASSERT_EQ(view.drags.size(), 1u);
    const SimView::DragRecord& d = view.drags[0];
    EXPECT_TRUE(d.hasNodes);
    // Compared as a set, because the order of the dragged nodes is not part of what is checked.
    EXPECT_EQ(NodeSet(d.nodes.begin(), d.nodes.end()), view.getSimSel());
    EXPECT_TRUE(d.hasObjects);
    EXPECT_EQ(d.objects.size(), 2u) << "each model object once";
    EXPECT_TRUE(d.hasCopies);
    EXPECT_EQ(d.copies.size(), 2u);

    // After the drag its lists are withdrawn: the same bytes name nothing.
    std::vector<RefT<Sim::Node>> nodes;
    std::vector<RefT<Ko::Kest::Object>> objects;
    // The record still has the payload, so all three reads work on real data and fail only because
    // the drag is over.
    EXPECT_FALSE(Ko::Tesu::Sim::GUI::getFromMimeData(*d.payload, nodes));
    EXPECT_FALSE(Ko::Kest::GUI::getFromMimeData(*d.payload, objects));
    EXPECT_FALSE(Ko::Kest::GUI::getCopyFromMimeData(*d.payload, objects));
}

TEST_F(SelTest, ASelectionWithoutModelObjectsStillOffersTheNodeFormat) {
    view.setSimSel({image(*loose)});
    view.dragSelNodes();
    ASSERT_EQ(view.drags.size(), 1u);
    EXPECT_TRUE(view.drags[0].hasNodes);
    EXPECT_EQ(view.drags[0].nodes.size(), 1u);
    // The object format is present but names nothing, which a receiver has to tell apart from a
    // missing format.
    EXPECT_TRUE(view.drags[0].hasObjects);
    EXPECT_TRUE(view.drags[0].objects.empty());
    EXPECT_TRUE(view.drags[0].copies.empty());
}

} // namespace
