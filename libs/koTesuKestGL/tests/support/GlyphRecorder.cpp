// The glyph recorder.
#include "support/GlyphRecorder.h"

#include <map>
#include <utility>

namespace KoKestGLTest {

namespace {

// Swaps three koGL function pointers for wrappers that note a call and forward it to the real
// function. The uniform wrappers store values by program and location, and the vertex array
// wrapper looks them up to build a glyph. Records and saved pointers are shared by the whole file,
// so recorders must not overlap: a second one would save the wrappers as the real functions.
struct GlyphRecord {
    std::map<std::pair<GLuint, GLint>, Ko::Vector4T<float>> colors;
    std::map<std::pair<GLuint, GLint>, float> weights;
    std::vector<GlyphRecorder::Glyph> glyphs;
    int binds = 0;
} glyphRecord;

PFNGLUNIFORM1FPROC realUniform1f;
PFNGLUNIFORM4FVPROC realUniform4fv;
PFNGLBINDVERTEXARRAYPROC realBindVertexArray;

GLuint currentProgram() {
    GLint program = 0;
    ::glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    return static_cast<GLuint>(program);
}

void APIENTRY uniform1f(GLint location, GLfloat v) {
    glyphRecord.weights[{currentProgram(), location}] = v;
    realUniform1f(location, v);
}

void APIENTRY uniform4fv(GLint location, GLsizei count, const GLfloat* v) {
    // For a uniform array only the first element is kept.
    if (count >= 1) glyphRecord.colors[{currentProgram(), location}] = {v[0], v[1], v[2], v[3]};
    realUniform4fv(location, count, v);
}

void APIENTRY bindVertexArray(GLuint vao) {
    realBindVertexArray(vao);
    if (!vao) return;
    // Counted before the program is examined, so takeBinds also sees bindings that give no glyph.
    ++glyphRecord.binds;
    const GLuint program = currentProgram();
    if (!program) return;
    const GLint color = ::glGetUniformLocation(program, "colorAll");
    const GLint weight = ::glGetUniformLocation(program, "colorPerVtx");
    if (color < 0 || weight < 0) return;
    GlyphRecorder::Glyph g;
    g.vao = vao;
    g.color = glyphRecord.colors[{program, color}];
    // A weight not set through the wrapper since the recorder started reads as 0.
    g.weight = glyphRecord.weights[{program, weight}];
    glyphRecord.glyphs.push_back(g);
}

} // namespace

GlyphRecorder::GlyphRecorder() {
    // The pointers must be loaded before the exchanges below, which save them for the wrappers to
    // call.
    Ko::GL::init();
    glyphRecord = GlyphRecord();
    realUniform1f = std::exchange(Ko::glUniform1f, uniform1f);
    realUniform4fv = std::exchange(Ko::glUniform4fv, uniform4fv);
    realBindVertexArray = std::exchange(Ko::glBindVertexArray, bindVertexArray);
}

GlyphRecorder::~GlyphRecorder() {
    Ko::glUniform1f = realUniform1f;
    Ko::glUniform4fv = realUniform4fv;
    Ko::glBindVertexArray = realBindVertexArray;
}

std::vector<GlyphRecorder::Glyph> GlyphRecorder::take() { return std::exchange(glyphRecord.glyphs, {}); }

int GlyphRecorder::takeBinds() { return std::exchange(glyphRecord.binds, 0); }

} // namespace KoKestGLTest
