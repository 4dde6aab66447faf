// The rectangular placing grid.
#include <koGL/Grid.h>

#include "GeometryBuffers.h"
#include "GridImages.h"
#include "ScreenQuad.h"

#include <cmath>

namespace Ko::GL {

namespace {

// Stride of one vertex in floats. Sixteen vertices make 144 floats, and init and update must agree
// on this layout.
constexpr int GridVertexFloats = 9; // x, y, z, r, g, b, a, s, t

/// One strip over the nine quads of the 4 × 4 lattice; repeated indices make
/// degenerate triangles where the strip turns.
const GLubyte gridIndices[] = {7, 3,  6,  2,  5,  1,  0,  0,  5, 4, 9,  8, 12, 12,
                               9, 13, 10, 14, 15, 15, 10, 11, 7, 7, 10, 6, 9,  5};

} // namespace

// Before GL::init the delete functions are null, and there is nothing to free.
Grid::~Grid() {
    if (isInited()) release();
}

// vao_ alone marks the grid as built, so repeated calls cost nothing. A context must be current.
bool Grid::init() {
    if (vao_ != 0) return true;
    GL::init();
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);

    // White, opaque inside and transparent on the outer ring; positions and
    // texture coordinates come with update.
    float vertices[16 * GridVertexFloats] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Vertices are numbered row by row: r = 2, c = 1 is vertex 9, which starts at float
            // 81.
            float* v = vertices + (4 * r + c) * GridVertexFloats;
            v[3] = v[4] = v[5] = 1;
            v[6] = (r == 1 || r == 2) && (c == 1 || c == 2) ? 1.0f : 0.0f;
        }
    }
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // GL_DYNAMIC_DRAW, because update rewrites part of the buffer whenever the grid moves.
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_DYNAMIC_DRAW);
    detail::setFloatAttribute(0, 3, GridVertexFloats, 0);
    detail::setFloatAttribute(2, 4, GridVertexFloats, 3);
    detail::setFloatAttribute(3, 2, GridVertexFloats, 7);

    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof gridIndices, gridIndices, GL_STATIC_DRAW);
    numIndices_ = sizeof gridIndices;
    // Must come after the element buffer is bound, or the vertex array would not keep it.
    glBindVertexArray(0);

    glGenTextures(1, &tex_);
    glBindTexture(GL_TEXTURE_2D, tex_);
    int level = 0;
    // Each entry becomes one mipmap level, starting at 0, so the levels have to come largest first
    // with the size halving each time.
    for (const detail::GridLevel& l : detail::getGridLevels()) {
        Image::Object image(4, Image::ScanlineOrder::BottomUp);
        detail::paintGridLevel(image, l);
        glTexImage2D(GL_TEXTURE_2D, level++, GL_RGB, l.size, l.size, 0, GL_RGB, GL_UNSIGNED_BYTE, image.getData());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
    // Repeating is needed because update produces texture coordinates far outside 0 to 1.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

AxisId Grid::getUAxis(AxisId normal) {
    static const AxisId u[] = {AxisY, AxisZ, AxisX};
    return u[normal];
}

AxisId Grid::getVAxis(AxisId normal) {
    static const AxisId v[] = {AxisZ, AxisX, AxisY};
    return v[normal];
}

// Moves the 16 vertices to a new place and size. One texture repeat spans ten cells: with uCell 2,
// a vertex at u = 30 gets s = 1.5.
bool Grid::update(const Vector3T<float>& centre, AxisId normal, float uSize, float vSize, float fadeWidth, float uCell,
                  float vCell) {
    if (vbo_ == 0) return false;
    const AxisId u = getUAxis(normal), v = getVAxis(normal);
    const float w = std::abs(uSize) / 2, h = std::abs(vSize) / 2, m = std::abs(fadeWidth);
    const float columns[] = {-(w + m), -w, w, w + m};
    const float rows[] = {-(h + m), -h, h, h + m};

    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Writes only floats 0 to 2 and 7 to 8 of each vertex. The colours from init stay, since the
    // mapping does not discard the old contents.
    auto* vertices = static_cast<float*>(glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY));
    if (!vertices) return false;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float* vertex = vertices + (4 * r + c) * GridVertexFloats;
            Vector3T<float> p = centre;
            p[u] = centre[u] + columns[c];
            p[v] = centre[v] + rows[r];
            vertex[0] = p.x;
            vertex[1] = p.y;
            vertex[2] = p.z;
            // World coordinates: the lines stay put when the centre moves.
            vertex[7] = p[u] / (uCell * 10);
            vertex[8] = p[v] / (vCell * 10);
        }
    }
    // The buffer must be unmapped before render may draw from it.
    glUnmapBuffer(GL_ARRAY_BUFFER);
    return true;
}

// The null pointer means offset 0 in the index buffer recorded by the vertex array. The caller
// binds the texture.
void Grid::render() {
    glBindVertexArray(vao_);
    glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(numIndices_), GL_UNSIGNED_BYTE, nullptr);
}

// Needs a current context. Clearing the index count leaves a later render nothing to draw until
// init runs again.
void Grid::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
    detail::deleteBuffer(ibo_);
    detail::deleteTexture(tex_);
    numIndices_ = 0;
}

} // namespace Ko::GL
