// The simulation as the tests and benchmarks of the simulation drawing and
// the simulation view set it up: a manager with a shared image and the
// viewer's own image, new nodes stamped so that the images take them, and a
// drawable cube prototype.
//
//     struct Cell : KoTest::SimImages { ... };
//     RefT<Sim::Body> b = cell.stamped(new Sim::Body(cell.project, ...));
#pragma once

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuSim/kinematics/Body.h>
#include <koTesuSim/manager/Manager.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/project/ProjectImg.h>

#include <utility>
#include <vector>

namespace KoTest {

/// A model prototype: the cube from −h to h on every axis (shifted by dz
/// along z), 12 front-facing triangles with positions only, under one lit
/// graphics state whose front material shows `emission` (red by default)
/// with `alpha` (and `diffuse`, black by default, so that the emission alone
/// shows).
struct SimCube {
    Ko::RefT<Ko::Tesu::Kest::BodyProto> proto;
    Ko::RefT<Ko::Tesu::Kest::GState> gstate;
    Ko::RefT<Ko::Tesu::Kest::Material> material;
};

inline SimCube makeCube(const Ko::Vector3T<double>& emission = Ko::Vector3T<double>(0.8, 0.2, 0.2), double alpha = 1.0,
                        float h = 0.5f, float dz = 0.0f,
                        const Ko::Vector3T<double>& diffuse = Ko::Vector3T<double>(0, 0, 0)) {
    namespace Kest = Ko::Tesu::Kest;
    SimCube cube;
    cube.material = Ko::RefT<Kest::Material>(
        new Kest::Material(Kest::Material::ColorMode(0), {0, 0, 0}, diffuse, {0, 0, 0}, emission, 0.0, alpha));
    cube.gstate = Ko::RefT<Kest::GState>(new Kest::GState());
    cube.gstate->frontMaterial.set(Ko::PtrT<Ko::Kest::Object>(cube.material.get()));
    cube.gstate->lighting.set(true);
    cube.proto = Ko::RefT<Kest::BodyProto>(new Kest::BodyProto());
    const Ko::Tesu::Vertex::Type layout = Ko::Tesu::Vertex::TypePos;
    std::vector<float> v;
    for (int i = 0; i < 8; ++i) v.insert(v.end(), {i & 1 ? h : -h, i & 2 ? h : -h, (i & 4 ? h : -h) + dz});
    // Two counter-clockwise triangles per face, seen from outside.
    std::vector<unsigned> idcs = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                  2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    Kest::BodyProto::GeoManager m(*cube.proto, "cube");
    m.getVtxBuffer(layout) = Ko::Tesu::BufferT<float>(std::move(v));
    m.getTriIndexBuffers()[layout][cube.gstate] = Ko::Tesu::BufferT<unsigned>(std::move(idcs));
    m.commit();
    return cube;
}

/// A manager that a host drives: it takes the edits of an image itself.
struct SimHostManager : Ko::Tesu::Sim::Manager {
    using Ko::Tesu::Sim::Manager::Manager;
    using Ko::Tesu::Sim::Manager::update;
};

/// A manager with two image slots, as a player holds it: slot 0 the shared
/// image that the stepping side refreshes, slot 1 the viewer's own image.
struct SimImages {
    SimHostManager manager{2};
    Ko::Tesu::Sim::Project& project = manager.getProject();
    Ko::Tesu::Sim::ManagerImg shared{manager, 0};
    Ko::RefT<Ko::Tesu::Sim::ProjectImg> viewer{new Ko::Tesu::Sim::ProjectImg(manager, 1)};

    Ko::RefT<Ko::Tesu::Sim::Project> viewerRef() { return Ko::RefT<Ko::Tesu::Sim::Project>(viewer); }
    /// The step about to run.
    Ko::Tesu::Sim::Step nextStep() const { return Ko::Tesu::Sim::Step(manager.getStep().get() + 1); }
    /// Takes a new node with every state stamped at the step about to run:
    /// images take over only states newer than their own. Stamp a node again
    /// when a later constructor wrote one of its states (a joint writes its
    /// bodies' joint lists).
    template <class N>
    Ko::RefT<N> stamped(N* node) const {
        const Ko::Tesu::Sim::Step step = nextStep();
        for (const auto& entry : node->getStates()) entry.second->setStep(step);
        return Ko::RefT<N>(node);
    }
    /// Writes a state at the step about to run, as the simulation would.
    template <class S, class T>
    void write(S& state, const T& value) const {
        state.set(nextStep(), value);
    }
    /// The body of `image` standing where `node` stands in `source`'s body
    /// list; null when the lists part before it.
    static Ko::Tesu::Sim::Body* imageOf(const Ko::Tesu::Sim::Project& image, const Ko::Tesu::Sim::Project& source,
                                        const Ko::Tesu::Sim::Body& node) {
        Ko::Tesu::Sim::Body* at = image.getBodies().getFirst().get();
        for (Ko::Tesu::Sim::Body* b = source.getBodies().getFirst().get(); b && at; b = b->getNext().get()) {
            if (b == &node) return at;
            at = at->getNext().get();
        }
        return nullptr;
    }
};

} // namespace KoTest
