// Ko::Tesu::Kest::GL::BodyProto: the drawer of a model body prototype.
//
// It turns the prototype's shared geometry into OpenGL objects once and
// keeps them in step with the model: one vertex buffer per vertex layout,
// one primitive (GPrim: index buffer, vertex array, graphics-state drawer,
// box, transparency) per kind, layout and graphics state, a bounding-box
// primitive, and a cache of the drawers of the bodies that show the
// prototype.
//
// Model signals only mark the drawer: the geometry signal sets the stale bit
// (0x04); the next reader of the primitives rebuilds them (updateGeo, no
// GL, which turns 0x04 into 0x08) and the next drawer of them uploads
// (updateGeoGL, which clears 0x08). Primitives dropped without a GL context
// are parked and deleted after the next draw; their GL names are reused
// first.
//
// A prototype is drawn at each body that shows it: the drawer slots walk
// the bodies through the body drawers (visibility, alpha, highlight,
// placement); the forms with a matrix draw or pick one placement. Picking
// works in the prototype's coordinates: triangles by a ray (nearest front
// face), lines by the pick frustum.
#pragma once

#include <koGL/GL.h>
#include <koKest/ScopedConnection.h>
#include <koMath3d/BBox.h>
#include <koMath3d/Matrix4x4.h>
#include <koTesuKest/geometry/BufferT.h>
#include <koTesuKest/geometry/Vertex.h>
#include <koTesuKestGL/DataClass.h>
#include <koTesuKestGL/Isect.h>

#include <array>
#include <cstddef>
#include <vector>

namespace Ko::Tesu::Kest {
class BodyProto;
}

namespace Ko::Tesu::Kest::GL {

class Body;
class GState;

class BodyProto : public Class {
public:
    /// Bits of getFlags.
    enum Flags : std::uint32_t {
        FlagHL0 = 0x01,   //!< highlighted in mode 0
        FlagHL1 = 0x02,   //!< highlighted in mode 1
        FlagStale = 0x04, //!< the primitives are to be rebuilt from the model
        FlagUpload = 0x08 //!< the vertex data are to be uploaded
    };

    /// One drawn primitive: the indices of one kind, vertex layout and
    /// graphics state, shared with the model, with their vertex array and
    /// index buffer. Holds one GL use on its graphics-state drawer. Movable
    /// only.
    class GPrim {
    public:
        GPrim() = default;
        GPrim(GPrim&& other) noexcept;
        /// Onto a primitive that holds no GL names.
        GPrim& operator=(GPrim&& other) noexcept;
        GPrim(const GPrim&) = delete;
        GPrim& operator=(const GPrim&) = delete;
        /// Deletes the vertex array and index buffer when the entry points
        /// were loaded.
        ~GPrim();

        /// Drops the graphics state (with its GL use) and the indices; keeps
        /// the GL names, which the next updateGL refills.
        void clear();
        /// Takes the state (and a GL use on it), the layout and the indices
        /// (shared); computes the box and the vertex transparency from
        /// `vertices` of that layout. Indices at or beyond the vertex count
        /// are passed over (loading repairs geometry so that there are none).
        void update(const RefT<GState>& state, Vertex::Type layout, const std::vector<float>& vertices,
                    const BufferT<unsigned>& indices);
        /// Uploads the indices and sets the vertex array up over vertex
        /// buffer `vbo` when needed; leaves the vertex array bound. Needs the
        /// GL context current.
        void updateGL(GLuint vbo);
        /// glDrawElements of all indices; the vertex array must be bound.
        void drawGL(GLenum mode) const;
        /// Deletes the vertex array and index buffer.
        void releaseGL();

        /// With a graphics-state drawer its answer for the vertex
        /// transparency, without one the vertex transparency.
        bool hasTransp() const;
        RefT<GState> getGLGState() const { return gState_; }
        Vertex::Type getVertexType() const { return vertexType_; }
        const BBoxT<float>& getBBox() const { return bBox_; }
        const BufferT<unsigned>& getIndices() const { return idcs_; }
        std::size_t getNumIndices() const { return idcs_ ? idcs_.get().size() : 0; }
        GLuint getGLVAO() const { return glVAO_; }
        GLuint getGLIBO() const { return glIBO_; }

    private:
        RefT<GState> gState_;
        Vertex::Type vertexType_ = Vertex::TypePos;
        BufferT<unsigned> idcs_;
        BBoxT<float> bBox_;
        bool transp_ = false;
        bool dirty_ = false;
        GLuint glIBO_ = 0;
        GLuint glVAO_ = 0;
    };

    using GPrims = std::vector<GPrim>;
    /// One list per vertex layout.
    using GPrimLists = std::array<GPrims, Vertex::NumTypes>;
    using VBOs = std::array<GLuint, Vertex::NumTypes>;

    /// Made by the registry; makes the drawers of the prototype's bodies.
    BodyProto(ClassMap& map, Kest::BodyProto& model);
    ~BodyProto() override;

    PtrT<Kest::BodyProto> get() const;
    std::uint32_t getFlags() const { return flags_; }

    /// The model prototype's box; an invalid box once the model is gone.
    const BBoxT<float>& getBBox() const;
    /// The union of the boxes of the primitives of `lists` whose
    /// graphics-state drawer is highlighted in mode 0 (with bit 0 of
    /// `hl0Mask`) or mode 1 (with bit 0 of `hl1Mask`), as the lists stand.
    static BBoxT<float> getBBox(const GPrimLists& lists, unsigned hl1Mask, unsigned hl0Mask);

    /// The vertex buffers by layout (0: none), brought up to date. Needs the
    /// GL context current.
    const VBOs& getGLVBOs();
    /// The primitive lists, brought up to date without GL.
    const GPrimLists& getGLPoints();
    const GPrimLists& getGLLines();
    const GPrimLists& getGLTris();
    /// The bounding box's vertex buffer (layout 1) and primitive (24 indices,
    /// GL_LINES), brought up to date. Need the GL context current.
    GLuint getBBoxVBO();
    GPrim& getBBoxGPrim();
    /// Primitives waiting for deletion.
    std::size_t getNumUnusedGPrims() const { return glPrimsUnused_.size(); }

    /// The number of entries of the body cache (the model's "bodies").
    std::size_t getNumBodies() const { return glBodies_.size(); }
    /// The drawer of the body at `index` of the model's "bodies", made on
    /// demand; empty when there is none (or `index` is out of range).
    RefT<Body> getBody(std::size_t index);

    /// Deletes all GL objects and marks the primitives stale, so that the
    /// next draw or pick builds them again. Nothing without loaded entry
    /// points.
    void release() override;

    /// Highlighted in mode 0 or 1.
    bool isHighlighted() const { return (flags_ & (FlagHL0 | FlagHL1)) != 0; }
    /// Highlighted in `mode`; false for modes other than 0 and 1.
    bool isHighlighted(HLMode mode) const { return (flags_ & getHLBit01(mode)) != 0; }
    /// Modes 0 and 1; with `recursive` also the body drawers and the
    /// primitives' graphics-state drawers. Emits nothing.
    void setHighlight(HLMode mode, bool on, bool recursive) override;

    /// The prototype at every body that shows it, in the solid and shadow
    /// passes (draw-mode bit 0; bit 8 adds the bounding boxes), the pass
    /// drawing highlighted objects on top, and the highlight mask.
    void render(Context& ctx) override;
    void renderHL(Context& ctx) override;
    void renderHLMask(Context& ctx) override;
    /// The prototype once at `mat` with `alpha`.
    void render(Context& ctx, const Matrix4x4T<double>& mat, float alpha);
    void renderHL(Context& ctx, const Matrix4x4T<double>& mat, float alpha);
    void renderHLMask(Context& ctx, const Matrix4x4T<double>& mat);

    /// Picks among the prototype's bodies (draw-mode bit 0): visible ones
    /// with mode HLModeNone, those inside a highlighted drawer otherwise;
    /// the hit names the body drawer.
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit) override;
    /// Picks the prototype placed at `mat` (a rotation and translation); the
    /// hit names this drawer. Triangles of states highlighted in mode 0 take
    /// part only in picks of mode 0, the others only in other picks.
    bool isect(Segment3T<double>& seg, FrustumT<double>& frustum, const Matrix4x4T<double>& mat, Isect::Context& ctx,
               Isect::Hit& hit);
    /// The sphere around the bodies selected by bit 0 of the three masks
    /// (visible ones, those highlighted in mode 1, in mode 0).
    BSphereT<double> getBSphere(Context& ctx, unsigned visMask, unsigned hl1Mask, unsigned hl0Mask) override;

    /// One triangle (A, B, C counter-clockwise seen from its front) against
    /// the ray, in double precision: only front faces hit, edges and corners
    /// included, within the ray's length. A hit writes position, unit normal
    /// and hlMode HLModeNone, and shortens the ray to the hit.
    static bool isectTri(Isect::Seg& seg, const Vector3T<float>& a, const Vector3T<float>& b, const Vector3T<float>& c,
                         Isect::Hit& hit);
    /// Clips the line from `p0` to `p1` against the frustum into `seg`;
    /// whether some part of it lies inside.
    static bool isectLine(Segment3T<double>& seg, FrustumT<double>& frustum, const Vector3T<float>& p0,
                          const Vector3T<float>& p1);

private:
    using Conns = std::vector<Ko::Kest::ScopedConnection>;
    using ConnLists = std::array<Conns, Vertex::NumTypes>;

    void updateGeo();
    void updateGeoGL();
    void makeBBoxGeo(const Kest::BodyProto& model);
    void resizeList(GPrims& list, std::size_t n);
    void onBodiesReplace(std::uint64_t pos, std::uint64_t numOld, std::uint64_t numNew);
    void flushUnused() { glPrimsUnused_.clear(); }

    /// The primitive operations of the passes over one list.
    void renderGPrims(Context& ctx, GLenum mode, GPrims& list);
    void renderGPrimsHL(Context& ctx, GLenum mode, GPrims& list, bool withGState);
    void renderGPrims(Context& ctx, const Matrix4x4T<double>& mat, float alpha, GLenum mode, GPrims& list);
    void renderGPrimsHL(Context& ctx, const Matrix4x4T<double>& mat, float alpha, GLenum mode, GPrims& list,
                        bool withGState);
    void renderBBoxGPrim(Context& ctx);
    void renderBBoxGPrimHL(Context& ctx, bool withGState);
    /// The slot forms of renderHL (withGState) and renderHLMask.
    void renderHLSlot(Context& ctx, bool withGState);
    void renderHLMat(Context& ctx, const Matrix4x4T<double>& mat, float alpha, bool withGState);
    /// Each list of a kind, layout by layout, for layouts with a vertex
    /// buffer.
    template <class F>
    void forEachDrawnList(F&& f);

    /// getBody for the walks over all bodies of a pass or a bounding
    /// sphere: a live cache entry is returned as it stands, without the
    /// locked promotion to a reference that would cost more than the work
    /// done per body; otherwise getBody's drawer, kept alive by `holder`.
    /// The walk must not drop references to body drawers.
    Body* peekBody(std::size_t index, RefT<Body>& holder);

    bool isectTris(Isect::Seg& seg, Isect::Context& ctx, Isect::Hit& hit);
    bool isectLines(FrustumT<double>& frustum, Isect::Context& ctx, Isect::Hit& hit);

    std::vector<PtrT<Body>> glBodies_;
    VBOs glVBOs_{};
    GPrimLists glPoints_;
    GPrimLists glLines_;
    GPrimLists glTris_;
    GPrims glPrimsUnused_;
    std::vector<float> bBoxVtcs_;
    GLuint bBoxVBO_ = 0;
    GPrim bBoxGPrim_;
    std::uint32_t flags_ = FlagStale;
    Ko::Kest::ScopedConnection conGeo_;
    Ko::Kest::ScopedConnection conBodies_;
    Ko::Kest::ScopedConnection conBodiesLost_;
    ConnLists conPoints_;
    ConnLists conLines_;
    ConnLists conTris_;
};

} // namespace Ko::Tesu::Kest::GL
