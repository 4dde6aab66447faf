// The scene of the simulation view: the merge that mirrors a project, lookup,
// highlight bits, the contexts' window mapping and picking order.
#include "support/SimGUITest.h"

#include <koTest/QtApp.h>
#include <koTesuSimGUI/Buffer.h>
#include <koTesuSimGUI/Scene.h>

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>

#include <memory>
#include <vector>

namespace {

namespace Sim = Ko::Tesu::Sim;
namespace SG = Ko::Tesu::Sim::GUI;
using Ko::RefT;
using KoSimGUITest::Cell;
using KoSimGUITest::TestView;
using KoSimGUITest::V;

/// The project's own buffer list, for a test that needs a node put before
/// the first one (the engine only appends).
struct BufListAccess : Sim::Project {
    static Sim::NodeListT<Sim::Buffer>& of(Sim::Project& p) {
        using Getter = Sim::NodeListT<Sim::Buffer>& (Sim::Project::*)();
        // Naming the getter through the derived class satisfies the access rule for protected
        // members, and the resulting member pointer can be applied to a plain Sim::Project. The
        // cast selects the overload that returns a mutable list.
        return (p.*static_cast<Getter>(&BufListAccess::getBufs))();
    }
};

// Reduces scene nodes to the simulation nodes they stand for, so that one comparison checks both
// identity and order. The raw pointers own nothing; the caller has to keep the nodes alive.
std::vector<const Sim::Node*> simNodesOf(const std::vector<RefT<SG::Node>>& nodes) {
    std::vector<const Sim::Node*> out;
    for (const auto& n : nodes) out.push_back(n->getSimNode().get());
    return out;
}

// The same reduction for a scene list, which is linked: it walks from the first node along
// getNext() until null. An empty list gives an empty vector.
template <class X>
std::vector<const Sim::Node*> simNodesOf(const Sim::NodeListT<X>& list) {
    std::vector<const Sim::Node*> out;
    for (const X* n = list.getFirst().get(); n; n = n->getNext().get()) out.push_back(n->getSimNode().get());
    return out;
}

// Converts pointers to bodies and buffers to the common node type, so that the expected list has
// the same type as the result of simNodesOf.
std::vector<const Sim::Node*> ptrs(std::initializer_list<const Sim::Node*> list) { return list; }

TEST(SceneMerge, OnlyProductAndResourceBodiesInListOrder) {
    Cell cell;
    // One body for each of four roles, of which only the last two may appear in the scene: b2 and
    // b3, in that order.
    auto b0 = cell.body("b0", Sim::RoleNone);
    auto b1 = cell.body("b1", Sim::RoleProductProto);
    auto b2 = cell.body("b2", Sim::RoleProduct);
    auto b3 = cell.body("b3", Sim::RoleResource);
    SG::Project scene;
    scene.set(cell.ref());
    EXPECT_EQ(scene.getBodyList().getNum(), 0u); // until the next update
    const auto [removed, added] = scene.update();
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(simNodesOf(added), ptrs({b2.get(), b3.get()}));
    EXPECT_EQ(simNodesOf(scene.getBodyList()), ptrs({b2.get(), b3.get()}));
    EXPECT_FALSE(scene.find(b0.get()));
    EXPECT_FALSE(scene.find(b1.get()));
    EXPECT_FALSE(scene.find(nullptr));
    EXPECT_EQ(scene.find(b3.get()).get(), added[1].get());
}

TEST(SceneMerge, UnchangedProjectKeepsNodesAndBits) {
    Cell cell;
    auto r = cell.body("r", Sim::RoleResource);
    auto buf = cell.buffer("buf", r);
    SG::Project scene;
    scene.set(cell.ref());
    const auto first = scene.update();
    ASSERT_EQ(first.second.size(), 2u);
    // Index 1 is the buffer, since the added bodies come before the added buffers. The bit set
    // here survives the next update only if the merge keeps this very node.
    first.second[1]->setHighlight(0, true);
    const auto second = scene.update();
    EXPECT_TRUE(second.first.empty());
    EXPECT_TRUE(second.second.empty());
    EXPECT_EQ(scene.getBodyList().getFirst().get(), first.second[0].get());
    EXPECT_EQ(scene.getBufferList().getFirst().get(), first.second[1].get());
    EXPECT_TRUE(scene.getBufferList().getFirst()->isHighlighted(0));
    // set with the same project keeps everything.
    scene.set(cell.ref());
    EXPECT_EQ(scene.getBufferList().getFirst().get(), first.second[1].get());
    EXPECT_TRUE(scene.update().second.empty());
}

TEST(SceneMerge, RemovedAppendedAndInsertedNodes) {
    Cell cell;
    auto r = cell.body("r", Sim::RoleResource);
    auto u1 = cell.buffer("u1", r);
    auto u2 = cell.buffer("u2", r);
    auto u3 = cell.buffer("u3", r);
    SG::Project scene;
    scene.set(cell.ref());
    scene.update();
    // These references keep the old scene nodes alive to the end of the test. Without them a new
    // node could reuse a freed address, and the comparison of pointers at the end would prove
    // nothing.
    const RefT<SG::Node> g1 = scene.find(u1.get());
    const RefT<SG::Node> g3 = scene.find(u3.get());

    // The second of three buffers goes: only its node goes.
    const RefT<SG::Node> g2 = scene.find(u2.get());
    cell.project.removeBuf(u2);
    auto afterRemove = scene.update();
    EXPECT_EQ(afterRemove.first.size(), 1u);
    EXPECT_EQ(afterRemove.first[0].get(), g2.get());
    EXPECT_TRUE(afterRemove.second.empty());
    EXPECT_FALSE(scene.find(u2.get()));
    EXPECT_FALSE(static_cast<SG::Buffer&>(*g2).getNext()); // unlinked, alive through the result

    // A body of role 2 appended: only it is added.
    auto p = cell.body("p", Sim::RoleProduct);
    auto afterAppend = scene.update();
    EXPECT_TRUE(afterAppend.first.empty());
    EXPECT_EQ(simNodesOf(afterAppend.second), ptrs({p.get()}));

    // A buffer put before the first: every old node is made anew.
    auto& bufs = BufListAccess::of(cell.project);
    // Since add() only appends, u1 and u3 are taken out, u0 is added and the two are put back,
    // which gives u0, u1, u3. The local references keep both buffers alive while they are out of
    // the list.
    bufs.remove(u1);
    bufs.remove(u3);
    auto u0 = cell.buffer("u0", r);
    bufs.add(u1);
    bufs.add(u3);
    auto afterInsert = scene.update();
    // The nodes of u1 and u3 are both reported as removed and made again, although their buffers
    // still exist. After the removal of u2 above, by contrast, the node of u3 was kept.
    EXPECT_EQ(afterInsert.first.size(), 2u);
    EXPECT_EQ(afterInsert.first[0].get(), g1.get());
    EXPECT_EQ(afterInsert.first[1].get(), g3.get());
    EXPECT_EQ(simNodesOf(afterInsert.second), ptrs({u0.get(), u1.get(), u3.get()}));
    EXPECT_EQ(simNodesOf(scene.getBufferList()), ptrs({u0.get(), u1.get(), u3.get()}));
    EXPECT_NE(scene.find(u1.get()).get(), g1.get());
}

TEST(SceneMerge, OtherOrNoProjectEmptiesAtOnce) {
    Cell a;
    Cell b;
    auto ra = a.body("ra", Sim::RoleResource);
    auto rb = b.body("rb", Sim::RoleResource);
    a.buffer("ua", ra);
    SG::Project scene;
    scene.set(a.ref());
    scene.update();
    // Switching the project clears the scene inside set(). The old nodes are therefore not
    // reported by the next update(), whose removed list stays empty; code that tracks nodes by
    // that list can't rely on it here.
    scene.set(b.ref());
    EXPECT_EQ(scene.getBodyList().getNum(), 0u);
    EXPECT_EQ(scene.getBufferList().getNum(), 0u);
    EXPECT_FALSE(scene.find(ra.get()));
    const auto next = scene.update();
    EXPECT_TRUE(next.first.empty());
    EXPECT_EQ(simNodesOf(next.second), ptrs({rb.get()}));
    scene.set(RefT<Sim::Project>());
    EXPECT_EQ(scene.getBodyList().getNum(), 0u);
    const auto none = scene.update();
    EXPECT_TRUE(none.first.empty());
    EXPECT_TRUE(none.second.empty());
}

TEST(SceneMerge, DestroyedProjectRemovesEverything) {
    auto cell = std::make_unique<Cell>();
    auto r = cell->body("r", Sim::RoleResource);
    auto u = cell->buffer("u", r);
    SG::Project scene;
    scene.set(cell->ref());
    scene.update();
    // The test's own references go first, so that nothing held here outlives the cell.
    r.reset();
    u.reset();
    cell.reset();
    // The scene doesn't keep its project alive: its reference turns null when the project is
    // destroyed.
    EXPECT_FALSE(scene.get());
    const auto result = scene.update();
    // Unlike after a switch by set(), the nodes of a destroyed project are reported as removed,
    // here the body and the buffer, but only when update() runs.
    EXPECT_EQ(result.first.size(), 2u);
    EXPECT_TRUE(result.second.empty());
    EXPECT_EQ(scene.getBodyList().getNum(), 0u);
    EXPECT_EQ(scene.getBufferList().getNum(), 0u);
}

TEST(SceneHighlight, ModeBitsOfTheWholeScene) {
    Cell cell;
    auto r = cell.body("r", Sim::RoleResource);
    cell.buffer("u", r);
    SG::Project scene;
    scene.set(cell.ref());
    const auto nodes = scene.update().second;
    for (const auto& n : nodes) {
        n->setHighlight(0, true);
        n->setHighlight(1, true);
    }
    scene.setHighlight(1, false, false); // all false: nothing changes
    for (const auto& n : nodes) EXPECT_EQ(n->getHLModes(), 3u);
    // Bits 0 and 1 are set, so the modes are 3. Clearing bit 1 across the scene leaves 1.
    scene.setHighlight(1, false, true);
    for (const auto& n : nodes) EXPECT_EQ(n->getHLModes(), 1u);
    // 33 modulo 32 is 1, and bit 1 was cleared just before, so the check can succeed only through
    // this call.
    nodes[0]->setHighlight(33, true); // modulo 32
    EXPECT_TRUE(nodes[0]->isHighlighted(1));
}

// This fixture has the same name as the library's SceneView, so inside its tests the draw mode
// constants need the SG:: prefix.
struct SceneView : ::testing::Test {
    QApplication& app = KoTest::qtApp();
    TestView view;
    QImage image{640, 480, QImage::Format_ARGB32};
    Cell cell;
    SG::Project scene;
    SceneView() { image.fill(Qt::black); }
    // Paints the whole scene into the image with a painter that ends on return. The tests that
    // pick paint first and use the same view for both steps.
    void paint(unsigned modes) {
        QPainter painter(&image);
        const Ko::Matrix4x4T<float> mat = view.mat();
        SG::Context ctx(view, painter, mat, modes);
        scene.paint(ctx);
    }
};

TEST_F(SceneView, ContextMapsDeviceCoordinatesAndColours) {
    view.colorHL2.set(Ko::Vector4T<float>(1.0f, 0.5f, 0.1f, 1.0f));
    QPainter painter(&image);
    const Ko::Matrix4x4T<float> identity;
    SG::Context ctx(view, painter, identity);
    // With the identity matrix the points are device coordinates already. x runs from -1..1 to
    // 0..640 and y is turned over, so y = 1 maps to row 0 and y = -1 to row 480. The far corner is
    // one past the last pixel.
    const SG::WindowPoint topLeft = SG::projectToWindow(ctx.matFull, V(-1, 1, 0));
    const SG::WindowPoint bottomRight = SG::projectToWindow(ctx.matFull, V(1, -1, 0));
    EXPECT_EQ(topLeft.pixelX(), 0);
    EXPECT_EQ(topLeft.pixelY(), 0);
    EXPECT_EQ(bottomRight.pixelX(), 640);
    EXPECT_EQ(bottomRight.pixelY(), 480);
    ctx.setHLMode(0);
    // Colour parts are cut off, not rounded: 0.5 × 255 = 127.5 gives 127 and 0.1 × 255 = 25.5
    // gives 25. In highlight mode 0 all three indices give the same colour.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ctx.getHLQColor(i), QColor(255, 127, 25, 255));
}

TEST_F(SceneView, BufferOverSnapMarkIsPickedFirstAndOnce) {
    // The body lies in front of the view and shows a snap mark, and the buffer belongs to it. Both
    // are hit at the image's centre, (320, 240).
    auto r = cell.body("r", Sim::RoleResource, V(0, 0, -1), true);
    cell.buffer("u", r);
    scene.set(cell.ref());
    scene.update();
    paint(SG::SceneView::DrawModeAll);
    SG::Pick::Context ctx(view, true, true);
    SG::NodeHits hits;
    scene.pick(320, 240, ctx, hits);
    ASSERT_EQ(hits.size(), 2u);
    // The buffer comes first in the hits although the scene lists bodies before buffers.
    EXPECT_EQ(hits[0].get(), scene.getBufferList().getFirst().get());
    EXPECT_EQ(hits[1].get(), scene.getBodyList().getFirst().get());
    // The hits are deliberately not cleared: picking the same place again must not add a node that
    // is already in the list.
    scene.pick(320, 240, ctx, hits);
    EXPECT_EQ(hits.size(), 2u);
}

TEST_F(SceneView, SnapMarksOnlyInFrontAndOnlyWhereBodiesSnap) {
    struct Case {
        V pos;
        bool snap;
        bool hit;
    };
    // A mark needs both a body in front of the view and the snap flag. The second case has the
    // body behind the view, the third lacks the flag.
    const Case cases[] = {{V(0, 0, -1), true, true}, {V(0, 0, 1), true, false}, {V(0, 0, -1), false, false}};
    for (const Case& c : cases) {
        // Each case gets its own cell and scene, so that a mark from the case before can't be
        // counted.
        Cell local;
        local.body("b", Sim::RoleProduct, c.pos, c.snap);
        SG::Project localScene;
        localScene.set(local.ref());
        localScene.update();
        image.fill(Qt::black);
        view.iconSnap.pixmap(16, 16);
        {
            // The block ends the painter before the pick below, so painting is complete by then.
            QPainter painter(&image);
            const Ko::Matrix4x4T<float> mat = view.mat();
            SG::Context ctx(view, painter, mat, SG::SceneView::DrawModeSnapIcons);
            localScene.paint(ctx);
        }
        SG::Pick::Context ctx(view, false, true);
        SG::NodeHits hits;
        localScene.pick(320, 240, ctx, hits);
        EXPECT_EQ(hits.size(), c.hit ? 1u : 0u) << c.pos.z << ' ' << c.snap;
        // Off the mark's square: never.
        localScene.pick(340, 240, ctx, hits);
        // The second pick, 20 pixels to the right, adds to the same list. The count therefore
        // stays at 1 where the first pick hit, rather than falling to 0.
        EXPECT_EQ(hits.size(), c.hit ? 1u : 0u);
    }
}

} // namespace
