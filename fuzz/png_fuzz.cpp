// Feeds arbitrary bytes to the PNG importer plug-in: every input must end in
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
        if (std::string(p->getName()) == "PNG") return p.get();
    std::abort(); // koImageImporterPNG.so must lie beside the fuzzer
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Ko::Image::Importer* importer = findImporter();
    // Headers of up to 2 GiB are legal and would only make the fuzzer slow:
    // the refusal of larger ones is a unit test.
    if (size >= 24 && std::uint64_t(be32(data + 16)) * be32(data + 20) > (1u << 22)) return 0;
    KoTest::Sink sink;
    Ko::Image::Object img(4, Ko::Image::ScanlineOrder::BottomUp);
    try {
        importer->open()->read(img, std::string(reinterpret_cast<const char*>(data), size), "fuzz.png", sink.errors,
                               sink.progress);
    } catch (const Ko::Error&) {}
    return 0;
}
