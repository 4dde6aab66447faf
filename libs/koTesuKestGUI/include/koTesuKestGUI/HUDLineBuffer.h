// Line geometry that the editing tools draw over the 3-D editor view in the
// HUD pass: one set of single-precision vertices (and optionally indices)
// with the GL objects that hold them, kept per GL context.
//
// The vertex and index buffers are shared by all contexts of one share
// context; each context gets a vertex array object of its own. Geometry is
// uploaded only when it differs from what is held.
//
//     HUDLineBuffer ring;                      // a plain member of the tool
//     ring.setVertices(std::move(points), {});
//     ring.draw(ctx, share, GL_LINE_LOOP);     // in the HUD pass, ctx current
//     ring.release(ctx, share);                // in the tool's releaseGL
//
// ctx is the view widget's GL context and share its share context, or ctx
// itself when it has none. The GL objects belong to the contexts and are
// freed only through release, with ctx current; destroying the buffer frees
// its records but makes no GL call. A context that is destroyed before it was
// released is forgotten (its names are deleted when it is current then), so a
// later context at the same address starts fresh. GUI thread only.
#pragma once

#include <koMath3d/Vector.h>

#include <QtCore/QMetaObject>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class QOpenGLContext;

namespace Ko::Tesu::Kest::GUI {

class HUDLineBuffer {
public:
    HUDLineBuffer() = default;
    // The context signals are connected to this object's address.
    HUDLineBuffer(const HUDLineBuffer&) = delete;
    HUDLineBuffer& operator=(const HUDLineBuffer&) = delete;
    ~HUDLineBuffer();

    /// Replaces the geometry (taken over); identical geometry changes nothing.
    void setVertices(std::vector<Vector3T<float>> vertices, std::vector<std::uint32_t> indices);
    const std::vector<Vector3T<float>>& getVertices() const { return vertices_; }
    const std::vector<std::uint32_t>& getIndices() const { return indices_; }

    /// Draws the geometry with the primitive `mode` (GL_LINES, GL_LINE_LOOP,
    /// ...) in ctx, which is current; uploads and sets up first where needed.
    /// Null contexts draw nothing.
    void draw(QOpenGLContext* ctx, QOpenGLContext* share, unsigned mode);
    /// Frees ctx's vertex array object and, when ctx was the last context of
    /// the share context, the buffers; ctx is current.
    void release(QOpenGLContext* ctx, QOpenGLContext* share);

    /// Share contexts with a record, and contexts with a record inside them.
    std::size_t shareCount() const { return shares_.size(); }
    std::size_t contextCount(QOpenGLContext* share) const;

private:
    struct PerContext {
        unsigned vao = 0;
        bool setupNeeded = true;
        QMetaObject::Connection aboutToBeDestroyed, destroyed;
    };
    struct PerShare {
        unsigned vbo = 0;
        unsigned ibo = 0;
        bool uploadNeeded = true;
        std::map<QOpenGLContext*, PerContext> contexts;
        QMetaObject::Connection aboutToBeDestroyed, destroyed;
    };

    PerShare& shareRecord(QOpenGLContext* share);
    PerContext& contextRecord(PerShare& record, QOpenGLContext* ctx);
    /// Drops every record of a dying context; GL names are deleted only
    /// when `current` (the dying context is the current one).
    void forget(QOpenGLContext* dead, bool current);
    static void deleteBuffers(PerShare& record);
    static void disconnect(QMetaObject::Connection& a, QMetaObject::Connection& b);

    std::vector<Vector3T<float>> vertices_;
    std::vector<std::uint32_t> indices_;
    std::map<QOpenGLContext*, PerShare> shares_;
};

} // namespace Ko::Tesu::Kest::GUI
