// Recording wrappers around buffer uploads and mappings.
#include "support/UploadRecorder.h"

#include <koGL/GL.h>

#include <utility>

namespace KoSimGLTest {

namespace {

// Swaps three GL function pointers for wrappers that note the floats passing through and then
// forward to the saved originals. The wrappers are plain functions without an object to refer to,
// so their state lives in this one file-wide record. Only one recorder may exist at a time.
struct Record {
    std::vector<std::vector<float>> uploads, maps;
    int mapCalls = 0;
    bool failMap = false;
    const float* mapped = nullptr;
    std::size_t mappedCount = 0;
} record;

PFNGLBUFFERDATAPROC realBufferData;
PFNGLMAPBUFFERPROC realMapBuffer;
PFNGLUNMAPBUFFERPROC realUnmapBuffer;

void APIENTRY bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    const auto* f = static_cast<const float*>(data);
    // Copied now, because the caller may reuse its memory after the call. 20 bytes give 5 floats;
    // null data gives an empty entry.
    record.uploads.emplace_back(f, f ? f + size / sizeof(float) : f);
    realBufferData(target, size, data, usage);
}

void* APIENTRY mapBuffer(GLenum target, GLenum access) {
    ++record.mapCalls;
    // The exchange disarms the flag, so one request fails and the next is forwarded.
    if (std::exchange(record.failMap, false)) return nullptr;
    void* p = realMapBuffer(target, access);
    GLint size = 0;
    ::glGetBufferParameteriv(target, GL_BUFFER_SIZE, &size);
    record.mapped = static_cast<const float*>(p);
    record.mappedCount = p ? std::size_t(size) / sizeof(float) : 0;
    return p;
}

GLboolean APIENTRY unmapBuffer(GLenum target) {
    // The floats must be read before the real unmap, which makes the pointer invalid.
    if (record.mapped) record.maps.emplace_back(record.mapped, record.mapped + record.mappedCount);
    record.mapped = nullptr;
    return realUnmapBuffer(target);
}

} // namespace

UploadRecorder::UploadRecorder() {
    Ko::GL::init();
    record = Record();
    realBufferData = std::exchange(Ko::glBufferData, bufferData);
    realMapBuffer = std::exchange(Ko::glMapBuffer, mapBuffer);
    realUnmapBuffer = std::exchange(Ko::glUnmapBuffer, unmapBuffer);
}

UploadRecorder::~UploadRecorder() {
    Ko::glBufferData = realBufferData;
    Ko::glMapBuffer = realMapBuffer;
    Ko::glUnmapBuffer = realUnmapBuffer;
}

const std::vector<std::vector<float>>& UploadRecorder::uploads() const { return record.uploads; }
const std::vector<std::vector<float>>& UploadRecorder::maps() const { return record.maps; }
int UploadRecorder::mapCalls() const { return record.mapCalls; }
void UploadRecorder::failNextMap() { record.failMap = true; }

// Leaves an armed map failure and a still open mapping in place.
void UploadRecorder::clear() {
    record.uploads.clear();
    record.maps.clear();
    record.mapCalls = 0;
}

} // namespace KoSimGLTest
