// Ko::Image::Saver: base of the writers of exporter plug-ins. Gives the
// writer its stream with the system's file errors.
#pragma once

#include <koImage/Exporter.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace Ko::Image {

class Saver {
protected:
    /// Keeps references to all arguments. Throws Ko::ErrorOpenFile with the
    /// path and the C library's error text when the stream is not good.
    Saver(Exporter::Context& ctx, const Object& img, std::ostream& out, const std::string& filePath,
          ErrorManager& errors, Progress& progress);
    Saver(const Saver&) = delete;
    Saver& operator=(const Saver&) = delete;
    ~Saver() = default;

    Exporter::Context& getContext() const { return ctx_; }
    const Object& getImg() const { return img_; }
    const std::string& getFilePath() const { return filePath_; }
    ErrorManager& getErrorManager() const { return errors_; }
    Progress& getProgress() const { return progress_; }

    /// Writes `n` bytes; throws Ko::ErrorSaveFile with the path and the C
    /// library's error text when the stream fails.
    void write(const std::uint8_t* src, std::uint64_t n);

private:
    Exporter::Context& ctx_;
    const Object& img_;
    std::ostream& out_;
    std::string filePath_;
    ErrorManager& errors_;
    Progress& progress_;
};

} // namespace Ko::Image
