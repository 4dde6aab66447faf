/*
 * Checks how Ko::Config turns texts into typed values and back, which exceptions its lookups
 * raise, and what survives a save and load. A global environment first points the settings folder
 * at a temporary directory, which the tests of file paths and real files depend on. The conversion
 * tables put one text into a fresh Config and compare the getter's result, with an empty optional
 * standing for a type mismatch. The setter tests go the other way: they look at the stored texts,
 * then pass the Config through an in-memory file and read it again.
 */
#include <koUtil/Config.h>

#include <koUtil/Bool.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>
#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using Strings = std::vector<std::string>;

// The settings folder is looked up once per process: point HOME and
// XDG_CONFIG_HOME at a fresh directory before any test asks for it.
class ConfigHome : public ::testing::Environment {
public:
    // Empty until SetUp runs, so it may be read inside test bodies but not in static initialisers.
    static inline fs::path dir;

    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal.
        std::string tmpl = KoTest::tempFolder() + "/koConfigXXXXXX";
        dir = ::mkdtemp(tmpl.data());
        fs::create_directories(dir / "config");
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override {
        // The error_code overload reports a failed removal in ec instead of throwing out of the
        // teardown; the result is dropped because leftover files don't affect the tests.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The variable exists so that its initialiser registers the environment before the tests are run.
// GoogleTest takes ownership of the pointer and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const configHome = ::testing::AddGlobalTestEnvironment(new ConfigHome);

using KoTest::Sink;

// Returns the exact file text, so tests can compare order and layout. Errors counted in the local
// sink are not looked at here.
std::string saveToString(const Ko::Config& config) {
    Sink sink;
    std::ostringstream out;
    config.save(out, "out.ini", sink.errors, sink.progress);
    return out.str();
}

// Replaces the contents of config by what its own saved text gives back. ASSERT_EQ needs a
// function returning void and leaves only this function on failure, so the calling test goes on
// after it.
void reload(Ko::Config& config) {
    Sink sink;
    // The text has to be taken before clear() empties the config. Clearing in turn ensures that
    // later reads see only what came through the text.
    std::istringstream in(saveToString(config));
    config.clear();
    config.load(in, "in.ini", sink.errors, sink.progress);
    ASSERT_EQ(sink.errors.getNum(), 0u);
}

// The value a getter reads from the single text `text`, or nothing when it
// throws Ko::ErrorConfigTypeMismatch.
template <class T>
std::optional<T> readAs(const std::string& text, T (Ko::Config::*getter)(const char*, const char*) const) {
    Ko::Config config;
    // Stored as a string, so the getter has to parse it, just as it would a value from a file.
    config.set("s", "k", text);
    try {
        // Only a type mismatch becomes an empty result. Any other exception leaves this function
        // and fails the test.
        return (config.*getter)("s", "k");
    } catch (const Ko::ErrorConfigTypeMismatch& e) {
        EXPECT_EQ(e.section, "s");
        EXPECT_EQ(e.entry, "k");
        return std::nullopt;
    }
}

// One row of a conversion table; an empty value means that the getter must refuse the text.
template <class T>
struct Conv {
    const char* text;
    std::optional<T> value;
};

template <class T>
void checkConversions(T (Ko::Config::*getter)(const char*, const char*) const, std::initializer_list<Conv<T>> cases) {
    // Two empty optionals compare equal, so an expected refusal and a wrong number are both
    // covered by the one comparison.
    for (const auto& c : cases) EXPECT_EQ(readAs(c.text, getter), c.value) << "text '" << c.text << "'";
}

constexpr auto None = std::nullopt;

} // namespace

// ---- conversions of the getters --------------------------------------------------------

TEST(Config, TruthValuesAreNumbers) {
    // Any nonzero number is true, including -1. A leading blank is accepted but a trailing one is
    // not, and words such as "true" are refused.
    checkConversions<bool>(&Ko::Config::getBool, {{"1", true},
                                                  {"0x0", false},
                                                  {" 2", true},
                                                  {"0", false},
                                                  {"-1", true},
                                                  {"true", None},
                                                  {"yes", None},
                                                  {"2 ", None},
                                                  {"", None}});
}

TEST(Config, IntegersFollowCNotation) {
    // A leading 0 means octal and 0x means hexadecimal, also after a sign: "-010" is -8. "019" is
    // refused as a whole, since 9 is no octal digit, instead of being read as 1. 2147483648 is one
    // above the largest int.
    checkConversions<int>(&Ko::Config::getInt, {{"010", 8},
                                                {"0x1F", 31},
                                                {"-010", -8},
                                                {"-0x10", -16},
                                                {" +7", 7},
                                                {"2147483647", 2147483647},
                                                {"-2147483648", std::numeric_limits<int>::min()},
                                                {"2147483648", None},
                                                {"019", None},
                                                {"5 ", None},
                                                {"1.0", None}});
    // Unsigned getters accept no sign at all, so even "+1" is refused although getInt takes " +7".
    // 4294967296 is one more than 32 bits can hold.
    checkConversions<unsigned>(
        &Ko::Config::getUInt,
        {{"4294967295", 4294967295u}, {"0X10", 16u}, {"4294967296", None}, {"-1", None}, {"+1", None}});
    // The 64-bit getters read sign and base as getInt does, and refuse
    // numbers outside their range instead of wrapping them.
    checkConversions<std::int64_t>(&Ko::Config::getInt64,
                                   {{"010", 8},
                                    {"0x1F", 31},
                                    {"-010", -8},
                                    {"-0x10", -16},
                                    {"-17", -17},
                                    {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                                    {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                                    {"9223372036854775808", None},
                                    {"18446744073709551616", None},
                                    {"x", None}});
    checkConversions<std::uint64_t>(&Ko::Config::getUInt64,
                                    {{"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
                                     {"0x10", 16u},
                                     {"010", 8u},
                                     {"18446744073709551616", None},
                                     {"+1", None},
                                     {"-1", None}});
}

TEST(Config, RealsAcceptTheirOwnTexts) {
    // One lower-case f may follow the number, matching the texts that the float setter writes. It
    // needs digits before it, and a second f, a capital F or a trailing blank is refused.
    checkConversions<float>(&Ko::Config::getFloat, {{"2.5f", 2.5f},
                                                    {"2.5", 2.5f},
                                                    {" -1e3", -1000.0f},
                                                    {"3.0f", 3.0f},
                                                    {"f", None},
                                                    {"2.5ff", None},
                                                    {"2.5F", None},
                                                    {"2.5 ", None}});
    // The f suffix belongs to floats alone, so a double refuses "2.5f". The 17-digit text reads
    // back as exactly the double nearest to 0.1.
    checkConversions<double>(&Ko::Config::getDouble,
                             {{"2.5", 2.5}, {"0.10000000000000001", 0.1}, {"1e-3", 0.001}, {"2.5f", None}, {"", None}});
}

// ---- lookup failures ----------------------------------------------------------------------

TEST(Config, MissingSettingsAndMismatches) {
    Ko::Config config;
    config.set("view", "size", 1);
    config.set("view", "two", Strings{"a", "b"});
    // An entry with an empty list exists but holds no text, which is different from a missing
    // entry.
    config.set("view", "none", Strings{});

    // Names are case-sensitive: "View" does not find "view". FAIL() is reached only if the getter
    // returns without throwing.
    try {
        config.getInt("View", "size");
        FAIL();
    } catch (const Ko::ErrorConfigSection& e) {
        EXPECT_EQ(e.section, "View");
        EXPECT_EQ(e.text, "Config. section [View] not found!");
    }
    try {
        config.getInt("view", "Size");
        FAIL();
    } catch (const Ko::ErrorConfigEntry& e) {
        EXPECT_EQ(e.section, "view");
        EXPECT_EQ(e.entry, "Size");
        EXPECT_EQ(e.text, "Config. entry Size not found in section [view]!");
    }
    // A getter for a single value refuses an entry that holds two, while the list getter below
    // returns both.
    try {
        config.getString("view", "two");
        FAIL();
    } catch (const Ko::ErrorConfigTypeMismatch& e) {
        EXPECT_EQ(e.text, "Type mismatch in access to config. section [view] entry two!");
    }
    EXPECT_EQ(config.getStrings("view", "two"), (Strings{"a", "b"}));
    EXPECT_THROW(config.getInts("view", "two"), Ko::ErrorConfigTypeMismatch);

    // With no value stored, the text getter gives an empty string and the list getter an empty
    // list, but a single int has nothing to parse and throws.
    EXPECT_EQ(config.getString("view", "none"), "");
    EXPECT_THROW(config.getInt("view", "none"), Ko::ErrorConfigTypeMismatch);
    EXPECT_TRUE(config.getInts("view", "none").empty());

    // The out forms leave their argument alone when they throw.
    int i = 42;
    // Filled beforehand, so that a getter that cleared or partly overwrote its argument before
    // throwing would show up below.
    std::vector<double> ds{1.0};
    std::string s = "keep";
    EXPECT_THROW(config.get("view", "two", i), Ko::ErrorConfigTypeMismatch);
    EXPECT_THROW(config.get("view", "missing", ds), Ko::ErrorConfigEntry);
    EXPECT_THROW(config.get("nothing", "x", s), Ko::ErrorConfigSection);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(ds, std::vector<double>{1.0});
    EXPECT_EQ(s, "keep");
}

// ---- setters ----------------------------------------------------------------------------------

TEST(Config, EveryTypedValueReadsBackAfterSaveAndLoad) {
    // One setter call with the texts it must store and the check that reads them back. All cases
    // use section s and entry k, which is why each gets a Config of its own.
    struct Case {
        const char* what;
        std::function<void(Ko::Config&)> set;
        Strings texts;                                // what the entry holds
        std::function<void(const Ko::Config&)> check; // reads it back
    };
    // Chosen for the edges: 0.1f has no exact binary form, and the largest and the smallest
    // positive float test the range. Their texts carry up to 17 digits, so 0.1f is stored as
    // 0.10000000149011612f, and -3.0f keeps its ".0".
    const float floats[] = {2.5f, 0.1f, -3.0f, std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min()};
    // -1e300 is stored as -1.0000000000000001e+300, a longer text that still reads back as the
    // same double.
    const double doubles[] = {2.5, 0.1, -1e300};
    const int ints[] = {-1, 0, 7};
    const unsigned uints[] = {4294967295u};
    const std::int64_t int64s[] = {std::numeric_limits<std::int64_t>::min(), 5};
    const std::uint64_t uint64s[] = {std::numeric_limits<std::uint64_t>::max()};
    const Case cases[] = {
        {"bool", [](auto& c) { c.set("s", "k", true); }, {"1"}, [](auto& c) { EXPECT_TRUE(c.getBool("s", "k")); }},
        {"bool false",
         [](auto& c) { c.set("s", "k", false); },
         {"0"},
         [](auto& c) { EXPECT_FALSE(c.getBool("s", "k")); }},
        {"int", [](auto& c) { c.set("s", "k", -5); }, {"-5"}, [](auto& c) { EXPECT_EQ(c.getInt("s", "k"), -5); }},
        {"unsigned",
         [](auto& c) { c.set("s", "k", 4294967295u); },
         {"4294967295"},
         [](auto& c) { EXPECT_EQ(c.getUInt("s", "k"), 4294967295u); }},
        {"int64",
         [](auto& c) { c.set("s", "k", std::int64_t(-9000000000)); },
         {"-9000000000"},
         [](auto& c) { EXPECT_EQ(c.getInt64("s", "k"), -9000000000); }},
        {"uint64",
         [](auto& c) { c.set("s", "k", std::uint64_t(18000000000000000000u)); },
         {"18000000000000000000"},
         [](auto& c) { EXPECT_EQ(c.getUInt64("s", "k"), 18000000000000000000u); }},
        {"float",
         [](auto& c) { c.set("s", "k", 2.5f); },
         {"2.5f"},
         [](auto& c) { EXPECT_EQ(c.getFloat("s", "k"), 2.5f); }},
        {"double",
         [](auto& c) { c.set("s", "k", 2.5); },
         {"2.5"},
         [](auto& c) { EXPECT_EQ(c.getDouble("s", "k"), 2.5); }},
        {"floats",
         [&](auto& c) { c.set("s", "k", floats, std::size(floats)); },
         {"2.5f", "0.10000000149011612f", "-3.0f", "3.4028234663852886e+38f", "1.4012984643248171e-45f"},
         [&](auto& c) { EXPECT_EQ(c.getFloats("s", "k"), std::vector<float>(std::begin(floats), std::end(floats))); }},
        {"doubles",
         [&](auto& c) { c.set("s", "k", doubles, std::size(doubles)); },
         {"2.5", "0.10000000000000001", "-1.0000000000000001e+300"},
         [&](auto& c) {
             EXPECT_EQ(c.getDoubles("s", "k"), std::vector<double>(std::begin(doubles), std::end(doubles)));
         }},
        {"ints",
         [&](auto& c) { c.set("s", "k", ints, std::size(ints)); },
         {"-1", "0", "7"},
         [&](auto& c) { EXPECT_EQ(c.getInts("s", "k"), std::vector<int>(std::begin(ints), std::end(ints))); }},
        {"uints",
         [&](auto& c) { c.set("s", "k", uints, std::size(uints)); },
         {"4294967295"},
         [&](auto& c) { EXPECT_EQ(c.getUInts("s", "k"), std::vector<unsigned>(std::begin(uints), std::end(uints))); }},
        {"int64s",
         [&](auto& c) { c.set("s", "k", int64s, std::size(int64s)); },
         {"-9223372036854775808", "5"},
         [&](auto& c) {
             EXPECT_EQ(c.getInt64s("s", "k"), std::vector<std::int64_t>(std::begin(int64s), std::end(int64s)));
         }},
        {"uint64s",
         [&](auto& c) { c.set("s", "k", uint64s, std::size(uint64s)); },
         {"18446744073709551615"},
         [&](auto& c) {
             EXPECT_EQ(c.getUInt64s("s", "k"), std::vector<std::uint64_t>(std::begin(uint64s), std::end(uint64s)));
         }},
        {"no ints",
         [&](auto& c) { c.set("s", "k", ints, 0); },
         {},
         [](auto& c) { EXPECT_TRUE(c.getInts("s", "k").empty()); }},
        {"bools",
         [](auto& c) {
             c.set("s", "k", std::vector<bool>{true, false});
         },
         {"1", "0"},
         [](auto& c) {
             // The list getter yields Ko::Bool elements even when a std::vector<bool> was set. The
             // parentheses keep the comma inside the braces from splitting the macro's arguments.
             EXPECT_EQ(c.getBools("s", "k"), (std::vector<Ko::Bool>{true, false}));
         }},
        {"Bools",
         [](auto& c) {
             c.set("s", "k", std::vector<Ko::Bool>{false, true});
         },
         {"0", "1"},
         [](auto& c) {
             EXPECT_EQ(c.getBools("s", "k"), (std::vector<Ko::Bool>{false, true}));
         }},
        {"text with ; and #",
         [](auto& c) { c.set("s", "k", "a;b #c"); },
         {"a;b #c"},
         [](auto& c) { EXPECT_EQ(c.getString("s", "k"), "a;b #c"); }},
        {"texts",
         [](auto& c) {
             // An equals sign and a line break mean something in the file's own layout, so as
             // values they have to survive the save and load.
             c.set("s", "k", Strings{"x", "=", "\n"});
         },
         {"x", "=", "\n"},
         [](auto& c) {
             EXPECT_EQ(c.getStrings("s", "k"), (Strings{"x", "=", "\n"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Ko::Config config;
        c.set(config);
        // Comparing the stored texts before the reload tells a wrong setter apart from a fault in
        // saving or loading.
        EXPECT_EQ(config.getStrings("s", "k"), c.texts);
        c.check(config);
        reload(config);
        // The same check runs again on values that came through the file text.
        c.check(config);
    }
}

TEST(Config, EmptyTextBecomesNoValueInTheFile) {
    Ko::Config config;
    config.set("s", "k", std::string());
    // In memory the entry holds one empty text. The file cannot tell that from no value, so after
    // the reload the list is empty, while getString gives "" in both states.
    EXPECT_EQ(config.getStrings("s", "k"), Strings{""});
    reload(config);
    EXPECT_TRUE(config.getStrings("s", "k").empty());
    EXPECT_EQ(config.getString("s", "k"), "");
}

TEST(Config, SettersKeepThePlaceOfExistingEntries) {
    Ko::Config config;
    config.set("a", "x", 1);
    config.set("b", "y", 2);
    config.set("a", "z", "t");
    // Setting x again replaces its value and type in place, 1 becoming 3.5, and does not move it
    // behind z. Likewise z joined section a although b had been created in between.
    config.set("a", "x", 3.5);
    EXPECT_EQ(saveToString(config), "[a]\nx=3.5\nz=t\n[b]\ny=2\n");

    Ko::Bool b = false;
    bool plain = false;
    config.set("b", "flag", true);
    // get is called with a Ko::Bool and with a plain bool, as both kinds of variable must be
    // accepted.
    config.get("b", "flag", b);
    config.get("b", "flag", plain);
    EXPECT_TRUE(b);
    EXPECT_TRUE(plain);
}

// ---- the file in the user's settings folder -----------------------------------------------

TEST(Config, FilePathIsInTheSettingsFolder) {
    const std::string folder = (ConfigHome::dir / "config").string();
    // The .exe ending is dropped before .ini is added, so both spellings of the program name lead
    // to the same file.
    EXPECT_EQ(Ko::Config::makeFilePath("player.exe"), folder + "/player.ini");
    EXPECT_EQ(Ko::Config::makeFilePath("player"), folder + "/player.ini");
}

TEST(Config, ProgramStartAndEnd) {
    const std::string path = Ko::Config::makeFilePath("koTesuPlayer");
    Sink sink;
    {
        // First run: no file yet, every setting falls back to its default.
        Ko::Config config;
        // A missing file is reported by the exception alone: the same sink still has to count no
        // errors at the end of the test.
        EXPECT_THROW(config.load(path, sink.errors, sink.progress), Ko::ErrorOpenFile);
        int width = 800;
        try {
            // The config is still empty, so getInt throws before the assignment and width keeps
            // its default of 800.
            width = config.getInt("view", "width");
        } catch (const Ko::ErrorConfig&) {}
        EXPECT_EQ(width, 800);
        config.set("view", "width", 1024);
        // Blanks, a slash and a semicolon inside the values must neither split nor cut them in the
        // file.
        config.set("files", "recent", Strings{"/a b/c.kest", "d;e"});
        config.save(path, sink.errors, sink.progress);
    }
    {
        // A new Config, as in a second run of the program, so the values can only come from the
        // file.
        Ko::Config config;
        config.load(path, sink.errors, sink.progress);
        EXPECT_EQ(config.getInt("view", "width"), 1024);
        EXPECT_EQ(config.getStrings("files", "recent"), (Strings{"/a b/c.kest", "d;e"}));
    }
    EXPECT_EQ(sink.errors.getNum(), 0u);
}
