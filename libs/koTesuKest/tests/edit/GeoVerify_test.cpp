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

struct Env {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    std::vector<std::pair<int, std::string>> msgs;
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
        EXPECT_FALSE(verifyGeo(*p, false, plain.errors)) << c.what;
        EXPECT_EQ(plain.errors.getNum(), c.errors) << c.what;

        Env fix;
        bool repaired = verifyGeo(*p, true, fix.errors);
        EXPECT_EQ(repaired, c.errors != 0) << c.what;
        EXPECT_EQ(fix.errors.getNum(), 0u) << c.what;
        EXPECT_EQ(fix.count(Ko::LogLevelWarn), int(c.errors)) << c.what;
        const auto& map = p->getIndexBuffers(c.kind);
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
            EXPECT_EQ(p->uuidGeo.get(), "") << c.what;
        }
    }
}

TEST(GeoVerify, CollisionBuffersMustFit) {
    for (auto [nodes, numIdx, errors] : {std::tuple{3, 6, 0u}, std::tuple{1, 6, 2u}, std::tuple{1, 0, 2u}}) {
        Env env;
        RefT<BodyProto> p = proto(2, {0, 1, 2});
        {
            BodyProto::GeoManager m(*p, "geo");
            m.setAABBBuffer(BufferT<VCD::AABB>(std::vector<VCD::AABB>(nodes, VCD::AABB{})));
            if (numIdx) m.setVCDTriIndexBuffer(BufferT<unsigned>(std::vector<unsigned>(numIdx, 0)));
            m.commit();
        }
        verifyGeo(*p, false, env.errors);
        EXPECT_EQ(env.errors.getNum(), errors) << nodes << " " << numIdx;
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
        EXPECT_EQ(verifyGeo(*project, repair, env.errors, env.progress), repair);
        EXPECT_EQ(project->bodyProtos.getNum(), repair ? 1u : 2u);
        // Without repair: corrupt, missing vertices; the prototype is not empty yet.
        EXPECT_EQ(env.errors.getNum(), repair ? 0u : 2u);
    }
}

} // namespace
