// The mirror's update and the frame of a simulation view while the cell
// moves, beside the same frame while it stands still: 100 arms of ten
// revolute links on fixed bases (1000 moving bodies of one 12-triangle box),
// ten fixed tracks (a line and an arc) with a track sensor each, shadow on,
// bodies, joints, tracks and sensors with their glyphs, one body selected,
// 512 × 512 pixels. States are read in place, so motion should cost the
// mirror little: while the cell moves each joint rebuilds its lines and
// rewrites its buffer every frame.
#include <koGL/GL.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/Context.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/Track.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koTesuSimGL/Project.h>
#include <koTesuSimGL/Render.h>
#include <koTest/GLContext.h>

#include "../Ratio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace Kest = Ko::Tesu::Kest;
namespace KGL = Ko::Tesu::Kest::GL;
namespace Sim = Ko::Tesu::Sim;
namespace SGL = Ko::Tesu::Sim::GL;
using Ko::PtrT;
using Ko::RefT;
using M = Ko::Matrix4x4T<double>;
using V = Ko::Vector3T<double>;

constexpr int NumArms = 100, NumLinks = 10, NumTracks = 10, Size = 512;
/// Bodies, their glyphs, joints, joint glyphs, tracks and sensors.
constexpr unsigned DrawMode = 0x001 | 0x010 | 0x004 | 0x020 | 0x002 | 0x040;

/// A box of 12 triangles around the origin, 0.2 wide.
RefT<Kest::BodyProto> makeBox(RefT<Kest::GState>& gstate, RefT<Kest::Material>& material) {
    material = RefT<Kest::Material>(
        new Kest::Material(Kest::Material::ColorMode(0), {0, 0, 0}, {0.6, 0.6, 0.6}, {0, 0, 0}, {0.2, 0, 0}, 0, 1));
    gstate = RefT<Kest::GState>(new Kest::GState());
    gstate->frontMaterial.set(PtrT<Ko::Kest::Object>(material.get()));
    gstate->lighting.set(true);
    RefT<Kest::BodyProto> proto(new Kest::BodyProto());
    const float h = 0.1f;
    std::vector<float> v;
    for (int i = 0; i < 8; ++i) v.insert(v.end(), {i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
    std::vector<unsigned> idcs = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                  2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    Kest::BodyProto::GeoManager m(*proto, "box");
    m.getVtxBuffer(Ko::Tesu::Vertex::TypePos) = Ko::Tesu::BufferT<float>(std::move(v));
    m.getTriIndexBuffers()[Ko::Tesu::Vertex::TypePos][gstate] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    m.commit();
    return proto;
}

struct Cell {
    Sim::Manager manager{2};
    Sim::Project& project = manager.getProject();
    Sim::ManagerImg shared{manager, 0};
    RefT<Sim::ProjectImg> viewer{new Sim::ProjectImg(manager, 1)};
    RefT<Kest::GState> gstate;
    RefT<Kest::Material> material;
    RefT<Kest::BodyProto> box = makeBox(gstate, material);
    std::vector<RefT<Sim::Body>> bodies;
    std::vector<RefT<Sim::JointRevolute>> joints;
    std::vector<RefT<Sim::Track>> tracks;
    std::vector<RefT<Sim::SensorTrack>> sensors;
    unsigned frame = 0;

    Cell() {
        const auto body = [&](const std::string& name, const M& mat, bool fix, const RefT<Kest::BodyProto>& proto) {
            bodies.emplace_back(new Sim::Body(project, Sim::SrcRef(), name, name, Sim::RoleResource, mat, V(0, 0, 0),
                                              fix, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f, proto, -1, true,
                                              true));
            project.addKinBody(RefT<Sim::Kin::Body>(new Sim::Kin::Body(*bodies.back())));
            return bodies.back();
        };
        for (int a = 0; a < NumArms; ++a) {
            M at = M::makeTranslation({double(a % 10) - 4.5, double(a / 10) - 4.5, 0});
            RefT<Sim::Body> prev = body("base" + std::to_string(a), at, true, RefT<Kest::BodyProto>());
            for (int l = 0; l < NumLinks; ++l) {
                const M jointAt = at;
                at = at * M::makeTranslation({0.08, 0, 0.05});
                const std::string name = std::to_string(a) + "_" + std::to_string(l);
                RefT<Sim::Body> link = body("link" + name, at, false, box);
                joints.emplace_back(new Sim::JointRevolute(project, Sim::SrcRef(), "joint" + name, "joint" + name,
                                                           jointAt, PtrT<Sim::Body>(prev), PtrT<Sim::Body>(link), false,
                                                           false, V(0, 0, 1)));
                prev = link;
            }
        }
        for (int t = 0; t < NumTracks; ++t) {
            std::vector<Sim::Track::Vtx> vtcs(3);
            vtcs[1].pos = V(2, 0, 0);
            vtcs[2].pos = V(3, 1, 0);
            vtcs[2].helix = 0;
            const Sim::Track::Helix arc(V(2, 1, 0), V(0, 0, 1), V(0, -1, 0), Ko::DegreeT<double>(90), 0.0);
            const std::string name = "track" + std::to_string(t);
            tracks.emplace_back(new Sim::Track(
                project, Sim::SrcRef(), name, name, {Sim::Track::Line, Sim::Track::Arc}, vtcs, {arc}, Sim::RoleResource,
                M::makeTranslation({-4.5, double(t) - 4.3, 0.3}), V(0, 0, 0), true, false, Ko::Vector3T<float>(0, 0, 1),
                1.0f, 1.0f, 1e-3, RefT<Kest::BodyProto>(), -1, true, true));
            project.addKinBody(RefT<Sim::Kin::Body>(new Sim::Kin::Body(*tracks.back())));
            sensors.emplace_back(new Sim::SensorTrack(project, Sim::SrcRef(), "sensor" + std::to_string(t),
                                                      "sensor" + std::to_string(t), *tracks.back(), 0.5, -0.5, true,
                                                      {}));
        }
        // Images take over only states newer than their own: the compiled
        // values count from the first step.
        const Sim::Step first(manager.getStep().get() + 1);
        const auto stamp = [&](Sim::Node& node) {
            for (const auto& entry : node.getStates()) entry.second->setStep(first);
        };
        for (const RefT<Sim::Body>& b : bodies) stamp(*b);
        for (const RefT<Sim::JointRevolute>& j : joints) stamp(*j);
        for (const RefT<Sim::Track>& t : tracks) stamp(*t);
        for (const RefT<Sim::SensorTrack>& t : sensors) stamp(*t);
        manager.step();
        step(false);
    }
    /// New joint values (when moving), a step, both images refreshed.
    void step(bool move) {
        if (move) {
            ++frame;
            for (std::size_t i = 0; i < joints.size(); ++i)
                joints[i]->getStateValue().set(Sim::Step(manager.getStep().get() + 1), double((frame + i) % 90) * 0.5);
            manager.step();
        }
        shared.update();
        viewer->update(shared.getProject());
    }
};

void BM_MirrorFrameMoving_vs_Still(benchmark::State& state) {
    KoTest::GLContext gl(Size, Size);
    Cell cell;
    KGL::ClassMap map;
    KGL::Context ctx;
    ctx.init(nullptr, nullptr);
    SGL::Project mirror(map);
    mirror.set(RefT<Sim::Project>(cell.viewer));
    mirror.update();
    if (mirror.getBodyList().getNum() != NumArms * (NumLinks + 1) + NumTracks ||
        mirror.getJointList().getNum() != NumArms * NumLinks || mirror.getSensorList().getNum() != NumTracks) {
        state.SkipWithError("the cell is not mirrored");
        return;
    }
    mirror.getBodyList().getFirst()->getNext()->setHighlight(KGL::HLModeSel, true, false);

    const double s = 6;
    const M proj(1 / s, 0, 0, 0, 0, 1 / s, 0, 0, 0, 0, -2.0 / 128, -130.0 / 128, 0, 0, 0, 1);
    const M pose = M::makeTranslation({0, 0, 10});
    const M viewProj = proj * pose.invertTR();
    const Ko::GL::DirectionalLight light({0.3f, 0.2f, -1.0f});
    using Clock = std::chrono::steady_clock;
    Clock::duration updateTime[2]{}, totalTime[2]{};
    long frames[2]{};
    const auto frame = [&](int side) {
        const auto t0 = Clock::now();
        mirror.update();
        const auto t1 = Clock::now();
        SGL::render(ctx, mirror, {}, gl.getFBO(), Size, Size, DrawMode, DrawMode, DrawMode, pose, viewProj, light, true,
                    0, 0.2, 0.2, 2, {0, 0, 1, 1}, {0, 1, 0, 1}, M(), M());
        ::glFinish();
        updateTime[side] += t1 - t0;
        totalTime[side] += Clock::now() - t0;
        ++frames[side];
    };
    koBench::ratioPrepared(
        state, [&] { cell.step(true); }, [&] { frame(0); }, [&] { cell.step(false); }, [&] { frame(1); });
    const char* names[2] = {"moving", "still"};
    for (int side = 0; side < 2; ++side) {
        if (!frames[side]) continue;
        const double ms = std::chrono::duration<double, std::milli>(totalTime[side]).count() / double(frames[side]);
        const double share = double(updateTime[side].count()) / double(totalTime[side].count());
        state.counters[std::string("fps_") + names[side]] = 1000.0 / ms;
        state.counters[std::string("ms_") + names[side]] = ms;
        state.counters[std::string("update_share_") + names[side]] = share;
    }
    mirror.set(RefT<Sim::Project>());
    mirror.update();
    ctx.release();
    map.release();
}

BENCHMARK(BM_MirrorFrameMoving_vs_Still)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
