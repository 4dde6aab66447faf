// Ko::Tesu::Kest::GL::VertexList: a small indexed list of positions with
// lazily made GL buffers (the cone glyph, the track drawer's path).
#pragma once

#include <koGL/GL.h>
#include <koMath3d/Vector.h>

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Kest::GL {

class VertexList {
public:
    VertexList() = default;
    VertexList(const VertexList&) = delete;
    VertexList& operator=(const VertexList&) = delete;
    /// Deletes the GL objects only when the entry points were loaded.
    ~VertexList();

    /// Replaces the data; equal data changes nothing, so nothing is uploaded
    /// again.
    void set(const std::vector<Vector3T<float>>& vertices, const std::vector<std::uint32_t>& indices);
    const std::vector<Vector3T<float>>& getVertices() const { return vertices_; }
    const std::vector<std::uint32_t>& getIndices() const { return indices_; }

    /// Uploads what changed, binds the vertex array (attribute 0 only) and
    /// draws the indices, or the vertices in order when there are none. The
    /// vertex array stays bound. Needs the GL context current.
    void draw(GLenum mode);
    /// Deletes the vertex array and both buffers; the data stays and goes up
    /// again at the next draw.
    void release();

private:
    void update();

    std::vector<Vector3T<float>> vertices_;
    std::vector<std::uint32_t> indices_;
    GLuint vbo_ = 0;
    GLuint ibo_ = 0;
    bool dataChanged_ = true;
    GLuint vao_ = 0;
    bool layoutChanged_ = true;
};

} // namespace Ko::Tesu::Kest::GL
