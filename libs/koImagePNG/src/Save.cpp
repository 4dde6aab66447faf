#include <koImagePNG/Save.h>

#include "AtomicFileBuf.h"

#include <koImage/Object.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <exception>
#include <new>
#include <vector>

namespace Ko::Image::PNG {

const char* const _ErrorInvalidImageType_1 = "[Ko::Image::PNG::ErrorInvalidImageType_1]Invalid image type %1!";

namespace {

// libpng is C: nothing may be thrown through its frames. Every callback
// catches what our code throws, keeps it as the pending exception and leaves
// libpng by its long jump; the jump lands in guarded(), and the pending
// exception is thrown again from plain C++ frames. No frame that the jump
// skips holds an object with a destructor.

/// Runs `step` (calls into libpng only) and returns false when libpng left
/// it by its long jump.
template <class Step>
bool guarded(png_structp png, Step& step) {
    if (setjmp(png_jmpbuf(png))) return false;
    step();
    return true;
}

/// The libpng write and info structures, destroyed on every path.
struct WriteStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;

    WriteStruct() = default;
    WriteStruct(const WriteStruct&) = delete;
    WriteStruct& operator=(const WriteStruct&) = delete;
    ~WriteStruct() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

/// The I/O record handed to libpng as its I/O and error pointer.
class Writer {
public:
    Writer(const Object& img, std::ostream& out, const std::string& filePath, ErrorManager& errors, Progress& progress)
        : img_(img), out_(out), filePath_(filePath), errors_(errors), progress_(progress) {}

    /// Writes the whole PNG data stream; throws what went wrong.
    void run();

private:
    static void onWrite(png_structp png, png_bytep data, std::size_t n);
    static void onRow(png_structp png, png_uint_32 row, int pass);
    static void onError(png_structp png, png_const_charp msg);
    static void onWarning(png_structp png, png_const_charp msg);

    /// Keeps the exception being handled as the pending one, unless an
    /// earlier one is pending already (the first failure is the cause).
    void keepPending() noexcept {
        if (!pending_) pending_ = std::current_exception();
        errNo_ = errno;
    }
    [[noreturn]] void throwPending();

    const Object& img_;
    std::ostream& out_;
    const std::string& filePath_;
    ErrorManager& errors_;
    Progress& progress_;
    std::exception_ptr pending_;
    int errNo_ = 0;
};

void Writer::onWrite(png_structp png, png_bytep data, std::size_t n) {
    auto& w = *static_cast<Writer*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        w.out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    } catch (...) {
        w.keepPending();
        ok = false;
    }
    if (!ok) png_longjmp(png, 1);
}

void Writer::onRow(png_structp png, png_uint_32 row, int) {
    auto& w = *static_cast<Writer*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        w.progress_.update(static_cast<double>(row) / w.img_.getHeight());
    } catch (...) {
        w.keepPending();
        ok = false;
    }
    if (!ok) png_longjmp(png, 1);
}

void Writer::onError(png_structp png, png_const_charp msg) {
    auto& w = *static_cast<Writer*>(png_get_error_ptr(png));
    try {
        throw ErrorSaveFile(w.filePath_, msg ? msg : "");
    } catch (...) {
        w.keepPending();
    }
    png_longjmp(png, 1);
}

void Writer::onWarning(png_structp png, png_const_charp msg) {
    auto& w = *static_cast<Writer*>(png_get_error_ptr(png));
    bool ok = true;
    try {
        w.errors_.getLog().add(FileLogMsg(LogLevelWarn, RefT<FilePath>(new FilePath(w.filePath_)), msg ? msg : ""));
    } catch (...) {
        w.keepPending();
        ok = false;
    }
    if (!ok) png_longjmp(png, 1);
}

void Writer::throwPending() {
    errno = errNo_;
    if (pending_) std::rethrow_exception(pending_);
    throw ErrorSaveFile(filePath_);
}

int toColourType(Components type) {
    switch (type) {
        case Components::Grey: return PNG_COLOR_TYPE_GRAY;
        case Components::GreyAlpha: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case Components::RGB: return PNG_COLOR_TYPE_RGB;
        case Components::RGBA: return PNG_COLOR_TYPE_RGB_ALPHA;
        default: return -1;
    }
}

/// Pixels per metre as the physical-dimensions chunk holds them: rounded,
/// and kept within the 31 bits that PNG allows.
png_uint_32 toPhys(double res) {
    const double rounded = res + 0.5;
    if (!(rounded < double(PNG_UINT_31_MAX))) return PNG_UINT_31_MAX;
    return static_cast<png_uint_32>(rounded);
}

void Writer::run() {
    WriteStruct s;
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (s.png) s.info = png_create_info_struct(s.png);
    if (!s.png || !s.info) {
        if (pending_) throwPending();
        throw ErrorSaveFile(filePath_, getLocText(_ErrorOutOfMemory));
    }
    auto install = [&] {
        png_set_write_fn(s.png, this, onWrite, nullptr);
        png_set_write_status_fn(s.png, onRow);
    };
    if (!guarded(s.png, install)) throwPending();

    const int colourType = toColourType(img_.getType());
    if (colourType < 0)
        throw ErrorSaveFile(filePath_,
                            compose(getLocText(_ErrorInvalidImageType_1), static_cast<std::uint32_t>(img_.getType())));

    // The file is top-down whatever the buffer order; padding is not written.
    std::vector<png_bytep> rows(img_.getHeight());
    for (unsigned r = 0; r < img_.getHeight(); ++r) rows[r] = const_cast<png_bytep>(img_.getData(r));
    const bool phys = img_.getXRes() > 0.0 && img_.getYRes() > 0.0;
    auto write = [&] {
        png_set_IHDR(s.png, s.info, img_.getWidth(), img_.getHeight(), 8, colourType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (phys) png_set_pHYs(s.png, s.info, toPhys(img_.getXRes()), toPhys(img_.getYRes()), PNG_RESOLUTION_METER);
        png_write_info(s.png, s.info);
        png_write_image(s.png, rows.data());
        png_write_end(s.png, s.info);
    };
    if (!guarded(s.png, write)) throwPending();
}

/// Restores the caller's exception mask of a stream; never throws.
class ExceptionMask {
public:
    explicit ExceptionMask(std::ostream& out) : out_(out), mask_(out.exceptions()) {}
    ExceptionMask(const ExceptionMask&) = delete;
    ExceptionMask& operator=(const ExceptionMask&) = delete;
    ~ExceptionMask() {
        try {
            out_.exceptions(mask_);
        } catch (...) {
            // A failed stream with the caller's own mask: the caller sees its
            // state itself, and the failure was reported already.
        }
    }

private:
    std::ostream& out_;
    std::ios_base::iostate mask_;
};

/// The stream form; `finish` sets the progress to 1 at the end. Returns
/// whether the data stream was written completely.
bool writePNG(const Object& img, std::ostream& out, const std::string& filePath, ErrorManager& errors,
              Progress& progress, bool finish) {
    ExceptionMask mask(out);
    try {
        errno = 0;
        out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        progress.update(0.0);
        Writer(img, out, filePath, errors, progress).run();
        out.flush();
        if (finish) progress.update(1.0);
        return true;
    } catch (const Abort&) {
    } catch (const Ko::Error& e) {
        errors.add(e);
    } catch (const std::ios_base::failure&) {
        errors.add(ErrorSaveFile(filePath, CheckErrNo));
    } catch (const std::bad_alloc&) {
        errors.add(ErrorSaveFile(filePath, getLocText(_ErrorOutOfMemory)));
    }
    return false;
}

} // namespace

void save(const Object& img, std::ostream& out, const std::string& filePath, ErrorManager& errors, Progress& progress) {
    writePNG(img, out, filePath, errors, progress, true);
}

void save(const Object& img, const std::string& filePath, ErrorManager& errors, Progress& progress) {
    try {
        progress.update(0.0);
    } catch (const Abort&) {
        return;
    } catch (const Ko::Error& e) {
        errors.add(e);
        return;
    }
    AtomicFile file;
    if (!file.open(getLocFilePath(filePath))) {
        errno = file.getErrNo();
        errors.add(ErrorSaveFile(filePath, CheckErrNo));
        return;
    }
    {
        AtomicFileBuf buffer(file);
        std::ostream out(&buffer);
        // A failed or cancelled save leaves the temporary file, which the
        // AtomicFile removes, and the old file untouched.
        if (!writePNG(img, out, filePath, errors, progress, false)) return;
    }
    if (!file.commit()) {
        errno = file.getErrNo();
        errors.add(ErrorSaveFile(filePath, CheckErrNo));
        return;
    }
    try {
        progress.update(1.0);
    } catch (const Abort&) {
        // The file is complete already; there is nothing left to cancel.
    } catch (const Ko::Error& e) {
        errors.add(e);
    }
}

} // namespace Ko::Image::PNG
