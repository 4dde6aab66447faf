// The window title's text: marks, file name and application title.
#include <koTesuPly/WindowTitle.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ko::Tesu {
namespace {

// Stands alone as the title when no trace is open and ends the title otherwise.
const std::string App = "Ko Tesu Trace View (Ko::TesuPly)";
// An asterisk and the modifier letters capital A (U+1D2C) and T (U+1D40),
// spelled in bytes.
const std::string MarkA = "*\xE1\xB4\xAC";
const std::string MarkT = "*\xE1\xB5\x80";

// Whether a trace is open is decided first: without one, the flags and the path have no effect.
// With one, the annotation mark comes before the trace mark, and both stand directly before the
// name without a space.
TEST(WindowTitle, MarksNameAndApplicationTitle) {
    struct Row {
        const char* what;
        // The rows fill it in this order: trace open, annotations changed, trace changed, path.
        TitleState state;
        std::string title;
    };
    const std::string run1 = "/data/cells/run1.tesu.trace";
    // The name is what follows the last slash or backslash, and an empty path becomes Untitled.
    // Bytes outside ASCII pass through unchanged.
    const std::vector<Row> rows = {
        {"no trace", {false, false, false, ""}, App},
        {"no trace, whatever the flags and path say", {false, true, true, run1}, App},
        {"trace unchanged", {true, false, false, run1}, "run1.tesu.trace - " + App},
        {"annotations changed", {true, true, false, run1}, MarkA + "run1.tesu.trace - " + App},
        {"trace changed", {true, false, true, run1}, MarkT + "run1.tesu.trace - " + App},
        {"both changed", {true, true, true, run1}, MarkA + MarkT + "run1.tesu.trace - " + App},
        {"empty path", {true, false, false, ""}, "Untitled - " + App},
        {"empty path, both changed", {true, true, true, ""}, MarkA + MarkT + "Untitled - " + App},
        {"bare file name", {true, false, false, "run1.tesu.trace"}, "run1.tesu.trace - " + App},
        {"backslashes separate too", {true, false, false, "C:\\cells\\run2.tesu.trace"}, "run2.tesu.trace - " + App},
        {"UTF-8 name", {true, false, false, "/t/Ablauf \xC3\xBC.tesu.trace"}, "Ablauf \xC3\xBC.tesu.trace - " + App},
    };
    // The row's description is printed on a mismatch, since all rows share this one line.
    for (const Row& row : rows) EXPECT_EQ(makeWindowTitle(row.state), row.title) << row.what;
}

} // namespace
} // namespace Ko::Tesu
