// The mirror: drawers made, kept and dropped as the shown project's lists
// change, shared prototype drawers, lookups and the drag bodies; once on the
// simulation project and once on the viewer's image of it.
#include "support/SimGLTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both counters are initialised at compile time, so operator new can read them even when another
// file's static objects allocate before main().
std::atomic<bool> countingNews{false};
// Counts calls, not bytes, and is not lowered by a delete.
std::atomic<long> numNews{0};

} // namespace

// Counts the allocations of the program while countingNews is set.
void* operator new(std::size_t size) {
    // The default array and nothrow forms end up here and are counted too. Relaxed order is
    // enough, because the test sets the flag, runs the update and reads the count on one thread.
    if (countingNews.load(std::memory_order_relaxed)) numNews.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure, while operator new has to return
    // a valid pointer for size 0. Hence at least one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Memory now comes from malloc, so both forms of delete must give it to free. The compiler may
// choose the sized one, and replacing only one of them would leave that to chance.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace KoSimGLTest;

// The parameter chooses what is mirrored: false for the simulation project, true for the viewer's
// image of it. Tests always change the simulation through cell, and in() and glOf() translate its
// bodies to the shown nodes and their drawers, so that one test body serves both.
struct Mirror : ::testing::TestWithParam<bool> {
    // Model objects outlive mirror and registry.
    Cube cube = makeCube();
    KGL::ClassMap map;
    Cell cell;
    // Declared last: it is built from map, and it is destroyed before the cell and the map it
    // works with.
    SGL::Project gl{map};

    bool onImage() const { return GetParam(); }
    // On the image this dereferences the viewer's project, so the tests call cell.refresh() before
    // they ask for it the first time.
    Sim::Project& shown() { return onImage() ? *cell.viewer : cell.project; }
    RefT<Sim::Project> shownRef() { return onImage() ? cell.viewerRef() : RefT<Sim::Project>(&cell.project); }
    // The refresh has to come first, or the mirror would compare itself with an image that lacks
    // the latest changes. In the result, first holds the dropped drawers and second the newly made
    // ones.
    SGL::Project::Changes update() {
        cell.refresh();
        return gl.update();
    }
    /// The shown node of a simulation body.
    const Ko::Class* in(const RefT<Sim::Body>& b) {
        // The image of a body can be looked up only while the body is in the project. Tests that
        // remove one take this pointer beforehand.
        return onImage() ? Cell::imageOf(*cell.viewer, cell.project, *b) : b.get();
    }
    SGL::Node* glOf(const RefT<Sim::Body>& b) {
        // The pointer from in() is cast down to Body before it becomes the Node that find()
        // expects. The raw result holds no reference, so it is good only while the project keeps
        // the drawer.
        return gl.find(static_cast<const Sim::Node*>(static_cast<const Sim::Body*>(in(b)))).get();
    }
};

// Keeps the order of the list, so comparing the results checks the sequence of the reports too.
// The pointers serve for comparison only.
std::vector<const Ko::Class*> reported(const std::vector<RefT<SGL::Node>>& nodes) {
    std::vector<const Ko::Class*> out;
    for (const RefT<SGL::Node>& n : nodes) out.push_back(n->getSimNode().getClass());
    return out;
}

TEST_P(Mirror, FollowsTheListsOfTheShownProject) {
    // Of these five only b1, b2 and b3 get a drawer at first: p is a prototype (role 1) and z has
    // no role. Both sit between shown bodies, so the mirror has to skip them without losing the
    // order.
    RefT<Sim::Body> b1 = cell.body("b1", cube.proto), p = cell.body("p", cube.proto, M(), Sim::RoleProductProto),
                    b2 = cell.body("b2", cube.proto), z = cell.body("z", cube.proto, M(), Sim::RoleNone),
                    b3 = cell.body("b3");
    cell.refresh();
    gl.set(shownRef());
    // Compares whole sequences: drawers in a different order from the bodies would fail as well.
    const auto mirrored = [&] { return simNodesOf(gl) == shownBodies(shown()); };

    SGL::Project::Changes c = update();
    EXPECT_TRUE(c.first.empty());
    EXPECT_EQ(reported(c.second), (std::vector<const Ko::Class*>{in(b1), in(b2), in(b3)}));
    EXPECT_TRUE(mirrored());

    // Nothing new: nothing reported, the same drawers.
    SGL::Node* d1 = glOf(b1);
    c = update();
    EXPECT_TRUE(c.first.empty() && c.second.empty());
    // The same address shows that the drawer was kept and not replaced by an equal one.
    EXPECT_EQ(glOf(b1), d1);

    // The expected lists are functions because they can be worked out only after the change: b4
    // and its image do not exist when the table is built.
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<std::vector<const Ko::Class*>()> dropped, made;
    };
    RefT<Sim::Body> b4;
    std::vector<const Ko::Class*> before;
    const Case cases[] = {
        {"a body appended", [&] { b4 = cell.body("b4", cube.proto); }, [] { return std::vector<const Ko::Class*>{}; },
         [&] { return std::vector<const Ko::Class*>{in(b4)}; }},
        {"one removed from the middle",
         [&] {
             // Taken before the removal, since afterwards b2 has no image to look up.
             before = {in(b2)};
             cell.project.removeBody(b2);
         },
         [&] { return before; }, [] { return std::vector<const Ko::Class*>{}; }},
        {"a middle body's role from 1 to 2",
         [&] {
             // The bodies shown are now b1, b3, b4, and p belongs after b1. The mirror keeps the
             // drawers before the insertion point and makes the rest again, so b3 and b4 appear
             // among the dropped drawers and, after p, among the new ones.
             before = {in(b3), in(b4)};
             cell.write(p->getStateRole(), std::int32_t(Sim::RoleProduct));
         },
         [&] { return before; },
         [&] {
             return std::vector<const Ko::Class*>{in(p), in(b3), in(b4)};
         }},
    };
    for (const Case& k : cases) {
        k.change();
        c = update();
        EXPECT_EQ(reported(c.first), k.dropped()) << k.what;
        EXPECT_EQ(reported(c.second), k.made()) << k.what;
        EXPECT_TRUE(mirrored()) << k.what;
    }
    EXPECT_FALSE(gl.find(static_cast<const Sim::Node*>(static_cast<const Sim::Body*>(in(z))))) << "role 0";

    // Every kind: a track (with the track group it starts in), a joint, a
    // joint track, track sensors around another sensor.
    RefT<Sim::Track> track = cell.track("track");
    RefT<Sim::JointFix> joint = cell.joint("j", b1, b3);
    RefT<Sim::JointTrack> jt = cell.jointTrack("jt", track, b4);
    RefT<Sim::SensorTrack> s1 = cell.sensorTrack("s1", *track);
    // This sensor of another kind gets no drawer, so the drawers of s1 and s2 must become direct
    // neighbours, as the check of getNext() shows.
    RefT<Sim::Sensor> other = cell.sensorOther();
    RefT<Sim::SensorTrack> s2 = cell.sensorTrack("s2", *track);
    c = update();
    EXPECT_TRUE(c.first.empty());
    EXPECT_TRUE(mirrored());
    const RefT<SGL::Node> glTrack = gl.find(static_cast<const Sim::Body*>(in(track)));
    ASSERT_TRUE(glTrack);
    EXPECT_EQ(glTrack->getClassId(), SGL::ClassId::Track);
    EXPECT_TRUE(RefT<SGL::Track>(glTrack));
    ASSERT_EQ(gl.getJointList().getNum(), 2u);
    EXPECT_EQ(gl.getJointList().getFirst()->getClassId(), SGL::ClassId::Joint);
    EXPECT_EQ(gl.getJointList().getLast()->getClassId(), SGL::ClassId::JointTrack);
    ASSERT_EQ(gl.getSensorList().getNum(), 2u);
    EXPECT_EQ(gl.getSensorList().getFirst()->getClassId(), SGL::ClassId::SensorTrack);
    EXPECT_EQ(gl.getSensorList().getFirst()->getNext(), gl.getSensorList().getLast());
    // Four drawers were there before: b1, p, b3 and b4. All further body drawers are new,
    // including those that came with the track; two joints and two sensors are added.
    EXPECT_EQ(c.second.size(), gl.getBodyList().getNum() - 4 + 2 + 2u) << "track, joints, sensors";

    // The same project again changes nothing; another empties the lists
    // unreported, and going back reports every drawer as new.
    gl.set(shownRef());
    c = update();
    EXPECT_TRUE(c.first.empty() && c.second.empty());
    Cell other2;
    RefT<Sim::Body> elsewhere = other2.body("e", cube.proto);
    gl.set(RefT<Sim::Project>(&other2.project));
    // The lists are empty right after set(), before any update().
    EXPECT_EQ(gl.getBodyList().getNum(), 0u);
    EXPECT_EQ(gl.getJointList().getNum(), 0u);
    EXPECT_EQ(gl.getSensorList().getNum(), 0u);
    // Calls the mirror directly: update() of the fixture would refresh cell, which is not the
    // project shown now.
    c = gl.update();
    EXPECT_TRUE(c.first.empty());
    EXPECT_EQ(c.second.size(), 1u);
    gl.set(shownRef());
    EXPECT_EQ(gl.getBodyList().getNum(), 0u);
    c = update();
    EXPECT_TRUE(c.first.empty());
    // The 4 stands for the two joints and the two track sensors.
    EXPECT_EQ(c.second.size(), shownBodies(shown()).size() + 4);
    EXPECT_TRUE(mirrored());

    // The shown project gone: every drawer dropped and reported.
    if (!onImage()) return;
    // Counted beforehand, because the update below empties the lists.
    const std::size_t numAll = gl.getBodyList().getNum() + gl.getJointList().getNum() + gl.getSensorList().getNum();
    // The mirror does not keep its project alive. When the viewer lets go of the image it is gone,
    // and the next update must notice this by itself.
    cell.viewer.reset();
    c = gl.update();
    EXPECT_EQ(c.first.size(), numAll);
    EXPECT_TRUE(c.second.empty());
    EXPECT_EQ(gl.getBodyList().getNum() + gl.getJointList().getNum() + gl.getSensorList().getNum(), 0u);
}

TEST_P(Mirror, BodiesOfOnePrototypeShareItsDrawer) {
    RefT<Sim::Body> a = cell.body("a", cube.proto), b = cell.body("b", cube.proto), n = cell.body("n");
    cell.refresh();
    gl.set(shownRef());
    update();
    // These references keep the body drawers alive after the project has dropped them, which the
    // middle of the test depends on.
    RefT<SGL::Body> ga(gl.find(static_cast<const Sim::Body*>(in(a)))),
        gb(gl.find(static_cast<const Sim::Body*>(in(b)))), gn(gl.find(static_cast<const Sim::Body*>(in(n))));
    ASSERT_TRUE(ga && gb && gn);
    ASSERT_TRUE(ga->getProto());
    EXPECT_EQ(ga->getProto(), gb->getProto());
    EXPECT_FALSE(gn->getProto()) << "no prototype, no drawer";
    EXPECT_EQ(gl.getNumProtos(), 1u);
    EXPECT_EQ(gl.getProtoList().getNum(), 1u);
    EXPECT_EQ(ga->getProto()->getFirstBody().get(), ga.get());
    EXPECT_EQ(ga->getNextInProto().get(), gb.get());
    const RefT<KGL::DataClass> kest = map.find(RefT<Kest::DataClass>(cube.proto));
    ASSERT_TRUE(kest);
    // One reference for two bodies: the shared prototype drawer holds it, not the single body
    // drawers.
    EXPECT_EQ(kest->getNumGLRefs(), 1u);
    // A pointer that does not own: it turns null when the prototype drawer is deleted, and so
    // shows the moment of its end.
    const PtrT<SGL::BodyProto> first(ga->getProto());

    cell.project.removeBody(a);
    cell.project.removeBody(b);
    update();
    EXPECT_TRUE(first) << "the drawers still held";
    // The removed drawers also stay linked in the prototype's list of bodies for as long as
    // someone holds them.
    EXPECT_EQ(gb->getProto()->getFirstBody().get(), ga.get());
    ga.reset();
    // With the last body drawer the prototype drawer goes too. It leaves the project's list and
    // gives back its reference to the GL data.
    gb.reset();
    EXPECT_FALSE(first);
    EXPECT_EQ(gl.getNumProtos(), 0u);
    EXPECT_EQ(gl.getProtoList().getNum(), 0u);
    EXPECT_EQ(kest->getNumGLRefs(), 0u);

    // The registry's entry outlived the first prototype drawer, and the new one takes its
    // reference on that same entry.
    RefT<Sim::Body> later = cell.body("later", cube.proto);
    update();
    const RefT<SGL::Body> gl2(gl.find(static_cast<const Sim::Body*>(in(later))));
    ASSERT_TRUE(gl2 && gl2->getProto());
    EXPECT_EQ(gl.getNumProtos(), 1u);
    EXPECT_EQ(kest->getNumGLRefs(), 1u);

    // Null and nodes without a drawer give an empty reference, not an error.
    EXPECT_FALSE(gl.find(nullptr));
    EXPECT_FALSE(gl.find(&shown())) << "a node without drawer";
    gl.setHighlight(KGL::HLMode(2), true, false);
    EXPECT_FALSE(gl.isHighlighted(KGL::HLMode(2)));
    gl.setHighlight(KGL::HLModeHover, true, false);
    EXPECT_TRUE(gl.isHighlighted(KGL::HLModeHover));
    EXPECT_FALSE(gl.isHighlighted(KGL::HLModeSel));
}

TEST_P(Mirror, DragBodiesFollowTheActiveDrivers) {
    // Only b1 and b5 can be dragged: b3 has no prototype, and the writes below make b2 not
    // clickable and b4 invisible.
    RefT<Sim::Body> b1 = cell.body("b1", cube.proto), b2 = cell.body("b2", cube.proto), b3 = cell.body("b3"),
                    b4 = cell.body("b4", cube.proto), b5 = cell.body("b5", cube.proto);
    cell.write(b2->getStateClickable(), false);
    cell.write(b4->getStateVisible(), false);
    RefT<Sim::PortDrvUI> all = cell.portDrv("all", true, {});
    // The list names b1 twice and is not in the order of the bodies. After filtering b5 and b1 are
    // left, the same two that r2 names, so the set must hold each only once.
    RefT<Sim::PortDrvUI> r1 = cell.portDrv("r1", false, {b5, b1, b2, b3, b4, b1});
    RefT<Sim::PortDrvUI> r2 = cell.portDrv("r2", false, {b1, b5});
    cell.refresh();
    gl.set(shownRef());
    update();
    EXPECT_TRUE(gl.isAnyCanAll());
    // While an active driver accepts all bodies the set is not needed and stays empty. An empty
    // set therefore means no body only if isAnyCanAll() is false.
    EXPECT_TRUE(gl.getDragBodies().empty());
    EXPECT_EQ(gl.getUIPortDrvs().size(), 3u);

    cell.write(all->getStateOn(), false);
    update();
    EXPECT_FALSE(gl.isAnyCanAll());
    EXPECT_EQ(gl.getUIPortDrvs().size(), 2u);
    std::vector<const SGL::Node*> expected{glOf(b1), glOf(b5)};
    // The drag bodies are kept sorted by address, so the expected list has to be sorted the same
    // way.
    std::sort(expected.begin(), expected.end());
    std::vector<const SGL::Node*> got;
    for (const PtrT<SGL::Body>& b : gl.getDragBodies()) got.push_back(b.get());
    EXPECT_EQ(got, expected);

    // Unchanged drivers keep the set, a body hidden since included; and an
    // unchanged update allocates nothing.
    cell.write(b1->getStateVisible(), false);
    // Done before counting starts, so that the allocations of the refresh are left out; for the
    // same reason the mirror is updated directly below.
    cell.refresh();
    numNews = 0;
    countingNews = true;
    SGL::Project::Changes c = gl.update();
    // Switched off before the checks, since the test framework may allocate for its own messages.
    countingNews = false;
    EXPECT_EQ(numNews.load(), 0);
    EXPECT_TRUE(c.first.empty() && c.second.empty());
    // Still b1 and b5, although b1 was hidden: visibility is looked at when the drivers change,
    // not at every update.
    EXPECT_EQ(gl.getDragBodies().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(SimAndImage, Mirror, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Image" : "Sim"; });

} // namespace
