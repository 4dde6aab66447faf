// The small GL geometries: their buffers as read back, the grid's update,
// the textures' levels, the grip's drawing order and their life cycle.
#include <koGL/CoordSys.h>
#include <koGL/DrawCoordSys.h>
#include <koGL/Grid.h>
#include <koGL/Grip.h>
#include <koGL/HUDTechnique.h>
#include <koGL/PolarGrid.h>
#include <koTest/GLContext.h>

#include "support/GLTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Ko::AxisId;
using Ko::GL::Grid;

/// Attribute `index` of the bound vertex array: enabled, components, stride,
/// byte offset and buffer.
struct Attribute {
    // GLint because glGetVertexAttribiv writes its answers through GLint pointers.
    GLint enabled, size, stride;
    std::intptr_t offset;
    GLint buffer;
};

// Reads the state of the bound vertex array, so the geometry has to be bound first. With a buffer
// attached, GL's attribute "pointer" is really a byte offset into that buffer, hence the cast to
// an integer.
Attribute getAttribute(GLuint index) {
    Attribute a{};
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a.buffer);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    a.offset = reinterpret_cast<std::intptr_t>(pointer);
    return a;
}

// The buffer's size has to be a multiple of sizeof(T), because the vector gets the rounded-down
// count while all bytes are read. The buffer stays bound to target; for the element array target
// this changes the bound vertex array too.
template <class T>
std::vector<T> readBuffer(GLenum target, GLint buffer) {
    glBindBuffer(target, static_cast<GLuint>(buffer));
    GLint bytes = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &bytes);
    std::vector<T> data(static_cast<std::size_t>(bytes) / sizeof(T));
    glGetBufferSubData(target, 0, bytes, data.data());
    return data;
}

GLint boundVertexArray() {
    GLint vao = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    return vao;
}

/// The widths of the levels of the bound 2-D texture, up to the first empty
/// one, and its GL_TEXTURE_MAX_LEVEL.
std::pair<std::vector<GLint>, GLint> levels() {
    std::vector<GLint> widths;
    // A level that was never defined reports width 0. Sixteen levels are enough for a base width
    // of 32768.
    for (GLint level = 0; level < 16; ++level) {
        GLint w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        if (w == 0) break;
        widths.push_back(w);
    }
    GLint maxLevel = -1;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    return {widths, maxLevel};
}

class GeometryTest : public testing::Test {
protected:
    // A member of the fixture, so it outlives the geometries that the test bodies create as
    // locals.
    KoTest::GLContext ctx;
};

TEST_F(GeometryTest, CoordSysBuffer) {
    Ko::GL::CoordSys coordSys;
    // No init before this: render has to build the buffers by itself.
    coordSys.render();
    ASSERT_NE(boundVertexArray(), 0);
    const Attribute position = getAttribute(0), color = getAttribute(2);
    EXPECT_EQ(position.enabled, 1);
    EXPECT_EQ(position.size, 3);
    // 28 bytes are seven floats, three for the position and four for the colour; the colour
    // therefore starts at byte 12.
    EXPECT_EQ(position.stride, 28);
    EXPECT_EQ(position.offset, 0);
    EXPECT_EQ(color.enabled, 1);
    EXPECT_EQ(color.size, 4);
    EXPECT_EQ(color.stride, 28);
    EXPECT_EQ(color.offset, 12);
    // Six vertices of seven floats, two per axis, from the origin to 1. The colour of an axis
    // starts at 14 * axis + 3, so the blue of z, 0.8, is at 28 + 3 + 2 = 33.
    const std::vector<float> expected = {0, 0, 0, 0.7f, 0, 0, 1, 1, 0, 0, 0.7f, 0,    0, 1, 0, 0, 0, 0, 0.6f, 0, 1, 0,
                                         1, 0, 0, 0.6f, 0, 1, 0, 0, 0, 0, 0,    0.8f, 1, 0, 0, 1, 0, 0, 0.8f, 1};
    EXPECT_EQ(readBuffer<float>(GL_ARRAY_BUFFER, position.buffer), expected);
    // The axis colours of the table are those of the glyph.
    for (int axis = 0; axis < 3; ++axis)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Ko::GL::DrawCoordSys::colorsDefault[axis][c],
                      expected[static_cast<std::size_t>(14 * axis + 3 + c)]);
    ctx.expectNoGLError();
}

// The left edge at -0.5 moves by 0.5 / 32 and lands at (-0.5 + 0.015625 + 1) * 32 = 16.5, the
// centre of pixel column 16. Without the shift it would lie between two columns and rounding would
// decide which one is drawn.
TEST_F(GeometryTest, GripDrawsTheOutlineOverTheFill) {
    Ko::GL::HUDTechnique hud;
    ASSERT_TRUE(hud.init());
    hud.use();
    hud.setRescale(false);
    hud.unsetTex();
    // Half a pixel to the upper right, so that the outline runs through pixel
    // centres (columns and rows 16 and 48).
    hud.setMVPMatrix(Ko::Matrix4x4T<double>::makeTranslation({0.5 / 32, 0.5 / 32, 0}));
    Ko::GL::Grip grip;
    const KoGLTest::Color fill{0, 0, 1, 1}, line{1, 1, 0, 1};
    // Under GL_LESS a fragment at the same depth as an earlier one is rejected, whereas without
    // the depth test the last one drawn wins. The outline has to show in both cases.
    for (bool depthTest : {true, false}) {
        if (depthTest) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LESS);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        grip.render(hud, {fill[0], fill[1], fill[2], fill[3]}, {line[0], line[1], line[2], line[3]});
        ctx.expectNoGLError();
        EXPECT_TRUE(KoGLTest::near(ctx.pixel(32, 32), fill)) << depthTest;
        EXPECT_TRUE(KoGLTest::near(ctx.pixel(16, 32), line)) << depthTest << KoGLTest::toString(ctx.pixel(16, 32));
        EXPECT_TRUE(KoGLTest::near(ctx.pixel(32, 48), line)) << depthTest << KoGLTest::toString(ctx.pixel(32, 48));
        // Outside the grip nothing may be drawn.
        EXPECT_EQ(ctx.pixel(8, 8), (KoTest::RGBA{0, 0, 0, 0}));
    }
    EXPECT_EQ(KoGLTest::getUniformFloats(hud.getProgram(), "colorPerVtx", 1), std::vector<float>{0});
}

TEST_F(GeometryTest, GridBuffersAndTexture) {
    Grid grid;
    ASSERT_TRUE(grid.init());
    // A repeated init also has to report success.
    EXPECT_TRUE(grid.init());
    grid.render();
    ASSERT_NE(boundVertexArray(), 0);
    GLint indexBuffer = 0;
    // The index buffer binding is part of the vertex array's state, so it is read while render's
    // vertex array is bound.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &indexBuffer);
    // Read as a triangle strip over the 4 × 4 vertices, the doubled indices 0, 12, 15 and 7 yield
    // triangles without area, which let the strip turn at the corners.
    EXPECT_EQ(readBuffer<GLubyte>(GL_ELEMENT_ARRAY_BUFFER, indexBuffer),
              (std::vector<GLubyte>{7, 3,  6,  2,  5,  1,  0,  0,  5, 4, 9,  8, 12, 12,
                                    9, 13, 10, 14, 15, 15, 10, 11, 7, 7, 10, 6, 9,  5}));
    const Attribute position = getAttribute(0), color = getAttribute(2), tex = getAttribute(3);
    // Nine floats per vertex: position, colour and texture coordinates, the last at byte 7 * 4 =
    // 28.
    EXPECT_EQ(position.stride, 36);
    EXPECT_EQ(color.offset, 12);
    EXPECT_EQ(tex.offset, 28);
    EXPECT_EQ(tex.size, 2);
    // White; opaque only the four inner vertices.
    const std::vector<float> vertices = readBuffer<float>(GL_ARRAY_BUFFER, position.buffer);
    ASSERT_EQ(vertices.size(), 16u * 9u);
    for (int i = 0; i < 16; ++i) {
        // Rows and columns 1 and 2 of the 4 × 4 vertices, e.g. 4 * 1 + 1 = 5. The rim has alpha 0,
        // so the grid fades out towards its border.
        const bool inner = i == 5 || i == 6 || i == 9 || i == 10;
        EXPECT_EQ(std::vector<float>(vertices.begin() + i * 9 + 3, vertices.begin() + i * 9 + 7),
                  (std::vector<float>{1, 1, 1, inner ? 1.0f : 0.0f}))
            << i;
    }

    glBindTexture(GL_TEXTURE_2D, grid.getTex());
    const auto [widths, maxLevel] = levels();
    // Each width is half the one before, rounded down. The chain ends at 3 and not at 1, so the
    // maximum level has to be 5 for the texture to be complete with mipmaps.
    EXPECT_EQ(widths, (std::vector<GLint>{100, 50, 25, 12, 6, 3}));
    EXPECT_EQ(maxLevel, 5);
    ctx.expectNoGLError();
}

TEST_F(GeometryTest, GridUpdate) {
    Grid grid;
    ASSERT_TRUE(grid.init());
    // Reads whatever buffer is bound to GL_ARRAY_BUFFER, so it relies on the grid leaving its own
    // bound. Of the nine floats per vertex it keeps the position (0 to 2) and the texture
    // coordinates (7 and 8).
    const auto positions = [&] {
        GLint buffer = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
        const std::vector<float> v = readBuffer<float>(GL_ARRAY_BUFFER, buffer);
        std::vector<std::array<float, 5>> p;
        for (int i = 0; i < 16; ++i) p.push_back({v[i * 9], v[i * 9 + 1], v[i * 9 + 2], v[i * 9 + 7], v[i * 9 + 8]});
        return p;
    };

    const struct {
        AxisId normal, u, v;
    } axes[] = {
        {Ko::AxisX, Ko::AxisY, Ko::AxisZ}, {Ko::AxisY, Ko::AxisZ, Ko::AxisX}, {Ko::AxisZ, Ko::AxisX, Ko::AxisY}};
    const Ko::Vector3T<float> centre{1, 2, 3};
    for (const auto& a : axes) {
        EXPECT_EQ(Grid::getUAxis(a.normal), a.u);
        EXPECT_EQ(Grid::getVAxis(a.normal), a.v);
        ASSERT_TRUE(grid.update(centre, a.normal, 4, 6, 1, 0.5f, 2));
        const auto p = positions();
        // Half of 4 is 2 and half of 6 is 3; the fade width 1 adds the outer lines at 3 and 4. A
        // texture repeat spans ten cells: 5 units for cells of 0.5 and 20 for cells of 2. With
        // normal z, the first vertex has x = 1 - 3 = -2 and s = -2 / 5 = -0.4.
        const float columns[] = {-3, -2, 2, 3}, rows[] = {-4, -3, 3, 4};
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                const auto& vertex = p[static_cast<std::size_t>(4 * r + c)];
                const float pu = centre[a.u] + columns[c], pv = centre[a.v] + rows[r];
                EXPECT_FLOAT_EQ(vertex[a.u], pu) << a.normal << " " << r << c;
                EXPECT_FLOAT_EQ(vertex[a.v], pv);
                EXPECT_FLOAT_EQ(vertex[a.normal], centre[a.normal]);
                EXPECT_FLOAT_EQ(vertex[3], pu / 5);
                EXPECT_FLOAT_EQ(vertex[4], pv / 20);
            }
        }
    }

    // Sizes and fade width count as absolute values.
    ASSERT_TRUE(grid.update(centre, Ko::AxisZ, -4, -6, -1, 1, 1));
    const auto negative = positions();
    ASSERT_TRUE(grid.update(centre, Ko::AxisZ, 4, 6, 1, 1, 1));
    EXPECT_EQ(positions(), negative);
    // All zero: every vertex at the centre.
    ASSERT_TRUE(grid.update(centre, Ko::AxisZ, 0, 0, 0, 1, 1));
    for (const auto& vertex : positions()) {
        EXPECT_EQ(vertex[0], 1);
        EXPECT_EQ(vertex[1], 2);
        EXPECT_EQ(vertex[2], 3);
    }
    // World u = 20 with cells of 2: one texture repeat of ten cells, s = 1.
    ASSERT_TRUE(grid.update({18, 0, 0}, Ko::AxisZ, 4, 4, 0, 2, 2));
    // Vertex 2 is row 0, column 2: u = 18 + 4 / 2 = 20, and 20 / (10 * 2) = 1.
    EXPECT_FLOAT_EQ(positions()[2][3], 1.0f);

    grid.release();
    // After release there is no buffer to write to, so update has to refuse.
    EXPECT_FALSE(grid.update(centre, Ko::AxisZ, 1, 1, 1, 1, 1));
    EXPECT_EQ(grid.getTex(), 0u);
    ctx.expectNoGLError();
}

TEST_F(GeometryTest, PolarGridTexture) {
    Ko::GL::PolarGrid polar;
    // Another unit than 0, so that init's switch to unit 0 can be seen below.
    glActiveTexture(GL_TEXTURE2);
    ASSERT_TRUE(polar.init());
    GLint active = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(bound), polar.getTex());
    const auto [widths, maxLevel] = levels();
    // Nine levels, ending at 4 instead of 1, hence the maximum level 8.
    EXPECT_EQ(widths, (std::vector<GLint>{1024, 512, 256, 128, 64, 32, 16, 8, 4}));
    EXPECT_EQ(maxLevel, 8);

    polar.render();
    const Attribute position = getAttribute(0), tex = getAttribute(3);
    EXPECT_EQ(position.size, 2);
    EXPECT_EQ(position.stride, 16);
    EXPECT_EQ(tex.offset, 8);
    // Four corners of the square from -1 to 1, each with texture coordinates (x + 1) / 2 and (y +
    // 1) / 2.
    EXPECT_EQ(readBuffer<float>(GL_ARRAY_BUFFER, position.buffer),
              (std::vector<float>{-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1}));
    ctx.expectNoGLError();
}

TEST_F(GeometryTest, ReleaseAndDestruction) {
    // Loads the entry points before counting starts, since nothing in the first block calls init.
    Ko::GL::init();
    KoGLTest::CountDeletes deletes;
    {
        // Never initialised: nothing to delete.
        Ko::GL::CoordSys coordSys;
        Ko::GL::Grip grip;
        Grid grid;
        Ko::GL::PolarGrid polar;
    }
    EXPECT_EQ(deletes.total(), 0);
    {
        Grid grid;
        Ko::GL::PolarGrid polar;
        Ko::GL::CoordSys coordSys;
        ASSERT_TRUE(grid.init());
        ASSERT_TRUE(polar.init());
        ASSERT_TRUE(coordSys.init());
        const GLuint gridTex = grid.getTex();
        grid.release();
        EXPECT_FALSE(glIsTexture(gridTex));
        EXPECT_EQ(deletes.vertexArrays(), 1);
        // The grid owns a vertex buffer and an index buffer.
        EXPECT_EQ(deletes.buffers(), 2);
        // A released grid builds everything again.
        ASSERT_TRUE(grid.init());
        EXPECT_NE(grid.getTex(), 0u);
    }
    // The grid was built twice and counts twice; with the polar grid and the coordinate system
    // that makes 4 vertex arrays, and 2 + 2 + 1 + 1 = 6 buffers.
    EXPECT_EQ(deletes.vertexArrays(), 4);
    EXPECT_EQ(deletes.buffers(), 6);
    ctx.expectNoGLError();
}

} // namespace
