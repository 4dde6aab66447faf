// Destroying objects: what leaves which list, what goes along, what stays,
// the registered destroy functions and a run whose relations refuse.
#include "CopyFixtures.h"

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/edit/Destroy.h>
#include <koTesuKest/edit/Move.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackLine.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Object.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

using namespace Ko::Tesu::Kest;
using namespace CopyTest;

// Returns the bare addresses in list order, for comparing identity and order in one step. They own
// nothing, so the objects must be held elsewhere.
std::vector<Ko::Class*> listed(const Ko::Kest::MFieldBaseT<Ko::Kest::FieldTypeRefs>& list) {
    std::vector<Ko::Class*> out;
    for (const auto& v : list.get()) out.push_back(v.getClass());
    return out;
}

// Records each replacement in a list as its first position and the number of old entries it
// covers, so a test can tell one wide change from several small ones. The slot holds the address
// of this object, so it must not be moved.
struct ReplaceLog {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls; // (index, numOld)
    Ko::Signal::Connection c;
    explicit ReplaceLog(MFieldRefDblLink& list) {
        c = list.sigReplace.connect(
            [this](const MFieldRefDblLink::SigReplaceData& d) { calls.emplace_back(d.index, d.numOld); });
    }
    ~ReplaceLog() { c.disconnect(); }
};

TEST(Destroy, EmptyListChangesNothing) {
    RefT<Project> p(new Project());
    RefT<Body> b = add(p->bodies);
    ReplaceLog log(p->bodies);
    destroy({});
    // A list with nothing but an empty reference counts as empty: nothing is removed and no
    // replacement is signalled.
    destroy({PtrT<KObject>()});
    EXPECT_EQ(p->bodies.getNum(), 1u);
    EXPECT_TRUE(log.calls.empty());
}

TEST(Destroy, ThreeBodiesLeaveInOneReplacement) {
    RefT<Project> p(new Project());
    std::vector<RefT<Body>> bodies;
    for (int i = 0; i < 9; ++i) bodies.push_back(add(p->bodies));
    ReplaceLog log(p->bodies);
    // Given out of order and with one body twice. The positions are 2, 5 and 7, so a single
    // replacement covers 2 to 7, six old entries, and puts back 3, 4 and 6.
    destroy({ptr(bodies[7]), ptr(bodies[2]), ptr(bodies[5]), ptr(bodies[2])});
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(std::uint64_t(2), std::uint64_t(6)));
    const std::vector<Ko::Class*> want = {bodies[0].get(), bodies[1].get(), bodies[3].get(),
                                          bodies[4].get(), bodies[6].get(), bodies[8].get()};
    EXPECT_EQ(listed(p->bodies), want);
    EXPECT_FALSE(bodies[5]->project.get());
    // The bodies behind the gap have moved up, and each must know its new position.
    for (std::uint64_t i = 0; i < p->bodies.getNum(); ++i) EXPECT_EQ(p->bodies.get(i)->getI(), i);
}

TEST(Destroy, RemovePositionsKeepsTheOthersInOrder) {
    RefT<Project> p(new Project());
    std::vector<RefT<Body>> b;
    for (int i = 0; i < 8; ++i) b.push_back(add(p->bodies));
    ReplaceLog log(p->bodies);
    // The span runs from the first to the last position, 2 to 6. These five entries are replaced
    // by the two that stay, 3 and 4.
    Destroy::removePositions(p->bodies, {2, 5, 6});
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(std::uint64_t(2), std::uint64_t(5)));
    const std::vector<Ko::Class*> want = {b[0].get(), b[1].get(), b[3].get(), b[4].get(), b[7].get()};
    EXPECT_EQ(listed(p->bodies), want);
}

// Bodies A to F with the current bit (C, F) and the library bits (F, A) and
// (F, D): whichever bodies leave, by destroy, by move or by one replacement
// of the range they span, every bit between the bodies that stay is kept.
TEST(Destroy, BodiesThatStayKeepTheirCollisionSettings) {
    enum class How { Destroy, Move, Replace };
    // The sets take away bodies with and without bits, next to each other and apart, and at both
    // ends of the list.
    const std::vector<std::vector<int>> removals = {{1, 4}, {0, 5}, {0, 4}, {1, 2, 3}, {2, 5}};
    for (How how : {How::Destroy, How::Move, How::Replace})
        for (const std::vector<int>& removed : removals) {
            RefT<Project> p(new Project()), other(new Project());
            std::vector<RefT<Body>> b;
            for (int i = 0; i < 6; ++i) b.push_back(add(p->bodies));
            {
                // The manager has to end with this block, since the matrices stay locked while it
                // lives.
                VCDMatrixManager mgr(*p);
                mgr.set(2, 5, true);
                mgr.setLib(5, 0, true);
                mgr.setLib(5, 3, true);
                mgr.commit();
            }
            // Both matrices are copied by value before anything leaves, because the project's own
            // ones shrink with its bodies.
            const Ko::MatrixT<bool> cur = p->getVCDMatrix(), lib = p->getLibVCDMatrix();
            std::vector<PtrT<KObject>> gone;
            for (int i : removed) gone.push_back(ptr(b[std::size_t(i)]));
            if (how == How::Destroy) {
                destroy(gone);
            } else if (how == How::Move) {
                CopyPtrMap map;
                DeferredActions actions;
                move(Objects(gone.begin(), gone.end()), other, map, actions);
                // The move only collects its checks, so they are run here to complete it.
                for (const auto& a : actions) a();
            } else {
                const std::uint64_t lo = std::uint64_t(removed.front()), hi = std::uint64_t(removed.back());
                Objects kept;
                for (std::uint64_t i = lo; i <= hi; ++i)
                    if (std::find(removed.begin(), removed.end(), int(i)) == removed.end()) kept.push_back(ref(b[i]));
                // For {1, 4} this replaces four entries from position 1 by the bodies 2 and 3.
                // They leave and return in one step, and their bits must survive that.
                p->bodies.replace(lo, hi - lo + 1, kept);
            }
            const std::string what = std::to_string(int(how)) + ": " + ::testing::PrintToString(removed);
            ASSERT_EQ(p->bodies.getNum(), 6 - removed.size()) << what;
            for (std::uint64_t x = 0; x < 6; ++x)
                for (std::uint64_t y = 0; y < 6; ++y) {
                    // Bodies that left are skipped: a destroyed one has no project any more and a
                    // moved one belongs to `other`.
                    if (b[x]->project.get().getClass() != p.get() || b[y]->project.get().getClass() != p.get())
                        continue;
                    // Old positions are looked up in the saved matrix, present ones in the
                    // project. With {1, 4} gone, bodies 2 and 5 stand at 1 and 3, so the bit from
                    // (2,5) is expected at (1,3).
                    EXPECT_EQ(p->getVCDMatrix().get(b[x]->getI(), b[y]->getI()), cur.get(x, y)) << what << x << y;
                    EXPECT_EQ(p->getLibVCDMatrix().get(b[x]->getI(), b[y]->getI()), lib.get(x, y)) << what << x << y;
                }
        }
}

TEST(Destroy, PrototypeGoesWithItsLastUser) {
    struct Case {
        const char* what;
        int bodies;       // bodies that show the prototype
        bool usedByTrack; // a track populate uses it too
        bool protoSurvives;
    };
    const Case cases[] = {
        {"shared by another body", 2, false, true},
        {"last body", 1, false, false},
        {"last body, used by a populate", 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RefT<Project> p(new Project());
        RefT<BodyProto> proto = add(p->bodyProtos);
        std::vector<RefT<Body>> users;
        for (int i = 0; i < c.bodies; ++i) {
            users.push_back(add(p->bodies));
            users.back()->bodyProto.set(ptr(proto));
        }
        RefT<TrackExtrude> ext(new TrackExtrude());
        // The populate is in no track and no project, yet its link alone is enough to keep the
        // prototype.
        if (c.usedByTrack) ext->bodyProto.set(ptr(proto));
        destroy({ptr(users[0])});
        EXPECT_EQ(p->bodyProtos.getNum(), c.protoSurvives ? 1u : 0u);
        // The prototype can still be read after it left the project, because the local reference
        // holds it. Its list of users must have lost the destroyed body in every case.
        EXPECT_EQ(proto->bodies.getNum(), std::uint64_t(c.bodies - 1));
        EXPECT_EQ(p->bodies.getNum(), std::uint64_t(c.bodies - 1));
    }
}

TEST(Destroy, GraphicsStateTakesWhatOnlyItUses) {
    RefT<Project> p(new Project());
    RefT<Material> shared = add(p->materials), own = add(p->materials);
    RefT<Texture> tex = add(p->textures);
    RefT<GState> gone = add(p->gStates), other = add(p->gStates);
    gone->frontMaterial.set(ptr(shared));
    gone->backMaterial.set(ptr(own));
    gone->texture.set(ptr(tex));
    // This second use is what saves `shared`. `own` and the texture have no user but `gone` and go
    // with it.
    other->frontMaterial.set(ptr(shared));
    destroy({ptr(gone)});
    EXPECT_EQ(listed(p->gStates), std::vector<Ko::Class*>{other.get()});
    EXPECT_EQ(listed(p->materials), std::vector<Ko::Class*>{shared.get()});
    EXPECT_EQ(p->textures.getNum(), 0u);
    // Down from two users to one: the destroyed state must also leave the list of the material
    // that stays.
    EXPECT_EQ(shared->gStates.getNum(), 1u);
    EXPECT_FALSE(own->project.get());
}

TEST(Destroy, OperationTakesItsFreeBuffersOnly) {
    RefT<Project> p(new Project());
    RefT<Body> carrier = add(p->bodies);
    RefT<Buffer> free = add(p->buffers), held = add(p->buffers);
    // A buffer with a resource belongs to that resource and stays when the operation goes. The
    // other buffer has none and counts as free.
    held->resource.set(ptr(carrier));
    RefT<Transfer> t = add(p->operations);
    RefT<Sink> sink = add(p->operations);
    t->inBuf.set(ptr(held));
    t->outBuf.set(ptr(free));
    // A second operation uses the free buffer too. That does not save it: the buffer goes and this
    // link is cut, as the last check shows.
    sink->inBuf.set(ptr(free));
    destroy({ptr(t)});
    EXPECT_EQ(listed(p->operations), std::vector<Ko::Class*>{sink.get()});
    EXPECT_EQ(listed(p->buffers), std::vector<Ko::Class*>{held.get()});
    EXPECT_EQ(held->outOps.getNum(), 0u);
    EXPECT_EQ(held->resource.get().getClass(), carrier.get());
    EXPECT_FALSE(sink->inBuf.get());
}

TEST(Destroy, SceneObjectTakesItsSubtree) {
    RefT<Project> p(new Project());
    RefT<Object> root = add(p->objects), child = add(p->objects), keep = add(p->objects);
    root->children.add(ptr(child));
    RefT<Body> b = add(p->bodies);
    // The body hangs on the child, not on the root, so it is reached only by going down the tree.
    // The joint follows from the body, and the state from the joint.
    b->object.set(ptr(child));
    RefT<Body> other = add(p->bodies);
    RefT<JointFix> j = add(p->joints);
    j->body1.set(ptr(b));
    j->body2.set(ptr(other));
    RefT<State> s(new State());
    j->states.add(ref(s));
    destroy({ptr(root)});
    EXPECT_EQ(listed(p->objects), std::vector<Ko::Class*>{keep.get()});
    EXPECT_EQ(listed(p->bodies), std::vector<Ko::Class*>{other.get()});
    EXPECT_EQ(p->joints.getNum(), 0u);
    // The body at the other end stays, but it must not keep a link to the destroyed joint.
    EXPECT_EQ(other->joints.getNum(), 0u);
    EXPECT_EQ(j->states.getNum(), 0u);
}

TEST(Destroy, TrackTakesSegmentsAndPopulates) {
    RefT<Project> p(new Project());
    RefT<Track> t = add(p->bodies);
    t->segments.add(ref(RefT<TrackLine>(new TrackLine(Ko::Vector3T<double>(1, 0, 0)))));
    RefT<BodyProto> proto = add(p->bodyProtos);
    RefT<TrackExtrude> ext(new TrackExtrude());
    t->extrudes.add(ref(ext));
    ext->bodyProto.set(ptr(proto));
    RefT<Frame> f(new Frame());
    t->frames.add(ref(f));
    destroy({ptr(t)});
    EXPECT_EQ(p->bodies.getNum(), 0u);
    EXPECT_EQ(t->segments.getNum(), 0u);
    // The populate was the prototype's only user. Once it goes with the track, the prototype has
    // none left and goes as well.
    EXPECT_EQ(p->bodyProtos.getNum(), 0u);
    EXPECT_EQ(t->extrudes.getNum(), 0u);
    EXPECT_FALSE(ext->bodyProto.get());
    EXPECT_FALSE(f->refCS.get());
}

TEST(Destroy, OnlyTheFirstProjectMet) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Body> a = add(p->bodies);
    RefT<Track> foreign = add(q->bodies);
    foreign->segments.add(ref(RefT<TrackLine>(new TrackLine(Ko::Vector3T<double>(1, 0, 0)))));
    RefT<Frame> f(new Frame());
    foreign->frames.add(ref(f));
    // `a` comes first, so its project p becomes the one this run works on. With the track in front
    // it would be q.
    destroy({ptr(a), ptr(foreign), ptr(f)});
    EXPECT_EQ(p->bodies.getNum(), 0u);
    // The track of the other project keeps everything; a frame has no
    // project test and leaves its body wherever that lies.
    EXPECT_EQ(q->bodies.getNum(), 1u);
    EXPECT_EQ(foreign->segments.getNum(), 1u);
    EXPECT_EQ(foreign->frames.getNum(), 0u);
}

TEST(Destroy, FrameGivenAloneLeavesItsBody) {
    RefT<Project> p(new Project());
    RefT<Body> b = add(p->bodies);
    RefT<Frame> f(new Frame()), g(new Frame());
    b->frames.add(ref(f));
    b->frames.add(ref(g));
    RefT<Buffer> buf = add(p->buffers);
    // The buffer's resource is the frame itself, so it goes with the frame, and the match is
    // cleared too. The second frame shows that the body loses nothing else.
    buf->resource.set(ptr(f));
    RefT<FrameMatch> m(new FrameMatch());
    f->matches.add(ref(m));
    destroy({ptr(f)});
    EXPECT_EQ(listed(b->frames), std::vector<Ko::Class*>{g.get()});
    EXPECT_EQ(p->buffers.getNum(), 0u);
    EXPECT_EQ(f->matches.getNum(), 0u);
}

TEST(Destroy, RegisteredFunctionsRunLastAndCanBeHidden) {
    RefT<Project> p(new Project());
    RefT<JointFix> j = add(p->joints);
    RefT<Body> b = add(p->bodies);
    std::vector<std::pair<Ko::Class*, std::uint64_t>> calls; // object, bodies left when called
    // The number of bodies is noted at the time of the call. It is 0 below although the joint was
    // given first, so the function ran after the built-in removals.
    regDestroy(Joint::classInfo, [&](const RefT<KObject>& obj) { calls.emplace_back(obj.get(), p->bodies.getNum()); });
    destroy({ptr(j), ptr(b)});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(static_cast<Ko::Class*>(j.get()), std::uint64_t(0)));
    // A registered function takes the place of the built-in rules. This one removes nothing, so
    // the joint is still in its list.
    EXPECT_EQ(p->joints.getNum(), 1u);
    // An empty function for the derived class gives it the built-in rules.
    regDestroy(JointFix::classInfo, {});
    // The same joint can be destroyed again because it never left the project. This time the
    // built-in rules apply and the call count stays at 1.
    destroy({ptr(j)});
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(p->joints.getNum(), 0u);
    // A second registration replaces the first.
    int second = 0;
    regDestroy(JointFix::classInfo, [&](const RefT<KObject>&) { ++second; });
    RefT<JointFix> k = add(p->joints);
    destroy({ptr(k)});
    EXPECT_EQ(second, 1);
    // Both functions refer to locals of this test, so both entries are emptied before it ends.
    regDestroy(JointFix::classInfo, {});
    regDestroy(Joint::classInfo, {});
}

TEST(Destroy, RefusedCutStillFinishesTheRunBeforeTheError) {
    RefT<Project> p(new Project());
    RefT<Object> o = add(p->objects);
    RefT<Body> refused = add(p->bodies), keep = add(p->bodies), gone = add(p->bodies);
    RefT<BodyProto> proto = add(p->bodyProtos);
    gone->bodyProto.set(ptr(proto));
    refused->object.set(ptr(o));
    RefT<JointFix> j = add(p->joints);
    j->body1.set(ptr(refused));
    j->body2.set(ptr(keep));
    // The scene object refuses the first change of its bodies (a reader
    // holds it while the run collects), then gives way.
    int refusals = 1;
    Ko::Signal::Connection veto = o->bodies.sigCanReplace.connect([&](const MFieldPtrDblLink::SigCanReplaceData& d) {
        // A change that removes nothing passes without using up the refusal, since numOld is
        // tested first. The first real removal makes refusals go from 1 to 0 and throws; later
        // ones find it at 0 or below and pass.
        if (d.numOld && refusals-- > 0) throw std::runtime_error("locked");
    });
    EXPECT_THROW(destroy({ptr(refused), ptr(gone)}), std::runtime_error);
    // The slot refers to `refusals` and must not be called once the test is over.
    veto.disconnect();
    // Everything collected left, with every relation cut on both sides.
    EXPECT_EQ(listed(p->bodies), std::vector<Ko::Class*>{keep.get()});
    // `keep` stood at position 1 between the two that left. Its new position shows that the list
    // was renumbered in spite of the error.
    EXPECT_EQ(keep->getI(), 0u);
    EXPECT_FALSE(refused->project.get());
    EXPECT_FALSE(refused->object.get());
    EXPECT_EQ(o->bodies.getNum(), 0u);
    EXPECT_EQ(p->joints.getNum(), 0u);
    EXPECT_EQ(keep->joints.getNum(), 0u);
    EXPECT_FALSE(gone->project.get());
    EXPECT_EQ(p->bodyProtos.getNum(), 0u);
}

TEST(Destroy, ContextFinishesAtItsEnd) {
    RefT<Project> p(new Project());
    RefT<Body> a = add(p->bodies), b = add(p->bodies);
    {
        std::vector<PtrT<KObject>> objs{ptr(a)};
        Destroy::Context ctx(objs.begin(), objs.end());
        // Objects can be added after construction and are handled in the same run as those from
        // the range.
        ctx.add(ref(b));
        // Both bodies are still listed while the context lives; so far they are only collected.
        EXPECT_EQ(p->bodies.getNum(), 2u);
        EXPECT_EQ(ctx.getProject(), p);
    }
    EXPECT_EQ(p->bodies.getNum(), 0u);
}

} // namespace
