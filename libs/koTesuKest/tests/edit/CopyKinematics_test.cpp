// Copies of bodies, prototypes, appearance and joints: prototypes shared or
// reused, materials pooled, geometry never duplicated, and no link of a copy
// leading into another project once the deferred checks ran.
#include "CopyFixtures.h"

#include <koTesuKest/automation/Buffer.h>
#include <koTesuKest/automation/StateBase.h>
#include <koTesuKest/edit/Copy.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/kinematics/Frame.h>
#include <koTesuKest/kinematics/JointKinds.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/model/Object.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using namespace CopyTest;
using Ko::Tesu::BufferT;
namespace Vertex = Ko::Tesu::Vertex;

// Red is the one colour part that varies in these tests. Green and blue stay at 0.5, so whether
// two materials match is decided by this argument alone.
RefT<Material> material(double red) {
    RefT<Material> m(new Material());
    m->diffuseColor.set(std::vector<double>{red, 0.5, 0.5});
    return m;
}

// The material is linked through a PtrT, which does not own it, so each test holds the material in
// a local of its own for as long as the state is in use.
RefT<GState> gState(const RefT<Material>& front) {
    RefT<GState> g(new GState());
    g->front.set(true);
    g->frontMaterial.set(ptr(front));
    return g;
}

/// A prototype with one triangle drawn in graphics state `gs`.
RefT<BodyProto> proto(const RefT<GState>& gs) {
    RefT<BodyProto> p(new BodyProto());
    // The buffers are edited through a manager on the prototype, and commit() closes the edit, so
    // it has to come after both assignments.
    BodyProto::GeoManager m(*p, "geo");
    // Nine floats make three corners, (0,0,0), (1,0,0) and (0,1,0). The indices 0, 1, 2 on the
    // next line join them into one triangle, filed under the vertex type first and the graphics
    // state second.
    m.getVtxBuffer(0) = BufferT<float>(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    m.getTriIndexBuffers()[Vertex::Type(0)][gs] = BufferT<unsigned>(std::vector<unsigned>{0, 1, 2});
    m.commit();
    return p;
}

// Appends a new body to `p` and returns an owning reference to it. An empty `bp`, passed as `{}`,
// leaves the body without a prototype.
RefT<Body> body(Project& p, const RefT<BodyProto>& bp) {
    RefT<Body> b(new Body());
    p.bodies.add(ptr(b));
    if (bp) b->bodyProto.set(ptr(bp));
    return b;
}

// The graphics state is the key of the index buffer map, so it is read from the first entry's key
// and not from its value. begin() is dereferenced unchecked: the prototype needs at least one
// index buffer of this vertex type, as those from proto() have.
const GState& firstGState(const BodyProto& p) { return *p.getTriIndexBuffers().at(Vertex::Type(0)).begin()->first; }

TEST(CopyKinematics, InsideItsProjectABodySharesItsPrototype) {
    RefT<Project> p(new Project());
    RefT<Material> m = material(0.1);
    RefT<BodyProto> bp = proto(gState(m));
    p->bodyProtos.add(ptr(bp));
    RefT<Body> b = body(*p, bp);
    RefT<Frame> f(new Frame());
    b->frames.add(ptr(f));
    RefT<Buffer> buf(new Buffer());
    // The buffer is added to the body and not to the project's list, so that list is still empty
    // when the copy starts.
    b->buffers.add(ptr(buf));
    // Source and target are the same project here. The prototype can therefore be linked as it is,
    // while frames and buffers belong to one body and have to be made anew.
    Objects c = copyObjectsAndFinish({ref(b)}, p);
    RefT<Body> cb = as<Body>(c[0]);
    EXPECT_EQ(cb->bodyProto.get(), ptr(bp));
    EXPECT_EQ(p->bodyProtos.getNum(), 1u);
    ASSERT_EQ(cb->frames.getNum(), 1u);
    EXPECT_NE(cb->frames.get(0), ref(f));
    // The frame's link back to its body must name the copied body. Left at the source, it would
    // tie the new frame to the old body.
    EXPECT_EQ(as<Frame>(cb->frames.get(0))->refCS.get(), ptr(cb));
    ASSERT_EQ(cb->buffers.getNum(), 1u);
    EXPECT_NE(cb->buffers.get(0), ptr(buf));
    EXPECT_EQ(p->buffers.getNum(), 1u); // the new buffer; the source's is held by its body only
}

TEST(CopyKinematics, AnEqualPrototypeOfTheTargetIsReused) {
    struct Case {
        const char* what;
        double red; // the target's material, against 0.1 of the source
        bool reused;
    };
    // The second case is off by 0.000005, half of the 1e-5 in its name, and still counts as equal.
    // The third is off by 0.1 and does not.
    for (const Case& k :
         {Case{"equal", 0.1, true}, Case{"within 1e-5", 0.1 + 5e-6, true}, Case{"different", 0.2, false}}) {
        SCOPED_TRACE(k.what);
        RefT<Project> p(new Project()), q(new Project());
        RefT<Material> mp = material(0.1), mq = material(k.red);
        RefT<BodyProto> bp = proto(gState(mp));
        p->bodyProtos.add(ptr(bp));
        // Both prototypes get the same triangle from proto(), so a mismatch can come only from the
        // material behind their graphics states.
        RefT<BodyProto> there = proto(gState(mq));
        q->bodyProtos.add(ptr(there));
        RefT<Body> b = body(*p, bp);
        Objects c = copyObjectsAndFinish({ref(b)}, q);
        RefT<Body> cb = as<Body>(c[0]);
        if (k.reused) {
            EXPECT_EQ(cb->bodyProto.get(), ptr(there));
            EXPECT_EQ(q->bodyProtos.getNum(), 1u);
        } else {
            EXPECT_NE(cb->bodyProto.get(), ptr(there));
            ASSERT_EQ(q->bodyProtos.getNum(), 2u);
            // The prototype already in q keeps position 0, so the new one is appended at position
            // 1.
            EXPECT_EQ(cb->bodyProto.get(), PtrT<KObject>(q->bodyProtos.get(1)));
        }
    }
}

TEST(CopyKinematics, TwoBodiesOfOnePrototypeGiveOneSharingPrototype) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Material> m = material(0.3);
    RefT<BodyProto> bp = proto(gState(m));
    p->bodyProtos.add(ptr(bp));
    RefT<Body> a = body(*p, bp), b = body(*p, bp);
    // Both bodies go through one call, so the prototype copied for the first must be found again
    // for the second. Two copies would show as a count of 2 below.
    Objects c = copyObjectsAndFinish({ref(a), ref(b)}, q);
    ASSERT_EQ(q->bodyProtos.getNum(), 1u);
    RefT<BodyProto> np{q->bodyProtos.get(0)};
    EXPECT_NE(np, bp);
    EXPECT_EQ(as<Body>(c[0])->bodyProto.get(), ptr(np));
    EXPECT_EQ(as<Body>(c[1])->bodyProto.get(), ptr(np));
    // The same pooled geometry, a new graphics state with a pooled material.
    EXPECT_EQ(&np->getVtxBuffer(0).get(), &bp->getVtxBuffer(0).get());
    const auto& idx = np->getTriIndexBuffers().at(Vertex::Type(0));
    ASSERT_EQ(idx.size(), 1u);
    EXPECT_EQ(&idx.begin()->second.get(), &bp->getTriIndexBuffers().at(Vertex::Type(0)).begin()->second.get());
    const GState& ng = firstGState(*np);
    EXPECT_NE(&ng, &firstGState(*bp));
    EXPECT_EQ(q->gStates.getNum(), 1u);
    ASSERT_EQ(q->materials.getNum(), 1u);
    EXPECT_NE(q->materials.get(0), ref(m));
    EXPECT_EQ(ng.frontMaterial.get(), PtrT<KObject>(q->materials.get(0)));
}

TEST(CopyKinematics, GStatesGetPooledMaterialsOfTheTarget) {
    RefT<Project> q(new Project());
    RefT<Material> there = material(0.7);
    q->materials.add(ptr(there));
    // This material and the two states belong to no project. It matches the one in q by its values
    // alone, being a different object.
    RefT<Material> shared = material(0.7);
    RefT<GState> g1 = gState(shared), g2 = gState(shared);
    Objects c = copyObjectsAndFinish({ref(g1), ref(g2)}, q);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_NE(c[0], c[1]);
    // The states are copied one by one although they look alike. Their materials are looked up in
    // the target, so the material count stays at 1.
    EXPECT_EQ(q->gStates.getNum(), 2u);
    EXPECT_EQ(q->materials.getNum(), 1u);
    EXPECT_EQ(as<GState>(c[0])->frontMaterial.get(), ptr(there));
    EXPECT_EQ(as<GState>(c[1])->frontMaterial.get(), ptr(there));
}

TEST(CopyKinematics, SnapAndBodyLinksIntoTheSourceProjectAreCut) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Body> a = body(*p, {}), b = body(*p, {});
    RefT<JointAttach> kept(new JointAttach()), left(new JointAttach());
    p->joints.add(ptr(kept));
    p->joints.add(ptr(left));
    kept->body1.set(ptr(a));
    kept->body2.set(ptr(b));
    kept->snapBodies.set(Ptrs{ptr(a), ptr(b)});
    // Both joints are snap joints of `a`, but only "kept" is attached to it through body1. "left"
    // has no body, so copying `a` does not bring it along and it must drop out of the copied list.
    a->snapJoints.set(Ptrs{ptr(kept), ptr(left)});
    RefT<Track> track(new Track());
    p->bodies.add(ptr(track));
    RefT<JointTrack> jt(new JointTrack());
    p->joints.add(ptr(jt));
    jt->snapTracks.set(Ptrs{ptr(track)});
    // The body's joint list takes "kept" along; b stays behind.
    Objects c = copyObjectsAndFinish({ref(a), ref(jt)}, q);
    RefT<Body> ca = as<Body>(c[0]);
    // Two joints arrive: the copy of "kept", which came along with `a`, at position 0, and the
    // copy of `jt`, which was asked for by name.
    ASSERT_EQ(q->joints.getNum(), 2u);
    RefT<JointAttach> ck{q->joints.get(0)};
    ASSERT_TRUE(ck);
    EXPECT_EQ(ck->body1.get(), ptr(ca));
    // `b` was not copied, so after the checks this end of the joint is empty instead of pointing
    // at a body of p. For the same reason the snap list shrinks from two bodies to one.
    EXPECT_FALSE(ck->body2.get());
    EXPECT_EQ(ck->snapBodies.get(), (Ptrs{ptr(ca)}));
    EXPECT_EQ(ca->snapJoints.get(), (Ptrs{ptr(ck)}));
    EXPECT_EQ(as<JointTrack>(c[1])->snapTracks.getNum(), 0u);
    // Every link of the copies stays inside q.
    EXPECT_EQ(kept->body2.get(), ptr(b));
    // The one joint is "kept" itself. A second entry would mean that the cut copy was still
    // registered at the source body.
    EXPECT_EQ(b->joints.getNum(), 1u);
}

TEST(CopyKinematics, SceneObjectTakesItsChildrenBodiesAndStates) {
    RefT<Project> p(new Project()), q(new Project());
    RefT<Ko::Tesu::Kest::Object> top(new Ko::Tesu::Kest::Object()), child(new Ko::Tesu::Kest::Object());
    p->objects.add(ptr(top));
    // The project lists both objects side by side, and the parent relation lies in `children`
    // alone. The copy has to rebuild both: two entries in q and the link between them.
    p->objects.add(ptr(child));
    top->children.add(ptr(child));
    RefT<Body> b = body(*p, {});
    top->bodies.add(ptr(b));
    RefT<State> st(new State());
    top->states.add(ptr(st));
    // Only the top object is asked for; the child, the body and the state have to be reached from
    // it.
    Objects c = copyObjectsAndFinish({ref(top)}, q);
    RefT<Ko::Tesu::Kest::Object> ct = as<Ko::Tesu::Kest::Object>(c[0]);
    ASSERT_EQ(q->objects.getNum(), 2u);
    EXPECT_EQ(q->objects.get(0), c[0]);
    ASSERT_EQ(ct->children.getNum(), 1u);
    EXPECT_EQ(ct->children.get(0), PtrT<KObject>(q->objects.get(1)));
    ASSERT_EQ(ct->bodies.getNum(), 1u);
    EXPECT_EQ(ct->bodies.get(0), PtrT<KObject>(q->bodies.get(0)));
    ASSERT_EQ(ct->states.getNum(), 1u);
    // The state's link to its owner must have moved to the copied object as well.
    EXPECT_EQ(as<State>(ct->states.get(0))->parent.get(), ptr(ct));
}

} // namespace
