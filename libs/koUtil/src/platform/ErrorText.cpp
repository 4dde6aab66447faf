#include "platform/ErrorText.h"

#include <cerrno>
#include <cstring>

namespace Ko::Platform {

namespace {

// strerror_r comes in two flavours: the GNU one returns the text, the XSI one
// fills the buffer and returns a status. These overloads accept either.
[[maybe_unused]] const char* strerrorResult(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerrorResult(int rc, const char* buf) { return rc == 0 ? buf : ""; }

} // namespace

std::string errnoText(int errNo) {
    const int saved = errno;
    char buf[256] = {};
    std::string text = strerrorResult(strerror_r(errNo, buf, sizeof buf), buf);
    errno = saved;
    return text;
}

int lastErrorCode() { return errno; }

void setLastErrorCode(int errNo) { errno = errNo; }

} // namespace Ko::Platform
