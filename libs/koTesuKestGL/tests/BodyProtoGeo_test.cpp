// The body prototype drawer without GL: primitive lists from the model,
// stale bits, primitive transparency and boxes, the body cache and the
// bounding spheres.
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/BodyProto.h>
#include <koTesuKestGL/Context.h>
#include <koTesuKestGL/GState.h>

#include "support/KestGLTest.h"

#include <gtest/gtest.h>

namespace {

using namespace KoKestGLTest;
using Ko::Tesu::BufferT;
using GPrim = KGL::BodyProto::GPrim;

// The registry hands back the same drawer while one is held, so the caller has to keep the result
// for as long as it reads lists or primitives by reference from it.
RefT<KGL::BodyProto> drawerOf(KGL::ClassMap& map, const RefT<Kest::BodyProto>& proto) {
    return RefT<KGL::BodyProto>(map.get(RefT<Kest::DataClass>(proto)));
}

// Follows one prototype through its first list build, the loss of a state and a change within a
// state, reading the two flag bits between steps. There is no GL context here, so the test must
// not draw; uploading and disposing of parked primitives stay pending.
TEST(BodyProtoGeo, ListsFollowTheModelsMaps) {
    KGL::ClassMap map;
    RefT<Kest::GState> a(new Kest::GState()), b(new Kest::GState());
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    setGeometry(*proto, [&](Kest::BodyProto::GeoManager& m) {
        std::vector<float> v3, v0;
        std::vector<unsigned> ta, tb;
        addQuad(v3, ta, Vertex::Type(3), 0, 0, 1, 1, 0, 0);
        // Both squares go into one vertex buffer. The last argument is the index of the square's
        // first vertex, so the second square starts at 4, behind the four vertices of the first.
        addQuad(v3, tb, Vertex::Type(3), 2, 0, 3, 1, 0, 4);
        addVertex(v0, Vertex::TypePos, 0, 0, 0);
        addVertex(v0, Vertex::TypePos, 0, 0, 1);
        m.getVtxBuffer(3) = BufferT<float>(std::move(v3));
        m.getVtxBuffer(0) = BufferT<float>(std::move(v0));
        m.getTriIndexBuffers()[Vertex::Type(3)][a] = BufferT<unsigned>(std::move(ta));
        m.getTriIndexBuffers()[Vertex::Type(3)][b] = BufferT<unsigned>(std::move(tb));
        // A null state is a valid key: the two vertices form one line primitive, which later has
        // to report no state drawer.
        m.getLineIndexBuffers()[Vertex::TypePos][RefT<Kest::GState>()] = BufferT<unsigned>(std::vector<unsigned>{0, 1});
    });
    RefT<KGL::BodyProto> drawer = drawerOf(map, proto);
    ASSERT_TRUE(drawer);
    // A new drawer is stale but has no upload due, because nothing has been built yet that could
    // be uploaded.
    EXPECT_EQ(drawer->getFlags(), KGL::BodyProto::FlagStale);

    // Reading the lists rebuilds them without GL and leaves the upload due.
    const auto& tris = drawer->getGLTris();
    EXPECT_EQ(drawer->getFlags(), KGL::BodyProto::FlagUpload);
    for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t) {
        // Layout 3 has two states and so two primitives. A layout without index buffers gives an
        // empty list, not a missing one.
        EXPECT_EQ(tris[t].size(), t == 3 ? 2u : 0u) << t;
        EXPECT_EQ(drawer->getGLLines()[t].size(), t == 0 ? 1u : 0u) << t;
        EXPECT_TRUE(drawer->getGLPoints()[t].empty()) << t;
    }
    // In the map's order of states, each with its drawer and one GL use.
    ASSERT_TRUE(tris[3][0].getGLGState());
    EXPECT_EQ(tris[3][0].getGLGState()->get().get(), a.get());
    EXPECT_EQ(tris[3][1].getGLGState()->get().get(), b.get());
    EXPECT_EQ(tris[3][0].getGLGState()->getNumGLRefs(), 1u);
    EXPECT_FALSE(drawer->getGLLines()[0][0].getGLGState());
    // The box comes from the vertices that the primitive's indices name, not from the whole shared
    // buffer: indices 4 to 7 span x 2 to 3, while the first square's x 0 to 1 stays out.
    EXPECT_EQ(tris[3][1].getBBox(), Ko::BBoxT<float>({2, 0, 0}, {3, 1, 0}));
    EXPECT_EQ(tris[3][1].getVertexType(), Vertex::Type(3));
    EXPECT_EQ(tris[3][1].getNumIndices(), 6u);

    // A geometry change marks the drawer stale and is announced; the
    // state's changes are passed on as well.
    UpdateCounter updates(*drawer);
    setGeometry(*proto, [&](Kest::BodyProto::GeoManager& m) { m.getTriIndexBuffers()[Vertex::Type(3)].erase(b); });
    EXPECT_EQ(updates.take(), 1);
    // The upload bit is still set from the first build, since no draw has cleared it, and the
    // change adds the stale bit. An equality test on one bit alone would fail here.
    EXPECT_EQ(drawer->getFlags(), KGL::BodyProto::FlagStale | KGL::BodyProto::FlagUpload);
    EXPECT_EQ(drawer->getGLTris()[3].size(), 1u);
    EXPECT_EQ(drawer->getNumUnusedGPrims(), 1u) << "parked until the next draw";
    // State a is still in the list after b was erased, so its changes must still reach the
    // drawer's listeners. The count is 1 again because each take() starts from the one before.
    a->lighting.set(true);
    EXPECT_EQ(updates.take(), 1);
}

// Checks a primitive by itself, with a null state drawer, so that vertex alpha alone decides on
// transparency. Layouts 0 and 1 stay opaque even at alpha 0.5; in layouts 2 and 7, one vertex
// below 1 is enough.
TEST(BodyProtoGeo, PrimitiveTransparencyAndBoxes) {
    struct Case {
        const char* what;
        Vertex::Type layout;
        float alpha;
        bool transp;
    };
    const Case cases[] = {
        {"layout 0", Vertex::TypePos, 0.5f, false},
        {"layout 1", Vertex::TypeNormal, 0.5f, false},
        {"layout 2, alpha 0.99", Vertex::TypeColor, 0.99f, true},
        {"layout 2, alpha 1", Vertex::TypeColor, 1.0f, false},
        {"layout 7, alpha 0", Vertex::Type(7), 0.0f, true},
    };
    for (const Case& c : cases) {
        std::vector<float> v;
        std::vector<unsigned> idcs;
        addQuad(v, idcs, c.layout, 0, 0, 1, 2, 3, 0, {1, 1, 1, 1});
        // The quad took indices 0 to 3, so this vertex is number 4 and must be added after it. It
        // is far from the quad to show in the box as well.
        addVertex(v, c.layout, 9, 9, 9, {1, 1, 1, c.alpha}); // one vertex with that alpha
        // The extra triangle makes vertex 4 part of the primitive. The box then runs from the
        // quad's (0, 0, 3) to (9, 9, 9).
        idcs.insert(idcs.end(), {4, 0, 1});
        GPrim p;
        p.update(RefT<KGL::GState>(), c.layout, v, BufferT<unsigned>(std::move(idcs)));
        EXPECT_EQ(p.hasTransp(), c.transp) << c.what;
        EXPECT_EQ(p.getBBox(), Ko::BBoxT<float>({0, 0, 3}, {9, 9, 9})) << c.what;
    }
    GPrim empty;
    // There is a vertex but no index, so nothing is drawn and the box stays invalid instead of
    // shrinking to the point (0, 0, 0).
    empty.update(RefT<KGL::GState>(), Vertex::TypePos, {0, 0, 0}, BufferT<unsigned>(std::vector<unsigned>()));
    EXPECT_FALSE(empty.getBBox().valid);
    EXPECT_EQ(empty.getNumIndices(), 0u);
}

TEST(BodyProtoGeo, BodyCacheFollowsTheBodies) {
    KGL::ClassMap map;
    RefT<Kest::BodyProto> proto = makeSquareProto();
    std::vector<RefT<Kest::Body>> bodies;
    for (int i = 0; i < 3; ++i) bodies.push_back(makeBody(*proto, M::makeTranslation({double(i), 0, 0})));
    RefT<KGL::BodyProto> drawer = drawerOf(map, proto);
    ASSERT_EQ(drawer->getNumBodies(), 3u);
    std::vector<RefT<KGL::Body>> drawers;
    // Holding the drawers keeps them alive, which lets the checks below compare addresses to show
    // that surviving bodies keep their drawers.
    for (std::size_t i = 0; i < 3; ++i) drawers.push_back(drawer->getBody(i));
    EXPECT_EQ(drawers[2]->getMat().getTranslation(), V(2, 0, 0));
    // An index one past the end gives an empty reference, not an error.
    EXPECT_FALSE(drawer->getBody(3));

    UpdateCounter updates(*drawer);
    // Taking the middle body off its prototype closes the gap: the drawer that was at index 2
    // moves to index 1, and index 0 is untouched.
    bodies[1]->bodyProto.set(PtrT<Ko::Kest::Object>());
    EXPECT_EQ(updates.take(), 1);
    ASSERT_EQ(drawer->getNumBodies(), 2u);
    EXPECT_EQ(drawer->getBody(0).get(), drawers[0].get());
    EXPECT_EQ(drawer->getBody(1).get(), drawers[2].get());

    RefT<Kest::Body> added = makeBody(*proto);
    ASSERT_EQ(drawer->getNumBodies(), 3u);
    // A body made later is appended, so it takes index 2. The first get() gives the body drawer's
    // model, the second its address.
    EXPECT_EQ(drawer->getBody(2)->get().get(), added.get());
}

TEST(BodyProtoGeo, BoundingSpheres) {
    KGL::ClassMap map;
    KGL::Context ctx;
    // Two squares under two states, 10 apart in x; bodies at 0 and at y 100.
    RefT<Kest::GState> a(new Kest::GState()), b(new Kest::GState());
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    setGeometry(*proto, [&](Kest::BodyProto::GeoManager& m) {
        std::vector<float> v;
        std::vector<unsigned> ta, tb;
        addQuad(v, ta, Vertex::TypePos, 0, 0, 1, 1, 0, 0);
        addQuad(v, tb, Vertex::TypePos, 10, 0, 11, 1, 0, 4);
        m.getVtxBuffer(0) = BufferT<float>(std::move(v));
        m.getTriIndexBuffers()[Vertex::TypePos][a] = BufferT<unsigned>(std::move(ta));
        m.getTriIndexBuffers()[Vertex::TypePos][b] = BufferT<unsigned>(std::move(tb));
    });
    RefT<Kest::Body> b0 = makeBody(*proto), b1 = makeBody(*proto, M::makeTranslation({0, 100, 0}));
    RefT<KGL::BodyProto> drawer = drawerOf(map, proto);
    // These references must last through the test: visibility and highlights are set on the body
    // drawers, and a dropped drawer would come back with neither.
    RefT<KGL::Body> d0 = drawer->getBody(0), d1 = drawer->getBody(1);
    const Ko::BSphereT<double> s0 = d0->getBSphere(), s1 = d1->getBSphere();
    ASSERT_TRUE(s0.valid);
    const auto same = [](const Ko::BSphereT<double>& x, const Ko::BSphereT<double>& y) {
        return x.valid == y.valid && (x.centre - y.centre).getLength() < 1e-9 && std::abs(x.radius - y.radius) < 1e-9;
    };
    // Works on a copy, so that s0 can still be compared by itself.
    const auto both = [&] { return Ko::BSphereT<double>(s0).add(s1); };

    // With no draw mode and both highlight masks zero, no body qualifies and the sphere is
    // invalid.
    EXPECT_FALSE(drawer->getBSphere(ctx, 0, 0, 0).valid);
    // Step 3: visible bodies, or bodies highlighted in the mode of a mask.
    EXPECT_TRUE(same(drawer->getBSphere(ctx, 1, 0, 0), both()));
    d1->setVisible(false);
    EXPECT_TRUE(same(drawer->getBSphere(ctx, 1, 0, 0), s0));
    EXPECT_FALSE(drawer->getBSphere(ctx, 0, 1, 1).valid);
    d1->setHighlight(KGL::HLModeHover, true, false);
    // The body is hidden, yet its highlight brings it in. The third argument answers to
    // HLModeHover and the fourth to HLModeSel, so the same highlight counts for nothing in the
    // next check.
    EXPECT_TRUE(same(drawer->getBSphere(ctx, 0, 1, 0), s1));
    EXPECT_FALSE(drawer->getBSphere(ctx, 0, 0, 1).valid);
    // The highlight is cleared so that it can't add to the later steps, but d1 stays hidden to the
    // end; the later results rely on that.
    d1->setHighlight(KGL::HLModeHover, false, false);

    // Step 1: the highlighted prototype, every body, visible or not.
    drawer->setHighlight(KGL::HLModeSel, true, false);
    EXPECT_TRUE(same(drawer->getBSphere(ctx, 0, 0, 1), both()));
    EXPECT_FALSE(drawer->getBSphere(ctx, 0, 1, 0).valid);
    drawer->setHighlight(KGL::HLModeSel, false, false);
    ctx.setHighlight(true);
    EXPECT_TRUE(same(drawer->getBSphere(ctx, 0, 1, 0), both())) << "inside a highlighted drawer";
    ctx.setHighlight(false);

    // Step 2: the highlighted state's square at each body.
    drawer->getGLTris()[0][1].getGLGState()->setHighlight(KGL::HLModeSel, true, false);
    // The centre is the middle of x 10 to 11 and y 0 to 1. The radius is half the diagonal, sqrt(1
    // + 1) / 2 = sqrt(0.5), about 0.707.
    const Ko::BSphereT<double> square({10.5, 0.5, 0}, std::sqrt(0.5));
    const Ko::BSphereT<double> expected =
        Ko::BSphereT<double>(square).add(square.getTransformed(M::makeTranslation({0, 100, 0})));
    EXPECT_TRUE(same(drawer->getBSphere(ctx, 0, 0, 1), expected));
    // The contributions add up: the highlighted square at both bodies, plus the whole of body 0
    // because draw mode 1 takes visible bodies and body 1 is still hidden.
    EXPECT_TRUE(same(drawer->getBSphere(ctx, 1, 0, 1), Ko::BSphereT<double>(expected).add(s0)));
}

TEST(BodyProtoGeo, SphereWalkUsesHeldBodyDrawersAndFindsDroppedOnesAnew) {
    KGL::ClassMap map;
    KGL::Context ctx;
    RefT<Kest::BodyProto> proto = makeSquareProto();
    RefT<Kest::Body> b0 = makeBody(*proto), b1 = makeBody(*proto, M::makeTranslation({0, 100, 0}));
    RefT<KGL::BodyProto> drawer = drawerOf(map, proto);
    // Only body 0's drawer is held; body 1's is made whenever it is asked.
    RefT<KGL::Body> d0 = drawer->getBody(0);
    const Ko::BSphereT<double> s0 = d0->getBSphere();
    // The body drawer made here is a temporary that ends with this statement, which the lookup
    // below confirms.
    const Ko::BSphereT<double> s1 = drawer->getBody(1)->getBSphere();
    ASSERT_TRUE(s0.valid && s1.valid);
    EXPECT_FALSE(map.find(RefT<Kest::DataClass>(b1)));
    // The bodies are 100 apart, so a sphere round both has a radius of over 50, and the radius is
    // enough to tell one body from two.
    const auto radius = [&] { return drawer->getBSphere(ctx, 1, 0, 0).radius; };
    const double bothRadius = Ko::BSphereT<double>(s0).add(s1).radius;

    EXPECT_NEAR(radius(), bothRadius, 1e-9);
    // The held drawer's own state counts, so the walk reads that drawer.
    d0->setVisible(false);
    EXPECT_NEAR(radius(), s1.radius, 1e-9);
    d0->setHighlight(KGL::HLModeSel, true, false);
    EXPECT_NEAR(drawer->getBSphere(ctx, 0, 0, 1).radius, s0.radius, 1e-9);
    // Dropped, it is made anew, visible and not highlighted.
    d0.reset();
    EXPECT_FALSE(map.find(RefT<Kest::DataClass>(b0)));
    EXPECT_NEAR(radius(), bothRadius, 1e-9);
    EXPECT_FALSE(drawer->getBSphere(ctx, 0, 0, 1).valid);
}

} // namespace
