// The frame encoder: the bytes of frames, their removal runs, new-node
// records and update records, time drops and resets.
#include <koTest/Sink.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/flow/Object.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSim/trace/Encoder.h>

#include "support/FrameBytes.h"
#include "support/FrameCell.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Ko::Time;
using Trace::Encoder;
using Bytes = std::vector<unsigned char>;
using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

namespace {

/// Collects the debug lines of the test.
struct DebugCapture {
    std::ostringstream text;
    // Installing the stream yields the one that was set before, which the destructor puts back.
    // `text` has to stay declared above `old`, since members are initialized in that order and the
    // stream must exist when it is installed.
    std::ostream* old = setDebugStream(&text);
    ~DebugCapture() { setDebugStream(old); }
};

// Each test changes the project, encodes it and compares the parsed record. The parser can't tell
// from an id which node is meant, so a test first enters in `byId` the ids it expects the encoder
// to give; a wrong expectation then shows up as a failed lookup or a mismatch.
class TraceEncoder : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the encoder writes its time drops to the debug
    // stream when it is destroyed, and that line must still find the capture in place.
    DebugCapture debug;
    Manager manager{1};
    Project& project = manager.getProject();
    Trace::KestObjMap objMap;
    Encoder encoder{Trace::V1_1, objMap};
    KoTest::Sink sink;
    std::map<std::uint32_t, Node*> byId;

    // Without a name the name state is left untouched. A name is set at the manager's current
    // step, so a test that wants it seen as a later change calls step() first.
    RefT<Body> body(const std::string& name = std::string()) {
        RefT<Body> b(new Body(project, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), false, false));
        if (!name.empty()) b->getStateName().set(manager.getStep(), name);
        return b;
    }
    /// Encodes one frame and returns its record alone, parsed.
    TraceTest::FrameParts frame(unsigned flags = 0xFF, Time tSim = Time()) {
        // encode() appends to the buffer, so without clearing it the parser would meet the earlier
        // frames first.
        encoder.getBuffer().clear();
        encoder.encode(tSim, Time(0, 100000000), Time(), project, flags);
        return parse(encoder.getBuffer());
    }
    TraceTest::FrameParts parse(const Bytes& record) { return parse(record, encoder.getVersion()); }
    // The version decides which states travel and so what an index means. A frame recorded before
    // a reset to another version must be parsed with its own version, not with the encoder's
    // current one.
    TraceTest::FrameParts parse(const Bytes& record, Trace::Version version) {
        Trace::SupportedStates sets(version);
        return TraceTest::parseFrame(record, [&](std::uint32_t id) {
            std::vector<State*> states;
            // Throws std::out_of_range for an id that the test did not enter, which ends the test.
            Node* node = byId.at(id);
            // Update records name states by their position in this list, so it must be built with
            // the same function and version as for the encoder.
            Trace::getTransmittedStates(*node, sets.get(*node), states);
            return states;
        });
    }
    /// The ids the next frame gives to the bodies from `first` on.
    void name(const RefT<Body>& first, std::uint32_t id) {
        // Follows the list links rather than creation, because ids are given in list order: with
        // bodies a and b and `id` 1, a gets 1 and b gets 2.
        for (Body* b = first.get(); b; b = b->getNext().get()) byId[id++] = b;
    }
    /// Gives the bodies that have no id yet the ids from `id` on.
    void nameNew(std::uint32_t id) {
        const Project& listed = project;
        for (Body* b = listed.getBodies().getFirst().get(); b; b = b->getNext().get()) {
            bool known = false;
            // Compares addresses, so a removed body must stay alive as long as its entry is in
            // `byId`; a new body at the same address would pass for a known one.
            for (const auto& entry : byId) known = known || entry.second == b;
            if (!known) byId[id++] = b;
        }
    }
    // States set after this call carry a later step than those of the frame before, which is how
    // the tests make a change between two frames.
    void step() { manager.incStep(); }
};

TEST_F(TraceEncoder, AnEmptyProject) {
    encoder.encode(Time(), Time(), Time(), project, 0xFF);
    // The record starts with an eight-byte size, low byte first, that does not count itself: 0x4A
    // is 74, the 6 + 64 + 4 bytes that follow. The 6 are the three times, each a zero byte for
    // seconds and one for nanoseconds.
    Bytes expected = {0x4A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    expected.resize(8 + 6 + 64 + 4, 0);
    EXPECT_EQ(encoder.getBuffer(), expected);
}

TEST_F(TraceEncoder, TimesAreZigzagSecondsThenNanoseconds) {
    encoder.encode(Time(0, -500000000), Time(), Time(), project, 0xFF);
    const Bytes& b = encoder.getBuffer();
    // Zero seconds take one byte. Zigzag turns -500000000 into 999999999, whose groups of seven
    // bits, lowest first, give FF 93 EB DC 03.
    EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 14), (Bytes{0x00, 0xFF, 0x93, 0xEB, 0xDC, 0x03}));
}

TEST_F(TraceEncoder, FirstFrameSendsEverythingThenOnlyWhatChanged) {
    RefT<Body> a = body("a"), b = body("b");
    RefT<Node> sensor(new SensorDistance(project, SrcRef()));
    name(a, 1);
    // Ids run on across the lists: the bodies take 1 and 2, so the sensor in a later list gets 3.
    byId[3] = sensor.get();
    step();
    TraceTest::FrameParts f = frame();
    ASSERT_EQ(f.lists[0].records.size(), 2u);
    EXPECT_EQ(f.lists[0].records[0].id, 1u);
    EXPECT_EQ(f.lists[0].records[1].id, 2u);
    EXPECT_EQ(f.lists[0].records[0].classId, 0u);
    ASSERT_EQ(f.lists[6].records.size(), 1u);
    EXPECT_EQ(f.lists[6].records[0].classId, unsigned(Trace::ClassId::SensorDistance));
    ASSERT_EQ(f.updates.size(), 3u);
    Trace::SupportedStates sets(Trace::V1_1);
    std::vector<State*> states;
    Trace::getTransmittedStates(*a, sets.get(*a), states);
    // Every state that travels is in the first record of a node, whether or not it was ever set.
    // The same `states` list serves below to find the index of the name.
    EXPECT_EQ(f.updates[0].indices.size(), states.size());

    // Unchanged: one run per non-empty list, nothing else.
    f = frame();
    // A run is a pair of nodes kept and nodes removed after them; {2, 0} keeps both bodies.
    EXPECT_EQ(f.lists[0].runs, (Runs{{2, 0}}));
    EXPECT_EQ(f.lists[6].runs, (Runs{{1, 0}}));
    EXPECT_TRUE(f.lists[1].runs.empty());
    EXPECT_TRUE(f.lists[0].records.empty());
    EXPECT_TRUE(f.updates.empty());

    // One state changed: its index alone.
    step();
    b->getStateName().set(manager.getStep(), "bb");
    f = frame();
    ASSERT_EQ(f.updates.size(), 1u);
    EXPECT_EQ(f.updates[0].id, 2u);
    std::size_t nameIndex = 0;
    while (std::string(states[nameIndex]->getName()) != "name") ++nameIndex;
    EXPECT_EQ(f.updates[0].indices, std::vector<unsigned>{unsigned(nameIndex)});

    // Only a state that does not travel changed: a record of no entries.
    step();
    auto* on = static_cast<StateT<TypePrimT<TypeIdBool>>*>(sensor->getStates().at(Sensor::StateOn));
    // Negating the current value makes sure that the state really changes, whatever its default
    // is.
    on->set(manager.getStep(), !on->getValue());
    f = frame();
    ASSERT_EQ(f.updates.size(), 1u);
    EXPECT_EQ(f.updates[0].id, 3u);
    EXPECT_TRUE(f.updates[0].indices.empty());
}

TEST_F(TraceEncoder, RemovalRuns) {
    struct Row {
        const char* what;
        int before; // bodies at the first frame
        std::function<void(std::vector<RefT<Body>>&)> change;
        // Pairs of kept and then removed nodes, in the order of the list as the previous frame
        // left it. Appended nodes are not counted here; they come as records with `newIds`.
        Runs runs;
        std::vector<std::uint32_t> newIds;
    };
    const Row rows[] = {
        {"remove the first two of five",
         5,
         [&](std::vector<RefT<Body>>& v) {
             // Leaves bodies 3 to 5, so the runs are 0 kept and 2 removed, then 3 kept and 0
             // removed.
             project.removeBody(v[0]);
             project.removeBody(v[1]);
         },
         {{0, 2}, {3, 0}},
         {}},
        {"remove the last of three", 3, [&](std::vector<RefT<Body>>& v) { project.removeBody(v[2]); }, {{2, 1}}, {}},
        {"append one to three", 3, [&](std::vector<RefT<Body>>& v) { v.push_back(body()); }, {{3, 0}}, {4}},
        {"remove the first of three and append one",
         3,
         [&](std::vector<RefT<Body>>& v) {
             // The vector still holds the removed body, so the one appended next cannot take its
             // address and be mistaken by nameNew() for a body that has an id.
             project.removeBody(v[0]);
             v.push_back(body());
         },
         {{0, 1}, {2, 0}},
         {4}},
    };
    const Project& listed = project;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        while (listed.getBodies().getFirst()) project.removeBody(listed.getBodies().getFirst());
        // Makes the next frame a first frame with ids from 1 again; otherwise the ids of a row
        // would depend on the rows before it.
        encoder.reset();
        byId.clear();
        std::vector<RefT<Body>> bodies;
        for (int i = 0; i < row.before; ++i) bodies.push_back(body());
        name(bodies[0], 1);
        frame();
        row.change(bodies);
        // Ids of removed nodes are not given out again. In the last row body 1 goes, yet the
        // appended one gets 4 and not 1.
        nameNew(std::uint32_t(row.before + 1));
        const TraceTest::FrameParts f = frame();
        EXPECT_EQ(f.lists[0].runs, row.runs);
        std::vector<std::uint32_t> ids;
        for (const auto& r : f.lists[0].records) ids.push_back(r.id);
        EXPECT_EQ(ids, row.newIds);
    }
}

TEST_F(TraceEncoder, AListLeftOutIsRemovedOnce) {
    RefT<Body> a = body(), b = body();
    name(a, 1);
    frame(Encoder::Bodies);
    // The extra bit lies outside the 0xFF that other tests pass and must not disturb the frame.
    // Leaving out the bodies counts as removing both, hence the run {0, 2}; the next frame has
    // none left to remove.
    TraceTest::FrameParts f = frame(Encoder::Joints | 0x100);
    EXPECT_EQ(f.lists[0].runs, (Runs{{0, 2}}));
    EXPECT_TRUE(f.updates.empty());
    f = frame(0);
    EXPECT_TRUE(f.lists[0].runs.empty());
    EXPECT_TRUE(f.lists[0].records.empty());
}

TEST_F(TraceEncoder, ReferencesIntoListsNotRecordedAreZero) {
    RefT<Node> joint(new JointFix(project, SrcRef()));
    RefT<Body> a = body();
    byId[1] = a.get();
    step();
    auto& ref = static_cast<StateT<TypePrimT<TypeIdJoint>>&>(
        *newState(SrcRef(), *a, "zz", false, TypeIdJoint, RefT<Expr>(), sink.errors));
    ref.set(manager.getStep(), Ko::PtrT<Joint>(static_cast<Joint*>(joint.get())));
    // The last entry of body 1 is "zz", which sorts last: id 0, then the
    // joint's id 2 once joints are recorded.
    const auto lastValue = [&](unsigned flags) {
        const TraceTest::FrameParts f = frame(flags);
        // `ends` holds the offset just past each entry, and frame() has cleared the buffer, so the
        // offsets count from its start. Ids below 128 take one byte, which makes the last byte the
        // whole reference.
        return encoder.getBuffer()[f.updates.at(0).ends.back() - 1];
    };
    EXPECT_EQ(lastValue(Encoder::Bodies), 0x00);
    // Without the reset the body would count as already sent, and its unchanged reference would
    // not be in the second frame.
    encoder.reset();
    byId[2] = joint.get();
    EXPECT_EQ(lastValue(Encoder::Bodies | Encoder::Joints), 0x02);
}

TEST_F(TraceEncoder, TimeDropsAreReported) {
    const Time dt(0, 100000000);
    for (Time t : {Time(0, 0), Time(0, 100000000), Time(0, 200000000)}) encoder.encode(t, dt, Time(), project, 0xFF);
    EXPECT_EQ(encoder.getTimeDrops(), Time());
    // The frame comes 0.3 s after the last one while a step is 0.1 s, so 0.2 s count as dropped.
    // The frames before were exactly one step apart and added nothing.
    encoder.encode(Time(0, 500000000), dt, Time(), project, 0xFF);
    EXPECT_EQ(encoder.getTimeDrops(), Time(0, 200000000));
    encoder.reset();
    // Comparing the whole text also shows that nothing was written before the reset.
    EXPECT_EQ(debug.text.str(), "DEBUG: Ko::Tesu::Sim::Trace::Encoder::reset():\n  Cumulated time drops: 0.2s.\n");
    // The first frame after a reset never adds a drop.
    encoder.encode(Time(5, 0), dt, Time(), project, 0xFF);
    EXPECT_EQ(encoder.getTimeDrops(), Time());
    { Encoder unused(Trace::V1_0, objMap); }
    EXPECT_NE(debug.text.str().find("DEBUG: Ko::Tesu::Sim::Trace::Encoder::~Encoder():\n  Cumulated time drops: 0s.\n"),
              std::string::npos);
}

TEST_F(TraceEncoder, ResetRestartsIdsKeepsTheBufferAndFollowsTheVersion) {
    RefT<Body> a = body();
    byId[1] = a.get();
    // Calls encode() directly, because frame() would clear the buffer and this test needs both
    // frames in it.
    encoder.encode(Time(), Time(), Time(), project, Encoder::Bodies);
    const std::size_t first = encoder.getBufferSize();
    encoder.reset(Trace::V1_0);
    encoder.encode(Time(), Time(), Time(), project, Encoder::Bodies);
    const std::vector<Bytes> frames = TraceTest::splitFrames(encoder.getBuffer());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].size(), first);
    // Same id, one state less (no "clickable") under the older version.
    const TraceTest::FrameParts f0 = parse(frames[0], Trace::V1_1);
    const TraceTest::FrameParts f1 = parse(frames[1]);
    EXPECT_EQ(f1.lists[0].records[0].id, 1u);
    EXPECT_EQ(f1.updates[0].indices.size() + 1, f0.updates[0].indices.size());
}

TEST_F(TraceEncoder, DeclaredStatesAreDefinedInNameOrder) {
    RefT<Body> a = body();
    byId[1] = a.get();
    // Declared in reverse of the expected order, so that creation order cannot pass for name
    // order.
    newState(SrcRef(), *a, "zeta", false, TypeIdPortDrv, RefT<Expr>(), sink.errors);
    newStateArray(SrcRef(), *a, "ints5", false, TypeIdInt32, RefT<Expr>(), sink.errors);
    const TraceTest::FrameParts f = frame();
    using Defs = std::vector<std::pair<unsigned, std::string>>;
    EXPECT_EQ(f.lists[0].records[0].defs, (Defs{{0x85, "ints5"}, {28, "zeta"}}));
}

TEST_F(TraceEncoder, NoCountWraps) {
    RefT<Node> object(new Object(project, SrcRef()));
    byId[1] = object.get();
    // 65540 is more than a 16-bit count can hold; one that wrapped would come out as a small
    // number.
    for (int i = 0; i < 65540; ++i) {
        char stateName[16];
        // Five padded digits make the order of names equal to the order of creation and fit the
        // buffer: seven characters with the terminator.
        std::snprintf(stateName, sizeof stateName, "s%05d", i);
        newState(SrcRef(), *object, stateName, false, TypeIdInt32, RefT<Expr>(), sink.errors);
    }
    const TraceTest::FrameParts f = frame(Encoder::Objs);
    ASSERT_EQ(f.updates.size(), 1u);
    EXPECT_EQ(f.updates[0].indices.size(), Trace::MaxFrameStates);
    std::size_t declared = 0;
    std::vector<State*> states;
    Trace::SupportedStates sets(Trace::V1_1);
    Trace::getTransmittedStates(*object, sets.get(*object), states);
    // Counts only the declared states among those that travel, so the number of definitions has to
    // match the states that the frame really carries.
    for (const State* s : states) declared += Trace::isDeclaredState(*s);
    EXPECT_EQ(f.lists[2].records[0].defs.size(), declared);
}

TEST_F(TraceEncoder, AnImageNodeMadeAnewIsSentAsANewNode) {
    RefT<Body> a = body("a");
    ProjectImg image(manager, 0);
    // The image gets its node of `a` in update(), so getImg(0) can be entered in `byId` only after
    // it.
    step();
    image.update();
    const auto imageFrame = [&] {
        encoder.getBuffer().clear();
        encoder.encode(Time(), Time(0, 100000000), Time(), image, 0xFF);
        return parse(encoder.getBuffer());
    };
    byId[1] = a->getImg(0);
    ASSERT_EQ(imageFrame().lists[0].records.size(), 1u);
    // The image's node of `a` goes and a new one takes its place: the
    // states that the first one's id stood for went with it.
    image.removeBody(RefT<Body>(static_cast<Body*>(a->getImg(0))));
    // The new node stands for the same body, but the encoder has to tell it from the one it knew:
    // one node removed, and a record with the next id, 2.
    a->cloneImg(image, 0);
    byId[2] = a->getImg(0);
    const TraceTest::FrameParts f = imageFrame();
    EXPECT_EQ(f.lists[0].runs, (Runs{{0, 1}}));
    ASSERT_EQ(f.lists[0].records.size(), 1u);
    EXPECT_EQ(f.lists[0].records[0].id, 2u);
}

/// Records a cell and its image side by side: each frame of the image equals
/// the frame of the cell at the image's last update, also when the cell takes
/// its next step before the image is recorded.
void expectImageFramesAsOfTheUpdate(bool sourceMovesOn) {
    DebugCapture debug;
    TraceTest::FrameCell cell;
    ProjectImg image(cell.getManager(), 0);
    Trace::KestObjMap objMap;
    // Each encoder remembers what it has sent, so the two sources need one each to be compared
    // from their first frame on.
    Encoder fromProject(Trace::V1_1, objMap), fromImage(Trace::V1_1, objMap);
    for (int i = 0; i < 12; ++i) {
        cell.step();
        image.update();
        const Manager& m = cell.getManager();
        // Copied before the cell may step again, so that both encoders get the times of the
        // update.
        const Time tSim = m.tSim.get(), dtSimStep = m.dtSimStep.get(), tLate = m.tLate.get();
        fromProject.encode(tSim, dtSimStep, tLate, cell.getProject(), 0xFF);
        if (sourceMovesOn) cell.step();
        fromImage.encode(tSim, dtSimStep, tLate, image, 0xFF);
        // The buffers are never cleared, so each round compares all frames so far; the assertion
        // leaves the function at the first round that differs.
        ASSERT_EQ(fromImage.getBuffer(), fromProject.getBuffer()) << "step " << i;
    }
}

TEST(TraceEncoderImage, TheSameFramesFromAProjectImage) { expectImageFramesAsOfTheUpdate(false); }

TEST(TraceEncoderImage, AnImageIsRecordedAsItWasUpdatedWhileItsSourceMovesOn) { expectImageFramesAsOfTheUpdate(true); }

TEST(TraceEncoderImage, ImagesThatTakeTurnsAreRecordedAsTheProject) {
    // A reader's double buffer: each frame comes from the other image, whose
    // nodes the encoder has met before under their originals' ids.
    DebugCapture debug;
    TraceTest::FrameCell cell(false, 2);
    ProjectImg first(cell.getManager(), 0), second(cell.getManager(), 1);
    Trace::KestObjMap objMap;
    Encoder fromProject(Trace::V1_1, objMap), fromImages(Trace::V1_1, objMap);
    for (int i = 0; i < 12; ++i) {
        cell.step();
        // Each image is updated every second step and so takes in two steps at once, yet its frame
        // must hold just what changed since the frame made from the other image.
        ProjectImg& image = i % 2 == 0 ? first : second;
        image.update();
        const Manager& m = cell.getManager();
        const Time tSim = m.tSim.get(), dtSimStep = m.dtSimStep.get(), tLate = m.tLate.get();
        fromProject.encode(tSim, dtSimStep, tLate, cell.getProject(), 0xFF);
        fromImages.encode(tSim, dtSimStep, tLate, image, 0xFF);
        ASSERT_EQ(fromImages.getBuffer(), fromProject.getBuffer()) << "step " << i;
    }
}

} // namespace
