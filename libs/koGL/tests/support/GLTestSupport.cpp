// Shared pieces of the koGL tests.
#include "support/GLTestSupport.h"

#include <cmath>
#include <cstddef>

namespace KoGLTest {

// Puts test vertices and textures on the GPU, reads uniforms back, compares pixels with expected
// colours, and records log messages and delete calls. Vertices from makeRect go into a Mesh, which
// copies them to a buffer and draws them as a fan. Delete counting swaps the Ko:: function
// pointers for wrappers that count in one file-wide struct and then forward. Mesh frees its
// objects through the global :: functions, so its own deletes are not counted.
Mesh::Mesh(const std::vector<Vertex>& vertices) : count_(static_cast<GLsizei>(vertices.size())) {
    ::glGenVertexArrays(1, &vao_);
    ::glBindVertexArray(vao_);
    ::glGenBuffers(1, &vbo_);
    ::glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    ::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                   GL_STATIC_DRAW);
    // glVertexAttribPointer stores the buffer bound at the time of the call, so vbo_ must be bound
    // before this runs. The stride is one whole Vertex: 12 floats, 48 bytes, with the attributes
    // at offsets 0, 12, 24 and 40.
    const auto attribute = [](GLuint index, GLint size, std::size_t offset) {
        ::glEnableVertexAttribArray(index);
        ::glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(offset));
    };
    attribute(0, 3, offsetof(Vertex, pos));
    attribute(1, 3, offsetof(Vertex, normal));
    attribute(2, 4, offsetof(Vertex, color));
    attribute(3, 2, offsetof(Vertex, tex));
    ::glBindVertexArray(0);
}

Mesh::~Mesh() {
    ::glDeleteBuffers(1, &vbo_);
    ::glDeleteVertexArrays(1, &vao_);
}

void Mesh::draw(GLenum mode) const {
    ::glBindVertexArray(vao_);
    ::glDrawArrays(mode, 0, count_);
    ::glBindVertexArray(0);
}

std::vector<Vertex> makeRect(float x0, float y0, float x1, float y1, float z, const Color& c, std::array<float, 3> n,
                             bool ccw) {
    // Ties each texture coordinate to its corner, so reversing the winding does not mirror the
    // texture.
    const auto v = [&](float x, float y, float s, float t) {
        return Vertex{{x, y, z}, {n[0], n[1], n[2]}, {c[0], c[1], c[2], c[3]}, {s, t}};
    };
    // Both orders start at (x0, y0) and walk the outline, as a triangle fan needs; only the
    // direction differs.
    if (ccw) return {v(x0, y0, 0, 0), v(x1, y0, 1, 0), v(x1, y1, 1, 1), v(x0, y1, 0, 1)};
    return {v(x0, y0, 0, 0), v(x0, y1, 0, 1), v(x1, y1, 1, 1), v(x1, y0, 1, 0)};
}

std::vector<float> getUniformFloats(GLuint program, const char* name, int n) {
    // An unknown name gives location -1, for which GL writes nothing, so the NaNs remain and
    // compare unequal to any expected value. Sixteen entries hold the largest uniform, a 4 × 4
    // matrix, whatever `n` is.
    std::vector<float> values(16, NAN);
    ::glGetUniformfv(program, ::glGetUniformLocation(program, name), values.data());
    values.resize(static_cast<std::size_t>(n));
    return values;
}

std::vector<int> getUniformInts(GLuint program, const char* name, int n) {
    // The odd filler plays the part of NaN above: it shows that GL wrote nothing.
    std::vector<int> values(16, -12345);
    ::glGetUniformiv(program, ::glGetUniformLocation(program, name), values.data());
    values.resize(static_cast<std::size_t>(n));
    return values;
}

namespace {

// `data` must hold w × h tightly packed pixels, hence the unpack alignment of 1, put back to GL's
// default of 4 afterwards. Only level 0 is filled, so the minifying filter must not be the default
// one, which needs mipmaps. The texture stays bound on unit 0 and the caller deletes it.
GLuint makeTexture2D(GLint internalFormat, int w, int h, GLenum format, GLenum type, const void* data) {
    GLuint texture = 0;
    ::glActiveTexture(GL_TEXTURE0);
    ::glGenTextures(1, &texture);
    ::glBindTexture(GL_TEXTURE_2D, texture);
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ::glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, format, type, data);
    ::glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    ::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

} // namespace

GLuint makeTexture(int w, int h, const std::vector<std::uint8_t>& rgba) {
    return makeTexture2D(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

GLuint makeDepthTexture(int w, int h, const std::vector<float>& depths) {
    return makeTexture2D(GL_DEPTH_COMPONENT32F, w, h, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
}

Recorder::Recorder() {
    // The handler captures `this`, so a Recorder has to stay at one address.
    log.sigAdd.connect([this](const Ko::Log::SigAddData& d) { messages.emplace_back(d.msg.level, d.msg.text); });
}

namespace {

// Shared by all CountDeletes objects and reset by each constructor, so read the numbers before
// making another.
struct Counts {
    int shaders = 0, programs = 0, buffers = 0, vertexArrays = 0, framebuffers = 0, renderbuffers = 0;
} counts;

// The entry points saved by CountDeletes; the wrappers below call through them and must not run
// before they are set.
PFNGLDELETESHADERPROC realDeleteShader;
PFNGLDELETEPROGRAMPROC realDeleteProgram;
PFNGLDELETEBUFFERSPROC realDeleteBuffers;
PFNGLDELETEVERTEXARRAYSPROC realDeleteVertexArrays;
PFNGLDELETEFRAMEBUFFERSPROC realDeleteFramebuffers;
PFNGLDELETERENDERBUFFERSPROC realDeleteRenderbuffers;

void APIENTRY countDeleteShader(GLuint s) {
    ++counts.shaders;
    realDeleteShader(s);
}
void APIENTRY countDeleteProgram(GLuint p) {
    ++counts.programs;
    realDeleteProgram(p);
}
// Counts calls, not names: deleting three buffers in one call adds 1.
void APIENTRY countDeleteBuffers(GLsizei n, const GLuint* b) {
    ++counts.buffers;
    realDeleteBuffers(n, b);
}
void APIENTRY countDeleteVertexArrays(GLsizei n, const GLuint* a) {
    ++counts.vertexArrays;
    realDeleteVertexArrays(n, a);
}
void APIENTRY countDeleteFramebuffers(GLsizei n, const GLuint* f) {
    ++counts.framebuffers;
    realDeleteFramebuffers(n, f);
}
void APIENTRY countDeleteRenderbuffers(GLsizei n, const GLuint* r) {
    ++counts.renderbuffers;
    realDeleteRenderbuffers(n, r);
}

} // namespace

CountDeletes::CountDeletes() {
    // Loading later would overwrite the counters.
    Ko::GL::init();
    counts = Counts();
    // There is one set of saved pointers, so two CountDeletes must not overlap: the second would
    // save the wrapper as the real function, and the wrapper would then call itself without end.
    realDeleteShader = std::exchange(Ko::glDeleteShader, countDeleteShader);
    realDeleteProgram = std::exchange(Ko::glDeleteProgram, countDeleteProgram);
    realDeleteBuffers = std::exchange(Ko::glDeleteBuffers, countDeleteBuffers);
    realDeleteVertexArrays = std::exchange(Ko::glDeleteVertexArrays, countDeleteVertexArrays);
    realDeleteFramebuffers = std::exchange(Ko::glDeleteFramebuffers, countDeleteFramebuffers);
    realDeleteRenderbuffers = std::exchange(Ko::glDeleteRenderbuffers, countDeleteRenderbuffers);
}

CountDeletes::~CountDeletes() {
    Ko::glDeleteShader = realDeleteShader;
    Ko::glDeleteProgram = realDeleteProgram;
    Ko::glDeleteBuffers = realDeleteBuffers;
    Ko::glDeleteVertexArrays = realDeleteVertexArrays;
    Ko::glDeleteFramebuffers = realDeleteFramebuffers;
    Ko::glDeleteRenderbuffers = realDeleteRenderbuffers;
}

int CountDeletes::shaders() const { return counts.shaders; }
int CountDeletes::programs() const { return counts.programs; }
int CountDeletes::buffers() const { return counts.buffers; }
int CountDeletes::vertexArrays() const { return counts.vertexArrays; }
int CountDeletes::framebuffers() const { return counts.framebuffers; }
int CountDeletes::renderbuffers() const { return counts.renderbuffers; }

bool near(const std::array<std::uint8_t, 4>& pixel, const Color& expected, int tolerance) {
    for (int i = 0; i < 4; ++i) {
        // Clamps and rounds as an 8-bit frame buffer would store the colour: 0.5 gives 127.5, so
        // 128, and with tolerance 2 the pixel may be 126 to 130. An expected 1.2 counts as 255.
        const float e = std::round(std::min(1.0f, std::max(0.0f, expected[i])) * 255.0f);
        if (std::abs(static_cast<float>(pixel[i]) - e) > static_cast<float>(tolerance)) return false;
    }
    return true;
}

std::string toString(const std::array<std::uint8_t, 4>& pixel) {
    // std::to_string takes the bytes as ints, so they print as numbers, not characters: (255, 0,
    // 0, 255).
    return "(" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " + std::to_string(pixel[2]) + ", " +
           std::to_string(pixel[3]) + ")";
}

} // namespace KoGLTest
