// The body prototype drawer: primitives, buffers and their upkeep.
#include <koTesuKestGL/BodyProto.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKestGL/Body.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/GState.h>

#include <cassert>
#include <utility>

namespace Ko::Tesu::Kest::GL {

namespace {

/// The model graphics state of every bounding box: grey materials on both
/// faces, unlit. Made on first use and never destroyed, so that no static
/// destructor touches the model at exit.
struct BBoxAppearance {
    // Held here as well, so that the material lives as long as the state that names it.
    RefT<Kest::Material> material;
    RefT<Kest::GState> gstate;
};

const BBoxAppearance& getBBoxAppearance() {
    static const BBoxAppearance* const appearance = [] {
        auto* a = new BBoxAppearance;
        a->material =
            new Kest::Material(Kest::Material::Off, {0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}, {0, 0, 0}, {0, 0, 0}, 0.0, 1.0);
        a->gstate = new Kest::GState();
        a->gstate->frontMaterial.set(PtrT<Ko::Kest::Object>(a->material.get()));
        a->gstate->backMaterial.set(PtrT<Ko::Kest::Object>(a->material.get()));
        a->gstate->front.set(true);
        a->gstate->back.set(true);
        a->gstate->lighting.set(false);
        return a;
    }();
    return *appearance;
}

// Gives updateGeo something to bind a reference to when a vertex layout has no buffer, without
// copying the buffers that exist.
const std::vector<float> noVertices;

} // namespace

// GPrim

BodyProto::GPrim::GPrim(GPrim&& other) noexcept
    : gState_(std::move(other.gState_)),
      vertexType_(other.vertexType_),
      idcs_(std::move(other.idcs_)),
      bBox_(other.bBox_),
      transp_(other.transp_),
      dirty_(std::exchange(other.dirty_, false)),
      glIBO_(std::exchange(other.glIBO_, 0)),
      glVAO_(std::exchange(other.glVAO_, 0)) {}

// The source is left with GL names 0, so its destructor deletes nothing. The target's own names
// and its use of a graphics state are overwritten, not given back: assign only to an empty
// primitive, as resizeList does with its fresh entries.
BodyProto::GPrim& BodyProto::GPrim::operator=(GPrim&& other) noexcept {
    if (this == &other) return *this;
    gState_ = std::move(other.gState_);
    vertexType_ = other.vertexType_;
    idcs_ = std::move(other.idcs_);
    bBox_ = other.bBox_;
    transp_ = other.transp_;
    dirty_ = std::exchange(other.dirty_, false);
    glIBO_ = std::exchange(other.glIBO_, 0);
    glVAO_ = std::exchange(other.glVAO_, 0);
    return *this;
}

BodyProto::GPrim::~GPrim() {
    // Without loaded entry points the delete functions cannot be called, so the names are then
    // simply dropped. The use of the graphics state is given back either way.
    if (Ko::GL::isInited()) releaseGL();
    clear();
}

// The GL names are kept, so that a cleared primitive can be filled again without making new
// objects; dirty_ makes the next updateGL upload. The box and the layout keep their old values
// until update.
void BodyProto::GPrim::clear() {
    if (gState_) gState_->decGLRef();
    gState_.reset();
    idcs_.reset();
    transp_ = false;
    dirty_ = true;
}

// Works in main memory only and needs no GL context. The upload waits for updateGL.
void BodyProto::GPrim::update(const RefT<GState>& state, Vertex::Type layout, const std::vector<float>& vertices,
                              const BufferT<unsigned>& indices) {
    clear();
    gState_ = state;
    if (gState_) gState_->incGLRef();
    vertexType_ = layout;
    idcs_ = indices;
    bBox_.clear();
    transp_ = false;
    // Sizes and offsets are counted in floats: 48 floats in a layout of 6 make 8 vertices. The
    // alpha is the fourth float of the colour, and its offset is used only if the layout has a
    // colour.
    const std::size_t s = Vertex::getSize(layout);
    const std::size_t numVertices = vertices.size() / s;
    const bool color = (layout & Vertex::TypeColor) != 0;
    const std::size_t alpha = Vertex::getColorOffs(layout) + 3;
    if (idcs_) {
        // Only vertices that the indices name count, because all primitives of a layout share one
        // vertex buffer. One translucent vertex is enough to mark the whole primitive.
        for (const unsigned i : idcs_.get()) {
            assert(i < numVertices);
            if (i >= numVertices) continue;
            const float* v = &vertices[s * i];
            bBox_.add(Vector3T<float>(v[0], v[1], v[2]));
            if (color && v[alpha] < 1.0f) transp_ = true;
        }
    }
    dirty_ = true;
}

// Leaves the primitive's vertex array bound on both paths, ready for drawGL. `vbo` must be the
// buffer of this primitive's layout.
void BodyProto::GPrim::updateGL(GLuint vbo) {
    if (!dirty_) {
        Ko::glBindVertexArray(glVAO_);
        return;
    }
    if (!glIBO_) Ko::glGenBuffers(1, &glIBO_);
    if (!glVAO_) Ko::glGenVertexArrays(1, &glVAO_);
    // The vertex array comes first because it records the element buffer binding made below. The
    // array buffer binding is not recorded itself, but each attribute pointer takes the buffer
    // bound at that moment.
    Ko::glBindVertexArray(glVAO_);
    Ko::glBindBuffer(GL_ARRAY_BUFFER, vbo);
    Ko::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, glIBO_);
    const std::size_t n = getNumIndices();
    Ko::glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(unsigned)),
                     n ? idcs_.get().data() : nullptr, GL_STATIC_DRAW);
    // In bytes: a layout of 6 floats gives 24.
    const GLsizei stride = static_cast<GLsizei>(4 * Vertex::getSize(vertexType_));
    const auto attribute = [stride](GLuint location, GLint components, std::size_t floatOffset, bool present) {
        if (!present) {
            // Absent attributes are switched off explicitly, since a primitive taken from the
            // unused pool may bring a vertex array that was set up for a richer layout.
            Ko::glDisableVertexAttribArray(location);
            return;
        }
        Ko::glEnableVertexAttribArray(location);
        Ko::glVertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<const void*>(4 * floatOffset));
    };
    attribute(0, 3, 0, true);
    attribute(1, 3, Vertex::getNormalOffs(vertexType_), vertexType_ & Vertex::TypeNormal);
    attribute(2, 4, Vertex::getColorOffs(vertexType_), vertexType_ & Vertex::TypeColor);
    attribute(3, 2, Vertex::getTexCoordOffs(vertexType_), vertexType_ & Vertex::TypeTexCoord);
    dirty_ = false;
}

// Needs updateGL just before it. The null pointer means offset 0 in the element buffer that the
// bound vertex array remembers.
void BodyProto::GPrim::drawGL(GLenum mode) const {
    ::glDrawElements(mode, static_cast<GLsizei>(getNumIndices()), GL_UNSIGNED_INT, nullptr);
}

// Does not mark the primitive dirty, so updateGL would go on to bind vertex array 0. Both callers
// follow it with clear, which does.
void BodyProto::GPrim::releaseGL() {
    if (glVAO_) Ko::glDeleteVertexArrays(1, &glVAO_);
    if (glIBO_) Ko::glDeleteBuffers(1, &glIBO_);
    glVAO_ = glIBO_ = 0;
}

// The graphics state has the last word and takes the vertex alpha found by update as input;
// without a state the vertices alone decide.
bool BodyProto::GPrim::hasTransp() const { return gState_ ? gState_->hasTransp(transp_) : transp_; }

// BodyProto

BodyProto::BodyProto(ClassMap& map, Kest::BodyProto& model) : Class(map, model) {
    // Takes in the bodies only; no geometry is built here, but at the first getter that needs it.
    onBodiesReplace(0, 0, model.bodies.getNum());
    conGeo_ = model.sigGeo.connect([this](const SigVoidData&) {
        // Only marks, so several changes between two frames cost one rebuild, though each is
        // reported.
        flags_ |= FlagStale;
        emitUpdate();
    });
    conBodies_ =
        model.bodies.sigReplace.connect([this](const auto& d) { onBodiesReplace(d.index, d.numOld, d.numNew); });
    conBodiesLost_ = model.bodies.sigLost.connect([this](const auto&) { emitUpdate(); });
}

BodyProto::~BodyProto() {
    // The signals are cut first, so that none can reach the drawer while its members are going
    // away.
    conGeo_.disconnect();
    conBodies_.disconnect();
    conBodiesLost_.disconnect();
    for (ConnLists* conns : {&conPoints_, &conLines_, &conTris_})
        for (Conns& list : *conns) list.clear();
}

PtrT<Kest::BodyProto> BodyProto::get() const { return PtrT<Kest::BodyProto>(DataClass::get()); }

// The reference points into the model and is good only as long as the model lives; without a model
// it names a shared empty box.
const BBoxT<float>& BodyProto::getBBox() const {
    static const BBoxT<float> none;
    const RefT<Kest::BodyProto> model = get();
    return model ? model->getBBox() : none;
}

// Bounds the primitives whose graphics state is highlighted itself. Only bit 0x01 of each mask is
// looked at, and the lists are taken as given, so the caller has to pass them up to date.
BBoxT<float> BodyProto::getBBox(const GPrimLists& lists, unsigned hl1Mask, unsigned hl0Mask) {
    BBoxT<float> box;
    for (const GPrims& list : lists) {
        for (const GPrim& p : list) {
            const RefT<GState> gs = p.getGLGState();
            if (!gs) continue;
            if (((hl0Mask & 1) && gs->isHighlighted(HLModeSel)) || ((hl1Mask & 1) && gs->isHighlighted(HLModeHover)))
                box.add(p.getBBox());
        }
    }
    return box;
}

const BodyProto::VBOs& BodyProto::getGLVBOs() {
    // The order matters: updateGeo sets the upload flag that updateGeoGL then acts on. The upload
    // makes this getter need a current GL context.
    updateGeo();
    updateGeoGL();
    return glVBOs_;
}

const BodyProto::GPrimLists& BodyProto::getGLPoints() {
    // Without the upload step, unlike getGLVBOs, so the lists can be had without a GL context.
    updateGeo();
    return glPoints_;
}

const BodyProto::GPrimLists& BodyProto::getGLLines() {
    updateGeo();
    return glLines_;
}

const BodyProto::GPrimLists& BodyProto::getGLTris() {
    updateGeo();
    return glTris_;
}

GLuint BodyProto::getBBoxVBO() {
    updateGeo();
    updateGeoGL();
    return bBoxVBO_;
}

BodyProto::GPrim& BodyProto::getBBoxGPrim() {
    updateGeo();
    // Uploads the box's vertices; the primitive's own index buffer and vertex array still wait for
    // its updateGL.
    updateGeoGL();
    return bBoxGPrim_;
}

RefT<Body> BodyProto::getBody(std::size_t index) {
    if (index >= glBodies_.size()) return {};
    // The entries do not keep their drawers alive. Each body drawer holds a reference to its
    // prototype drawer, so owning references here would close a cycle. An expired entry is looked
    // up in the registry again and stored below.
    if (RefT<Body> body = glBodies_[index]) return body;
    const RefT<Kest::BodyProto> model = get();
    if (!model || index >= model->bodies.getNum()) return {};
    const RefT<Kest::Body> modelBody(model->bodies.get(index));
    if (!modelBody) return {};
    RefT<Body> body(getMap().get(RefT<Kest::DataClass>(modelBody)));
    glBodies_[index] = body;
    return body;
}

// Spares the reference that getBody takes. The result is borrowed: from the entry if its drawer is
// alive, otherwise from `holder`, which must then outlive the use.
Body* BodyProto::peekBody(std::size_t index, RefT<Body>& holder) {
    if (index < glBodies_.size()) {
        // The entries hold only body drawers. A drawer whose last reference
        // is gone counts as expired, as for the promotion in getBody.
        Ko::Class* c = glBodies_[index].getClass();
        // A count of 0 means expired only for an allocated drawer; one that was not allocated can
        // live without any reference.
        if (c && !c->isDestroyed() && !(c->isAllocated() && c->getNumRefs() == 0)) return static_cast<Body*>(c);
    }
    holder = getBody(index);
    return rawOf(holder);
}

void BodyProto::onBodiesReplace(std::uint64_t pos, std::uint64_t numOld, std::uint64_t numNew) {
    // Only the difference in length is erased or inserted. With pos 1, 1 old and 3 new, two empty
    // entries go in at index 2, and the loop then renews entries 1 to 3. The iterator is not used
    // after that change, which may have moved the storage.
    const auto at = glBodies_.begin() + static_cast<std::ptrdiff_t>(pos);
    if (numNew < numOld)
        glBodies_.erase(at + static_cast<std::ptrdiff_t>(numNew), at + static_cast<std::ptrdiff_t>(numOld));
    else if (numNew > numOld)
        glBodies_.insert(at + static_cast<std::ptrdiff_t>(numOld), numNew - numOld, PtrT<Body>());
    // A replaced position may hold another body now: asked anew.
    for (std::uint64_t i = pos; i < pos + numNew; ++i) {
        // The reset is needed because getBody returns a living entry unchanged and would keep the
        // drawer of the replaced body.
        glBodies_[i] = nullptr;
        getBody(i);
    }
    emitUpdate();
}

void BodyProto::resizeList(GPrims& list, std::size_t n) {
    const std::size_t size = list.size();
    if (n < size) {
        // Surplus primitives are parked rather than destroyed, so their GL objects can serve any
        // list that grows later. The resize then destroys only the emptied shells.
        for (std::size_t i = n; i < size; ++i) glPrimsUnused_.push_back(std::move(list[i]));
        list.resize(n);
    } else if (n > size) {
        list.resize(n);
        // Takes as many parked primitives as there are, from the end of the pool. Growing from 1
        // to 4 with 2 parked gives m = 2 and first = 0: entries 1 and 2 are reused, entry 3 starts
        // new.
        const std::size_t m = std::min(n - size, glPrimsUnused_.size());
        const std::size_t first = glPrimsUnused_.size() - m;
        for (std::size_t k = 0; k < m; ++k) list[size + k] = std::move(glPrimsUnused_[first + k]);
        glPrimsUnused_.resize(first);
    }
}

void BodyProto::updateGeo() {
    if (!(flags_ & FlagStale)) return;
    const RefT<Kest::BodyProto> model = get();
    // The stale flag stays set without a model, so nothing is taken for built.
    if (!model) return;
    // Everything is cleared in a pass of its own before any list is resized. Parked primitives
    // therefore hold no graphics state, and no connection to a former state's drawer is left.
    for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t) {
        conPoints_[t].clear();
        conLines_[t].clear();
        conTris_[t].clear();
        for (GPrimLists* lists : {&glPoints_, &glLines_, &glTris_})
            for (GPrim& p : (*lists)[t]) p.clear();
    }
    regRelease();
    const Kest::BodyProto::IndexBuffers* maps[] = {&model->getPointIndexBuffers(), &model->getLineIndexBuffers(),
                                                   &model->getTriIndexBuffers()};
    GPrimLists* lists[] = {&glPoints_, &glLines_, &glTris_};
    ConnLists* conns[] = {&conPoints_, &conLines_, &conTris_};
    for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t) {
        const BufferT<float>& vtcs = model->getVtxBuffer(t);
        const std::vector<float>& vertices = vtcs ? vtcs.get() : noVertices;
        for (int kind = 0; kind < 3; ++kind) {
            const auto found = maps[kind]->find(Vertex::Type(t));
            // A layout the model does not use counts as 0 primitives, which sends its old ones to
            // the pool.
            const std::size_t n = found == maps[kind]->end() ? 0 : found->second.size();
            GPrims& list = (*lists[kind])[t];
            Conns& listConns = (*conns[kind])[t];
            resizeList(list, n);
            // Connections run parallel to the primitives: entry j of both belongs to the same
            // graphics state.
            listConns.resize(n);
            if (!n) continue;
            std::size_t j = 0;
            for (const auto& [gstate, indices] : found->second) {
                RefT<GState> drawer(getMap().get(RefT<Kest::DataClass>(gstate)));
                list[j].update(drawer, Vertex::Type(t), vertices, indices);
                // A changed graphics state only asks for a repaint; the geometry does not depend
                // on it.
                if (drawer) listConns[j] = drawer->sigUpdate.connect([this](const SigVoidData&) { emitUpdate(); });
                ++j;
            }
        }
    }
    makeBBoxGeo(*model);
    // Set last, once all lists are complete. The vertex buffers themselves go up later, in
    // updateGeoGL.
    flags_ = (flags_ & ~FlagStale) | FlagUpload;
}

void BodyProto::makeBBoxGeo(const Kest::BodyProto& model) {
    const Vector3T<float> lo = getVec3F(model.bBoxMin), hi = getVec3F(model.bBoxMax);
    bBoxVtcs_.clear();
    bBoxVtcs_.reserve(8 * 6);
    for (unsigned i = 0; i < 8; ++i) {
        // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 is thus
        // (hi.x, lo.y, hi.z). The normal is the same everywhere and only fills the layout.
        bBoxVtcs_.insert(bBoxVtcs_.end(),
                         {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z, 0.0f, 1.0f, 0.0f});
    }
    // Pairs for the 12 edges. The two corners of an edge differ in exactly one bit, as 2 and 6 do
    // in z, so a change to the corner numbering must change this table too.
    BufferT<unsigned> indices(
        std::vector<unsigned>{0, 1, 0, 2, 1, 3, 2, 3, 0, 4, 1, 5, 4, 5, 2, 6, 3, 7, 6, 7, 4, 6, 5, 7});
    RefT<GState> drawer(getMap().get(RefT<Kest::DataClass>(getBBoxAppearance().gstate)));
    bBoxGPrim_.update(drawer, Vertex::TypeNormal, bBoxVtcs_, indices);
}

void BodyProto::updateGeoGL() {
    if (!(flags_ & FlagUpload)) return;
    const RefT<Kest::BodyProto> model = get();
    if (!model) return;
    // Usable before any technique loaded the entry points.
    Ko::GL::init();
    for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t) {
        const BufferT<float>& vtcs = model->getVtxBuffer(t);
        // A layout without vertices gets no buffer, and its name stays as it was.
        if (!vtcs || vtcs.get().empty()) continue;
        // Names are made once and refilled afterwards.
        if (!glVBOs_[t]) glGenBuffers(1, &glVBOs_[t]);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, glVBOs_[t]);
        Ko::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vtcs.get().size() * sizeof(float)), vtcs.get().data(),
                         GL_STATIC_DRAW);
    }
    if (!bBoxVBO_) glGenBuffers(1, &bBoxVBO_);
    Ko::glBindBuffer(GL_ARRAY_BUFFER, bBoxVBO_);
    Ko::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bBoxVtcs_.size() * sizeof(float)),
                     bBoxVtcs_.empty() ? nullptr : bBoxVtcs_.data(), GL_STATIC_DRAW);
    flags_ &= ~FlagUpload;
}

void BodyProto::release() {
    // Without entry points nothing can have been uploaded, so there is nothing to delete.
    if (!Ko::GL::isInited()) return;
    // The whole array can be passed, as OpenGL ignores the zeros of unused layouts.
    Ko::glDeleteBuffers(Vertex::NumTypes, glVBOs_.data());
    glVBOs_.fill(0);
    if (bBoxVBO_) Ko::glDeleteBuffers(1, &bBoxVBO_);
    bBoxVBO_ = 0;
    for (ConnLists* conns : {&conPoints_, &conLines_, &conTris_})
        for (Conns& list : *conns) list.clear();
    // Destroying the primitives deletes their index buffers and vertex arrays and gives back their
    // uses of the graphics states.
    for (GPrimLists* lists : {&glPoints_, &glLines_, &glTris_})
        for (GPrims& list : *lists) list.clear();
    glPrimsUnused_.clear();
    // The box primitive is a member and outlives this call, so its GL objects are deleted by hand;
    // the clear after it marks it for a new upload.
    bBoxGPrim_.releaseGL();
    bBoxGPrim_.clear();
    // Drawn or picked again, the drawer builds everything anew.
    flags_ = (flags_ & ~FlagUpload) | FlagStale;
}

void BodyProto::setHighlight(HLMode mode, bool on, bool recursive) {
    flags_ = on ? flags_ | getHLBit01(mode) : flags_ & ~getHLBit01(mode);
    if (!recursive) return;
    // getBody makes drawers that have expired, so the highlight reaches every body the registry
    // can supply. Each body passes it on to its frames.
    for (std::size_t i = 0; i < glBodies_.size(); ++i)
        if (const RefT<Body> body = getBody(i)) body->setHighlight(mode, on, true);
    // Walks the lists as last built, without calling updateGeo. A graphics state shared by several
    // primitives is simply set more than once.
    for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t)
        for (GPrimLists* lists : {&glPoints_, &glLines_, &glTris_})
            for (GPrim& p : (*lists)[t])
                if (const RefT<GState> gs = p.getGLGState()) gs->setHighlight(mode, on, true);
}

} // namespace Ko::Tesu::Kest::GL
