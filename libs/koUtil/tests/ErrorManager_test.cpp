/*
 * Checks how Ko::ErrorManager counts errors and passes them on to a Ko::Log. For each added error
 * the count goes up first, then the manager's own signal runs, then the log receives a message at
 * error level. The fixture listens on the log, so a test can compare what the manager announced
 * with what was logged.
 */
#include <koUtil/ErrorManager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ErrorManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Leftover translations would change the English texts expected below.
        Ko::LocTextDB::clear();
        // The signal only lends the message, so a clone is kept; it preserves the dynamic type
        // that the casts to FileLogMsg rely on.
        log.sigAdd.connect([this](const Ko::Log::SigAddData& d) { logged.push_back(d.msg.clone()); });
        log.sigClear.connect([this](const Ko::SigVoidData&) { ++logClears; });
    }

    Ko::Log log;
    std::vector<Ko::RefT<Ko::LogMsg>> logged;
    int logClears = 0;
};

TEST_F(ErrorManagerTest, AddCountsSignalsAndLogsAtLevelError) {
    Ko::ErrorManager manager(log);
    EXPECT_EQ(manager.getNum(), 0u);
    EXPECT_EQ(&manager.getLog(), &log);
    EXPECT_EQ(&manager.log, &log);

    std::vector<std::string> seen;
    manager.sigAdd.connect([&](const Ko::ErrorManager::SigAddData& d) {
        seen.push_back(d.error.text);
        // For the first error seen already holds one entry while logged is still empty.
        EXPECT_EQ(logged.size(), seen.size() - 1); // the manager's slots run before the log's
    });

    Ko::RefT<Ko::FilePath> ini(new Ko::FilePath("a.ini"));
    manager.add(Ko::ErrorFilePrematureEOF(Ko::FilePos(ini, 4, 1)));
    manager.add(Ko::ErrorOpenFile("x"));

    EXPECT_EQ(manager.getNum(), 2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"Premature end of file!", "Cannot open file 'x'!"}));
    ASSERT_EQ(logged.size(), 2u);

    // An error with a file position arrives as a FileLogMsg whose text includes the position,
    // while the manager's signal saw the bare error text.
    auto* fileMsg = dynamic_cast<Ko::FileLogMsg*>(logged[0].get());
    ASSERT_NE(fileMsg, nullptr);
    EXPECT_EQ(fileMsg->level, Ko::LogLevelError);
    EXPECT_EQ(fileMsg->text, "In file 'a.ini', line 4, col 1: Premature end of file!");
    EXPECT_EQ(fileMsg->pos.file.get(), ini.get());
    EXPECT_EQ(fileMsg->pos.line, 4u);
    EXPECT_EQ(fileMsg->pos.col, 1u);

    EXPECT_EQ(dynamic_cast<Ko::FileLogMsg*>(logged[1].get()), nullptr);
    EXPECT_EQ(logged[1].get()->level, Ko::LogLevelError);
    EXPECT_EQ(logged[1].get()->text, "Cannot open file 'x'!");
}

TEST_F(ErrorManagerTest, ClearResetsTheCountNotTheLog) {
    Ko::ErrorManager manager(log);
    int clears = 0;
    manager.sigClear.connect([&](const Ko::SigVoidData&) { ++clears; });
    manager.add(Ko::Error("a"));
    manager.add(Ko::Error("b"));
    // Clearing emits the manager's sigClear but not the log's, and both logged messages stay.
    manager.clear();
    EXPECT_EQ(manager.getNum(), 0u);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(logClears, 0);
    EXPECT_EQ(logged.size(), 2u);
    manager.add(Ko::Error("c"));
    EXPECT_EQ(manager.getNum(), 1u);
}

TEST_F(ErrorManagerTest, SlotExceptionLeavesTheErrorCounted) {
    Ko::ErrorManager manager(log);
    manager.sigAdd.connect([](const Ko::ErrorManager::SigAddData&) { throw Ko::Abort(); });
    // The exception passes out of add after the count was raised and before the log was reached.
    EXPECT_THROW(manager.add(Ko::Error("a")), Ko::Abort);
    EXPECT_EQ(manager.getNum(), 1u);
    EXPECT_TRUE(logged.empty());
}

TEST_F(ErrorManagerTest, LoggedTextIsTheErrorsOwn) {
    // A loader goes on after a failure and reports the caught error.
    Ko::ErrorManager manager(log);
    try {
        throw Ko::ErrorFileSyntax("b.xml", "Unexpected element 'x'");
    } catch (const Ko::Error& e) {
        // Even through a base class reference the logged text gains the file name.
        manager.add(e);
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].get()->text, "In file 'b.xml': Unexpected element 'x'");
}

} // namespace
