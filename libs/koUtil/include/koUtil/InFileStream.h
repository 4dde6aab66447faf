// Ko::InFileStream: an input stream over a regular file, opened without
// blocking by openRegularFile (FileSystem.h), for readers that seek through
// a file instead of reading it whole.
//
// A stream and its buffer belong to one thread at a time; moving one hands
// over the open file with its position.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace Ko {

/// Which file a stream opened, and how it stood then: its device and inode,
/// its size and its last modification. A file put in its name's place since
/// (renamed over it, or written anew in place) shows another stamp; a file
/// only read since shows the same.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSec = 0;
    std::int64_t modifiedNsec = 0;

    bool operator==(const FileStamp&) const = default;
};

/// The stamp of the open file `fd`; all zero when the system cannot tell.
FileStamp getFileStamp(int fd) noexcept;
/// The stamp of the file at `path` now; all zero when there is none or the
/// system cannot tell.
FileStamp getFileStamp(const char* path) noexcept;

/// The buffer of an InFileStream: reads at explicit offsets (pread), so a
/// seek inside the bytes already buffered costs no system call. Reads as
/// large as the buffer go straight to their destination. A failed read ends
/// the input like the end of the file.
class InFileBuf : public std::streambuf {
public:
    InFileBuf() = default;
    /// Takes over the other's file, buffer and position; the other is closed.
    InFileBuf(InFileBuf&& other) noexcept;
    InFileBuf& operator=(InFileBuf&&) = delete;
    InFileBuf(const InFileBuf&) = delete;
    InFileBuf& operator=(const InFileBuf&) = delete;
    ~InFileBuf() override;

    /// Opens `path` (UTF-8) through openRegularFile, closing what was open;
    /// false with errno as openRegularFile leaves it.
    bool open(const std::string& path);
    bool isOpen() const noexcept { return fd_ >= 0; }
    void close() noexcept;
    /// The open file's stamp as it was at the open; all zero while closed.
    const FileStamp& getStamp() const noexcept { return stamp_; }
    /// Reads up to `count` bytes as sgetn does, appending them to `to`:
    /// what the buffer holds is copied in once, not first cleared by a
    /// resize and then copied over. Returns how many were appended, fewer
    /// only at the end of the file.
    std::size_t appendTo(std::vector<unsigned char>& to, std::size_t count);

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char_type* dest, std::streamsize count) override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    static constexpr std::size_t BufferSize = std::size_t(1) << 16;

    /// Reads up to `count` bytes at `offset`; 0 at the end or on failure.
    std::size_t readAt(std::uint64_t offset, char* dest, std::size_t count) noexcept;
    std::uint64_t tell() const noexcept { return start_ + std::uint64_t(gptr() - eback()); }

    int fd_ = -1;
    FileStamp stamp_;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t start_ = 0; //!< file offset of eback()
};

/// An input stream over a regular file (binary: no conversion of any kind).
/// A file that cannot be opened, or is no regular file, leaves the stream
/// failed, with errno as openRegularFile leaves it.
class InFileStream : public std::istream {
public:
    InFileStream();
    /// Opens `path` (UTF-8).
    explicit InFileStream(const std::string& path);
    /// Takes over the other's file with its position and its state.
    InFileStream(InFileStream&& other);
    InFileStream& operator=(InFileStream&&) = delete;
    ~InFileStream() override;

    /// Opens `path`; failbit set when that fails, else the state cleared.
    void open(const std::string& path);
    bool isOpen() const noexcept { return buf_.isOpen(); }
    /// See InFileBuf::getStamp.
    const FileStamp& getStamp() const noexcept { return buf_.getStamp(); }

private:
    InFileBuf buf_;
};

} // namespace Ko
