// GeoManager and GeoBuilder: rebuild the geometry of a body prototype
// primitive by primitive.
#pragma once

#include <koMath3d/Vector.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GStateManager.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {

namespace detail {
class VertexSet;
}

/// Gathers vertices (per vertex type, with exact de-duplication: equal bit
/// patterns, no tolerance) and vertex indices (per primitive kind, vertex
/// type and graphics state), and stores them in the prototype through its
/// geometry manager. The stored geometry replaces the old one completely.
class GeoManager {
public:
    /// Index lists of one primitive kind: vertex type -> graphics state
    /// (ordered by sequence number, none first) -> vertex indices.
    using IndexLists = std::map<Vertex::Type, std::map<RefT<GState>, std::vector<unsigned>, GState::Less>>;

    /// ErrorClassLocked when the prototype has an open geometry manager.
    /// With `keepVertices` each vertex array starts as a copy of the
    /// prototype's vertex buffer of its type; those vertices are not indexed,
    /// so an equal vertex added later is stored again. `uuidGeo` becomes the
    /// prototype's "uuidGeo" when the geometry is stored.
    GeoManager(BodyProto& proto, bool keepVertices, const std::string& uuidGeo);
    /// Stores the geometry unless commit() did; lets no error out.
    ~GeoManager();
    GeoManager(const GeoManager&) = delete;
    GeoManager& operator=(const GeoManager&) = delete;

    /// Appends the vertex at `v` (the type's number of floats) unless an
    /// equal vertex was added before; returns its index in the type's array.
    /// Ko::ErrorOutOfRange for a type above 7.
    unsigned addVertex(Vertex::Type type, const float* v);
    /// Empties the vertex arrays and the de-duplication; the index lists stay.
    void clear();

    std::vector<float>& getVertices(Vertex::Type type);
    std::array<std::vector<float>*, Vertex::NumTypes> getVertices();
    std::array<IndexLists, 3>& getIndices() { return indices_; }
    IndexLists& getIndices(unsigned primType) { return indices_[primType]; }
    IndexLists& getPointIndices() { return indices_[BodyProto::Points]; }
    IndexLists& getLineIndices() { return indices_[BodyProto::Lines]; }
    IndexLists& getTriIndices() { return indices_[BodyProto::Triangles]; }

    /// Stores the gathered geometry in the prototype (once). Errors of the
    /// prototype's change handlers reach the caller; the prototype is free
    /// afterwards either way.
    void commit();

private:
    BodyProto::GeoManager protoManager_;
    std::array<std::unique_ptr<detail::VertexSet>, Vertex::NumTypes> vtcs_;
    std::array<IndexLists, 3> indices_;
    bool committed_ = false;
};

/// Immediate-mode front end on a GeoManager: a current graphics state,
/// primitive kind, vertex type and vertex attributes; named materials,
/// textures and graphics states defined through a GStateManager (which must
/// outlive the builder and is finalized by its owner afterwards).
class GeoBuilder {
public:
    GeoBuilder(GStateManager& gsm, BodyProto& proto, const std::string& uuidGeo);
    /// Releases the templates and names, then stores the geometry unless
    /// commit() did; lets no error out.
    ~GeoBuilder();
    GeoBuilder(const GeoBuilder&) = delete;
    GeoBuilder& operator=(const GeoBuilder&) = delete;

    void mtlColorMode(Material::ColorMode mode);
    void mtlAmbientColor(const Vector3T<double>& c);
    void mtlDiffuseColor(const Vector3T<double>& c);
    void mtlSpecularColor(const Vector3T<double>& c);
    void mtlEmissionColor(const Vector3T<double>& c);
    void mtlShininess(double v);
    void mtlAlpha(double v);
    void texFilePath(const std::string& path);
    void texWrapS(Texture::WrapMode m);
    void texWrapT(Texture::WrapMode m);
    void texWrapR(Texture::WrapMode m);
    void texMinFilter(Texture::FilterMode f);
    void texMagFilter(Texture::FilterMode f);
    /// The template state's materials and texture: the object defined under
    /// the name, none for a name never defined.
    void gsFrontMaterial(const std::string& name);
    void gsBackMaterial(const std::string& name);
    void gsTexture(const std::string& name);
    void gsFront(bool v);
    void gsBack(bool v);
    void gsLighting(bool v);

    /// Defines a material, texture or graphics state from the template under
    /// the name (shared with equal ones when the manager shares them);
    /// gState also makes it current.
    void material(const std::string& name);
    void texture(const std::string& name);
    void gState(const std::string& name);
    /// Makes the state defined under the name current; none when undefined.
    void useGState(const std::string& name);
    /// 0 points, 1 lines, 2 triangles; Ko::ErrorOutOfRange for other values.
    void primType(unsigned type);
    void vertexType(bool normal, bool color, bool texCoord);
    void normal(const Vector3T<float>& n);
    void color(const Vector4T<float>& c);
    void texCoord(const Vector2T<float>& t);
    /// One de-duplicated vertex with the current attributes, and its index
    /// appended to the list of the current kind, vertex type and state.
    void vertex(const Vector3T<float>& p);

    GeoManager& getGeoManager() { return geo_; }
    /// Stores the geometry now (see GeoManager::commit).
    void commit();

private:
    GeoManager geo_;
    GStateManager& gsm_;
    RefT<Material> mtl_;
    RefT<Texture> tex_;
    RefT<GState> gs_;
    std::map<std::string, RefT<Material>> materials_;
    std::map<std::string, RefT<Texture>> textures_;
    std::map<std::string, RefT<GState>> gStates_;
    RefT<GState> current_;
    unsigned primType_ = BodyProto::Triangles;
    Vertex::Type vertexType_ = Vertex::TypePos;
    float normal_[3] = {0, 0, 0};
    float color_[4] = {1, 1, 1, 1};
    float texCoord_[2] = {0, 0};
};

} // namespace Ko::Tesu::Kest
