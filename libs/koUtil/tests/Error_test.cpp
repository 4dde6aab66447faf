/*
 * Pins down the texts, members and class relations of the Ko error types. An error looks up its
 * message and fills in the arguments while it is constructed, and text holds the result;
 * getFullText adds the file position for file errors, and log sends that to a Ko::Log.
 * Translations and errno are process-wide or thread-wide state that feeds into the texts, so the
 * tests set them before constructing an error and reset them afterwards.
 */
#include <koUtil/Error.h>
#include <koUtil/Log.h>
#include <koUtil/Prop.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The translation table is shared by the whole process. Clearing it before a test gives the
// English texts, and clearing it afterwards keeps added translations from leaking into other
// tests.
class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override { Ko::LocTextDB::clear(); }
    void TearDown() override { Ko::LocTextDB::clear(); }
};

// Holds a copy of the composed text, because the error in each row is a temporary that is gone
// once the row is built.
struct TextCase {
    std::string name;
    std::string text;
    std::string expected;
};

TEST_F(ErrorTest, ComposedTexts) {
    // File errors such as ErrorFileSyntax keep the file name out of text, whereas ErrorOpenFile
    // and its siblings build it in. Arguments are inserted as they are: a file name containing %1
    // is not expanded a second time. A std::string given to ErrorOutOfRange is taken as the whole
    // message, so "idx" does not become "Value idx out of range!". The largest 32-bit and 64-bit
    // numbers guard against a narrower or signed conversion.
    const TextCase cases[] = {
        {"Error()", Ko::Error().text, ""},
        {"Error(text)", Ko::Error("x").text, "x"},
        {"Abort()", Ko::Abort().text, "User abort."},
        {"Abort(text)", Ko::Abort("stop").text, "stop"},
        {"Errors(3)", Ko::Errors(3).text, "3 previous errors!"},
        {"Errors(max)", Ko::Errors(4294967295u).text, "4294967295 previous errors!"},
        {"ErrorBadAlloc()", Ko::ErrorBadAlloc().text, "Out of memory!"},
        {"ErrorBadAlloc(text)", Ko::ErrorBadAlloc("heap").text, "heap"},
        {"ErrorOutOfRange()", Ko::ErrorOutOfRange().text, "Out of range!"},
        {"ErrorOutOfRange(text)", Ko::ErrorOutOfRange(std::string("idx")).text, "idx"},
        {"ErrorOutOfRange(value)", Ko::ErrorOutOfRange(12).text, "Value 12 out of range!"},
        {"ErrorOutOfRange(value, low, high)", Ko::ErrorOutOfRange(-5, 0, 10u).text, "Value -5 out of range [0, 10]!"},
        {"ErrorOutOfRange(real)", Ko::ErrorOutOfRange(1.5, 0.0, 1.0).text, "Value 1.5 out of range [0, 1]!"},
        {"ErrorConfig(text)", Ko::ErrorConfig("cfg").text, "cfg"},
        {"ErrorConfigSection", Ko::ErrorConfigSection("view").text, "Config. section [view] not found!"},
        {"ErrorConfigEntry", Ko::ErrorConfigEntry("view", "size").text,
         "Config. entry size not found in section [view]!"},
        {"ErrorConfigTypeMismatch", Ko::ErrorConfigTypeMismatch("view", "size").text,
         "Type mismatch in access to config. section [view] entry size!"},
        {"ErrorBinaryDecode()", Ko::ErrorBinaryDecode().text, "Corrupt binary data!"},
        {"ErrorBinaryDecode(17)", Ko::ErrorBinaryDecode(17).text, "Corrupt binary data! (Offset: 17)"},
        {"ErrorBinaryDecode(2^64-1)", Ko::ErrorBinaryDecode(18446744073709551615ull).text,
         "Corrupt binary data! (Offset: 18446744073709551615)"},
        {"ErrorOpenFile(f)", Ko::ErrorOpenFile("a b.txt").text, "Cannot open file 'a b.txt'!"},
        {"ErrorOpenFile(f, t)", Ko::ErrorOpenFile("x", "denied").text, "Cannot open file 'x'!\ndenied"},
        {"ErrorLoadFile(f)", Ko::ErrorLoadFile("x").text, "Cannot load file 'x'!"},
        {"ErrorLoadFile(f, t)", Ko::ErrorLoadFile("x", "bad").text, "Cannot load file 'x'!\nbad"},
        {"ErrorSaveFile(f)", Ko::ErrorSaveFile("x").text, "Cannot save file 'x'!"},
        {"ErrorSaveFile(f, t)", Ko::ErrorSaveFile("x", "full").text, "Cannot save file 'x'!\nfull"},
        {"file name kept as given", Ko::ErrorOpenFile("C:\\dir\\%1.ini").text, "Cannot open file 'C:\\dir\\%1.ini'!"},
        {"ErrorFile(text)", Ko::ErrorFile("t").text, "t"},
        {"ErrorFilePrematureEOF(f)", Ko::ErrorFilePrematureEOF("a.ini").text, "Premature end of file!"},
        {"ErrorFileSyntax(f)", Ko::ErrorFileSyntax("a.ini").text, "Wrong syntax!"},
        {"ErrorFileSyntax(f, t)", Ko::ErrorFileSyntax("a.ini", "Bad").text, "Bad"},
        {"ErrorFileSyntax(pos)", Ko::ErrorFileSyntax(Ko::FilePos()).text, "Wrong syntax!"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST_F(ErrorTest, KeptMembers) {
    EXPECT_EQ(Ko::Errors(7).num, 7u);
    // Without an argument the offset reads 0, and the text leaves out the offset part.
    EXPECT_EQ(Ko::ErrorBinaryDecode().offset, 0u);
    EXPECT_EQ(Ko::ErrorBinaryDecode(17).offset, 17u);
    const Ko::ErrorConfigEntry entry("view", "size");
    EXPECT_EQ(entry.section, "view");
    EXPECT_EQ(entry.entry, "size");
    const Ko::ErrorConfigTypeMismatch mismatch("s", "e");
    EXPECT_EQ(mismatch.section, "s");
    EXPECT_EQ(mismatch.entry, "e");
    EXPECT_EQ(Ko::ErrorConfigSection("view").section, "view");
    const Ko::ErrorSystem sys(-3);
    EXPECT_EQ(sys.errNo, -3);
}

TEST_F(ErrorTest, PropLockedRefusesAWriteAndNamesTheProperty) {
    Ko::Object owner;
    Ko::PropT<int> prop(owner, 1);
    // The slot runs before the new value is stored, so throwing from it vetoes the write and the
    // property still holds 1 at the end.
    prop.sigCanSet.connect([&](const Ko::PropT<int>::SigCanSetData&) { throw Ko::ErrorPropLocked(prop); });
    try {
        prop.set(2);
        // Reached only if set returns normally; without it a missing exception would go unnoticed.
        FAIL() << "the write was not refused";
    } catch (const Ko::ErrorPropLocked& e) {
        // The error points at the property itself, not at a copy.
        EXPECT_EQ(e.prop, &prop);
        EXPECT_EQ(e.text, "Illegal write access to locked property!");
    }
    EXPECT_EQ(prop.get(), 1);
}

TEST_F(ErrorTest, CopiesKeepTextAndMembers) {
    const Ko::ErrorBinaryDecode original(5);
    const Ko::ErrorBinaryDecode copy(original);
    EXPECT_EQ(copy.text, original.text);
    EXPECT_EQ(copy.offset, 5u);
    try {
        // Throwing copies the object with its full type, and catching by reference avoids slicing,
        // so the handler for the base class can still get back to ErrorBinaryDecode.
        throw original;
    } catch (const Ko::Error& e) {
        EXPECT_EQ(e.getFullText(), "Corrupt binary data! (Offset: 5)");
        EXPECT_NE(dynamic_cast<const Ko::ErrorBinaryDecode*>(&e), nullptr);
    }
}

TEST_F(ErrorTest, CheckErrNoForms) {
    // With errno at 0 there is no reason to report, so the text ends after the first line.
    errno = 0;
    EXPECT_EQ(Ko::ErrorOpenFile("f", Ko::CheckErrNo).text, "Cannot open file 'f'!");
    EXPECT_EQ(Ko::ErrorLoadFile("f", Ko::CheckErrNo).text, "Cannot load file 'f'!");
    EXPECT_EQ(Ko::ErrorSaveFile("f", Ko::CheckErrNo).text, "Cannot save file 'f'!");

    // Copied into a string because a later strerror call may overwrite the buffer it returns.
    const std::string noent = std::strerror(ENOENT);
    errno = ENOENT;
    EXPECT_EQ(Ko::ErrorOpenFile("f", Ko::CheckErrNo).text, "Cannot open file 'f'!\n" + noent);
    // The constructors must leave errno alone: it is set once here, and the two that follow still
    // need to find ENOENT.
    EXPECT_EQ(errno, ENOENT); // read, not reset
    EXPECT_EQ(Ko::ErrorLoadFile("f", Ko::CheckErrNo).text, "Cannot load file 'f'!\n" + noent);
    EXPECT_EQ(Ko::ErrorSaveFile("f", Ko::CheckErrNo).text, "Cannot save file 'f'!\n" + noent);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
}

TEST_F(ErrorTest, SystemErrors) {
    const std::string acces = std::strerror(EACCES);
    // The system's wording differs between platforms, so the expected text is put together from
    // strerror instead of being spelled out.
    EXPECT_EQ(Ko::ErrorSystem(EACCES).text, "System error " + std::to_string(EACCES) + ": " + acces + "!");
    EXPECT_EQ(Ko::ErrorSystem("Cannot lock", EACCES).text,
              "Cannot lock\n(System error " + std::to_string(EACCES) + ": " + acces + ")");
    // Negative numbers carry their minus sign.
    EXPECT_EQ(Ko::ErrorSystem(-1).text.rfind("System error -1: ", 0), 0u);

    errno = ENOENT;
    // Given a text but no number, the error takes errno at construction and keeps it in errNo.
    const Ko::ErrorSystem last("Cannot stat");
    EXPECT_EQ(last.errNo, ENOENT);
    EXPECT_EQ(last.text, "Cannot stat\n(System error " + std::to_string(ENOENT) + ": " + std::strerror(ENOENT) + ")");
    errno = 0;
}

TEST_F(ErrorTest, TranslationHappensOnceAtConstruction) {
    // Built before the translations are added, so its text stays English; an error does not look
    // up its message again when the text is read.
    const Ko::Abort before;
    // The key is the complete literal, including the bracketed prefix. The prefix does not show up
    // in the composed text.
    Ko::LocTextDB::addTranslation("[Ko::Abort]User abort.", "Abbruch.");
    // The placeholder is filled in after the lookup, so the translation decides where the number
    // goes: offset 9 gives "Kaputt bei 9."
    Ko::LocTextDB::addTranslation("[Ko::ErrorBinaryDecodeOffs_1]Corrupt binary data! (Offset: %1)", "Kaputt bei %1.");
    EXPECT_EQ(before.text, "User abort.");
    EXPECT_EQ(Ko::Abort().text, "Abbruch.");
    EXPECT_EQ(Ko::ErrorBinaryDecode(9).text, "Kaputt bei 9.");
}

TEST_F(ErrorTest, FullTextOfFileErrors) {
    Ko::RefT<Ko::FilePath> ini(new Ko::FilePath("a.ini"));
    struct Case {
        std::string name;
        // Derived errors are sliced to ErrorFile when stored here. The rows still work because the
        // message was composed at construction and the position belongs to ErrorFile.
        Ko::ErrorFile error;
        std::string expected;
    };
    const Case cases[] = {
        {"text alone", Ko::ErrorFile("Bad value"), "Bad value"},
        {"file, line 0", Ko::ErrorFile("a.ini", "Bad value"), "In file 'a.ini': Bad value"},
        {"file, line, col", Ko::ErrorFile(Ko::FilePos(ini, 3, 7), "Bad value"),
         "In file 'a.ini', line 3, col 7: Bad value"},
        {"line without file", Ko::ErrorFile(Ko::FilePos({}, 3, 7), "Bad value"), "In line 3, col 7: Bad value"},
        {"empty file name", Ko::ErrorFile("", "Bad value"), "Bad value"},
        {"premature EOF", Ko::ErrorFilePrematureEOF(Ko::FilePos(ini, 4, 1)),
         "In file 'a.ini', line 4, col 1: Premature end of file!"},
        {"syntax", Ko::ErrorFileSyntax("b.xml"), "In file 'b.xml': Wrong syntax!"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.error.getFullText(), c.expected) << c.name;
}

TEST_F(ErrorTest, FileErrorFromNameHoldsItsOwnPath) {
    const Ko::ErrorFile err("a.ini", "x");
    // The constructor taking a name creates a FilePath of its own and leaves line and column at 0,
    // which getFullText treats as unknown. An error made from a text alone has a null file, so
    // code that reads the path must check for it.
    ASSERT_NE(err.pos.file.get(), nullptr);
    EXPECT_EQ(err.pos.file.get()->path, "a.ini");
    EXPECT_EQ(err.pos.line, 0u);
    EXPECT_EQ(err.pos.col, 0u);
    EXPECT_EQ(Ko::ErrorFile("x").pos.file.get(), nullptr);
    // The copy shares the file name.
    const Ko::ErrorFile copy(err);
    // Comparing the pointers shows that copying an error does not duplicate the path object.
    EXPECT_EQ(copy.pos.file.get(), err.pos.file.get());
}

TEST_F(ErrorTest, HandlerForFileErrors) {
    // Tells whether a handler for ErrorFile gets the exception. That handler has to stand before
    // the one for Error, which would otherwise catch file errors as well. The parameter is generic
    // because each lambda passed in has its own type.
    auto caughtAsFileError = [](auto thrower) {
        try {
            thrower();
        } catch (const Ko::ErrorFile&) {
            return true;
        } catch (const Ko::Error&) {
            return false;
        }
        // Reached when nothing was thrown, which counts as not caught.
        return false;
    };
    EXPECT_TRUE(caughtAsFileError([] { throw Ko::ErrorFileSyntax("a"); }));
    EXPECT_TRUE(caughtAsFileError([] { throw Ko::ErrorFilePrematureEOF("a"); }));
    // Failing to open, load or save is not an ErrorFile: these errors concern the file as a whole
    // and carry no position, so a handler for ErrorFile lets them pass.
    EXPECT_FALSE(caughtAsFileError([] { throw Ko::ErrorOpenFile("a"); }));
    EXPECT_FALSE(caughtAsFileError([] { throw Ko::ErrorLoadFile("a"); }));
    EXPECT_FALSE(caughtAsFileError([] { throw Ko::ErrorSaveFile("a"); }));
}

// A snapshot of one logged message, taken while the signal runs. isFileMsg is kept separately
// because a plain message also gets a default position here, and the position alone could not tell
// the two apart.
struct Captured {
    Ko::LogLevel level;
    std::string text;
    bool isFileMsg;
    Ko::FilePos pos;
};

TEST_F(ErrorTest, LogPassesTextOrFileMessage) {
    Ko::Log log;
    std::vector<Captured> got;
    log.sigAdd.connect([&](const Ko::Log::SigAddData& d) {
        // Casting the address yields null for a plain message, where casting the reference would
        // throw.
        const auto* fileMsg = dynamic_cast<const Ko::FileLogMsg*>(&d.msg);
        got.push_back({d.msg.level, d.msg.text, fileMsg != nullptr, fileMsg ? fileMsg->pos : Ko::FilePos()});
    });

    // The level is the caller's choice and reaches the log unchanged, here a warning.
    Ko::ErrorOpenFile("x").log(log, Ko::LogLevelWarn);
    Ko::RefT<Ko::FilePath> ini(new Ko::FilePath("a.ini"));
    // A file error logs its full text and hands over the position as data too, so a listener need
    // not parse it out of the text.
    Ko::ErrorFile(Ko::FilePos(ini, 3, 7), "Bad value").log(log, Ko::LogLevelError);

    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].level, Ko::LogLevelWarn);
    EXPECT_EQ(got[0].text, "Cannot open file 'x'!");
    EXPECT_FALSE(got[0].isFileMsg);
    EXPECT_EQ(got[1].level, Ko::LogLevelError);
    EXPECT_EQ(got[1].text, "In file 'a.ini', line 3, col 7: Bad value");
    EXPECT_TRUE(got[1].isFileMsg);
    // The message refers to the same path object that the error was built with.
    EXPECT_EQ(got[1].pos.file.get(), ini.get());
    EXPECT_EQ(got[1].pos.line, 3u);
    EXPECT_EQ(got[1].pos.col, 7u);
}

// Compares the raw constants without any lookup, so it does not need the fixture that clears the
// translations.
TEST(ErrorLiterals, Exported) {
    struct Case {
        const char* constant;
        const char* literal;
    };
    // These strings serve as translation keys, so changing a single character, even in the prefix,
    // would leave existing translations unmatched. Placeholders are numbered by argument, not by
    // place in the sentence: in ErrorConfigSection_1_Entry_2 the entry, %2, comes before the
    // section, %1, so "view" and "size" give "entry size not found in section [view]".
    const Case cases[] = {
        {Ko::_Abort, "[Ko::Abort]User abort."},
        {Ko::_ErrorAbort, "[Ko::ErrorAbort]Abort due to previous errors!"},
        {Ko::_ErrorBinaryDecode, "[Ko::ErrorBinaryDecode]Corrupt binary data!"},
        {Ko::_ErrorBinaryDecodeOffs_1, "[Ko::ErrorBinaryDecodeOffs_1]Corrupt binary data! (Offset: %1)"},
        {Ko::_ErrorConfigSection_1, "[Ko::ErrorConfigSection_1]Config. section [%1] not found!"},
        {Ko::_ErrorConfigSection_1_Entry_2,
         "[Ko::ErrorConfigSection_1_Entry_2]Config. entry %2 not found in section [%1]!"},
        {Ko::_ErrorConfigTypeMismatchSection_1_Entry_2,
         "[Ko::ErrorConfigTypeMismatchSection_1_Entry_2]Type mismatch in access to config. section [%1] entry %2!"},
        {Ko::_ErrorFileFilePath_1_Text_2, "[Ko::ErrorFileFilePath_1_Text_2]In file '%1': %2"},
        {Ko::_ErrorFileFilePos_1_Text_2, "[Ko::ErrorFileFilePos_1_Text_2]In %1: %2"},
        {Ko::_ErrorFilePrematureEOF, "[Ko::ErrorFilePrematureEOF]Premature end of file!"},
        {Ko::_ErrorFileSyntax, "[Ko::ErrorFileSyntax]Wrong syntax!"},
        {Ko::_ErrorLoadFile_1, "[Ko::ErrorLoadFile_1]Cannot load file '%1'!"},
        {Ko::_ErrorLoadFile_1_2, "[Ko::ErrorLoadFile_1_2]Cannot load file '%1'!\n%2"},
        {Ko::_ErrorNoAssign, "[Ko::ErrorNoAssign]Assignment (=) expected!"},
        {Ko::_ErrorNoRBracket, "[Ko::ErrorNoRBracket]Right bracket (]) expected!"},
        {Ko::_ErrorOpenFile_1, "[Ko::ErrorOpenFile_1]Cannot open file '%1'!"},
        {Ko::_ErrorOpenFile_1_2, "[Ko::ErrorOpenFile_1_2]Cannot open file '%1'!\n%2"},
        {Ko::_ErrorOutOfMemory, "[Ko::ErrorOutOfMemory]Out of memory!"},
        {Ko::_ErrorOutOfRange, "[Ko::ErrorOutOfRange]Out of range!"},
        {Ko::_ErrorPropLocked, "[Ko::ErrorPropLocked]Illegal write access to locked property!"},
        {Ko::_ErrorSaveFile_1, "[Ko::ErrorSaveFile_1]Cannot save file '%1'!"},
        {Ko::_ErrorSaveFile_1_2, "[Ko::ErrorSaveFile_1_2]Cannot save file '%1'!\n%2"},
        {Ko::_ErrorSpawnDupStdErr, "[Ko::ErrorSpawnDupStdErr]Cannot redirect standard error!"},
        {Ko::_ErrorSpawnDupStdOut, "[Ko::ErrorSpawnDupStdOut]Cannot redirect standard output!"},
        {Ko::_ErrorSpawnPipe, "[Ko::ErrorSpawnPipe]Cannot create pipe!"},
        {Ko::_ErrorSpawnWhatCmd_1_Error_2, "[Ko::ErrorSpawnWhatCmd_1_Error_2]Execution of '%1' failed!\n%2"},
        {Ko::_ErrorSystemErrno_1_2, "[Ko::ErrorSystemErrno_1_2]System error %1: %2!"},
        {Ko::_ErrorSystem_1_Errno_2_3, "[Ko::ErrorSystem_1_Errno_2_3]%1\n(System error %2: %3)"},
        {Ko::_ErrorUnknown, "[Ko::ErrorUnknown]Unspecific system error!"},
        {Ko::_Error_1_OutOfRange, "[Ko::Error_1_OutOfRange]Value %1 out of range!"},
        {Ko::_Error_1_OutOfRange_2_3, "[Ko::Error_1_OutOfRange_2_3]Value %1 out of range [%2, %3]!"},
        {Ko::_Errors_1, "[Ko::Errors_1]%1 previous errors!"},
        {Ko::_MathErrorDomainWhat, "[Ko::MathErrorDomainWhat]Domain error!"},
    };
    // Compares the characters; comparing the pointers would depend on whether equal literals share
    // storage.
    for (const Case& c : cases) EXPECT_STREQ(c.constant, c.literal);
}

} // namespace
