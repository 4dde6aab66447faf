// The second opening of a trace: its model, and the messages of its reader
// collected on any thread and handed on to an owner's error manager.
#include <koTesuPly/TraceFileReader.h>

#include "support/PlyTraces.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Ko::Tesu {
namespace {

// Google Test builds a new fixture for each test, so each one records its own trace and none sees
// messages left by another.
class TraceFileReaderTest : public ::testing::Test {
protected:
    ScratchDir dir;
    // Declared after dir because its initializer records into that directory, and members are
    // initialised in declaration order.
    const std::string trace = PlyTest::recordTurning(dir, "one.tesu.trace", {0.1});
};

TEST_F(TraceFileReaderTest, OpensTheTraceWithItsModel) {
    TraceFileReader reader(trace);
    EXPECT_EQ(reader.fileReader.getNumTracks(), 1u);
    ASSERT_TRUE(reader.kestProject);
    EXPECT_EQ(reader.kestProject, reader.fileReader.getKestProject());
    EXPECT_TRUE(reader.takeLogMsgs().empty());
}

TEST_F(TraceFileReaderTest, AMissingTraceThrows) { EXPECT_ANY_THROW(TraceFileReader(dir / "missing.tesu.trace")); }

// Messages logged directly and errors added to the error manager end up in one list, in the order
// they came.
TEST_F(TraceFileReaderTest, CollectsMessagesOfAnotherThreadOnce) {
    TraceFileReader reader(trace);
    std::thread other([&] {
        reader.log.log(Ko::LogLevelWarn, "w");
        reader.errorManager.add(Ko::Error("e"));
    });
    // Joining first guarantees that both messages are in before takeLogMsgs runs, so the count of
    // 2 does not depend on timing.
    other.join();
    const std::vector<RefT<Ko::LogMsg>> msgs = reader.takeLogMsgs();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0]->level, Ko::LogLevelWarn);
    EXPECT_EQ(msgs[0]->text, "w");
    EXPECT_EQ(msgs[1]->level, Ko::LogLevelError);
    // Taking empties the list, so a second take finds nothing.
    EXPECT_TRUE(reader.takeLogMsgs().empty());
}

TEST_F(TraceFileReaderTest, ReportsWarningsAndInfosAsTheyCameAndErrorsAsErrors) {
    TraceFileReader reader(trace);
    KoTest::Sink owner;
    std::vector<std::pair<Ko::LogLevel, std::string>> logged;
    // Connected before reportLogMsgs, since the lambda can only note messages that are added after
    // it is connected.
    owner.log.sigAdd.connect([&](const Ko::Log::SigAddData& d) { logged.emplace_back(d.msg.level, d.msg.text); });
    reader.log.log(Ko::LogLevelInfo, "i");
    reader.log.log(Ko::LogLevelWarn, "w");
    reader.log.log(Ko::LogLevelError, "e");
    reader.log.log(Ko::LogLevelFatal, "f");
    reader.reportLogMsgs(owner.errors);
    // Only the error and the fatal message reach the owner as reported errors.
    EXPECT_EQ(owner.reported, (std::vector<KoTest::Reported>{{0, 0, "e"}, {0, 0, "f"}}));
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_EQ(logged[0], std::make_pair(Ko::LogLevelInfo, std::string("i")));
    EXPECT_EQ(logged[1], std::make_pair(Ko::LogLevelWarn, std::string("w")));
    EXPECT_EQ(logged[2].first, Ko::LogLevelError);
    // The fatal message went in as LogLevelFatal but shows up in the owner's log as an ordinary
    // error.
    EXPECT_EQ(logged[3].first, Ko::LogLevelError);
    // Handed on once.
    reader.reportLogMsgs(owner.errors);
    EXPECT_EQ(owner.reported.size(), 2u);
    EXPECT_EQ(logged.size(), 4u);
}

} // namespace
} // namespace Ko::Tesu
