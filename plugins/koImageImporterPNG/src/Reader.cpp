#include "Reader.h"

#include "Importer.h"

#include <koImage/Error.h>
#include <koImage/Object.h>

#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

#include <cerrno>
#include <csetjmp>
#include <vector>

namespace Ko::Image::PNG {

namespace {

/// The ancillary chunks that libpng knows and the image has no use for, as
/// libpng's list of 4-letter names, each ended by a zero byte.
constexpr png_byte UnusedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0"
    "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";

/// The largest chunk libpng may keep in memory; the image data is read in
/// pieces and bounded by Object::MaxSize instead.
constexpr png_alloc_size_t MaxChunkSize = png_alloc_size_t(8) << 20;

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

} // namespace

Reader::Reader(Image::Importer::Context& ctx, Object& img, std::istream& in, const std::string& filePath,
               ErrorManager& errors, Progress& progress)
    : Loader(ctx, img, in, filePath, errors, progress) {
    png_byte signature[8] = {};
    errno = 0;
    in.read(reinterpret_cast<char*>(signature), sizeof signature);
    if (!in.good() || png_sig_cmp(signature, 0, sizeof signature) != 0) throw ErrorOpenFile(filePath, CheckErrNo);
    s_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
    if (s_.png) s_.info = png_create_info_struct(s_.png);
    if (s_.png) s_.endInfo = png_create_info_struct(s_.png);
    if (!s_.png || !s_.info || !s_.endInfo) throw ErrorOpenFile(filePath, CheckErrNo);
}

void Reader::keepPending() noexcept {
    if (!pending_) pending_ = std::current_exception();
}

void Reader::throwPending() {
    if (pending_) std::rethrow_exception(pending_);
    throw ErrorFile(getFilePos(), compose(getLocText(_Error_1), ""));
}

void Reader::onRead(png_structp png, png_bytep data, std::size_t n) {
    auto& r = *static_cast<Reader*>(png_get_io_ptr(png));
    bool ok = true;
    try {
        // libpng asks only for bytes the data stream must hold: a block that
        // the file cannot fill is its premature end. (Filling it with zeros
        // instead would let a chunk length of gigabytes be zeroed out first.)
        if (r.read(data, n) < n) throw ErrorFilePrematureEOF(r.getFilePos());
    } catch (...) {
        r.keepPending();
        ok = false;
    }
    if (!ok) png_longjmp(png, 1);
}

void Reader::onError(png_structp png, png_const_charp msg) {
    auto& r = *static_cast<Reader*>(png_get_error_ptr(png));
    try {
        throw ErrorFile(r.getFilePos(), compose(getLocText(_Error_1), msg ? msg : ""));
    } catch (...) {
        r.keepPending();
    }
    png_longjmp(png, 1);
}

void Reader::onWarning(png_structp png, png_const_charp msg) {
    auto& r = *static_cast<Reader*>(png_get_error_ptr(png));
    bool ok = true;
    try {
        r.getErrorManager().getLog().add(
            FileLogMsg(LogLevelWarn, r.getFilePos(), compose(getLocText(_Warn_1), msg ? msg : "")));
    } catch (...) {
        r.keepPending();
        ok = false;
    }
    if (!ok) png_longjmp(png, 1);
}

void Reader::decode() {
    auto readInfo = [&] {
        png_set_read_fn(s_.png, this, onRead);
        png_set_sig_bytes(s_.png, 8);
        // Chunks that the image does not use are skipped unread: libpng only
        // warns about a chunk length beyond the limit below and would still
        // allocate it, and compressed text could expand a thousandfold.
        png_set_keep_unknown_chunks(s_.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
        png_set_keep_unknown_chunks(s_.png, PNG_HANDLE_CHUNK_NEVER, UnusedChunks,
                                    static_cast<int>(sizeof UnusedChunks / 5));
        png_set_chunk_malloc_max(s_.png, MaxChunkSize);
        png_read_info(s_.png, s_.info);
    };
    if (!guarded(s_.png, readInfo)) throwPending();

    const png_uint_32 width = png_get_image_width(s_.png, s_.info);
    const png_uint_32 height = png_get_image_height(s_.png, s_.info);
    const int bitDepth = png_get_bit_depth(s_.png, s_.info);
    const int colourType = png_get_color_type(s_.png, s_.info);

    png_uint_32 xRes = 0, yRes = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(s_.png, s_.info, &xRes, &yRes, &unit) && unit == PNG_RESOLUTION_METER)
        getImg().setRes(xRes, yRes);
    else
        getImg().setRes(0.0, 0.0);

    Components type = Components::None;
    bool expandGrey = false, expandPalette = false;
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
            expandGrey = bitDepth < 8;
            type = Components::Grey;
            break;
        case PNG_COLOR_TYPE_RGB: type = Components::RGB; break;
        case PNG_COLOR_TYPE_PALETTE:
            expandPalette = true;
            type = Components::RGB;
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: type = Components::GreyAlpha; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: type = Components::RGBA; break;
        default: break; // libpng refuses other colour types in its header check
    }
    // libpng ignores a transparency chunk in a file that has an alpha channel.
    const bool trns =
        png_get_valid(s_.png, s_.info, PNG_INFO_tRNS) != 0 && (type == Components::Grey || type == Components::RGB);
    if (trns) type = static_cast<Components>(static_cast<std::uint32_t>(type) + 1);

    auto transform = [&] {
        if (expandGrey) png_set_expand_gray_1_2_4_to_8(s_.png);
        if (expandPalette) png_set_palette_to_rgb(s_.png);
        if (trns) png_set_tRNS_to_alpha(s_.png);
        // The image holds 8-bit components: 16-bit samples are scaled down
        // before libpng hands out a row.
        if (bitDepth == 16) png_set_scale_16(s_.png);
        png_set_interlace_handling(s_.png);
        png_read_update_info(s_.png, s_.info);
    };
    if (!guarded(s_.png, transform)) throwPending();

    // The rows libpng will deliver must be exactly the rows of the image.
    const auto components = static_cast<std::uint32_t>(type);
    if (type == Components::None || png_get_channels(s_.png, s_.info) != components ||
        png_get_rowbytes(s_.png, s_.info) != std::uint64_t(width) * components)
        throw ErrorFile(getFilePos(), compose(getLocText(_ErrorWrongFormat_1), colourType));

    setImg(width, height, type);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 r = 0; r < height; ++r) rows[r] = getImg().getData(r);
    auto readImage = [&] {
        png_read_image(s_.png, rows.data());
        png_read_end(s_.png, s_.endInfo);
    };
    if (!guarded(s_.png, readImage)) throwPending();
}

} // namespace Ko::Image::PNG
