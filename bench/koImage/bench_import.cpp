// Import of a 4096 × 4096 RGB image from a PNG and a JPEG file through the
// importer plug-ins, beside plain libpng and libjpeg decoding the same file
// into a buffer of the same size. Reading a file is I/O: every time is real
// time, and BM_Ratio prints the plug-in's time over plain decoding's.
#include "../Ratio.h"

#include <koImage/Importer.h>
#include <koImage/Object.h>

#include <koTest/Sink.h>
#include <koTest/TempFolder.h>

#include <benchmark/benchmark.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Encodes one generated picture as PNG and JPEG, then times decoding each through its plug-in,
// through the plain library and as a ratio of the two. files() makes both files on first use and
// removes them at program exit. A Format ties a plug-in name, a file and a plain decoder together,
// so the three benchmark functions serve both formats. The plain decoders write into a buffer the
// caller has sized to Size * Size * 3 bytes, so Size fixes the files, the buffers and the byte
// counts alike.
constexpr unsigned Size = 4096;

/// A picture-like pattern: smooth gradients with some noise, so that
/// neither format compresses it to nothing.
std::vector<std::uint8_t> makePixels() {
    std::vector<std::uint8_t> px(std::size_t(Size) * Size * 3);
    // A fixed start value gives the same pixels, and so the same files, in each run.
    std::uint32_t noise = 12345;
    for (unsigned y = 0; y < Size; ++y)
        for (unsigned x = 0; x < Size; ++x) {
            // A linear congruential step that wraps modulo 2^32 in unsigned arithmetic. Its high
            // bits vary best, which is why the shifts below take those.
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* p = px.data() + (std::size_t(y) * Size + x) * 3;
            // Adds noise of 0 to 15 to a gradient of 0 to 255 and wraps: at x = 4095 with noise 15
            // the sum 270 becomes 14.
            p[0] = static_cast<std::uint8_t>((x / 16 + (noise >> 28)) & 0xFF);
            p[1] = static_cast<std::uint8_t>((y / 16 + (noise >> 29)) & 0xFF);
            // Without noise this stays in range by itself: the largest value is 8190 / 32 = 255.
            p[2] = static_cast<std::uint8_t>(((x + y) / 32) & 0xFF);
        }
    return px;
}

struct Files {
    std::string png, jpeg;

    Files() {
        const std::filesystem::path dir = KoTest::tempFolder();
        png = (dir / "koImage_bench.png").string();
        jpeg = (dir / "koImage_bench.jpg").string();
        const std::vector<std::uint8_t> px = makePixels();

        FILE* f = std::fopen(png.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write " + png);
        png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(w);
        // libpng reports errors by a long jump back to this point, so it must be set before the
        // calls that follow.
        if (setjmp(png_jmpbuf(w))) throw std::runtime_error("libpng failed");
        png_init_io(w, f);
        png_set_IHDR(w, info, Size, Size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(w, info);
        // Rows lie without padding in px, so row y starts at y * 4096 * 3 bytes.
        for (unsigned y = 0; y < Size; ++y) png_write_row(w, px.data() + std::size_t(y) * Size * 3);
        png_write_end(w, info);
        png_destroy_write_struct(&w, &info);
        std::fclose(f);

        f = std::fopen(jpeg.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write " + jpeg);
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        // The error manager has to be in place before the compressor is created. The standard one
        // ends the process on a fatal error, so the calls below have no error branch.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = c.image_height = Size;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // Derives its settings from the input colour space, so that is set before; the quality
        // comes after, or the defaults would replace it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        // jpeg_write_scanlines advances next_scanline, which ends the loop. The const_cast is
        // needed only because the library's row type is not const.
        while (c.next_scanline < Size) {
            JSAMPROW row = const_cast<JSAMPROW>(px.data() + std::size_t(c.next_scanline) * Size * 3);
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
    }
    ~Files() {
        // The error_code overloads keep a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove(png, ec);
        std::filesystem::remove(jpeg, ec);
    }
};

const Files& files() {
    // Encoding happens once, in the first call. The benchmark functions make that call before
    // their loops, so it is not timed.
    static Files f;
    return f;
}

Ko::Image::Importer& importer(const char* name) {
    Ko::Image::Importer::initPlugIns(KO_BIN_DIR);
    // Compares the full name, case included, and returns a reference to the plug-in in the
    // importer's list; an unknown name throws.
    for (auto& p : Ko::Image::Importer::getPlugIns())
        if (std::string(p->getName()) == name) return *p;
    throw std::runtime_error(std::string("no importer ") + name);
}

/// Loads the file through the plug-in into `img`.
void importWithPlugIn(Ko::Image::Importer& plugIn, const std::string& path, Ko::Image::Object& img) {
    KoTest::Sink sink;
    // What open() returns is a temporary that lasts until load has finished, so opening is part of
    // each timed import.
    plugIn.open()->load(img, path, sink.errors, sink.progress);
    // Marks the pixels as used, so the compiler cannot drop the work.
    benchmark::DoNotOptimize(img.getData());
}

/// Decodes the file with libpng alone into `buffer` (the size of the image).
void decodePlainLibpng(const std::string& path, std::vector<std::uint8_t>& buffer) {
    std::vector<png_bytep> rows(Size);
    // Points each row into the one buffer, so the image is decoded in place without a copy. No
    // conversion is requested, which fits only files of 8-bit RGB and Size rows.
    for (unsigned y = 0; y < Size; ++y) rows[y] = buffer.data() + std::size_t(y) * Size * 3;
    FILE* f = std::fopen(path.c_str(), "rb");
    png_structp r = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(r);
    // The target of libpng's error jump; a failed decode ends the program instead of giving a
    // time.
    if (setjmp(png_jmpbuf(r))) std::abort();
    png_init_io(r, f);
    png_read_info(r, info);
    png_read_image(r, rows.data());
    // Reads on to the end of the file after the last row, so the whole file is processed.
    png_read_end(r, nullptr);
    png_destroy_read_struct(&r, &info, nullptr);
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.data());
}

/// Decodes the file with libjpeg alone into `buffer`, a row per call, as
/// libjpeg's own examples do.
void decodePlainLibjpeg(const std::string& path, std::vector<std::uint8_t>& buffer) {
    FILE* f = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    // jpeg_read_header picks a default output colour space, so this must follow it and must
    // precede jpeg_start_decompress.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    // output_scanline grows with each read and gives both the end of the loop and the row's place
    // in the buffer.
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = buffer.data() + std::size_t(c.output_scanline) * Size * 3;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    benchmark::DoNotOptimize(buffer.data());
}

void setBytes(benchmark::State& state, int perIteration) {
    // The product is 64 bits wide from its first factor on. One image is 50 331 648 bytes, so 100
    // decodes already pass 2^32.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * perIteration * Size * Size * 3);
}

/// One file format: its plug-in, its file and its plain decoder.
struct Format {
    const char* plugIn;
    // A pointer to a member of Files, so a Format can be a constant although the paths exist only
    // once files() has run.
    std::string Files::*path;
    void (*decodePlain)(const std::string& path, std::vector<std::uint8_t>& buffer);
};
const Format Png{"PNG", &Files::png, decodePlainLibpng};
const Format Jpeg{"JPEG", &Files::jpeg, decodePlainLibjpeg};

void BM_Import(benchmark::State& state, const Format& format) {
    Ko::Image::Importer& plugIn = importer(format.plugIn);
    const std::string& path = files().*format.path; // made before the clock runs
    Ko::Image::Object img;
    // The same image object is loaded again each time, so its construction is not measured.
    for (auto _ : state) importWithPlugIn(plugIn, path, img);
    setBytes(state, 1);
}

void BM_Plain(benchmark::State& state, const Format& format) {
    const std::string& path = files().*format.path;
    // Allocated once before the loop, which keeps allocation out of the plain decoder's time.
    std::vector<std::uint8_t> buffer(std::size_t(Size) * Size * 3);
    for (auto _ : state) format.decodePlain(path, buffer);
    setBytes(state, 1);
}

void BM_Ratio(benchmark::State& state, const Format& format) {
    Ko::Image::Importer& plugIn = importer(format.plugIn);
    const std::string& path = files().*format.path;
    Ko::Image::Object img;
    std::vector<std::uint8_t> buffer(std::size_t(Size) * Size * 3);
    koBench::ratio(
        state, [&] { importWithPlugIn(plugIn, path, img); }, [&] { format.decodePlain(path, buffer); });
    // Two images per iteration: one by the plug-in and one by the plain decoder.
    setBytes(state, 2);
}

} // namespace

BENCHMARK_CAPTURE(BM_Import, PNG, Png)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Plain, PNG, Png)->Unit(benchmark::kMillisecond)->UseRealTime();
// A minimum of three seconds collects more pairs, which steadies the ratio.
BENCHMARK_CAPTURE(BM_Ratio, PNG, Png)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Import, JPEG, Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Plain, JPEG, Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ratio, JPEG, Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
