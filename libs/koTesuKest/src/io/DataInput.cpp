// The inputs of the data-file reader.
#include "DataInput.h"

#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Ko::Tesu::Kest::Data::detail {

void StreamInput::read(unsigned char* dest, std::uint64_t size) {
    is_.read(reinterpret_cast<char*>(dest), std::streamsize(size));
    if (std::uint64_t(is_.gcount()) != size) throw ErrorLoadFile(name_);
}

FileInput::FileInput(const std::string& path) : path_(path) {
    // Not blocking: a project may name a pipe, which would wait for a
    // writer; only a regular file is read.
    fd_ = openRegularFile(path.c_str(), left_);
    if (fd_ < 0) {
        // Not regular: the system's text for EINVAL would mislead.
        if (errno != EINVAL) throw ErrorOpenFile(path, CheckErrNo);
        throw ErrorOpenFile(path);
    }
    stamp_ = Ko::getFileStamp(fd_);
}

FileInput::~FileInput() { ::close(fd_); }

void FileInput::read(unsigned char* dest, std::uint64_t size) {
    // An empty block's payload has no memory yet: `dest` may be null.
    if (size == 0) return;
    if (size > left_) throw ErrorLoadFile(path_);
    left_ -= size;
    pos_ += size;
    if (const std::uint64_t buffered = std::min<std::uint64_t>(size, end_ - at_)) {
        std::memcpy(dest, buffer_.get() + at_, buffered);
        at_ += buffered;
        dest += buffered;
        size -= buffered;
        if (size == 0) return;
    }
    if (size >= BufferSize / 2) {
        readAll(dest, size);
        return;
    }
    if (!buffer_) buffer_.reset(new unsigned char[BufferSize]);
    const std::uint64_t fill = std::min<std::uint64_t>(BufferSize, size + left_);
    readAll(buffer_.get(), fill);
    std::memcpy(dest, buffer_.get(), size);
    at_ = size;
    end_ = fill;
}

std::uint64_t FileInput::skip(std::uint64_t size) {
    if (size > left_) throw ErrorLoadFile(path_);
    const std::uint64_t offset = pos_;
    left_ -= size;
    pos_ += size;
    const std::uint64_t buffered = std::min<std::uint64_t>(size, end_ - at_);
    at_ += buffered;
    if (size > buffered && ::lseek(fd_, off_t(size - buffered), SEEK_CUR) < 0) throw ErrorLoadFile(path_);
    return offset;
}

void FileInput::readAt(std::uint64_t offset, unsigned char* dest, std::uint64_t size) {
    while (size) {
        const ssize_t n = ::pread(fd_, dest, std::size_t(std::min<std::uint64_t>(size, 1u << 30)), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ErrorLoadFile(path_); // the file changed under us
        dest += n;
        offset += std::uint64_t(n);
        size -= std::uint64_t(n);
    }
}

void FileInput::readAll(unsigned char* dest, std::uint64_t size) {
    while (size) {
        const ssize_t n = ::read(fd_, dest, std::size_t(std::min<std::uint64_t>(size, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ErrorLoadFile(path_); // the file changed under us
        dest += n;
        size -= std::uint64_t(n);
    }
}

} // namespace Ko::Tesu::Kest::Data::detail
