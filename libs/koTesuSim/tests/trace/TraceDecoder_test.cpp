// The frame decoder: frames of a recorded cell played back, seeking, the
// edge cases of hand-made frames and its answers to corrupt ones.
#include <koMath3d/Error.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateFactory.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuSim/project/Project.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Encoder.h>
#include <koUtil/BinaryEncoder.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

#include "support/FrameBytes.h"
#include "support/FrameCell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Ko::Tesu::Sim;
using Ko::RefT;
using Ko::Time;
using Bytes = std::vector<unsigned char>;
using Frames = std::vector<Bytes>;

namespace {

struct QuietDebug {
    std::ostringstream text;
    std::ostream* old = setDebugStream(&text);
    ~QuietDebug() { setDebugStream(old); }
};

/// Records `steps` steps of the cell, one frame each.
Frames record(TraceTest::FrameCell& cell, Trace::Version version, int steps, std::vector<Bytes>* snapshots) {
    Trace::KestObjMap objMap;
    Trace::Encoder encoder(version, objMap);
    Frames frames;
    for (int i = 0; i < steps; ++i) {
        cell.step();
        const Manager& m = cell.getManager();
        encoder.getBuffer().clear();
        encoder.encode(m.tSim.get(), m.dtSimStep.get(), m.tLate.get(), cell.getProject(), 0xFF);
        frames.push_back(encoder.getBuffer());
        if (snapshots) snapshots->push_back(TraceTest::snapshot(cell.getProject(), version));
    }
    return frames;
}

void decodeFrame(Trace::Decoder& decoder, const Bytes& frame) {
    Bytes bytes = frame;
    decoder.swapBuffers(bytes);
    decoder.decode();
}

class TraceDecoder : public ::testing::Test {
protected:
    QuietDebug debug;
    Trace::KestObjIdMap objIdMap;
};

TEST_F(TraceDecoder, PlaysBackARecordedCellFrameByFrameAndAfterSeeking) {
    for (Trace::Version version : {Trace::V1_1, Trace::V1_0}) {
        SCOPED_TRACE(version);
        TraceTest::FrameCell cell;
        std::vector<Bytes> expected;
        const Frames frames = record(cell, version, 60, &expected);
        Trace::Decoder decoder(version, objIdMap, 3);
        // A viewer's image of the decoded project.
        ManagerImg image(decoder.getSimManager(), 0);
        std::vector<Bytes> linear;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            decodeFrame(decoder, frames[k]);
            linear.push_back(TraceTest::snapshot(decoder.getSimManager().getProject(), version));
            ASSERT_EQ(linear.back(), expected[k]) << "frame " << k;
            EXPECT_EQ(decoder.getSimManager().tSim.get(), Time(double(k + 1) * 0.1));
            image.update();
            EXPECT_EQ(TraceTest::snapshot(image.getProject(), version), expected[k]) << "frame " << k;
            EXPECT_EQ(image.getTSim(), Time(double(k + 1) * 0.1));
        }
        for (std::size_t k = 0; k < frames.size(); k += 7) {
            decoder.reset(Time());
            for (std::size_t j = 0; j <= k; ++j) decodeFrame(decoder, frames[j]);
            EXPECT_EQ(TraceTest::snapshot(decoder.getSimManager().getProject(), version), linear[k]) << "seek " << k;
        }
    }
}

TEST_F(TraceDecoder, DoublesTravelAsFloatAndDoubleArraysExactly) {
    TraceTest::FrameCell cell;
    const Frames frames = record(cell, Trace::V1_1, 3, nullptr);
    Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
    for (const Bytes& f : frames) decodeFrame(decoder, f);
    const Project& p = decoder.getSimManager().getProject();
    const Body& first = *p.getBodies().getFirst();
    EXPECT_EQ(static_cast<const StateT<TypePrimT<TypeIdDouble>>&>(*first.getStates().at("d")).getValue(),
              double(float(0.1 * 3)));
    EXPECT_EQ(static_cast<const StateArrayT<TypePrimT<TypeIdDouble>>&>(*first.getStates().at("ad")).getValues(),
              (std::vector<double>{0.1 * 3, 0.1, 1.0 / 3}));
    const auto& track = static_cast<const Track&>(*first.getNext()->getNext()->getNext()->getNext());
    ASSERT_EQ(track.getSegVtcs().size(), 4u);
    ASSERT_EQ(track.getHelices().size(), 1u);
    EXPECT_EQ(track.getSegVtcs()[2].helix, 0u);
    EXPECT_EQ(track.getSegVtcs()[2].ctrlOut.x, double(2.3f));
    EXPECT_EQ(track.getSegVtcs()[3].ctrlIn.y, double(1.9f));
    EXPECT_TRUE(track.canSnapAll());
    EXPECT_FALSE(static_cast<const Body&>(track).canSnap());
}

TEST_F(TraceDecoder, AValuelessDeclaredStateKeepsItsIndex) {
    TraceTest::FrameCell cell(true);
    const Frames frames = record(cell, Trace::V1_1, 2, nullptr);
    Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
    for (const Bytes& f : frames) decodeFrame(decoder, f);
    const Project& decoded = decoder.getSimManager().getProject();
    const Node& body = *decoded.getBodies().getFirst();
    EXPECT_EQ(body.getStates().count("p"), 0u);
    // "s", which follows "p" in name order, got its value at the writer's
    // index.
    EXPECT_EQ(static_cast<const StateT<TypePrimT<TypeIdString>>&>(*body.getStates().at("s")).getValue(), "xx");
}

TEST_F(TraceDecoder, DeclaredStatesOfSeveralBlocksAmongTheBuiltInOnesDecodeAsRecorded) {
    // A body whose declared states, each of its own value, take its table
    // past one block, their names among those of the built-in ones: the
    // decoder merges each definition in while it walks the built-in states.
    Manager manager(1);
    Project& project = manager.getProject();
    Ko::Log log;
    Ko::ErrorManager errors(log);
    RefT<Body> body(new Body(project, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), true, false));
    const std::size_t declared = 3 * StateTable::BlockCapacity;
    for (std::size_t k = 0; k < declared; ++k) {
        const std::string name = std::string(1, char('a' + k % 26)) + std::to_string(k);
        newState(SrcRef(), *body, name.c_str(), false, TypeIdInt32, RefT<Expr>(), errors);
    }
    ASSERT_EQ(errors.getNum(), 0u);
    manager.incStep();
    std::int32_t value = 1;
    for (const auto& [name, state] : body->getStates())
        if (auto* declaredInt = dynamic_cast<StateT<TypePrimT<TypeIdInt32>>*>(state))
            declaredInt->set(manager.getStep(), value++);
    Trace::KestObjMap objMap;
    Trace::Encoder encoder(Trace::V1_1, objMap);
    encoder.encode(Time(), Time(0, 100000000), Time(), project, 0xFF);
    Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
    decodeFrame(decoder, encoder.getBuffer());
    const Project& decodedProject = decoder.getSimManager().getProject();
    ASSERT_EQ(decodedProject.getBodies().getNum(), 1u);
    EXPECT_EQ(decodedProject.getBodies().getFirst()->getStates().size(), body->getStates().size());
    EXPECT_EQ(TraceTest::snapshot(decodedProject, Trace::V1_1), TraceTest::snapshot(project, Trace::V1_1));
}

/// Frames made by hand: the head, eight sections and the update section.
struct FrameMaker {
    Ko::Binary::EncoderT<1> e;
    std::uint64_t start = e.encode8(0);
    FrameMaker() {
        for (int i = 0; i < 6; ++i) e.encode(std::uint8_t(0));
    }
    /// An empty section.
    FrameMaker& empty(int n = 1) {
        for (int i = 0; i < n; ++i) {
            e.encode4(0);
            e.encode4(0);
        }
        return *this;
    }
    FrameMaker& runs(std::vector<std::pair<std::uint32_t, std::uint32_t>> rs) {
        e.encode4(std::uint32_t(rs.size()));
        for (auto [keep, remove] : rs) {
            e.encode(keep);
            e.encode(remove);
        }
        return *this;
    }
    FrameMaker& records(std::uint32_t n) {
        e.encode4(n);
        return *this;
    }
    /// A body record without a prototype, with the declared states `defs`
    /// (type byte, name) in their order.
    FrameMaker& body(std::uint32_t id, std::uint8_t flags = 0,
                     const std::vector<std::pair<std::uint8_t, std::string>>& defs = {}) {
        e.encode(id);
        e.encode(std::uint8_t(0));
        e.encode(std::uint32_t(0));
        e.encode(flags);
        e.encode2(std::uint16_t(defs.size()));
        for (const auto& [type, name] : defs) {
            e.encode(type);
            e.encode(name);
        }
        return *this;
    }
    /// A track's body arguments (no prototype, no flags) and up vector
    /// (0, 0, 1), up to its segment count.
    FrameMaker& trackHead() {
        e.encode(std::uint32_t(0));
        e.encode(std::uint8_t(0));
        for (float c : {0.0f, 0.0f, 1.0f}) e.encode(c);
        return *this;
    }
    /// A new track record of one segment up to its floats.
    FrameMaker& track(std::uint8_t segType) {
        e.encode(std::uint32_t(1));
        e.encode(std::uint8_t(1));
        trackHead();
        e.encode(std::uint32_t(1));
        e.encode(segType);
        return *this;
    }
    Bytes done(std::uint32_t updates = 0) {
        e.encode4(updates);
        return finish();
    }
    Bytes finish() {
        e.patch(start, std::uint64_t(e.getBufferSize() - 8));
        return e.getBuffer();
    }
};

struct BadCase {
    const char* what;
    std::function<Bytes()> frame;
    std::uint64_t offset;
    std::size_t bodiesAfter; // bodies in the project after the failed frame
};

TEST_F(TraceDecoder, CorruptFramesFailAtTheOffendingField) {
    // Frame 0 of each case's track: bodies 1 and 2, and a fix joint 3.
    const auto start = [] {
        FrameMaker f;
        f.runs({}).records(2).body(1).body(2);
        f.runs({}).records(1);
        f.e.encode(std::uint32_t(3));
        f.e.encode(std::uint8_t(Trace::ClassId::JointFix));
        f.e.encode2(0);
        f.empty(6);
        return f.done();
    };
    const std::uint64_t sections = 8 + 6; // the offset of the first section
    // A frame that keeps the nodes and adds one of id `id` and class `cls`.
    const auto added = [](std::uint32_t id, std::uint8_t cls) {
        FrameMaker f;
        f.runs({{2, 0}}).records(1);
        f.e.encode(id);
        f.e.encode(cls);
        return f;
    };
    const std::uint64_t addedId = sections + 4 + 2 + 4;
    // A frame that keeps the nodes and updates state `index` of body 1.
    const auto updated = [](std::uint16_t index) {
        FrameMaker f;
        f.runs({{2, 0}}).records(0).runs({{1, 0}}).records(0).empty(6);
        f.e.encode4(1);
        f.e.encode(std::uint32_t(1));
        f.e.encode2(1);
        f.e.encode2(index);
        return f;
    };
    const std::uint64_t updatedIndex = sections + 10 + 10 + 48 + 4 + 1 + 2;
    // What makes the same frame up to its one update block, then `head`
    // alone: the block's id and count as given, cut where they end.
    const auto block = [](std::vector<std::uint8_t> head) {
        return [head] {
            FrameMaker f;
            f.runs({{2, 0}}).records(0).runs({{1, 0}}).records(0).empty(6);
            f.e.encode4(1);
            for (std::uint8_t b : head) f.e.encode(b);
            return f.finish();
        };
    };
    const std::uint64_t blockAt = updatedIndex - 3;
    const BadCase cases[] = {
        {"class 32", [&] { return added(9, 32).finish(); }, addedId + 1, 2},
        {"class 200", [&] { return added(9, 200).finish(); }, addedId + 1, 2},
        {"id 0", [&] { return added(0, 0).finish(); }, addedId, 2},
        {"an id already registered", [&] { return added(2, 0).finish(); }, addedId, 2},
        {"an index past the list", [&] { return updated(60000).finish(); }, updatedIndex, 2},
        {"a joint in a body state",
         [&] {
             // Index 16 is the body's "object", given the joint.
             FrameMaker f = updated(16);
             f.e.encode(std::uint32_t(3));
             return f.finish();
         },
         updatedIndex + 2, 2},
        {"an array count beyond the frame",
         [&] {
             FrameMaker f = updated(1); // "buffers", a buffer array
             f.e.encode(std::uint32_t(0xFFFFFFFF));
             return f.finish();
         },
         updatedIndex + 2, 2},
        {"a segment count beyond the frame",
         [&] {
             FrameMaker f = added(9, 1);
             f.trackHead();
             f.e.encode(std::uint32_t(0xFFFFFFFF));
             return f.finish();
         },
         addedId + 1 + 1 + 1 + 1 + 12, 2},
        {"an empty frame", [] { return Bytes(); }, 0, 2},
        // Body 1's block, its id in one, two or three bytes (1 = 0x81 0x00
        // = 0x81 0x80 0x00), cut in every field of its head.
        {"a block cut inside its id", block({0x81}), blockAt, 2},
        {"a block cut inside a long id", block({0x81, 0x80}), blockAt, 2},
        {"a block cut before its count", block({1}), blockAt + 1, 2},
        {"a block cut inside its count", block({1, 1}), blockAt + 1, 2},
        {"a block of a two-byte id cut before its count", block({0x81, 0}), blockAt + 2, 2},
        {"a block of a two-byte id cut inside its count", block({0x81, 0, 1}), blockAt + 2, 2},
        {"a block of a three-byte id cut inside its count", block({0x81, 0x80, 0, 1}), blockAt + 3, 2},
        {"a block of a two-byte id cut before its entry", block({0x81, 0, 1, 0}), blockAt + 4, 2},
        {"an index past the list after a two-byte id", block({0x81, 0, 1, 0, 0x60, 0xEA}), blockAt + 4, 2},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
        decodeFrame(decoder, start());
        try {
            decodeFrame(decoder, c.frame());
            ADD_FAILURE() << "no error";
        } catch (const Ko::ErrorBinaryDecode& e) {
            EXPECT_EQ(e.offset, c.offset);
        }
        const Project& p = decoder.getSimManager().getProject();
        EXPECT_EQ(p.getBodies().getNum(), c.bodiesAfter);
    }
}

TEST_F(TraceDecoder, HugeRunsEndAtTheListsEnd) {
    Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
    decodeFrame(decoder, FrameMaker().runs({}).records(3).body(1).body(2).body(3).empty(7).done());
    FrameMaker f;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs(10000, {0xFFFFFFFF, 0xFFFFFFFF});
    runs.insert(runs.begin(), {1, 1});
    f.runs(runs).records(0).empty(7);
    decodeFrame(decoder, f.done());
    const Project& p = decoder.getSimManager().getProject();
    // The first run removed body 2; the others found the list's end.
    EXPECT_EQ(p.getBodies().getNum(), 2u);
}

TEST_F(TraceDecoder, BodiesComingAndGoingInNumbersDecodeAsRecorded) {
    // Far more states leave than stay, again and again, while the bodies
    // that stay and those that come change their matrices.
    Manager recorded(1);
    Project& p = recorded.getProject();
    const Project& lists = p;
    Trace::KestObjMap objMap;
    Trace::Encoder encoder(Trace::V1_1, objMap);
    Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
    std::vector<RefT<Body>> bodies;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 300; ++i)
            bodies.emplace_back(new Body(p, SrcRef(), RefT<Ko::Tesu::Kest::BodyProto>(), true, false));
        for (int phase = 0; phase < 2; ++phase) {
            SCOPED_TRACE(::testing::Message() << "round " << round << " phase " << phase);
            recorded.incStep();
            for (std::size_t i = 0; i < bodies.size(); i += 3) {
                Ko::Matrix4x4T<double> m;
                m.m[12] = double(round * 1000 + phase * 100) + double(i);
                bodies[i]->getStateMat().set(recorded.getStep(), m);
            }
            encoder.getBuffer().clear();
            encoder.encode(recorded.tSim.get(), recorded.dtSimStep.get(), recorded.tLate.get(), p, 0xFF);
            decodeFrame(decoder, encoder.getBuffer());
            ASSERT_EQ(TraceTest::snapshot(decoder.getSimManager().getProject(), Trace::V1_1),
                      TraceTest::snapshot(p, Trace::V1_1));
            // All but every tenth body leave.
            if (phase == 0) {
                std::vector<RefT<Body>> stay;
                for (std::size_t i = 0; i < bodies.size(); ++i)
                    if (i % 10 == 0)
                        stay.push_back(bodies[i]);
                    else
                        p.removeBody(bodies[i]);
                bodies = std::move(stay);
            }
        }
    }
    const Project& decoded = decoder.getSimManager().getProject();
    EXPECT_EQ(decoded.getBodies().getNum(), lists.getBodies().getNum());
}

TEST_F(TraceDecoder, EdgeCases) {
    Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
    const Project& p = decoder.getSimManager().getProject();
    // Only the times and the step move.
    const std::uint32_t step = decoder.getSimManager().getStep().get();
    Bytes only = FrameMaker().empty(8).done();
    only[8] = 0x04; // tSim 2 s
    decodeFrame(decoder, only);
    EXPECT_EQ(decoder.getSimManager().tSim.get(), Time(2, 0));
    EXPECT_EQ(decoder.getSimManager().getStep().get(), step + 1);

    // Flags 0x03 and 0xFE.
    decodeFrame(decoder, FrameMaker().runs({}).records(2).body(1, 0x03).body(2, 0xFE).empty(7).done());
    const Body& a = *p.getBodies().getFirst();
    EXPECT_TRUE(a.canSnap() && a.canSnapAll());
    EXPECT_TRUE(!a.getNext()->canSnap() && a.getNext()->canSnapAll());

    // Removing past the end, then an update of a removed id.
    decodeFrame(decoder, FrameMaker().runs({{1, 5}}).records(0).empty(7).done());
    EXPECT_EQ(p.getBodies().getNum(), 1u);
    FrameMaker f;
    f.runs({{1, 0}}).records(0).empty(7);
    f.e.encode4(1);
    f.e.encode(std::uint32_t(2));
    f.e.encode2(0);
    try {
        decodeFrame(decoder, f.finish());
        ADD_FAILURE() << "no error";
    } catch (const Ko::Error& e) {
        EXPECT_EQ(e.text, "Unknown sim. node ID 2!");
    }
}

TEST_F(TraceDecoder, TracksFromStrangeNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* what;
        float length;
        float x;
    } const rows[] = {{"length 0", 0, 1}, {"length -1", -1, 1}, {"length NaN", nan, 1}, {"a NaN vertex", 1e-3f, nan}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
        FrameMaker f;
        f.runs({}).records(1).track(3);
        for (float c : {row.x, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.2f, 0.5f, 0.0f, 0.8f, 0.5f, 0.0f}) f.e.encode(c);
        f.e.encode(row.length);
        f.e.encode2(0);
        f.empty(7);
        decodeFrame(decoder, f.done());
        EXPECT_EQ(std::as_const(decoder.getSimManager().getProject()).getBodies().getNum(), 1u);
    }
}

TEST_F(TraceDecoder, AZeroHelixAxisIsTheHelixError) {
    Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
    FrameMaker f;
    f.runs({}).records(1).track(1);
    for (int i = 0; i < 14; ++i) f.e.encode(i < 3 ? 1.0f : 0.0f);
    f.e.encode(1e-3f);
    f.e.encode2(0);
    f.empty(7);
    EXPECT_THROW(decodeFrame(decoder, f.done()), Ko::ErrorMath3D);
}

TEST_F(TraceDecoder, DeclaredStateDefinitions) {
    struct Row {
        const char* what;
        std::vector<std::pair<std::uint8_t, std::string>> defs;
        const char* error; // null: none
    } const rows[] = {
        {"a string array", {{0x8B, "strs"}}, nullptr},
        {"portdrv, then an int", {{0x1C, "p"}, {0x05, "q"}}, nullptr},
        {"an empty name", {{0x05, ""}}, "Invalid identifier ''!"},
        {"a built-in name", {{0x05, "mat"}}, "Invalid identifier 'mat'!"},
        {"a name twice, without state", {{0x1C, "p"}, {0x20, "p"}}, "Invalid identifier 'p'!"},
        // The definitions follow the states' name order.
        {"names out of order", {{0x05, "q"}, {0x1C, "p"}}, "Corrupt binary data!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
        FrameMaker f;
        f.runs({}).records(1).body(1, 0, row.defs).empty(7);
        const Project& p = decoder.getSimManager().getProject();
        try {
            decodeFrame(decoder, f.done());
            EXPECT_EQ(row.error, nullptr);
        } catch (const Ko::Error& e) {
            ASSERT_NE(row.error, nullptr);
            EXPECT_NE(e.text.find(row.error), std::string::npos) << e.text;
            continue;
        }
        const Node& body = *p.getBodies().getFirst();
        if (row.defs[0].first == 0x8B) {
            EXPECT_EQ(body.getStates().at("strs")->getType().getId(), TypeIdArray);
        } else {
            EXPECT_EQ(body.getStates().count("p"), 0u);
            EXPECT_EQ(body.getStates().at("q")->getType().getId(), TypeIdInt32);
        }
    }
}

/// A body with one declared state of the type id N of real numbers (float,
/// double, vectors, quaternions, matrices), decoded from frames made by
/// hand, each of which sends the state its components anew.
template <unsigned N>
struct RealState {
    using Value = typename TypePrimT<N>::Value;
    using Comp = std::conditional_t<N == TypeIdFloat || (N != TypeIdDouble && N % 2 == 0), float, double>;
    static constexpr std::size_t n = sizeof(Value) / sizeof(Comp);

    Trace::Decoder decoder;
    std::uint16_t index = 0;

    explicit RealState(const Trace::KestObjIdMap& ids) : decoder(Trace::V1_1, ids, 1) {
        decodeFrame(decoder, FrameMaker().runs({}).records(1).body(1, 0, {{std::uint8_t(N), "v"}}).empty(7).done());
        std::vector<State*> states;
        Trace::getTransmittedStates(body(), Trace::SupportedStates(Trace::V1_1).get(body()), states);
        while (index < states.size() && states[index] != &state()) ++index;
    }
    const Node& body() { return *std::as_const(decoder.getSimManager().getProject()).getBodies().getFirst(); }
    const StateT<TypePrimT<N>>& state() {
        return static_cast<const StateT<TypePrimT<N>>&>(*body().getStates().at("v"));
    }
    /// Decodes a frame that sends `comps`; returns whether the state took
    /// the frame's step.
    bool send(const std::vector<float>& comps) {
        FrameMaker f;
        f.empty(8);
        f.e.encode4(1);
        f.e.encode(std::uint32_t(1));
        f.e.encode2(1);
        f.e.encode2(index);
        for (float c : comps) f.e.encode(c);
        decodeFrame(decoder, f.finish());
        return state().getStep().get() == decoder.getSimManager().getStep().get();
    }
    std::vector<Comp> held() {
        std::vector<Comp> c(n);
        std::memcpy(c.data(), &state().getValue(), sizeof(Value));
        return c;
    }
};

/// Whether `a` and `b` are the same bits, component by component.
template <class C>
bool sameBits(const std::vector<C>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const C c = C(b[i]);
        if (std::memcmp(&a[i], &c, sizeof c) != 0) return false;
    }
    return true;
}

/// Every kind of real numbers, each component alone: a value sent again as
/// it is leaves the state and its step, however often; one component that
/// differs, by value or only by the sign of a zero, sets it; a NaN sets it
/// each time, however alike its bits.
TEST_F(TraceDecoder, ARealValueSetsItsStateWhereverOneComponentDiffers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto run = [&]<unsigned N>(std::integral_constant<unsigned, N>) {
        SCOPED_TRACE(testing::Message() << "type id " << N);
        RealState<N> c(objIdMap);
        const std::size_t n = RealState<N>::n;
        ASSERT_LT(c.index, 0xFFFF);
        for (std::size_t i = 0; i < n; ++i) {
            SCOPED_TRACE(testing::Message() << "component " << i);
            const std::vector<float> base(n, 1.5f);
            std::vector<float> other = base, zeros(n, 0.0f), negZero = zeros, withNaN = base;
            other[i] = 2.5f;
            negZero[i] = -0.0f;
            withNaN[i] = nan;
            const struct {
                const char* what;
                const std::vector<float>& comps;
                bool sets;
            } rows[] = {
                // Where the component before left it, after the first.
                {"the base", base, i == 0},
                {"the base again", base, false},
                {"one differs", other, true},
                {"the base back", base, true},
                {"zeros", zeros, true},
                {"one zero negative", negZero, true},
                {"it again", negZero, false},
                {"one NaN", withNaN, true},
                {"the same NaN", withNaN, true},
                {"the same NaN a third time", withNaN, true},
                {"and a fourth", withNaN, true},
                {"the base after NaN", base, true},
                // The same record, which changed nothing twice, passed over;
                // then one that differs only by a zero's sign.
                {"the base again", base, false},
                {"the base a third time", base, false},
                {"and a fourth", base, false},
                {"one zero negative after it", negZero, true},
                {"the base last", base, true},
            };
            for (const auto& row : rows) {
                SCOPED_TRACE(row.what);
                EXPECT_EQ(c.send(row.comps), row.sets);
                EXPECT_TRUE(sameBits(c.held(), row.comps));
            }
        }
    };
    run(std::integral_constant<unsigned, TypeIdFloat>());
    run(std::integral_constant<unsigned, TypeIdDouble>());
    [&]<unsigned... N>(std::integer_sequence<unsigned, N...>) {
        (run(std::integral_constant<unsigned, TypeIdVec2F + N>()), ...);
    }
    (std::make_integer_sequence<unsigned, TypeIdMat4x4 - TypeIdVec2F + 1>());
}

/// A decoder of body 1, with a float "f" and a reference "r" to a body,
/// and body 2, which "r" names; each frame after the first updates body 1.
struct UpdatedBody {
    using Ref = StateT<TypePrimT<TypeIdBody>>;
    Trace::Decoder decoder;
    std::uint16_t f = 0, r = 0;

    explicit UpdatedBody(const Trace::KestObjIdMap& ids) : decoder(Trace::V1_1, ids, 1) {
        send(FrameMaker()
                 .runs({})
                 .records(2)
                 .body(1, 0, {{std::uint8_t(TypeIdFloat), "f"}, {std::uint8_t(TypeIdBody), "r"}})
                 .body(2)
                 .empty(7)
                 .done());
        std::vector<State*> states;
        Trace::getTransmittedStates(body(0), Trace::SupportedStates(Trace::V1_1).get(body(0)), states);
        while (f < states.size() && states[f] != &stateF()) ++f;
        while (r < states.size() && states[r] != &stateR()) ++r;
    }
    Manager& manager() { return decoder.getSimManager(); }
    /// The k-th body of the list, in the order they were made.
    Node& body(int k) {
        const Body* node = std::as_const(manager().getProject()).getBodies().getFirst().get();
        for (; node && k > 0; --k) node = node->getNext().get();
        return const_cast<Body&>(*node);
    }
    StateT<TypePrimT<TypeIdFloat>>& stateF() {
        return static_cast<StateT<TypePrimT<TypeIdFloat>>&>(*body(0).getStates().at("f"));
    }
    Ref& stateR() { return static_cast<Ref&>(*body(0).getStates().at("r")); }
    /// A frame whose bodies section `bodies` writes (an empty one when
    /// null), then one record that sets "f" to `value` and "r" to the body
    /// of id `target`.
    Bytes frame(float value, std::uint32_t target, const std::function<void(FrameMaker&)>& bodies = {}) const {
        FrameMaker m;
        if (bodies)
            bodies(m);
        else
            m.empty();
        m.empty(7);
        m.e.encode4(1);
        m.e.encode(std::uint32_t(1));
        m.e.encode2(2);
        m.e.encode2(f);
        m.e.encode(value);
        m.e.encode2(r);
        m.e.encode(target);
        return m.finish();
    }
    void send(const Bytes& bytes) { decodeFrame(decoder, bytes); }
    /// Whether "f" took the step of the frame decoded last.
    bool stamped() { return stateF().getStep().get() == manager().getStep().get(); }
};

/// A record the same as the node's last ones, which changed nothing, is
/// passed over; whatever else wrote the node's states, or made the id it
/// names name another node, in between, it is applied again.
TEST_F(TraceDecoder, ARecordSentAgainIsAppliedAfterAnythingElseWroteItsStates) {
    const struct {
        const char* what;
        std::function<void(UpdatedBody&)> between;
        /// The frame that repeats the record after `between`; by default the
        /// repeat alone.
        std::function<Bytes(const UpdatedBody&)> repeat;
    } rows[] = {
        {"a write stamped at a newer step",
         [](UpdatedBody& c) {
             c.manager().incStep();
             c.stateF().set(c.manager().getStep(), 7.0f);
         },
         {}},
        {"an override taken from an image",
         [](UpdatedBody& c) {
             ManagerImg image(c.manager(), 0);
             image.update();
             auto& f = static_cast<StateT<TypePrimT<TypeIdFloat>>&>(*c.body(0).getImg(0)->getStates().at("f"));
             f.set(Step(1), 7.0f);
             f.setOverride();
             // As the manager takes the edits: a new step, then the edits.
             c.manager().incStep();
             c.manager().getProject().update(image.getProject());
             ASSERT_EQ(c.stateF().getValue(), 7.0f);
         },
         {}},
        {"a checkpoint of another value restored",
         [](UpdatedBody& c) {
             Trace::Decoder::Checkpoint at7;
             c.send(c.frame(7.0f, 2));
             ASSERT_TRUE(c.decoder.capture(at7));
             for (int i = 0; i < 3; ++i) c.send(c.frame(1.5f, 2));
             c.decoder.restore(at7);
             ASSERT_EQ(c.stateF().getValue(), 7.0f);
         },
         {}},
        {"a record that failed after writing",
         [](UpdatedBody& c) {
             // "r" names an id that no node has: the record fails after "f".
             EXPECT_THROW(c.send(c.frame(7.0f, 99)), Ko::Error);
             ASSERT_EQ(c.stateF().getValue(), 7.0f);
         },
         {}},
        {"the target removed and made anew under its id", [](UpdatedBody&) {},
         [](const UpdatedBody& c) {
             return c.frame(1.5f, 2, [](FrameMaker& m) { m.runs({{1, 1}}).records(1).body(2); });
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UpdatedBody c(objIdMap);
        // The second and third change nothing: the record is kept.
        for (int i = 0; i < 3; ++i) c.send(c.frame(1.5f, 2));
        row.between(c);
        c.send(row.repeat ? row.repeat(c) : c.frame(1.5f, 2));
        EXPECT_EQ(c.stateF().getValue(), 1.5f);
        EXPECT_EQ(c.stateR().getValue().getClass(), &c.body(1));
        // And kept again, the frames after decode as before.
        for (int i = 0; i < 3; ++i) c.send(c.frame(1.5f, 2));
        c.send(c.frame(2.5f, 2));
        EXPECT_EQ(c.stateF().getValue(), 2.5f);
    }
}

/// A NaN equals nothing, also when the same bytes come again: each frame
/// sets it anew; a zero of the other sign is another value.
TEST_F(TraceDecoder, TheSameRecordOfANaNSetsItsStateEachTime) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    UpdatedBody c(objIdMap);
    const struct {
        float value;
        bool sets;
    } rows[] = {{nan, true},   {nan, true},   {nan, true},   {nan, true},    {0.0f, true},   {0.0f, false},
                {0.0f, false}, {0.0f, false}, {-0.0f, true}, {-0.0f, false}, {-0.0f, false}, {-0.0f, false}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        c.send(c.frame(rows[i].value, 2));
        EXPECT_EQ(c.stamped(), rows[i].sets);
        EXPECT_EQ(std::signbit(c.stateF().getValue()), std::signbit(rows[i].value));
        EXPECT_EQ(std::isnan(c.stateF().getValue()), std::isnan(rows[i].value));
    }
}

TEST_F(TraceDecoder, EveryPrefixOfAFrameFails) {
    TraceTest::FrameCell cell;
    const Frames frames = record(cell, Trace::V1_1, 12, nullptr);
    // The first, one adding a body (step 5), one removing one (step 7), the
    // last.
    for (std::size_t k : {std::size_t(0), std::size_t(4), std::size_t(6), frames.size() - 1}) {
        for (std::size_t n = 0; n < frames[k].size(); ++n) {
            Trace::Decoder decoder(Trace::V1_1, objIdMap, 1);
            for (std::size_t j = 0; j < k; ++j) decodeFrame(decoder, frames[j]);
            const Bytes prefix(frames[k].begin(), frames[k].begin() + std::ptrdiff_t(n));
            EXPECT_THROW(decodeFrame(decoder, prefix), Ko::ErrorBinaryDecode) << "frame " << k << " bytes " << n;
        }
    }
}

} // namespace
