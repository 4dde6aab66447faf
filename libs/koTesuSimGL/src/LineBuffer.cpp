// The lazily rebuilt line buffer of the joint and track drawers.
#include <koTesuSimGL/LineBuffer.h>

#include <koGL/GL.h>

#include <cstring>

namespace Ko::Tesu::Sim::GL {

// Relies on release() to skip the GL calls when GL is not initialised, so a buffer may be
// destroyed then.
LineBuffer::~LineBuffer() { release(); }

// oldCount and oldData describe vertices_ before the caller rebuilt it, counted in floats, not
// vertices. If either differs now, the store is specified anew; otherwise the new values are
// copied into the existing store. Returns false when that store cannot be mapped.
bool LineBuffer::upload(std::size_t oldCount, const float* oldData) {
    if (!vao_) Ko::glGenVertexArrays(1, &vao_);
    Ko::glBindVertexArray(vao_);
    if (!vbo_) {
        Ko::glGenBuffers(1, &vbo_);
        // A new buffer has no store yet.
        oldCount = ~std::size_t(0);
        oldData = nullptr;
    }
    const float* data = vertices_.empty() ? nullptr : vertices_.data();
    // A new buffer gets here with the largest size_t as its count, which no real size equals, so
    // its store and attributes are set up even for no vertices.
    if (vertices_.size() != oldCount || data != oldData) {
        Ko::glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        Ko::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)), data,
                         isStatic_ ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
        const GLsizei stride = static_cast<GLsizei>(floatsPerVertex_ * sizeof(float));
        Ko::glEnableVertexAttribArray(0);
        // This call records the bound buffer in the vertex array, so draw() needs to bind just the
        // array.
        Ko::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        // Six floats mean a second triple after the position: the stride is 24 bytes and attribute
        // 2 starts at byte 12.
        if (floatsPerVertex_ == 6) {
            Ko::glEnableVertexAttribArray(2);
            Ko::glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride,
                                      reinterpret_cast<const void*>(3 * sizeof(float)));
        }
        return true;
    }
    if (vertices_.empty()) return true;
    Ko::glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    void* p = Ko::glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY);
    if (!p) return false;
    std::memcpy(p, data, vertices_.size() * sizeof(float));
    Ko::glUnmapBuffer(GL_ARRAY_BUFFER);
    return true;
}

void LineBuffer::draw(unsigned mode) const {
    Ko::glBindVertexArray(vao_);
    ::glDrawArrays(mode, 0, static_cast<GLsizei>(getVertexCount()));
}

void LineBuffer::release() {
    if (!Ko::GL::isInited()) return;
    if (vao_) Ko::glDeleteVertexArrays(1, &vao_);
    if (vbo_) Ko::glDeleteBuffers(1, &vbo_);
    // Zeroed names make a second release() harmless and let upload() create both objects again.
    vao_ = vbo_ = 0;
}

} // namespace Ko::Tesu::Sim::GL
