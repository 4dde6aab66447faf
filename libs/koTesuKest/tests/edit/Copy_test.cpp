// The copy of object lists into a project: dispatch, registry, working
// lists, re-pointed weak links and the collision settings of copied bodies.
#include "CopyFixtures.h"

#include <koKest/Object.h>
#include <koTesuKest/automation/ActionScriptDefineRef.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/Sensor.h>
#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/LibFilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Object.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using namespace CopyTest;

// Appends a named body to `p`. The names survive a copy, so tests can use them to tell which
// source a copy came from.
RefT<Body> addBody(Project& p, const char* name = "") {
    RefT<Body> b(new Body());
    b->name.set(name);
    p.bodies.add(PtrT<KObject>(b));
    return b;
}

// Counts how often a signal fires. The slot keeps the address of this object, so a counter must
// stay where it is once watch() was called.
struct Counter {
    int n = 0;
    Ko::Signal::Connection c;
    void watch(Ko::SignalT<Ko::SigVoidData>& s) {
        c = s.connect([this](const Ko::SigVoidData&) { ++n; });
    }
    // Without the disconnect the signal could still call into a counter that is gone, as the
    // project that owns the signal may live longer.
    ~Counter() { c.disconnect(); }
};

TEST(Copy, EmptyListChangesNothingEvenWithAMap) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<Body> a = addBody(*src);
    RefT<Body> stale(new Body());
    // The map already claims a copy for `a`. With an empty request this entry must neither be
    // acted on nor removed.
    CopyPtrMap map{{ptr(a), ptr(stale)}};
    DeferredActions actions;
    Counter vcd;
    vcd.watch(dst->sigVCDMat);
    EXPECT_TRUE(copyObjects({}, dst, map, actions).empty());
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(dst->bodies.getNum(), 0u);
    EXPECT_EQ(vcd.n, 0);
    EXPECT_TRUE(actions.empty());
}

TEST(Copy, SameBodyTwiceGivesOneCopy) {
    RefT<Project> p(new Project());
    RefT<Body> a = addBody(*p, "a");
    Objects copies = copyObjectsAndFinish({ref(a), ref(a)}, p);
    // The result has one place for each request, so it holds two references, both to the same
    // copy. The project grows from one body to two, not to three.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], copies[1]);
    EXPECT_NE(copies[0], ref(a));
    ASSERT_EQ(p->bodies.getNum(), 2u);
    EXPECT_EQ(p->bodies.get(1), copies[0]);
    RefT<Body> c{copies[0]};
    EXPECT_EQ(c->name.get(), "a");
    EXPECT_EQ(c->project.get(), ptr(p));
}

TEST(Copy, ObjectsThatAreNeverCopiedAreLeftOut) {
    RefT<Project> p(new Project());
    RefT<Project> other(new Project());
    RefT<LibFilePath> lfp(new LibFilePath());
    RefT<Body> a = addBody(*p);
    // Another project, an empty reference and a library file path are skipped without an error.
    // Results then no longer line up with the requests: `a` is the fourth object given and the
    // first one returned.
    Objects copies = copyObjectsAndFinish({ref(other), RefT<KObject>(), ref(lfp), ref(a)}, p);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(RefT<Body>(copies[0]));
}

TEST(Copy, PlainObjectIsClonedOnceThroughTheMap) {
    RefT<KObject> plain(new KObject());
    CopyPtrMap map;
    DeferredActions actions;
    // No target is given and the object is of the plain base class, so nothing is stored anywhere.
    // The map is the only record of the copy.
    Objects first = copyObjects({plain}, {}, map, actions);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0], plain);
    EXPECT_EQ(map.at(PtrT<KObject>(plain)), PtrT<KObject>(first[0]));
    // The second call gets the same map, finds the source in it and returns the earlier copy. A
    // fresh map would give a new clone.
    Objects second = copyObjects({plain}, {}, map, actions);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], first[0]);
}

TEST(Copy, RegisteredFunctionServesSubclassesUntilHidden) {
    RefT<CtrlConveyor> conv(new CtrlConveyor());
    RefT<CtrlConveyor> made(new CtrlConveyor());
    int calls = 0;
    // Registered for the base class and asked for with a subclass, so the lookup has to climb from
    // CtrlConveyor to Ctrl. The function returns a prepared object, which makes its use easy to
    // recognise.
    regCopy(Ctrl::classInfo, [&](const RefT<KObject>&, Copy::Context&) {
        ++calls;
        return ref(made);
    });
    Objects c1 = copyObjectsAndFinish({ref(conv)}, {});
    ASSERT_EQ(c1.size(), 1u);
    EXPECT_EQ(c1[0], ref(made));
    EXPECT_EQ(calls, 1);
    // An empty function for the subclass hides the base's entry.
    regCopy(CtrlConveyor::classInfo, {});
    // The base's function is still registered, so an unchanged call count shows that the search
    // stopped at the subclass and the general copy was used.
    Objects c2 = copyObjectsAndFinish({ref(conv)}, {});
    ASSERT_EQ(c2.size(), 1u);
    EXPECT_NE(c2[0], ref(made));
    EXPECT_TRUE(RefT<CtrlConveyor>(c2[0]));
    EXPECT_EQ(calls, 1);
    // The registry outlives this test, while the function refers to locals of it. It has to be
    // taken out before they go.
    regCopy(Ctrl::classInfo, {});
}

TEST(Copy, WithoutTargetNoListChanges) {
    RefT<Project> p(new Project());
    RefT<Body> a = addBody(*p);
    Objects copies = copyObjectsAndFinish({ref(a)}, {});
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(p->bodies.getNum(), 1u);
    // The source body is in p, but the copy must not inherit that: without a target it belongs to
    // no project.
    EXPECT_FALSE(RefT<Body>(copies[0])->project.get());
}

TEST(Copy, IntoOwnProjectAppendsInOrderOfFirstCopy) {
    RefT<Project> p(new Project());
    RefT<Body> a = addBody(*p, "a");
    RefT<Body> b = addBody(*p, "b");
    RefT<JointFix> j(new JointFix());
    p->joints.add(ptr(j));
    // The result follows the order of the request, b, j, a. The body list becomes a, b, copy of b,
    // copy of a, with the joint filed in its own list.
    Objects copies = copyObjectsAndFinish({ref(b), ref(j), ref(a)}, p);
    ASSERT_EQ(copies.size(), 3u);
    ASSERT_EQ(p->bodies.getNum(), 4u);
    EXPECT_EQ(p->bodies.get(0), ref(a));
    EXPECT_EQ(p->bodies.get(1), ref(b));
    EXPECT_EQ(p->bodies.get(2), copies[0]);
    EXPECT_EQ(p->bodies.get(3), copies[2]);
    ASSERT_EQ(p->joints.getNum(), 2u);
    EXPECT_EQ(p->joints.get(1), copies[1]);
}

TEST(CopyMapPtrs, JointWithBothBodiesLinksTheCopies) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Body> a = addBody(*p), b = addBody(*p);
    RefT<JointRevolute> j(new JointRevolute());
    p->joints.add(ptr(j));
    j->body1.set(ptr(a));
    j->body2.set(ptr(b));
    // The joint is listed between its bodies, so linking it cannot depend on both of them having
    // been requested before it.
    Objects c = copyObjectsAndFinish({ref(a), ref(j), ref(b)}, q);
    ASSERT_EQ(c.size(), 3u);
    RefT<Body> ca{c[0]}, cb{c[2]};
    RefT<JointRevolute> cj{c[1]};
    EXPECT_EQ(cj->body1.get(), ptr(ca));
    EXPECT_EQ(cj->body2.get(), ptr(cb));
    ASSERT_EQ(ca->joints.getNum(), 1u);
    EXPECT_EQ(ca->joints.get(0), ptr(cj));
    ASSERT_EQ(cb->joints.getNum(), 1u);
    // The source keeps its links.
    EXPECT_EQ(j->body1.get(), ptr(a));
    // Still one joint at the source body: the copied joint must not have registered itself there.
    ASSERT_EQ(a->joints.getNum(), 1u);
}

TEST(CopyMapPtrs, JointWithoutItsBodiesKeepsTheSourceBodiesBeforeTheChecks) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Body> a = addBody(*p);
    RefT<JointFix> j(new JointFix());
    p->joints.add(ptr(j));
    j->body1.set(ptr(a));
    CopyPtrMap map;
    DeferredActions actions;
    // copyObjects() only collects the deferred checks, and this test does not run them. It shows
    // the state in between, where the new joint in q still names a body of p.
    Objects c = copyObjects({ref(j)}, q, map, actions);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(RefT<JointFix>(c[0])->body1.get(), ptr(a));
}

TEST(CopyMapPtrs, ListsMapCopiesKeepOthersAndDropEmpties) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Body> copied = addBody(*p), kept = addBody(*p);
    RefT<SensorDistance> s(new SensorDistance());
    // One copied body, one that stays behind and one empty reference. The copied list must become
    // the copy followed by `kept`, two entries, with the empty one gone.
    s->bodies.set(std::vector<PtrT<KObject>>{ptr(copied), ptr(kept), PtrT<KObject>()});
    RefT<CtrlSetValue> ctrl(new CtrlSetValue());
    // The same two bodies in reverse order, to show that the places in the list are kept and
    // copies are not gathered at the front.
    ctrl->nodes.set(std::vector<PtrT<KObject>>{ptr(kept), ptr(copied)});
    CopyPtrMap map;
    DeferredActions actions;
    Objects c = copyObjects({ref(copied), ref(s), ref(ctrl)}, q, map, actions);
    ASSERT_EQ(c.size(), 3u);
    RefT<SensorDistance> cs{c[1]};
    ASSERT_EQ(cs->bodies.getNum(), 2u);
    EXPECT_EQ(cs->bodies.get(0), ptr(c[0]));
    EXPECT_EQ(cs->bodies.get(1), ptr(kept));
    RefT<CtrlSetValue> cc{c[2]};
    ASSERT_EQ(cc->nodes.getNum(), 2u);
    EXPECT_EQ(cc->nodes.get(0), ptr(kept));
    EXPECT_EQ(cc->nodes.get(1), ptr(c[0]));
    EXPECT_EQ(q->sensors.getNum(), 1u);
    EXPECT_EQ(q->actions.getNum(), 1u);
}

TEST(CopyMapPtrs, EarlierCallsOverTheSameMapArePointedToo) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Body> a = addBody(*p);
    RefT<CtrlJointAttach> ctrl(new CtrlJointAttach());
    ctrl->body.set(ptr(a));
    CopyPtrMap map;
    DeferredActions actions;
    // The body has no copy yet, so the copied action keeps pointing at the source for now.
    Objects c1 = copyObjects({ref(ctrl)}, q, map, actions);
    ASSERT_EQ(c1.size(), 1u);
    EXPECT_EQ(RefT<CtrlJointAttach>(c1[0])->body.get(), ptr(a));
    // The second call asks for the body alone, but the shared map still names the action copied
    // before. That is how its link can be moved to the new body afterwards.
    Objects c2 = copyObjects({ref(a)}, q, map, actions);
    ASSERT_EQ(c2.size(), 1u);
    EXPECT_EQ(RefT<CtrlJointAttach>(c1[0])->body.get(), ptr(c2[0]));
}

TEST(CopyVCD, PairBitsAreTakenOverFromTheirCounterparts) {
    struct Case {
        bool srcIsLib;
        bool dstIsLib;
        bool libFromCurrent; // the target's library matrix comes from the source's current one
    };
    // Just one combination differs, from a library into a plain project. There the target's
    // library matrix is filled from the source's current matrix instead of its library matrix.
    for (const Case& k :
         {Case{false, false, false}, Case{true, false, true}, Case{false, true, false}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << k.srcIsLib << k.dstIsLib);
        RefT<Project> src(k.srcIsLib ? new Library() : new Project());
        RefT<Project> dst(k.dstIsLib ? new Library() : new Project());
        // `s1` is not copied and lies between the other two, so source and target positions
        // differ. The body added to the target next takes position 0 there.
        RefT<Body> s0 = addBody(*src), s1 = addBody(*src), s2 = addBody(*src);
        addBody(*dst);
        {
            // The braces end the manager before the copy starts. A manager that is still alive
            // locks the matrices, as LockedMatrixFailsAfterStoringAndStillRunsTheChecks shows.
            VCDMatrixManager m(*src);
            m.set(0, 2, true);
            m.set(2, 2, true);
            m.setLib(2, 0, true);
            m.setLib(0, 0, true);
            m.commit();
        }
        {
            VCDMatrixManager m(*dst);
            // These two bits belong to the body that is already in the target and must survive the
            // transfer.
            m.set(0, 0, true);
            m.setLib(0, 0, true);
            m.commit();
        }
        // Connected only after both matrices are set up, so those commits are not counted.
        Counter vcd;
        vcd.watch(dst->sigVCDMat);
        Objects c = copyObjectsAndFinish({ref(s2), ref(s0)}, dst);
        ASSERT_EQ(dst->bodies.getNum(), 3u);
        EXPECT_EQ(vcd.n, 2); // the insert of the bodies, then the transfer
        // s2 -> 1, s0 -> 2
        const Ko::MatrixT<bool>& cur = dst->getVCDMatrix();
        const Ko::MatrixT<bool>& lib = dst->getLibVCDMatrix();
        // The source's current bits (0,2) and (2,2) become (2,1) and (1,1). Row and column are not
        // interchangeable, which is why (1,2) must stay false.
        EXPECT_TRUE(cur.get(2, 1));
        EXPECT_TRUE(cur.get(1, 1));
        EXPECT_FALSE(cur.get(1, 2));
        EXPECT_FALSE(cur.get(2, 2));
        EXPECT_TRUE(cur.get(0, 0));
        EXPECT_FALSE(cur.get(0, 1));
        if (k.libFromCurrent) {
            // The library matrix carries the current bits here, so (2,1) and (1,1) are set, just
            // as in `cur`.
            EXPECT_TRUE(lib.get(2, 1));
            EXPECT_TRUE(lib.get(1, 1));
            EXPECT_FALSE(lib.get(1, 2));
        } else {
            // The source's library bits (2,0) and (0,0) become (1,2) and (2,2), the mirror image
            // of the current matrix, so a mix-up of the two would show.
            EXPECT_TRUE(lib.get(1, 2));
            EXPECT_TRUE(lib.get(2, 2));
            EXPECT_FALSE(lib.get(2, 1));
        }
        EXPECT_TRUE(lib.get(0, 0));
    }
}

TEST(CopyVCD, NoBodyCopiedLeavesTheMatricesAlone) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<CtrlSetValue> ctrl(new CtrlSetValue());
    Counter vcd;
    vcd.watch(q->sigVCDMat);
    // The action is stored in q, but without a copied body there is nothing to transfer and the
    // signal stays silent.
    copyObjectsAndFinish({ref(ctrl)}, q);
    EXPECT_EQ(vcd.n, 0);
}

TEST(CopyVCD, LockedMatrixFailsAfterStoringAndStillRunsTheChecks) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Body> a = addBody(*p);
    RefT<Body> marker(new Body());
    bool checked = false;
    // A registered copy that leaves a check behind, as the class copies do.
    regCopy(Body::classInfo, [&](const RefT<KObject>& obj, Copy::Context& ctx) {
        RefT<KObject> c = ctx.copyDataClass(RefT<DataClass>(obj));
        // The copy goes into the working list first and reaches the project when the lists are
        // stored.
        ctx.addToList(Project::FieldBodies, c);
        ctx.getDeferredActions().push_back([&checked] { checked = true; });
        return c;
    });
    // This manager lives until the end of the test and so locks the matrices of q during the copy.
    VCDMatrixManager lock(*q);
    EXPECT_THROW(copyObjectsAndFinish({ref(a)}, q), ErrorClassLocked);
    // EXPECT_THROW catches the error, so this line is reached and the function is gone before
    // `checked` is.
    regCopy(Body::classInfo, {});
    EXPECT_TRUE(checked);
    // The body is in the list although the call failed: storing comes before the transfer of the
    // matrices and is not undone.
    EXPECT_EQ(q->bodies.getNum(), 1u);
}

// The working list starts as the target's list, and the store appends to
// the list what lies beyond its length then: a list that a copy function
// changed during the copy gets the copies past its new length, one that
// shrank gets the objects it lost back in front of them.
TEST(Copy, TargetListChangedDuringTheCopyGetsWhatLiesBeyondItsLength) {
    struct Case {
        const char* what;
        bool grow;
        std::vector<std::string> expected;
    };
    // The working list ends as x, a, b, c in both cases. With "y" added the target has length 2,
    // so b and c follow and the copy of "a" is lost. Emptied, it has length 0 and gets the whole
    // working list, "x" included.
    const Case cases[] = {{"grown by one", true, {"x", "y", "b", "c"}}, {"shrunk by one", false, {"x", "a", "b", "c"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefT<Project> p(new Project()), q(new Project());
        RefT<Body> a = addBody(*p, "a"), b = addBody(*p, "b"), d = addBody(*p, "c");
        RefT<Body> x = addBody(*q, "x");
        bool first = true;
        regCopy(Body::classInfo, [&](const RefT<KObject>& obj, Copy::Context& ctx) {
            RefT<KObject> copy = ctx.copyDataClass(RefT<DataClass>(obj));
            ctx.addToList(Project::FieldBodies, copy);
            // Only the first copied body changes the target; std::exchange clears the flag in the
            // same step. The working list was taken before that.
            if (std::exchange(first, false)) {
                if (c.grow)
                    addBody(*q, "y");
                else
                    q->bodies.remove(0);
            }
            return copy;
        });
        copyObjectsAndFinish({ref(a), ref(b), ref(d)}, q);
        regCopy(Body::classInfo, {});
        std::vector<std::string> names;
        for (const auto& v : q->bodies.get()) names.push_back(RefT<Body>(v)->name.get());
        EXPECT_EQ(names, c.expected);
    }
}

TEST(CopyMapPtrs, DefinesFollowTheirCopiedObjects) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Ko::Tesu::Kest::Object> obj(new Ko::Tesu::Kest::Object());
    p->objects.add(ptr(obj));
    RefT<ActionScriptDefineNode> def(new ActionScriptDefineNode());
    def->object.set(ptr(obj));
    // The define is in no project and is copied all the same. Its object is copied in the same
    // call, so the link moves to the new one.
    Objects c = copyObjectsAndFinish({ref(obj), ref(def)}, q);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(RefT<ActionScriptDefineNode>(c[1])->object.get(), ptr(c[0]));
}

TEST(Copy, FindProjectAnswersTheHolder) {
    RefT<Project> p(new Project());
    RefT<Body> a = addBody(*p);
    EXPECT_EQ(findProject(ref(a)), ref(p));
    // A project is its own answer, while an object that is in no project gives an empty reference.
    EXPECT_EQ(findProject(ref(p)), ref(p));
    EXPECT_FALSE(findProject(RefT<KObject>(new KObject())));
    EXPECT_FALSE(findProject(ref(RefT<Body>(new Body()))));
}

} // namespace
