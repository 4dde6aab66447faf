/*
 * Collects vertices and index lists for a body prototype and turns named material, texture and
 * state settings into the states those lists are grouped by. GeoBuilder works like a pen: setters
 * change current values, and each vertex() call combines them into one float record, hands it to
 * GeoManager and files the returned index under primitive kind, vertex type and current graphics
 * state. GeoManager keeps one vertex set per vertex type and moves everything into the prototype
 * in commit(), which its destructor calls as a last resort.
 */
#include <koTesuKest/geometry/GeoBuilder.h>

#include "geometry/VertexSet.h"

#include <koTesuKest/model/FieldConv.h>
#include <koUtil/Error.h>

namespace Ko::Tesu::Kest {

// With keepVertices the prototype's arrays are loaded first, so index lists made for them still
// fit and new vertices come after them. Without it the sets start empty, and commit() replaces the
// old geometry.
GeoManager::GeoManager(BodyProto& proto, bool keepVertices, const std::string& uuidGeo)
    : protoManager_(proto, uuidGeo) {
    for (unsigned t = 0; t < Vertex::NumTypes; ++t) {
        vtcs_[t] = std::make_unique<detail::VertexSet>(Vertex::getSize(Vertex::Type(t)));
        if (keepVertices)
            if (const BufferT<float>& b = proto.getVtxBuffer(t); b) vtcs_[t]->assignUnindexed(b.get());
    }
}

GeoManager::~GeoManager() {
    try {
        commit();
    } catch (...) {
        // Nowhere to report from here: callers that need the error commit().
    }
}

// The cast to unsigned turns a negative type into a huge one, so a single comparison covers both
// ends of the range.
unsigned GeoManager::addVertex(Vertex::Type type, const float* v) {
    if (unsigned(type) >= Vertex::NumTypes) throw ErrorOutOfRange(unsigned(type), 0, Vertex::NumTypes - 1);
    return vtcs_[type]->add(v);
}

void GeoManager::clear() {
    for (auto& v : vtcs_) v->clear();
}

std::vector<float>& GeoManager::getVertices(Vertex::Type type) { return vtcs_[type]->getVertices(); }

// The pointers lead to the sets' own arrays, not to copies, so they must not be used after the
// manager is gone.
std::array<std::vector<float>*, Vertex::NumTypes> GeoManager::getVertices() {
    std::array<std::vector<float>*, Vertex::NumTypes> r;
    for (unsigned t = 0; t < Vertex::NumTypes; ++t) r[t] = &vtcs_[t]->getVertices();
    return r;
}

void GeoManager::commit() {
    if (committed_) return;
    // Set before the work starts, so the destructor's call does nothing after an explicit
    // commit(), even one that threw.
    committed_ = true;
    for (unsigned t = 0; t < Vertex::NumTypes; ++t) {
        std::vector<float>& v = vtcs_[t]->getVertices();
        if (v.empty())
            protoManager_.getVtxBuffer(t).reset();
        else
            protoManager_.getVtxBuffer(t) = BufferT<float>(std::move(v));
        // The array has just been moved out or was empty; clearing brings the whole set back to a
        // defined state.
        vtcs_[t]->clear();
    }
    for (unsigned k = 0; k < 3; ++k) {
        BodyProto::IndexBuffers& dst = protoManager_.getIndexBuffers(k);
        // Old lists are dropped as a whole. A caller that wants to keep points or lines must first
        // copy them into this manager, as GeoOptimizer's constructor does.
        dst.clear();
        for (auto& [type, byState] : indices_[k])
            for (auto& [state, list] : byState) dst[type][state] = BufferT<unsigned>(std::move(list));
    }
    protoManager_.commit();
}

GeoBuilder::GeoBuilder(GStateManager& gsm, BodyProto& proto, const std::string& uuidGeo)
    : geo_(proto, false, uuidGeo), gsm_(gsm), mtl_(new Material()), tex_(new Texture()), gs_(new GState()) {}

// Drops the builder's own references first. geo_ is destroyed after this body has run, and its
// destructor then commits if nobody has.
GeoBuilder::~GeoBuilder() {
    current_.reset();
    gStates_.clear();
    textures_.clear();
    materials_.clear();
    gs_.reset();
    tex_.reset();
    mtl_.reset();
    // geo_ stores the geometry as it goes.
}

namespace {
void setColor(Ko::Kest::MFieldReals& f, const Vector3T<double>& c) {
    const double v[3] = {c.x, c.y, c.z};
    f.replace(0, 3, 3, v);
}
} // namespace

// The mtl, tex and gs setters only fill scratch objects, which are not reset when a named object
// is made. After mtlAlpha(0.5), material("a") and material("b") both get 0.5.
void GeoBuilder::mtlColorMode(Material::ColorMode mode) { mtl_->colorMode.set(mode); }
void GeoBuilder::mtlAmbientColor(const Vector3T<double>& c) { setColor(mtl_->ambientColor, c); }
void GeoBuilder::mtlDiffuseColor(const Vector3T<double>& c) { setColor(mtl_->diffuseColor, c); }
void GeoBuilder::mtlSpecularColor(const Vector3T<double>& c) { setColor(mtl_->specularColor, c); }
void GeoBuilder::mtlEmissionColor(const Vector3T<double>& c) { setColor(mtl_->emissionColor, c); }
void GeoBuilder::mtlShininess(double v) { mtl_->shininess.set(v); }
void GeoBuilder::mtlAlpha(double v) { mtl_->alpha.set(v); }
void GeoBuilder::texFilePath(const std::string& path) { tex_->filePath.set(path); }
void GeoBuilder::texWrapS(Texture::WrapMode m) { tex_->wrapS.set(m); }
void GeoBuilder::texWrapT(Texture::WrapMode m) { tex_->wrapT.set(m); }
void GeoBuilder::texWrapR(Texture::WrapMode m) { tex_->wrapR.set(m); }
void GeoBuilder::texMinFilter(Texture::FilterMode f) { tex_->minFilter.set(f); }
void GeoBuilder::texMagFilter(Texture::FilterMode f) { tex_->magFilter.set(f); }
void GeoBuilder::gsFrontMaterial(const std::string& name) {
    // The name is looked up now, not in gState(), so the material must be defined earlier.
    // Redefining the name later does not change the reference already stored here.
    gs_->frontMaterial.set(PtrT<Ko::Kest::Object>(materials_[name]));
}
void GeoBuilder::gsBackMaterial(const std::string& name) {
    gs_->backMaterial.set(PtrT<Ko::Kest::Object>(materials_[name]));
}
void GeoBuilder::gsTexture(const std::string& name) { gs_->texture.set(PtrT<Ko::Kest::Object>(textures_[name])); }
void GeoBuilder::gsFront(bool v) { gs_->front.set(v); }
void GeoBuilder::gsBack(bool v) { gs_->back.set(v); }
void GeoBuilder::gsLighting(bool v) { gs_->lighting.set(v); }

void GeoBuilder::material(const std::string& name) {
    const Vector3T<double> c[4] = {getVec3(mtl_->ambientColor), getVec3(mtl_->diffuseColor),
                                   getVec3(mtl_->specularColor), getVec3(mtl_->emissionColor)};
    materials_[name] = RefT<Material>(gsm_.makeMaterial(name, Material::ColorMode(mtl_->colorMode.get()), c[0], c[1],
                                                        c[2], c[3], mtl_->shininess.get(), mtl_->alpha.get()));
}

void GeoBuilder::texture(const std::string& name) {
    textures_[name] = RefT<Texture>(
        gsm_.makeTexture(name, tex_->filePath.get(), Texture::WrapMode(tex_->wrapS.get()),
                         Texture::WrapMode(tex_->wrapT.get()), Texture::WrapMode(tex_->wrapR.get()),
                         Texture::FilterMode(tex_->minFilter.get()), Texture::FilterMode(tex_->magFilter.get())));
}

void GeoBuilder::gState(const std::string& name) {
    // Defining a state also selects it, so the vertices that follow use it without a call to
    // useGState().
    current_ =
        gsm_.makeGState(name, RefT<Material>(gs_->frontMaterial.get()), RefT<Material>(gs_->backMaterial.get()),
                        RefT<Texture>(gs_->texture.get()), gs_->front.get(), gs_->back.get(), gs_->lighting.get());
    gStates_[name] = current_;
}

void GeoBuilder::useGState(const std::string& name) { current_ = gStates_[name]; }

void GeoBuilder::primType(unsigned type) {
    // Keeps the kind within the three index lists that commit() walks.
    if (type > BodyProto::Triangles) throw ErrorOutOfRange(type, 0, unsigned(BodyProto::Triangles));
    primType_ = type;
}

void GeoBuilder::vertexType(bool n, bool c, bool t) { vertexType_ = Vertex::makeType(n, c, t); }

void GeoBuilder::normal(const Vector3T<float>& n) {
    normal_[0] = n.x;
    normal_[1] = n.y;
    normal_[2] = n.z;
}

void GeoBuilder::color(const Vector4T<float>& c) {
    color_[0] = c.x;
    color_[1] = c.y;
    color_[2] = c.z;
    color_[3] = c.w;
}

void GeoBuilder::texCoord(const Vector2T<float>& t) {
    texCoord_[0] = t.x;
    texCoord_[1] = t.y;
}

void GeoBuilder::vertex(const Vector3T<float>& p) {
    // Sized for the largest record: 3 position, 3 normal, 4 color and 2 texture values make 12.
    // Parts are appended in that fixed order and absent ones leave no gap, so position plus
    // texture coordinates takes 5 floats with the texture at index 3.
    float v[12] = {p.x, p.y, p.z};
    std::size_t n = 3;
    if (vertexType_ & Vertex::TypeNormal)
        for (float f : normal_) v[n++] = f;
    if (vertexType_ & Vertex::TypeColor)
        for (float f : color_) v[n++] = f;
    if (vertexType_ & Vertex::TypeTexCoord)
        for (float f : texCoord_) v[n++] = f;
    const unsigned i = geo_.addVertex(vertexType_, v);
    // The map entries for a new type or state are made on first use.
    geo_.getIndices(primType_)[vertexType_][current_].push_back(i);
}

void GeoBuilder::commit() { geo_.commit(); }

} // namespace Ko::Tesu::Kest
