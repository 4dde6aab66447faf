/*
 * Tests what a broken precondition does: with KO_CHECKS defined, reading one past a text's end
 * aborts; otherwise the condition is not evaluated.
 */
#include <koUtil/Check.h>
#include <koUtil/EditText.h>

#include <gtest/gtest.h>

namespace {

#if defined(KO_CHECKS)

TEST(CheckTest, ABrokenPreconditionAbortsWithTheCondition) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Ko::Text text("ab");
    EXPECT_EQ(text[1], 'b');
    EXPECT_DEATH((void)text[2], "check failed: index < text.length\\(\\)");
}

#else

TEST(CheckTest, ChecksAreNotEvaluatedOutsideTheSanitizerBuild) {
    int evaluated = 0;
    // Evaluating the condition would raise the counter to 1.
    KO_CHECK(++evaluated == 0);
    EXPECT_EQ(evaluated, 0);
}

#endif

} // namespace
