// A stream buffer that writes into a Ko::AtomicFile, so that the stream form
// of the PNG writer can save a file without risking the old one.
#pragma once

#include <koUtil/FileSystem.h>

#include <cerrno>
#include <streambuf>
#include <vector>

namespace Ko::Image::PNG {

class AtomicFileBuf : public std::streambuf {
public:
    explicit AtomicFileBuf(AtomicFile& file) : file_(file), buffer_(64 * 1024) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    AtomicFileBuf(const AtomicFileBuf&) = delete;
    AtomicFileBuf& operator=(const AtomicFileBuf&) = delete;

protected:
    int_type overflow(int_type ch) override {
        if (!flushBuffer()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // Large blocks go straight to the file instead of through the buffer.
        if (n < static_cast<std::streamsize>(buffer_.size())) return std::streambuf::xsputn(s, n);
        if (!flushBuffer() || !file_.write(s, static_cast<std::size_t>(n))) return 0;
        return n;
    }

    int sync() override { return flushBuffer() ? 0 : -1; }

private:
    bool flushBuffer() {
        const auto n = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer_.data(), buffer_.data() + buffer_.size());
        if (n != 0 && !file_.write(buffer_.data(), n)) {
            // The stream only sees a failure; errno keeps the reason for the
            // error report.
            errno = file_.getErrNo();
            return false;
        }
        return true;
    }

    AtomicFile& file_;
    std::vector<char> buffer_;
};

} // namespace Ko::Image::PNG
