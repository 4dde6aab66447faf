// The JPEG reader: a Ko::Image::Loader that decodes one JPEG data stream
// with libjpeg into the image, reading the stream through its own source
// manager.
#pragma once

#include <koImage/Loader.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <exception>

#include <jpeglib.h>

namespace Ko::Image::JPEG {

class Reader : public Loader {
public:
    /// Creates the decompression object over the stream (Ko::ErrorOpenFile
    /// when the stream is not good).
    Reader(Image::Importer::Context& ctx, Object& img, std::istream& in, const std::string& filePath,
           ErrorManager& errors, Progress& progress);
    ~Reader();

    /// Decodes the image into the object. Throws Ko::ErrorFile for files of
    /// other than 1 or 3 components, for images beyond Object::MaxSize and
    /// for libjpeg's fatal errors, and the stream errors of Ko::Image::Loader.
    void decode();

private:
    static constexpr std::size_t BufferSize = 4096;

    static void onErrorExit(j_common_ptr cinfo);
    static void onInitSource(j_decompress_ptr cinfo);
    static boolean onFillInputBuffer(j_decompress_ptr cinfo);
    static void onSkipInputData(j_decompress_ptr cinfo, long n);
    static void onTermSource(j_decompress_ptr cinfo);

    /// Runs `step` (calls into libjpeg only) and returns false when libjpeg
    /// left it through the error exit or a callback failed.
    template <class Step>
    bool guarded(Step& step);
    bool fillBuffer() noexcept;
    bool skip(long n) noexcept;
    void keepPending() noexcept;
    [[noreturn]] void throwPending();

    jpeg_error_mgr err_{};
    jpeg_source_mgr src_{};
    jpeg_decompress_struct cinfo_{};
    JOCTET buffer_[BufferSize] = {};
    std::jmp_buf jump_;
    std::exception_ptr pending_; //!< what stopped libjpeg, thrown once it has returned
    bool whole_ = false;         //!< the buffer holds all the data there is
};

} // namespace Ko::Image::JPEG
