/*
 * Checks how gettext MO catalogues are parsed, loaded into the process-wide text database and
 * found at program start. writeMO builds catalogues in memory in either byte order, so a test can
 * pass them straight to parseMOFile, damage single numbers in them, or write them to a scratch
 * directory for readMOFile and initAppLocTexts. The database is static state in which the first
 * translation read for a text stays. The fixture therefore empties it around each test, and a test
 * that makes several independent loads clears it in between.
 */
#include <koUtil/MoFile.h>

#include <koUtil/LocText.h>

#include <gtest/gtest.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::string DataDir = std::string(KO_TEST_SOURCE_DIR) + "/data/MoFile";

// Overwrites four bytes in place, so bytes must already reach offs + 4. Byte i takes the bits from
// 8 * i upwards in little-endian and from 8 * (3 - i) in big-endian: 0x950412DE becomes DE 12 04
// 95 or 95 04 12 DE.
void putU32(std::string& bytes, std::size_t offs, std::uint32_t v, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 8 * (3 - i) : 8 * i;
        bytes[offs + i] = static_cast<char>((v >> shift) & 0xFF);
    }
}

// A minimal MO writer in either byte order: header, the two tables, then the
// strings with their terminating zeros. No hash table.
std::string writeMO(const Pairs& pairs, bool bigEndian) {
    const auto n = static_cast<std::uint32_t>(pairs.size());
    // The header takes 28 bytes and each table 8 bytes per entry, a length and an offset. With two
    // pairs the tables start at 28 and 44 and the strings at 60.
    const std::uint32_t sources = 28, translations = 28 + 8 * n, strings = 28 + 16 * n;
    std::string bytes(strings, '\0');
    // The numbers at 4 (format revision) and 20 (hash table size) are not written; they keep the
    // zeros that the string was filled with.
    putU32(bytes, 0, 0x950412DEu, bigEndian);
    putU32(bytes, 8, n, bigEndian);
    putU32(bytes, 12, sources, bigEndian);
    putU32(bytes, 16, translations, bigEndian);
    putU32(bytes, 24, strings, bigEndian);
    // The length leaves out the terminating zero. The offset is the size of the file so far, so
    // the table entry must be written before the text is appended.
    auto add = [&](std::size_t tableEntry, const std::string& s) {
        putU32(bytes, tableEntry, static_cast<std::uint32_t>(s.size()), bigEndian);
        putU32(bytes, tableEntry + 4, static_cast<std::uint32_t>(bytes.size()), bigEndian);
        bytes += s;
        bytes += '\0';
    };
    for (std::uint32_t i = 0; i < n; ++i) add(sources + 8 * i, pairs[i].first);
    for (std::uint32_t i = 0; i < n; ++i) add(translations + 8 * i, pairs[i].second);
    return bytes;
}

// Copies the entries into strings of their own for comparison. Zeros inside a text must survive,
// or a plural source would shrink to its first form and no longer match FixturePairs.
Pairs toPairs(const std::vector<Ko::MOEntry>& entries) {
    Pairs result;
    for (const auto& e : entries) result.emplace_back(std::string(e.source), std::string(e.translation));
    return result;
}

// What msgfmt made of data/MoFile/player.po, in the order of the file
// (sorted by source text).
const Pairs FixturePairs = {
    {"",
     "Project-Id-Version: player\nLanguage: de\nMIME-Version: 1.0\n"
     "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n"
     "Plural-Forms: nplurals=2; plural=(n != 1);\n"},
    {std::string("%1 file\0%1 files", 16), std::string("%1 Datei\0%1 Dateien", 19)},
    {"[Ko::Abort]User abort.", "Abbruch durch den Benutzer."},
    {"[Ko::ErrorOpenFile_1]Cannot open file '%1'!", "Datei '%1' kann nicht geöffnet werden!"},
    {"menu\x04Open", "Öffnen"},
};

// ScratchDir with the path as a std::filesystem::path.
struct TempDir : ScratchDir {
    TempDir() : ScratchDir("koMoFile") {}
    fs::path path() const { return ScratchDir::path(); }
};

// Entries live in static state, so a "k" left by one test would win over the "k" of the next, and
// the size checks count from zero.
class MoFileTest : public ::testing::Test {
protected:
    void SetUp() override { Ko::LocTextDB::clear(); }
    void TearDown() override { Ko::LocTextDB::clear(); }
};

} // namespace

TEST_F(MoFileTest, BothByteOrdersOfMsgfmtGiveTheSameEntries) {
    for (const char* file : {"player-le.mo", "player-be.mo"}) {
        SCOPED_TRACE(file);
        const std::string bytes = KoTest::readFile(DataDir + "/" + file);
        std::vector<Ko::MOEntry> entries;
        ASSERT_TRUE(Ko::parseMOFile(bytes, entries));
        EXPECT_EQ(toPairs(entries), FixturePairs);
    }
}

TEST_F(MoFileTest, HandWrittenCataloguesParseInBothByteOrders) {
    // Covers an empty source, an empty translation, a zero inside a source and a byte that is not
    // valid UTF-8: texts are taken as counted bytes.
    const Pairs pairs = {{"", "header"}, {"a", "b"}, {"empty", ""}, {std::string("z\0y", 3), "bytes\xff"}};
    for (bool bigEndian : {false, true}) {
        const std::string bytes = writeMO(pairs, bigEndian); // the entries point into it
        std::vector<Ko::MOEntry> entries;
        ASSERT_TRUE(Ko::parseMOFile(bytes, entries)) << bigEndian;
        EXPECT_EQ(toPairs(entries), pairs);
    }
}

TEST_F(MoFileTest, CorruptCataloguesAreRejectedWhole) {
    const Pairs pairs = {{"one", "eins"}, {"two", "zwei"}};
    struct Case {
        const char* what;
        std::size_t offs; // where to patch a 32-bit number
        std::uint32_t value;
        std::optional<std::size_t> size; // cut the file to this size
    };
    // With these pairs the sources lie at 60 and 64 and the translations at 68 and 73, which makes
    // 78 bytes in all.
    const std::size_t full = writeMO(pairs, false).size();
    // The sums matter here. A table at 0xFFFFFFF8 with 16 bytes would end at 8 if added in 32
    // bits, and a text of 4 bytes at 0xFFFFFFFE would end at 2, so both would seem to fit. In the
    // last case the text at 73 claims 5 bytes and ends at 78, one past the 77 that are left; its
    // true length of 4 would just fit.
    const Case cases[] = {
        {"23 bytes", 0, 0, 23},
        {"empty", 0, 0, 0},
        {"other magic", 0, 0x950412DFu, {}},
        {"huge count", 8, 0xFFFFFFFFu, {}},
        {"count one too high", 8, 3, 28 + 16 * 2},
        {"source table past the end", 12, static_cast<std::uint32_t>(full - 8), {}},
        {"translation table wraps in 32 bits", 16, 0xFFFFFFF8u, {}},
        {"source string offset past the end", 28 + 4, static_cast<std::uint32_t>(full), {}},
        {"source string length past the end", 28, 0xFFFFFFFFu, {}},
        {"translation wraps in 32 bits", 28 + 16 + 4, 0xFFFFFFFEu, {}},
        {"translation one byte too long", 28 + 16 + 8, 5, full - 1},
    };
    for (bool bigEndian : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (bigEndian ? " (big-endian)" : " (little-endian)"));
            std::string bytes = writeMO(pairs, bigEndian);
            // Offset 0 with value 0 means no patch, only a cut. The magic is written little-endian
            // in both rounds, which matches neither byte order of the real one; the other numbers
            // follow the order of the file.
            if (c.value || c.offs) putU32(bytes, c.offs, c.value, bigEndian && c.offs != 0);
            if (c.size) bytes.resize(*c.size);
            // The entry put in beforehand shows that a failed parse empties the output instead of
            // leaving old or partial results.
            std::vector<Ko::MOEntry> entries{{"stale", "stale"}};
            EXPECT_FALSE(Ko::parseMOFile(bytes, entries));
            EXPECT_TRUE(entries.empty());

            // The same bytes read from a file must add nothing to the database, not even the
            // entries that precede the damaged one.
            TempDir dir;
            KoTest::writeFile(dir.path() / "bad.mo", bytes);
            EXPECT_FALSE(Ko::LocTextDB::readMOFile((dir.path() / "bad.mo").string()));
            EXPECT_EQ(Ko::LocTextDB::size(), 0u);
        }
    }
}

TEST_F(MoFileTest, StringsReachingExactlyToTheEndAreRead) {
    // The last translation without its terminating zero ends with the file.
    std::string bytes = writeMO({{"k", "last"}}, false);
    // The text starts at 46 and has 4 bytes, so it now ends at 50, exactly the size of the file.
    bytes.pop_back();
    std::vector<Ko::MOEntry> entries;
    ASSERT_TRUE(Ko::parseMOFile(bytes, entries));
    EXPECT_EQ(toPairs(entries), (Pairs{{"k", "last"}}));
    // A bare header of 28 bytes with count 0 is a valid catalogue. It also replaces the entry left
    // in the vector by the parse before.
    const std::string none = writeMO({}, true);
    EXPECT_TRUE(Ko::parseMOFile(none, entries));
    EXPECT_TRUE(entries.empty());
}

TEST_F(MoFileTest, ReadIntoTheDatabase) {
    ASSERT_TRUE(Ko::LocTextDB::readMOFile(DataDir + "/player-be.mo"));
    EXPECT_STREQ(Ko::getLocText("[Ko::Abort]User abort."), "Abbruch durch den Benutzer.");
    // The header entry answers the empty text.
    EXPECT_STREQ(Ko::LocTextDB::getTranslation(""), FixturePairs[0].second.c_str());
    // Plural and context entries are stored but a plain lookup misses them.
    EXPECT_STREQ(Ko::getLocText("%1 file"), "%1 file");
    // The stored key is "menu", the byte 4 and "Open", so the bare word finds nothing and comes
    // back as it was asked for.
    EXPECT_STREQ(Ko::getLocText("Open"), "Open");
    EXPECT_EQ(Ko::LocTextDB::size(), FixturePairs.size());
}

// Both reads succeed although "k" occurs twice: the second file adds its new texts but does not
// replace what is there.
TEST_F(MoFileTest, TheCatalogueReadFirstDecides) {
    TempDir dir;
    KoTest::writeFile(dir.path() / "first.mo", writeMO({{"k", "first"}, {"a", "A"}}, true));
    KoTest::writeFile(dir.path() / "second.mo", writeMO({{"k", "second"}, {"b", "B"}}, false));
    EXPECT_TRUE(Ko::LocTextDB::readMOFile((dir.path() / "first.mo").string()));
    EXPECT_TRUE(Ko::LocTextDB::readMOFile((dir.path() / "second.mo").string()));
    EXPECT_STREQ(Ko::getLocText("k"), "first");
    EXPECT_STREQ(Ko::getLocText("a"), "A");
    EXPECT_STREQ(Ko::getLocText("b"), "B");
}

TEST_F(MoFileTest, MissingFilesAndDirectoriesReadNothing) {
    TempDir dir;
    EXPECT_FALSE(Ko::LocTextDB::readMOFile((dir.path() / "none.mo").string()));
    // A directory can be opened on some systems and fails only when read, so opening alone does
    // not prove that there is a catalogue.
    EXPECT_FALSE(Ko::LocTextDB::readMOFile(dir.path().string()));
    EXPECT_EQ(Ko::LocTextDB::size(), 0u);
}

TEST_F(MoFileTest, FifosAndHugeFilesReadNothing) {
    // A FIFO without a writer would block a reader that opened it for
    // reading; a file beyond any catalogue's size is not loaded.
    TempDir dir;
    const std::string fifo = (dir.path() / "fifo.mo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Ko::LocTextDB::readMOFile(fifo));
    const fs::path huge = dir.path() / "huge.mo";
    KoTest::writeFile(huge, writeMO({{"k", "v"}}, false));
    // Grows the file to 65 MiB by appending zeros; its start is still the well-formed catalogue
    // written above.
    fs::resize_file(huge, std::uintmax_t(65) << 20);
    EXPECT_FALSE(Ko::LocTextDB::readMOFile(huge.string()));
    EXPECT_EQ(Ko::LocTextDB::size(), 0u);
}

namespace {

// Sets the locale variables for one test and puts the old ones back.
class LocaleEnv {
public:
    // All old values are saved before the first one is changed. They are copied, since the pointer
    // from getenv may not outlive a setenv; a variable that was not set is kept as nullopt,
    // distinct from an empty one.
    LocaleEnv(const char* lcAll, const char* lcMessages, const char* lang) {
        for (const char* var : Vars) {
            const char* old = std::getenv(var);
            saved_.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
        }
        set("LC_ALL", lcAll);
        set("LC_MESSAGES", lcMessages);
        set("LANG", lang);
    }
    ~LocaleEnv() {
        for (const auto& [var, value] : saved_) set(var, value ? value->c_str() : nullptr);
    }

private:
    // Null removes the variable, so the constructor can ask for an unset one and the destructor
    // can restore that state.
    static void set(const char* var, const char* value) {
        if (value)
            ::setenv(var, value, 1);
        else
            ::unsetenv(var);
    }
    static constexpr const char* Vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

} // namespace

TEST_F(MoFileTest, StartUpSearchFollowsTheLocale) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<const char*> catalogues; // languages that have player.mo
        const char* expected;                // translation of "k", null: none
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. Codeset and modifier are dropped, then
    // the name is shortened from the end: sr_Latn_RS can be served by sr_Latn or by sr. POSIX is
    // looked up as C, and without a locale nothing is read even if catalogues exist.
    const Case cases[] = {
        {nullptr, nullptr, "de_AT.UTF-8", {"de_AT", "de"}, "de_AT"},
        {nullptr, nullptr, "de_AT.UTF-8", {"de"}, "de"},
        {nullptr, nullptr, "de_DE.UTF-8@euro", {"de_DE"}, "de_DE"},
        {nullptr, "fr_FR", "de_DE.UTF-8", {"de_DE", "fr"}, "fr"},
        {"de_AT", "fr_FR", "en_GB", {"de_AT", "fr_FR", "en_GB"}, "de_AT"},
        {nullptr, nullptr, "sr_Latn_RS", {"sr"}, "sr"},
        {nullptr, nullptr, "sr_Latn_RS", {"sr_Latn"}, "sr_Latn"},
        {nullptr, nullptr, "C", {"de", "C"}, "C"},
        {nullptr, nullptr, "POSIX", {"de", "C"}, "C"},
        {nullptr, nullptr, nullptr, {"de"}, nullptr},
        {nullptr, nullptr, "it_IT", {"de"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lcAll ? c.lcAll : "-") +
                     " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "-") + " LANG=" + (c.lang ? c.lang : "-"));
        Ko::LocTextDB::clear();
        TempDir dir;
        const fs::path root = dir.path() / "share" / "locale";
        // Each catalogue translates "k" to its own language, which tells which one was read, and
        // adds a text of its own. One catalogue gives 2 entries; reading de_AT and de would give
        // 3.
        for (const char* lang : c.catalogues)
            KoTest::writeFile(root / lang / "LC_MESSAGES" / "player.mo",
                              writeMO({{"k", lang}, {std::string("only_") + lang, "x"}}, true));
        LocaleEnv env(c.lcAll, c.lcMessages, c.lang);
        // The program file itself is never created: its path only supplies the folder that the
        // relative "share/locale" starts from and the name of the catalogue.
        Ko::initAppLocTexts((dir.path() / "player").c_str(), "share/locale");
        if (c.expected) {
            EXPECT_STREQ(Ko::getLocText("k"), c.expected);
            // Only the first catalogue found is read.
            EXPECT_EQ(Ko::LocTextDB::size(), 2u);
        } else {
            EXPECT_EQ(Ko::LocTextDB::size(), 0u);
        }
    }
}

// Here "k" shows that player.mo is read before the files in the folder player, and "y" that files
// in the folder are read besides it. The corrupt c.mo must not spoil the others.
TEST_F(MoFileTest, StartUpSearchReadsTheCatalogueFolderAndSkipsCorruptFiles) {
    TempDir dir;
    const fs::path messages = dir.path() / "share" / "locale" / "de_AT" / "LC_MESSAGES";
    // The program file has an extension; the catalogue is named without it.
    KoTest::writeFile(messages / "player.mo", writeMO({{"k", "main"}}, false));
    KoTest::writeFile(messages / "player" / "b.mo", writeMO({{"k", "b"}, {"x", "b"}}, true));
    KoTest::writeFile(messages / "player" / "a.mo", writeMO({{"x", "a"}, {"y", "a"}}, false));
    KoTest::writeFile(messages / "player" / "c.mo", "corrupt");
    KoTest::writeFile(dir.path() / "share" / "locale" / "de" / "LC_MESSAGES" / "player.mo",
                      writeMO({{"z", "de"}}, false));

    LocaleEnv env(nullptr, nullptr, "de_AT.UTF-8");
    Ko::initAppLocTexts((dir.path() / "player.bin").c_str(), "share/locale");
    EXPECT_STREQ(Ko::getLocText("k"), "main");
    EXPECT_STREQ(Ko::getLocText("x"), "a"); // listed in name order: a.mo before b.mo
    EXPECT_STREQ(Ko::getLocText("y"), "a");
    EXPECT_STREQ(Ko::getLocText("z"), "z"); // the folder ends the search

    // A corrupt catalogue of the specific locale lets the search go on.
    Ko::LocTextDB::clear();
    TempDir dir2;
    // With 40 bytes the file is longer than a header, so it is the content that is refused, not
    // the length. The locale set above still applies.
    KoTest::writeFile(dir2.path() / "loc" / "de_AT" / "LC_MESSAGES" / "player.mo", std::string(40, '\x7f'));
    KoTest::writeFile(dir2.path() / "loc" / "de" / "LC_MESSAGES" / "player.mo", writeMO({{"k", "de"}}, false));
    Ko::initAppLocTexts((dir2.path() / "player").c_str(), "loc");
    EXPECT_STREQ(Ko::getLocText("k"), "de");
}
