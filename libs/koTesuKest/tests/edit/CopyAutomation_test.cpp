// Copies of controllers, sensors, operations with their buffers, scripts
// with their defines and port drivers with their ports: what goes along,
// what is shared, and which links the deferred checks cut.
#include "CopyFixtures.h"

#include "../automation/AutomationFixtures.h"

#include <koTesuKest/automation/ActionScript.h>
#include <koTesuKest/automation/ActionScriptDefine.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/InPort.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/PortDrv.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/MFieldDblLink.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using namespace CopyTest;
using AutoTest::portList;
using AutoTest::TestInPort;

/// Copies with a fresh map and runs the deferred checks.
Objects copyAll(const Objects& objs, const RefT<Project>& dst) { return copyObjectsAndFinish(objs, dst); }

TEST(CopyAutomation, ConveyorTrackStaysInsideItsProject) {
    struct Case {
        const char* what;
        bool sameProject;
        bool withTrack;
    };
    // The track lies in p in all three cases. If it is copied along, the link moves to the copy;
    // if the target is its own project, the link stays; otherwise it is cut.
    for (const Case& k :
         {Case{"own project", true, false}, Case{"other project", false, false}, Case{"with track", false, true}}) {
        SCOPED_TRACE(k.what);
        RefT<Project> p(new Project()), q(new Project());
        RefT<Track> track(new Track());
        p->bodies.add(ptr(track));
        RefT<CtrlConveyor> conv(new CtrlConveyor());
        p->actions.add(ptr(conv));
        conv->track.set(ptr(track));
        Objects in{ref(conv)};
        if (k.withTrack) in.push_back(ref(track));
        Objects c = copyAll(in, k.sameProject ? p : q);
        // Results come in the order of the input, so c[1] is the copy of the track.
        ASSERT_EQ(c.size(), in.size());
        PtrT<KObject> t = as<CtrlConveyor>(c[0])->track.get();
        if (k.withTrack)
            EXPECT_EQ(t, ptr(c[1]));
        else if (k.sameProject)
            EXPECT_EQ(t, ptr(track));
        else
            EXPECT_FALSE(t);
    }
}

TEST(CopyAutomation, JointListKeepsCopiesAndTargetJointsOnly) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<JointRevolute> a(new JointRevolute()), b(new JointRevolute()), c(new JointRevolute());
    p->joints.add(ptr(a));
    q->joints.add(ptr(b));
    p->joints.add(ptr(c));
    RefT<CtrlJointValue> ctrl(new CtrlJointValue());
    ctrl->joints.set(Ptrs{ptr(a), ptr(b), ptr(c)});
    // Joint a is copied along and replaced by its copy, b already lies in the target and stays,
    // and c belongs to the other project and is dropped. The remaining entries keep their order.
    Objects r = copyAll({ref(ctrl), ref(a)}, q);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(as<CtrlJointValue>(r[0])->joints.get(), (Ptrs{ptr(r[1]), ptr(b)}));

    // Nothing to drop: the list is not replaced at all.
    ctrl->joints.set(Ptrs{ptr(a), ptr(b)});
    CopyPtrMap map;
    DeferredActions actions;
    // Copying and finishing are done by hand here, so that the counter can be connected in between
    // and sees just what the deferred checks do.
    Objects r2 = copyObjects({ref(ctrl), ref(a)}, q, map, actions);
    int changes = 0;
    auto conn = as<CtrlJointValue>(r2[0])->joints.sigReplace.connect([&](const auto&) { ++changes; });
    for (auto& act : actions) act();
    conn.disconnect();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(as<CtrlJointValue>(r2[0])->joints.get(), (Ptrs{ptr(r2[1]), ptr(b)}));
}

TEST(CopyAutomation, SetValueKeepsAStateOfATargetBody) {
    RefT<Project> q(new Project());
    RefT<Body> body(new Body());
    q->bodies.add(ptr(body));
    RefT<State> st(new State());
    body->states.add(ptr(st));
    RefT<Body> loose(new Body());
    RefT<CtrlSetValue> ctrl(new CtrlSetValue());
    // The state is in no project list of its own; it counts as part of the target through its
    // body. The loose body is neither in the target nor copied along, so its entry goes.
    ctrl->nodes.set(Ptrs{ptr(st), ptr(loose)});
    Objects r = copyAll({ref(ctrl)}, q);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(as<CtrlSetValue>(r[0])->nodes.get(), (Ptrs{ptr(st)}));
}

TEST(CopyAutomation, SecondCopyThroughTheMapGivesTheFirst) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Body> body(new Body());
    p->bodies.add(ptr(body));
    RefT<SensorDistance> s(new SensorDistance());
    s->body.set(ptr(body));
    s->bodies.set(Ptrs{ptr(body)});
    CopyPtrMap map;
    DeferredActions actions;
    // The map remembers what was copied, also across calls. The result still has one entry per
    // input, but all three name the same sensor and the target gets only one.
    Objects r1 = copyObjects({ref(s), ref(s)}, q, map, actions);
    Objects r2 = copyObjects({ref(s)}, q, map, actions);
    ASSERT_EQ(r2.size(), 1u);
    EXPECT_EQ(r1[0], r2[0]);
    EXPECT_EQ(r1[1], r2[0]);
    EXPECT_EQ(q->sensors.getNum(), 1u);
    // The actions run once, after both calls. The body was not copied and lies in the other
    // project, so both the single link and the list entry are cut.
    for (auto& act : actions) act();
    EXPECT_FALSE(as<SensorDistance>(r2[0])->body.get());
    EXPECT_EQ(as<SensorDistance>(r2[0])->bodies.getNum(), 0u);
}

TEST(CopyAutomation, OwnedListsKeepOrDropEmptyEntries) {
    RefT<Project> q(new Project());
    RefT<Buffer> b1(new Buffer()), b2(new Buffer());
    RefT<Assembly> asm_(new Assembly());
    // The gap in the middle must survive: the copied list keeps its three positions, and the gap
    // adds no buffer to the target.
    asm_->inBufs.set(Ptrs{ptr(b1), PtrT<KObject>(), ptr(b2)});
    RefT<CtrlTrackMatch> match(new CtrlTrackMatch());
    RefT<TrackEnd> e1(new TrackEnd()), e2(new TrackEnd());
    match->trackEnds.set(Objects{ref(e1), ref(e2)});
    // The second end copies to nothing.
    regCopy(TrackEnd::classInfo, [&](const RefT<KObject>& obj, Copy::Context& ctx) -> RefT<KObject> {
        // Comparing with e2 makes one source entry fail on purpose, while the other one takes the
        // ordinary copy of a data class.
        if (obj == ref(e2)) return nullptr;
        return ctx.copyDataClass(RefT<DataClass>(obj));
    });
    Objects r = copyAll({ref(asm_), ref(match)}, q);
    // The function is registered for the class, not for this test, and refers to the local e2, so
    // it has to be replaced before the test ends.
    regCopy(TrackEnd::classInfo, {});
    ASSERT_EQ(r.size(), 2u);
    const Ptrs& bufs = as<Assembly>(r[0])->inBufs.get();
    ASSERT_EQ(bufs.size(), 3u);
    EXPECT_TRUE(bufs[0]);
    EXPECT_FALSE(bufs[1]);
    EXPECT_TRUE(bufs[2]);
    EXPECT_NE(bufs[0], ptr(b1));
    EXPECT_EQ(q->buffers.getNum(), 2u);
    // An entry whose copy fails is left out and the list gets shorter, in contrast to the buffer
    // list above, where an empty source entry keeps its place.
    ASSERT_EQ(as<CtrlTrackMatch>(r[1])->trackEnds.getNum(), 1u);
    EXPECT_NE(as<CtrlTrackMatch>(r[1])->trackEnds.get(0), ref(e1));
}

TEST(CopyAutomation, ChainedTransfersShareOneBufferCopy) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Buffer> mid(new Buffer());
    p->buffers.add(ptr(mid));
    RefT<Transfer> t1(new Transfer()), t2(new Transfer());
    t1->outBuf.set(ptr(mid));
    t2->inBuf.set(ptr(mid));
    // The buffer is not in the input; it goes along because the operations use it. Both reach it,
    // one as output and one as input, and the map has to give them the same copy or the chain
    // would break.
    Objects r = copyAll({ref(t1), ref(t2)}, q);
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(q->buffers.getNum(), 1u);
    EXPECT_EQ(q->operations.getNum(), 2u);
    RefT<Buffer> nb = as<Buffer>(RefT<KObject>(q->buffers.get(0)));
    EXPECT_NE(nb, mid);
    EXPECT_EQ(as<Transfer>(r[0])->outBuf.get(), ptr(nb));
    EXPECT_EQ(as<Transfer>(r[1])->inBuf.get(), ptr(nb));
    // The buffer's lists are seen from the buffer: the operation that has it as output is in
    // inOps. They hold only the copies, so the originals are not tied to the new buffer.
    EXPECT_EQ(nb->inOps.get(), (Ptrs{ptr(r[0])}));
    EXPECT_EQ(nb->outOps.get(), (Ptrs{ptr(r[1])}));
}

TEST(CopyAutomation, ProcessTakesSubOperationsAndItsBuffers) {
    RefT<Project> q(new Project());
    RefT<Process> proc(new Process());
    RefT<Sink> s1(new Sink());
    RefT<Source> s2(new Source());
    proc->operations.set(Ptrs{ptr(s1), ptr(s2)});
    RefT<Buffer> in(new Buffer());
    proc->inBufs.set(Ptrs{ptr(in)});
    // Only the process is passed in, so the result has one entry, while the target gets three
    // operations: the process at 0, then its two sub-operations in their order at 1 and 2.
    Objects r = copyAll({ref(proc)}, q);
    ASSERT_EQ(r.size(), 1u);
    ASSERT_EQ(q->operations.getNum(), 3u);
    EXPECT_EQ(q->operations.get(0), r[0]);
    RefT<Process> cp = as<Process>(r[0]);
    ASSERT_EQ(cp->operations.getNum(), 2u);
    for (std::uint64_t i = 0; i < 2; ++i) {
        RefT<Operation> op{cp->operations.get(i)};
        EXPECT_EQ(op->parent.get(), ptr(cp));
        EXPECT_EQ(q->operations.get(i + 1), ref(op));
    }
    ASSERT_EQ(cp->inBufs.getNum(), 1u);
    // The input buffer goes along as a copy of its own; the new process does not share the one of
    // the original.
    EXPECT_NE(cp->inBufs.get(0), ptr(in));
}

TEST(CopyAutomation, DisassemblyProductsFollowTheCopy) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<JointAttach> kept(new JointAttach()), copied(new JointAttach());
    RefT<Disassembly> dis(new Disassembly());
    dis->products.set(Ptrs{ptr(kept), ptr(copied)});
    Objects r = copyAll({ref(dis), ref(copied)}, q);
    // The first product is neither copied nor in the target, yet its link stays on the original.
    // Products are not cut as the nodes of a CtrlSetValue are; they change only where a copy
    // exists.
    EXPECT_EQ(as<Disassembly>(r[0])->products.get(), (Ptrs{ptr(kept), ptr(r[1])}));
}

TEST(CopyAutomation, ScriptTakesItsDefinesAndSharesItsLinks) {
    RefT<Project> q(new Project());
    RefT<ActionScriptText> script(new ActionScriptText());
    RefT<ActionScriptDefineConst> d[3] = {RefT<ActionScriptDefineConst>(new ActionScriptDefineConst()),
                                          RefT<ActionScriptDefineConst>(new ActionScriptDefineConst()),
                                          RefT<ActionScriptDefineConst>(new ActionScriptDefineConst())};
    for (int i = 0; i < 3; ++i) {
        // Names a, b and c make the order visible, so the loop below can check each copy by its
        // position.
        d[i]->name.set(std::string(1, char('a' + i)));
        script->defines.add(ptr(d[i]));
    }
    RefT<ActionScriptSrcLink> link(new ActionScriptSrcLink());
    script->links.add(ptr(link));
    Objects r = copyAll({ref(script)}, q);
    RefT<ActionScriptText> cs = as<ActionScriptText>(r[0]);
    ASSERT_EQ(cs->defines.getNum(), 3u);
    for (std::uint64_t i = 0; i < 3; ++i) {
        RefT<ActionScriptDefineConst> cd{cs->defines.get(i)};
        ASSERT_TRUE(cd);
        EXPECT_NE(cd, d[i]);
        EXPECT_EQ(cd->name.get(), std::string(1, char('a' + i)));
        // The back link has to name the new script, or the copied define would still belong to the
        // original.
        EXPECT_EQ(cd->action.get(), ptr(cs));
    }
    ASSERT_EQ(cs->links.getNum(), 1u);
    // Links are shared: the copied script refers to the very same object as the original.
    EXPECT_EQ(cs->links.get(0), ref(link));
    EXPECT_EQ(q->actions.getNum(), 1u);
}

TEST(CopyAutomation, PortDriverTakesItsPortsAndLinksFollowThem) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<PortDrvUI> drv(new PortDrvUI());
    p->portDrvs.add(ptr(drv));
    RefT<InPort> in1(new TestInPort()), in2(new TestInPort());
    portList(*drv, PortDrv::FieldInputPorts).add(ptr(in1));
    portList(*drv, PortDrv::FieldInputPorts).add(ptr(in2));
    RefT<CtrlSetValue> ctrl(new CtrlSetValue());
    // Points at a port, not at the driver. The port is not in the input itself, so the controller
    // can find its copy only through the copied driver.
    ctrl->nodes.set(Ptrs{ptr(in2)});
    Objects r = copyAll({ref(drv), ref(ctrl)}, q);
    ASSERT_EQ(r.size(), 2u);
    auto ports = r[0]->findField<Ko::Kest::MFieldT<Ko::Kest::FieldTypeRefs>>(PortDrv::FieldInputPorts);
    ASSERT_TRUE(ports);
    ASSERT_EQ(ports->getNum(), 2u);
    EXPECT_NE(ports->get(0), ref(in1));
    EXPECT_NE(ports->get(1), ref(in2));
    // The copied port belongs to the copied driver, and this is how it counts as part of the
    // target when the controller's links are checked.
    EXPECT_EQ(as<InPort>(ports->get(1))->parent.get(), ptr(r[0]));
    EXPECT_EQ(q->portDrvs.getNum(), 1u);
    // The controller names the copied port, which lies in the target.
    EXPECT_EQ(as<CtrlSetValue>(r[1])->nodes.get(), (Ptrs{PtrT<KObject>(ports->get(1))}));
}

TEST(CopyAutomation, StateDeclarationAloneJoinsNoList) {
    RefT<Project> q(new Project());
    RefT<Body> body(new Body());
    RefT<State> st(new State());
    body->states.add(ptr(st));
    Objects r = copyAll({ref(st)}, q);
    ASSERT_EQ(r.size(), 1u);
    // The owner is not copied along, so the copy stays without a parent and is not added to the
    // original body.
    EXPECT_FALSE(as<State>(r[0])->parent.get());
    // The counts are unsigned, so a sum of 0 means that each list is empty.
    EXPECT_EQ(q->bodies.getNum() + q->actions.getNum() + q->sensors.getNum(), 0u);
}

TEST(CopyAutomation, WithoutTargetLinksToProjectObjectsAreCut) {
    RefT<Project> p(new Project());
    RefT<Body> inP(new Body());
    p->bodies.add(ptr(inP));
    RefT<Body> loose(new Body());
    RefT<CtrlJointAttach> c1(new CtrlJointAttach()), c2(new CtrlJointAttach());
    c1->body.set(ptr(loose));
    c2->body.set(ptr(inP));
    // The empty braces stand for no target project. Links between objects copied together still
    // move to the copies, as c1 shows with the loose body. The link of c2 names a body that stays
    // behind in a project and is cut.
    Objects r = copyAll({ref(c1), ref(loose), ref(c2)}, {});
    EXPECT_EQ(as<CtrlJointAttach>(r[0])->body.get(), ptr(r[1]));
    EXPECT_FALSE(as<CtrlJointAttach>(r[2])->body.get());
}

} // namespace
