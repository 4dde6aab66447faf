#include <koUtil/PlugIn.h>

#include <koTest/ScratchDir.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "koTestPlugIn";
constexpr const char* kEntry = "koTestPlugInEntry";

// What each found entry answers: 1 for module A, 2 for module B.
std::vector<int> answers(const std::vector<Ko::PlugInEntry>& entries) {
    std::vector<int> result;
    for (Ko::PlugInEntry entry : entries) result.push_back(reinterpret_cast<int (*)()>(entry)());
    return result;
}

// A scratch directory filled with copies of the test modules under chosen
// names; each test scans a directory of its own, as scans are remembered.
class PlugInTest : public ::testing::Test {
protected:
    void put(const char* module, const std::string& name) {
        fs::copy_file(fs::path(KO_TEST_PLUGIN_DIR) / module, fs::path(tmp.path()) / name);
    }

    ScratchDir tmp;
};

TEST_F(PlugInTest, LoadsMatchingLibrariesInNameOrder) {
    put("koTestPlugInB.so", "koTestPlugIn1.so");
    put("koTestPlugInA.so", "koTestPlugIn2.so");
    put("koTestPlugInA.so", "koTestPlugIn3.so");
    EXPECT_EQ(answers(Ko::loadPlugIns(tmp.path(), kPrefix, kEntry)), (std::vector<int>{2, 1, 1}));
}

TEST_F(PlugInTest, SkipsNamesThatDoNotFit) {
    put("koTestPlugInA.so", "koTestPlugInGood.so");
    put("koTestPlugInB.so", "koTestPlugInCaps.SO");
    put("koTestPlugInB.so", "koTestPlugInGood.so.bak"); // a backup copy
    put("koTestPlugInB.so", "kotestplugInLower.so");    // prefix compared case-sensitively
    put("koTestPlugInB.so", "otherTestPlugIn.so");
    put("koTestPlugInB.so", "koTestPlugIn");
    fs::create_directory(fs::path(tmp.path()) / "koTestPlugInDir.so"); // not a regular file
    EXPECT_EQ(answers(Ko::loadPlugIns(tmp.path(), kPrefix, kEntry)), (std::vector<int>{1}));
}

TEST_F(PlugInTest, BuiltModulesWithWrongNamesAreLeftOut) {
    // The build directory holds A, B, the entry-less module, a ".so.bak" and
    // one with another prefix: only A and B fit.
    EXPECT_EQ(answers(Ko::loadPlugIns(KO_TEST_PLUGIN_DIR, kPrefix, kEntry)), (std::vector<int>{1, 2}));
}

TEST_F(PlugInTest, LibraryWithoutEntryOrBrokenIsSkippedSilently) {
    put("koTestPlugInNoEntry.so", "koTestPlugIn1.so");
    put("koTestPlugInA.so", "koTestPlugIn2.so");
    std::ofstream(tmp / "koTestPlugIn3.so") << "not a library";
    EXPECT_EQ(answers(Ko::loadPlugIns(tmp.path(), kPrefix, kEntry)), (std::vector<int>{1}));
}

// Whether the library at path is loaded in this process.
bool isResident(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) ::dlclose(handle);
    return handle != nullptr;
}

TEST_F(PlugInTest, OnlyLibrariesWithTheEntryStayLoaded) {
    put("koTestPlugInNoEntry.so", "koTestPlugInX.so");
    put("koTestPlugInA.so", "koTestPlugInY.so");
    ASSERT_EQ(Ko::loadPlugIns(tmp.path(), kPrefix, kEntry).size(), 1u);
    EXPECT_FALSE(isResident(tmp / "koTestPlugInX.so"));
    EXPECT_TRUE(isResident(tmp / "koTestPlugInY.so"));
}

TEST_F(PlugInTest, NullPrefixOrEntryGivesNothing) {
    put("koTestPlugInA.so", "koTestPlugIn1.so");
    EXPECT_TRUE(Ko::loadPlugIns(tmp.path(), nullptr, kEntry).empty());
    EXPECT_TRUE(Ko::loadPlugIns(tmp.path(), kPrefix, nullptr).empty());
    // Neither call counted as a scan.
    EXPECT_EQ(answers(Ko::loadPlugIns(tmp.path(), kPrefix, kEntry)), (std::vector<int>{1}));
}

TEST_F(PlugInTest, MissingDirectoryGivesNothing) {
    EXPECT_TRUE(Ko::loadPlugIns(tmp / "missing", kPrefix, kEntry).empty());
}

TEST_F(PlugInTest, DirectoryIsScannedOncePerPrefix) {
    put("koTestPlugInA.so", "koTestPlugIn1.so");
    const std::vector<Ko::PlugInEntry> first = Ko::loadPlugIns(tmp.path(), kPrefix, kEntry);
    ASSERT_EQ(first.size(), 1u);

    // A plug-in that appears later is not picked up: asking again gives what
    // was loaded, also when the directory is named differently.
    put("koTestPlugInB.so", "koTestPlugIn2.so");
    EXPECT_EQ(Ko::loadPlugIns(tmp.path(), kPrefix, kEntry), first);
    EXPECT_EQ(Ko::loadPlugIns(tmp.path() + "/./", kPrefix, kEntry), first);
    EXPECT_EQ(Ko::loadPlugIns(tmp.path() + "/sub/..", kPrefix, kEntry), first);

    // Another prefix is a scan of its own.
    EXPECT_EQ(answers(Ko::loadPlugIns(tmp.path(), "koTestPlugIn2", kEntry)), (std::vector<int>{2}));
}

TEST_F(PlugInTest, RelativeDirectoryIsTakenFromTheCurrentDirectory) {
    put("koTestPlugInB.so", "koTestPlugIn1.so");
    const fs::path before = fs::current_path();
    fs::current_path(fs::path(tmp.path()).parent_path());
    const std::vector<Ko::PlugInEntry> entries =
        Ko::loadPlugIns(fs::path(tmp.path()).filename().string(), kPrefix, kEntry);
    fs::current_path(before);
    EXPECT_EQ(answers(entries), (std::vector<int>{2}));
}

} // namespace
