// The small GL geometries: coordinate-system glyph, grip, grids, and the
// axis colours.
#include <koGL/CoordSys.h>
#include <koGL/DrawCoordSys.h>
#include <koGL/Grid.h>
#include <koGL/Grip.h>
#include <koGL/HUDTechnique.h>
#include <koGL/PolarGrid.h>

#include "GridImages.h"
#include "ScreenQuad.h"

#include <cmath>

namespace Ko::GL {

namespace DrawCoordSys {
// One RGBA row per axis: x red, y green, z blue. constinit makes the compiler set the values
// before any run-time initialisation, so other static objects may read them. CoordSys::init
// repeats the same colours as literals, so a change has to be made in both places.
constinit const float colorsDefault[3][4] = {
    {0.7f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.6f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.8f, 1.0f}};
} // namespace DrawCoordSys

namespace {

/// Describes attribute `index` of `size` floats at `offset` floats into
/// vertices of `stride` floats, and enables it.
void setFloatAttribute(GLuint index, GLint size, GLsizei stride, unsigned offset) {
    // Acts on the vertex array bound at the moment, and the pointer call below also records the
    // buffer bound to GL_ARRAY_BUFFER. Both must be bound before this is called.
    glEnableVertexAttribArray(index);
    // OpenGL wants bytes, so a stride of 7 floats becomes 28 and an offset of 3 floats becomes 12.
    glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride * static_cast<GLsizei>(sizeof(float)),
                          reinterpret_cast<const void*>(offset * sizeof(float)));
}

// Zeroing the caller's name makes a second release harmless and lets a later init start afresh.
void deleteTexture(GLuint& texture) {
    if (texture == 0) return;
    glDeleteTextures(1, &texture);
    texture = 0;
}

} // namespace

// CoordSys

CoordSys::~CoordSys() {
    // Skips the GL calls if the entry points were never loaded. Otherwise the context that owns
    // the objects has to be current when the destructor runs.
    if (isInited()) release();
}

// Creates whichever of the two objects is missing, so it can be called before each draw.
bool CoordSys::init() {
    if (vao_ != 0 && vbo_ != 0) return true;
    // Qualified, because a plain init() would call this member again.
    GL::init();
    if (vao_ == 0) glGenVertexArrays(1, &vao_);
    if (vbo_ == 0) {
        static const float vertices[] = {
            0, 0, 0, 0.7f, 0,    0,    1, // x axis
            1, 0, 0, 0.7f, 0,    0,    1, //
            0, 0, 0, 0,    0.6f, 0,    1, // y axis
            0, 1, 0, 0,    0.6f, 0,    1, //
            0, 0, 0, 0,    0,    0.8f, 1, // z axis
            0, 0, 1, 0,    0,    0.8f, 1, //
        };
        // The vertex array is bound first so that it records the attribute layout set below.
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
        // Seven floats per vertex: position in attribute 0, then RGBA in attribute 2.
        setFloatAttribute(0, 3, 7, 0);
        setFloatAttribute(2, 4, 7, 3);
        // Unbound so that later attribute calls elsewhere do not change this vertex array.
        glBindVertexArray(0);
    }
    return true;
}

// Draws three lines of two vertices each, creating the objects on first use. The vertex array
// stays bound afterwards.
void CoordSys::render() {
    if (!init()) return;
    glBindVertexArray(vao_);
    glDrawArrays(GL_LINES, 0, 6);
}

void CoordSys::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
}

// Grip

Grip::~Grip() {
    if (isInited()) release();
}

bool Grip::init() {
    if (vao_ != 0 && vbo_ != 0) return true;
    GL::init();
    if (vao_ == 0) glGenVertexArrays(1, &vao_);
    if (vbo_ == 0) {
        // A square of side 1 around the origin, its corners in counterclockwise order, which
        // serves both the line loop and the triangle fan.
        static const float vertices[] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
        setFloatAttribute(0, 3, 3, 0);
        glBindVertexArray(0);
    }
    return true;
}

// Sets only colours on the technique; size and position have to be set by the caller beforehand.
void Grip::render(HUDTechnique& hud, const Vector4T<float>& fillColor, const Vector4T<float>& lineColor) {
    if (!init()) return;
    glBindVertexArray(vao_);
    // The grip has no colour attribute, so the colour must come from setColor.
    hud.setColorPerVtx(0);
    const auto drawOutline = [&] {
        hud.setColor(lineColor);
        glDrawArrays(GL_LINE_LOOP, 0, 4);
    };
    const auto drawFill = [&] {
        hud.setColor(fillColor);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    };
    // Fill and outline lie in the same plane. With the depth test on and the usual GL_LESS, the
    // first one drawn keeps its pixels, so the outline goes first. Without the test the last one
    // drawn wins, so the order is reversed.
    if (glIsEnabled(GL_DEPTH_TEST)) {
        drawOutline();
        drawFill();
    } else {
        drawFill();
        drawOutline();
    }
}

void Grip::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
}

// Grid

namespace {

constexpr int GridVertexFloats = 9; // x, y, z, r, g, b, a, s, t

/// One strip over the nine quads of the 4 × 4 lattice; repeated indices make
/// degenerate triangles where the strip turns.
const GLubyte gridIndices[] = {7, 3,  6,  2,  5,  1,  0,  0,  5, 4, 9,  8, 12, 12,
                               9, 13, 10, 14, 15, 15, 10, 11, 7, 7, 10, 6, 9,  5};

} // namespace

Grid::~Grid() {
    if (isInited()) release();
}

// Builds geometry and texture once. Positions are all zero at first, so nothing is visible until
// update has run.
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
            float* v = vertices + (4 * r + c) * GridVertexFloats;
            v[3] = v[4] = v[5] = 1;
            // Only vertices 5, 6, 9 and 10 are opaque. Interpolating alpha towards the outer ring
            // makes the grid fade out at its border.
            v[6] = (r == 1 || r == 2) && (c == 1 || c == 2) ? 1.0f : 0.0f;
        }
    }
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_DYNAMIC_DRAW);
    setFloatAttribute(0, 3, GridVertexFloats, 0);
    setFloatAttribute(2, 4, GridVertexFloats, 3);
    setFloatAttribute(3, 2, GridVertexFloats, 7);

    glGenBuffers(1, &ibo_);
    // The element buffer binding is stored in the vertex array, so this must happen while vao_ is
    // bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof gridIndices, gridIndices, GL_STATIC_DRAW);
    // The indices are single bytes, so the size in bytes is also their count: 28.
    numIndices_ = sizeof gridIndices;
    glBindVertexArray(0);

    glGenTextures(1, &tex_);
    glBindTexture(GL_TEXTURE_2D, tex_);
    int level = 0;
    for (const detail::GridLevel& l : detail::getGridLevels()) {
        Image::Object image(4, Image::ScanlineOrder::BottomUp);
        detail::paintGridLevel(image, l);
        glTexImage2D(GL_TEXTURE_2D, level++, GL_RGB, l.size, l.size, 0, GL_RGB, GL_UNSIGNED_BYTE, image.getData());
    }
    // Ends the mipmap chain at the last level uploaded. Without it the filter would expect levels
    // down to 1 × 1, and the texture could count as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

// With getVAxis this gives a right-handed cycle: normal x has u = y and v = z. The normal is used
// as an index without a range check.
AxisId Grid::getUAxis(AxisId normal) {
    static const AxisId u[] = {AxisY, AxisZ, AxisX};
    return u[normal];
}

AxisId Grid::getVAxis(AxisId normal) {
    static const AxisId v[] = {AxisZ, AxisX, AxisY};
    return v[normal];
}

// Needs init first and returns false without it or if mapping fails. With uSize 10 and fadeWidth 2
// the columns lie at -7, -5, 5 and 7 from the centre. Signs of sizes are ignored, but uCell and
// vCell are divisors and must not be 0.
bool Grid::update(const Vector3T<float>& centre, AxisId normal, float uSize, float vSize, float fadeWidth, float uCell,
                  float vCell) {
    if (vbo_ == 0) return false;
    const AxisId u = getUAxis(normal), v = getVAxis(normal);
    const float w = std::abs(uSize) / 2, h = std::abs(vSize) / 2, m = std::abs(fadeWidth);
    const float columns[] = {-(w + m), -w, w, w + m};
    const float rows[] = {-(h + m), -h, h, h + m};

    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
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
    glUnmapBuffer(GL_ARRAY_BUFFER);
    return true;
}

// Does not call init or bind the texture; the caller does both.
void Grid::render() {
    glBindVertexArray(vao_);
    glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(numIndices_), GL_UNSIGNED_BYTE, nullptr);
}

void Grid::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
    detail::deleteBuffer(ibo_);
    deleteTexture(tex_);
    numIndices_ = 0;
}

// PolarGrid

PolarGrid::~PolarGrid() {
    if (isInited()) release();
}

bool PolarGrid::init() {
    if (vao_ != 0) return true;
    // Also when a polar grid is the first geometry of a process.
    GL::init();
    // Each corner is x, y, s, t, with -1 to 1 in position mapped to 0 to 1 in texture.
    static const float vertices[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_DYNAMIC_DRAW);
    // Only two components are given, so the shader sees z as 0.
    setFloatAttribute(0, 2, 4, 0);
    setFloatAttribute(3, 2, 4, 2);
    glBindVertexArray(0);

    glGenTextures(1, &tex_);
    // Makes sure the binding below changes texture unit 0, whichever unit was active before.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex_);
    int level = 0;
    for (const detail::PolarLevel& l : detail::getPolarLevels()) {
        Image::Object image(4, Image::ScanlineOrder::BottomUp);
        detail::paintPolarLevel(image, l);
        glTexImage2D(GL_TEXTURE_2D, level++, GL_RGBA, l.size, l.size, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.getData());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return true;
}

// The four corners run around the square, so a fan covers it with two triangles.
void PolarGrid::render() {
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

void PolarGrid::release() {
    detail::deleteVertexArray(vao_);
    detail::deleteBuffer(vbo_);
    deleteTexture(tex_);
}

} // namespace Ko::GL
