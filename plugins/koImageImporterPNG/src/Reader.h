// The PNG reader: a Ko::Image::Loader that decodes one PNG data stream with
// libpng into the image.
#pragma once

#include <koImage/Loader.h>

#include <png.h>

#include <exception>

namespace Ko::Image::PNG {

class Reader : public Loader {
public:
    /// Reads and checks the signature (Ko::ErrorOpenFile when the stream
    /// holds no PNG data) and creates the libpng structures.
    Reader(Image::Importer::Context& ctx, Object& img, std::istream& in, const std::string& filePath,
           ErrorManager& errors, Progress& progress);
    ~Reader() = default;

    /// Decodes the image into the object. Throws Ko::ErrorFile for libpng's
    /// errors and for images beyond Object::MaxSize, and the stream errors of
    /// Ko::Image::Loader.
    void decode();

private:
    static void onRead(png_structp png, png_bytep data, std::size_t n);
    static void onError(png_structp png, png_const_charp msg);
    static void onWarning(png_structp png, png_const_charp msg);

    void keepPending() noexcept;
    [[noreturn]] void throwPending();

    /// The libpng read, info and end-info structures, destroyed on every
    /// path, also when the reader's constructor throws.
    struct ReadStruct {
        png_structp png = nullptr;
        png_infop info = nullptr;
        png_infop endInfo = nullptr;

        ReadStruct() = default;
        ReadStruct(const ReadStruct&) = delete;
        ReadStruct& operator=(const ReadStruct&) = delete;
        ~ReadStruct() {
            if (png) png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
        }
    };

    ReadStruct s_;
    std::exception_ptr pending_; //!< what stopped libpng, thrown once it has returned
};

} // namespace Ko::Image::PNG
