// Counting wrappers around koGL's entry points.
#define GL_GLEXT_PROTOTYPES 1
#include <koTest/GLRecorder.h>

#include <cstring>
#include <utility>

namespace KoTest {

namespace {

// The part of the record that clear() resets as a whole; what has to outlast a clear() belongs in
// Record instead.
struct Calls {
    int uploads = 0, mipmaps = 0, attribPointers = 0, calls = 0, maps = 0;
    std::vector<std::vector<float>> uploaded, mapped;
    std::vector<GLuint> framebuffers;
};

// Global because GL entry points are plain functions with no argument through which a recorder
// could be passed. The wrappers and every GLRecorder method share this one object.
struct Record {
    std::set<GLuint> buffers, vertexArrays;
    std::vector<GLuint> strayBuffers, strayVertexArrays;
    Calls calls;
    // Good for one mapping: mapBuffer resets it as it reads it.
    bool failMap = false;
    // The mapping in progress, copied out when it is unmapped.
    const void* mapping = nullptr;
    // Taken from the buffer's size when it is mapped, so unmapBuffer knows how much to copy.
    std::size_t mappingFloats = 0;
} record;

// The entry points as they were before the recorder swapped in its wrappers, which forward through
// these. They are set by the constructor and put back by the destructor.
PFNGLGENBUFFERSPROC realGenBuffers;
PFNGLDELETEBUFFERSPROC realDeleteBuffers;
PFNGLGENVERTEXARRAYSPROC realGenVertexArrays;
PFNGLDELETEVERTEXARRAYSPROC realDeleteVertexArrays;
PFNGLBUFFERDATAPROC realBufferData;
PFNGLGENERATEMIPMAPPROC realGenerateMipmap;
PFNGLMAPBUFFERPROC realMapBuffer;
PFNGLUNMAPBUFFERPROC realUnmapBuffer;
PFNGLVERTEXATTRIBPOINTERPROC realVertexAttribPointer;
PFNGLBINDFRAMEBUFFERPROC realBindFramebuffer;

// Copied bytewise: the data need not be float-aligned or floats at all.
std::vector<float> floatsOf(const void* data, std::size_t count) {
    // Null data gives an empty list whatever the count, so memcpy never sees a null pointer.
    std::vector<float> floats(data ? count : 0);
    if (!floats.empty()) std::memcpy(floats.data(), data, floats.size() * sizeof(float));
    return floats;
}

// A name that is not in the live set goes to the stray list. With 1 and 2 live, deleting 1, 1
// leaves 2 live and puts one 1 among the strays. A deleted name 0 is listed as well, though GL
// ignores it.
void forget(std::set<GLuint>& live, std::vector<GLuint>& stray, GLsizei n, const GLuint* names) {
    for (GLsizei i = 0; i < n; ++i)
        if (live.erase(names[i]) == 0) stray.push_back(names[i]);
}

void APIENTRY genBuffers(GLsizei n, GLuint* names) {
    ++record.calls.calls;
    // Forwarded first, because the names exist only once the real function has written them.
    realGenBuffers(n, names);
    record.buffers.insert(names, names + n);
}
void APIENTRY deleteBuffers(GLsizei n, const GLuint* names) {
    ++record.calls.calls;
    forget(record.buffers, record.strayBuffers, n, names);
    realDeleteBuffers(n, names);
}
void APIENTRY genVertexArrays(GLsizei n, GLuint* names) {
    ++record.calls.calls;
    realGenVertexArrays(n, names);
    record.vertexArrays.insert(names, names + n);
}
void APIENTRY deleteVertexArrays(GLsizei n, const GLuint* names) {
    ++record.calls.calls;
    forget(record.vertexArrays, record.strayVertexArrays, n, names);
    realDeleteVertexArrays(n, names);
}
void APIENTRY bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    ++record.calls.calls;
    ++record.calls.uploads;
    // Only whole floats are kept: 10 bytes give 2 floats. An upload without data still adds an
    // empty list, so the entries match the upload count one to one.
    record.calls.uploaded.push_back(floatsOf(data, std::size_t(size) / sizeof(float)));
    realBufferData(target, size, data, usage);
}
void APIENTRY generateMipmap(GLenum target) {
    ++record.calls.calls;
    ++record.calls.mipmaps;
    realGenerateMipmap(target);
}
void APIENTRY vertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                  const void* pointer) {
    ++record.calls.calls;
    ++record.calls.attribPointers;
    realVertexAttribPointer(index, size, type, normalized, stride, pointer);
}

void APIENTRY bindFramebuffer(GLenum target, GLuint framebuffer) {
    ++record.calls.calls;
    // Name 0, which unbinds, is listed like any other.
    record.calls.framebuffers.push_back(framebuffer);
    realBindFramebuffer(target, framebuffer);
}

void* APIENTRY mapBuffer(GLenum target, GLenum access) {
    ++record.calls.calls;
    ++record.calls.maps;
    // Counted above but not forwarded, so the buffer stays unmapped and no GL error is raised.
    if (std::exchange(record.failMap, false)) return nullptr;
    void* p = realMapBuffer(target, access);
    GLint size = 0;
    // Asks the GL library's own function, so the query does not pass through koGL's entry points.
    // After a failed mapping the size stays 0.
    if (p) ::glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    record.mapping = p;
    record.mappingFloats = std::size_t(size) / sizeof(float);
    return p;
}
GLboolean APIENTRY unmapBuffer(GLenum target) {
    ++record.calls.calls;
    // Copied before the real unmapping, after which the pointer is no longer valid. With no
    // mapping noted, nothing is added.
    if (record.mapping) record.calls.mapped.push_back(floatsOf(record.mapping, record.mappingFloats));
    record.mapping = nullptr;
    return realUnmapBuffer(target);
}

} // namespace

// One recorder at a time: a second would save the wrappers as the real functions, and they would
// then call themselves without end.
GLRecorder::GLRecorder() {
    Ko::GL::init();
    // The record outlives each recorder, so what an earlier one left behind is dropped here.
    record = Record();
    // exchange installs the wrapper and returns the pointer it replaces, in one step. A newly
    // wrapped entry point needs a line here and its counterpart in the destructor.
    realGenBuffers = std::exchange(Ko::glGenBuffers, genBuffers);
    realDeleteBuffers = std::exchange(Ko::glDeleteBuffers, deleteBuffers);
    realGenVertexArrays = std::exchange(Ko::glGenVertexArrays, genVertexArrays);
    realDeleteVertexArrays = std::exchange(Ko::glDeleteVertexArrays, deleteVertexArrays);
    realBufferData = std::exchange(Ko::glBufferData, bufferData);
    realGenerateMipmap = std::exchange(Ko::glGenerateMipmap, generateMipmap);
    realMapBuffer = std::exchange(Ko::glMapBuffer, mapBuffer);
    realUnmapBuffer = std::exchange(Ko::glUnmapBuffer, unmapBuffer);
    realVertexAttribPointer = std::exchange(Ko::glVertexAttribPointer, vertexAttribPointer);
    realBindFramebuffer = std::exchange(Ko::glBindFramebuffer, bindFramebuffer);
}

GLRecorder::~GLRecorder() {
    Ko::glGenBuffers = realGenBuffers;
    Ko::glDeleteBuffers = realDeleteBuffers;
    Ko::glGenVertexArrays = realGenVertexArrays;
    Ko::glDeleteVertexArrays = realDeleteVertexArrays;
    Ko::glBufferData = realBufferData;
    Ko::glGenerateMipmap = realGenerateMipmap;
    Ko::glMapBuffer = realMapBuffer;
    Ko::glUnmapBuffer = realUnmapBuffer;
    Ko::glVertexAttribPointer = realVertexAttribPointer;
    Ko::glBindFramebuffer = realBindFramebuffer;
}

// The names are returned as copies, so a test can keep a set and compare it with a later one.
std::set<GLuint> GLRecorder::liveBuffers() const { return record.buffers; }
std::set<GLuint> GLRecorder::liveVertexArrays() const { return record.vertexArrays; }
std::vector<GLuint> GLRecorder::strayBufferDeletes() const { return record.strayBuffers; }
std::vector<GLuint> GLRecorder::strayVertexArrayDeletes() const { return record.strayVertexArrays; }
int GLRecorder::bufferUploads() const { return record.calls.uploads; }
int GLRecorder::mipmaps() const { return record.calls.mipmaps; }
int GLRecorder::vertexAttribPointers() const { return record.calls.attribPointers; }
int GLRecorder::calls() const { return record.calls.calls; }
int GLRecorder::bufferMaps() const { return record.calls.maps; }
// This and the two lists below are references into the shared record: clear() and the next
// recorder empty them, so copy what must be kept.
const std::vector<GLuint>& GLRecorder::boundFramebuffers() const { return record.calls.framebuffers; }
const std::vector<std::vector<float>>& GLRecorder::uploadedFloats() const { return record.calls.uploaded; }
const std::vector<std::vector<float>>& GLRecorder::mappedFloats() const { return record.calls.mapped; }
// The request is not part of Calls, so it survives clear() until the next mapping uses it up.
void GLRecorder::failNextMap() { record.failMap = true; }
// A mapping in progress is kept too, so its floats are still recorded when it is unmapped
// afterwards.
void GLRecorder::clear() { record.calls = Calls(); }

} // namespace KoTest
