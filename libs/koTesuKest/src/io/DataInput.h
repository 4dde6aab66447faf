// Where the data-file reader takes its bytes from: a stream, or a file read
// with few system calls that can also read at a position.
#pragma once

#include <koUtil/InFileStream.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace Ko::Tesu::Kest::Data::detail {

class Input {
public:
    virtual ~Input() = default;
    /// Exactly `size` bytes or ErrorLoadFile.
    virtual void read(unsigned char* dest, std::uint64_t size) = 0;
    /// The bytes still to come, when known.
    virtual std::optional<std::uint64_t> getLeft() const { return std::nullopt; }
    /// Whether skip and readAt work.
    virtual bool canReadAt() const { return false; }
    /// Passes over `size` bytes (ErrorLoadFile when there are fewer), to be
    /// read later at the offset returned.
    virtual std::uint64_t skip(std::uint64_t /*size*/) { throw std::logic_error("Input::skip"); }
    /// Exactly `size` bytes from `offset` or ErrorLoadFile.
    virtual void readAt(std::uint64_t /*offset*/, unsigned char* /*dest*/, std::uint64_t /*size*/) {
        throw std::logic_error("Input::readAt");
    }
};

class StreamInput : public Input {
public:
    StreamInput(std::istream& is, const std::string& name) : is_(is), name_(name) {}
    void read(unsigned char* dest, std::uint64_t size) override;

private:
    std::istream& is_;
    const std::string& name_;
};

/// A file read with few system calls: small reads come from a buffer, large
/// ones go straight to their destination.
class FileInput : public Input {
public:
    /// Opens `path`; Ko::ErrorOpenFile when it cannot be opened or is no
    /// regular file.
    explicit FileInput(const std::string& path);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    void read(unsigned char* dest, std::uint64_t size) override;
    std::optional<std::uint64_t> getLeft() const override { return left_; }
    bool canReadAt() const override { return true; }
    std::uint64_t skip(std::uint64_t size) override;
    void readAt(std::uint64_t offset, unsigned char* dest, std::uint64_t size) override;
    /// The file as it was opened.
    const Ko::FileStamp& getStamp() const noexcept { return stamp_; }

private:
    static constexpr std::uint64_t BufferSize = std::uint64_t(1) << 16;

    void readAll(unsigned char* dest, std::uint64_t size);

    const std::string& path_;
    int fd_ = -1;
    Ko::FileStamp stamp_;
    std::uint64_t left_ = 0;
    std::uint64_t pos_ = 0; // of the next byte read
    std::unique_ptr<unsigned char[]> buffer_;
    std::uint64_t at_ = 0, end_ = 0;
};

} // namespace Ko::Tesu::Kest::Data::detail
