/*
 * Runs the file-system helpers on real files, folders, FIFOs, links and libraries, and checks the
 * errno they leave as well as their results. Where a success has to clear errno, it is often
 * preset to another value first. The larger part is about saving: an AtomicFile writes a temporary
 * beside the target, and its commit puts that in the target's place, so a save that fails, throws
 * or is killed has to leave the old contents. The fixture of these tests lists the other names in
 * the folder to find left-over temporaries. Forked children play the dead saver, the saver without
 * root's rights and the rival holder of a save lock. Environment, working directory and file-size
 * limit belong to the process, so a test that changes one puts it back.
 */
#include <koUtil/FileSystem.h>

#include <koUtil/Error.h>
#include <koUtil/Path.h>
#include <koUtil/Process.h>

#include <koTest/SaveTargets.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include "platform/File.h"
#include "platform/KnownFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/capability.h>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// An empty name marks the end of the listing. The names are taken from where the Dir stands, so a
// second call on the same object gives none.
std::vector<std::string> listAll(Ko::Dir& dir) {
    std::vector<std::string> names;
    for (std::string name = dir.getNext(); !name.empty(); name = dir.getNext()) names.push_back(name);
    return names;
}

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    // A null value removes the variable. Setting the same name again is allowed; each call records
    // the value it found.
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer that getenv gave.
        saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard() {
        // Undone from the last change to the first, so a name set several times ends at its
        // original value. With a set to b and then to c, the records are a, b; going backwards
        // restores b and then a.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }

private:
    // No value stands for a variable that was not set, which differs from one set to an empty
    // text.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// ---- errno mapping -----------------------------------------------------------

TEST(FileSystemTest, ErrnoMapsToTheReducedSet) {
    struct Case {
        int native;
        int withExdevAndExist;
        int without;
    };
    // ENOTDIR is folded into ENOENT and EPERM into EACCES. EXDEV and EEXIST come through only when
    // the caller asks for them with the flag; otherwise they become EIO like the remaining codes.
    const Case cases[] = {
        {0, 0, 0},
        {ENOENT, ENOENT, ENOENT},
        {ENOTDIR, ENOENT, ENOENT},
        {EACCES, EACCES, EACCES},
        {EPERM, EACCES, EACCES},
        {EXDEV, EXDEV, EIO},
        {EEXIST, EEXIST, EIO},
        {ENOTEMPTY, EIO, EIO},
        {ENOSPC, EIO, EIO},
        {EROFS, EIO, EIO},
        {EBUSY, EIO, EIO},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ko::Platform::mapErrno(c.native, true), c.withExdevAndExist) << c.native;
        EXPECT_EQ(Ko::Platform::mapErrno(c.native, false), c.without) << c.native;
    }
}

// ---- tests, sizes and changes ----------------------------------------------

TEST(FileSystemTest, FileTestAndSize) {
    ScratchDir tmp;
    const std::string file = tmp / "f.bin";
    const std::string sub = tmp / "sub";
    KoTest::writeFile(file, "12345");
    ASSERT_TRUE(Ko::mkDir(sub.c_str(), 0755));

    using namespace Ko::FileTest;
    struct Case {
        std::string path;
        Ko::FileTest::Flags flags;
        bool result;
    };
    // Combined flags are alternatives: a folder passes Exists | IsRegular because it exists. A
    // path below a regular file is simply not there.
    const Case cases[] = {
        {file, Exists, true},
        {file, IsRegular, true},
        {file, IsDir, false},
        {sub, Exists, true},
        {sub, IsRegular, false},
        {sub, IsDir, true},
        {sub, Exists | IsRegular, true},
        {file, IsDir | IsRegular, true},
        {tmp / "missing", Exists, false},
        {file + "/below", Exists, false},
    };
    for (const Case& c : cases) {
        // The preset shows that errno is really cleared, also when the answer is no: a missing
        // path is an answer here and not a failure.
        errno = 123;
        EXPECT_EQ(Ko::fileTest(c.path.c_str(), c.flags), c.result) << c.path << " " << c.flags;
        EXPECT_EQ(errno, 0) << c.path;
    }

    EXPECT_EQ(Ko::getFileSize(file.c_str()), 5);
    errno = 123;
    // A missing file gives -1 with errno 0, so the result alone tells the caller that there is no
    // size.
    EXPECT_EQ(Ko::getFileSize((tmp / "missing").c_str()), -1);
    EXPECT_EQ(errno, 0);
}

TEST(FileSystemTest, ReadRegularFile) {
    ScratchDir tmp;
    const std::string file = tmp / "f.bin";
    const std::string fifo = tmp / "fifo";
    // The length is given because the contents hold a zero byte, at which a plain literal would
    // end.
    KoTest::writeFile(file, std::string("ab\0cd", 5));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::size_t maxSize;
        bool ok;
        int err;
        std::string bytes;
    };
    // The limit is inclusive: five bytes fit into 5, while a limit of 4 refuses the file with
    // EFBIG and does not cut it.
    const Case cases[] = {
        {file, 5, true, 0, std::string("ab\0cd", 5)},
        {file, 4, false, EFBIG, ""},
        // A FIFO without a writer would block an ordinary open for ever.
        {fifo, 100, false, EINVAL, ""},
        {tmp.path(), 100, false, EINVAL, ""},
        {tmp / "missing", 100, false, ENOENT, ""},
    };
    // The head of a file: `maxSize` is the count; a shorter file gives what it has.
    const Case heads[] = {
        {file, 3, true, 0, std::string("ab\0", 3)},
        {file, 100, true, 0, std::string("ab\0cd", 5)},
        {fifo, 8, false, EINVAL, ""},
        {tmp.path(), 8, false, EINVAL, ""},
        {tmp / "missing", 8, false, ENOENT, ""},
    };
    // Both readers have the same signature, so one loop can run either table; they differ in what
    // a file longer than the limit means.
    for (const auto& [read, table] : {std::pair{&Ko::readRegularFile, std::span<const Case>(cases)},
                                      std::pair{&Ko::readRegularFileHead, std::span<const Case>(heads)}})
        for (const Case& c : table) {
            // The old contents have to be gone after a failure too: the expected bytes of the
            // failing cases are empty.
            std::string bytes = "old";
            errno = 123;
            EXPECT_EQ(read(c.path.c_str(), c.maxSize, bytes), c.ok) << c.path;
            EXPECT_EQ(errno, c.err) << c.path;
            EXPECT_EQ(bytes, c.bytes) << c.path;
        }
    // Files of the proc file system claim the size 0 and hold more.
    std::string bytes;
    ASSERT_TRUE(Ko::readRegularFile("/proc/self/status", 1 << 20, bytes));
    EXPECT_EQ(bytes.rfind("Name:", 0), 0u);
    EXPECT_EQ(bytes.back(), '\n');
    // The claimed size 0 would pass a limit of 10, so the limit has to be applied to the bytes
    // actually read.
    EXPECT_FALSE(Ko::readRegularFile("/proc/self/status", 10, bytes));
    EXPECT_EQ(errno, EFBIG);
}

TEST(FileSystemTest, PathsThatAreNotUtf8FailWithEilseq) {
    ScratchDir tmp;
    // C3 opens a two-byte sequence, and the bracket after it is no continuation byte.
    const std::string bad = tmp / "bad\xC3(";
    KoTest::writeFile(bad, "x"); // exists, so only the check can make the calls fail
    errno = 0;
    EXPECT_EQ(Ko::getFileSize(bad.c_str()), -1);
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_FALSE(Ko::fileTest(bad.c_str(), Ko::FileTest::Exists));
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_FALSE(Ko::unlinkFile(bad.c_str()));
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_FALSE(Ko::renameFile(bad.c_str(), (tmp / "good").c_str()));
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    // The byte FF occurs nowhere in UTF-8.
    EXPECT_FALSE(Ko::mkDir((tmp / "d\xFF").c_str(), 0777));
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    // C0 80 is an overlong form of the zero character, which UTF-8 forbids.
    EXPECT_FALSE(Ko::chDir((tmp / "\xC0\x80").c_str()));
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    // E2 82 is the beginning of a three-byte character whose last byte is missing.
    EXPECT_FALSE(Ko::writeFileAtomic(tmp / "x\xE2\x82", "data"));
    EXPECT_EQ(errno, EILSEQ);
}

TEST(FileSystemTest, UnlinkFile) {
    ScratchDir tmp;
    const std::string file = tmp / "f";
    const std::string empty = tmp / "empty";
    const std::string full = tmp / "full";
    KoTest::writeFile(file, "x");
    ASSERT_TRUE(Ko::mkDir(empty.c_str(), 0777));
    ASSERT_TRUE(Ko::mkDir(full.c_str(), 0777));
    KoTest::writeFile(full + "/inner", "x");

    EXPECT_TRUE(Ko::unlinkFile(file.c_str()));
    EXPECT_EQ(errno, 0);
    EXPECT_FALSE(Ko::fileTest(file.c_str(), Ko::FileTest::Exists));
    EXPECT_TRUE(Ko::unlinkFile(empty.c_str()));
    EXPECT_FALSE(Ko::fileTest(empty.c_str(), Ko::FileTest::Exists));

    // A folder that still has contents stays. The system's ENOTEMPTY is not in the reduced set of
    // codes, so the caller sees EIO.
    EXPECT_FALSE(Ko::unlinkFile(full.c_str()));
    EXPECT_EQ(errno, EIO);
    EXPECT_TRUE(Ko::fileTest(full.c_str(), Ko::FileTest::IsDir));
    EXPECT_FALSE(Ko::unlinkFile(file.c_str()));
    EXPECT_EQ(errno, ENOENT);

    // A link to a directory goes, the directory with its contents stays.
    const std::string link = tmp / "link";
    // The link's target is relative and is resolved from the folder the link lies in, so it leads
    // to the full directory beside it.
    ASSERT_EQ(::symlink("full", link.c_str()), 0);
    EXPECT_TRUE(Ko::unlinkFile(link.c_str()));
    EXPECT_EQ(errno, 0);
    struct stat st;
    // lstat looks at the link itself; stat would follow it and find the directory even if the link
    // were still there.
    EXPECT_NE(::lstat(link.c_str(), &st), 0);
    EXPECT_EQ(KoTest::readFile(full + "/inner"), "x");
}

TEST(FileSystemTest, RenameFileNeverReplaces) {
    ScratchDir tmp;
    const std::string a = tmp / "a";
    const std::string b = tmp / "b";
    const std::string dir = tmp / "dir";
    KoTest::writeFile(a, "A");
    KoTest::writeFile(b, "B");
    ASSERT_TRUE(Ko::mkDir(dir.c_str(), 0777));

    // A plain POSIX rename would silently replace the existing file; this one has to refuse and
    // leave both files alone.
    EXPECT_FALSE(Ko::renameFile(a.c_str(), b.c_str()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(KoTest::readFile(a), "A");
    EXPECT_EQ(KoTest::readFile(b), "B");
    EXPECT_FALSE(Ko::renameFile(a.c_str(), dir.c_str()));
    EXPECT_EQ(errno, EEXIST);

    EXPECT_TRUE(Ko::renameFile(a.c_str(), (tmp / "c").c_str()));
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(KoTest::readFile(tmp / "c"), "A");
    EXPECT_TRUE(Ko::renameFile(dir.c_str(), (tmp / "dir2").c_str()));
    EXPECT_TRUE(Ko::fileTest((tmp / "dir2").c_str(), Ko::FileTest::IsDir));

    // The file was moved to c above, so its old name no longer leads anywhere.
    EXPECT_FALSE(Ko::renameFile(a.c_str(), (tmp / "d").c_str()));
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileSystemTest, MkDirAndChDir) {
    ScratchDir tmp;
    const std::string dir = tmp / "d";
    // The folder made with mode 0 is entered by chDir further down, so this mode must not shut out
    // its owner.
    EXPECT_TRUE(Ko::mkDir(dir.c_str(), 0));
    EXPECT_EQ(errno, 0);
    EXPECT_TRUE(Ko::fileTest(dir.c_str(), Ko::FileTest::IsDir));
    EXPECT_FALSE(Ko::mkDir(dir.c_str(), 0777));
    EXPECT_EQ(errno, EEXIST);
    // Missing parents are not created along the way.
    EXPECT_FALSE(Ko::mkDir((tmp / "no/parents").c_str(), 0777));
    EXPECT_EQ(errno, ENOENT);

    const std::string before = Ko::getCurDir();
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(Ko::chDir(dir.c_str()));
    // The scratch path may itself run through a symbolic link, while the current directory is
    // reported with links resolved; canonical brings both to the same form.
    EXPECT_EQ(Ko::filePathCanonize(Ko::getCurDir()), Ko::filePathCanonize(std::filesystem::canonical(dir).string()));
    EXPECT_EQ(Ko::filePathExpand("x/y"), Ko::getCurDir() + "/x/y");
    EXPECT_EQ(Ko::filePathExpand("/abs/y"), "/abs/y");
    // A path with a drive letter counts as absolute on this platform too and is not put below the
    // current directory.
    EXPECT_EQ(Ko::filePathExpand("C:\\y"), "C:\\y");
    // The working directory is shared by the whole process, so it is put back before the scratch
    // folder goes and later tests run.
    EXPECT_TRUE(Ko::chDir(before.c_str()));
    EXPECT_EQ(Ko::getCurDir(), before);

    EXPECT_FALSE(Ko::chDir((tmp / "missing").c_str()));
    EXPECT_EQ(errno, ENOENT);
    KoTest::writeFile(tmp / "file", "x");
    EXPECT_FALSE(Ko::chDir((tmp / "file").c_str()));
    EXPECT_EQ(errno, ENOENT); // a file on the way is "path not found"
}

TEST(FileSystemTest, ApplicationFile) {
    const std::string exe = Ko::getApplFilePath();
    EXPECT_TRUE(Ko::isAbsFilePath(exe.c_str()));
    EXPECT_TRUE(exe.ends_with("/koUtil_FileSystem_test")) << exe;
    // The argument does not show in the result when the program's own path can be found. The build
    // folder is made canonical because the expected path has its links resolved.
    EXPECT_EQ(Ko::getApplDir("ignored"), std::filesystem::canonical(KO_BIN_DIR).string());
}

// ---- user's folders and locale ----------------------------------------------

TEST(FileSystemTest, KnownFoldersFromTheEnvironment) {
    ScratchDir tmp;
    EnvGuard env;
    env.set("HOME", tmp.path().c_str());
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("XDG_DOCUMENTS_DIR", nullptr);
    // With the variables unset the folders are derived from HOME. The documents folder is HOME
    // itself until a Documents folder exists in it.
    EXPECT_EQ(Ko::Platform::localAppDataFolder(), tmp / ".config");
    EXPECT_EQ(Ko::Platform::documentsFolder(), tmp.path());
    ASSERT_TRUE(Ko::mkDir((tmp / "Documents").c_str(), 0777));
    EXPECT_EQ(Ko::Platform::documentsFolder(), tmp / "Documents");
    env.set("XDG_CONFIG_HOME", "/cfg");
    env.set("XDG_DOCUMENTS_DIR", "/docs");
    EXPECT_EQ(Ko::Platform::localAppDataFolder(), "/cfg");
    EXPECT_EQ(Ko::Platform::documentsFolder(), "/docs");

    // Looked up once and kept.
    const std::string& home = Ko::getHomeDir();
    const std::string& config = Ko::getUserConfigDir();
    env.set("XDG_DOCUMENTS_DIR", "/elsewhere");
    EXPECT_EQ(&Ko::getHomeDir(), &home);
    EXPECT_EQ(Ko::getHomeDir(), home);
    EXPECT_EQ(Ko::getUserConfigDir(), config);
}

TEST(FileSystemTest, GetLocale) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* result;
    };
    // LC_ALL goes before LC_MESSAGES and that before LANG, and an empty variable counts as unset.
    // The value is cut at the first dot or at sign, a hyphen becomes an underscore and POSIX
    // becomes C: de_AT.ISO-8859-1@euro gives de_AT.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "C"},
        {nullptr, nullptr, "de_DE.UTF-8", "de_DE"},
        {nullptr, nullptr, "de_AT.ISO-8859-1@euro", "de_AT"},
        {nullptr, nullptr, "fr", "fr"},
        {nullptr, "it_IT.utf8", "de_DE", "it_IT"},
        {"en_GB", "it_IT", "de_DE", "en_GB"},
        {"", "", "pt-BR", "pt_BR"},
        {"C", "it_IT", "de_DE", "C"},
        {nullptr, nullptr, "C.UTF-8", "C"},
        {nullptr, nullptr, "POSIX", "C"},
        {nullptr, nullptr, "sr_RS@latin", "sr_RS"},
    };
    for (const Case& c : cases) {
        // One guard for each case: its destructor puts the environment back before the next case
        // sets its own.
        EnvGuard env;
        env.set("LC_ALL", c.lcAll);
        env.set("LC_MESSAGES", c.lcMessages);
        env.set("LANG", c.lang);
        EXPECT_EQ(Ko::getLocale(), c.result) << (c.lang ? c.lang : "(unset)");
    }
}

// ---- glob ---------------------------------------------------------------

TEST(FileSystemTest, Glob) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The less obvious rules: a bracket right after the opening one, or after the exclamation
    // mark, is a member of the set; a hyphen at the end of the set stands for itself; a set that
    // is never closed is plain text, so a[b matches just a[b; and a backslash at the end matches a
    // backslash.
    const Case cases[] = {
        {"*.so", "abc.so", true}, {"*.so", "abc.SO", false},  {"*.so", "abc.so.bak", false},
        {"*", "", true},          {"*", "anything", true},    {"", "", true},
        {"", "x", false},         {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false},
        {"*a", "baaa", true},     {"a?c", "abc", true},       {"a?c", "ac", false},
        {"?", "", false},         {"a[!b]", "a", false},      {"a[!b]", "ac", true},
        {"a[!b]", "ab", false},   {"[]x]", "]", true},        {"[]x]", "x", true},
        {"[]x]", "y", false},     {"[a-c]", "b", true},       {"[a-c]", "d", false},
        {"[a-]", "-", true},      {"[a-]", "a", true},        {"\\*", "*", true},
        {"\\*", "x", false},      {"a[b", "a[b", true},       {"a[b", "ab", false},
        {"a[b-", "a[b-", true},   {"[!]]", "x", true},        {"[!]]", "]", false},
        {"x\\", "x\\", true},     {"*[ab]", "zzb", true},     {"*.*", "noext", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Ko::glob(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
}

// ---- Dir ----------------------------------------------------------------

TEST(FileSystemTest, DirListsSortedWithDotEntries) {
    ScratchDir tmp;
    // The names are chosen to show the order by byte value: capital C comes before a, and a before
    // the longer a.txt.
    for (const char* name : {"b", "a", "C", "a.txt"}) KoTest::writeFile(tmp / name, "x");
    ASSERT_TRUE(Ko::mkDir((tmp / "sub").c_str(), 0777));

    Ko::Dir dir(tmp.path());
    EXPECT_EQ(listAll(dir), (std::vector<std::string>{".", "..", "C", "a", "a.txt", "b", "sub"}));
    // The end is lasting: further calls go on giving the empty name.
    EXPECT_EQ(dir.getNext(), "");
    EXPECT_EQ(dir.getNext(), "");

    Ko::Dir sub((tmp / "sub").c_str());
    EXPECT_EQ(listAll(sub), (std::vector<std::string>{".", ".."}));
}

TEST(FileSystemTest, DirOfAMissingDirectoryIsEmpty) {
    ScratchDir tmp;
    // Opening reports nothing by itself. A missing directory, or a file in its place, reads as an
    // empty listing, without even the dot entries.
    Ko::Dir dir(tmp / "missing");
    errno = 0;
    EXPECT_EQ(dir.getNext(), "");
    EXPECT_EQ(errno, 0);
    Ko::Dir file(std::string("/proc/self/exe"));
    EXPECT_EQ(file.getNext(), "");
}

// ---- DynamicLibrary -------------------------------------------------------

TEST(FileSystemTest, DynamicLibrary) {
    const std::string path = std::string(KO_TEST_PLUGIN_DIR) + "/koTestPlugInA.so";
    Ko::DynamicLibrary lib(path);
    ASSERT_NE(lib.getHandle(), nullptr);
    // A symbol comes back as an untyped address, so the caller has to know the signature and cast
    // to it.
    const auto entry = reinterpret_cast<int (*)()>(lib.getProcAddress("koTestPlugInEntry"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), 1);
    EXPECT_EQ(lib.getProcAddress("noSuchFunction"), nullptr);

    Ko::DynamicLibrary moved(std::move(lib));
    // The source gives up its handle in the move; otherwise both destructors would unload the same
    // library.
    EXPECT_EQ(lib.getHandle(), nullptr);
    EXPECT_NE(moved.getProcAddress("koTestPlugInEntry"), nullptr);
}

TEST(FileSystemTest, DynamicLibraryThatCannotLoadThrows) {
    ScratchDir tmp;
    const std::string path = tmp / "koNotALibrary.so";
    KoTest::writeFile(path, "not an ELF file");
    try {
        Ko::DynamicLibrary lib(path);
        FAIL() << "loaded a text file";
    } catch (const Ko::ErrorSystem& e) {
        // The message has the wrapper's own sentence first and the system error on the next line.
        // The path followed by a colon, looked for below, comes from the dynamic loader's text.
        EXPECT_TRUE(e.text.starts_with("Could not load library '" + path + "'\n(System error ")) << e.text;
        EXPECT_NE(e.text.find(path + ":"), std::string::npos) << "the loader's text is missing: " << e.text;
    }
    EXPECT_THROW(Ko::DynamicLibrary(tmp / "missing.so"), Ko::ErrorSystem);
}

TEST(FileSystemTest, KeptLibrariesStayLoadedAfterTheirLastUnload) {
    const std::string path = std::string(KO_TEST_PLUGIN_DIR) + "/koTestPlugInB.so";
    const auto loaded = [&] {
        // RTLD_NOLOAD gives a handle only when the library is already in the process. That handle
        // counts as a reference of its own, so it is closed at once; otherwise the probe itself
        // would keep the library loaded.
        void* const handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    };
    {
        Ko::DynamicLibrary lib(path);
        // The result is the number of libraries kept; a name that matches nothing loaded gives 0
        // and leaves this library to its normal unload.
        EXPECT_EQ(Ko::keepLibrariesLoaded("/koTestPlugInNone.so"), 0);
    }
    EXPECT_FALSE(loaded()) << "a library that nobody keeps goes with its last unload";
    {
        Ko::DynamicLibrary lib(path);
        // Keeping outlasts this object, so the check that an unkept library goes away has to come
        // first.
        EXPECT_EQ(Ko::keepLibrariesLoaded("/koTestPlugInB.so"), 1);
    }
    EXPECT_TRUE(loaded());
}

// ---- saving through a temporary file ---------------------------------------

class AtomicSaveTest : public ::testing::Test {
protected:
    // Names in the directory besides the target, to find left-over temporaries.
    std::vector<std::string> others() {
        // The folder is listed afresh on each call, so the result shows the state at that moment.
        Ko::Dir dir(tmp.path());
        std::vector<std::string> names;
        for (const std::string& name : listAll(dir)) {
            if (name != "." && name != ".." && name != "target.txt") names.push_back(name);
        }
        return names;
    }

    // Declared before the target path, whose initializer uses it: members are initialized in the
    // order of their declaration.
    ScratchDir tmp;
    std::string target = tmp / "target.txt";
};

TEST_F(AtomicSaveTest, ReplacesTheFileAndKeepsItsPermissions) {
    KoTest::writeFile(target, "old contents");
    // This mode differs from the 0600 and 0644 a new file would commonly get, so it shows that the
    // mode was carried over from the replaced file.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    EXPECT_TRUE(Ko::writeFileAtomic(target, std::string_view("new")));
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(KoTest::readFile(target), "new");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(others().empty());

    // Saving no bytes is a valid save: the file exists afterwards with size 0.
    EXPECT_TRUE(Ko::writeFileAtomic(tmp / "fresh", std::string_view("")));
    EXPECT_EQ(Ko::getFileSize((tmp / "fresh").c_str()), 0);
}

/// Runs `body` in a child process without the rights to override
/// permissions (the test may run as root, who may write any file) and gives
/// back its exit status, 255 when it could not be run so. The child stays
/// the same user: another one (nobody) could not reach a scratch folder
/// below a TMPDIR that only its owner may enter.
int runUnprivileged(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return 255;
    // The child leaves by _exit on each path, so it runs neither the exit handlers nor the
    // destructors it inherited; these would otherwise clean up the parent's scratch folder.
    if (child == 0) {
        // Process id 0 in the header addresses the calling process.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        // Version 3 spreads the capabilities over two 32-bit words, hence the array. A capability
        // is found in word cap / 32 at bit cap % 32: CAP_FOWNER, number 3, is bit 3 of the first
        // word.
        __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, caps) != 0) ::_exit(255);
        // Taken from the permitted set too: access() lends root that set.
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            const std::uint32_t bit = std::uint32_t(1) << (cap % 32);
            for (std::uint32_t* set :
                 {&caps[cap / 32].effective, &caps[cap / 32].permitted, &caps[cap / 32].inheritable})
                *set &= ~bit;
        }
        if (::syscall(SYS_capset, &header, caps) != 0) ::_exit(255);
        ::_exit(body());
    }
    int status = 0;
    // An exit status carries eight bits, enough for the errno values passed through it here. A
    // child ended by a signal also counts as not run.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return 255;
    return WEXITSTATUS(status);
}

/// A file its owner made read-only is not replaced behind the owner's back:
/// the rename over it would be allowed by the folder, as writing into the
/// file itself would not.
TEST_F(AtomicSaveTest, AReadOnlyFileIsRefusedAndStaysAsItWas) {
    KoTest::writeFile(target, "precious");
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    // Each way of saving, with the errno it leaves; 0 when it saved.
    const std::vector<std::pair<const char*, std::function<int()>>> savers{
        {"writeFileAtomic", [&] { return Ko::writeFileAtomic(target, std::string_view("new")) ? 0 : errno; }},
        {"AtomicFile::open", [&] { return Ko::AtomicFile().open(target) ? 0 : errno; }},
        {"canSaveOver", [&] { return Ko::canSaveOver(target) ? 0 : errno; }},
        {"createTempFile", [&] { return Ko::createTempFile(target).empty() ? errno : 0; }},
    };
    for (const auto& [what, save] : savers) {
        // errno belongs to the child, so the saver hands it back as its exit status. A 255 from a
        // child that could not be prepared fails this comparison as well.
        EXPECT_EQ(runUnprivileged(save), EACCES) << what;
        EXPECT_EQ(KoTest::readFile(target), "precious") << what;
        EXPECT_TRUE(others().empty()) << what;
    }
    // Writable again, it is saved.
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    // The same saver as in the first case, so the refusal above came from the file's mode alone.
    EXPECT_EQ(runUnprivileged(savers[0].second), 0);
    EXPECT_EQ(KoTest::readFile(target), "new");
}

TEST_F(AtomicSaveTest, SymbolicLinkKeepsPointingAtTheSavedFile) {
    // A settings file kept elsewhere and linked into place, as dot-file
    // managers do: the save goes into the linked file and the link stays.
    ASSERT_TRUE(Ko::mkDir((tmp / "store").c_str(), 0777));
    const std::string real = tmp / "store/real.txt";
    KoTest::writeFile(real, "old");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("store/real.txt", target.c_str()), 0);

    EXPECT_TRUE(Ko::writeFileAtomic(target, std::string_view("new")));
    struct stat st;
    // lstat describes the link itself, so the check notices a save that put a regular file in the
    // link's place.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(KoTest::readFile(real), "new");
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The store folder is listed because others() looks only at the folder of the link: a
    // temporary left beside the real file would not show there.
    Ko::Dir store(tmp / "store");
    EXPECT_EQ(listAll(store), (std::vector<std::string>{".", "..", "real.txt"}));

    // A link that leads nowhere is replaced by the file.
    const std::string dangling = tmp / "dangling";
    ASSERT_EQ(::symlink("nowhere/x", dangling.c_str()), 0);
    EXPECT_TRUE(Ko::writeFileAtomic(dangling, std::string_view("x")));
    EXPECT_EQ(KoTest::readFile(dangling), "x");
}

TEST_F(AtomicSaveTest, NameThatHoldsNoRegularFileIsRefusedBeforeAnythingIsWritten) {
    // A FIFO that a reader keeps, a folder, a device: nothing a save may put
    // a file in the place of, nor leave a temporary beside.
    KoTest::SaveTargets targets(tmp);
    // The source for replaceByTempFile, which has to survive the refusals: its contents are
    // checked after the loop.
    KoTest::writeFile(tmp / "made.tmp", "made");
    struct Saver {
        const char* name;
        std::function<bool(const std::string&)> save;
    };
    // Set by the writer callback, so it shows whether a refused save still asked for the contents.
    bool wrote = false;
    const std::vector<Saver> savers = {
        {"writeFileAtomic", [](const std::string& path) { return Ko::writeFileAtomic(path, std::string_view("x")); }},
        {"writeFileAtomic with a writer",
         [&](const std::string& path) {
             return Ko::writeFileAtomic(path, [&](Ko::AtomicFile& file) { return wrote = file.write("x"); });
         }},
        {"AtomicFile",
         [](const std::string& path) {
             Ko::AtomicFile file(path);
             // After a refused open the write and the commit are tried as well, since the earlier
             // operands are false. The errno checked below therefore also has to survive these two
             // calls.
             return file.isOpen() || file.write("x") || file.commit();
         }},
        {"createTempFile", [](const std::string& path) { return !Ko::createTempFile(path).empty(); }},
        {"replaceByTempFile", [&](const std::string& path) { return Ko::replaceByTempFile(tmp / "made.tmp", path); }},
        {"canSaveOver", [](const std::string& path) { return Ko::canSaveOver(path); }},
    };
    // Taken after the targets and made.tmp exist, so a later difference can only be something a
    // saver created or removed.
    const std::vector<std::string> names = others();
    for (const Saver& saver : savers) {
        for (const auto& kind : targets.kinds) {
            SCOPED_TRACE(std::string(saver.name) + " over the " + kind.what);
            errno = 0;
            EXPECT_FALSE(saver.save(kind.path));
            // A folder is reported by its own code, while the other kinds that cannot be replaced
            // share ENOTSUP.
            EXPECT_EQ(errno, kind.isFolder() ? EISDIR : ENOTSUP);
            EXPECT_TRUE(kind.unchanged());
            EXPECT_FALSE(wrote);
            EXPECT_EQ(others(), names);
        }
    }
    EXPECT_EQ(KoTest::readFile(tmp / "made.tmp"), "made");
    // What is saved is the name that does hold a file, or none.
    EXPECT_TRUE(Ko::canSaveOver(tmp / "new.txt"));
    KoTest::writeFile(target, "old");
    EXPECT_TRUE(Ko::canSaveOver(target));
    EXPECT_EQ(errno, 0);
}

TEST_F(AtomicSaveTest, WriterInPieces) {
    const bool ok = Ko::writeFileAtomic(
        target, [](Ko::AtomicFile& file) { return file.write("line 1\n") && file.write("line 2\n", 7); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(KoTest::readFile(target), "line 1\nline 2\n");
    EXPECT_TRUE(others().empty());
}

TEST_F(AtomicSaveTest, WriterThatGivesUpKeepsTheOldFile) {
    KoTest::writeFile(target, "precious");
    const bool ok = Ko::writeFileAtomic(target, [&](Ko::AtomicFile& file) {
        EXPECT_TRUE(file.write("half of the new"));
        // What has been written is already readable in the temporary while the writer still runs,
        // so write does not hold it back in a buffer.
        EXPECT_EQ(KoTest::readFile(file.getTempFilePath()), "half of the new");
        // Returning false abandons the save. No system call failed here, so the caller is given
        // EIO as the errno.
        return false;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(KoTest::readFile(target), "precious");
    EXPECT_TRUE(others().empty());
}

TEST_F(AtomicSaveTest, WriterThatThrowsKeepsTheOldFile) {
    KoTest::writeFile(target, "precious");
    EXPECT_THROW(Ko::writeFileAtomic(target,
                                     [](Ko::AtomicFile& file) -> bool {
                                         // Something is written first, so that a temporary with
                                         // contents exists when the exception passes through and
                                         // has to be removed on the way.
                                         file.write("partial");
                                         throw std::runtime_error("cancelled");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(KoTest::readFile(target), "precious");
    EXPECT_TRUE(others().empty());
}

TEST_F(AtomicSaveTest, FailedWriteKeepsTheOldFile) {
    KoTest::writeFile(target, "precious");
    // A file-size limit makes write() fail with EFBIG part way, like a full disk.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ ends the process by default. When it is ignored, the write beyond the limit returns
    // with EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; an unprivileged process may raise it again up to the
    // unchanged hard limit. At 16 bytes, the 1000 written below cannot fit.
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Ko::AtomicFile file(target);
    const bool wrote = file.write(std::string(1000, 'x'));
    // Kept at once, as the commit may change errno.
    const int writeErr = errno;
    // The commit is tried in spite of the failed write, to see that it refuses. The results go
    // into variables and are checked after the limit is restored, because the limit covers
    // whatever file this process writes.
    const bool committed = file.commit();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wrote);
    EXPECT_EQ(writeErr, EFBIG);
    EXPECT_FALSE(committed);
    // The object remembers its first error, so the cause is still known after the failed commit.
    EXPECT_EQ(file.getErrNo(), EFBIG);
    EXPECT_FALSE(file.write("more")); // failures are sticky
    EXPECT_EQ(KoTest::readFile(target), "precious");
    EXPECT_TRUE(others().empty());
}

TEST_F(AtomicSaveTest, AbandonedSaveKeepsTheOldFile) {
    KoTest::writeFile(target, "precious");
    {
        // The inner block ends the object without a commit; its destructor has to remove the
        // temporary.
        Ko::AtomicFile file(target);
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(file.write("never committed"));
    }
    EXPECT_EQ(KoTest::readFile(target), "precious");
    EXPECT_TRUE(others().empty());
}

TEST_F(AtomicSaveTest, UnwritableDirectoryReportsTheError) {
    EXPECT_FALSE(Ko::writeFileAtomic(tmp / "missing/target.txt", std::string_view("x")));
    EXPECT_EQ(errno, ENOENT);
    // The constructor cannot return a failure: isOpen and getErrNo tell about it, and the commit
    // refuses.
    Ko::AtomicFile file(tmp / "missing/target.txt");
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.getErrNo(), ENOENT);
    EXPECT_FALSE(file.commit());
    // A path that ends in a slash names a folder and no file, hence EISDIR.
    EXPECT_FALSE(Ko::writeFileAtomic(tmp.path() + "/", std::string_view("x")));
    EXPECT_EQ(errno, EISDIR);
}

TEST_F(AtomicSaveTest, TargetNamesUpToTheLongestFit) {
    // The temporary's name does not grow with the target's.
    for (std::size_t length : {200u, 244u, 250u, 255u}) {
        const std::string path = tmp / std::string(length, 'n');
        KoTest::writeFile(path, "old");
        EXPECT_TRUE(Ko::writeFileAtomic(path, std::string_view("new"))) << length;
        EXPECT_EQ(KoTest::readFile(path), "new");
        // Removed so that the final check for other names finds temporaries only.
        Ko::unlinkFile(path.c_str());
    }
    EXPECT_TRUE(others().empty());
}

/// The hidden name prefix of the temporaries of `name` beside it.
std::string tempPrefix(const std::string& name) {
    // A 32-bit FNV-1a hash: each byte is mixed in by exclusive or and then multiplied, wrapping at
    // 32 bits. It has to agree with the naming used by the saves, or the files planted by the
    // tests would not be recognized as temporaries.
    std::uint32_t hash = 2166136261u;
    // The bytes are taken as unsigned: a negative char would be sign-extended and change the upper
    // bits of the hash.
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char buf[16];
    // Padding to eight digits keeps the prefix at twelve characters, however long the name is and
    // however small the hash.
    std::snprintf(buf, sizeof buf, "%08x", hash);
    return ".ko" + std::string(buf) + ".";
}

TEST_F(AtomicSaveTest, StaleTemporariesOfDeadSavesAreRemoved) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    // Once the child has been waited for, its id no longer belongs to a process, which makes it
    // fit to name a dead saver.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = tempPrefix("target.txt") + std::to_string(child) + "-0.tmp";
    // The parent of the test is still running, so a temporary with its id may belong to a save
    // under way and has to stay.
    const std::string alive = tempPrefix("target.txt") + std::to_string(::getppid()) + "-0.tmp";
    // Its saver is dead too, but the hash is that of another target, whose own next save has to
    // deal with it.
    const std::string otherTarget = tempPrefix("other.txt") + std::to_string(child) + "-1.tmp";
    std::vector<std::string> expected{alive, otherTarget};
    // The listing comes back sorted, and the order of these names depends on their hashes.
    std::sort(expected.begin(), expected.end());
    // A target named without a folder lies in the working directory.
    const std::filesystem::path cwd = std::filesystem::current_path();
    for (const bool bare : {false, true}) {
        SCOPED_TRACE(bare);
        // Planted again in each round, because the save removes the dead one.
        for (const std::string& name : {dead, alive, otherTarget}) KoTest::writeFile(tmp / name, "left over");
        if (bare) std::filesystem::current_path(tmp.path());
        EXPECT_TRUE(Ko::writeFileAtomic(bare ? std::string("target.txt") : target, std::string_view("new")));
        // Restored before the checks, so the process does not stay in a folder that will be
        // removed.
        std::filesystem::current_path(cwd);
        EXPECT_EQ(others(), expected);
    }
}

TEST_F(AtomicSaveTest, AListingOfTheFolderServesTheOpensOfItsFiles) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Builds the name a dead saver would have left; the number keeps several of them for one
    // target apart.
    const auto dead = [&](const std::string& name, int n) {
        return tempPrefix(name) + std::to_string(child) + "-" + std::to_string(n) + ".tmp";
    };
    const std::string alive = tempPrefix("target.txt") + std::to_string(::getppid()) + "-0.tmp";
    std::filesystem::create_directory(tmp / "sub");
    struct Case {
        const char* what;
        std::string target;              // saved with the listing of tmp
        std::vector<std::string> before; // made before the listing
        std::vector<std::string> after;  // made after it
        std::vector<std::string> left;   // beside the target after the save
    };
    const std::vector<Case> cases = {
        {"the target's, dead and alive", target, {dead("target.txt", 0), alive}, {}, {alive}},
        {"another target's stay", target, {dead("other.txt", 1)}, {}, {dead("other.txt", 1)}},
        {"killed after the listing: left", target, {}, {dead("target.txt", 2)}, {dead("target.txt", 2)}},
        // The listing is of tmp: a target elsewhere reads its own folder.
        {"another folder", tmp / "sub/target.txt", {}, {"sub/" + dead("target.txt", 3)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : c.before) KoTest::writeFile(tmp / name, "left over");
        // The folder of the target is listed here, once; the save below works from this listing
        // and not from the folder's later state.
        Ko::StaleTempFiles stale(target);
        // These come too late for the listing. A save served by it leaves them, while the target
        // in sub, for which it does not hold, finds its own.
        for (const std::string& name : c.after) KoTest::writeFile(tmp / name, "left over");
        Ko::AtomicFile file;
        ASSERT_TRUE(file.open(c.target, stale));
        ASSERT_TRUE(file.write(std::string_view("new")) && file.commit());
        EXPECT_EQ(KoTest::readFile(c.target), "new");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(c.target).parent_path()))
            if (entry.path().filename().string().ends_with(".tmp")) left.push_back(entry.path().filename().string());
        // No case expects more than one name, so the unspecified order of the directory iterator
        // does not matter.
        EXPECT_EQ(left, c.left);
        // The subfolder is cleared too, so no temporary is carried into the next case.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path()))
            if (entry.path().filename().string().ends_with(".tmp")) std::filesystem::remove(entry.path());
    }
}

TEST_F(AtomicSaveTest, TemporaryOfAStreamSaverIsNamedAsAtomicFileNamesThem) {
    KoTest::writeFile(target, "precious");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The saver gets the path of an empty file and writes it by its own means; replaceByTempFile
    // then takes the part that commit has for an AtomicFile.
    const std::string temp = Ko::createTempFile(target);
    ASSERT_FALSE(temp.empty());
    std::string dir, name;
    Ko::splitFilePath(temp.c_str(), dir, name);
    EXPECT_EQ(dir, tmp.path());
    // The id of the running process is part of the name, so a later save can tell whether the one
    // who made the file is still alive.
    EXPECT_EQ(name.rfind(tempPrefix("target.txt") + std::to_string(::getpid()) + "-", 0), 0u) << name;
    EXPECT_EQ(Ko::getFileSize(temp.c_str()), 0);
    KoTest::writeFile(temp, "new");
    EXPECT_EQ(KoTest::readFile(target), "precious");

    ASSERT_TRUE(Ko::replaceByTempFile(temp, target));
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(KoTest::readFile(target), "new");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(others().empty());

    // Nothing is made where the target cannot be.
    EXPECT_TRUE(Ko::createTempFile(tmp / "missing/target.txt").empty());
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(Ko::createTempFile(tmp.path() + "/").empty());
    EXPECT_EQ(errno, EISDIR);
    // Without a temporary there is nothing to put in place, and the target has to survive the
    // attempt.
    EXPECT_FALSE(Ko::replaceByTempFile(tmp / "gone.tmp", target));
    EXPECT_EQ(KoTest::readFile(target), "new");
    EXPECT_TRUE(others().empty());
}

/// Saves killed at random moments leave the old or the new complete file,
/// and after the next save no temporary.
TEST_F(AtomicSaveTest, KilledSavesLeaveACompleteFileAndNoTemporary) {
    // Eight mebibytes make a save last long enough for the kill to have a chance of landing inside
    // it.
    const std::string big(8 << 20, 'b');
    KoTest::writeFile(target, "old");
    // The fixed seed repeats the same delays in each run; where the kill lands still depends on
    // the machine.
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        // The moment is counted from the child's first save under way: on a
        // loaded machine the child may not even run within the moment.
        int saving[2];
        ASSERT_EQ(::pipe(saving), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(saving[0]);
            // The child saves again and again and leaves this loop only by being killed.
            for (;;) {
                Ko::writeFileAtomic(target, [&](Ko::AtomicFile& file) {
                    // True in the first save alone: the byte is sent once, and the -1 set
                    // afterwards makes later saves skip the closed descriptor.
                    if (saving[1] >= 0) {
                        const char started = 1;
                        [[maybe_unused]] const ssize_t sent = ::write(saving[1], &started, 1);
                        ::close(saving[1]);
                        saving[1] = -1;
                    }
                    // Written in pieces of 64 KiB, 128 of them for one save, so a kill may fall
                    // between two writes.
                    for (std::size_t at = 0; at < big.size(); at += 1 << 16)
                        if (!file.write(big.data() + at, 1 << 16)) return false;
                    return true;
                });
            }
        }
        ::close(saving[1]);
        char started = 0;
        ssize_t got;
        // A signal can interrupt the read without harm, so it is repeated. The parent has closed
        // its own writing end, so a child that died early gives 0 here and not an endless wait.
        while ((got = ::read(saving[0], &started, 1)) < 0 && errno == EINTR) {}
        ::close(saving[0]);
        EXPECT_EQ(got, 1) << "round " << round << ": the child ended before it saved";
        ::usleep(static_cast<useconds_t>(rng() % 40000));
        ::kill(child, SIGKILL);
        // The child is waited for before the file is read, so nothing writes any more. It also
        // frees the process id, by which the next save knows the temporary as stale.
        ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        const std::string text = KoTest::readFile(target);
        // After a round that completed a save, the next one starts from the big contents, so
        // either text is valid in any round.
        EXPECT_TRUE(text == "old" || text == big) << "round " << round << ": " << text.size() << " bytes";
    }
    // This last save has to sweep up what the killed ones left beside the target.
    EXPECT_TRUE(Ko::writeFileAtomic(target, std::string_view("new")));
    EXPECT_TRUE(others().empty());
}

} // namespace

namespace {

/// A child process that holds the save lock of `path` until it is killed;
/// the constructor returns once the child holds it.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        // Carries one byte from the child, y or n, which tells whether it got the lock.
        int fds[2];
        if (::pipe(fds) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(fds[0]);
            Ko::SaveLock lock;
            // Both are asked because lock also returns true when no lock can be had and the save
            // should go on without one.
            const char held = lock.lock(path) && lock.isLocked() ? 'y' : 'n';
            if (::write(fds[1], &held, 1) != 1) ::_exit(1);
            // The lock lives as long as this child. The loop is needed because pause returns after
            // a handled signal.
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char held = 'n';
        // If the fork failed or the child ended without a byte, held_ stays false and the test
        // sees it through holds().
        if (child_ > 0 && ::read(fds[0], &held, 1) == 1) held_ = held == 'y';
        ::close(fds[0]);
    }
    // Without this the child would outlive the test and keep its lock.
    ~LockHolder() { kill(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Tells whether the child had the lock when it started; the answer does not change after
    // kill().
    bool holds() const { return held_; }
    /// SIGKILL, as a save that is killed meets it: no clean-up runs.
    void kill() {
        // Makes a second call harmless, as when the destructor follows an explicit kill.
        if (child_ <= 0) return;
        ::kill(child_, SIGKILL);
        // Waiting makes sure that the child is gone, and its lock with it, before the caller tries
        // to lock again.
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    bool held_ = false;
};

} // namespace

TEST_F(AtomicSaveTest, SaveLockKeepsASecondSaveOfTheFileOutUntilTheFirstEnds) {
    KoTest::writeFile(target, "old contents");
    Ko::SaveLock first;
    ASSERT_TRUE(first.lock(target));
    ASSERT_TRUE(first.isLocked());
    // In this process as in another one.
    Ko::SaveLock second;
    errno = 0;
    // A second lock object is refused at once and does not wait, even inside the same process.
    EXPECT_FALSE(second.lock(target));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(second.isLocked());
    // The second line of the message is taken from errno, which still holds the EBUSY of the
    // refused lock.
    EXPECT_EQ(Ko::ErrorSaveFile(target, Ko::CheckErrNo).text,
              "Cannot save file '" + target + "'!\n" + std::strerror(EBUSY));
    // Another file of the folder is saved meanwhile.
    Ko::SaveLock other;
    EXPECT_TRUE(other.lock(tmp / "other.txt"));
    EXPECT_TRUE(other.isLocked());
    other.unlock();

    first.unlock();
    EXPECT_TRUE(second.lock(target));
    EXPECT_TRUE(second.isLocked());
    Ko::SaveLock third = std::move(second);
    EXPECT_TRUE(third.isLocked());
    // The move handed the lock on without releasing it, so the file stays locked until the third
    // object unlocks.
    EXPECT_FALSE(first.lock(target));
    third.unlock();
    // Nothing stays beside the file, and the file is as it was.
    EXPECT_TRUE(others().empty());
    EXPECT_EQ(KoTest::readFile(target), "old contents");
}

TEST_F(AtomicSaveTest, SaveLockOfAnotherProcessHoldsUntilItIsKilled) {
    // Through a link as through the file it names.
    KoTest::writeFile(target, "old contents");
    const std::string link = tmp / "link.txt";
    ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
    LockHolder holder(target);
    ASSERT_TRUE(holder.holds());
    Ko::SaveLock lock;
    errno = 0;
    // The lock belongs to the file behind the link, so the two names exclude each other.
    EXPECT_FALSE(lock.lock(link));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(lock.lock(target));
    holder.kill();
    // The killed save's lock file is taken over and removed at the end.
    EXPECT_TRUE(lock.lock(link));
    EXPECT_TRUE(lock.isLocked());
    lock.unlock();
    std::vector<std::string> left = others();
    // The link was made by the test itself; whatever else is left would be a lock file.
    left.erase(std::remove(left.begin(), left.end(), "link.txt"), left.end());
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(AtomicSaveTest, SaveLockThatCannotBeHadLeavesTheSaveToItsOwnErrors) {
    // A folder that does not exist: the save reports it itself.
    Ko::SaveLock lock;
    errno = 0;
    // True means that the save may go on, not that a lock is held; isLocked tells these apart.
    // False is left for a file that somebody else is saving.
    EXPECT_TRUE(lock.lock(tmp / "missing/target.txt"));
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(errno, 0);
    // A folder in the file's place refuses the save as before.
    ASSERT_TRUE(Ko::mkDir((tmp / "folder").c_str(), 0777));
    EXPECT_TRUE(lock.lock(tmp / "folder"));
    EXPECT_FALSE(lock.isLocked());
}

TEST_F(AtomicSaveTest, SyncLeavesTheTargetUntilCommit) {
    KoTest::writeFile(target, "old contents");
    Ko::AtomicFile file(target);
    ASSERT_TRUE(file.write(std::string_view("new")));
    // Syncing flushes the temporary and does not rename it, so the target still reads as before.
    EXPECT_TRUE(file.sync());
    EXPECT_EQ(KoTest::readFile(target), "old contents");
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(KoTest::readFile(target), "new");
    EXPECT_TRUE(others().empty());
    // After the commit there is nothing left to flush.
    errno = 0;
    // The commit has closed the file, so a later sync fails with EBADF and does not pretend to
    // have flushed anything.
    EXPECT_FALSE(file.sync());
    EXPECT_EQ(file.getErrNo(), EBADF);
}
