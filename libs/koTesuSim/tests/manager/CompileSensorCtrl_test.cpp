// Sensors and controllers in the project compiler.
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/CtrlTrackConnect.h>
#include <koTesuSim/flow/Ctrls.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Compiler.h>

#include <support/CompileSink.h>
#include <support/TestStates.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Ko::Tesu::Sim {
namespace {

using TestSupport::CompileMsg;
namespace K = Ko::Tesu::Kest;
using V = Vector3T<double>;

constexpr LogLevel E = LogLevelError;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

/// A compiler over a static base, a compiled track and one that did not
/// compile, a revolute and a track joint, and a buffer.
struct SensorCtrlCompile : TestSupport::CompileFixture, ::testing::Test {
    RefT<K::Body> base{new K::Body()}, arm{new K::Body()}, cart{new K::Body()};
    RefT<K::Track> track{new K::Track()}, empty{new K::Track()};
    // lost joins base to the track without a node, which leaves the joint itself without one. The
    // controller rows need such a joint.
    RefT<K::JointRevolute> revolute{new K::JointRevolute()}, lost{new K::JointRevolute()};
    RefT<K::JointTrack> onTrack{new K::JointTrack()};
    // unplaced is compiled like buffer but gets no resource, and the tests count on it having no
    // node.
    RefT<K::Buffer> buffer{new K::Buffer()}, unplaced{new K::Buffer()};

    // Fills the model and compiles it piece by piece in the order of its links: bodies and tracks,
    // then the joints between them, then the buffers that name a body as resource. A joint or
    // buffer compiled before its bodies would find no nodes to connect to.
    SensorCtrlCompile() {
        for (const auto& b : {base, arm, cart}) b->role.set(1);
        base->fix.set(true);
        track->role.set(1);
        // One line segment is enough to give track a node. empty gets no segment, so compiling it
        // reports an error and yields nothing.
        track->segments.add(ptr(RefT<K::TrackLine>(new K::TrackLine(V(1, 0, 0)))));
        empty->role.set(1);
        // The index runs on from the bodies into the tracks and matches the place in
        // project->bodies: base 0, arm 1, cart 2, track 3, empty 4.
        std::uint64_t i = 0;
        for (const auto& b : {base, arm, cart}) {
            project->bodies.add(ptr(b));
            compiler.compileBody(*b, i++, 0);
        }
        project->bodies.add(ptr(track));
        compiler.compileTrack(*track, i++, 0);
        project->bodies.add(ptr(empty));
        compiler.compileTrack(*empty, i++, 0);
        revolute->body1.set(ptr(base));
        revolute->body2.set(ptr(arm));
        onTrack->body1.set(ptr(track));
        onTrack->body2.set(ptr(cart));
        lost->body1.set(ptr(base));
        lost->body2.set(ptr(empty));
        for (const auto& j : std::vector<RefT<K::Joint>>{revolute, onTrack, lost}) {
            project->joints.add(ptr(j));
            compiler.compileJoint(*j);
        }
        buffer->resource.set(ptr(base));
        for (const auto& b : {buffer, unplaced}) {
            project->buffers.add(ptr(b));
            compiler.compileBuffer(*b);
        }
        // empty has already been reported as an empty track by now. Clearing the sink lets each
        // test compare the whole message list with what it caused itself.
        sink.msgs.clear();
    }
    // Gives null when the model object has no node and also when its node is of another type, so a
    // null result alone does not tell the two apart.
    template <class T>
    T* nodeOf(const Ko::Kest::Object* model) {
        return compiler.findNode<T>(model);
    }
    // Makes a new end on the compiled track, with the argument telling which of the two ends is
    // meant.
    RefT<K::TrackEnd> trackEnd(bool end) {
        RefT<K::TrackEnd> e(new K::TrackEnd());
        e->track.set(ptr(track));
        e->end.set(end);
        return e;
    }
};

// One case of the table tests. The model is made inside the loop rather than in the table, because
// make needs the fixture of the running test and its messages must name the object just made.
struct Row {
    const char* fault;
    /// Makes the object, compiles it and gives the messages it must add and
    /// whether it must have a node.
    std::function<std::pair<RefT<K::Class>, std::vector<CompileMsg>>(SensorCtrlCompile&)> make;
    bool made;
};

using Made = std::pair<RefT<K::Class>, std::vector<CompileMsg>>;

// Adds the new sensor to the project at once, so its place in project->sensors equals the number
// of sensors made before it. The Sensors test looks one up by that place.
template <class S>
RefT<S> sensor(SensorCtrlCompile& f) {
    RefT<S> s(new S());
    f.project->sensors.add(ptr(s));
    return s;
}

template <class C>
RefT<C> ctrl(SensorCtrlCompile& f) {
    RefT<C> c(new C());
    f.project->actions.add(ptr(c));
    return c;
}

TEST_F(SensorCtrlCompile, Sensors) {
    // The rows keep two failures apart. An unset link is an error on the sensor itself, while a
    // link to an object that has no node drops the sensor without a further message.
    const Row rows[] = {
        {"a SensorBuffer without buffer",
         [](SensorCtrlCompile& f) {
             const auto s = sensor<K::SensorBuffer>(f);
             // An entry in the buffers list does not stand in for the missing buffer link.
             s->buffers.add(ptr(f.buffer));
             return Made{s, {{E, s.get(), "", "buffer not connected (or connection broken)!"}}};
         },
         false},
        {"a SensorBuffer on a buffer without node",
         [](SensorCtrlCompile& f) {
             const auto s = sensor<K::SensorBuffer>(f);
             s->buffer.set(ptr(f.unplaced));
             return Made{s, {}};
         },
         false},
        {"a SensorVolumeCollision without body",
         [](SensorCtrlCompile& f) {
             const auto s = sensor<K::SensorVolumeCollision>(f);
             return Made{s, {{E, s.get(), "", "body not connected (or connection broken)!"}}};
         },
         false},
        {"a SensorTrack without track",
         [](SensorCtrlCompile& f) {
             const auto s = sensor<K::SensorTrack>(f);
             return Made{s, {{E, s.get(), "", "track not connected (or connection broken)!"}}};
         },
         false},
        {"a SensorTrack on a track that did not compile",
         [](SensorCtrlCompile& f) {
             const auto s = sensor<K::SensorTrack>(f);
             s->track.set(ptr(f.empty));
             return Made{s, {}};
         },
         false},
        {"a disabled sensor",
         [](SensorCtrlCompile& f) {
             const auto s = sensor<K::SensorBuffer>(f);
             // The buffer link is unset here too, yet no message is expected, so disabling has to
             // take effect before the links are checked.
             s->disable.set(true);
             return Made{s, {}};
         },
         false},
        {"a SensorDistance that is off",
         [](SensorCtrlCompile& f) {
             const auto s = sensor<K::SensorDistance>(f);
             s->body.set(ptr(f.arm));
             // Being off differs from being disabled: the node is still made and carries the off
             // state.
             s->on.set(false);
             return Made{s, {}};
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        sink.msgs.clear();
        const auto [model, expected] = row.make(*this);
        compiler.compileSensor(static_cast<K::Sensor&>(*model));
        EXPECT_EQ(expected, sink.msgs);
        EXPECT_EQ(row.made, nodeOf<Sensor>(model.get()) != nullptr);
    }
    // The one made is off.
    EXPECT_FALSE(dynamic_cast<SensorDistance*>(nodeOf<Sensor>(project->sensors.get(6).get()))->getStateOn().getValue());
}

TEST_F(SensorCtrlCompile, SensorListsKeepTheEntriesWithNodes) {
    const auto s = sensor<K::SensorBuffer>(*this);
    s->buffer.set(ptr(buffer));
    s->threshold.set(0.5);
    // Three entries go in: one with a node, an empty one and one whose buffer has no node. The
    // last two are left out without a message and leave no gap, so the node's list has length 1.
    s->buffers.add(ptr(buffer));
    s->buffers.add(PtrT<Ko::Kest::Object>());
    s->buffers.add(ptr(unplaced));
    compiler.compileSensor(*s);
    EXPECT_TRUE(sink.msgs.empty());
    auto* node = nodeOf<SensorBuffer>(s.get());
    ASSERT_TRUE(node);
    Buffer* b = nodeOf<Buffer>(buffer.get());
    EXPECT_EQ(b, node->getStateBuffer().getValue().get());
    EXPECT_EQ(0.5, node->getStateThreshold().getValue());
    EXPECT_EQ(std::vector<PtrT<Buffer>>{PtrT<Buffer>(b)}, node->getStateBuffers().getValues());

    const auto t = sensor<K::SensorTrack>(*this);
    t->track.set(ptr(track));
    t->value1.set(0.25);
    // The same joint stands on both sides of an empty entry. Dropping the gap but not the
    // duplicate gives a list of two equal joints.
    t->joints.add(ptr(onTrack));
    t->joints.add(PtrT<Ko::Kest::Object>());
    t->joints.add(ptr(onTrack));
    compiler.compileSensor(*t);
    EXPECT_TRUE(sink.msgs.empty());
    auto* tn = nodeOf<SensorTrack>(t.get());
    ASSERT_TRUE(tn);
    Joint* j = nodeOf<Joint>(onTrack.get());
    ASSERT_TRUE(j);
    EXPECT_EQ((std::vector<PtrT<Joint>>{PtrT<Joint>(j), PtrT<Joint>(j)}), tn->getStateJoints().getValues());
    EXPECT_EQ(nodeOf<Track>(track.get()), tn->getStateTrack().getValue().get());
}

// Derives straight from the controller base, so it matches none of the classes that the compiler
// can translate.
struct OddCtrl : K::Ctrl {
    RefT<Ko::Kest::Object> clone() const override { return RefT<Ko::Kest::Object>(new OddCtrl(*this)); }
};

TEST_F(SensorCtrlCompile, Controllers) {
    // The same split as for sensors applies: unset links are reported, links to objects without a
    // node are not. CtrlJointAttach is the exception, since it gets a node without its body.
    const Row rows[] = {
        {"a CtrlConveyor without track",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<K::CtrlConveyor>(f);
             return Made{c, {{E, c.get(), "", "track not connected (or connection broken)!"}}};
         },
         false},
        {"a CtrlTrackAttach on a track that did not compile",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<K::CtrlTrackAttach>(f);
             c->track.set(ptr(f.empty));
             return Made{c, {}};
         },
         false},
        {"a CtrlJointAxis on a joint that did not compile",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<K::CtrlJointAxis>(f);
             c->joint.set(ptr(f.lost));
             return Made{c, {}};
         },
         false},
        {"a CtrlJointTrack without joint",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<K::CtrlJointTrack>(f);
             return Made{c, {{E, c.get(), "", "joint not connected (or connection broken)!"}}};
         },
         false},
        {"a CtrlJointAttach without body",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<K::CtrlJointAttach>(f);
             return Made{c, {}};
         },
         true},
        {"a CtrlTrackSwitch whose track end has no track",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<K::CtrlTrackSwitch>(f);
             RefT<K::TrackEnd> loose(new K::TrackEnd());
             // The first end is good and the second has no track. One bad end costs the whole
             // controller its node, and the message names the end rather than the controller.
             c->trackEnds.add(ptr(f.trackEnd(false)));
             c->trackEnds.add(ptr(loose));
             return Made{c, {{E, loose.get(), "", "track not connected (or connection broken)!"}}};
         },
         false},
        {"a disabled controller",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<K::CtrlConveyor>(f);
             c->disable.set(true);
             return Made{c, {}};
         },
         false},
        {"a CtrlSetValue of no type",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<K::CtrlSetValue>(f);
             c->type.set("nosuchtype");
             return Made{c, {{E, c.get(), "type", "Unknown identifier 'nosuchtype'!"}}};
         },
         false},
        {"a controller class of none of the nine",
         [](SensorCtrlCompile& f) {
             const auto c = ctrl<OddCtrl>(f);
             return Made{c, {{E, c.get(), "", "Sorry, not yet implemented!"}}};
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        sink.msgs.clear();
        const auto [model, expected] = row.make(*this);
        compiler.compileCtrl(static_cast<K::Ctrl&>(*model));
        EXPECT_EQ(expected, sink.msgs);
        EXPECT_EQ(row.made, nodeOf<Ctrl>(model.get()) != nullptr);
    }
}

TEST_F(SensorCtrlCompile, ControllersTakeTheirTargets) {
    const auto conveyor = ctrl<K::CtrlConveyor>(*this);
    conveyor->track.set(ptr(track));
    conveyor->vMax.set(2);
    conveyor->accumulate.set(true);
    const auto axis = ctrl<K::CtrlJointAxis>(*this);
    axis->joint.set(ptr(revolute));
    axis->vMax.set(3);
    const auto values = ctrl<K::CtrlJointValue>(*this);
    // The empty middle entry is dropped and the order of the others stays, so the node is expected
    // to hold onTrack and then revolute.
    values->joints.add(ptr(onTrack));
    values->joints.add(PtrT<Ko::Kest::Object>());
    values->joints.add(ptr(revolute));
    values->value.set(0.5);
    const auto match = ctrl<K::CtrlTrackMatch>(*this);
    match->trackEnds.add(ptr(trackEnd(true)));
    match->trackEnds.add(ptr(trackEnd(false)));
    match->threshold.set(0.02);
    match->tanAngleThreshold.set(5);
    match->upAngleThreshold.set(7);
    const auto setter = ctrl<K::CtrlSetValue>(*this);
    // The type decides how the text is read: with int32, the text 4 must become an integer state
    // of value 4.
    setter->type.set("int32");
    setter->value.set("4");
    setter->state.set("count");
    // One message from any of the five would fail the check that follows, which also shows that
    // CtrlSetValue needs no target nodes to compile.
    for (const auto& c : std::vector<RefT<K::Ctrl>>{conveyor, axis, values, match, setter}) compiler.compileCtrl(*c);
    EXPECT_TRUE(sink.msgs.empty());

    auto* cn = nodeOf<CtrlConveyor>(conveyor.get());
    ASSERT_TRUE(cn);
    EXPECT_EQ(nodeOf<Track>(track.get()), cn->getStateTrack().getValue().get());
    EXPECT_EQ(2, cn->getStateVMax().getValue());
    EXPECT_TRUE(cn->getStateAccumulate().getValue());
    auto* an = nodeOf<CtrlJointAxis>(axis.get());
    ASSERT_TRUE(an);
    EXPECT_EQ(nodeOf<Joint>(revolute.get()), an->getStateJoint().getValue().get());
    auto* vn = nodeOf<CtrlJointValue>(values.get());
    ASSERT_TRUE(vn);
    EXPECT_EQ((std::vector<PtrT<Joint>>{PtrT<Joint>(nodeOf<Joint>(onTrack.get())),
                                        PtrT<Joint>(nodeOf<Joint>(revolute.get()))}),
              vn->getStateJoints().getValues());
    EXPECT_EQ(0.5, vn->getStateValue().getValue());
    auto* mn = nodeOf<CtrlTrackMatch>(match.get());
    ASSERT_TRUE(mn);
    ASSERT_EQ(2u, mn->getTrackEnds().size());
    EXPECT_TRUE(mn->getTrackEnds()[0].end);
    EXPECT_FALSE(mn->getTrackEnds()[1].end);
    EXPECT_EQ(nodeOf<Track>(track.get()), mn->getTrackEnds()[1].track.get());
    EXPECT_EQ(0.02, mn->getStateThreshold().getValue());
    EXPECT_EQ(5, mn->getStateTanAngleThreshold().getValue());
    EXPECT_EQ(7, mn->getStateUpAngleThreshold().getValue());
    auto* sn = nodeOf<CtrlSetValue>(setter.get());
    ASSERT_TRUE(sn);
    EXPECT_TRUE(sn->getStateNodes().getValues().empty());
    EXPECT_EQ("count", sn->getStateState().getValue());
    // The value is looked up in the node's map of states, and the iterator is checked before it is
    // dereferenced.
    const auto it = sn->getStates().find(CtrlSetValue::StateValue);
    ASSERT_NE(sn->getStates().end(), it);
    // The cast is to a reference, so a state of another type would throw std::bad_cast and fail
    // the test instead of comparing a wrong value.
    EXPECT_EQ(4, dynamic_cast<const StateT<TypePrimT<TypeIdInt32>>&>(*it->second).getValue());
}

} // namespace
} // namespace Ko::Tesu::Sim
