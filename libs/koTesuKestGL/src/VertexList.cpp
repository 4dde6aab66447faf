// The small indexed position list.
#include <koTesuKestGL/VertexList.h>

namespace Ko::Tesu::Kest::GL {

// Keeps a CPU copy of positions and optional indices and mirrors it into GL buffers when it is
// drawn. Setting data only marks what changed and makes no GL call; drawing loads GL, uploads what
// is marked and issues the call. Releasing drops the GL names but not the copy, so a later draw
// rebuilds everything from it.
VertexList::~VertexList() {
    if (Ko::GL::isInited()) release();
}

void VertexList::set(const std::vector<Vector3T<float>>& vertices, const std::vector<std::uint32_t>& indices) {
    if (vertices == vertices_ && indices == indices_) return;
    dataChanged_ = true;
    // The vertex array records the element buffer binding, so going from 0 to 6 indices, or back,
    // needs the layout set again; going from 6 to 9 just refills the same buffer.
    if (indices.empty() != indices_.empty()) layoutChanged_ = true;
    vertices_ = vertices;
    indices_ = indices;
}

void VertexList::update() {
    // The element buffer binding belongs to the bound vertex array: this
    // list's own is bound first, so that another list's keeps its indices.
    if (!vao_) {
        Ko::glGenVertexArrays(1, &vao_);
        // A new vertex array has no attributes enabled, even if the buffers are already filled.
        layoutChanged_ = true;
    }
    Ko::glBindVertexArray(vao_);
    if (dataChanged_) {
        if (!vbo_) Ko::glGenBuffers(1, &vbo_);
        Ko::glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        Ko::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vector3T<float>)),
                         vertices_.data(), GL_STATIC_DRAW);
        if (indices_.empty()) {
            if (ibo_) Ko::glDeleteBuffers(1, &ibo_);
            ibo_ = 0;
        } else {
            if (!ibo_) Ko::glGenBuffers(1, &ibo_);
            Ko::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
            Ko::glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices_.size() * sizeof(std::uint32_t)),
                             indices_.data(), GL_STATIC_DRAW);
        }
        dataChanged_ = false;
    }
    if (layoutChanged_) {
        Ko::glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        Ko::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        Ko::glEnableVertexAttribArray(0);
        Ko::glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vector3T<float>), nullptr);
        for (GLuint i = 1; i < 4; ++i) Ko::glDisableVertexAttribArray(i);
        layoutChanged_ = false;
    }
}

void VertexList::draw(GLenum mode) {
    Ko::GL::init();
    update();
    Ko::glBindVertexArray(vao_);
    if (!indices_.empty())
        ::glDrawElements(mode, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_INT, nullptr);
    else
        ::glDrawArrays(mode, 0, static_cast<GLsizei>(vertices_.size()));
}

void VertexList::release() {
    if (vao_) Ko::glDeleteVertexArrays(1, &vao_);
    if (vbo_) Ko::glDeleteBuffers(1, &vbo_);
    if (ibo_) Ko::glDeleteBuffers(1, &ibo_);
    vao_ = vbo_ = ibo_ = 0;
    // With both marks set, the next update() uploads the kept data into new buffers and describes
    // them again.
    dataChanged_ = layoutChanged_ = true;
}

} // namespace Ko::Tesu::Kest::GL
