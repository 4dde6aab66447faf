// Moving objects between projects: the importer's series of moves, what
// follows a moved object, copies in place of shared objects, the deferred
// link checks and the collision settings carried over.
#include "CopyFixtures.h"

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/Ctrl.h>
#include <koTesuKest/automation/CtrlTrackConnect.h>
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/edit/Move.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackPopulate.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Object.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace Ko::Tesu::Kest;
using namespace CopyTest;

// Moves objects between small projects and checks what came along, what was copied and which links
// were cut. A move takes a map and a list of deferred actions that a series of moves can share;
// the link checks wait in that list until it is run, so objects arriving in a later move can still
// keep their links. Tests of a single move use a helper that does both steps, while the others
// call move themselves to look at the state in between or to extend the series. The collision
// tests set matrix bits by body position and look them up again at the new positions.
void runAll(DeferredActions& actions) {
    for (const auto& a : actions) a();
    // Emptied after running, so that a second run of the same list does not repeat its actions.
    actions.clear();
}

// Map and actions live for this one call, so nothing is remembered between two calls. A test that
// needs a series has to call move with shared ones and run the actions after the last move.
Objects moveAndFinish(const Objects& objs, const RefT<Project>& target) {
    CopyPtrMap map;
    DeferredActions actions;
    Objects r = move(objs, target, map, actions);
    runAll(actions);
    return r;
}

// Sets the single bit (i, j) and not its mirror (j, i); i and j are positions in the project's
// list of bodies. The manager is gone on return, so the matrix is free for the next change.
void setVCD(Project& p, std::uint64_t i, std::uint64_t j, bool lib) {
    VCDMatrixManager mgr(p);
    if (lib)
        mgr.setLib(i, j, true);
    else
        mgr.set(i, j, true);
    mgr.commit();
}

TEST(Move, ImporterSeriesKeepsTheBuffersOfItsOperations) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<Body> existing = add(dst->bodies);
    // A resource with a body that carries a buffer, a product, and a
    // process whose pick takes from the buffer and places into a free one.
    RefT<Object> resource = add(src->objects), product = add(src->objects);
    RefT<Body> station = add(src->bodies);
    // Nothing names the station in the moves below; it comes along because it belongs to the
    // resource.
    station->object.set(ptr(resource));
    RefT<Body> part = add(src->bodies);
    part->object.set(ptr(product));
    RefT<Buffer> in = add(src->buffers), out = add(src->buffers);
    in->resource.set(ptr(station));
    RefT<Process> process = add(src->operations);
    RefT<Pick> pick = add(src->operations);
    process->operations.add(ptr(pick));
    pick->inBufs.add(ptr(in));
    // This buffer has no resource, so the pick is its one way into the target.
    pick->outBuf.set(ptr(out));

    CopyPtrMap map;
    // One list for all three moves. Run after the first, its checks would find the pick still in
    // the source and cut it from the buffer.
    DeferredActions actions;
    Objects r1 = move({ref(resource)}, dst, map, actions);
    Objects r2 = move({ref(product)}, dst, map, actions);
    Objects r3 = move({ref(process)}, dst, map, actions);
    runAll(actions);

    // Just the objects asked for are returned; those that follow them are not listed.
    ASSERT_EQ(r1.size() + r2.size() + r3.size(), 3u);
    EXPECT_EQ(r1[0], ref(resource));
    EXPECT_EQ(r3[0], ref(process));
    // The followers are of different classes, so they are gathered as their common base and cast
    // back to ask for the project.
    for (Ko::Class* obj : {static_cast<Ko::Class*>(resource.get()), static_cast<Ko::Class*>(station.get()),
                           static_cast<Ko::Class*>(part.get()), static_cast<Ko::Class*>(in.get()),
                           static_cast<Ko::Class*>(out.get()), static_cast<Ko::Class*>(pick.get())}) {
        auto* dc = dynamic_cast<DataClass*>(obj);
        EXPECT_EQ(dc->getProject().get(), static_cast<DataClass*>(dst.get()));
    }
    EXPECT_EQ(src->bodies.getNum() + src->buffers.getNum() + src->operations.getNum(), 0u);
    // The buffers were moved before the pick, and still serve it.
    ASSERT_EQ(in->outOps.getNum(), 1u);
    EXPECT_EQ(in->outOps.get(0).get(), pick.get());
    ASSERT_EQ(out->inOps.getNum(), 1u);
    EXPECT_EQ(pick->inBufs.getNum(), 1u);
    EXPECT_EQ(pick->outBuf.get().getClass(), out.get());
    EXPECT_EQ(in->resource.get().getClass(), station.get());
    // Bodies join behind what the target held.
    EXPECT_EQ(dst->bodies.get(0).get(), existing.get());
    EXPECT_EQ(station->getI(), 1u);
    EXPECT_EQ(part->getI(), 2u);
}

TEST(Move, BufferLosesOperationsThatStayBehind) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<Buffer> buf = add(src->buffers);
    RefT<Sink> sink = add(src->operations);
    sink->inBuf.set(ptr(buf));
    RefT<Body> b = add(src->bodies);
    RefT<Frame> f(new Frame());
    b->frames.add(ref(f));
    buf->resource.set(ptr(f));
    moveAndFinish({ref(buf)}, dst);
    EXPECT_EQ(buf->project.get().getClass(), dst.get());
    // Both sides of the link have to go: the buffer forgets the sink, and the sink forgets the
    // buffer.
    EXPECT_EQ(buf->outOps.getNum(), 0u);
    EXPECT_FALSE(sink->inBuf.get());
    // Its frame sits on a body that stays.
    EXPECT_FALSE(buf->resource.get());
}

TEST(Move, JointFollowsItsBodyAndLosesTheOneThatStays) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<Body> moved = add(src->bodies), stays = add(src->bodies);
    RefT<JointRevolute> j = add(src->joints);
    j->body1.set(ptr(stays));
    j->body2.set(ptr(moved));
    CopyPtrMap map;
    DeferredActions actions;
    Objects r = move({ref(moved)}, dst, map, actions);
    // The joint changed project with its body but is not part of the result.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(j->project.get().getClass(), dst.get());
    // Until the actions ran, the link into the source is still there.
    EXPECT_EQ(j->body1.get().getClass(), stays.get());
    runAll(actions);
    EXPECT_FALSE(j->body1.get());
    EXPECT_EQ(j->body2.get().getClass(), moved.get());
    // Cutting the joint's end also clears the entry the staying body held for it.
    EXPECT_EQ(stays->joints.getNum(), 0u);
}

TEST(Move, SharedPrototypeIsCopiedOnceAndStays) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<BodyProto> proto = add(src->bodyProtos);
    RefT<Body> a = add(src->bodies), b = add(src->bodies), c = add(src->bodies);
    for (const RefT<Body>& body : {a, b, c}) body->bodyProto.set(ptr(proto));
    // Both bodies go in one call and so share one map, which is why the second finds the copy made
    // for the first.
    moveAndFinish({ref(a), ref(b)}, dst);
    ASSERT_EQ(dst->bodyProtos.getNum(), 1u);
    Ko::Class* copy = dst->bodyProtos.get(0).get();
    EXPECT_NE(copy, proto.get());
    EXPECT_EQ(a->bodyProto.get().getClass(), copy);
    EXPECT_EQ(b->bodyProto.get().getClass(), copy);
    EXPECT_EQ(c->bodyProto.get().getClass(), proto.get());
    // The body that stayed still uses the original, so the original may not be moved away or
    // emptied.
    EXPECT_EQ(proto->bodies.getNum(), 1u);
    EXPECT_EQ(src->bodyProtos.getNum(), 1u);
    // A prototype already in the target is kept as it is.
    RefT<Body> d = add(src->bodies);
    // The body is still in the source while its prototype is already in the target, so there is
    // nothing to copy.
    d->bodyProto.set(ptr(dst->bodyProtos.get(0)));
    moveAndFinish({ref(d)}, dst);
    EXPECT_EQ(dst->bodyProtos.getNum(), 1u);
    EXPECT_EQ(d->bodyProto.get().getClass(), copy);
}

TEST(Move, LinkChecksCutOnlyWhatStaysBehind) {
    struct Case {
        const char* what;
        bool trackToo;
    };
    for (const Case c : {Case{"controller alone", false}, Case{"controller with its track", true}}) {
        SCOPED_TRACE(c.what);
        RefT<Project> src(new Project()), dst(new Project());
        RefT<Track> track = add(src->bodies);
        RefT<CtrlConveyor> conv = add(src->actions);
        conv->track.set(ptr(track));
        CopyPtrMap map;
        DeferredActions actions;
        move({ref(conv)}, dst, map, actions);
        // The track arrives after its controller. The link survives because its check has not run
        // yet; checked during the first move, it would have been cut.
        if (c.trackToo) move({ref(track)}, dst, map, actions);
        runAll(actions);
        EXPECT_EQ(conv->track.get().getClass(), c.trackToo ? track.get() : nullptr);
    }
}

TEST(Move, TrackConnectionKeepsTheEndsOfItsMovedTrack) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<Track> track = add(src->bodies), other = add(src->bodies);
    RefT<CtrlTrackMatch> ctrl = add(src->actions);
    RefT<TrackEnd> mine(new TrackEnd()), foreign(new TrackEnd());
    ctrl->trackEnds.add(ref(mine));
    ctrl->trackEnds.add(ref(foreign));
    mine->track.set(ptr(track));
    foreign->track.set(ptr(other));
    CopyPtrMap map;
    DeferredActions actions;
    // Both in one call, with the controller first, so its ends are handled before their track has
    // arrived.
    move({ref(ctrl), ref(track)}, dst, map, actions);
    // The bodies changed project without ever being without one.
    EXPECT_EQ(ctrl->trackEnds.getNum(), 2u);
    runAll(actions);
    // The end on the track that stayed lost its track, and the controller
    // dropped it.
    ASSERT_EQ(ctrl->trackEnds.getNum(), 1u);
    EXPECT_EQ(ctrl->trackEnds.get(0).get(), mine.get());
    EXPECT_EQ(mine->track.get().getClass(), track.get());
    EXPECT_FALSE(foreign->track.get());
    EXPECT_EQ(track->project.get().getClass(), dst.get());
    EXPECT_EQ(other->project.get().getClass(), src.get());
    // It stood at 1 behind the moved track and has closed up to 0.
    EXPECT_EQ(other->getI(), 0u);
}

TEST(Move, SetValueKeepsOnlyNodesOfTheTarget) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<Body> body = add(src->bodies), other = add(src->bodies);
    RefT<Frame> f(new Frame());
    body->frames.add(ref(f));
    RefT<CtrlSetValue> set = add(src->actions);
    set->nodes.add(ptr(body));
    set->nodes.add(ptr(f));
    set->nodes.add(ptr(other));
    CopyPtrMap map;
    DeferredActions actions;
    move({ref(set), ref(body)}, dst, map, actions);
    runAll(actions);
    // The frame is dropped as well as the body that stayed, although the frame's own body moved.
    ASSERT_EQ(set->nodes.getNum(), 1u);
    EXPECT_EQ(set->nodes.get(0).get(), body.get());
}

TEST(Move, ObjectsThatAreNeverMovedAreLeftOut) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<Library> lib(new Library());
    RefT<FilePath> fp(new FilePath());
    RefT<KObject> plain(new KObject());
    RefT<Body> b = add(src->bodies);
    int signals = 0;
    // Counts changes of the collision matrix; a move without objects must not cause one.
    Ko::Signal::Connection c = dst->sigVCDMat.connect([&](const Ko::SigVoidData&) { ++signals; });
    EXPECT_TRUE(moveAndFinish({}, dst).empty());
    EXPECT_EQ(signals, 0);
    // Projects, libraries, file paths and null entries drop out of the result. The plain object
    // stays in it, and the body named twice is returned twice but joins the target once. The order
    // of the input is kept.
    Objects r = moveAndFinish({ref(src), ref(lib), ref(fp), RefT<KObject>(), plain, ref(b), ref(b)}, dst);
    c.disconnect();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], plain);
    EXPECT_EQ(r[1], ref(b));
    EXPECT_EQ(r[2], ref(b));
    EXPECT_EQ(dst->bodies.getNum(), 1u);
}

TEST(Move, CollisionSettingsComeFromTheFirstSourceOnly) {
    RefT<Project> p1(new Project()), p2(new Project()), dst(new Project());
    RefT<Body> stay = add(p1->bodies), a = add(p1->bodies), b = add(p1->bodies);
    RefT<Body> c = add(p2->bodies);
    RefT<Body> old = add(dst->bodies);
    setVCD(*p1, 1, 2, false); // a with b
    setVCD(*p1, 2, 1, true);  // b with a, library matrix
    setVCD(*p1, 0, 1, false); // stay with a: not carried over
    // The second source's body is set against itself; this must not reach the target.
    setVCD(*p2, 0, 0, false);
    int signals = 0;
    Ko::Signal::Connection conn = dst->sigVCDMat.connect([&](const Ko::SigVoidData&) { ++signals; });
    // Body b comes first, which makes p1 the source whose settings count. The order also differs
    // from that in p1, so a copy by old position would land on the wrong pairs.
    moveAndFinish({ref(b), ref(c), ref(a)}, dst);
    conn.disconnect();
    ASSERT_EQ(dst->bodies.getNum(), 4u);
    // Read after the move, since the new positions depend on the order in which the bodies joined.
    const std::uint64_t ia = a->getI(), ib = b->getI(), ic = c->getI();
    EXPECT_TRUE(dst->getVCDMatrix().get(ia, ib));
    EXPECT_FALSE(dst->getVCDMatrix().get(ib, ia));
    EXPECT_TRUE(dst->getLibVCDMatrix().get(ib, ia));
    EXPECT_FALSE(dst->getVCDMatrix().get(ic, ic));
    // Position 0 is the target's old body. The source bit (0, 1) between stay and a must not turn
    // up as a setting between old and a.
    EXPECT_FALSE(dst->getVCDMatrix().get(0, ia));
    // One change of the list, one end of the matrix manager.
    EXPECT_EQ(signals, 2);
    EXPECT_EQ(old->getI(), 0u);
    EXPECT_EQ(stay->getI(), 0u);
    EXPECT_FALSE(p1->getVCDMatrix().get(0, 0));
}

// Settings between moved bodies that stand far apart in a source of more
// bodies than a word has bits, moved in another order into a project with
// settings of its own: each pair of moved bodies takes its source bits, in
// both matrices; every other bit of the target stays as it was or false.
TEST(Move, SettingsBetweenScatteredBodiesAreCarriedBitForBit) {
    RefT<Project> src(new Project()), dst(new Project());
    std::vector<RefT<Body>> bodies;
    for (int i = 0; i < 150; ++i) bodies.push_back(add(src->bodies));
    for (int i = 0; i < 70; ++i) RefT<Body> old = add(dst->bodies);
    // A fixed seed gives the same pattern in each run, so a failing pair can be looked up again.
    std::mt19937 rng(3);
    {
        VCDMatrixManager m(*src);
        for (std::uint64_t i = 0; i < 150; ++i)
            for (std::uint64_t j = 0; j < 150; ++j) {
                if (rng() % 4 == 0) m.set(i, j, true);
                if (rng() % 5 == 0) m.setLib(i, j, true);
            }
        m.commit();
    }
    {
        VCDMatrixManager m(*dst);
        for (std::uint64_t i = 0; i < 70; ++i) m.set(i, (i * 7) % 70, true);
        m.commit();
    }
    // Copies, not references: the move takes bodies out of the source and changes the target, so
    // the state before it has to be kept for the comparison.
    const Ko::MatrixT<bool> before = src->getVCDMatrix(), beforeLib = src->getLibVCDMatrix();
    const Ko::MatrixT<bool> dstBefore = dst->getVCDMatrix();
    Objects moved;
    std::vector<std::uint64_t> from;
    // Both ends of the list, positions on either side of the 64-bit steps (64, 65, 127, 128) and
    // two between, deliberately unsorted.
    for (std::uint64_t i : {149u, 3u, 64u, 65u, 0u, 127u, 128u, 90u}) {
        moved.push_back(ref(bodies[i]));
        from.push_back(i);
    }
    moveAndFinish(moved, dst);
    ASSERT_EQ(dst->bodies.getNum(), 78u);
    const Ko::MatrixT<bool>& cur = dst->getVCDMatrix();
    const Ko::MatrixT<bool>& lib = dst->getLibVCDMatrix();
    // Maps a position in the target to the one the body had in the source. NoIndex marks the 70
    // bodies that were there before.
    std::vector<std::uint64_t> source(78, Ko::Kest::NoIndex);
    for (std::size_t k = 0; k < moved.size(); ++k) source[bodies[from[k]]->getI()] = from[k];
    for (std::uint64_t i = 0; i < 78; ++i)
        for (std::uint64_t j = 0; j < 78; ++j) {
            const bool carried = source[i] != Ko::Kest::NoIndex && source[j] != Ko::Kest::NoIndex;
            const bool old = i < 70 && j < 70;
            // Two moved bodies take the source bit, two old ones keep theirs, and a mixed pair is
            // false. Testing old first also keeps the lookup inside the 70 rows of the earlier
            // matrix.
            ASSERT_EQ(cur.get(i, j), carried ? before.get(source[i], source[j]) : old && dstBefore.get(i, j))
                << i << ", " << j;
            // The target had no library settings of its own, so a bit here can come from the
            // source alone.
            ASSERT_EQ(lib.get(i, j), carried && beforeLib.get(source[i], source[j])) << i << ", " << j;
        }
}

TEST(Move, FromALibraryBothMatricesTakeItsMatrix) {
    RefT<Library> lib(new Library());
    RefT<Project> dst(new Project());
    RefT<Body> a = add(lib->bodies), b = add(lib->bodies);
    setVCD(*lib, 0, 1, false);
    // Set through the library call, and expected not to show up in the target: its library matrix
    // takes the bit (0, 1) set above instead.
    setVCD(*lib, 1, 0, true);
    moveAndFinish({ref(a), ref(b)}, dst);
    EXPECT_TRUE(dst->getVCDMatrix().get(a->getI(), b->getI()));
    EXPECT_TRUE(dst->getLibVCDMatrix().get(a->getI(), b->getI()));
    EXPECT_FALSE(dst->getLibVCDMatrix().get(b->getI(), a->getI()));
}

TEST(Move, LockedTargetMatrixFailsAfterTheObjectsMoved) {
    RefT<Project> src(new Project()), dst(new Project());
    RefT<Body> a = add(src->bodies);
    setVCD(*src, 0, 0, false);
    CopyPtrMap map;
    DeferredActions actions;
    // An open manager holds the target's matrix, so the move cannot open its own.
    VCDMatrixManager holder(*dst);
    EXPECT_THROW(move({ref(a)}, dst, map, actions), ErrorClassLocked);
    // The failure comes after the body has changed project and is not undone, so a caller who
    // catches the error finds the object in the target without its settings.
    EXPECT_EQ(a->project.get().getClass(), dst.get());
    EXPECT_EQ(a->getI(), 0u);
}

TEST(Move, IntoItsOwnProjectChangesNothing) {
    RefT<Project> p(new Project());
    RefT<BodyProto> proto = add(p->bodyProtos);
    RefT<Body> a = add(p->bodies);
    a->bodyProto.set(ptr(proto));
    RefT<Object> o = add(p->objects);
    int signals = 0;
    Ko::Signal::Connection conn = p->sigVCDMat.connect([&](const Ko::SigVoidData&) { ++signals; });
    // Both objects are still returned, but no signal is sent and the prototype is not copied,
    // since it is already where it belongs.
    Objects r = moveAndFinish({ref(a), ref(o)}, p);
    conn.disconnect();
    EXPECT_EQ(r.size(), 2u);
    EXPECT_EQ(signals, 0);
    EXPECT_EQ(p->bodyProtos.getNum(), 1u);
    EXPECT_EQ(a->bodyProto.get().getClass(), proto.get());
}

// A process may list itself, or two processes each other: each is moved
// once and keeps its operations.
TEST(Move, ProcessesThatListThemselvesMoveOnce) {
    for (bool pair : {false, true}) {
        RefT<Project> src(new Project()), dst(new Project());
        RefT<Process> a = add(src->operations);
        // Without a pair b is a itself, so the next line makes the process list itself; with a
        // pair the two lists form a ring. Following either without noting what was visited would
        // not end.
        RefT<Process> b = pair ? RefT<Process>(add(src->operations)) : a;
        a->operations.add(ptr(b));
        if (pair) b->operations.add(ptr(a));
        Objects r = moveAndFinish({ref(a)}, dst);
        // Only the process named is returned; its partner moves with it, as the counts below show.
        ASSERT_EQ(r, Objects{ref(a)}) << pair;
        EXPECT_EQ(src->operations.getNum(), 0u) << pair;
        EXPECT_EQ(dst->operations.getNum(), pair ? 2u : 1u) << pair;
        EXPECT_EQ(a->operations.get(0).getClass(), b.get()) << pair;
        EXPECT_EQ(b->operations.get(0).getClass(), a.get()) << pair;
    }
}

TEST(VCDSnapshot, TakesTheProjectAsItStood) {
    RefT<Project> p(new Project());
    RefT<Body> a = add(p->bodies), b = add(p->bodies);
    setVCD(*p, 0, 1, false);
    // Holds the project, its matrices and the old position of each body, which together allow a
    // bit to be found again once the bodies have left.
    Move::VCDSnapshot snap{PtrT<Project>(p)};
    EXPECT_EQ(snap.project, p);
    EXPECT_EQ(snap.oldIndices.at(PtrT<Body>(b)), 1u);
    EXPECT_TRUE(snap.positionPairs.empty());
    // Later changes of the project do not reach the snapshot.
    p->bodies.remove(0);
    EXPECT_TRUE(snap.vcdMatrix.get(0, 1));
    EXPECT_EQ(snap.vcdMatrix.getNumRows(), 2u);
    // Filled in here by hand, as the constructor leaves the pairs empty; it gives the move below
    // something to carry over.
    snap.positionPairs[1] = 4;
    Move::VCDSnapshot taken;
    // The source is read again on purpose: assigning by move has to leave it without project,
    // rows, indices and pairs, not merely in some valid state.
    taken = std::move(snap);
    EXPECT_EQ(taken.project, p);
    EXPECT_EQ(taken.positionPairs.size(), 1u);
    EXPECT_FALSE(snap.project);
    EXPECT_EQ(snap.vcdMatrix.getNumRows(), 0u);
    EXPECT_TRUE(snap.oldIndices.empty());
    EXPECT_TRUE(snap.positionPairs.empty());
    // A null project is accepted and gives a snapshot without one.
    Move::VCDSnapshot none{PtrT<Project>()};
    EXPECT_FALSE(none.project);
}

} // namespace
