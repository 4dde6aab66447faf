// The recorder where memory runs out: a request that the heap refuses ends
// the run with the program's own message, not the text of the C++ library's
// exception, and leaves no trace behind.
#include <koTesuRecord/Recorder.h>

#include <koTest/HeapLimit.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koUtil/FileSystem.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace Ko::Tesu::Record {
namespace {

/// A cell of `n` loose bodies, each of which every frame carries.
std::string flatCell(unsigned n) {
    std::string text =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TesuProject id=\"1\"><noData>TRUE</noData><bodies>";
    for (unsigned i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        text += "<TesuBody id=\"" + std::to_string(i + 2) + "\"><id>b" + k + "</id><name>b" + k +
                "</name><role>1</role></TesuBody>";
    }
    return text + "</bodies></TesuProject>\n";
}

TEST(RecorderOutOfMemory, SaysSoInItsOwnWordsAndWritesNoTrace) {
    ScratchDir dir;
    const std::string cell = dir / "flat.tesu", out = dir / "out";
    // Its text, read whole, takes less than 2 MiB; its first frame, every
    // body's pose, more than the 4 MiB granted.
    KoTest::writeFile(cell, flatCell(20000));
    const char* const argv[] = {"koTesuRecord", cell.c_str(), out.c_str(), "1"};
    ::testing::internal::CaptureStderr();
    int code = 0;
    {
        const KoTest::HeapLimit limit(std::size_t(4) << 20);
        code = runCmdLine(4, argv);
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    // After the load's log, one line.
    const std::string last = "\nkoTesuRecord: Out of memory!\n";
    EXPECT_TRUE(printed.size() > last.size() && printed.compare(printed.size() - last.size(), last.size(), last) == 0)
        << printed.substr(printed.size() > 200 ? printed.size() - 200 : 0);
    EXPECT_FALSE(Ko::fileTest((out + ".tesu.trace").c_str(), Ko::FileTest::Exists));
}

} // namespace
} // namespace Ko::Tesu::Record
