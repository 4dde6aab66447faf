// The collision tree builder: exact small trees, invariants over random
// meshes, the same trees of seeded meshes bit for bit, and bounded builds
// over degenerate and non-finite geometry.
#include <koTesuKest/geometry/AABBTreeBuilder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

using Ko::Tesu::Kest::VCD::AABB;
using Ko::Tesu::Kest::VCD::AABBTreeBuilder;

namespace {

struct Mesh {
    std::vector<float> vtcs; // stride 3
    std::vector<unsigned> idx;
    void tri(std::initializer_list<float> p) {
        const unsigned base = unsigned(vtcs.size() / 3);
        vtcs.insert(vtcs.end(), p);
        idx.insert(idx.end(), {base, base + 1, base + 2});
    }
    void tri(const float* p) {
        const unsigned base = unsigned(vtcs.size() / 3);
        vtcs.insert(vtcs.end(), p, p + 9);
        idx.insert(idx.end(), {base, base + 1, base + 2});
    }
};

struct AbsBox {
    double lo[3], hi[3];
};

/// Absolute boxes of every node, from the stored relative centres.
std::vector<AbsBox> absoluteBoxes(const std::vector<AABB>& nodes) {
    std::vector<AbsBox> boxes(nodes.size());
    std::vector<double> centre(nodes.size() * 3);
    std::vector<std::size_t> parent(nodes.size(), SIZE_MAX);
    for (std::size_t k = 0; k < nodes.size(); ++k)
        if (!nodes[k].isLeaf()) parent[nodes[k].link] = parent[nodes[k].link + 1] = k;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        for (unsigned i = 0; i < 3; ++i) {
            const double pc = parent[k] == SIZE_MAX ? 0.0 : centre[3 * parent[k] + i];
            centre[3 * k + i] = pc + nodes[k].center[i];
            boxes[k].lo[i] = centre[3 * k + i] - nodes[k].extent[i];
            boxes[k].hi[i] = centre[3 * k + i] + nodes[k].extent[i];
        }
    }
    return boxes;
}

/// Every node is reached once from the root, children lie behind their
/// parent, and the leaves reference triangles that exist.
void checkStructure(const std::vector<AABB>& nodes, std::size_t numTris,
                    std::vector<std::vector<std::size_t>>& leavesOf) {
    ASSERT_FALSE(nodes.empty());
    leavesOf.assign(numTris, {});
    std::vector<int> seen(nodes.size(), 0);
    seen[0] = 1;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        if (nodes[k].isLeaf()) {
            ASSERT_LT(nodes[k].getLeafTri(), numTris);
            leavesOf[nodes[k].getLeafTri()].push_back(k);
        } else {
            ASSERT_GT(nodes[k].link, k);
            ASSERT_LT(nodes[k].link + 1, nodes.size());
            ++seen[nodes[k].link];
            ++seen[nodes[k].link + 1];
        }
    }
    for (std::size_t k = 0; k < nodes.size(); ++k) ASSERT_EQ(seen[k], 1) << "node " << k;
}

void buildMesh(AABBTreeBuilder& b, const Mesh& m, unsigned type = 0) {
    b.addTriangles(type, m.vtcs, 3, m.idx);
    b.build();
}

} // namespace

TEST(AABBTreeBuilder, OneTriangleIsOneLeafAtItsBoxCentre) {
    Mesh m;
    m.tri({0, 0, 0, 2, 0, 0, 0, 4, 6});
    AABBTreeBuilder b;
    buildMesh(b, m, 5);
    ASSERT_EQ(b.getNodes().size(), 1u);
    const AABB& n = b.getNodes()[0];
    EXPECT_EQ(n.link, (std::uint64_t(1) << 63) + (std::uint64_t(5) << 32) + 0);
    EXPECT_FLOAT_EQ(n.center[0], 1.f);
    EXPECT_FLOAT_EQ(n.center[1], 2.f);
    EXPECT_FLOAT_EQ(n.center[2], 3.f);
    EXPECT_FLOAT_EQ(n.extent[0], 1.f);
    EXPECT_FLOAT_EQ(n.extent[2], 3.f);
    EXPECT_EQ(b.getTriIndices(), (std::vector<unsigned>{0, 1, 2}));
}

TEST(AABBTreeBuilder, TwoDisjointTrianglesAlongX) {
    Mesh m;
    m.tri({10, 0, 0, 11, 0, 0, 10, 1, 0}); // higher x first in the input
    m.tri({0, 0, 0, 1, 0, 0, 0, 1, 0});
    AABBTreeBuilder b;
    buildMesh(b, m);
    const auto& nodes = b.getNodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].link, 1u);
    ASSERT_TRUE(nodes[1].isLeaf());
    ASSERT_TRUE(nodes[2].isLeaf());
    EXPECT_EQ(nodes[1].getLeafTri(), 1u); // lower x
    EXPECT_EQ(nodes[2].getLeafTri(), 0u);
    EXPECT_FLOAT_EQ(nodes[0].center[0], 5.5f);
    EXPECT_FLOAT_EQ(nodes[1].center[0], 0.5f - 5.5f);
    EXPECT_FLOAT_EQ(nodes[2].center[0], 10.5f - 5.5f);
    EXPECT_FLOAT_EQ(nodes[1].center[1], 0.f);
    // Triangle numbers follow the input, not the tree.
    EXPECT_EQ(b.getTriIndices(), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
}

TEST(AABBTreeBuilder, IncompleteTriplesAndEmptyInput) {
    AABBTreeBuilder b;
    b.build();
    EXPECT_TRUE(b.getNodes().empty());
    EXPECT_TRUE(b.getTriIndices().empty());
    const std::vector<float> v{0, 0, 0, 1, 0, 0, 0, 1, 0};
    b.addTriangles(0, v, 3, {0, 1, 2, 0, 1});
    b.build();
    EXPECT_EQ(b.getNumTris(), 1u);
    EXPECT_EQ(b.getNodes().size(), 1u);
}

namespace {

Mesh randomMesh(unsigned seed, std::size_t numTris, float spread, float size) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> where(-spread, spread), off(-size, size);
    Mesh m;
    for (std::size_t t = 0; t < numTris; ++t) {
        const float cx = where(rng), cy = where(rng), cz = where(rng) * 0.3f;
        m.tri({cx + off(rng), cy + off(rng), cz + off(rng), cx + off(rng), cy + off(rng), cz + off(rng), cx + off(rng),
               cy + off(rng), cz + off(rng)});
    }
    return m;
}

/// Long thin triangles along the diagonals: the object splits of such a
/// mesh overlap, so spatial splits take over.
Mesh sliverMesh(unsigned seed, std::size_t numTris) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> where(-10, 10), off(-0.2f, 0.2f);
    Mesh m;
    for (std::size_t t = 0; t < numTris; ++t) {
        const float x = where(rng), y = where(rng), z = where(rng), l = where(rng);
        m.tri({x, y, z, x + l, y + l, z + l + off(rng), x + l + off(rng), y + l, z + l});
    }
    return m;
}

} // namespace

TEST(AABBTreeBuilder, RandomMeshesKeepEveryTriangleInsideItsLeaves) {
    struct Case {
        unsigned seed;
        std::size_t n;
        float spread, size;
    };
    // Small triangles (mostly object splits) and long overlapping ones
    // (spatial splits that reference one triangle twice).
    for (const Case& c : {Case{1, 50, 10, 0.5f}, Case{2, 500, 10, 0.5f}, Case{3, 400, 10, 8}, Case{4, 2000, 5, 5},
                          Case{5, 3, 1, 1}, Case{6, 300, -1, 0}, Case{7, 3000, -1, 0}}) {
        SCOPED_TRACE(c.seed);
        const Mesh m = c.spread < 0 ? sliverMesh(c.seed, c.n) : randomMesh(c.seed, c.n, c.spread, c.size);
        AABBTreeBuilder b;
        buildMesh(b, m);
        const auto& nodes = b.getNodes();
        std::vector<std::vector<std::size_t>> leavesOf;
        checkStructure(nodes, c.n, leavesOf);
        EXPECT_LE(nodes.size(), 3 * (2 * c.n - 1));
        const auto boxes = absoluteBoxes(nodes);
        for (std::size_t t = 0; t < c.n; ++t) {
            ASSERT_FALSE(leavesOf[t].empty()) << "triangle " << t;
            // The leaves of a triangle together cover it: every vertex and
            // the centroid lie in one of its leaf boxes.
            const float* p0 = &m.vtcs[9 * t];
            float pts[4][3];
            for (unsigned v = 0; v < 3; ++v)
                for (unsigned i = 0; i < 3; ++i) pts[v][i] = p0[3 * v + i];
            for (unsigned i = 0; i < 3; ++i) pts[3][i] = (p0[i] + p0[3 + i] + p0[6 + i]) / 3;
            for (const auto& p : pts) {
                bool inside = false;
                for (std::size_t leaf : leavesOf[t]) {
                    bool in = true;
                    for (unsigned i = 0; i < 3; ++i) {
                        const double tol = 1e-4 * (1 + std::fabs(p[i]));
                        in = in && p[i] >= boxes[leaf].lo[i] - tol && p[i] <= boxes[leaf].hi[i] + tol;
                    }
                    inside = inside || in;
                }
                EXPECT_TRUE(inside) << "triangle " << t;
            }
        }
        // A leaf inside its parent box.
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            if (nodes[k].isLeaf()) continue;
            for (std::size_t ch : {std::size_t(nodes[k].link), std::size_t(nodes[k].link + 1)})
                for (unsigned i = 0; i < 3; ++i) {
                    EXPECT_GE(boxes[ch].lo[i], boxes[k].lo[i] - 1e-3);
                    EXPECT_LE(boxes[ch].hi[i], boxes[k].hi[i] + 1e-3);
                }
        }
    }
}

namespace {

/// A generator whose floats are the same with every standard library: the
/// trees below are compared bit for bit.
struct Bits {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    /// A float in [-r, r) on a grid of 2^-23 r.
    float in(float r) { return r * (float(next() >> 8) * (1.f / 8388608.f) - 1.f); }
};

/// Triangles of `size` scattered over `spread`; long ones overlap, so that
/// spatial splits take over.
Mesh scatteredMesh(std::uint32_t seed, std::size_t numTris, float spread, float size) {
    Bits bits{seed};
    Mesh m;
    for (std::size_t t = 0; t < numTris; ++t) {
        const float cx = bits.in(spread), cy = bits.in(spread), cz = bits.in(spread)*0.25f;
        float p[9];
        for (unsigned v = 0; v < 3; ++v) {
            p[3 * v] = cx + bits.in(size);
            p[3 * v + 1] = cy + bits.in(size);
            p[3 * v + 2] = cz + bits.in(size);
        }
        m.tri(p);
    }
    return m;
}

/// FNV-1a over the node buffer and the triangle index buffer.
std::uint64_t digestOf(AABBTreeBuilder& b) {
    std::uint64_t h = 14695981039346656037ull;
    auto eat = [&h](const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    for (const AABB& n : b.getNodes()) {
        eat(n.center, sizeof n.center);
        eat(n.extent, sizeof n.extent);
        eat(&n.link, sizeof n.link);
    }
    eat(b.getTriIndices().data(), b.getTriIndices().size() * sizeof(unsigned));
    return h;
}

void expectTree(const Mesh& m, std::size_t numNodes, std::uint64_t digest) {
    AABBTreeBuilder b;
    buildMesh(b, m);
    EXPECT_EQ(b.getNodes().size(), numNodes);
    EXPECT_EQ(digestOf(b), digest);
}

} // namespace

// The trees are stored in data files and walked by the collision pass of
// every step: a faster build must make the same trees, bit for bit. No two
// triangles of these meshes tie on all three sort keys, an order the build
// leaves open.
TEST(AABBTreeBuilder, SeededMeshesKeepTheirTreesBitForBit) {
    struct Case {
        std::uint32_t seed;
        std::size_t numTris;
        float spread, size;
        std::size_t numNodes;
        std::uint64_t digest;
    };
    const Case cases[] = {
        {1, 3000, 10, 0.5f, 6011, 0xfe9a39653a0fd1c1ull}, // small triangles, a few spatial splits
        {2, 2000, 10, 6, 4003, 0x9d423a269f8cfbdeull},    // long overlapping triangles
        {3, 1500, 2, 2, 2999, 0xaeae8c37fb3c4ccdull},     // dense overlap, object splits only
        {4, 20000, 50, 1, 40783, 0xfe0f501ce0efaa6dull},  // a deeper tree
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        expectTree(scatteredMesh(c.seed, c.numTris, c.spread, c.size), c.numNodes, c.digest);
    }
}

TEST(AABBTreeBuilder, DegenerateAndNonFiniteGeometryEndsInBoundedDepth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> tri;
    };
    const Case cases[] = {
        {"identical", {0, 0, 0, 1, 0, 0, 0, 1, 0}},
        {"point", {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"nan", {nan, 0, 0, 1, nan, 0, 0, 1, nan}},
        {"inf", {-inf, 0, 0, inf, 0, 0, 0, inf, 0}},
        {"huge", {-3e38f, -3e38f, 0, 3e38f, 3e38f, 0, 0, 3e38f, 3e38f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m;
        const std::size_t n = 3000;
        for (std::size_t t = 0; t < n; ++t) m.tri(c.tri.data());
        // Mix in some ordinary triangles so the heuristic has something to do.
        const Mesh r = randomMesh(7, 200, 3, 2);
        for (std::size_t t = 0; t < 200; ++t) m.tri(&r.vtcs[9 * t]);
        AABBTreeBuilder b;
        buildMesh(b, m);
        std::vector<std::vector<std::size_t>> leavesOf;
        checkStructure(b.getNodes(), n + 200, leavesOf);
        for (const auto& l : leavesOf) EXPECT_FALSE(l.empty());
        EXPECT_LE(b.getDepth(), AABBTreeBuilder::MaxHeuristicDepth + 2 * 13);
        EXPECT_LE(b.getNodes().size(), 3 * (2 * (n + 200) - 1));
    }
}

TEST(AABBTreeBuilder, IndicesPastTheVertexBufferAreKeptAndBuildEnds) {
    Mesh m = randomMesh(9, 20, 3, 1);
    m.idx.insert(m.idx.end(), {0, 1000, 2000});
    AABBTreeBuilder b;
    buildMesh(b, m);
    std::vector<std::vector<std::size_t>> leavesOf;
    checkStructure(b.getNodes(), 21, leavesOf);
    EXPECT_EQ(b.getTriIndices().size(), 63u);
    EXPECT_EQ(b.getTriIndices()[61], 1000u);
}

namespace {

/// Triangles of one shape on a grid: many keys tie on one axis and are
/// told apart by the others.
Mesh gridMesh(unsigned nx, unsigned ny, unsigned nz) {
    Mesh m;
    for (unsigned i = 0; i < nx; ++i)
        for (unsigned j = 0; j < ny; ++j)
            for (unsigned k = 0; k < nz; ++k) {
                const float x = float(i), y = float(j), z = float(k) * 0.5f;
                m.tri({x, y, z, x + 1.5f, y, z + 0.25f, x, y + 1.5f, z + 0.5f});
            }
    return m;
}

/// Boxes of many sizes around the origin: every triangle has the same three
/// keys, so their order, and this tree, is that of the standard library's
/// sort.
Mesh sameCentreMesh(std::uint32_t seed, std::size_t numTris) {
    Bits bits{seed};
    Mesh m;
    for (std::size_t t = 0; t < numTris; ++t) {
        const float a = 0.01f + std::fabs(bits.in(4)), b = 0.01f + std::fabs(bits.in(4)),
                    c = 0.01f + std::fabs(bits.in(4));
        m.tri({-a, -b, -c, a, 0, c, 0, b, 0});
    }
    return m;
}

/// Points and segments among ordinary triangles.
Mesh degenerateMesh(std::uint32_t seed, std::size_t numTris) {
    Bits bits{seed};
    Mesh m;
    for (std::size_t t = 0; t < numTris; ++t) {
        const float x = bits.in(5), y = bits.in(5), z = bits.in(5), d = bits.in(1);
        switch (t % 3) {
            case 0: m.tri({x, y, z, x, y, z, x, y, z}); break;
            case 1: m.tri({x, y, z, x + d, y + 2 * d, z, x + 2 * d, y + 4 * d, z}); break;
            default: m.tri({x, y, z, x + d, y, z + 0.5f, x, y + 1, z - d}); break;
        }
    }
    return m;
}

/// Flat triangles at x = -0 and x = +0 in turn, which sort as one key:
/// their order along x is that of y.
Mesh signedZeroMesh(std::size_t numTris) {
    Mesh m;
    for (std::size_t t = 0; t < numTris; ++t) {
        const float x = t % 2 ? -0.f : 0.f, y = float(numTris - t) * 0.5f, z = float(t % 7);
        m.tri({x, y, z, x, y + 1, z, x, y, z + 1});
    }
    return m;
}

} // namespace

// Ties, shared centres, degenerate and tiny inputs take the rarely used
// branches of the split choice; their trees must stay bit for bit too.
TEST(AABBTreeBuilder, TiesDegenerateAndTinyMeshesKeepTheirTrees) {
    struct Case {
        const char* name;
        Mesh mesh;
        std::size_t numNodes;
        std::uint64_t digest;
    };
    const Mesh scattered = scatteredMesh(5, 2, 3, 1);
    Mesh one, two;
    one.tri(&scattered.vtcs[0]);
    two.tri(&scattered.vtcs[0]);
    two.tri(&scattered.vtcs[9]);
    const Case cases[] = {
        {"one triangle", one, 1, 17488731452926844966ull},
        {"two triangles", two, 3, 4734266114524519694ull},
        {"grid", gridMesh(12, 10, 4), 959, 9268292160465111303ull},
        {"same centre", sameCentreMesh(6, 600), 1199, 9656085064271300063ull},
        {"degenerate", degenerateMesh(7, 1500), 4325, 16357132748036162735ull},
        {"signed zeros", signedZeroMesh(300), 599, 1761244434064309971ull},
        {"long overlapping", scatteredMesh(8, 4000, 8, 5), 8001, 6992564351531681261ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectTree(c.mesh, c.numNodes, c.digest);
    }
}
