// A vertex array and buffer of line vertices that a drawer rebuilds lazily:
// the buffer store is allocated again only when the vertex count or the
// storage changed; otherwise it is overwritten in place through a mapping.
// Used on the thread that owns the GL context.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim::GL {

class LineBuffer {
public:
    /// `floatsPerVertex`: 3 (position) or 6 (position, then colour for the
    /// HUD technique's per-vertex colour input).
    /// `isStatic`: uploaded once and drawn many times.
    explicit LineBuffer(unsigned floatsPerVertex, bool isStatic = false)
        : floatsPerVertex_(floatsPerVertex), isStatic_(isStatic) {}
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;
    /// Deletes the GL objects when the entry points are loaded.
    ~LineBuffer();

    /// Empties the vertices (keeping their storage), lets `make` refill them
    /// and brings the GL objects up to date. False when mapping the buffer
    /// failed: the old contents stay and the caller tries again later.
    template <class F>
    bool rebuild(F&& make) {
        const std::size_t oldCount = vertices_.size();
        const float* oldData = vertices_.empty() ? nullptr : vertices_.data();
        vertices_.clear();
        make(vertices_);
        return upload(oldCount, oldData);
    }
    /// Draws all vertices from the vertex array.
    void draw(unsigned mode) const;
    /// Deletes the GL objects; a later rebuild makes new ones.
    void release();
    std::size_t getVertexCount() const noexcept { return vertices_.size() / floatsPerVertex_; }

private:
    bool upload(std::size_t oldCount, const float* oldData);

    unsigned floatsPerVertex_;
    bool isStatic_;
    std::vector<float> vertices_;
    std::uint32_t vao_ = 0;
    std::uint32_t vbo_ = 0;
};

} // namespace Ko::Tesu::Sim::GL
