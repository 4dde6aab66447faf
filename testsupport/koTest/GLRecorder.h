// Counting wrappers around koGL's entry points for the GL tests of any
// library that draws through koGL: names made and deleted, uploads, mipmaps,
// frame buffers bound.
#pragma once

#include <koGL/GL.h>

#include <set>
#include <vector>

namespace KoTest {

/// While it lives, the entry points that make and delete buffers and vertex
/// arrays, upload, map and unmap buffers, set up vertex attributes, make
/// mipmaps and bind frame buffers are wrapped: they record and forward.
/// Loads the entry points first (a GL context must be current).
class GLRecorder {
public:
    GLRecorder();
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;
    ~GLRecorder();

    /// Names made and not deleted since the recorder began.
    std::set<GLuint> liveBuffers() const;
    std::set<GLuint> liveVertexArrays() const;
    /// Names deleted that were not live: made before the recorder began, or
    /// deleted twice (in the order of the calls).
    std::vector<GLuint> strayBufferDeletes() const;
    std::vector<GLuint> strayVertexArrayDeletes() const;

    /// Calls of each kind since the recorder began or was last cleared.
    int bufferUploads() const;
    int mipmaps() const;
    int vertexAttribPointers() const;
    /// Every wrapped call.
    int calls() const;
    /// Mappings of buffers asked for (failed ones included).
    int bufferMaps() const;
    /// The frame buffers bound to any target, in the order of the calls.
    const std::vector<GLuint>& boundFramebuffers() const;
    /// The data of every upload as floats (empty for an upload without data).
    const std::vector<std::vector<float>>& uploadedFloats() const;
    /// The floats of the mapped buffer at every unmapping of a mapping that
    /// succeeded.
    const std::vector<std::vector<float>>& mappedFloats() const;

    /// The next glMapBuffer fails (returns null without mapping).
    void failNextMap();
    /// Forgets the calls and data recorded so far; the live and stray names
    /// stay.
    void clear();
};

} // namespace KoTest
