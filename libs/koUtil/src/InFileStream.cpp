// The input stream over a regular file.
#include <koUtil/InFileStream.h>

#include <koUtil/FileSystem.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Ko {

namespace {

// Device and inode identify the file, while size and modification time (to the nanosecond) tell
// one state of its content from another.
FileStamp stampOf(const struct stat& st) noexcept {
    return FileStamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                     std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
}

} // namespace

// A failed fstat(), for instance on a descriptor of -1, is not reported; the caller gets a default
// FileStamp.
FileStamp getFileStamp(int fd) noexcept {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? stampOf(st) : FileStamp();
}

FileStamp getFileStamp(const char* path) noexcept {
    struct stat st {};
    return ::stat(path, &st) == 0 ? stampOf(st) : FileStamp();
}

// The descriptor is exchanged for -1 so that the destructor of the source does not close a file
// that now belongs here. Moving buffer_ hands over the heap block without changing its address,
// which keeps the copied read pointers valid.
InFileBuf::InFileBuf(InFileBuf&& other) noexcept
    : std::streambuf(other),
      fd_(std::exchange(other.fd_, -1)),
      stamp_(std::exchange(other.stamp_, FileStamp())),
      buffer_(std::move(other.buffer_)),
      start_(std::exchange(other.start_, 0)) {
    // The get area copied with the base still points into the buffer taken.
    other.setg(nullptr, nullptr, nullptr);
}

InFileBuf::~InFileBuf() { close(); }

// The previous file is closed first, so a failed open leaves the object closed instead of still on
// the old file. The stamp is taken from the descriptor, not the path, and so describes the very
// file opened even if the path is replaced meanwhile.
bool InFileBuf::open(const std::string& path) {
    close();
    std::uint64_t size = 0;
    fd_ = openRegularFile(path.c_str(), size);
    if (fd_ < 0) return false;
    stamp_ = getFileStamp(fd_);
    return true;
}

// Can be called repeatedly, since fd_ becomes -1. The buffer's memory is kept for the next open().
void InFileBuf::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    stamp_ = FileStamp();
    start_ = 0;
    setg(nullptr, nullptr, nullptr);
}

// Reads at an absolute offset with pread(), leaving the descriptor's own position and the get area
// alone. Short reads are continued, so a result below count means end of file or a read error,
// which the return value does not tell apart.
std::size_t InFileBuf::readAt(std::uint64_t offset, char* dest, std::size_t count) noexcept {
    // A larger offset would not fit off_t, which is signed.
    if (fd_ < 0 || offset > std::uint64_t(std::numeric_limits<off_t>::max())) return 0;
    std::size_t got = 0;
    while (got < count) {
        // One call asks for at most 2^30 bytes; a request for 2.5 * 2^30 therefore takes at least
        // three rounds.
        const ssize_t n =
            ::pread(fd_, dest + got, std::min<std::size_t>(count - got, std::size_t(1) << 30), off_t(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    return got;
}

InFileBuf::int_type InFileBuf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!buffer_) buffer_.reset(new char[BufferSize]);
    // start_ is the file offset of eback(). It has to be taken before setg() replaces the pointers
    // of the used-up buffer.
    start_ = tell();
    const std::size_t n = readAt(start_, buffer_.get(), BufferSize);
    setg(buffer_.get(), buffer_.get(), buffer_.get() + n);
    return n == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
}

// Buffered bytes are handed out first. Once the buffer is empty, a remainder of at least
// BufferSize bypasses it, and a smaller one goes through underflow().
std::streamsize InFileBuf::xsgetn(char_type* dest, std::streamsize count) {
    std::streamsize done = 0;
    while (done < count) {
        if (gptr() == egptr() && std::size_t(count - done) >= BufferSize) {
            // Straight to the caller: the buffer would only be copied.
            const std::uint64_t at = tell();
            const std::size_t n = readAt(at, dest + done, std::size_t(count - done));
            // The bytes read directly were never buffered, so start_ moves past them and the get
            // area is left empty; the next read or seek then continues from the right offset.
            // buffer_ may still be null here, which gives an empty area as well.
            start_ = at + n;
            setg(buffer_.get(), buffer_.get(), buffer_.get());
            return done + std::streamsize(n);
        }
        if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) break;
        const std::streamsize n = std::min<std::streamsize>(count - done, egptr() - gptr());
        std::memcpy(dest + done, gptr(), std::size_t(n));
        gbump(int(n));
        done += n;
    }
    return done;
}

std::size_t InFileBuf::appendTo(std::vector<unsigned char>& to, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (gptr() == egptr() && count - done >= BufferSize) {
            // Straight into the vector, as xsgetn reads into its destination.
            const std::size_t old = to.size();
            // The vector grows by the whole remainder before the read and is cut back to what
            // arrived, so a huge count allocates that much even for a short file.
            to.resize(old + (count - done));
            const std::size_t n =
                std::size_t(xsgetn(reinterpret_cast<char*>(to.data() + old), std::streamsize(count - done)));
            to.resize(old + n);
            return done + n;
        }
        if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) break;
        const std::size_t n = std::min<std::size_t>(count - done, std::size_t(egptr() - gptr()));
        const auto* from = reinterpret_cast<const unsigned char*>(gptr());
        to.insert(to.end(), from, from + n);
        gbump(int(n));
        done += n;
    }
    return done;
}

// Positions past the end of the file are accepted; a read there simply finds no bytes. A closed
// file, a mode without in, or a target below zero or above INT64_MAX gives -1 and leaves the
// position unchanged.
InFileBuf::pos_type InFileBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) {
    const pos_type fail(off_type(-1));
    if (fd_ < 0 || !(which & std::ios_base::in)) return fail;
    std::int64_t base = 0;
    if (dir == std::ios_base::cur) {
        base = std::int64_t(tell());
    } else if (dir == std::ios_base::end) {
        // The size is asked for anew, so growth since open() counts.
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return fail;
        base = std::int64_t(st.st_size);
    }
    if ((off < 0 && base < -std::int64_t(off)) || (off > 0 && std::int64_t(off) > INT64_MAX - base)) return fail;
    const std::uint64_t to = std::uint64_t(base + std::int64_t(off));
    const std::uint64_t buffered = std::uint64_t(egptr() - eback());
    // With start_ 4096 and 100 bytes buffered, targets 4096 to 4196 only move the read pointer. At
    // 4196 it meets egptr(), and the next read refills from there.
    if (eback() && to >= start_ && to - start_ <= buffered) {
        // Inside what is buffered: no read.
        setg(eback(), eback() + (to - start_), egptr());
    } else {
        start_ = to;
        setg(buffer_.get(), buffer_.get(), buffer_.get());
    }
    return pos_type(off_type(to));
}

InFileBuf::pos_type InFileBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

InFileStream::InFileStream() : std::istream(&buf_) {}

InFileStream::InFileStream(const std::string& path) : InFileStream() { open(path); }

InFileStream::InFileStream(InFileStream&& other) : std::istream(std::move(other)), buf_(std::move(other.buf_)) {
    // The moved istream base comes without a buffer, and set_rdbuf() attaches this object's own
    // one without touching the stream state.
    set_rdbuf(&buf_);
}

InFileStream::~InFileStream() = default;

// Success clears the flags left by an earlier file, such as eofbit, which would otherwise block
// reading.
void InFileStream::open(const std::string& path) {
    if (buf_.open(path)) {
        clear();
        return;
    }
    // errno is the open's: setstate may raise, and a handler reads it.
    const int err = errno;
    setstate(std::ios_base::failbit);
    errno = err;
}

} // namespace Ko
