#include <koUtil/FilePos.h>
#include <koUtil/LocText.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

namespace {

Ko::RefT<Ko::FilePath> path(const char* name) { return Ko::RefT<Ko::FilePath>(new Ko::FilePath(name)); }

struct UpdateCase {
    const char* name;
    std::string text; // may hold zero bytes: passed with its length
    std::uint32_t line, col;
};

TEST(FilePosTest, MoveTakesTheFileAndLeavesADefaultPosition) {
    Ko::FilePos from(path("a.ini"), 3, 7);
    // The address is taken before the move, since the source no longer leads to the file
    // afterwards.
    const Ko::Class* file = from.file.getClass();
    Ko::FilePos to(std::move(from));
    EXPECT_EQ(to.file.getClass(), file);
    EXPECT_EQ(to.line, 3u);
    EXPECT_EQ(to.col, 7u);
    // The source reads and counts as a position of nothing, and is usable.
    EXPECT_FALSE(from.file);
    EXPECT_EQ(from.line, 0u);
    EXPECT_EQ(from.col, 0u);
    EXPECT_EQ(from.getLocText(), Ko::FilePos().getLocText());
    from.update("ab");
    EXPECT_EQ(from.col, 2u);

    Ko::FilePos other(path("b.ini"), 1, 1);
    other = std::move(to);
    EXPECT_EQ(other.file.getClass(), file);
    EXPECT_EQ(other.line, 3u);
    EXPECT_FALSE(to.file);
    EXPECT_EQ(to.line, 0u);
    EXPECT_EQ(to.col, 0u);
}

TEST(FilePosTest, UpdateByBytes) {
    using namespace std::string_literals;
    const UpdateCase cases[] = {
        {"printable, tab, CR before LF", "ab\tc\r\nxy", 2, 2},
        {"line feed resets the column", "abc\n", 2, 0},
        {"two line feeds", "\n\n", 3, 0},
        {"control codes do not move", "\a\v\f\r\x01\x1f", 1, 0},
        {"backspace steps back", "abc\b", 1, 2},
        {"backspace at the line start stays at 0", "\b", 1, 0},
        {"backspaces beyond the line start", "a\b\b\bb", 1, 1},
        {"backspace after a line feed", "abc\n\bx", 2, 1},
        {"zero bytes are control codes", "a\0b"s, 1, 2},
        {"every byte of UTF-8 counts", "\xc3\xa4", 1, 2},
        {"DEL and high bytes count", "\x7f\x80\xff", 1, 3},
    };
    for (const UpdateCase& c : cases) {
        Ko::FilePos pos({}, 1, 0);
        pos.update(c.text.data(), c.text.size());
        EXPECT_EQ(pos.line, c.line) << c.name;
        EXPECT_EQ(pos.col, c.col) << c.name;
    }
}

TEST(FilePosTest, UpdateUTF8CountsCharacters) {
    // The mixed text has five bytes but four characters, hence column 4. No text here holds a zero
    // byte, because the same text also goes through the C string form and the three forms have to
    // agree.
    const UpdateCase cases[] = {
        {"two-byte letter", "\xc3\xa4", 1, 1},        {"three-byte sign", "\xe2\x82\xac", 1, 1},
        {"four-byte sign", "\xf0\x9f\x98\x80", 1, 1}, {"mixed", "a\xc3\xa4\tb", 1, 4},
        {"line feed", "\xc3\xa4\n\xc3\xa4", 2, 1},    {"backspace at the line start", "\n\b\xc3\xa4", 2, 1},
    };
    for (const UpdateCase& c : cases) {
        Ko::FilePos bySize({}, 1, 0);
        bySize.updateUTF8(c.text.data(), c.text.size());
        Ko::FilePos byCString({}, 1, 0);
        byCString.updateUTF8(c.text.c_str());
        Ko::FilePos byString({}, 1, 0);
        byString.updateUTF8(c.text);
        for (const Ko::FilePos* pos : {&bySize, &byCString, &byString}) {
            EXPECT_EQ(pos->line, c.line) << c.name;
            EXPECT_EQ(pos->col, c.col) << c.name;
        }
    }
}

TEST(FilePosTest, CStringAndStringFormsStopAtZero) {
    using namespace std::string_literals;
    Ko::FilePos cstr({}, 1, 0);
    cstr.update("ab\ncd");
    EXPECT_EQ(cstr.line, 2u);
    EXPECT_EQ(cstr.col, 2u);
    Ko::FilePos str({}, 1, 0);
    // Five bytes go in and two count. The form with pointer and size behaves differently: it steps
    // over a zero byte and reads on.
    str.update("ab\0cd"s); // as its C string
    EXPECT_EQ(str.col, 2u);
}

TEST(FilePosTest, NothingToConsumeLeavesThePosition) {
    Ko::FilePos pos({}, 5, 9);
    // The cast selects the C string form among the overloads.
    pos.update(static_cast<const char*>(nullptr));
    pos.update("");
    pos.update("xyz", 0);
    // A null pointer wins over the length beside it: nothing may be read.
    pos.update(nullptr, 3);
    pos.updateUTF8(static_cast<const char*>(nullptr));
    pos.updateUTF8(nullptr, 3);
    pos.updateUTF8("xyz", 0);
    EXPECT_EQ(pos.line, 5u);
    EXPECT_EQ(pos.col, 9u);
}

TEST(FilePosTest, UpdateByCharacterCode) {
    struct Case {
        std::uint32_t ch;
        std::uint32_t line, col;
    };
    // From column 3 a counted character gives 4, a control code 3 and a backspace 2. The low byte
    // of 0x10a is 0x0a, so a code narrowed to a byte would wrongly start a line.
    const Case cases[] = {
        {'a', 1, 4}, {'\t', 1, 4}, {'\n', 2, 0},   {'\r', 1, 3},     {'\b', 1, 2},
        {0, 1, 3},   {0xe4, 1, 4}, {0x20ac, 1, 4}, {0x10ffff, 1, 4}, {0x10a, 1, 4}, // 0x10a is not a line feed
    };
    for (const Case& c : cases) {
        Ko::FilePos pos({}, 1, 3);
        pos.update(c.ch);
        EXPECT_EQ(pos.line, c.line) << c.ch;
        EXPECT_EQ(pos.col, c.col) << c.ch;
    }
    Ko::FilePos atStart({}, 1, 0);
    // The column is unsigned: a step back from 0 without a check would wrap to 4294967295.
    atStart.update(std::uint32_t('\b'));
    EXPECT_EQ(atStart.col, 0u);
}

class FilePosTextTest : public ::testing::Test {
protected:
    // A translation left by an earlier test would change the English texts expected here, so the
    // database is emptied on both sides of a test.
    void SetUp() override { Ko::LocTextDB::clear(); }
    void TearDown() override { Ko::LocTextDB::clear(); }
};

TEST_F(FilePosTextTest, Texts) {
    struct Case {
        const char* name;
        Ko::FilePos pos;
        const char* expected;
    };
    const Case cases[] = {
        {"file, line 0", Ko::FilePos(path("a.ini"), 0, 5), "file 'a.ini'"},
        {"file, line, col", Ko::FilePos(path("a.ini"), 3, 7), "file 'a.ini', line 3, col 7"},
        {"line without file", Ko::FilePos({}, 3, 7), "line 3, col 7"},
        {"neither", Ko::FilePos(), ""},
        {"empty path counts as no file", Ko::FilePos(path(""), 3, 7), "line 3, col 7"},
        {"empty path, line 0", Ko::FilePos(path(""), 0, 0), ""},
        {"largest numbers", Ko::FilePos({}, 4294967295u, 4294967295u), "line 4294967295, col 4294967295"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.pos.getLocText(), c.expected) << c.name;
}

TEST_F(FilePosTextTest, TranslatedText) {
    // The key is the complete message string, with its id in brackets; the checks below pin these
    // strings, as a changed one would no longer meet its translation.
    Ko::LocTextDB::addTranslation("[Ko::FilePosFile_1_Line_2_Col_3]file '%1', line %2, col %3",
                                  "Datei '%1', Zeile %2, Spalte %3");
    EXPECT_EQ(Ko::FilePos(path("a.ini"), 3, 7).getLocText(), "Datei 'a.ini', Zeile 3, Spalte 7");
    EXPECT_STREQ(Ko::_FilePosFile_1, "[Ko::FilePosFile_1]file '%1'");
    EXPECT_STREQ(Ko::_FilePosFile_1_Line_2_Col_3, "[Ko::FilePosFile_1_Line_2_Col_3]file '%1', line %2, col %3");
    EXPECT_STREQ(Ko::_FilePosLine_1_Col_2, "[Ko::FilePosLine_1_Col_2]line %1, col %2");
}

TEST(FilePosTest, CopiesShareTheFile) {
    Ko::RefT<Ko::FilePath> file = path("a.ini");
    Ko::FilePos a(file, 2, 3);
    Ko::FilePos b(a);
    Ko::FilePos c;
    c = a;
    // Equal addresses show that a copy takes a further reference to the same path object and does
    // not duplicate it.
    EXPECT_EQ(b.file.get(), file.get());
    EXPECT_EQ(c.file.get(), file.get());
    EXPECT_EQ(c.line, 2u);
    EXPECT_EQ(c.col, 3u);
    // The name outlives the reader's own reference.
    file = Ko::RefT<Ko::FilePath>();
    EXPECT_EQ(a.file.get()->path, "a.ini");
}

} // namespace
