// Recording wrappers around the GL library's buffer upload and mapping entry
// points for the koTesuSimGL tests.
#pragma once

#include <vector>

namespace KoSimGLTest {

/// While it lives, glBufferData, glMapBuffer and glUnmapBuffer record and
/// forward: the floats given to each upload, and the floats in the mapped
/// range when it is unmapped. Loads the entry points first (a GL context
/// must be current).
class UploadRecorder {
public:
    UploadRecorder();
    UploadRecorder(const UploadRecorder&) = delete;
    UploadRecorder& operator=(const UploadRecorder&) = delete;
    ~UploadRecorder();

    /// The data of every glBufferData since the last clear (empty for none).
    const std::vector<std::vector<float>>& uploads() const;
    /// The mapped floats at every glUnmapBuffer since the last clear.
    const std::vector<std::vector<float>>& maps() const;
    /// Mappings asked for since the last clear.
    int mapCalls() const;
    /// The next glMapBuffer fails.
    void failNextMap();
    void clear();
};

} // namespace KoSimGLTest
