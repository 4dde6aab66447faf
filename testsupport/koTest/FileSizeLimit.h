// A limit on the size of the files that the process writes, for a scope: a
// write past it fails with EFBIG, as on a full disk, and SIGXFSZ, which
// would end the process, is ignored meanwhile.
//
//     {
//         KoTest::FileSizeLimit room(1000);
//         EXPECT_THROW(save(...), Ko::ErrorSaveFile);
//     }
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace KoTest {

/// Lowers the soft limit of the file size to `bytes` and gives back the old
/// limit and the old handler of SIGXFSZ when it goes. The process is one:
/// nothing else of it should write files meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    /// Whether the limit holds.
    bool isSet() const { return ok_; }

private:
    struct rlimit old_ {};
    void (*oldHandler_)(int) = SIG_DFL;
    bool ok_ = false;
};

} // namespace KoTest
