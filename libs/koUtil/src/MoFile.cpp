#include <koUtil/MoFile.h>

#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <cstdint>
#include <string>
#include <utility>

namespace Ko {

namespace {

constexpr std::uint32_t MagicLittle = 0x950412DEu;
constexpr std::uint32_t MagicBig = 0xDE120495u;

// Header fields used: the number of strings and the two table offsets.
constexpr std::size_t OffsCount = 8;
constexpr std::size_t OffsSources = 12;
constexpr std::size_t OffsTranslations = 16;
constexpr std::size_t MinSize = 24;
// Far above the catalogue of any program; bounds what one file may allocate.
constexpr std::size_t MaxCatalogueSize = std::size_t(64) << 20;

// Reads byte by byte, so the machine's own byte order never matters.
std::uint32_t readU32(std::string_view bytes, std::size_t offs, bool bigEndian) {
    const auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offs + i]));
    };
    if (bigEndian) return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

// True when [offs, offs + len) lies inside the bytes; computed in 64 bits,
// so no sum of two file numbers can wrap.
bool fits(std::string_view bytes, std::uint64_t offs, std::uint64_t len) {
    return offs <= bytes.size() && len <= bytes.size() - offs;
}

} // namespace

bool parseMOFile(std::string_view bytes, std::vector<MOEntry>& entries) {
    entries.clear();
    if (bytes.size() < MinSize) return false;

    const std::uint32_t magic = readU32(bytes, 0, false);
    bool bigEndian;
    if (magic == MagicLittle)
        bigEndian = false;
    else if (magic == MagicBig)
        bigEndian = true;
    else
        return false;

    const std::uint64_t n = readU32(bytes, OffsCount, bigEndian);
    const std::uint64_t sources = readU32(bytes, OffsSources, bigEndian);
    const std::uint64_t translations = readU32(bytes, OffsTranslations, bigEndian);

    // Both tables must lie inside the file before anything is allocated for
    // them: a corrupt count must not make us reserve gigabytes.
    if (!fits(bytes, sources, n * 8) || !fits(bytes, translations, n * 8)) return false;

    std::vector<MOEntry> result;
    result.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::size_t s = static_cast<std::size_t>(sources + 8 * i);
        const std::size_t t = static_cast<std::size_t>(translations + 8 * i);
        const std::uint64_t sLen = readU32(bytes, s, bigEndian);
        const std::uint64_t sOffs = readU32(bytes, s + 4, bigEndian);
        const std::uint64_t tLen = readU32(bytes, t, bigEndian);
        const std::uint64_t tOffs = readU32(bytes, t + 4, bigEndian);
        if (!fits(bytes, sOffs, sLen) || !fits(bytes, tOffs, tLen)) return false;
        result.push_back({bytes.substr(static_cast<std::size_t>(sOffs), static_cast<std::size_t>(sLen)),
                          bytes.substr(static_cast<std::size_t>(tOffs), static_cast<std::size_t>(tLen))});
    }
    entries = std::move(result);
    return true;
}

bool LocTextDB::readMOFile(std::string path) {
    // A file that cannot be read, is no regular file or is larger than any
    // catalogue reads as empty, which the parser rejects as too short.
    std::string bytes;
    readRegularFile(path.c_str(), MaxCatalogueSize, bytes);
    std::vector<MOEntry> entries;
    if (!parseMOFile(bytes, entries)) return false;
    for (const auto& e : entries) addTranslation(e.source, e.translation);
    return true;
}

void initAppLocTexts(const char* appPath, const char* locDir) {
    std::string dir, name;
    splitFilePath(appPath, dir, name);
    const std::string moName = fileNameReplaceExt(name, "mo");
    const std::string root = catFilePaths(dir.c_str(), locDir, '/');

    std::string lang = getLocale();
    if (const auto dot = lang.find('.'); dot != std::string::npos) lang.resize(dot);
    // Without a locale of the user's, getLocale() says "C": a catalogue
    // folder of that name is read like any other.

    // de_AT, then de: the most specific catalogue is read first, so its
    // texts win over the general ones.
    while (!lang.empty()) {
        const std::string moPath = catFilePaths(root.c_str(), (lang + "/LC_MESSAGES/" + moName).c_str(), '/');
        bool read = false;
        if (fileTest(moPath.c_str(), FileTest::IsRegular)) read = LocTextDB::readMOFile(moPath);

        const std::string moDir = fileNameReplaceExt(moPath, nullptr);
        if (fileTest(moDir.c_str(), FileTest::IsDir)) {
            Dir listing(moDir);
            for (std::string entry = listing.getNext(); !entry.empty(); entry = listing.getNext()) {
                if (entry == "." || entry == "..") continue;
                LocTextDB::readMOFile(catFilePaths(moDir.c_str(), entry.c_str(), '/'));
            }
            return;
        }
        if (read) return;

        const auto underscore = lang.rfind('_');
        if (underscore == std::string::npos) return;
        lang.resize(underscore);
    }
}

} // namespace Ko
