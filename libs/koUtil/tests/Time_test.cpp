/*
 * Checks the time value type, the C string comparator and the exception reporter of koUtil. The
 * Time tests build values through different constructors, then compare the stored seconds and
 * nanoseconds, so they rest on one normal form: the nanoseconds stay below one second in size and
 * never have the opposite sign to the seconds. The tryCatch tests let a callable throw, capture
 * stderr around the call and compare the complete text. The tests share no state, except that a
 * capture once started has to be fetched before another begins.
 */
#include <koUtil/Error.h>
#include <koUtil/StrLess.h>
#include <koUtil/Time.h>
#include <koUtil/TryCatch.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>

using Ko::Time;

namespace {

// Compares the two stored fields and not a total, so a value that is right in sum but not
// normalised, such as 1 s and -500000000 ns, fails here.
void expectTime(const Time& t, int32_t s, int32_t ns) {
    EXPECT_EQ(t.getS(), s);
    EXPECT_EQ(t.getNS(), ns);
}

TEST(Time, ConstructorsNormalise) {
    struct Case {
        Time t;
        int32_t s, ns;
    };
    // Each row is the constructed value and its normal form. Time(2, -1500000000) is 2 s - 1.5 s
    // and gives 0 s, 500000000 ns; InitMS with 3 and -250 is 3 s - 250 ms and gives 2 s, 750000000
    // ns. In the double rows NaN becomes zero, and values out of range stop at the largest or
    // smallest time instead of wrapping.
    const Case cases[] = {
        {Time(), 0, 0},
        {Time(1, -500000000), 0, 500000000},
        {Time(-1, 500000000), 0, -500000000},
        {Time(0, 1500000000), 1, 500000000},
        {Time(2, -1500000000), 0, 500000000},
        {Time(-2, 2000000000), 0, 0},
        {Time(Time::InitNS, 2500000000), 2, 500000000},
        {Time(Time::InitNS, -2500000000), -2, -500000000},
        {Time(Time::InitNS, -1), 0, -1},
        {Time(Time::InitMS, 1500), 1, 500000000},
        {Time(Time::InitMS, -1500), -1, -500000000},
        {Time(Time::InitMS, 3, -250), 2, 750000000},
        {Time(Time::InitMS, 1, 2500), 3, 500000000},
        {Time(-1.5), -1, -500000000},
        {Time(2.25), 2, 250000000},
        {Time(-0.0), 0, 0},
        {Time(std::numeric_limits<double>::quiet_NaN()), 0, 0},
        {Time(1e300), INT32_MAX, 999999999},
        {Time(-1e300), INT32_MIN, -999999999},
        {Time(-std::numeric_limits<double>::infinity()), INT32_MIN, -999999999},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The rows have no names, so the index tells which one failed.
        SCOPED_TRACE(i);
        expectTime(cases[i].t, cases[i].s, cases[i].ns);
    }
    // Exact comparison works because -1.5 and 2.25 have exact binary representations.
    EXPECT_EQ(Time(-1.5).get(), -1.5);
    EXPECT_EQ(double(Time(2, 250000000)), 2.25);
}

TEST(Time, Arithmetic) {
    expectTime(Time(0, 700000000) + Time(0, 700000000), 1, 400000000);
    expectTime(Time(1, 0) - Time(1, 500000000), 0, -500000000);
    expectTime(Time(-1, -600000000) + Time(-1, -600000000), -3, -200000000);
    // Adding field by field gives 1 s and -100000000 ns. The signs differ, so one second has to be
    // borrowed to reach 0 s, 900000000 ns.
    expectTime(Time(2, 100000000) + Time(-1, -200000000), 0, 900000000);
    expectTime(Time(-2, -100000000) - Time(-3, 0), 0, 900000000);

    Time t(5, 5);
    const Time neg = -t;
    expectTime(neg, -5, -5);
    expectTime(t, 5, 5); // unary minus leaves its operand
    // 5 s 5 ns plus 1 s 999999999 ns is 6 s 1000000004 ns, which carries into 7 s 4 ns.
    t += Time(1, 999999999);
    expectTime(t, 7, 4);
    t -= Time(7, 5);
    expectTime(t, 0, -1);

    // Seconds are 32 bits wide: wrap-around is kept, never undefined.
    expectTime(Time(INT32_MAX, 0) + Time(1, 0), INT32_MIN, 0);
    // The positive counterpart of INT32_MIN does not fit into 32 bits, so negation gives the same
    // value again.
    expectTime(-Time(INT32_MIN, 0), INT32_MIN, 0);
}

TEST(Time, Accessors) {
    const Time t(2, 345678901);
    // getMS and getUS cover only the part below one second, cut and not rounded: 345678901 ns give
    // 345 and 345678, and the 2 s do not appear.
    EXPECT_EQ(t.getMS(), 345);
    EXPECT_EQ(t.getUS(), 345678);
    EXPECT_EQ(t.getTotalNS(), 2345678901);
    EXPECT_EQ(Time(-1, -1).getTotalNS(), -1000000001);
    // Cutting goes towards zero: -1999999 ns give -1 ms, not -2.
    EXPECT_EQ(Time(-1, -1999999).getMS(), -1);
    EXPECT_EQ(Time(INT32_MIN, -999999999).getTotalNS(), int64_t(INT32_MIN) * 1000000000 - 999999999);
}

TEST(Time, Ordering) {
    struct Case {
        Time a, b;
    };
    // The rows cross a second boundary and zero, where the sign of the nanoseconds matters: -1 s
    // lies before -1 ns, and -1 ns before 0.
    const Case lessCases[] = {
        {Time(0, 999999999), Time(1, 0)},
        {Time(-1, 0), Time(0, -1)},
        {Time(0, -1), Time(0, 0)},
        {Time(-2, -1), Time(-2, 0)},
    };
    for (const Case& c : lessCases) {
        EXPECT_TRUE(c.a < c.b);
        EXPECT_TRUE(c.b > c.a);
        EXPECT_TRUE(c.a <= c.b);
        EXPECT_TRUE(c.b >= c.a);
        EXPECT_FALSE(c.b < c.a);
        EXPECT_FALSE(c.a >= c.b);
        EXPECT_TRUE(c.a != c.b);
        EXPECT_FALSE(c.a == c.b);
    }
    EXPECT_TRUE(Time(1, 5) == Time(0, 1000000005));
    EXPECT_TRUE(Time(1, 5) <= Time(1, 5));
}

TEST(Time, NowIsTheWallClock) {
    const auto before = std::chrono::system_clock::now();
    const Time now(Time::Now);
    const auto after = std::chrono::system_clock::now();
    const auto toNs = [](auto tp) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    };
    // The lower bound allows for a clock read in whole microseconds: the earlier reading is
    // rounded down to a microsecond and given one more as slack, so 1234567 ns becomes 1233000 ns.
    EXPECT_GE(now.getTotalNS(), toNs(before) / 1000 * 1000 - 1000);
    EXPECT_LE(now.getTotalNS(), toNs(after) + 1000);
    EXPECT_GE(now.getNS(), 0);
    EXPECT_LT(now.getNS(), 1000000000);
}

TEST(StrLess, Ordering) {
    Ko::StrLess const less;
    // Null and the empty string are equivalent keys, since neither orders before the other.
    EXPECT_FALSE(less(nullptr, ""));
    EXPECT_FALSE(less("", nullptr));
    EXPECT_FALSE(less(nullptr, nullptr));
    EXPECT_TRUE(less(nullptr, "a"));
    EXPECT_TRUE(less("ab", "b"));
    EXPECT_TRUE(less("a", "ab"));
    EXPECT_FALSE(less("ab", "ab"));
    EXPECT_TRUE(less("z", "\xE4")); // bytes compare unsigned
    EXPECT_FALSE(less("\xE4", "z"));

    std::map<const char*, int, Ko::StrLess> map;
    const std::string key = "key";
    map["key"] = 1;
    EXPECT_EQ(map.count(key.c_str()), 1u); // by content, not by address
}

struct TryCatchCase {
    const char* name;
    std::function<void()> f;
    bool result;
    std::string output;
};

TEST(TryCatch, ReportsWhatWasRaised) {
    // The last row relies on std::function throwing std::bad_function_call when it is empty. Its
    // what() text comes from the standard library, so that expected line depends on the library in
    // use.
    const TryCatchCase cases[] = {
        {"returns", [] {}, true, ""},
        {"Ko::Error", [] { throw Ko::Error("broken"); }, false,
         "ERROR: Title:\n  Unhandled exception catched!\n  broken\n"},
        {"Ko::ErrorBinaryDecode", [] { throw Ko::ErrorBinaryDecode(17); }, false,
         "ERROR: Title:\n  Unhandled exception catched!\n  Corrupt binary data! (Offset: 17)\n"},
        // The full text: a file error shows its position.
        {"Ko::ErrorFile",
         [] { throw Ko::ErrorFile(Ko::FilePos(Ko::RefT<Ko::FilePath>(new Ko::FilePath("a.ini")), 3, 7), "Bad value"); },
         false, "ERROR: Title:\n  Unhandled exception catched!\n  In file 'a.ini', line 3, col 7: Bad value\n"},
        {"std::exception", [] { throw std::runtime_error("bad thing"); }, false,
         "ERROR: Title:\n  Unhandled exception catched!\n  bad thing\n"},
        {"anything else", [] { throw 42; }, false, "ERROR: Title:\n  Unhandled unknown exception catched!\n"},
        {"empty function", std::function<void()>(), false,
         "ERROR: Title:\n  Unhandled exception catched!\n  bad_function_call\n"},
    };
    for (const TryCatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing must start before the call and be fetched in the same round, because
        // GoogleTest permits one stderr capture at a time.
        testing::internal::CaptureStderr();
        const bool result = Ko::tryCatch("Title", c.f);
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(output, c.output);
    }
}

TEST(TryCatch, DestroysTheFunctionBeforeReturning) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::function<void()> f = [token] { throw std::runtime_error("x"); };
    // From here on the closure inside f holds the only strong reference, so watch expires exactly
    // when the last copy of the closure is destroyed.
    token.reset();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Ko::tryCatch("t", std::move(f)));
    // The text is dropped, but the call is needed to end the capture and restore stderr.
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(watch.expired());
}

} // namespace
