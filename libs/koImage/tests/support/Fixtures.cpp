/*
 * Makes PNG and JPEG files in memory by calling libpng and libjpeg directly, so the tests get
 * input that has not passed through the exporters under test. makePNG and makeJPEG turn a plain
 * description into the bytes of a file, writing optional parts when the description asks for them.
 * importer and exporter load the plug-ins from the build's directory and then look one up by name,
 * throwing when it is absent. listDir lets tests see which files a save has left behind.
 */
#include "Fixtures.h"

#include <koUtil/FileSystem.h>

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace KoImageTest {

namespace {

// libpng delivers the file in pieces, so each is appended to the string registered as the io
// pointer.
void onPngWrite(png_structp png, png_bytep data, std::size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}

} // namespace

std::string makePNG(const PngFile& file) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callback given, libpng reports a failure by jumping back to this point, where
    // setjmp then returns non-zero.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed to make a fixture");
    }
    png_set_write_fn(png, &out, onPngWrite, nullptr);
    png_set_IHDR(png, info, file.width, file.height, file.bitDepth, file.colourType,
                 file.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Three bytes make one colour; an incomplete group at the end is dropped.
    for (std::size_t i = 0; i + 2 < file.palette.size(); i += 3)
        palette.push_back(png_color{file.palette[i], file.palette[i + 1], file.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 trnsColour{};
    // A table of palette alphas takes precedence over the single grey value, and a negative
    // trnsGrey means no transparency.
    if (!file.trnsAlpha.empty())
        png_set_tRNS(png, info, file.trnsAlpha.data(), static_cast<int>(file.trnsAlpha.size()), nullptr);
    else if (file.trnsGrey >= 0) {
        trnsColour.gray = static_cast<png_uint_16>(file.trnsGrey);
        png_set_tRNS(png, info, nullptr, 0, &trnsColour);
    }
    if (file.phys) png_set_pHYs(png, info, file.physX, file.physY, file.physUnit);
    png_write_info(png, info);
    // Samples come one per byte; libpng packs them, eight to a byte at depth 1.
    if (file.bitDepth < 8) png_set_packing(png);
    // The row length follows from the data, so the height must not be zero and must divide the
    // byte count.
    const std::size_t rowBytes = file.pixels.size() / file.height;
    std::vector<png_bytep> rows(file.height);
    std::vector<std::uint8_t> pixels = file.pixels;
    for (unsigned r = 0; r < file.height; ++r) rows[r] = pixels.data() + r * rowBytes;
    // Writes all interlace passes itself when Adam7 is chosen.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string makeJPEG(const JpegFile& file) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    // The error handler must be in place first, as creating the compressor may already use it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = file.width;
    cinfo.image_height = file.height;
    cinfo.input_components = file.components;
    cinfo.in_color_space = file.components == 1 ? JCS_GRAYSCALE : file.components == 3 ? JCS_RGB : JCS_CMYK;
    // Needs the colour space set above and resets the other parameters, so quality, progression
    // and density have to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    if (file.progressive) jpeg_simple_progression(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = static_cast<UINT8>(file.densityUnit);
    cinfo.X_density = static_cast<UINT16>(file.xDensity);
    cinfo.Y_density = static_cast<UINT16>(file.yDensity);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> pixels = file.pixels;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = pixels.data() + std::size_t(cinfo.next_scanline) * file.width * file.components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Buffer and size are final once compression has finished; the memory came from malloc and is
    // ours to free.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return out;
}

std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    Ko::Dir d(dir);
    // An empty name marks the end of the directory; the names keep the order in which they are
    // delivered, unsorted.
    for (std::string name = d.getNext(); !name.empty(); name = d.getNext())
        if (name != "." && name != "..") names.push_back(name);
    return names;
}

Ko::Image::Importer& importer(const char* name) {
    Ko::Image::Importer::initPlugIns(KO_BIN_DIR);
    for (auto& p : Ko::Image::Importer::getPlugIns())
        if (std::string(p->getName()) == name) return *p;
    throw std::runtime_error(std::string("no importer ") + name);
}

Ko::Image::Exporter& exporter(const char* name) {
    Ko::Image::Exporter::initPlugIns(KO_BIN_DIR);
    for (auto& p : Ko::Image::Exporter::getPlugIns())
        if (std::string(p->getName()) == name) return *p;
    throw std::runtime_error(std::string("no exporter ") + name);
}

} // namespace KoImageTest
