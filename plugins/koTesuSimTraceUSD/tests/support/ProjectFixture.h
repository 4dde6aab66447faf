// Small projects built in code for the exporter's tests: prototypes with
// hand-made buffers, graphics states, materials and textures.
#pragma once

#include <koImage/Object.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/model/Project.h>

#include <cstdint>
#include <string>
#include <vector>

namespace UsdTest {

using Ko::RefT;
namespace Kest = Ko::Tesu::Kest;

/// A project and helpers that add objects to it.
struct ProjectFixture {
    RefT<Kest::Project> project{new Kest::Project()};

    RefT<Kest::BodyProto> addProto(const std::string& name) {
        RefT<Kest::BodyProto> proto(new Kest::BodyProto());
        proto->name.set(name);
        project->bodyProtos.add(RefT<Ko::Kest::Object>(proto));
        return proto;
    }

    RefT<Kest::Material> addMaterial(double alpha = 1.0) {
        RefT<Kest::Material> material(new Kest::Material(Kest::Material::Off, {0.4, 0.4, 0.4}, {0.5, 0.25, 1},
                                                         {0.1, 0.2, 0.3}, {0, 0, 0}, 0.0, alpha));
        project->materials.add(RefT<Ko::Kest::Object>(material));
        return material;
    }

    /// A texture of `filePath` holding a 2×2 image of `components` bytes per
    /// pixel, its bytes counting up from `seed`.
    RefT<Kest::Texture> addTexture(const std::string& filePath, Ko::Image::Components components, std::uint8_t seed = 0,
                                   int wrapS = 0, int wrapR = 0) {
        RefT<Kest::Texture> texture(new Kest::Texture(filePath, Kest::Texture::WrapMode(wrapS), Kest::Texture::Repeat,
                                                      Kest::Texture::WrapMode(wrapR)));
        Ko::Image::Object image(4, Ko::Image::ScanlineOrder::BottomUp);
        image.set(2, 2, components);
        for (unsigned row = 0; row < 2; ++row)
            for (unsigned i = 0; i < 2 * unsigned(components); ++i)
                image.getData(row)[i] = std::uint8_t(seed + 16 * row + i);
        texture->setImage(image);
        project->textures.add(RefT<Ko::Kest::Object>(texture));
        return texture;
    }

    RefT<Kest::GState> addGState(const RefT<Kest::Material>& material, const RefT<Kest::Texture>& texture = {}) {
        RefT<Kest::GState> gState(new Kest::GState());
        project->gStates.add(RefT<Ko::Kest::Object>(gState));
        if (material) gState->frontMaterial.set(Ko::PtrT<Kest::Material>(material.get()));
        if (texture) gState->texture.set(Ko::PtrT<Kest::Texture>(texture.get()));
        return gState;
    }
};

/// One triangle set of a prototype: graphics state and indices.
struct TriSet {
    RefT<Kest::GState> gState;
    std::vector<unsigned> indices;
};

/// Replaces the geometry of `proto`: the vertices of `type` and its
/// triangle sets.
inline void setGeometry(Kest::BodyProto& proto, Ko::Tesu::Vertex::Type type, std::vector<float> vertices,
                        const std::vector<TriSet>& sets) {
    Kest::BodyProto::GeoManager geo(proto, "");
    geo.getVtxBuffer(type) = Ko::Tesu::BufferT<float>(std::move(vertices));
    for (const TriSet& set : sets)
        geo.getTriIndexBuffers()[type][set.gState] = Ko::Tesu::BufferT<unsigned>(std::vector<unsigned>(set.indices));
    geo.commit();
}

} // namespace UsdTest
