// Feeds arbitrary bytes to the MO catalogue parser: it must never read
// outside them, and whatever it accepts must lie inside them.
#include <koUtil/MoFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

bool inside(std::string_view all, std::string_view part) {
    return part.empty() || (part.data() >= all.data() && part.data() + part.size() <= all.data() + all.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<Ko::MOEntry> entries;
    const bool ok = Ko::parseMOFile(bytes, entries);
    if (!ok && !entries.empty()) std::abort();
    for (const auto& e : entries)
        if (!inside(bytes, e.source) || !inside(bytes, e.translation)) std::abort();
    return 0;
}
