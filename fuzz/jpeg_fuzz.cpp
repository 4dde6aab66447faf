// Feeds arbitrary bytes to the JPEG importer plug-in: every input must end in
// success or in one of the system's errors, never in a crash.
#include <koImage/Importer.h>
#include <koImage/Object.h>

#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>

#include <koTest/Sink.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

Ko::Image::Importer* findImporter() {
    Ko::Image::Importer::initPlugIns(Ko::getApplDir(nullptr));
    for (auto& p : Ko::Image::Importer::getPlugIns())
        if (std::string(p->getName()) == "JPEG") return p.get();
    std::abort(); // koImageImporterJPEG.so must lie beside the fuzzer
}

/// True when a frame header anywhere in the data asks for a large image.
/// Such headers are legal and only make the fuzzer slow; the refusal of
/// oversized ones is a unit test.
bool asksForLargeImage(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 9 <= size; ++i) {
        const std::uint8_t m = data[i + 1];
        if (data[i] == 0xFF && m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            const std::uint32_t h = std::uint32_t(data[i + 5]) << 8 | data[i + 6];
            const std::uint32_t w = std::uint32_t(data[i + 7]) << 8 | data[i + 8];
            if (std::uint64_t(w) * h > (1u << 22)) return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Ko::Image::Importer* importer = findImporter();
    if (asksForLargeImage(data, size)) return 0;
    KoTest::Sink sink;
    Ko::Image::Object img(4, Ko::Image::ScanlineOrder::BottomUp);
    try {
        importer->open()->read(img, std::string(reinterpret_cast<const char*>(data), size), "fuzz.jpg", sink.errors,
                               sink.progress);
    } catch (const Ko::Error&) {}
    return 0;
}
