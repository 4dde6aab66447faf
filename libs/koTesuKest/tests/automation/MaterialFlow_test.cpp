// Operations and buffers, sensors, port drivers, states and ports: links
// kept on both sides, defaults, the track sensor's range, copies.
#include "AutomationFixtures.h"

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Ko::Tesu::Kest;
using namespace AutoTest;
using V = Ko::Vector3T<double>;

// The names are seen from each side: an operation's inBuf is where it takes from, so the operation
// appears in that buffer's outOps, and its outBuf puts it into the buffer's inOps. Only the
// operation's fields are set here, and the buffers' lists have to follow.
TEST(Operation, BufferLinksRunBothWays) {
    RefT<Project> p(new Project());
    RefT<Buffer> a(new Buffer()), b(new Buffer());
    RefT<Transfer> t(new Transfer());
    RefT<Pick> pick(new Pick());
    // Buffer a gets position 0 and b position 1; the operations t and pick are numbered likewise.
    // The removals below rely on this.
    for (auto& buf : {a, b}) p->buffers.add(ptr(buf));
    p->operations.add(ptr(t));
    p->operations.add(ptr(pick));

    t->inBuf.set(ptr(a));
    EXPECT_EQ(a->outOps.getNum(), 1u);
    // Setting another buffer moves the operation: it leaves a and enters b without being cleared
    // first.
    t->inBuf.set(ptr(b));
    EXPECT_EQ(a->outOps.getNum(), 0u);
    EXPECT_EQ(b->outOps.get(0).get(), t.get());
    t->inBuf.set(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(b->outOps.getNum(), 0u);

    t->outBuf.set(ptr(a));
    pick->inBufs.add(ptr(a));
    pick->inBufs.add(ptr(b));
    EXPECT_EQ(a->inOps.get(0).get(), t.get());
    EXPECT_EQ(a->outOps.get(0).get(), pick.get());
    EXPECT_EQ(b->outOps.get(0).get(), pick.get());

    // A buffer leaving the project leaves its operations' fields.
    p->buffers.remove(0);
    EXPECT_FALSE(t->outBuf.get());
    EXPECT_EQ(pick->inBufs.getNum(), 1u);
    // An operation leaving the project leaves its buffers.
    p->operations.remove(1);
    EXPECT_EQ(b->outOps.getNum(), 0u);
}

TEST(Operation, ResourcesProcessesAndDefaults) {
    RefT<Buffer> buf(new Buffer());
    RefT<JointFix> joint(new JointFix());
    RefT<Body> body(new Body());
    RefT<Frame> frame(new Frame());
    // A body or a frame can be a resource, a joint cannot. The two calls after the refusal show
    // that a new resource takes the buffer over from the old one.
    EXPECT_THROW(buf->resource.set(ptr(joint)), Ko::Kest::ErrorFieldLocked);
    buf->resource.set(ptr(body));
    EXPECT_EQ(body->buffers.getNum(), 1u);
    buf->resource.set(ptr(frame));
    EXPECT_EQ(body->buffers.getNum(), 0u);
    EXPECT_EQ(frame->buffers.getNum(), 1u);

    RefT<Process> proc(new Process()), inner(new Process());
    RefT<Sink> sink(new Sink());
    // The parent cannot be set to a process from the operation's side; adding to the process's
    // operations sets it. Emptying the parent is allowed and takes the operation out of the list,
    // which leaves only the inner process.
    EXPECT_THROW(sink->parent.set(ptr(proc)), Ko::Kest::ErrorFieldLocked);
    proc->operations.add(ptr(sink));
    proc->operations.add(ptr(inner));
    EXPECT_EQ(sink->parent.get().getClass(), proc.get());
    EXPECT_EQ(inner->parent.get().getClass(), proc.get());
    EXPECT_NO_THROW(sink->parent.set(PtrT<Ko::Kest::Object>()));
    EXPECT_EQ(proc->operations.getNum(), 1u);

    proc->buffers.add(ptr(buf));
    proc->inBufs.add(ptr(buf));
    // At this point the process holds one operation, one buffer and one input buffer. The copy
    // keeps only the buffers entry and starts without operations and input buffers.
    RefT<Process> copy(proc->clone());
    EXPECT_EQ(copy->buffers.getNum(), 1u);
    EXPECT_EQ(copy->operations.getNum(), 0u);
    EXPECT_EQ(copy->inBufs.getNum(), 0u);

    // Operations that have "mount" differ in its default: true for pick and place, false for
    // transfer and source. Sink and process have no such field, so findField comes back empty.
    EXPECT_TRUE(RefT<Pick>(new Pick())->mount.get());
    EXPECT_TRUE(RefT<Place>(new Place())->mount.get());
    EXPECT_EQ(RefT<Place>(new Place())->threshold.get(), 0.01);
    EXPECT_FALSE(RefT<Transfer>(new Transfer())->mount.get());
    EXPECT_FALSE(RefT<Source>(new Source())->mount.get());
    EXPECT_FALSE(RefT<Sink>(new Sink())->findField("mount"));
    EXPECT_FALSE(proc->findField("mount"));
    EXPECT_TRUE(buf->visible.get());
    EXPECT_TRUE(buf->snapAll.get());

    RefT<Disassembly> dis(new Disassembly());
    dis->products.add(ptr(joint));
    EXPECT_EQ(RefT<Disassembly>(dis->clone())->products.getNum(), 1u);
}

TEST(Sensor, TrackRangeAndRelations) {
    RefT<Track> track(new Track());
    track->segments.add(ptr(RefT<TrackLine>(new TrackLine(V(10, 0, 0)))));
    ASSERT_NEAR(track->getLength(), 10.0, 1e-9);
    RefT<SensorTrack> s(new SensorTrack());
    EXPECT_EQ(s->getRange(), std::make_pair(0.0, 0.0));
    // The default of value2 is negative zero. It compares equal to 0.0, so only the sign bit shows
    // the difference, and getRange depends on it.
    EXPECT_TRUE(std::signbit(s->value2.get()));
    s->track.set(ptr(track));
    struct Case {
        double v1, v2, lo, hi;
    };
    // A value with the sign bit set counts back from the track's end, here 10; both values are
    // then limited to the track and put in order. So {2, -3} gives 2 to 10 - 3 = 7, {7, -20}
    // limits -10 to 0, and {12, 1} limits 12 to 10 and swaps. With 0 and -0.0 the range is the
    // whole track.
    const Case cases[] = {
        {0, -0.0, 0, 10}, {2, -3, 2, 7}, {7, 3, 3, 7}, {7, -20, 0, 7}, {12, 1, 1, 10}, {-0.0, -0.0, 10, 10},
    };
    for (const Case& c : cases) {
        s->value1.set(c.v1);
        s->value2.set(c.v2);
        const auto r = s->getRange();
        EXPECT_DOUBLE_EQ(r.first, c.lo) << c.v1 << " " << c.v2;
        EXPECT_DOUBLE_EQ(r.second, c.hi) << c.v1 << " " << c.v2;
    }

    RefT<SensorDistance> d(new SensorDistance());
    EXPECT_NO_THROW(d->body.set(ptr(track)));
    const std::string text =
        errorText<Ko::Kest::ErrorTypeMismatch>([&] { d->body.set(ptr(RefT<JointFix>(new JointFix()))); });
    EXPECT_NE(text.find("TesuBody"), std::string::npos);

    RefT<Project> p1(new Project()), p2(new Project());
    RefT<Object> obj(new Object());
    p1->sensors.add(ptr(d));
    obj->sensors.add(ptr(d));
    // Moving straight to another project keeps the sensor in the object's list. Clearing that
    // project's sensors leaves the sensor without a project, and only then does the object lose
    // it.
    d->project.set(ptr(p2));
    EXPECT_EQ(obj->sensors.getNum(), 1u);
    p2->sensors.clear();
    EXPECT_EQ(obj->sensors.getNum(), 0u);

    d->checkAll.set(false);
    d->bodies.add(ptr(track));
    p1->sensors.add(ptr(d));
    // The copy takes over settings and watched bodies but belongs to no project, although the
    // sensor was just added to p1.
    RefT<SensorDistance> c(d->clone());
    EXPECT_FALSE(c->project.get());
    EXPECT_FALSE(c->checkAll.get());
    EXPECT_EQ(c->bodies.getNum(), 1u);
    EXPECT_TRUE(c->on.get());
}

TEST(PortDrv, DefaultsAndKeepingFieldsWhenTheProjectGoes) {
    RefT<PortDrvZoomToFit> z(new PortDrvZoomToFit());
    EXPECT_TRUE(z->on.get());
    EXPECT_EQ(z->los.get(), std::vector<double>({0, 0, 0}));
    EXPECT_EQ(z->up.get(), std::vector<double>({0, 0, 0}));
    RefT<PortDrvOutFile> f(new PortDrvOutFile());
    EXPECT_EQ(f->getClassId(), ClassId::PortDrvOutFile);
    EXPECT_STREQ(f->getClassInfo().name, "TesuPortDrvOutFile");

    RefT<PortDrvUI> ui(new PortDrvUI());
    const std::string text =
        errorText<Ko::Kest::ErrorTypeMismatch>([&] { ui->bodies.add(ptr(RefT<JointFix>(new JointFix()))); });
    EXPECT_NE(text.find("[0]"), std::string::npos) << text;

    RefT<Project> p(new Project());
    RefT<Body> body(new Body());
    ui->bodies.add(ptr(body));
    RefT<TestInPort> port(new TestInPort());
    // The first call makes the port list, and the later one finds the same list by its name.
    portList(*ui, PortDrv::FieldInputPorts).add(ptr(port));
    p->portDrvs.add(ptr(ui));
    // Unlike an operation, a port driver keeps its links when it leaves the project: bodies, ports
    // and the ports' parent all stay.
    p->portDrvs.clear();
    EXPECT_EQ(ui->bodies.getNum(), 1u);
    EXPECT_EQ(portList(*ui, PortDrv::FieldInputPorts).getNum(), 1u);
    EXPECT_EQ(port->parent.get().getClass(), ui.get());
}

TEST(State, ParentsAndCopies) {
    RefT<Project> p(new Project());
    RefT<Body> body(new Body());
    p->bodies.add(ptr(body));
    RefT<State> st(new State());
    EXPECT_FALSE(st->getProject());
    body->states.add(ptr(st));
    EXPECT_EQ(st->parent.get().getClass(), body.get());
    // The state is in no list of the project itself; it reaches the project through its parent
    // body.
    EXPECT_EQ(st->getProject().get(), p.get());

    RefT<TestInPort> in(new TestInPort());
    in->force.set(true);
    in->type.set("double");
    in->value.set("1.5");
    // The copy constructor leaves force at its default, while type and value are carried over.
    TestInPort copy(*in);
    EXPECT_FALSE(copy.force.get());
    EXPECT_EQ(copy.type.get(), "double");
    EXPECT_EQ(copy.value.get(), "1.5");
    // The test ports do not override getClassId, so they report the id of the library class they
    // derive from.
    EXPECT_EQ(copy.getClassId(), ClassId::InPort);
    EXPECT_EQ(RefT<TestOutPort>(new TestOutPort())->getClassId(), ClassId::OutPort);
}

} // namespace
