/*
 * Checks the path of a message from Ko::Log through its signal to the slots that receive it. The
 * fixture connects a slot that clones each message into a list, which the tests then inspect for
 * class, level, text and position. Other receivers are tried beside it: a stream printer, a stdout
 * printer and a counter, including what happens when either side of a connection ends first. Level
 * names and message texts go through the global translation table, so that is emptied around each
 * test.
 */
#include <koUtil/Error.h>
#include <koUtil/Log.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class LogTest : public ::testing::Test {
protected:
    // A translation left over from another test would change the level names and error texts
    // compared here.
    void SetUp() override {
        Ko::LocTextDB::clear();
        // The message is passed by reference and may be a temporary, as in log.add() below, so the
        // slot clones it.
        connection = log.sigAdd.connect([this](const Ko::Log::SigAddData& d) { kept.push_back(d.msg.clone()); });
    }
    void TearDown() override { Ko::LocTextDB::clear(); }

    Ko::Log log;
    std::vector<Ko::RefT<Ko::LogMsg>> kept; // a view keeps clones, never the emitted message
    Ko::Signal::Connection connection;
};

TEST_F(LogTest, LogAndAddPassTheMessage) {
    log.log(Ko::LogLevelWarn, "careful");
    log.add(Ko::LogMsg(Ko::LogLevelInfo, "note"));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].get()->level, Ko::LogLevelWarn);
    EXPECT_EQ(kept[0].get()->text, "careful");
    EXPECT_EQ(kept[1].get()->level, Ko::LogLevelInfo);
    EXPECT_EQ(kept[1].get()->text, "note");
    // A plain message must not arrive as a file message; the cast gives null for it.
    EXPECT_EQ(dynamic_cast<Ko::FileLogMsg*>(kept[0].get()), nullptr);
}

TEST_F(LogTest, ClearEmitsSigClear) {
    int clears = 0;
    log.sigClear.connect([&](const Ko::SigVoidData&) { ++clears; });
    log.clear();
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(kept.empty());
}

TEST_F(LogTest, FileLogMsgTexts) {
    Ko::RefT<Ko::FilePath> ini(new Ko::FilePath("a.ini"));
    struct Case {
        const char* name;
        Ko::FileLogMsg msg;
        const char* expected;
    };
    const Case cases[] = {
        {"file, line 0", Ko::FileLogMsg(Ko::LogLevelWarn, ini, "text"), "file 'a.ini': text"},
        {"position", Ko::FileLogMsg(Ko::LogLevelWarn, Ko::FilePos(ini, 3, 7), "Bad value"),
         "file 'a.ini', line 3, col 7: Bad value"},
        {"line without file", Ko::FileLogMsg(Ko::LogLevelWarn, Ko::FilePos({}, 2, 1), "t"), "line 2, col 1: t"},
        {"no file, no line", Ko::FileLogMsg(Ko::LogLevelWarn, Ko::FilePos(), "plain"), "plain"},
        {"no file reference", Ko::FileLogMsg(Ko::LogLevelWarn, Ko::RefT<Ko::FilePath>(), "plain"), "plain"},
        {"file error", Ko::FileLogMsg(Ko::LogLevelError, Ko::ErrorFile(Ko::FilePos(ini, 3, 7), "Bad value")),
         "In file 'a.ini', line 3, col 7: Bad value"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.msg.text, c.expected) << c.name;
}

TEST_F(LogTest, CloneKeepsClassLevelTextAndPosition) {
    Ko::RefT<Ko::FilePath> ini(new Ko::FilePath("a.ini"));
    const Ko::FileLogMsg msg(Ko::LogLevelFatal, Ko::FilePos(ini, 4, 2), "boom");
    Ko::RefT<Ko::LogMsg> copy = msg.clone();
    auto* fileCopy = dynamic_cast<Ko::FileLogMsg*>(copy.get());
    // Stops the test here if the class was lost, since the pointer is used below.
    ASSERT_NE(fileCopy, nullptr);
    EXPECT_NE(fileCopy, &msg);
    EXPECT_EQ(fileCopy->level, Ko::LogLevelFatal);
    EXPECT_EQ(fileCopy->text, msg.text);
    // The clone shares the path object with the original instead of copying it.
    EXPECT_EQ(fileCopy->pos.file.get(), ini.get());
    EXPECT_EQ(fileCopy->pos.line, 4u);
    EXPECT_EQ(fileCopy->pos.col, 2u);
    // The original lives on the stack, the clone on the heap, where its RefT can manage it.
    EXPECT_TRUE(fileCopy->isAllocated());

    const Ko::LogMsg plain(Ko::LogLevelInfo, "i");
    Ko::RefT<Ko::LogMsg> plainCopy = plain.clone();
    EXPECT_EQ(dynamic_cast<Ko::FileLogMsg*>(plainCopy.get()), nullptr);
    EXPECT_EQ(plainCopy.get()->text, "i");
}

TEST_F(LogTest, ErrorsLogThemselves) {
    Ko::RefT<Ko::FilePath> ini(new Ko::FilePath("a.ini"));
    // The level comes from the caller, not from the kind of error: a load error is logged as
    // information here.
    Ko::ErrorLoadFile("x").log(log, Ko::LogLevelInfo);
    Ko::ErrorFileSyntax(Ko::FilePos(ini, 1, 2)).log(log, Ko::LogLevelError);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].get()->level, Ko::LogLevelInfo);
    EXPECT_EQ(kept[0].get()->text, "Cannot load file 'x'!");
    auto* fileMsg = dynamic_cast<Ko::FileLogMsg*>(kept[1].get());
    ASSERT_NE(fileMsg, nullptr);
    EXPECT_EQ(fileMsg->text, "In file 'a.ini', line 1, col 2: Wrong syntax!");
    EXPECT_EQ(fileMsg->pos.line, 1u);
}

TEST_F(LogTest, LevelNames) {
    struct Case {
        Ko::LogLevel level;
        const char* name;
        const char* literal;
    };
    const Case cases[] = {
        {Ko::LogLevelFatal, "FATAL", Ko::_LogLevelFatal},
        {Ko::LogLevelError, "ERROR", Ko::_LogLevelError},
        {Ko::LogLevelWarn, "WARNING", Ko::_LogLevelWarn},
        {Ko::LogLevelInfo, "INFO", Ko::_LogLevelInfo},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Ko::getLocText(c.level), c.name);
        // The key uses the short name of the level and the default text the displayed one, for
        // example "[Ko::LogLevel" + "Warn]" + "WARNING".
        EXPECT_EQ(std::string(c.literal), std::string("[Ko::LogLevel") +
                                              (c.level == Ko::LogLevelFatal   ? "Fatal]"
                                               : c.level == Ko::LogLevelError ? "Error]"
                                               : c.level == Ko::LogLevelWarn  ? "Warn]"
                                                                              : "Info]") +
                                              c.name);
    }
    // Numbers grow as severity falls, from 0 for fatal to 3 for information.
    EXPECT_EQ(int(Ko::LogLevelFatal), 0);
    EXPECT_EQ(int(Ko::LogLevelInfo), 3);
    // A value outside the enumeration gives an empty text, not a null pointer or a read past a
    // table.
    EXPECT_STREQ(Ko::getLocText(static_cast<Ko::LogLevel>(7)), "");
    // Has to follow the loop above, which still expects "ERROR".
    Ko::LocTextDB::addTranslation("[Ko::LogLevelError]ERROR", "FEHLER");
    EXPECT_STREQ(Ko::getLocText(Ko::LogLevelError), "FEHLER");
    EXPECT_STREQ(Ko::_LogLogLevel_1_Text_2, "[Ko::LogLogLevel_1_Text_2]%1: %2");
    EXPECT_STREQ(Ko::_FileLogMsgFilePos_1_Text_2, "[Ko::FileLogMsgFilePos_1_Text_2]%1: %2");
}

TEST_F(LogTest, StreamPrinter) {
    std::ostringstream os;
    Ko::Signal::Connection printer = Ko::connectStreamToLog(log, os);
    EXPECT_TRUE(printer.isConnected());
    log.log(Ko::LogLevelError, "Cannot open file 'x'!");
    log.log(Ko::LogLevelInfo, "two\nlines");
    // Each message gets one level prefix and one line feed at its end; line feeds inside the text
    // are passed on as they are.
    EXPECT_EQ(os.str(), "ERROR: Cannot open file 'x'!\nINFO: two\nlines\n");
    printer.disconnect();
    log.log(Ko::LogLevelWarn, "not printed");
    EXPECT_EQ(os.str(), "ERROR: Cannot open file 'x'!\nINFO: two\nlines\n");
}

TEST_F(LogTest, StreamPrinterEndsWithItsLog) {
    std::ostringstream os;
    // Declared outside the block so that it outlives the log and can be asked about its state
    // afterwards.
    Ko::Signal::Connection printer;
    {
        Ko::Log local;
        printer = Ko::connectStreamToLog(local, os);
        local.log(Ko::LogLevelWarn, "w");
    }
    EXPECT_FALSE(printer.isConnected());
    printer.disconnect(); // does nothing
    EXPECT_EQ(os.str(), "WARNING: w\n");
}

TEST_F(LogTest, StdoutPrinter) {
    // The returned connection is dropped, yet the slot stays connected, or nothing would be
    // captured below.
    log.sigAdd.connect(&Ko::onLogSigAddPrint);
    // Capturing has to begin before the message is logged, as the slot prints at once.
    testing::internal::CaptureStdout();
    log.log(Ko::LogLevelFatal, "gone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FATAL: gone\n");
}

TEST_F(LogTest, Counter) {
    // Held by pointer so that the counter can be destroyed while the log lives on.
    auto counter = std::make_unique<Ko::LogCounter>(log);
    for (Ko::LogLevel level :
         {Ko::LogLevelFatal, Ko::LogLevelError, Ko::LogLevelWarn, Ko::LogLevelInfo, Ko::LogLevelWarn})
        log.log(level, "m");
    // Fatal and error both count as errors (1 + 1), the two warnings are counted apart, and
    // information is in neither count.
    EXPECT_EQ(counter->getNumErrors(), 2u);
    EXPECT_EQ(counter->getNumWarns(), 2u);
    counter->clear();
    EXPECT_EQ(counter->getNumErrors(), 0u);
    EXPECT_EQ(counter->getNumWarns(), 0u);
    counter.reset();
    log.log(Ko::LogLevelError, "after the counter is gone"); // must not reach it
    // Five messages from the loop and one after the counter's end: the fixture's slot still
    // receives them all.
    EXPECT_EQ(kept.size(), 6u);
}

TEST_F(LogTest, CounterOutlivedByNothing) {
    // A counter whose log is gone first must end quietly.
    auto local = std::make_unique<Ko::Log>();
    Ko::LogCounter counter(*local);
    local->log(Ko::LogLevelError, "e");
    // Destroys the log while the counter is connected to it. The count stays readable, and the
    // counter's own destructor runs later without a log.
    local.reset();
    EXPECT_EQ(counter.getNumErrors(), 1u);
}

TEST_F(LogTest, SlotExceptionReachesTheCaller) {
    // The exception passes through the signal and log() to the caller, which lets a slot cancel
    // the work that is logging.
    log.sigAdd.connect([](const Ko::Log::SigAddData&) { throw Ko::Abort(); });
    EXPECT_THROW(log.log(Ko::LogLevelInfo, "x"), Ko::Abort);
}

} // namespace
