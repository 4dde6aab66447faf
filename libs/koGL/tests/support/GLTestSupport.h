// Shared pieces of the koGL tests: meshes with every vertex attribute,
// uniform and texture helpers, a recording error manager and counters of
// the deleting entry points.
#pragma once

#include <koGL/GL.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KoGLTest {

/// A vertex with every attribute the techniques read: 0 position,
/// 1 normal, 2 colour, 3 texture coordinate.
struct Vertex {
    float pos[3];
    float normal[3];
    float color[4];
    float tex[2];
};

/// Vertices in a vertex array of their own.
class Mesh {
public:
    explicit Mesh(const std::vector<Vertex>& vertices);
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh();

    void draw(GLenum mode = GL_TRIANGLE_FAN) const;

private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    GLsizei count_ = 0;
};

using Color = std::array<float, 4>;

/// A rectangle (x0, y0) … (x1, y1) at depth z, counter-clockwise (front
/// facing) or clockwise, with one normal, colour and texture coordinates
/// from 0 to 1; four vertices for GL_TRIANGLE_FAN.
std::vector<Vertex> makeRect(float x0, float y0, float x1, float y1, float z, const Color& color,
                             std::array<float, 3> normal = {0, 0, 1}, bool ccw = true);

/// The screen, as makeRect.
inline std::vector<Vertex> makeScreenQuad(float z, const Color& color, std::array<float, 3> normal = {0, 0, 1},
                                          bool ccw = true) {
    return makeRect(-1, -1, 1, 1, z, color, normal, ccw);
}

/// `n` floats or ints of a uniform of the current program (by name).
std::vector<float> getUniformFloats(GLuint program, const char* name, int n);
std::vector<int> getUniformInts(GLuint program, const char* name, int n);

/// A 2-D RGBA8 texture of w × h pixels (rows from the bottom), nearest
/// filtering, on unit 0.
GLuint makeTexture(int w, int h, const std::vector<std::uint8_t>& rgba);
/// A 2-D GL_DEPTH_COMPONENT32F texture, nearest filtering, on unit 0.
GLuint makeDepthTexture(int w, int h, const std::vector<float>& depths);

/// A log and error manager that keep every message.
struct Recorder {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    std::vector<std::pair<Ko::LogLevel, std::string>> messages;

    Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};

/// Counts the calls of the deleting entry points (and forwards them) while
/// it lives. Loads the entry points first (a context must be current).
class CountDeletes {
public:
    CountDeletes();
    CountDeletes(const CountDeletes&) = delete;
    CountDeletes& operator=(const CountDeletes&) = delete;
    ~CountDeletes();

    int shaders() const;
    int programs() const;
    int buffers() const;
    int vertexArrays() const;
    int framebuffers() const;
    int renderbuffers() const;
    int total() const { return shaders() + programs() + buffers() + vertexArrays() + framebuffers() + renderbuffers(); }
};

/// Whether two colours of the frame buffer agree within `tolerance` per
/// component (0 … 255).
bool near(const std::array<std::uint8_t, 4>& pixel, const Color& expected, int tolerance = 2);
/// A colour as text for failure messages.
std::string toString(const std::array<std::uint8_t, 4>& pixel);

} // namespace KoGLTest
