/*
 * Checks the path helpers, which work on the text of a path and accept slashes and backslashes,
 * drive letters and server names. Tables pair an input with its exact result, with the weight on
 * roots, empty parts and leading dots, where the functions deliberately differ from one another.
 * Backslashes are doubled in the literals, so "\\\\srv" stands for two backslashes and a name.
 */
#include <koUtil/Path.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct SplitCase {
    const char* path;
    const char* dir;
    const char* name;
};

TEST(PathTest, SplitFilePath) {
    // The split is at the last separator of either kind, and a run of them counts as one unless it
    // is the root. A directory is always given: "." for a bare name, "C:." for a drive without a
    // separator, since "C:x" is relative to the current directory of that drive.
    const SplitCase cases[] = {
        {"", ".", ""},
        {"c.txt", ".", "c.txt"},
        {"a/b/c.txt", "a/b", "c.txt"},
        {"a\\b\\c.txt", "a\\b", "c.txt"},
        {"a//b", "a", "b"},
        {"a/", "a", ""},
        {"/a", "/", "a"},
        {"\\a", "\\", "a"},
        {"//a", "/", "a"},
        {"///a", "/", "a"},
        {"/usr/lib/x.so", "/usr/lib", "x.so"},
        {"C:\\x", "C:\\", "x"},
        {"C:/", "C:/", ""},
        {"C:x", "C:.", "x"},
        {"C:", "C:.", ""},
        {"\\\\server", "\\\\server", ""},
        {"\\\\server\\share", "\\\\server", "share"},
        {"//server", "/", "server"}, // only backslashes make a bare server name
    };
    for (const SplitCase& c : cases) {
        // Filled beforehand to show that both outputs are replaced, also when the result is empty.
        std::string dir = "old", name = "old";
        Ko::splitFilePath(c.path, dir, name);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(PathTest, IsAbsFilePath) {
    // A drive needs a letter and a separator after the colon, and a double backslash needs a
    // server name behind it. One leading slash is enough, one leading backslash is not.
    const std::pair<const char*, bool> cases[] = {
        {"C:\\x", true},   {"c:/x", true},   {"C:x", false},  {"C:", false},  {"1:/x", false},
        {"\\\\srv", true}, {"//srv", true},  {"\\\\", false}, {"/", true},    {"/usr/lib", true},
        {"\\data", false}, {"rel/x", false}, {"", false},     {"./x", false},
    };
    for (const auto& [path, abs] : cases) EXPECT_EQ(Ko::isAbsFilePath(path), abs) << path;
}

TEST(PathTest, GetFileExt) {
    // Only dots in the last part of the path count, and a leading dot counts too: ".profile" has
    // the extension "profile".
    const std::pair<const char*, const char*> cases[] = {
        {"a.txt", "txt"},          {"a.tar.gz", "gz"}, {"dir.d/file", ""}, {"dir.d\\file", ""}, {".profile", "profile"},
        {"a/.profile", "profile"}, {"noext", ""},      {"a.", ""},         {"a/", ""},          {"C:x.y", "y"},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(Ko::getFileExt(path), ext) << path;
}

TEST(PathTest, FileNameAddExt) {
    // A name that has an extension stays as it is, which by the rule of getFileExt includes
    // ".cfg". A dot in the given extension is not doubled, and an empty extension still adds the
    // dot.
    EXPECT_EQ(Ko::fileNameAddExt("x.y", "txt"), "x.y");
    EXPECT_EQ(Ko::fileNameAddExt("x", "txt"), "x.txt");
    EXPECT_EQ(Ko::fileNameAddExt("x", ".txt"), "x.txt");
    EXPECT_EQ(Ko::fileNameAddExt("x", ""), "x.");
    EXPECT_EQ(Ko::fileNameAddExt("d.d/x", "txt"), "d.d/x.txt");
    EXPECT_EQ(Ko::fileNameAddExt("d/.cfg", "txt"), "d/.cfg");
}

TEST(PathTest, FileNameReplaceExt) {
    struct Case {
        const char* path;
        const char* ext;
        const char* result;
    };
    // Unlike in fileNameAddExt, a leading dot belongs to the name here, so ".cfg" gains an
    // extension instead of losing its text. Null and "" both remove the extension. Paths without a
    // real file name, such as "a/" and ".", come back unchanged.
    const Case cases[] = {
        {"a/b.txt", "png", "a/b.png"},
        {"a/b", ".png", "a/b.png"},
        {"a/.cfg", "bak", "a/.cfg.bak"},
        {"a/b.txt", nullptr, "a/b"},
        {"a/b.txt", "", "a/b"},
        {"a.b/c", "x", "a.b/c.x"},
        {"a/", "x", "a/"},
        {".", "x", "."},
        {"a/b.tar.gz", "zip", "a/b.tar.zip"},
        {"", "x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Ko::fileNameReplaceExt(c.path, c.ext), c.result) << c.path;
    EXPECT_EQ(Ko::fileNameReplaceExt(std::string("p/q.r"), "s"), "p/q.s");
}

TEST(PathTest, CatFilePaths) {
    struct Case {
        const char* a;
        const char* b;
        const char* result;
    };
    // The separator is added only if neither side brings one; if both do, both stay. An empty side
    // adds nothing, so "b" does not turn into an absolute path.
    const Case cases[] = {
        {"a", "b", "a\\b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "/b", "a//b"},
        {"", "b", "b"},     {"a", "", "a"},     {"", "", ""},       {"a\\", "b", "a\\b"},
    };
    for (const Case& c : cases) EXPECT_EQ(Ko::catFilePaths(c.a, c.b, '\\'), c.result) << c.a << " + " << c.b;
    EXPECT_EQ(Ko::catFilePaths(std::string("/usr"), std::string("lib")), "/usr/lib");
    EXPECT_EQ(Ko::catFilePaths(std::string("/usr/"), std::string("lib")), "/usr/lib");
}

TEST(PathTest, SeparatorConversion) {
    EXPECT_EQ(Ko::filePathDosToUnix("a\\b\\c"), "a/b/c");
    // The two backslashes before a server name are kept, as they mark it as one; only the
    // separators after it change.
    EXPECT_EQ(Ko::filePathDosToUnix("\\\\srv\\share"), "\\\\srv/share");
    EXPECT_EQ(Ko::filePathDosToUnix("\\\\\\x"), "///x"); // no server name: not a UNC head
    EXPECT_EQ(Ko::filePathDosToUnix(std::string("C:\\x")), "C:/x");
    EXPECT_EQ(Ko::filePathUnixToDos("a/b/c"), "a\\b\\c");
    // The leading run shrinks to one backslash, since two would read as the start of a server
    // name. Doubled separators further on are kept.
    EXPECT_EQ(Ko::filePathUnixToDos("///a//b"), "\\a\\\\b");
    EXPECT_EQ(Ko::filePathUnixToDos(""), "");
}

TEST(PathTest, FilePathCanonize) {
    // A ".." removes the part before it, and where none is left it stays: of the four in
    // "a/b/c/../../../.." three cancel c, b and a, and one remains. Both spellings of a server
    // head end up with backslashes, and trailing separators go, which leaves nothing of "/".
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\a\\.\\b\\..\\c.txt", "C:/a/c.txt"},
        {"\\\\srv\\share\\x\\..\\y", "\\\\srv/share/y"},
        {"//srv/share", "\\\\srv/share"},
        {"./a//b/", "a/b"},
        {"a/../../b", "../b"},
        {"../../a", "../../a"},
        {"/a/b/../c", "/a/c"},
        {"/usr/./lib//x.so", "/usr/lib/x.so"},
        {"/", ""},
        {"C:/", "C:"},
        {"C:/x", "C:/x"},
        {"a/..", ""},
        {"a/b/../../c", "c"},
        {"a/b/c/../../../..", ".."},
        {"", ""},
        {".", ""},
    };
    for (const auto& [path, canonical] : cases) EXPECT_EQ(Ko::filePathCanonize(path), canonical) << path;
}

TEST(PathTest, GetLocFilePathIsNativeForm) {
    // Only separators change here, and a server head gets slashes, unlike in filePathDosToUnix.
    // Bytes outside ASCII pass through untouched.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"rel\\file", "rel/file"},
        {"/data/./x/../file.bin", "/data/./x/../file.bin"}, // the system resolves "..", links included
        {"C:\\data\\f", "C:/data/f"},
        {"\\\\server\\share\\a", "//server/share/a"},
        {"ünï/cødé", "ünï/cødé"},
    };
    for (const auto& [path, native] : cases) EXPECT_EQ(Ko::getLocFilePath(path), native) << path;
}

} // namespace
