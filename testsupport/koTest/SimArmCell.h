// The large cell of the simulation drawing's and the simulation view's
// benchmarks: 100 arms of ten revolute links on fixed bases laid out on a
// 10 × 10 grid (1000 moving bodies of one 12-triangle box, 0.2 wide), with,
// as the benchmark asks, a buffer on every base, snapping bases, model
// objects behind the nodes, and fixed tracks (a line and an arc) with a
// track sensor each.
#pragma once

#include "koTest/SimImages.h"

#include <koTesuKest/kinematics/Body.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/flow/Buffer.h>
#include <koTesuSim/flow/Sensors.h>
#include <koTesuSim/kinematics/JointKinds.h>
#include <koTesuSim/kinematics/KinBody.h>
#include <koTesuSim/kinematics/Track.h>

#include <string>
#include <vector>

namespace KoTest {

struct SimArmCell : SimImages {
    static constexpr int NumArms = 100, NumLinks = 10;

    struct Options {
        bool buffers = false;   //!< a buffer on every base, behind the base's links in the lists
        bool snapBases = false; //!< the bases take snap joints
        bool models = false;    //!< every base, link and buffer compiled from a model body named as it is
        int tracks = 0;         //!< fixed tracks along x, each with a track sensor
    };

    SimCube box = makeCube(Ko::Vector3T<double>(0.2, 0, 0), 1.0, 0.1f, 0.0f, Ko::Vector3T<double>(0.6, 0.6, 0.6));
    std::vector<Ko::RefT<Ko::Tesu::Sim::Body>> bodies; //!< per arm its base, then its links
    std::vector<Ko::RefT<Ko::Tesu::Sim::JointRevolute>> joints;
    std::vector<Ko::RefT<Ko::Tesu::Sim::Buffer>> buffers;
    std::vector<Ko::RefT<Ko::Tesu::Sim::Track>> tracks;
    std::vector<Ko::RefT<Ko::Tesu::Sim::SensorTrack>> sensors;
    std::vector<Ko::RefT<Ko::Kest::Object>> models;
    unsigned frame = 0;

    explicit SimArmCell(const Options& options) {
        namespace Sim = Ko::Tesu::Sim;
        using M = Ko::Matrix4x4T<double>;
        using V = Ko::Vector3T<double>;
        const auto source = [&](const std::string& name) {
            if (!options.models) return Sim::SrcRef();
            Ko::RefT<Ko::Tesu::Kest::Body> model(new Ko::Tesu::Kest::Body());
            model->name.set(name);
            models.emplace_back(model.get());
            return Sim::SrcRef(models.back());
        };
        const auto body = [&](const std::string& name, const M& mat, bool fix) {
            bodies.emplace_back(new Sim::Body(project, source(name), name, name, Sim::RoleResource, mat, V(0, 0, 0),
                                              fix, false, Ko::Vector3T<float>(0, 0, 0), 1.0f, 1.0f,
                                              fix ? Ko::RefT<Ko::Tesu::Kest::BodyProto>() : box.proto, -1, true, true,
                                              fix && options.snapBases));
            project.addKinBody(Ko::RefT<Sim::Kin::Body>(new Sim::Kin::Body(*bodies.back())));
            return bodies.back();
        };
        for (int a = 0; a < NumArms; ++a) {
            M at = M::makeTranslation({double(a % 10) - 4.5, double(a / 10) - 4.5, 0});
            Ko::RefT<Sim::Body> prev = body("base" + std::to_string(a), at, true);
            if (options.buffers) {
                const std::string name = "buffer" + std::to_string(a);
                buffers.emplace_back(
                    new Sim::Buffer(project, source(name), name, name, Ko::PtrT<Sim::Body>(prev), M()));
            }
            for (int l = 0; l < NumLinks; ++l) {
                const M jointAt = at;
                at = at * M::makeTranslation({0.08, 0, 0.05});
                const std::string name = std::to_string(a) + "_" + std::to_string(l);
                Ko::RefT<Sim::Body> link = body("link" + name, at, false);
                joints.emplace_back(new Sim::JointRevolute(project, Sim::SrcRef(), "joint" + name, "joint" + name,
                                                           jointAt, Ko::PtrT<Sim::Body>(prev),
                                                           Ko::PtrT<Sim::Body>(link), false, false, V(0, 0, 1)));
                prev = link;
            }
        }
        for (int t = 0; t < options.tracks; ++t) {
            std::vector<Sim::Track::Vtx> vtcs(3);
            vtcs[1].pos = V(2, 0, 0);
            vtcs[2].pos = V(3, 1, 0);
            vtcs[2].helix = 0;
            const Sim::Track::Helix arc(V(2, 1, 0), V(0, 0, 1), V(0, -1, 0), Ko::DegreeT<double>(90), 0.0);
            const std::string name = "track" + std::to_string(t);
            tracks.emplace_back(new Sim::Track(
                project, Sim::SrcRef(), name, name, {Sim::Track::Line, Sim::Track::Arc}, vtcs, {arc}, Sim::RoleResource,
                M::makeTranslation({-4.5, double(t) - 4.3, 0.3}), V(0, 0, 0), true, false, Ko::Vector3T<float>(0, 0, 1),
                1.0f, 1.0f, 1e-3, Ko::RefT<Ko::Tesu::Kest::BodyProto>(), -1, true, true));
            project.addKinBody(Ko::RefT<Sim::Kin::Body>(new Sim::Kin::Body(*tracks.back())));
            sensors.emplace_back(new Sim::SensorTrack(project, Sim::SrcRef(), "sensor" + std::to_string(t),
                                                      "sensor" + std::to_string(t), *tracks.back(), 0.5, -0.5, true,
                                                      {}));
        }
        // Stamped once all are made: the joints wrote their bodies' joint
        // lists.
        for (const auto& b : bodies) stamped(b.get());
        for (const auto& j : joints) stamped(j.get());
        for (const auto& b : buffers) stamped(b.get());
        for (const auto& t : tracks) stamped(t.get());
        for (const auto& s : sensors) stamped(s.get());
        manager.step();
        step(false);
    }

    /// New joint values (when moving), a step, both images refreshed.
    void step(bool move = true) {
        if (move) {
            ++frame;
            for (std::size_t i = 0; i < joints.size(); ++i)
                write(joints[i]->getStateValue(), double((frame + i) % 90) * 0.5);
            manager.step();
        }
        shared.update();
        viewer->update(shared.getProject());
    }
};

} // namespace KoTest
