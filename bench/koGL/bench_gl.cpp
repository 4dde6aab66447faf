// koGL benchmarks, each beside its baseline in the same run (bench/Ratio.h):
// - 10 000 cubes through LightingTechnique's setters beside the same loop
//   with glUniform calls on prepared floats, and beside one draw of all
//   triangles pre-transformed (what drawing object by object costs);
// - painting every level of both grid textures beside plain loops that write
//   the same bytes;
// - anti-aliasing a 1280 × 720 frame beside a pass-through copy.
#include "../Ratio.h"

#include "GridImages.h"

#include <koGL/FXAATechnique.h>
#include <koGL/LightingTechnique.h>
#include <koTest/GLContext.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Ko::Matrix4x4T;
using Ko::Vector3T;

/// A context with Mesa's default number of renderer threads (one per CPU),
/// made once.
KoTest::GLContext& context(int w, int h) {
    // The context is kept between calls and replaced when the requested size differs, which also
    // takes away every GL object made in the old one. Call this before making textures, buffers or
    // programs, not after.
    static std::unique_ptr<KoTest::GLContext> ctx;
    if (!ctx || ctx->getWidth() != w || ctx->getHeight() != h) {
        // The old context is destroyed before the new one is made; plain assignment would
        // construct the new one while the old still existed.
        ctx.reset();
        // The last argument 0 leaves a value that is already in the environment, so the thread
        // count can be set from outside. It has to come before the context is made, because Mesa
        // reads the variable when its renderer starts.
        setenv("LP_NUM_THREADS", std::to_string(std::thread::hardware_concurrency()).c_str(), 0);
        ctx = std::make_unique<KoTest::GLContext>(w, h);
    }
    ctx->makeCurrent();
    return *ctx;
}

// Cubes

constexpr int NumCubes = 10000;

/// The 36 vertices of a unit cube: position, normal, colour, texture
/// coordinate (the lighting technique's attributes).
std::vector<float> makeCube(const Matrix4x4T<double>* transform) {
    std::vector<float> v;
    // Each row gives the two in-plane axes a and b and the normal axis n. They are ordered so that
    // a × b points out of the cube: row 0 is x × y = +z, row 1 is x × z = -y. This makes all
    // triangles counter-clockwise from outside, which back-face culling depends on.
    const int faces[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    for (int f = 0; f < 6; ++f) {
        const int a = faces[f][0], b = faces[f][1], n = faces[f][2];
        // Even rows are the faces on the positive side and odd rows those on the negative side;
        // this must agree with the axis order in the table.
        const float s = f % 2 == 0 ? 0.5f : -0.5f;
        const float corners[6][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f},
                                     {-0.5f, -0.5f}, {0.5f, 0.5f},  {-0.5f, 0.5f}};
        for (const auto& c : corners) {
            Vector3T<double> p, normal;
            p[static_cast<unsigned>(a)] = c[0];
            p[static_cast<unsigned>(b)] = c[1];
            p[static_cast<unsigned>(n)] = s;
            normal[static_cast<unsigned>(n)] = s * 2;
            if (transform) {
                p = transform->transformAffPos(p);
                normal = transform->transformAffDir(normal);
            }
            // Twelve floats for each vertex, with white as the colour and (0, 0) as the texture
            // coordinate. VertexArray relies on exactly this layout; one cube gives 36 × 12 = 432
            // floats.
            v.insert(v.end(), {float(p.x), float(p.y), float(p.z), float(normal.x), float(normal.y), float(normal.z), 1,
                               1, 1, 1, 0, 0});
        }
    }
    return v;
}

// Owns one vertex array and one buffer of interleaved vertices as makeCube writes them. The
// context must be current both when it is made and when it is destroyed. Copying is disabled
// because two owners would delete the same GL names twice.
class VertexArray {
public:
    explicit VertexArray(const std::vector<float>& v) : count_(static_cast<GLsizei>(v.size() / 12)) {
        glGenVertexArrays(1, &vao_);
        glBindVertexArray(vao_);
        glGenBuffers(1, &vbo_);
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
        // Component counts of attributes 0 to 3. Their running sum gives offsets of 0, 3, 6 and 10
        // floats within a vertex of 12 floats, or 48 bytes.
        const int sizes[] = {3, 3, 4, 2};
        std::size_t offset = 0;
        for (GLuint i = 0; i < 4; ++i) {
            glEnableVertexAttribArray(i);
            // The call records the buffer bound to GL_ARRAY_BUFFER in the vertex array, so the
            // buffer must be bound before this loop, and bind() alone is enough for a later draw.
            glVertexAttribPointer(i, sizes[i], GL_FLOAT, GL_FALSE, 12 * sizeof(float),
                                  reinterpret_cast<const void*>(offset * sizeof(float)));
            offset += static_cast<std::size_t>(sizes[i]);
        }
    }
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;
    ~VertexArray() {
        glDeleteBuffers(1, &vbo_);
        glDeleteVertexArrays(1, &vao_);
    }
    void bind() const { glBindVertexArray(vao_); }
    GLsizei count() const { return count_; }

private:
    GLuint vao_ = 0, vbo_ = 0;
    GLsizei count_;
};

// Index i means the same cube in all five vectors. The scene holds only data on the CPU side, so a
// static instance stays usable when context() replaces the GL context.
struct CubeScene {
    std::vector<Matrix4x4T<double>> models, mvps;
    std::vector<Ko::GL::Material> materials;
    // The baseline's inputs: already float, already transposed.
    std::vector<std::array<float, 16>> modelsF, mvpsF;

    CubeScene() {
        // Near and far planes of a projection with a 90° field of view. With these values the
        // third row is about (0, 0, -1.0202, -2.0202), so z = -1 maps to depth -1 and z = -100
        // maps to 1.
        const double n = 1, f = 100;
        const Matrix4x4T<double> projection(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), 2 * f * n / (n - f), 0, 0,
                                            -1, 0);
        for (int i = 0; i < NumCubes; ++i) {
            // A grid of 100 columns and 100 rows with a spacing of 0.4, in seven depths from -30
            // to -36. Cube 1234 is in column 34 and row 12, so x = -6.4, y = -15.2 and z = -32.
            // The division i / 100 must stay an integer one to give the row.
            const double x = (i % 100) * 0.4 - 20, y = (i / 100) * 0.4 - 20;
            Matrix4x4T<double> m = Matrix4x4T<double>::makeTranslation({x, y, -30.0 - (i % 7)});
            // The product is translation × rotation × scale, so a vertex is scaled first and moved
            // last. In another order the scale of 0.3 would also shrink the grid positions.
            m = m * Matrix4x4T<double>::makeRotation(Vector3T<double>(1, 1, 0), Ko::DegreeT<double>(i % 90));
            m = m * Matrix4x4T<double>(0.3, 0, 0, 0, 0, 0.3, 0, 0, 0, 0, 0.3, 0, 0, 0, 0, 1);
            models.push_back(m);
            mvps.push_back(projection * m);
            // Ten steps from 0 to 0.9, so neighbouring cubes differ in material and no setter sees
            // the same colours twice in a row.
            const float c = static_cast<float>(i % 10) / 10;
            materials.push_back({0, {c, 0.2f, 0.3f}, {0.5f, c, 0.1f}, {0, 0, 0}, {0, 0, 0}, 0, 1});
            std::array<float, 16> mf{}, pf{};
            for (unsigned r = 0; r < 4; ++r)
                for (unsigned k = 0; k < 4; ++k) {
                    // Row r, column k goes to index k * 4 + r, the column-major order that
                    // glUniformMatrix4fv takes with GL_FALSE. The x translation m(0, 3) lands at
                    // index 12.
                    mf[k * 4 + r] = static_cast<float>(m(r, k));
                    pf[k * 4 + r] = static_cast<float>(mvps.back()(r, k));
                }
            modelsF.push_back(mf);
            mvpsF.push_back(pf);
        }
    }
};

// Both sides use the same program, vertex array and number of draws, so the difference between
// them is the cost of the setters: converting the double matrices and passing on the material and
// flags.
void BM_LightingCubes_vs_glUniform(benchmark::State& state) {
    KoTest::GLContext& ctx = context(256, 256);
    static CubeScene scene;
    Ko::GL::LightingTechnique lighting;
    if (!lighting.init()) throw std::runtime_error("lighting technique");
    const VertexArray cube(makeCube(nullptr));
    const GLuint program = lighting.getProgram();
    const auto loc = [&](const char* name) { return glGetUniformLocation(program, name); };
    // Locations are looked up once here, outside the timed frames, so the baseline pays for the
    // uniform calls alone.
    const GLint matMVP = loc("matMVP"), matM = loc("matM"), flags = loc("flags");
    const GLint mtl[7] = {loc("fMtl.colorMode"),     loc("fMtl.colorAmbient"),  loc("fMtl.colorDiffuse"),
                          loc("fMtl.colorSpecular"), loc("fMtl.colorEmission"), loc("fMtl.shininess"),
                          loc("fMtl.alpha")};
    lighting.use();
    lighting.setViewSize(256, 256);
    lighting.setLight(Ko::GL::DirectionalLight({0, 0, -1}));
    lighting.setEyePos({0, 0, 0});
    glEnable(GL_DEPTH_TEST);
    const auto frame = [&](bool ours) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        cube.bind();
        for (int i = 0; i < NumCubes; ++i) {
            if (ours) {
                lighting.setMVPMatrices(scene.mvps[i], scene.models[i]);
                lighting.setFrontMaterial(scene.materials[i]);
                lighting.setFlags(Ko::GL::LightingTechnique::FlagFront | Ko::GL::LightingTechnique::FlagLighting);
            } else {
                const Ko::GL::Material& m = scene.materials[i];
                glUniformMatrix4fv(matMVP, 1, GL_FALSE, scene.mvpsF[i].data());
                glUniformMatrix4fv(matM, 1, GL_FALSE, scene.modelsF[i].data());
                glUniform1i(mtl[0], m.colorMode);
                // Three floats are read from the address of x, so x, y and z must lie next to each
                // other in the colour type.
                glUniform3fv(mtl[1], 1, &m.colorAmbient.x);
                glUniform3fv(mtl[2], 1, &m.colorDiffuse.x);
                glUniform3fv(mtl[3], 1, &m.colorSpecular.x);
                glUniform3fv(mtl[4], 1, &m.colorEmission.x);
                glUniform1f(mtl[5], m.shininess);
                glUniform1f(mtl[6], m.alpha);
                glUniform1i(flags, Ko::GL::LightingTechnique::FlagFront | Ko::GL::LightingTechnique::FlagLighting);
                // The culling state is set for every cube, so it counts towards the baseline's
                // time. Which faces it drops follows from the winding chosen in makeCube.
                glEnable(GL_CULL_FACE);
                glCullFace(GL_BACK);
            }
            glDrawArrays(GL_TRIANGLES, 0, cube.count());
        }
        // Without the wait, the time would cover only the queueing of commands, and rendering
        // could run over into the other side's frame.
        glFinish();
    };
    // The first frames compile the driver's shader variants.
    frame(true);
    frame(false);
    koBench::ratio(
        state, [&] { frame(true); }, [&] { frame(false); });
    ctx.expectNoGLError();
    lighting.release();
}
// Wall-clock time is used because Mesa's renderer threads do much of the work, and the CPU time of
// the main thread would leave that out.
BENCHMARK(BM_LightingCubes_vs_glUniform)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both sides draw the same 360 000 vertices. The first uses 10 000 draws with a matrix and a
// material each, the second a single draw, so the ratio shows the price of separate objects.
void BM_LightingCubes_vs_OneDraw(benchmark::State& state) {
    context(256, 256);
    static CubeScene scene;
    Ko::GL::LightingTechnique lighting;
    if (!lighting.init()) throw std::runtime_error("lighting technique");
    const VertexArray cube(makeCube(nullptr));
    std::vector<float> all;
    for (int i = 0; i < NumCubes; ++i) {
        // The model matrix is applied here on the CPU, before any timing. The joined buffer holds
        // 10 000 × 432 floats, about 17 MB.
        const std::vector<float> c = makeCube(&scene.models[i]);
        all.insert(all.end(), c.begin(), c.end());
    }
    const VertexArray allCubes(all);
    lighting.use();
    lighting.setViewSize(256, 256);
    lighting.setLight(Ko::GL::DirectionalLight({0, 0, -1}));
    glEnable(GL_DEPTH_TEST);
    // These values must stay equal to those in CubeScene; otherwise the single draw would put the
    // cubes elsewhere on the screen and fill a different number of pixels.
    const double n = 1, f = 100;
    const Matrix4x4T<double> projection(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (n - f), 2 * f * n / (n - f), 0, 0, -1,
                                        0);
    const auto perObject = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        cube.bind();
        for (int i = 0; i < NumCubes; ++i) {
            lighting.setMVPMatrices(scene.mvps[i], scene.models[i]);
            lighting.setFrontMaterial(scene.materials[i]);
            lighting.setFlags(Ko::GL::LightingTechnique::FlagFront | Ko::GL::LightingTechnique::FlagLighting);
            glDrawArrays(GL_TRIANGLES, 0, cube.count());
        }
        glFinish();
    };
    const auto oneDraw = [&] {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // The vertices already contain their model transforms, so the projection alone takes them
        // to clip space.
        lighting.setMVPMatrices(projection, Matrix4x4T<double>());
        // One draw can carry one material only, so all cubes take that of cube 0 here and the two
        // pictures differ in colour.
        lighting.setFrontMaterial(scene.materials[0]);
        lighting.setFlags(Ko::GL::LightingTechnique::FlagFront | Ko::GL::LightingTechnique::FlagLighting);
        allCubes.bind();
        glDrawArrays(GL_TRIANGLES, 0, allCubes.count());
        glFinish();
    };
    perObject();
    oneDraw();
    koBench::ratio(state, perObject, oneDraw);
    lighting.release();
}
BENCHMARK(BM_LightingCubes_vs_OneDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// Grid textures

/// The grid levels written byte by byte: white, then the border and lines.
void plainGridLevel(std::vector<std::uint8_t>& buf, const Ko::GL::detail::GridLevel& l) {
    const int s = l.size, d = l.divisions;
    // Three bytes for each pixel, rounded up to a multiple of four: a width of 5 needs 15 bytes
    // and gets 16, a width of 4 needs 12 and keeps 12.
    const std::size_t row = (static_cast<std::size_t>(s) * 3 + 3) & ~std::size_t(3);
    // The fill with zeros also sets the padding at the end of each row, which the byte comparison
    // in the benchmark includes.
    buf.assign(row * static_cast<std::size_t>(s), 0);
    // Stores the colour with its highest byte first, so 0xC08040 becomes C0, 80, 40. There is no
    // range check here: callers must keep x and y within 0 and s - 1.
    const auto put = [&](int x, int y, std::uint32_t c) {
        std::uint8_t* p = buf.data() + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 3;
        p[0] = static_cast<std::uint8_t>(c >> 16);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c);
    };
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) put(x, y, 0xFFFFFF);
    for (int i = 0; i < s; ++i) {
        put(i, 0, 0xC08040);
        put(i, s - 1, 0xC08040);
        put(0, i, 0xC08040);
        put(s - 1, i, 0xC08040);
    }
    if (d > 1)
        for (int k = 1; k < d; ++k)
            for (int i = 0; i < s; ++i) {
                // Multiplying before dividing spreads the rounding over the lines: for s = 10 and
                // d = 4 they fall at 2, 5 and 7. Since k < d, the position stays below s.
                put(i, k * s / d, 0xC08040);
                put(k * s / d, i, 0xC08040);
            }
}

/// The polar levels written byte by byte with the same arithmetic.
void plainPolarLevel(std::vector<std::uint8_t>& buf, const Ko::GL::detail::PolarLevel& l) {
    const int s = l.size, b = l.inner;
    const std::size_t row = static_cast<std::size_t>(s) * 4;
    buf.assign(row * static_cast<std::size_t>(s), 0);
    const auto put = [&](long long x, long long y, std::uint32_t c) {
        // Pixels outside the image are dropped. The disc needs this for odd sizes: with s = 7, n
        // is 4 and n + dx reaches 7, one past the last column. Tick ends go through the same
        // check.
        if (x < 0 || y < 0 || x >= s || y >= s) return;
        std::uint8_t* p = buf.data() + static_cast<std::size_t>(y) * row + static_cast<std::size_t>(x) * 4;
        p[0] = static_cast<std::uint8_t>(c >> 16);
        p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c);
        p[3] = static_cast<std::uint8_t>(c >> 24);
    };
    const int n = (s + 1) / 2;
    const long long outer2 = static_cast<long long>(n) * n, inner2 = static_cast<long long>(b) * b;
    // One quadrant is computed and mirrored into the other three; pixels on the axes are written
    // more than once with the same value. The smallest coordinate reached is n - (n - 1) = 1, so
    // row 0 and column 0 keep their zeros from assign unless a line crosses them.
    for (int dy = n - 1; dy >= 0; --dy) {
        for (int dx = n - 1; dx >= 0; --dx) {
            const long long d2 = static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
            // Opaque inside the inner radius, then a linear fade to 0 at radius n, and 0 beyond
            // it. With n = 128 and b = 28, a distance of 78 gives 50 / 100 * 255 = 127.5, cut to
            // 127. The cut must match that of the painter, as the bytes are compared.
            std::uint32_t alpha = 0;
            if (d2 < inner2)
                alpha = 255;
            else if (d2 <= outer2)
                alpha = static_cast<std::uint32_t>((n - std::sqrt(static_cast<double>(d2))) / (n - b) * 255);
            // The shift binds tighter than the or, so alpha takes the top byte over white. Fully
            // transparent pixels are therefore 0x00FFFFFF and not zero.
            const std::uint32_t c = alpha << 24 | 0xFFFFFF;
            put(n + dx, n - dy, c);
            put(n - dx, n - dy, c);
            put(n + dx, n + dy, c);
            put(n - dx, n + dy, c);
        }
    }
    // The centre of the cross is rounded down while n is rounded up, so for odd sizes they differ:
    // s = 7 gives m = 3 and n = 4. Each arm pair covers 2 * b pixels, from m - b to m + b - 1.
    const int m = static_cast<int>(s * 0.5);
    for (int i = 0; i < 2 * b; ++i) {
        put(m - b + i, m, 0xFFC08040);
        put(m, m - b + i, 0xFFC08040);
    }
    for (const auto& t : Ko::GL::detail::getPolarTicks(l)) {
        const long long dx = t.x1 - t.x0, dy = t.y1 - t.y0;
        // One pixel is set for each step along the longer axis, both ends included, which leaves
        // no gaps in the line.
        const long long steps = std::max(std::llabs(dx), std::llabs(dy));
        const bool xMajor = std::llabs(dx) >= std::llabs(dy);
        for (long long i = 0; i <= steps; ++i) {
            // A tick whose ends coincide is a single pixel; going on would divide by 2 * steps = 0
            // below.
            if (steps == 0) {
                put(t.x0, t.y0, 0xFFC08040);
                break;
            }
            // The sign of the shorter axis is split off so that the rounding below is done on a
            // positive number and mirrored lines get mirrored pixels.
            const long long minor = xMajor ? dy : dx, ms = minor < 0 ? -1 : 1, am = minor * ms;
            // This is i * am / steps rounded to the nearest integer. For dx = 5 and dy = -2 the
            // offsets for i = 0 to 5 are 0, 0, -1, -1, -2, -2.
            const long long off = (2 * i * am + steps) / (2 * steps) * ms;
            const long long major = i * ((xMajor ? dx : dy) < 0 ? -1 : 1);
            if (xMajor)
                put(t.x0 + major, t.y0 + off, 0xFFC08040);
            else
                put(t.x0 + off, t.y0 + major, 0xFFC08040);
        }
    }
}

void BM_GridLevels_vs_PlainLoop(benchmark::State& state) {
    const auto gridLevels = Ko::GL::detail::getGridLevels();
    const auto polarLevels = Ko::GL::detail::getPolarLevels();
    // The baseline writes the same bytes.
    std::vector<std::uint8_t> plain;
    // The check runs before any timing and throws at the first differing byte, so a change to a
    // painter that is not repeated in the plain loops stops the benchmark. The buffer can be
    // shared between levels because assign resizes and clears it.
    for (const auto& l : gridLevels) {
        Ko::Image::Object image;
        Ko::GL::detail::paintGridLevel(image, l);
        plainGridLevel(plain, l);
        if (std::memcmp(plain.data(), image.getData(), plain.size()) != 0) throw std::logic_error("grid baseline");
    }
    for (const auto& l : polarLevels) {
        Ko::Image::Object image;
        Ko::GL::detail::paintPolarLevel(image, l);
        plainPolarLevel(plain, l);
        if (std::memcmp(plain.data(), image.getData(), plain.size()) != 0) throw std::logic_error("polar baseline");
    }
    koBench::ratio(
        state,
        [&] {
            for (const auto& l : gridLevels) {
                Ko::Image::Object image;
                Ko::GL::detail::paintGridLevel(image, l);
                // Marks the pixels as used, so that the compiler cannot drop the painting as dead
                // work.
                benchmark::DoNotOptimize(image.getData());
            }
            for (const auto& l : polarLevels) {
                Ko::Image::Object image;
                Ko::GL::detail::paintPolarLevel(image, l);
                benchmark::DoNotOptimize(image.getData());
            }
        },
        [&] {
            // A buffer of its own for each level, as each level image has.
            for (const auto& l : gridLevels) {
                std::vector<std::uint8_t> buf;
                plainGridLevel(buf, l);
                benchmark::DoNotOptimize(buf.data());
            }
            for (const auto& l : polarLevels) {
                std::vector<std::uint8_t> buf;
                plainPolarLevel(buf, l);
                benchmark::DoNotOptimize(buf.data());
            }
        });
}
BENCHMARK(BM_GridLevels_vs_PlainLoop)->Unit(benchmark::kMillisecond);

// Anti-aliasing

const char* const copyVertexShader = R"(#version 330
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
out vec2 texCoord;
void main() {
    gl_Position = vec4(aPosition, 0.0, 1.0);
    texCoord = aTexCoord;
}
)";

const char* const copyFragmentShader = R"(#version 330
in vec2 texCoord;
uniform sampler2D screenTexture;
out vec4 fragColor;
void main() {
    fragColor = vec4(texture(screenTexture, texCoord).rgb, 1.0);
}
)";

GLuint compileCopyProgram() {
    const auto shader = [](GLenum type, const char* source) {
        const GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        return s;
    };
    const GLuint program = glCreateProgram();
    const GLuint vs = shader(GL_VERTEX_SHADER, copyVertexShader), fs = shader(GL_FRAGMENT_SHADER, copyFragmentShader);
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here; GL frees it when the program is
    // deleted.
    glDeleteShader(vs);
    glDeleteShader(fs);
    return program;
}

/// Anti-aliasing against a copy; with `edges` the frame has 64 rectangles
/// of 80 × 45 pixels on a flat background, else it is flat.
void BM_FXAA_vs_Copy(benchmark::State& state) {
    constexpr int W = 1280, H = 720;
    const bool edges = state.range(0) != 0;
    KoTest::GLContext& ctx = context(W, H);
    Ko::GL::FXAATechnique fxaa(W, H);
    if (!fxaa.init()) throw std::runtime_error("anti-aliasing technique");
    const GLuint copy = compileCopyProgram();
    // The copy's quad: the same six vertices as the technique's.
    const float quad[] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, -1, 1, 0, 1, 1, 1, 1};
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // A vertex is four floats, position then texture coordinate, hence the stride of 16 bytes and
    // the offset of 8 for the second attribute.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    glBindVertexArray(0);

    // Flat areas with hard edges: a grid of rectangles in two colours.
    const auto drawScene = [edges] {
        glClearColor(0.2f, 0.3f, 0.4f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (!edges) return;
        // glClear obeys the scissor box, so the rectangles need no program or vertex data, and
        // both sides spend little on the scene itself.
        glEnable(GL_SCISSOR_TEST);
        glClearColor(0.9f, 0.8f, 0.1f, 1);
        // Eight rows 90 pixels apart, each with eight rectangles 160 pixels apart, give the 64.
        // Odd rows start at x = 80, so the rectangles are staggered.
        for (int y = 0; y < H; y += 90)
            for (int x = (y / 90) % 2 * 80; x < W; x += 160) {
                glScissor(x, y, 80, 45);
                glClear(GL_COLOR_BUFFER_BIT);
            }
        // If the test stayed on, the full clear at the start of the next frame would reach only
        // the last rectangle.
        glDisable(GL_SCISSOR_TEST);
    };
    const auto filtered = [&] {
        ctx.makeCurrent();
        fxaa.startFXAA(false);
        drawScene();
        fxaa.finalizeFXAA();
        glFinish();
    };
    // Starts like the filtered frame, with the same target and scene, but a plain textured quad
    // takes the place of finalizeFXAA. The ratio is therefore that of whole frames, scene
    // included.
    const auto copied = [&] {
        ctx.makeCurrent();
        fxaa.startFXAA(false);
        drawScene();
        // The same target and texture, drawn without the filter.
        glBindFramebuffer(GL_FRAMEBUFFER, fxaa.getOutputFBO());
        glDisable(GL_DEPTH_TEST);
        glUseProgram(copy);
        GLint texture = 0;
        // Only the read binding changes, so drawing still goes to the output buffer bound above.
        // Done in the opposite order, binding GL_FRAMEBUFFER would replace the read binding too,
        // and the query would look at the wrong buffer.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fxaa.getInternalFBO());
        // Asks the internal frame buffer for the name of its colour texture. This query and the
        // uniform lookup below run in each frame and count towards the baseline.
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glUniform1i(glGetUniformLocation(copy, "screenTexture"), 0);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glBindVertexArray(0);
        glFinish();
    };
    // One untimed frame of each kind keeps first-use work, such as the driver's shader
    // compilation, out of the ratio.
    filtered();
    copied();
    koBench::ratio(state, filtered, copied);
    ctx.expectNoGLError();
    glDeleteProgram(copy);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    fxaa.release();
}
BENCHMARK(BM_FXAA_vs_Copy)->ArgName("edges")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
