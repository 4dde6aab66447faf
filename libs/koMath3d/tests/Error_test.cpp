/*
 * Throws each listed maths error without a message and checks that it arrives as the common maths
 * error, carries its default text and derives from the general error class.
 */
#include <koMath3d/Error.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(MathErrors, DefaultTextsAndBase) {
    struct Case {
        std::function<void()> raise;
        const char* text;
    };
    const Case cases[] = {
        {[] { throw Ko::ErrorBadNullVector(); }, "Bad null vector!"},
        {[] { throw Ko::ErrorBadNullQuat(); }, "Bad null quaternion!"},
        {[] { throw Ko::ErrorBadMatrix(); }, "Bad matrix!"},
        {[] { throw Ko::ErrorSingularMatrix(); }, "Singular matrix!"},
        {[] { throw Ko::ErrorBadPoly(); }, "Bad polygon!"},
        {[] { throw Ko::ErrorBadCircle(); }, "Bad circle!"},
        {[] { throw Ko::ErrorBadParallelism(); }, "Bad parallelism!"},
    };
    for (const Case& c : cases) {
        // Only the common base is caught, so an error outside that family escapes and fails the
        // test.
        try {
            c.raise();
            FAIL() << "nothing raised";
        } catch (const Ko::ErrorMath3D& e) {
            EXPECT_EQ(e.text, c.text);
            EXPECT_NE(dynamic_cast<const Ko::Error*>(&e), nullptr);
        }
    }
    // The constant carries the type name in brackets, which the text member lacks.
    EXPECT_STREQ(Ko::_ErrorBadNullVector, "[Ko::ErrorBadNullVector]Bad null vector!");
    EXPECT_EQ(Ko::ErrorMath3D("x").text, "x");
}

} // namespace
