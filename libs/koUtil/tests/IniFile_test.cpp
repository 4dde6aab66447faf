/*
 * Checks reading and writing of INI text from the bottom up: splitting a stream into lines,
 * classifying a line, decoding and encoding value lists, then whole load and save runs of
 * Ko::Config. loadString and saveToString carry text through a config in memory, and valuesOf
 * drives the value reader by hand. A Sink supplies the errors and progress objects that load and
 * save take, and collects what they report. The last part provokes failures with stream buffers,
 * odd files and throwing slots, and checks what is left in the config and on disk.
 */
#include <koUtil/IniFile.h>

#include <koUtil/Config.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;

// KO_TEST_SOURCE_DIR has to come from the build as a string literal; without it these tests do not
// compile.
const std::string DataDir = std::string(KO_TEST_SOURCE_DIR) + "/data/IniFile";

// ScratchDir with the path as a std::filesystem::path.
struct TempDir : ScratchDir {
    TempDir() : ScratchDir("koIniFile") {}
    // The qualified call is needed: a plain path() would call this method again without end.
    fs::path path() const { return ScratchDir::path(); }
};

using KoTest::Reported;
using KoTest::Sink;

// A reported error fails the calling test but does not stop it, so the text written so far is
// still returned for comparison.
std::string saveToString(const Ko::Config& config) {
    Sink sink;
    std::ostringstream out;
    config.save(out, "out.ini", sink.errors, sink.progress);
    EXPECT_EQ(sink.errors.getNum(), 0u);
    return out.str();
}

// Returns the reported errors instead of checking them, so that callers can expect some. The text
// is a std::string, which lets zero bytes reach the loader.
std::vector<Reported> loadString(Ko::Config& config, const std::string& text, const char* name = "a.ini") {
    Sink sink;
    std::istringstream in(text);
    config.load(in, name, sink.errors, sink.progress);
    return sink.reported;
}

// Feeds the first line to start() and further ones to next() for as long as the reader asks for
// more. Needs at least one line, since begin() is dereferenced unchecked. If the lines run out
// while more is still wanted, finish() is called all the same, as at the end of a file.
Strings valuesOf(std::initializer_list<std::string_view> lines) {
    Ko::IniValueReader reader;
    auto it = lines.begin();
    bool more = reader.start(*it++);
    while (more && it != lines.end()) more = reader.next(*it++);
    return reader.finish();
}

} // namespace

// ---- lines ----------------------------------------------------------------------------

TEST(IniFile, ReadsLinesWithEitherLineEnd) {
    struct Case {
        std::string stream;
        Strings lines;
    };
    // Only one carriage return directly before the line feed belongs to the line end: "\r\r\n"
    // leaves "\r", and the one inside "a\rb" stays. A zero byte cuts the line, but reading goes on
    // after the next line feed.
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}}, // the last line counts without its line feed
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\n\r\r\n", {"a\rb", "\r"}},
        {"ab\0cd\nef"s, {"ab", "ef"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stream));
        std::istringstream in(c.stream);
        Strings lines;
        std::string line;
        std::uint64_t consumed = 0;
        while (Ko::readIniLine(in, line, consumed)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        // Dropped bytes count too: "ab\0cd\nef" yields four characters of text but consumes all 8
        // bytes. Progress needs this to reach the full size.
        EXPECT_EQ(consumed, c.stream.size());
        // Running out of input must not look like a device error, which is what the bad bit stands
        // for.
        EXPECT_FALSE(in.bad());
    }
}

TEST(IniFile, ClassifiesLines) {
    using K = Ko::IniLineKind;
    struct Case {
        std::string_view line;
        K kind;
        std::string_view name;
        std::string_view value;
    };
    // Blanks before the first character are skipped, all others are kept, so "k = v" gives "k "
    // and " v". The first "=" splits, hence "k=a=b#c" has the value "a=b#c". Brackets and "#" have
    // a special meaning only as the first non-blank character.
    const Case cases[] = {
        {"", K::Blank, "", ""},
        {" \t\v\f\r", K::Blank, "", ""},
        {"# note  ", K::Comment, " note  ", ""},
        {"  #x=1", K::Comment, "x=1", ""},
        {"  [a b] trailing", K::Section, "a b", ""},
        {"[]", K::Section, "", ""},
        {"[a", K::NoRBracket, "", ""},
        {"k", K::NoAssign, "", ""},
        {"k = v", K::Entry, "k ", " v"},
        {"=v", K::Entry, "", "v"},
        {"k=a=b#c", K::Entry, "k", "a=b#c"},
        {"\tk]=[v", K::Entry, "k]", "[v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.line)));
        const auto parsed = Ko::parseIniLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.value, c.value);
    }
}

// ---- values ---------------------------------------------------------------------------

TEST(IniFile, ReadsValues) {
    struct Case {
        std::initializer_list<std::string_view> lines;
        Strings values;
    };
    // A semicolon ends a value rather than separating two: "a;b" and "a;b;" are the same list, ";"
    // is one empty value and "" is none. "\x" takes up to four hex digits as a code point written
    // in UTF-8, so "\x12345" is U+1234 (E1 88 B4) followed by "5". Octal escapes give single bytes
    // and stop at a non-octal digit: "\08" is a zero byte and "8". A doubled backslash at the line
    // end is an escaped one and continues nothing.
    const Case cases[] = {
        {{""}, {}},
        {{"a"}, {"a"}},
        {{"a;b"}, {"a", "b"}},
        {{"a;b;"}, {"a", "b"}},
        {{";"}, {""}},
        {{"a;;b"}, {"a", "", "b"}},
        {{" a ; b "}, {" a ", " b "}},
        {{R"(a\;b)"}, {"a;b"}},
        {{R"(\#\;\=\\)"}, {"#;=\\"}},
        {{R"(\a\b\t\n\v\r)"}, {"\a\b\t\n\v\r"}},
        {{R"(\x41\x00e4\303)"}, {"A\xC3\xA4\xC3"}},
        {{R"(\x12345)"},
         {"\xE1\x88\xB4"
          "5"}},
        {{R"(\x0)"}, {"\0"s}},
        {{R"(\xg\x)"}, {"xgx"}},
        {{R"(\777\08)"},
         {"\xFF\0"
          "8"s}},
        {{R"(\f\"\q)"}, {"f\"q"}},
        // continuation: the first byte of the next line is dropped
        {{"ab\\", " cd"}, {"abcd"}},
        {{"a;\\", "xb;c\\", "yd"}, {"a", "b", "cd"}},
        {{"ab\\", "x"}, {"ab"}},
        {{"ab\\", ""}, {"ab"}},
        {{"a;\\", "x"}, {"a"}},
        {{"ab\\", " #[=c"}, {"ab#[=c"}},
        {{"a\\\\", "never read"}, {"a\\"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(Strings(c.lines.begin(), c.lines.end())));
        EXPECT_EQ(valuesOf(c.lines), c.values);
    }
}

TEST(IniFile, WritesValues) {
    struct Case {
        Strings values;
        bool escaped;
        std::string text;
    };
    // A single value is written without a semicolon, two or more get one each. A lone empty value
    // therefore looks like an empty list, while {"a", ""} becomes "a;;" and can be told apart from
    // {"a"}. Without escaping, "1;2" is written as it is and would read back as two values.
    const Case cases[] = {
        {{}, true, ""},
        {{""}, true, ""},
        {{"a"}, true, "a"},
        {{"a", ""}, true, "a;;"},
        {{"a", "b"}, true, "a;b;"},
        {{"a;b"}, true, R"(a\;b)"},
        {{"#;=\\"}, true, R"(\#\;\=\\)"},
        {{"\a\b\t\n\v\r"}, true, R"(\a\b\t\n\v\r)"},
        {{"A\xC3\xA4\xC3"}, true, R"(A\303\244\303)"},
        {{"\x0C\x7F\0 ~"s}, true, R"(\014\177\000 ~)"},
        {{"1;2", "x=y"}, false, "1;2;x=y;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        std::string out;
        Ko::appendIniValues(out, c.values, c.escaped);
        EXPECT_EQ(out, c.text);
    }
}

TEST(IniFile, EveryByteSurvivesEscaping) {
    for (int b = 0; b < 256; ++b) {
        // The "0" after the byte would be swallowed by an octal escape of fewer than three digits.
        // The sum starts with a std::string so that the chars are appended and not added up as
        // integers.
        const std::string value = "<"s + static_cast<char>(b) + static_cast<char>(b) + "0>";
        std::string text;
        Ko::appendIniEscaped(text, value);
        EXPECT_EQ(valuesOf({text}), Strings{value}) << b;
    }
}

// ---- loading and saving ---------------------------------------------------------------

TEST(IniFile, LoadsLenientlyAndSavesNormalised) {
    // The loader's texts, repeated here because the cases compare the whole report.
    const std::string NoRBracket = "Right bracket (]) expected!";
    const std::string NoAssign = "Assignment (=) expected!";
    struct Case {
        const char* what;
        std::string text;
        std::string saved;
        std::vector<Reported> errors;
        std::uint32_t leftOut = 0; //!< lines that the save would not write back
    };
    // Reports hold line, column and text, and the column equals the length of the faulty line:
    // "[a" gives 2, "  k" gives 3. After a bad section line, entries are dropped up to the next
    // good one but comments stay, so "[a" and "x=2" make 2 lines left out. A repeated section is
    // merged into its first place, and a repeated key keeps its position with the newer value,
    // which does not count as left out.
    const Case cases[] = {
        {"empty", "", "", {}},
        {"comments and blanks only", "\n  # a\n\n#b \n", "# a\n#b \n", {}},
        {"section line", "  [a b] trailing\nk = v\n", "[a b]\nk = v\n", {}},
        {"missing bracket drops entries up to the next section",
         "[s]\nk=1\n[a\nx=2\n#c\n[t]\ny=3\n",
         "[s]\nk=1\n#c\n[t]\ny=3\n",
         {{3, 2, NoRBracket}},
         2},
        {"missing assignment", "[s]\n  k\nj=1\n", "[s]\nj=1\n", {{2, 3, NoAssign}}, 1},
        {"entries before any section are dropped", "k=1\n#c\n[s]\n", "#c\n[s]\n", {}, 1},
        {"a dropped entry with its continuation", "k=a\\\n b\n[s]\n", "[s]\n", {}, 2},
        {"repeated sections and keys", "[s]\nk=1\nj=x\n[t]\n[s]\nk=2\n", "[s]\nk=2\nj=x\n[t]\n", {}},
        {"escaped semicolon", "[s]\nk=a\\;b\n", "[s]\nk=a\\;b\n", {}},
        {"escapes written back as octal", "[s]\nk=\\x41\\x00e4\\303\n", "[s]\nk=A\\303\\244\\303\n", {}},
        {"continuation counts lines", "[s]\nk=ab\\\n cd\nbad\n", "[s]\nk=abcd\n", {{4, 3, NoAssign}}, 1},
        {"last line without line feed", "[s]\nk=1\nj=2", "[s]\nk=1\nj=2\n", {}},
        {"continuation at the end", "[s]\nk=1\\", "[s]\nk=1\n", {}},
        {"CR LF line ends", "#c\r\n[s]\r\nk=a;b\r\n", "#c\n[s]\nk=a;b;\n", {}},
        {"zero byte ends the line", "[s]\nk=1\0junk\nbad\0=1\n"s, "[s]\nk=1\n", {{3, 3, NoAssign}}, 1},
        {"one empty value", "[s]\nk=;\nj=\n", "[s]\nk=\nj=\n", {}},
        {"case counts", "[s]\nk=1\nK=2\n[S]\n", "[s]\nk=1\nK=2\n[S]\n", {}},
        {"byte-order mark before a section", "\xEF\xBB\xBF[s]\nk=1\n", "[s]\nk=1\n", {}},
        {"byte-order mark before a comment", "\xEF\xBB\xBF#c\n[s]\n", "#c\n[s]\n", {}},
        {"byte-order mark on a later line stays in the key", "[s]\n\xEF\xBB\xBFk=1\n", "[s]\n\xEF\xBB\xBFk=1\n", {}},
        {"byte-order mark in a value stays", "[s]\nk=\xEF\xBB\xBF\n", "[s]\nk=\\357\\273\\277\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ko::Config config;
        EXPECT_EQ(loadString(config, c.text), c.errors);
        EXPECT_EQ(saveToString(config), c.saved);
        EXPECT_EQ(config.getLinesLeftOut(), c.leftOut);
    }
}

TEST(IniFile, ErrorsNameFileLineAndColumn) {
    Ko::Config config;
    Sink sink;
    // The name given to load() is only a label for messages here; the text comes from the stream.
    std::istringstream in("[s]\n[a\n");
    config.load(in, "a.ini", sink.errors, sink.progress);
    ASSERT_EQ(sink.fullTexts.size(), 1u);
    EXPECT_EQ(sink.fullTexts[0], "In file 'a.ini', line 2, col 2: Right bracket (]) expected!");
}

TEST(IniFile, ValuesSurviveSaveAndLoad) {
    Ko::Config config;
    config.set("s", "one empty", "");
    config.set("s", "a and empty", Strings{"a", ""});
    // Mixes a zero byte, control and high bytes with the characters that have a meaning in the
    // file. An unescaped ";" would split the value, and an unescaped line feed would end the
    // entry.
    config.set("s", "bytes", "\0\x01\x7f\xff;#=\\\n"s);
    config.set("s", "list", Strings{"", ";", "x y"});
    const std::string saved = saveToString(config);

    Ko::Config back;
    EXPECT_TRUE(loadString(back, saved).empty());
    // The one loss in the round trip: a single empty value is written as "one empty=" and comes
    // back as no value.
    EXPECT_EQ(back.getStrings("s", "one empty"), Strings{});
    EXPECT_EQ(back.getStrings("s", "a and empty"), (Strings{"a", ""}));
    EXPECT_EQ(back.getString("s", "bytes"), "\0\x01\x7f\xff;#=\\\n"s);
    EXPECT_EQ(back.getStrings("s", "list"), (Strings{"", ";", "x y"}));
    // Saving what was loaded gives the same text again, so the written form is stable.
    EXPECT_EQ(saveToString(back), saved);
}

TEST(IniFile, LoadingMergesIntoWhatIsThere) {
    Ko::Config config;
    config.set("keep", "a", 1);
    config.set("s", "old", 2);
    config.set("s", "k", 3);
    loadString(config, "[s]\nk=x\nnew=y\n[t]\nz=1\n");
    // Existing sections and keys keep their places: "k" takes the new value between "old" and
    // "new", and unknown keys and sections are added at the end.
    EXPECT_EQ(saveToString(config), "[keep]\na=1\n[s]\nold=2\nk=x\nnew=y\n[t]\nz=1\n");
    config.clear();
    EXPECT_EQ(saveToString(config), "");
}

TEST(IniFile, HandWrittenFileSavesBackByteForByte) {
    // The sample has to be in exactly the form that save() writes, or the byte comparison below
    // fails. The strings expected below must follow any change to it.
    const std::string original = KoTest::readFile(DataDir + "/sample.ini");
    ASSERT_FALSE(original.empty());
    TempDir dir;
    const std::string path = (dir.path() / "player.ini").string();
    Sink sink;

    Ko::Config config;
    config.load(DataDir + "/sample.ini", sink.errors, sink.progress);
    EXPECT_EQ(config.getString("view", "title"), "Cell #1; main = all\\");
    EXPECT_EQ(config.getString("paths", "last"), "/home/user/cell\xC3\xA4.kest");
    EXPECT_EQ(config.getStrings("paths", "recent"), (Strings{"a", "b", "", "c"}));
    EXPECT_EQ(config.getString("colors", "tabbed"), "a\tb\r\n");
    EXPECT_EQ(config.getNodes().size(), 5u); // two comments, three sections

    config.save(path, sink.errors, sink.progress);
    EXPECT_EQ(KoTest::readFile(path), original);

    // The same file with Windows line ends reads the same.
    std::string crlf;
    // Both branches are std::string, as the conditional operator needs a common type.
    for (char c : original) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
    KoTest::writeFile(dir.path() / "crlf.ini", crlf);
    Ko::Config fromCrlf;
    fromCrlf.load((dir.path() / "crlf.ini").string(), sink.errors, sink.progress);
    EXPECT_EQ(saveToString(fromCrlf), original);
    // The sink is shared by both loads and the save, so this covers all three.
    EXPECT_EQ(sink.errors.getNum(), 0u);
}

TEST(IniFile, ProgressRunsOverTheStream) {
    Sink sink;
    std::vector<double> seen;
    sink.progress.sigUpdate.connect(
        [&](const Ko::Progress::SigUpdateData&) { seen.push_back(sink.progress.get().back().value); });
    Ko::Config config;
    std::istringstream in("[s]\nk=1\n");
    in.seekg(3); // the stream is read from its beginning anyway
    config.load(in, "p.ini", sink.errors, sink.progress);
    // The text has 8 bytes: 0 at the start, 4/8 once "[s]\n" is consumed, and 1 at the end.
    EXPECT_EQ(seen, (std::vector<double>{0.0, 4.0 / 8.0, 1.0}));
    EXPECT_EQ(config.getInt("s", "k"), 1);
}

// ---- failures ---------------------------------------------------------------------------

namespace {

// Hands out `data`, then fails hard (a read error of the device).
class FailingInBuf : public std::streambuf {
public:
    explicit FailingInBuf(std::string data) : data_(std::move(data)) {
        // The read area points into the member, not into the parameter, which has been moved from.
        // The buffer must therefore stay where it was built.
        setg(data_.data(), data_.data(), data_.data() + data_.size());
    }

protected:
    // Called once the data is used up. Returning eof would pass for a normal end of file; the
    // exception makes the istream set its bad bit instead.
    int_type underflow() override { throw std::runtime_error("device error"); }

private:
    std::string data_;
};

// Takes `room` bytes, then refuses every further byte (a full disk).
class FullOutBuf : public std::streambuf {
public:
    explicit FullOutBuf(std::size_t room) : room_(room) {}
    std::string written;

protected:
    // No write area is ever set, so each byte written arrives here. A call with eof carries no
    // byte and is answered with success; a refused byte returns eof, which makes the stream set
    // its bad bit.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        if (written.size() >= room_) return traits_type::eof();
        written += traits_type::to_char_type(c);
        return c;
    }

private:
    std::size_t room_;
};

} // namespace

TEST(IniFile, ReadFailureIsReportedAndKeepsWhatWasRead) {
    // The error strikes once in the middle of an entry and once where a continuation line is due.
    for (const std::string text : {"[s]\nk=1\nj=2", "[s]\nk=1\nj=a\\\n"}) {
        FailingInBuf buf(text);
        std::istream in(&buf);
        Sink sink;
        Ko::Config config;
        config.load(in, "dev.ini", sink.errors, sink.progress);
        ASSERT_EQ(sink.reported.size(), 1u);
        // rfind from position 0 tests for a prefix; the rest of the message is left open.
        EXPECT_EQ(sink.reported[0].text.rfind("Cannot load file 'dev.ini'!", 0), 0u) << sink.reported[0].text;
        EXPECT_EQ(config.getInt("s", "k"), 1);
    }
}

TEST(IniFile, WriteFailureIsReported) {
    Ko::Config config;
    // Makes 170 bytes of output (10 for the section line, 70 for key0 to key9, 90 for key10 to
    // key19), far more than the 30 the buffer takes.
    for (int i = 0; i < 20; ++i) config.set("section", ("key" + std::to_string(i)).c_str(), i);
    for (bool raising : {false, true}) {
        FullOutBuf buf(30);
        std::ostream out(&buf);
        // With this mask the stream throws on failure instead of only setting its state. Both ways
        // have to end in one report and no exception from save().
        if (raising) out.exceptions(std::ios::badbit | std::ios::failbit);
        Sink sink;
        config.save(out, "full.ini", sink.errors, sink.progress);
        ASSERT_EQ(sink.reported.size(), 1u) << raising;
        EXPECT_EQ(sink.reported[0].text.rfind("Cannot save file 'full.ini'!", 0), 0u);
    }
}

TEST(IniFile, MissingFileThrowsAndChangesNothing) {
    TempDir dir;
    Ko::Config config;
    config.set("s", "k", 1);
    Sink sink;
    // A file that cannot be opened throws, unlike a failure while reading, which is reported to
    // the error list.
    EXPECT_THROW(config.load((dir.path() / "none.ini").string(), sink.errors, sink.progress), Ko::ErrorOpenFile);
    EXPECT_THROW(config.save((dir.path() / "no" / "dir.ini").string(), sink.errors, sink.progress), Ko::ErrorOpenFile);
    EXPECT_EQ(saveToString(config), "[s]\nk=1\n");
    EXPECT_FALSE(fs::exists(dir.path() / "no"));

    // A directory opens but cannot be read: a load error, not a crash.
    config.load(dir.path().string(), sink.errors, sink.progress);
    // The sink is the one used above, so a count of 1 also shows that the two thrown errors were
    // not reported as well.
    ASSERT_EQ(sink.reported.size(), 1u);
    EXPECT_EQ(sink.reported[0].text.rfind("Cannot load file '" + dir.path().string() + "'!", 0), 0u);
    EXPECT_EQ(saveToString(config), "[s]\nk=1\n");
}

TEST(IniFile, FifosAndHugeFilesAreLoadErrors) {
    // Neither blocks nor allocates: both are refused on the opened file.
    TempDir dir;
    const std::string fifo = (dir.path() / "fifo.ini").string();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = dir.path() / "huge.ini";
    // The temporary stream is closed at the end of the statement, before the file is resized. The
    // valid "k=2" at the front would show up in the config if any of the file were loaded.
    std::ofstream(huge) << "[s]\nk=2\n";
    // Grows the file with zero bytes to 65 MiB (65 * 1048576 = 68157440 bytes).
    fs::resize_file(huge, std::uintmax_t(65) << 20);
    for (const std::string& path : {fifo, huge.string()}) {
        SCOPED_TRACE(path);
        Ko::Config config;
        config.set("s", "k", 1);
        Sink sink;
        config.load(path, sink.errors, sink.progress);
        ASSERT_EQ(sink.reported.size(), 1u);
        EXPECT_EQ(sink.reported[0].text.rfind("Cannot load file '" + path + "'!", 0), 0u);
        EXPECT_EQ(saveToString(config), "[s]\nk=1\n");
    }
}

TEST(IniFile, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    const fs::path path = dir.path() / "player.ini";
    KoTest::writeFile(path, "[old]\nk=1\n");
    Ko::Config config;
    // Five sections give the save enough progress updates to reach the third one, where the slot
    // throws.
    for (int i = 0; i < 5; ++i) config.set(("s" + std::to_string(i)).c_str(), "k", i);

    // A progress slot that cancels half-way: the save stops with Ko::Abort.
    Sink sink;
    int calls = 0;
    sink.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        if (++calls == 3) throw Ko::Abort();
    });
    EXPECT_THROW(config.save(path.string(), sink.errors, sink.progress), Ko::Abort);
    EXPECT_EQ(KoTest::readFile(path), "[old]\nk=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1); // no temporary left

    // Without the cancel the new configuration replaces the old one.
    Sink ok;
    // The fresh sink has no slot that cancels.
    config.save(path.string(), ok.errors, ok.progress);
    EXPECT_EQ(KoTest::readFile(path), saveToString(config));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(IniFile, AbortWhileLoadingKeepsWhatWasRead) {
    Sink sink;
    int calls = 0;
    sink.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        // The third update comes after "k=1" is stored and before "j=2" is, so "k" is found below
        // and "j" is not.
        if (++calls == 3) throw Ko::Abort();
    });
    Ko::Config config;
    std::istringstream in("[s]\nk=1\nj=2\n");
    EXPECT_THROW(config.load(in, "a.ini", sink.errors, sink.progress), Ko::Abort);
    EXPECT_EQ(config.getInt("s", "k"), 1);
    EXPECT_THROW(config.getInt("s", "j"), Ko::ErrorConfigEntry);
}
