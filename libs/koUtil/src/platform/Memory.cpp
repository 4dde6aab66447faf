#include "platform/Memory.h"

#include <cerrno>
#include <sys/mman.h>

namespace Ko::Platform {

bool adviseLargePages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    return ::madvise(data, size, MADV_HUGEPAGE) == 0;
#else
    (void)data;
    (void)size;
    errno = EOPNOTSUPP;
    return false;
#endif
}

} // namespace Ko::Platform
