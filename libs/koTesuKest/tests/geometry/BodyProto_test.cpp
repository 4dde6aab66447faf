// Body prototypes: the commit of a geometry manager (box, box fields,
// segments, geometry id, signal), the lock, the lazy collision tree and its
// sharing, the state order of the index maps; collision bodies.
#include <koKest/Error.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/VCDBody.h>
#include <koTesuKest/model/Error.h>
#include <koTesuKest/model/FilePath.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using Ko::Tesu::BufferT;
namespace Vertex = Ko::Tesu::Vertex;

BufferT<float> floats(std::vector<float> v) { return BufferT<float>(std::move(v)); }
BufferT<unsigned> uints(std::vector<unsigned> v) { return BufferT<unsigned>(std::move(v)); }

// Counts the geometry signals raised while f runs. The handler refers to the local n and is
// therefore disconnected before the return.
int countSignals(BodyProto& p, const std::function<void()>& f) {
    int n = 0;
    auto c = p.sigGeo.connect([&](const Ko::SigVoidData&) { ++n; });
    f();
    c.disconnect();
    return n;
}

TEST(BodyProto, CommitPublishesBoxSegmentsAndIdentity) {
    RefT<BodyProto> p(new BodyProto());
    RefT<GState> gs(new GState());
    // The manager lives inside the lambda, so its destructor commits while the counter is still
    // connected.
    int signals = countSignals(*p, [&] {
        BodyProto::GeoManager m(*p, "geo-1");
        // Type 1 (position + normal): three vertices; an unused one still counts for the box.
        m.getVtxBuffer(1) = floats({0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1, 0, 3, 0, 0, 0, 1, -1, -1, -5, 0, 0, 1});
        m.getVtxBuffer(0) = floats({1, 1, 1, 4, 4, 4});
        m.getLineIndexBuffers()[Vertex::Type(1)][gs] = uints({0, 1, 1, 2, 2}); // odd last index ignored
        // A null state is a valid key and stands for geometry without a graphics state.
        m.getLineIndexBuffers()[Vertex::Type(0)][RefT<GState>()] = uints({0, 1});
        m.getTriIndexBuffers()[Vertex::Type(1)][gs] = uints({0, 1, 2, 0, 1, 2});
        m.getTriIndexBuffers()[Vertex::Type(0)][RefT<GState>()] = uints({0, 1, 0, 1});
        EXPECT_TRUE(m.isActive());
        EXPECT_FALSE(p->getBBox().valid); // nothing visible before the commit
    });
    EXPECT_EQ(signals, 1);
    ASSERT_TRUE(p->getBBox().valid);
    // The minimum comes from the unused type 1 vertex and the maximum from the type 0 buffer, so
    // the box spans all vertex buffers together.
    EXPECT_EQ(p->bBoxMin.get(), (std::vector<double>{-1, -1, -5}));
    EXPECT_EQ(p->bBoxMax.get(), (std::vector<double>{4, 4, 4}));
    EXPECT_EQ(p->uuidGeo.get(), "geo-1");
    EXPECT_EQ(p->getNumTris(), 3u); // (6 + 4) / 3
    // Five type 1 indices and two of type 0: the pairs (0,1), (1,2) and (0,1) make three lines.
    EXPECT_EQ(p->getNumLines(), 3u);
    const auto& seg = p->getSegments();
    ASSERT_EQ(seg.size(), 3u);
    // Type 0 first: its line from (1,1,1) to (4,4,4).
    EXPECT_EQ(seg[0].origin[0], 1.f);
    // A segment holds its start and the difference to its end, not the end itself: 4 - 1 = 3.
    EXPECT_EQ(seg[0].delta[0], 3.f);
    EXPECT_EQ(seg[1].delta[0], 2.f);
    // The second type 1 line runs from (2,0,0) to (0,3,0), hence origin x = 2 and delta y = 3.
    EXPECT_EQ(seg[2].origin[0], 2.f);
    EXPECT_EQ(seg[2].delta[1], 3.f);

    // The same lines again give the same segments, not twice as many; an
    // unchanged identity is not written again.
    int idSets = 0;
    auto c = p->uuidGeo.sigSet.connect([&](const Ko::Kest::FieldString::SigSetData&) { ++idSets; });
    { BodyProto::GeoManager m(*p, "geo-1"); }
    // This manager touched no buffer, so the vertices and indices of the former commit are still
    // in place and the segments are rebuilt from them.
    EXPECT_EQ(p->getSegments().size(), 3u);
    EXPECT_EQ(idSets, 0);
    c.disconnect();
}

// The box is what adding the vertices one after the other gives, bit for bit:
// a NaN counts only as the first value, and of 0.0 and -0.0 at a bound the
// first stays. Vertex counts around the pairs taken at once, every layout,
// two layouts in one prototype.
TEST(BodyProto, BoxIsTheInOrderExtentBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {0.0f, -0.0f, 1.5f, -2.0f, 0.0f, 3.0f, -0.0f, -2.0f, 7.0f, nan, 0.0f, -1.0f, -0.0f};
    std::size_t seed = 0;
    // A repeatable sequence without a random generator. From seed 0 it takes index 3 (-2.0), then
    // 24 % 13 = 11 (-1.0), then 171 % 13 = 2 (1.5). Overflow of the unsigned seed wraps and does
    // no harm.
    auto next = [&] { return values[(seed = seed * 7 + 3) % std::size(values)]; };
    for (int round = 0; round < 400; ++round) {
        const unsigned t1 = unsigned(round) % Vertex::NumTypes, t2 = (unsigned(round) / 8 + 3) % Vertex::NumTypes;
        // The first layout has 1 to 9 vertices, so there is at least one; the second has 0 to 3,
        // and none if both types are the same. Round 10 gives n1 = 2 and, for different types, n2
        // = 1.
        const std::size_t n1 = std::size_t(round) % 9 + 1, n2 = t1 == t2 ? 0 : std::size_t(round) / 9 % 4;
        std::vector<float> v1(n1 * Vertex::getSize(Vertex::Type(t1))), v2(n2 * Vertex::getSize(Vertex::Type(t2)));
        for (float& x : v1) x = next();
        for (float& x : v2) x = next();
        // Four rounds in five have no NaN in the first layout. A NaN in the very first vertex
        // stays as the bound and would hide what the later vertices do.
        if (round % 5)
            std::replace_if(
                v1.begin(), v1.end(), [](float x) { return x != x; }, 4.0f);
        // In order: the lower buffer type first, the position first in each vertex.
        float lo[3], hi[3];
        bool valid = false;
        // If both types are equal, this runs over v1 twice. The second pass changes nothing,
        // because the comparisons are strict and each value is already within the bounds.
        for (unsigned t : {std::min(t1, t2), std::max(t1, t2)}) {
            const std::vector<float>& v = t == t1 ? v1 : v2;
            const std::size_t size = Vertex::getSize(Vertex::Type(t));
            for (std::size_t k = 0; k + size <= v.size(); k += size) {
                for (unsigned c = 0; c < 3; ++c) {
                    const float x = v[k + c];
                    // Comparisons with NaN are false, so a later NaN is skipped while a first one
                    // stays. Since 0.0 and -0.0 compare equal, the one met first is kept: 0.0
                    // followed by -0.0 leaves 0.0.
                    lo[c] = !valid ? x : x < lo[c] ? x : lo[c];
                    hi[c] = !valid ? x : x > hi[c] ? x : hi[c];
                }
                valid = true;
            }
        }
        RefT<BodyProto> p(new BodyProto());
        {
            BodyProto::GeoManager m(*p, "g");
            m.getVtxBuffer(t1) = floats(v1);
            if (n2) m.getVtxBuffer(t2) = floats(v2);
        }
        ASSERT_TRUE(valid);
        for (unsigned c = 0; c < 3; ++c) {
            const double gotLo = p->bBoxMin.get()[c], gotHi = p->bBoxMax.get()[c];
            // NaN is unequal to itself, so it has to be compared by isnan, and the value checks
            // below are left out for it.
            EXPECT_EQ(std::isnan(gotLo), std::isnan(lo[c])) << round << " " << c;
            EXPECT_EQ(std::isnan(gotHi), std::isnan(hi[c])) << round << " " << c;
            if (!std::isnan(lo[c])) {
                EXPECT_EQ(gotLo, lo[c]) << round << " " << c;
                // == takes 0.0 and -0.0 for equal; the sign bit tells which of them was kept. The
                // widening from float to double loses neither value nor sign.
                EXPECT_EQ(std::signbit(gotLo), std::signbit(lo[c])) << round << " " << c;
            }
            if (!std::isnan(hi[c])) {
                EXPECT_EQ(gotHi, hi[c]) << round << " " << c;
                EXPECT_EQ(std::signbit(gotHi), std::signbit(hi[c])) << round << " " << c;
            }
        }
    }
}

TEST(BodyProto, EmptyCommitLeavesTheBoxInvalid) {
    RefT<BodyProto> p(new BodyProto());
    {
        BodyProto::GeoManager m(*p, "");
        m.getVtxBuffer(0) = floats({5, 5, 5});
    }
    // A single vertex gives a valid box of no extent, with both corners at that point.
    EXPECT_EQ(p->bBoxMin.get(), (std::vector<double>{5, 5, 5}));
    {
        BodyProto::GeoManager m(*p, "");
        m.getVtxBuffer(0).reset();
    }
    EXPECT_FALSE(p->getBBox().valid);
    // The fields fall back to zero, which a real box at the origin would show as well; the valid
    // flag is what tells them apart.
    EXPECT_EQ(p->bBoxMin.get(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(p->bBoxMax.get(), (std::vector<double>{0, 0, 0}));
}

TEST(BodyProto, OneManagerAtATimeAndAnExplicitCommitRaises) {
    RefT<BodyProto> p(new BodyProto());
    {
        BodyProto::GeoManager m(*p, "");
        // The lock is held by m until it is destroyed, so the next manager can be made after the
        // block.
        EXPECT_THROW(BodyProto::GeoManager second(*p, ""), ErrorClassLocked);
    }
    // The id has to differ from the stored one: an unchanged id is not written, and the handler
    // below would not get to refuse it.
    BodyProto::GeoManager again(*p, "x");
    // A refusing handler reaches an explicit commit; the prototype is free
    // afterwards, and the destructor stays quiet.
    auto c = p->uuidGeo.sigCanSet.connect(
        [&](const Ko::Kest::FieldString::SigCanSetData&) { throw Ko::Kest::ErrorFieldLocked(p->uuidGeo); });
    EXPECT_THROW(again.commit(), Ko::Kest::ErrorFieldLocked);
    // The failed commit has released the prototype, although the manager object itself is still in
    // scope.
    EXPECT_FALSE(p->getGeoManager());
    // Without the handler the commit in the destructor of the last manager meets no refusal.
    c.disconnect();
    BodyProto::GeoManager third(*p, "");
}

TEST(BodyProto, CloneCopiesNamesOnly) {
    RefT<BodyProto> p(new BodyProto());
    p->name.set("part");
    p->comment.set("c");
    p->aabbs.set(4);
    {
        BodyProto::GeoManager m(*p, "g");
        m.getVtxBuffer(0) = floats({1, 2, 3});
    }
    RefT<BodyProto> c(p->clone());
    EXPECT_EQ(c->name.get(), "part");
    EXPECT_EQ(c->comment.get(), "c");
    // The number set to 4 above goes back to -1 in the clone, along with the empty geometry id and
    // the missing buffers.
    EXPECT_EQ(c->aabbs.get(), -1);
    EXPECT_EQ(c->uuidGeo.get(), "");
    EXPECT_FALSE(c->getVtxBuffer(0));
    EXPECT_EQ(c->bBoxMin.get(), (std::vector<double>{0, 0, 0}));
}

TEST(BodyProto, GeometryChangesClearTheDataFileOnceConnected) {
    RefT<BodyProto> p(new BodyProto());
    RefT<FilePath> data(new FilePath("d.data"));
    p->dataFilePath.set(PtrT<Ko::Kest::Object>(data));
    { BodyProto::GeoManager m(*p, ""); }
    // A commit alone keeps the data file reference; it takes the connected handler to clear it.
    EXPECT_TRUE(p->dataFilePath.get());
    p->connectSigGeoHandler();
    p->connectSigGeoHandler();
    int cleared = 0;
    auto c = p->dataFilePath.sigSet.connect([&](const Ko::Kest::FieldPtr::SigSetData&) { ++cleared; });
    { BodyProto::GeoManager m(*p, ""); }
    // The commit before this line changed no buffer, yet it raises the geometry signal, and that
    // is enough to clear the reference.
    EXPECT_FALSE(p->dataFilePath.get());
    // Connecting twice has installed one handler, so the field is set once.
    EXPECT_EQ(cleared, 1);
    c.disconnect();
}

TEST(BodyProto, CollisionTreeIsBuiltLazilyAndShared) {
    RefT<BodyProto> empty(new BodyProto());
    // Without triangles there is no tree to build: the result is null and no signal is raised, on
    // a repeated call as well.
    EXPECT_EQ(countSignals(*empty, [&] { EXPECT_FALSE(empty->makeAABBBuffer()); }), 0);
    EXPECT_EQ(countSignals(*empty, [&] { EXPECT_FALSE(empty->makeAABBBuffer()); }), 0);

    RefT<BodyProto> a(new BodyProto()), b(new BodyProto());
    for (BodyProto* p : {a.get(), b.get()}) {
        // Each prototype gets buffers of its own with equal contents, so the sharing checked below
        // cannot come from a common input buffer.
        BodyProto::GeoManager m(*p, "");
        m.getVtxBuffer(0) = floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 0, 0, 6, 0, 0, 5, 1, 0});
        // The triangle at x = 5 to 6 is listed first and is number 0; the one at x = 0 to 1 is
        // number 1.
        m.getTriIndexBuffers()[Vertex::TypePos][RefT<GState>()] = uints({3, 4, 5, 0, 1, 2});
    }
    EXPECT_FALSE(a->getAABBBuffer());
    EXPECT_EQ(countSignals(*a, [&] { EXPECT_TRUE(a->makeAABBBuffer()); }), 1);
    // The tree exists by now, so a repeated call builds nothing and raises no signal.
    EXPECT_EQ(countSignals(*a, [&] { a->makeAABBBuffer(); }), 0);
    // Two triangles give two leaves and the node above them.
    ASSERT_EQ(a->getAABBBuffer().get().size(), 3u);
    // Triangle numbers follow the index buffers: 3t..3t+2 are triangle t.
    EXPECT_EQ(a->getVCDTriIndexBuffer().get(), (std::vector<unsigned>{3, 4, 5, 0, 1, 2}));
    EXPECT_EQ(a->getAABBBuffer().get()[1].getLeafTri(), 1u); // lower x
    b->makeAABBBuffer();
    // Compares addresses: both prototypes refer to one stored tree, not to two equal ones.
    EXPECT_EQ(&a->getAABBBuffer().get(), &b->getAABBBuffer().get());
    EXPECT_EQ(&a->getVCDTriIndexBuffer().get(), &b->getVCDTriIndexBuffer().get());
    // A new manager empties the tree; loaded trees are stored at once.
    BodyProto::GeoManager m(*a, "");
    // The tree goes when the manager is made, not at its commit, so no stale tree can be read
    // while the geometry changes.
    EXPECT_FALSE(a->getAABBBuffer());
    m.setAABBBuffer(b->getAABBBuffer());
    EXPECT_TRUE(a->getAABBBuffer());
}

TEST(BodyProto, IndexMapsOrderStatesByCreationNotAddress) {
    // States made in one order: the maps follow it whatever the addresses.
    std::vector<RefT<GState>> states;
    // The loop index equals the order of creation, which the last loop compares against.
    for (int i = 0; i < 20; ++i) states.emplace_back(new GState());
    RefT<BodyProto> p(new BodyProto());
    {
        BodyProto::GeoManager m(*p, "");
        m.getVtxBuffer(0) = floats({0, 0, 0});
        // Inserted from the last to the first, so that a map keeping the order of insertion would
        // fail.
        for (int i = 19; i >= 0; --i) m.getPointIndexBuffers()[Vertex::TypePos][states[std::size_t(i)]] = uints({0});
        m.getPointIndexBuffers()[Vertex::TypePos][RefT<GState>()] = uints({0});
    }
    const auto& byState = p->getPointIndexBuffers().at(Vertex::TypePos);
    auto it = byState.begin();
    // The null state sorts before all others, although it was inserted last.
    EXPECT_FALSE(it->first);
    // The iterator still stands on the null entry, so it is advanced before each comparison.
    for (int i = 0; i < 20; ++i) EXPECT_EQ((++it)->first.get(), states[std::size_t(i)].get());
}

TEST(VCDBody, SphereDefaultsAndClone) {
    RefT<VCDBodySphere> s(new VCDBodySphere());
    EXPECT_EQ(s->r.get(), 0.0);
    EXPECT_EQ(s->matL.get(), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s->getType(), VCDBody::Sphere);
    EXPECT_EQ(s->getClassId(), ClassId::VCDBodySphere);
    // Compares the characters of the name, not the two pointers.
    EXPECT_STREQ(VCDBody::classInfo.base->name, "TesuCoordSys");
    RefT<BodyProto> p(new BodyProto());
    p->vcdBodies.add(PtrT<Ko::Kest::Object>(s));
    // Adding the body to the list also sets its reference back to the prototype.
    EXPECT_EQ(s->bodyProto.get().get(), p.get());
    s->r.set(2.5);
    s->matL.set(3, 7.0);
    RefT<VCDBodySphere> c(s->clone());
    EXPECT_EQ(c->r.get(), 2.5);
    EXPECT_EQ(c->matL.get()[3], 7.0);
    // The clone takes over radius and matrix but belongs to no prototype.
    EXPECT_FALSE(c->bodyProto.get());
    // The matrix field has a fixed length of 16, so 15 values are refused.
    EXPECT_THROW(s->matL.set(std::vector<double>(15, 0.0)), Ko::Kest::ErrorTypeMismatch);
}

} // namespace
