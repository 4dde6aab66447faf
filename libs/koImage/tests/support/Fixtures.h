// Test fixtures: PNG and JPEG files made with libpng and libjpeg themselves,
// files and the plug-ins of the build.
#pragma once

#include <koImage/Exporter.h>
#include <koImage/Importer.h>

#include <koTest/ScratchFile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace KoImageTest {

/// A PNG file of `width` × `height` samples given row by row (top first),
/// `bitDepth` bits each (8 or 16 as bytes big-endian, 1/2/4 packed by libpng
/// from one byte per pixel), with optional palette, transparency and
/// physical-dimensions chunks.
struct PngFile {
    unsigned width = 1;
    unsigned height = 1;
    int colourType = 0;
    int bitDepth = 8;
    std::vector<std::uint8_t> pixels;    //!< packed rows, libpng's layout
    std::vector<std::uint8_t> palette;   //!< RGB triples
    std::vector<std::uint8_t> trnsAlpha; //!< palette alpha values
    int trnsGrey = -1;                   //!< grey value made transparent
    bool phys = false;
    std::uint32_t physX = 0, physY = 0;
    int physUnit = 1;
    bool interlaced = false;
};
std::string makePNG(const PngFile& file);

/// A JPEG file; `components` 1, 3 (RGB input) or 4 (CMYK), quality 100.
struct JpegFile {
    unsigned width = 8;
    unsigned height = 8;
    int components = 3;
    std::vector<std::uint8_t> pixels; //!< width × height × components
    bool progressive = false;
    int densityUnit = 0;
    unsigned xDensity = 1, yDensity = 1;
};
std::string makeJPEG(const JpegFile& file);

using KoTest::readFile;
using KoTest::writeFile;
/// Names of the entries of a directory, without "." and "..".
std::vector<std::string> listDir(const std::string& dir);

/// The plug-ins of the build's bin directory.
Ko::Image::Importer& importer(const char* name);
Ko::Image::Exporter& exporter(const char* name);

} // namespace KoImageTest
