// Counting wrappers around koGL's entry points for the GL tests of any
// library that draws through koGL: names made and deleted, uploads, mipmaps.
#pragma once

#include <koGL/GL.h>

#include <set>

namespace KoTest {

/// While it lives, the entry points that make and delete buffers and vertex
/// arrays, upload and map buffers and make mipmaps are wrapped: they record
/// and forward. Loads the entry points first (a GL context must be current).
class GLRecorder {
public:
    GLRecorder();
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;
    ~GLRecorder();

    /// Names made and not deleted since the recorder began.
    std::set<GLuint> liveBuffers() const;
    std::set<GLuint> liveVertexArrays() const;
    /// Calls of each kind since the recorder began.
    int bufferUploads() const;
    int mipmaps() const;
    /// Every wrapped call.
    int calls() const;
    /// Mappings of buffers asked for (failed ones included).
    int bufferMaps() const;
    /// The next glMapBuffer fails (returns null without mapping).
    void failNextMap();
};

} // namespace KoTest
