// Ko::Image::Loader: base of the readers of importer plug-ins. Gives the
// reader its stream with the system's file errors, and its file position for
// the errors it raises itself.
#pragma once

#include <koImage/Importer.h>
#include <koImage/Object.h>

#include <koUtil/FilePos.h>

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace Ko::Image {

class Loader {
protected:
    /// Keeps references to all arguments. Throws Ko::ErrorOpenFile with the
    /// path and the C library's error text when the stream is not good.
    Loader(Importer::Context& ctx, Object& img, std::istream& in, const std::string& filePath, ErrorManager& errors,
           Progress& progress);
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;
    ~Loader() = default;

    Importer::Context& getContext() const { return ctx_; }
    Object& getImg() { return img_; }
    const Object& getImg() const { return img_; }
    const FilePos& getFilePos() const { return filePos_; }
    ErrorManager& getErrorManager() const { return errors_; }
    Progress& getProgress() const { return progress_; }

    /// Reads up to `n` bytes into `dst` and returns the count read. A read
    /// that meets the end of the file returns the short count; the read after
    /// it throws Ko::ErrorFilePrematureEOF. Other stream failures throw
    /// Ko::ErrorLoadFile.
    std::uint64_t read(std::uint8_t* dst, std::uint64_t n);
    /// The bytes from the read position to the end, without copying, when
    /// the stream holds them in memory (a std::istringstream, as those of
    /// Importer::StreamContext); empty for other streams and on failure. The
    /// read position moves to the end, so a later read() meets the end.
    std::string_view takeRest() noexcept;
    /// Moves the read position like std::istream::seekg and returns the new
    /// position; throws Ko::ErrorLoadFile when the stream fails. Allowed
    /// also after a read met the end of the file.
    std::int64_t seek(std::int64_t offset, std::ios_base::seekdir direction);

    /// Object::set with the image's own layout, after checking the size the
    /// file asks for: a buffer beyond Object::MaxSize raises Ko::ErrorFile
    /// at the file with the wrong-format text, and nothing is allocated.
    void setImg(unsigned width, unsigned height, Components type);

private:
    Importer::Context& ctx_;
    Object& img_;
    std::istream& in_;
    ErrorManager& errors_;
    Progress& progress_;
    FilePos filePos_;
};

} // namespace Ko::Image
