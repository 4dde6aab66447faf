// Every message of the project compiler: the model fault that causes it,
// the text, the kind and where it points.
#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/model/MFieldDblLink.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/core/StateT.h>
#include <koTesuSim/flow/PortDrv.h>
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
using TestSupport::CompileSink;
using TestSupport::TestManager;
namespace K = Ko::Tesu::Kest;
using V = Vector3T<double>;

template <class T>
PtrT<Ko::Kest::Object> ptr(const RefT<T>& obj) {
    return PtrT<Ko::Kest::Object>(obj);
}

// A driver class that the built-in compiler does not know, for the row about the missing plug-in.
struct GenericDrv : K::PortDrv {
    RefT<Ko::Kest::Object> clone() const override { return RefT<Ko::Kest::Object>(new GenericDrv(*this)); }
};
// Gives the time port of the bool row a concrete class with a clone of its own type.
struct TestInPort : K::InPort {
    RefT<Ko::Kest::Object> clone() const override { return RefT<Ko::Kest::Object>(new TestInPort(*this)); }
};
// A controller derived directly from the base class, so that none of the compiler's known
// controllers matches it.
struct OddCtrl : K::Ctrl {
    RefT<Ko::Kest::Object> clone() const override { return RefT<Ko::Kest::Object>(new OddCtrl(*this)); }
};
// Its C++ type and its class id disagree: it is a TrackLine that reports TrackExtrude. The
// compiler answers with "Wrong segment type!".
struct OddSegment : K::TrackLine {
    K::ClassId getClassId() const override { return K::ClassId::TrackExtrude; }
};
/// A driver node with a bool state "time".
class BoolDrv final : public PortDrv {
public:
    // The state has the same name as the model port, "time", so that the port finds it and only
    // its type is wrong.
    explicit BoolDrv(Project& project) : PortDrv(project, SrcRef(), "d", "d"), time(*this, "time", false, true) {}
    // Returns no clone; the row needs this node only for the compile itself.
    RefT<Node> cloneImg(ProjectImg&, unsigned) override { return RefT<Node>(); }
    void updateImg(const Node& source) override { setStep(source.getStep()); }
    StateT<TypePrimT<TypeIdBool>> time;
};

/// Builds model objects into one project; bodies are static and resources
/// unless said otherwise, so that only the fault of a row is reported.
struct Model {
    RefT<K::Project> project{new K::Project()};
    // Stays empty for rows that need no special compile function; EveryMessage then calls
    // compile() without one.
    Manager::CompileFunc hook;

    // The role is 1 for a resource and 2 for a product. Rows that need a product or a body that is
    // not static pass their own values.
    RefT<K::Body> body(bool fix = true, int role = 1) {
        RefT<K::Body> b(new K::Body());
        // The count is read before the body is added, so the first one is "b0" and the second
        // "b1". Some expected texts contain these names.
        b->name.set("b" + std::to_string(project->bodies.getNum()));
        b->role.set(role);
        b->fix.set(fix);
        project->bodies.add(ptr(b));
        return b;
    }
    // The track is static but has no segments yet. A row must add one unless the empty track is
    // the fault it wants.
    RefT<K::Track> track() {
        RefT<K::Track> t(new K::Track());
        t->role.set(1);
        t->fix.set(true);
        project->bodies.add(ptr(t));
        return t;
    }
    // A null body leaves that end of the joint unset, which is how a row makes a joint with a
    // missing connection.
    template <class J>
    RefT<J> joint(const RefT<K::Body>& a, const RefT<K::Body>& b) {
        RefT<J> j(new J());
        if (a) j->body1.set(ptr(a));
        if (b) j->body2.set(ptr(b));
        project->joints.add(ptr(j));
        return j;
    }
    // Gives the buffer one operation on each side, so that neither inOps nor outOps is reported.
    // The buffers of several rows may share one body.
    RefT<K::Buffer> buffer(const RefT<K::Body>& resource) {
        RefT<K::Buffer> b(new K::Buffer());
        b->inOps.add(ptr(RefT<K::Pick>(new K::Pick())));
        b->outOps.add(ptr(RefT<K::Pick>(new K::Pick())));
        project->buffers.add(ptr(b));
        b->resource.set(ptr(resource));
        return b;
    }
    // Adds an empty script to the project's actions, ready to receive defines.
    RefT<K::ActionScriptText> script() {
        RefT<K::ActionScriptText> s(new K::ActionScriptText());
        project->actions.add(ptr(s));
        return s;
    }
    // Does not check the name, so that a row can add the same name twice or one with bad syntax.
    RefT<K::ActionScriptDefineConst> define(K::ActionScript& owner, const std::string& name) {
        RefT<K::ActionScriptDefineConst> d(new K::ActionScriptDefineConst());
        d->name.set(name);
        owner.defines.add(ptr(d));
        return d;
    }
};

// Short names keep the expected messages in the table readable.
constexpr LogLevel E = LogLevelError, W = LogLevelWarn, I = LogLevelInfo;

// One model fault with the messages it causes. The label is printed when the row fails, as the
// loop over the table has no other way to tell which row it was.
struct Row {
    const char* fault;
    /// Makes the fault and gives the messages it must cause.
    std::function<std::vector<CompileMsg>(Model&)> make;
};

// Built once, on the first call. Rows do not depend on each other because each is run on a Model
// of its own, so new ones can go anywhere in the table.
const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {"a generic driver without plug-in",
         [](Model& m) {
             RefT<GenericDrv> d(new GenericDrv());
             m.project->portDrvs.add(ptr(d));
             return std::vector<CompileMsg>{{E, d.get(), "", "No matching compiler found!\n(Missing plug-in?)"}};
         }},
        {"a bool time port",
         [](Model& m) {
             RefT<K::PortDrvOutFile> d(new K::PortDrvOutFile());
             RefT<TestInPort> port(new TestInPort());
             port->name.set("time");
             static const char* const back[2] = {"parent", nullptr};
             (new K::MFieldRefDblLink(*d, K::PortDrv::FieldInputPorts, back, 0))->add(ptr(port));
             m.project->portDrvs.add(ptr(d));
             m.project->extTimeInPort.set(ptr(port));
             // Replaces each port driver by a BoolDrv and returns a null reference for other
             // objects. The model driver itself is an ordinary one, so the bool type comes from
             // this hook alone.
             m.hook = [](Manager& manager, K::Class& object, ErrorManager&, Progress&) {
                 return dynamic_cast<K::PortDrv*>(&object) ? RefT<Class>(new BoolDrv(manager.getProject()))
                                                           : RefT<Class>();
             };
             return std::vector<CompileMsg>{
                 {E, port.get(), "",
                  "Wrong type 'bool' of external time input port! Only integral and floating-point types "
                  "allowed."}};
         }},
        {"an object of role 0",
         [](Model& m) {
             // The role is deliberately not set; the object is neither in the products nor in the
             // resources.
             RefT<K::Object> o(new K::Object());
             m.project->objects.add(ptr(o));
             return std::vector<CompileMsg>{{E, o.get(), "", "Missing role! (Neither product nor resource.)"}};
         }},
        {"a buffer on a product",
         [](Model& m) {
             // Role 2 makes the body a product, while a buffer has to sit on a resource. The
             // message points to the field "resource".
             const auto b = m.buffer(m.body(true, 2));
             return std::vector<CompileMsg>{
                 {E, b.get(), "resource", "Wrong value in resource!\nWrong body! (Not a resource.)"}};
         }},
        {"a joint without body1",
         [](Model& m) {
             // The empty reference makes joint() skip body1, and only body2 gets connected.
             const auto j = m.joint<K::JointFix>(RefT<K::Body>(), m.body());
             return std::vector<CompileMsg>{{E, j.get(), "", "body1 not connected (or connection broken)!"}};
         }},
        {"a buffer without operations",
         [](Model& m) {
             // Built by hand, as Model::buffer() would fill both operation lists. Each empty list
             // gets its own message, inOps first.
             RefT<K::Buffer> b(new K::Buffer());
             m.project->buffers.add(ptr(b));
             b->resource.set(ptr(m.body()));
             return std::vector<CompileMsg>{{E, b.get(), "inOps", "inOps not connected (or connection broken)!"},
                                            {E, b.get(), "outOps", "outOps not connected (or connection broken)!"}};
         }},
        {"a track with a missing segment",
         [](Model& m) {
             const auto t = m.track();
             // The null entry comes before a good segment, so the index in the message, 0, is that
             // of the gap.
             t->segments.add(PtrT<Ko::Kest::Object>());
             t->segments.add(ptr(RefT<K::TrackLine>(new K::TrackLine(V(1, 0, 0)))));
             return std::vector<CompileMsg>{{E, t.get(), "", "segments[0] not connected (or connection broken)!"}};
         }},
        {"a joint to a disabled body",
         [](Model& m) {
             // Two messages are expected: an error at the joint that uses the body, and an info
             // that points to the disabled body.
             const auto off = m.body();
             off->disable.set(true);
             // Which of two body() calls in one argument list runs first is not fixed, but off
             // already exists here and the texts contain no body names.
             const auto j = m.joint<K::JointFix>(m.body(), off);
             return std::vector<CompileMsg>{{E, j.get(), "", "body2 connected to disabled TesuBody!"},
                                            {I, off.get(), "", "disabled."}};
         }},
        {"a track of null normal",
         [](Model& m) {
             const auto t = m.track();
             t->normal.set(std::vector<double>{0, 0, 0});
             // A good segment keeps the track from also being reported as empty.
             t->segments.add(ptr(RefT<K::TrackLine>(new K::TrackLine(V(1, 0, 0)))));
             return std::vector<CompileMsg>{{E, t.get(), "", "Wrong value in normal!\nBad null vector!"}};
         }},
        {"a segment of another class",
         [](Model& m) {
             const auto t = m.track();
             t->segments.add(ptr(RefT<OddSegment>(new OddSegment())));
             return std::vector<CompileMsg>{{E, t.get(), "", "Wrong value 0 in segments[0]!\nWrong segment type!"}};
         }},
        {"snap joints of a body that does not snap",
         [](Model& m) {
             // Snapping is not switched on for this body, so its one listed joint has no use and
             // is counted as an extra value.
             const auto b = m.body();
             b->snapJoints.add(ptr(RefT<K::JointAttach>(new K::JointAttach())));
             return std::vector<CompileMsg>{{W, b.get(), "snapJoints", "1 unused extra values in snapJoints!"}};
         }},
        {"a track without segments",
         [](Model& m) {
             // Here the track is left just as track() makes it.
             const auto t = m.track();
             return std::vector<CompileMsg>{{E, t.get(), "", "Empty track!"}};
         }},
        {"a body restricted to no joint",
         [](Model& m) {
             // Snapping is on but limited to the listed joints, and none are listed.
             const auto b = m.body();
             b->snap.set(true);
             b->snapAll.set(false);
             return std::vector<CompileMsg>{
                 {W, b.get(), "", "Snapping enabled and restricted but no accepted joint found!"}};
         }},
        {"an attach joint restricted to no body",
         [](Model& m) {
             // The two calls make two separate static bodies, so neither the self connection nor
             // the missing static body is reported as well.
             const auto j = m.joint<K::JointAttach>(m.body(), m.body());
             j->snap.set(true);
             j->snapAll.set(false);
             return std::vector<CompileMsg>{
                 {W, j.get(), "", "Snapping enabled and restricted but no accepted body found!"}};
         }},
        {"a track joint restricted to no track",
         [](Model& m) {
             // No track is listed for the joint, so the restriction leaves nothing to accept.
             const auto j = m.joint<K::JointTrack>(m.body(), m.body());
             j->snap.set(true);
             j->snapAll.set(false);
             return std::vector<CompileMsg>{
                 {W, j.get(), "", "Snapping enabled and restricted but no accepted track found!"}};
         }},
        {"a body without static body",
         [](Model& m) {
             // Neither static nor joined to anything, the body is a group of its own and gets the
             // warning.
             const auto b = m.body(false);
             return std::vector<CompileMsg>{{W, b.get(), "", "Not connected to a static body"}};
         }},
        {"a joint from a body to itself",
         [](Model& m) {
             const auto b = m.body();
             // The body is the first in the project, hence the name b0 in the message.
             const auto j = m.joint<K::JointFix>(b, b);
             return std::vector<CompileMsg>{{E, j.get(), "", "Joint connects body 'b0' to itself!"}};
         }},
        {"two joints between two bodies",
         [](Model& m) {
             const auto a = m.body(), b = m.body();
             m.joint<K::JointFix>(a, b);
             // The ends are swapped, which does not make it a different pair. Only this second
             // joint is reported, and the text still names b0 before b1.
             const auto j = m.joint<K::JointFix>(b, a);
             return std::vector<CompileMsg>{
                 {E, j.get(), "", "Body 'b0' and body 'b1' already connected by other joint!"}};
         }},
        {"a Pick from a disabled buffer",
         [](Model& m) {
             // Comes from buffer() complete with operations and a static body, so that being
             // disabled is its only fault.
             const auto off = m.buffer(m.body());
             off->disable.set(true);
             RefT<K::Pick> p(new K::Pick());
             m.project->operations.add(ptr(p));
             p->inBufs.add(ptr(off));
             // The output buffer is enabled and sits on another body, which leaves inBufs[0] as
             // the only bad connection.
             p->outBuf.set(ptr(m.buffer(m.body())));
             return std::vector<CompileMsg>{{E, p.get(), "", "inBufs[0] connected to disabled TesuBuffer!"},
                                            {I, off.get(), "", "disabled."}};
         }},
        {"an Assembly taking from input 2 of two",
         [](Model& m) {
             RefT<K::Assembly> a(new K::Assembly());
             m.project->operations.add(ptr(a));
             const auto base = m.body();
             a->inBufs.add(ptr(m.buffer(base)));
             a->inBufs.add(ptr(m.buffer(base)));
             a->outBuf.set(ptr(m.buffer(base)));
             // With two input buffers the valid indices are 0 and 1, so 2 is the first value past
             // the range.
             a->inBufOut.set(2);
             return std::vector<CompileMsg>{
                 {E, a.get(), "", "Wrong value 2 in inBufOut!\nValue 2 out of range [0, 1]!"}};
         }},
        {"a Disassembly of one output and two products",
         [](Model& m) {
             const auto base = m.body();
             // The second body has role 2, so the joint is a valid product prototype and only the
             // number of products is wrong.
             const auto j = m.joint<K::JointFix>(base, m.body(true, 2));
             RefT<K::Disassembly> d(new K::Disassembly());
             m.project->operations.add(ptr(d));
             d->inBuf.set(ptr(m.buffer(base)));
             d->outBufs.add(ptr(m.buffer(base)));
             d->products.add(ptr(j));
             // The same joint is listed again to get two products for one output buffer.
             d->products.add(ptr(j));
             return std::vector<CompileMsg>{
                 {E, d.get(), "products",
                  "Invalid number of products!\nNumber of product joints must match number of output buffers."}};
         }},
        {"a Disassembly of a resource joint",
         [](Model& m) {
             const auto base = m.body();
             // Both bodies are resources by default, so the joint is no product prototype. One
             // product for one output buffer keeps the check of the numbers quiet.
             const auto j = m.joint<K::JointFix>(base, m.body());
             RefT<K::Disassembly> d(new K::Disassembly());
             m.project->operations.add(ptr(d));
             d->inBuf.set(ptr(m.buffer(base)));
             d->outBufs.add(ptr(m.buffer(base)));
             d->products.add(ptr(j));
             return std::vector<CompileMsg>{
                 {E, d.get(), "products", "Wrong value in products[0]!\nWrong role! (Not a product prototype.)"}};
         }},
        {"two defines of one name",
         [](Model& m) {
             // The second define gets the error and the first one an info, so that the user is led
             // to both places.
             const auto s = m.script();
             const auto first = m.define(*s, "speed");
             const auto second = m.define(*s, "speed");
             return std::vector<CompileMsg>{{E, second.get(), "name", "Duplicated identifier 'speed'!"},
                                            {I, first.get(), "name", "Previous definition of identifer 'speed'."}};
         }},
        {"a define named 2fast",
         [](Model& m) {
             // An identifier may not begin with a digit.
             const auto d = m.define(*m.script(), "2fast");
             return std::vector<CompileMsg>{{E, d.get(), "name", "Wrong syntax!"}};
         }},
        {"a controller of an unknown class",
         [](Model& m) {
             RefT<OddCtrl> c(new OddCtrl());
             m.project->actions.add(ptr(c));
             return std::vector<CompileMsg>{{E, c.get(), "", "Sorry, not yet implemented!"}};
         }},
    };
    return table;
}

// Runs each row on a fresh model, manager and sink, so that no message can carry over from one row
// to the next.
TEST(CompileMessages, EveryMessage) {
    for (const Row& row : rows()) {
        Model model;
        // Must run before the hook is looked at, since it is make() that may set it.
        const std::vector<CompileMsg> expected = row.make(model);
        TestManager manager;
        CompileSink sink;
        if (model.hook)
            manager.compile(*model.project, model.hook, sink.errors, sink.progress);
        else
            manager.compile(*model.project, sink.errors, sink.progress);
        // Compares the whole list, order included: an additional message fails the row just as a
        // missing one does.
        EXPECT_EQ(sink.msgs, expected) << row.fault;
        std::uint32_t numErrors = 0;
        // Each comparison adds 0 or 1. The row with two defines, for example, expects two messages
        // but only one error.
        for (const CompileMsg& m : expected) numErrors += m.level == LogLevelError;
        EXPECT_EQ(sink.errors.getNum(), numErrors) << row.fault;
    }
}

// Kept apart from the table because this fault ends the compile with an exception and does not go
// through the sink.
TEST(CompileMessages, AnInvalidCollisionDistanceIsThrown) {
    Model model;
    model.project->vcdMode.set(1);
    // The negative distance is the fault, and its value appears again in the text of the error.
    model.project->vcdEps.set(-0.5);
    TestManager manager;
    CompileSink sink;
    try {
        manager.compile(*model.project, sink.errors, sink.progress);
        // Reached only if compile() returns normally, so a compile that accepts the distance fails
        // the test.
        ADD_FAILURE() << "not thrown";
    } catch (const Error& e) {
        EXPECT_EQ(e.text, "Invalid VCD distance -0.5!");
        EXPECT_EQ(e.srcRef.object.get(), model.project.get());
        // The error points to the project as a whole and names no field.
        EXPECT_EQ(e.srcRef.field, "");
    }
    // Nothing may have been reported before the exception.
    EXPECT_TRUE(sink.msgs.empty());
}

} // namespace
} // namespace Ko::Tesu::Sim
