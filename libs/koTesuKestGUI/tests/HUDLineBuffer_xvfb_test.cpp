// The tools' per-context line geometry on a headless GL context. The Qt
// contexts are keys only: every one of them stands for the one current EGL
// context, so names made "in two contexts" are two names in one context,
// and buffers shared by them really are shared.
// It runs under the X server runner although it draws through EGL: the
// runner's unwinding settings keep the sanitizer build clear of Mesa's JIT
// (see scripts/xvfb-test.sh).
#include <koGL/GL.h>
#include <koTest/GLContext.h>
#include <koTest/GLRecorder.h>
#include <koTest/QtApp.h>
#include <koTesuKestGUI/HUDLineBuffer.h>

#include <gtest/gtest.h>

#include <QtGui/QOpenGLContext>

#include <memory>
#include <vector>

namespace {

using Ko::Tesu::Kest::GUI::HUDLineBuffer;
using V = Ko::Vector3T<float>;

struct HUDLineBufferTest : ::testing::Test {
    HUDLineBufferTest() {
        KoTest::qtApp();
        ::glClearColor(0, 0, 0, 1);
        ::glClear(GL_COLOR_BUFFER_BIT);
        ::glColor4f(1, 1, 1, 1);
    }
    // Every name the buffer deletes is one it made, once.
    void TearDown() override {
        EXPECT_EQ(rec.strayBufferDeletes(), std::vector<GLuint>());
        EXPECT_EQ(rec.strayVertexArrayDeletes(), std::vector<GLuint>());
    }

    static std::vector<V> square() { return {V(-1, -1, 0), V(1, -1, 0), V(1, 1, 0), V(-1, 1, 0)}; }
    static std::vector<std::uint32_t> squareIndices() { return {0, 1, 2, 0, 2, 3}; }
    // The lower-left half of the frame buffer.
    static std::vector<V> triangle() { return {V(-1, -1, 0), V(1, -1, 0), V(-1, 1, 0)}; }

    KoTest::GLContext gl{64, 64};
    // Declared after the GL context, destroyed before it; the buffer outlives
    // none of the keys except where a test says so.
    std::unique_ptr<QOpenGLContext> share = std::make_unique<QOpenGLContext>();
    std::unique_ptr<QOpenGLContext> ctxA = std::make_unique<QOpenGLContext>();
    std::unique_ptr<QOpenGLContext> ctxB = std::make_unique<QOpenGLContext>();
    HUDLineBuffer lines;
    // Records while the test runs, not while the buffer goes.
    KoTest::GLRecorder rec;
};

constexpr KoTest::RGBA white{255, 255, 255, 255};
constexpr KoTest::RGBA black{0, 0, 0, 255};

TEST_F(HUDLineBufferTest, DrawsIndexedAndPlainGeometryThroughAttributeZero) {
    lines.setVertices(square(), squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(gl.pixel(5, 60), white);
    EXPECT_EQ(gl.pixel(60, 5), white);

    ::glClear(GL_COLOR_BUFFER_BIT);
    lines.setVertices(triangle(), {});
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(gl.pixel(5, 5), white);
    EXPECT_EQ(gl.pixel(60, 60), black);
    gl.expectNoGLError();
    lines.release(ctxA.get(), share.get());
}

TEST_F(HUDLineBufferTest, SameGeometryTwiceUploadsOnce) {
    lines.setVertices(square(), squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(rec.bufferUploads(), 2); // vertices and indices
    lines.setVertices(square(), squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    lines.draw(ctxB.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(rec.bufferUploads(), 2) << "shared by the second context";

    // Changed vertices with indices still present: uploaded again, but the
    // vertex arrays keep their set-up.
    auto moved = square();
    moved[0] = V(-1, -0.5F, 0);
    lines.setVertices(moved, squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    lines.draw(ctxB.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(rec.bufferUploads(), 4);
    EXPECT_EQ(rec.vertexAttribPointers(), 2);
    EXPECT_EQ(rec.liveBuffers().size(), 2u);
    gl.expectNoGLError();
    lines.release(ctxA.get(), share.get());
    lines.release(ctxB.get(), share.get());
}

TEST_F(HUDLineBufferTest, IndexedToPlainSetsUpEveryContextAgain) {
    lines.setVertices(square(), squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    lines.draw(ctxB.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(rec.vertexAttribPointers(), 2);
    EXPECT_EQ(rec.liveVertexArrays().size(), 2u);

    lines.setVertices(triangle(), {});
    ::glClear(GL_COLOR_BUFFER_BIT);
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    lines.draw(ctxB.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(rec.vertexAttribPointers(), 4);
    EXPECT_EQ(rec.liveVertexArrays().size(), 2u) << "the arrays are set up again, not made again";
    EXPECT_EQ(rec.liveBuffers().size(), 1u) << "the index buffer is gone";
    // Drawn in vertex order: an index buffer left bound would draw the square.
    EXPECT_EQ(gl.pixel(60, 60), black);
    EXPECT_EQ(gl.pixel(5, 5), white);

    // And back to indexed: set up again, a new index buffer.
    lines.setVertices(square(), squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(rec.vertexAttribPointers(), 5);
    EXPECT_EQ(gl.pixel(60, 60), white);
    gl.expectNoGLError();
    lines.release(ctxA.get(), share.get());
    lines.release(ctxB.get(), share.get());
}

TEST_F(HUDLineBufferTest, ReleasingTheLastContextDeletesTheSharedBuffers) {
    lines.setVertices(square(), squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    lines.draw(ctxB.get(), share.get(), GL_TRIANGLES);
    const auto buffers = rec.liveBuffers();

    lines.release(ctxA.get(), share.get());
    EXPECT_EQ(rec.liveVertexArrays().size(), 1u);
    EXPECT_EQ(rec.liveBuffers(), buffers);
    EXPECT_EQ(lines.contextCount(share.get()), 1u);
    ::glClear(GL_COLOR_BUFFER_BIT);
    lines.draw(ctxB.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(gl.pixel(60, 60), white);

    lines.release(ctxB.get(), share.get());
    EXPECT_TRUE(rec.liveVertexArrays().empty());
    EXPECT_TRUE(rec.liveBuffers().empty());
    EXPECT_EQ(lines.shareCount(), 0u);

    // Releasing again, or a context never drawn in, does nothing.
    lines.release(ctxB.get(), share.get());
    lines.release(nullptr, nullptr);

    // Drawn again after the release: made afresh.
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(rec.liveVertexArrays().size(), 1u);
    EXPECT_EQ(rec.liveBuffers().size(), 2u);
    EXPECT_EQ(rec.vertexAttribPointers(), 3);
    gl.expectNoGLError();
    lines.release(ctxA.get(), share.get());
}

TEST_F(HUDLineBufferTest, EmptyGeometryDrawsNothing) {
    lines.draw(ctxA.get(), share.get(), GL_LINES); // never set
    lines.setVertices({}, {});
    lines.draw(ctxA.get(), share.get(), GL_LINE_LOOP);
    lines.setVertices(square(), squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    lines.setVertices({}, {});
    ::glClear(GL_COLOR_BUFFER_BIT);
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(gl.pixel(32, 32), black);
    lines.release(ctxA.get(), share.get());
    EXPECT_TRUE(rec.liveBuffers().empty());
}

TEST_F(HUDLineBufferTest, NoContextNoRecord) {
    lines.setVertices(square(), {});
    lines.draw(nullptr, nullptr, GL_LINES);
    EXPECT_EQ(lines.shareCount(), 0u);
    EXPECT_EQ(rec.bufferUploads(), 0);
}

TEST_F(HUDLineBufferTest, DestroyedContextIsForgotten) {
    lines.setVertices(square(), squareIndices());
    lines.draw(ctxA.get(), share.get(), GL_TRIANGLES);
    lines.draw(ctxB.get(), share.get(), GL_TRIANGLES);

    // Not current when it goes (it never was a native context): only the
    // record goes, no GL call.
    ctxB.reset();
    EXPECT_EQ(lines.contextCount(share.get()), 1u);
    EXPECT_EQ(rec.liveVertexArrays().size(), 2u);

    // A new context, maybe at the old address, starts with its own set-up.
    ctxB = std::make_unique<QOpenGLContext>();
    lines.draw(ctxB.get(), share.get(), GL_TRIANGLES);
    EXPECT_EQ(rec.vertexAttribPointers(), 3);
    EXPECT_EQ(rec.liveVertexArrays().size(), 3u);

    // The share context going takes its whole record along.
    share.reset();
    EXPECT_EQ(lines.shareCount(), 0u);
    gl.expectNoGLError();
}

TEST_F(HUDLineBufferTest, ContextsOutlivingTheBufferCallNothingBack) {
    {
        HUDLineBuffer local;
        local.setVertices(triangle(), {});
        local.draw(ctxA.get(), share.get(), GL_LINES);
    }
    // Would reach the destroyed buffer if it had left a connection behind.
    ctxA.reset();
    share.reset();
    SUCCEED();
}

} // namespace
