#include "Reader.h"

#include "Importer.h"

#include <koImage/Error.h>
#include <koImage/Object.h>

#include <koUtil/Error.h>

#include <string_view>
#include <vector>

namespace Ko::Image::JPEG {

// libjpeg is C: nothing may be thrown through its frames. The error exit and
// every callback keep what went wrong as the pending exception and leave
// libjpeg by a long jump to guarded(); the pending exception is thrown again
// from plain C++ frames. No frame that the jump skips holds an object with a
// destructor.

template <class Step>
bool Reader::guarded(Step& step) {
    if (setjmp(jump_)) return false;
    step();
    return true;
}

Reader::Reader(Image::Importer::Context& ctx, Object& img, std::istream& in, const std::string& filePath,
               ErrorManager& errors, Progress& progress)
    : Loader(ctx, img, in, filePath, errors, progress) {
    // Warnings and trace messages keep libjpeg's own handling.
    cinfo_.err = jpeg_std_error(&err_);
    err_.error_exit = onErrorExit;
    cinfo_.client_data = this;
    auto create = [&] { jpeg_create_decompress(&cinfo_); };
    if (!guarded(create)) {
        jpeg_destroy_decompress(&cinfo_); // the destructor does not run
        throwPending();
    }
    src_.init_source = onInitSource;
    src_.fill_input_buffer = onFillInputBuffer;
    src_.skip_input_data = onSkipInputData;
    src_.resync_to_restart = jpeg_resync_to_restart;
    src_.term_source = onTermSource;
    src_.next_input_byte = nullptr;
    src_.bytes_in_buffer = 0;
    cinfo_.src = &src_;
}

Reader::~Reader() {
    // Safe also when the creation failed: the object was zeroed before.
    jpeg_destroy_decompress(&cinfo_);
}

void Reader::keepPending() noexcept {
    if (!pending_) pending_ = std::current_exception();
}

void Reader::throwPending() {
    if (pending_) std::rethrow_exception(pending_);
    throw ErrorFile(getFilePos(), getLocText(_ErrorCritical));
}

void Reader::onErrorExit(j_common_ptr cinfo) {
    auto& r = *static_cast<Reader*>(cinfo->client_data);
    try {
        throw ErrorFile(r.getFilePos(), getLocText(_ErrorCritical));
    } catch (...) {
        r.keepPending();
    }
    std::longjmp(r.jump_, 1);
}

void Reader::onInitSource(j_decompress_ptr cinfo) {
    // Data already in memory is handed to libjpeg whole: its fast Huffman
    // decoder works only while a few kilobytes lie in the buffer, which a
    // buffer of 4096 bytes rarely holds. Other streams fill the buffer.
    auto& r = *static_cast<Reader*>(cinfo->client_data);
    const std::string_view rest = r.takeRest();
    r.whole_ = !rest.empty();
    cinfo->src->next_input_byte = reinterpret_cast<const JOCTET*>(rest.data());
    cinfo->src->bytes_in_buffer = rest.size();
}

bool Reader::fillBuffer() noexcept {
    try {
        const std::uint64_t n = read(buffer_, BufferSize);
        if (n == 0) throw ErrorFilePrematureEOF(getFilePos());
        src_.next_input_byte = buffer_;
        src_.bytes_in_buffer = static_cast<std::size_t>(n);
        return true;
    } catch (...) {
        keepPending();
        return false;
    }
}

boolean Reader::onFillInputBuffer(j_decompress_ptr cinfo) {
    auto& r = *static_cast<Reader*>(cinfo->client_data);
    if (!r.fillBuffer()) std::longjmp(r.jump_, 1);
    return TRUE;
}

bool Reader::skip(long n) noexcept {
    if (n <= 0) return true;
    const auto count = static_cast<std::size_t>(n);
    if (count <= src_.bytes_in_buffer) {
        src_.next_input_byte += count;
        src_.bytes_in_buffer -= count;
        return true;
    }
    const std::size_t left = src_.bytes_in_buffer;
    src_.bytes_in_buffer = 0;
    // Past the end of data held whole: the next fill meets the end.
    if (whole_) return true;
    try {
        seek(static_cast<std::int64_t>(count - left), std::ios_base::cur);
        return true;
    } catch (...) {
        keepPending();
        return false;
    }
}

void Reader::onSkipInputData(j_decompress_ptr cinfo, long n) {
    auto& r = *static_cast<Reader*>(cinfo->client_data);
    if (!r.skip(n)) std::longjmp(r.jump_, 1);
}

void Reader::onTermSource(j_decompress_ptr) {}

void Reader::decode() {
    auto header = [&] { jpeg_read_header(&cinfo_, TRUE); };
    if (!guarded(header)) throwPending();

    Components type = Components::None;
    switch (cinfo_.num_components) {
        case 1:
            cinfo_.out_color_space = JCS_GRAYSCALE;
            type = Components::Grey;
            break;
        case 3:
            cinfo_.out_color_space = JCS_RGB;
            type = Components::RGB;
            break;
        default:
            throw ErrorFile(getFilePos(),
                            compose(getLocText(_ErrorWrongFormat_1),
                                    compose(getLocText(_ErrorWrongNumComponents_1), cinfo_.num_components)));
    }
    setImg(cinfo_.image_width, cinfo_.image_height, type);

    // The image holds pixels per metre.
    switch (cinfo_.density_unit) {
        case 0: getImg().setRes(0.0, 0.0); break;
        case 1: getImg().setRes(cinfo_.X_density / 0.0254, cinfo_.Y_density / 0.0254); break;
        case 2: getImg().setRes(cinfo_.X_density * 100.0, cinfo_.Y_density * 100.0); break;
        default: break;
    }

    auto start = [&] { jpeg_start_decompress(&cinfo_); };
    if (!guarded(start)) throwPending();
    // The rows libjpeg will deliver must be exactly the rows of the image.
    if (cinfo_.output_width != getImg().getWidth() || cinfo_.output_height != getImg().getHeight() ||
        cinfo_.output_components != static_cast<int>(type))
        throw ErrorFile(getFilePos(), getLocText(_ErrorCritical));

    // libjpeg delivers as many rows per call as its row group holds.
    std::vector<JSAMPROW> rows(cinfo_.output_height);
    for (JDIMENSION r = 0; r < cinfo_.output_height; ++r) rows[r] = getImg().getData(r);
    auto scan = [&] {
        while (cinfo_.output_scanline < cinfo_.output_height)
            jpeg_read_scanlines(&cinfo_, rows.data() + cinfo_.output_scanline,
                                cinfo_.output_height - cinfo_.output_scanline);
        jpeg_finish_decompress(&cinfo_);
    };
    if (!guarded(scan)) throwPending();
}

} // namespace Ko::Image::JPEG
