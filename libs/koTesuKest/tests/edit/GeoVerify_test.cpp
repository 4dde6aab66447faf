// Verification of body prototypes: what is found, how it is reported with
// and without repair, what the repair leaves, and empty prototypes leaving
// the project.
#include <koTesuKest/edit/GeoVerify.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using Ko::Tesu::BufferT;
namespace Vertex = Ko::Tesu::Vertex;

// Runs the verification on small prototypes, first reporting and then repairing, and checks the
// return value, the messages and the geometry left behind. Each run gets its own Env, which joins
// a log to an error manager and records what the log receives, so the same finding can be counted
// as an error in one run and as a warning in the other. The later tests carry this over to
// collision trees and to whole projects.
struct Env {
    Ko::Log log;
    // Built from log, so log has to be declared before it.
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    std::vector<std::pair<int, std::string>> msgs;
    // The handler captures this, so an Env must stay where it was constructed. Being declared
    // after msgs, the connection is also destroyed before it.
    Ko::Signal::Connection c =
        log.sigAdd.connect([this](const Ko::Log::SigAddData& d) { msgs.emplace_back(d.msg.level, d.msg.text); });
    int count(int level) const {
        int n = 0;
        for (const auto& m : msgs) n += m.first == level;
        return n;
    }
};

/// Five position-only vertices, one buffer of `kind` with `indices`.
RefT<BodyProto> proto(unsigned kind, std::vector<unsigned> indices, bool withVertices = true) {
    RefT<BodyProto> p(new BodyProto());
    BodyProto::GeoManager m(*p, "geo");
    // 15 floats are five positions, which makes 0 to 4 the valid indices in the tables below.
    if (withVertices) m.getVtxBuffer(0) = BufferT<float>(std::vector<float>(15, 0.f));
    m.getIndexBuffers(kind)[Vertex::Type(0)][RefT<GState>()] = BufferT<unsigned>(std::move(indices));
    m.commit();
    return p;
}

TEST(GeoVerify, FindingsReportedOrRepaired) {
    struct Case {
        const char* what;
        unsigned kind;
        std::vector<unsigned> indices;
        bool vertices;
        unsigned errors;            // without repair
        // With five vertices, "line runs" splits into (0,1), (9,2) and (3,4); the middle pair goes
        // and 0, 1, 3, 4 remain. Each bad row expects two messages for its one finding.
        std::vector<unsigned> left; // after repair; empty: entry removed
    } cases[] = {
        {"valid", 2, {0, 1, 4}, true, 0, {0, 1, 4}},
        {"index beyond", 2, {0, 1, 7}, true, 2, {}},
        {"index equal to count", 2, {0, 1, 5, 0, 1, 2}, true, 2, {0, 1, 2}},
        {"line runs", 1, {0, 1, 9, 2, 3, 4}, true, 2, {0, 1, 3, 4}},
        {"empty buffer", 0, {}, true, 2, {}},
        {"no vertices", 2, {0, 1, 2}, false, 2, {}},
    };
    for (const Case& c : cases) {
        Env plain;
        RefT<BodyProto> p = proto(c.kind, c.indices, c.vertices);
        // The return value tells whether something was repaired, not whether something was found,
        // so it is false here even for bad rows.
        EXPECT_FALSE(verifyGeo(*p, false, plain.errors)) << c.what;
        EXPECT_EQ(plain.errors.getNum(), c.errors) << c.what;

        Env fix;
        // Works on the same prototype as the run above, which relies on the reporting run having
        // changed nothing.
        bool repaired = verifyGeo(*p, true, fix.errors);
        EXPECT_EQ(repaired, c.errors != 0) << c.what;
        // When repairing, the same number of messages arrives as warnings and the error count
        // stays at zero.
        EXPECT_EQ(fix.errors.getNum(), 0u) << c.what;
        EXPECT_EQ(fix.count(Ko::LogLevelWarn), int(c.errors)) << c.what;
        const auto& map = p->getIndexBuffers(c.kind);
        // Without vertices the type disappears from the map and the prototype counts as empty.
        // With vertices the type keeps an entry without buffers, and the prototype is not empty.
        if (!c.vertices) {
            EXPECT_TRUE(map.empty()) << c.what;
            EXPECT_TRUE(isGeoEmpty(*p));
        } else if (c.left.empty()) {
            ASSERT_EQ(map.count(Vertex::Type(0)), 1u) << c.what;
            EXPECT_TRUE(map.at(Vertex::Type(0)).empty()) << c.what;
            EXPECT_FALSE(isGeoEmpty(*p));
        } else {
            EXPECT_EQ(map.at(Vertex::Type(0)).begin()->second.get(), c.left) << c.what;
        }
        if (repaired) {
            // A repair has to clear the geometry's uuid; for an untouched prototype it is not
            // checked.
            EXPECT_EQ(p->uuidGeo.get(), "") << c.what;
        }
    }
}

TEST(GeoVerify, CollisionBuffersMustFit) {
    // The link of an inner node is the position of its first child, and the second child follows
    // directly. So inner(1) leads to nodes 1 and 2, while inner(2) in a tree of three nodes
    // reaches for node 3.
    const auto inner = [](std::uint64_t link) { return VCD::AABB{{0, 0, 0}, {1, 1, 1}, link}; };
    const auto leaf = [](unsigned type, unsigned tri) {
        return VCD::AABB{{0, 0, 0}, {1, 1, 1}, VCD::AABB::makeLeafLink(type, tri)};
    };
    // Two triangles over vertices 0 to 4, so a leaf may name triangle 0 or 1.
    const std::vector<unsigned> twoTris{0, 1, 2, 2, 3, 4};
    // Over the five vertices of type 0; a tree that reaches outside its
    // buffers would have the collision tests read there.
    const struct {
        const char* what;
        std::vector<VCD::AABB> nodes;
        std::vector<unsigned> indices; //!< none: no collision triangle list
        unsigned errors;
    } cases[] = {
        {"valid", {inner(1), leaf(0, 0), leaf(0, 1)}, twoTris, 0},
        {"too few nodes", {VCD::AABB{}}, twoTris, 2},
        {"no triangle list", {VCD::AABB{}}, {}, 2},
        {"a leaf's triangle beyond the list", {inner(1), leaf(0, 0), leaf(0, 2)}, twoTris, 2},
        {"a corner beyond the vertices", {inner(1), leaf(0, 0), leaf(0, 1)}, {0, 1, 2, 2, 3, 5}, 2},
        {"a leaf of a type without vertices", {inner(1), leaf(0, 0), leaf(3, 1)}, twoTris, 2},
        {"a leaf of no vertex type", {inner(1), leaf(0, 0), leaf(9, 1)}, twoTris, 2},
        {"children beyond the tree", {inner(2), leaf(0, 0), leaf(0, 1)}, twoTris, 2},
        {"a child before its parent", {inner(1), inner(0), leaf(0, 1)}, twoTris, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The ordinary triangle buffer is valid, so the errors counted below come from the
        // collision data.
        RefT<BodyProto> p = proto(2, {0, 1, 2});
        {
            BodyProto::GeoManager m(*p, "geo");
            m.setAABBBuffer(BufferT<VCD::AABB>(std::vector<VCD::AABB>(c.nodes)));
            // An empty row leaves the triangle list unset instead of storing an empty one.
            if (!c.indices.empty()) m.setVCDTriIndexBuffer(BufferT<unsigned>(std::vector<unsigned>(c.indices)));
            m.commit();
        }
        Env env;
        verifyGeo(*p, false, env.errors);
        EXPECT_EQ(env.errors.getNum(), c.errors);
        Env fix;
        EXPECT_EQ(verifyGeo(*p, true, fix.errors), c.errors != 0);
        // The repair leaves the tree to be built anew from the triangles.
        if (c.errors != 0) {
            EXPECT_FALSE(p->getAABBBuffer());
        }
    }
}

TEST(GeoVerify, ProjectDropsEmptyPrototypesWhenRepairing) {
    for (bool repair : {false, true}) {
        Env env;
        RefT<Project> project(new Project());
        RefT<BodyProto> good = proto(2, {0, 1, 2});
        RefT<BodyProto> bad = proto(2, {0, 1, 2}, false);
        project->bodyProtos.add(PtrT<Ko::Kest::Object>(good));
        project->bodyProtos.add(PtrT<Ko::Kest::Object>(bad));
        // With repair, the bad prototype first loses its triangles, is then empty and leaves the
        // project; the good one stays.
        EXPECT_EQ(verifyGeo(*project, repair, env.errors, env.progress), repair);
        EXPECT_EQ(project->bodyProtos.getNum(), repair ? 1u : 2u);
        // Without repair: corrupt, missing vertices; the prototype is not empty yet.
        EXPECT_EQ(env.errors.getNum(), repair ? 0u : 2u);
    }
}

} // namespace
