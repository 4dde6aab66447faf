/*
 * Fills a buffer from getrandom in a loop, since one call may deliver fewer bytes than asked or be
 * interrupted by a signal.
 */
#include "platform/Random.h"

#include <cerrno>
#include <sys/random.h>

namespace Ko::Platform {

bool fillRandom(void* buffer, std::size_t size) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace Ko::Platform
