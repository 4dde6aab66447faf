// Counting wrappers around koGL's entry points.
#include <koTest/GLRecorder.h>

#include <utility>

namespace KoTest {

namespace {

struct Record {
    std::set<GLuint> buffers, vertexArrays;
    int uploads = 0, mipmaps = 0, calls = 0, maps = 0;
    bool failMap = false;
} record;

PFNGLGENBUFFERSPROC realGenBuffers;
PFNGLDELETEBUFFERSPROC realDeleteBuffers;
PFNGLGENVERTEXARRAYSPROC realGenVertexArrays;
PFNGLDELETEVERTEXARRAYSPROC realDeleteVertexArrays;
PFNGLBUFFERDATAPROC realBufferData;
PFNGLGENERATEMIPMAPPROC realGenerateMipmap;
PFNGLMAPBUFFERPROC realMapBuffer;

void APIENTRY genBuffers(GLsizei n, GLuint* names) {
    ++record.calls;
    realGenBuffers(n, names);
    record.buffers.insert(names, names + n);
}
void APIENTRY deleteBuffers(GLsizei n, const GLuint* names) {
    ++record.calls;
    for (GLsizei i = 0; i < n; ++i) record.buffers.erase(names[i]);
    realDeleteBuffers(n, names);
}
void APIENTRY genVertexArrays(GLsizei n, GLuint* names) {
    ++record.calls;
    realGenVertexArrays(n, names);
    record.vertexArrays.insert(names, names + n);
}
void APIENTRY deleteVertexArrays(GLsizei n, const GLuint* names) {
    ++record.calls;
    for (GLsizei i = 0; i < n; ++i) record.vertexArrays.erase(names[i]);
    realDeleteVertexArrays(n, names);
}
void APIENTRY bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    ++record.calls;
    ++record.uploads;
    realBufferData(target, size, data, usage);
}
void APIENTRY generateMipmap(GLenum target) {
    ++record.calls;
    ++record.mipmaps;
    realGenerateMipmap(target);
}

void* APIENTRY mapBuffer(GLenum target, GLenum access) {
    ++record.calls;
    ++record.maps;
    if (std::exchange(record.failMap, false)) return nullptr;
    return realMapBuffer(target, access);
}

} // namespace

GLRecorder::GLRecorder() {
    Ko::GL::init();
    record = Record();
    realGenBuffers = std::exchange(Ko::glGenBuffers, genBuffers);
    realDeleteBuffers = std::exchange(Ko::glDeleteBuffers, deleteBuffers);
    realGenVertexArrays = std::exchange(Ko::glGenVertexArrays, genVertexArrays);
    realDeleteVertexArrays = std::exchange(Ko::glDeleteVertexArrays, deleteVertexArrays);
    realBufferData = std::exchange(Ko::glBufferData, bufferData);
    realGenerateMipmap = std::exchange(Ko::glGenerateMipmap, generateMipmap);
    realMapBuffer = std::exchange(Ko::glMapBuffer, mapBuffer);
}

GLRecorder::~GLRecorder() {
    Ko::glGenBuffers = realGenBuffers;
    Ko::glDeleteBuffers = realDeleteBuffers;
    Ko::glGenVertexArrays = realGenVertexArrays;
    Ko::glDeleteVertexArrays = realDeleteVertexArrays;
    Ko::glBufferData = realBufferData;
    Ko::glGenerateMipmap = realGenerateMipmap;
    Ko::glMapBuffer = realMapBuffer;
}

std::set<GLuint> GLRecorder::liveBuffers() const { return record.buffers; }
std::set<GLuint> GLRecorder::liveVertexArrays() const { return record.vertexArrays; }
int GLRecorder::bufferUploads() const { return record.uploads; }
int GLRecorder::mipmaps() const { return record.mipmaps; }
int GLRecorder::calls() const { return record.calls; }
int GLRecorder::bufferMaps() const { return record.maps; }
void GLRecorder::failNextMap() { record.failMap = true; }

} // namespace KoTest
