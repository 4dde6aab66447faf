/*
 * Checks string functions for paths with tables of input and result, then a path object whose
 * relative and absolute fields are derived from each other. Derivation runs while the object is in
 * a project's dataFilePaths and uses the project's fileDir: writing filePath fills absFilePath,
 * and writing absFilePath fills filePath. When fileDir changes, the absolute path stays and the
 * relative one is worked out again. Paths with a drive letter or a double slash are compared
 * without regard to letter case, POSIX paths with it.
 */
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Paths.h>
#include <koTesuKest/model/Project.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu;
using Ko::PtrT;
using Ko::RefT;
using Obj = Ko::Kest::Object;

struct PathCase {
    const char* func;
    std::string path;
    std::string base;
    std::string result;
};

// The base is used by clipBaseDir and addBaseDir alone. Any name not matched above the last line
// runs addBaseDir, so another function needs its own branch before it.
std::string apply(const PathCase& c) {
    const std::string f = c.func;
    if (f == "makeFilePath") return makeFilePath(c.path);
    if (f == "makeDir") return makeDir(c.path);
    if (f == "makeCmpFilePath") return makeCmpFilePath(c.path);
    if (f == "clipBaseDir") return clipBaseDir(c.path, c.base);
    return addBaseDir(c.path, c.base);
}

// makeDir drops one trailing slash, but not from a root or a path of two characters: "ab/" becomes
// "ab", while "a/", "/" and "C:/" stay and "x//" keeps one. clipBaseDir cuts at whole directory
// names, so "C:/project" is no base of "C:/project2/a", and the part it returns keeps its letter
// case. A path that does not match comes back unchanged.
TEST(PathsTest, Table) {
    const std::vector<PathCase> cases = {
        // Windows-style paths of older files.
        {"makeFilePath", "C:\\proj\\a.stl", "", "C:/proj/a.stl"},
        {"makeFilePath", "\\\\srv\\share\\a", "", "\\\\srv/share/a"},
        {"makeFilePath", "\\\\", "", "//"},
        {"makeDir", "C:/proj/", "", "C:/proj"},
        {"makeDir", "C:/", "", "C:/"},
        {"makeDir", "ab/", "", "ab"},
        {"makeDir", "a/", "", "a/"},
        {"makeDir", "/", "", "/"},
        {"makeDir", "x//", "", "x/"},
        {"makeDir", "C:\\proj\\", "", "C:/proj"},
        {"clipBaseDir", "C:/Proj/Sub/a.stl", "c:/proj", "Sub/a.stl"},
        {"clipBaseDir", "C:/proj", "C:/proj", ""},
        {"clipBaseDir", "C:/project2/a", "C:/project", "C:/project2/a"},
        {"clipBaseDir", "sub/a", "C:/proj", "sub/a"},
        {"clipBaseDir", "C:/a", "", "C:/a"},
        {"clipBaseDir", "C:/x", "C:", "/x"},
        {"clipBaseDir", "D:/proj/a", "C:/proj", "D:/proj/a"},
        {"clipBaseDir", "//Srv/Share/a", "//srv/share", "a"},
        {"addBaseDir", "a.stl", "C:/proj", "C:/proj/a.stl"},
        {"addBaseDir", "a.stl", "C:/proj/", "C:/proj/a.stl"},
        {"addBaseDir", "a.stl", "C:", "C:a.stl"},
        {"addBaseDir", "", "C:/proj", "C:/proj/"},
        {"addBaseDir", "D:/b", "C:/proj", "D:/b"},
        {"addBaseDir", "a", "", "a"},
        {"makeCmpFilePath", "C:/Proj/A.stl", "", "c:/proj/a.stl"},
        {"makeCmpFilePath", "//Srv/A", "", "//srv/a"},
        // POSIX paths: "/" heads an absolute path, letter case counts.
        {"makeCmpFilePath", "/Proj/A.stl", "", "/Proj/A.stl"},
        {"makeDir", "/proj/", "", "/proj"},
        {"clipBaseDir", "/proj/sub/a.stl", "/proj", "sub/a.stl"},
        {"clipBaseDir", "/proj/sub/a.stl", "/proj/", "sub/a.stl"},
        {"clipBaseDir", "/proj", "/proj", ""},
        {"clipBaseDir", "/Proj/sub/a", "/proj", "/Proj/sub/a"},
        {"clipBaseDir", "/project2/a", "/project", "/project2/a"},
        {"clipBaseDir", "/a/b", "/", "a/b"},
        {"clipBaseDir", "/a/b", "C:/a", "/a/b"},
        {"addBaseDir", "sub/a.stl", "/proj", "/proj/sub/a.stl"},
        {"addBaseDir", "/other/a", "/proj", "/other/a"},
        {"addBaseDir", "a", "/", "/a"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(apply(c), c.result) << c.func << "(" << c.path << ", " << c.base << ")";
}

// A directory relative to the working directory, as a project opened under
// a relative path has it, and the paths derived from it.
TEST(PathsTest, RelativeDirectoryTable) {
    // Some expected values contain the directory the test runs in, because a relative path that is
    // not below a relative base comes back as an absolute one.
    const std::string cwd = std::filesystem::current_path().string();
    const std::vector<PathCase> cases = {
        {"clipBaseDir", "./a.data", ".", "a.data"},
        {"clipBaseDir", "a.data", ".", "a.data"},
        {"clipBaseDir", "x/../cells/a", "cells", "a"},
        {"clipBaseDir", "./", ".", ""},
        {"clipBaseDir", "cells/a.data", "cells", "a.data"},
        {"clipBaseDir", "cells/sub/a", "cells/", "sub/a"},
        {"clipBaseDir", "cells", "cells", ""},
        {"clipBaseDir", "../x/a", "..", "x/a"},
        {"clipBaseDir", cwd + "/cells/a", "cells", "a"},
        // Not below the directory: a path that names the file from anywhere.
        {"clipBaseDir", "cellsX/a", "cells", cwd + "/cellsX/a"},
        {"clipBaseDir", "a", "b", cwd + "/a"},
        {"clipBaseDir", "/abs/a", "cells", "/abs/a"},
        // A relative path under an absolute directory stays as it is.
        {"clipBaseDir", "cells/a", "/cells", "cells/a"},
        {"addBaseDir", "a.data", ".", "./a.data"},
        {"addBaseDir", "", "cells", "cells/"},
    };
    for (const PathCase& c : cases) EXPECT_EQ(apply(c), c.result) << c.func << "(" << c.path << ", " << c.base << ")";
    // Clipping must undo joining for these twelve pairs. The empty path is one of them: joined to
    // "cells" it gives "cells/", which clips back to "".
    for (const std::string rel : {"a", "sub/a", ""})
        for (const std::string dir : {".", "cells", "../up", "./x/"})
            EXPECT_EQ(clipBaseDir(addBaseDir(rel, dir), dir), rel) << rel << " in " << dir;
}

// Project and path are new for each test and not yet connected. A test calls attach() itself, so
// it can set fields before or after the path joins the project.
struct Fixture : ::testing::Test {
    RefT<Kest::Project> project{new Kest::Project};
    RefT<Kest::FilePath> path{new Kest::FilePath};

    void attach() { project->dataFilePaths.add(PtrT<Obj>(path)); }
};

TEST_F(Fixture, RelativePathIsJoinedToTheProjectDirectory) {
    project->fileDir.set("C:/p");
    path->filePath.set("sub\\x.data");
    EXPECT_EQ(path->filePath.get(), "sub\\x.data"); // detached: nothing derived
    // Joining the project handles the value already set: backslashes become slashes, and the
    // result is appended to "C:/p" for the absolute path.
    attach();
    EXPECT_EQ(path->project.get().getClass(), project.get());
    EXPECT_EQ(path->getProject().get(), project.get());
    EXPECT_EQ(path->filePath.get(), "sub/x.data");
    EXPECT_EQ(path->absFilePath.get(), "C:/p/sub/x.data");
}

TEST_F(Fixture, AbsolutePathBelowTheDirectoryBecomesRelative) {
    project->fileDir.set("/home/u/cell");
    attach();
    // An absolute path may be written to filePath as well; the part below the project directory is
    // cut off, and a path elsewhere, such as the next one, stays absolute in both fields.
    path->filePath.set("/home/u/cell/data/a.data");
    EXPECT_EQ(path->filePath.get(), "data/a.data");
    EXPECT_EQ(path->absFilePath.get(), "/home/u/cell/data/a.data");
    path->filePath.set("/tmp/b.data");
    EXPECT_EQ(path->filePath.get(), "/tmp/b.data");
    EXPECT_EQ(path->absFilePath.get(), "/tmp/b.data");
    // Letter case counts in POSIX paths.
    path->absFilePath.set("/home/u/Cell/c.data");
    EXPECT_EQ(path->filePath.get(), "/home/u/Cell/c.data");
}

TEST_F(Fixture, MovingTheProjectKeepsTheFileWhereItIs) {
    project->fileDir.set("c:/p");
    attach();
    path->absFilePath.set("C:/P/Sub/x");
    EXPECT_EQ(path->filePath.get(), "Sub/x");
    // "C:/P/Sub/x" is not below "D:/q", so filePath can no longer be relative and takes the
    // absolute path.
    project->fileDir.set("D:/q");
    EXPECT_EQ(path->absFilePath.get(), "C:/P/Sub/x");
    EXPECT_EQ(path->filePath.get(), "C:/P/Sub/x");
    // A new project directory above the file makes it relative again.
    project->fileDir.set("C:/P");
    EXPECT_EQ(path->filePath.get(), "Sub/x");
}

TEST_F(Fixture, EmptyProjectDirectoryDerivesOnlyAbsolutePaths) {
    path->filePath.set("rel/a");
    attach();
    // Without a project directory a relative path has nothing to be joined to, so the absolute
    // path stays empty and is not guessed.
    EXPECT_EQ(path->absFilePath.get(), "");
    path->filePath.set("/abs/a");
    EXPECT_EQ(path->absFilePath.get(), "/abs/a");
}

TEST_F(Fixture, LeavingTheProjectStopsTheDerivation) {
    project->fileDir.set("/p");
    attach();
    path->filePath.set("a");
    EXPECT_EQ(path->absFilePath.get(), "/p/a");
    project->dataFilePaths.clear();
    EXPECT_FALSE(path->project.get());
    // After leaving, a write is stored as given, backslash included, and absFilePath keeps its
    // last value "/p/a" even when the old project's directory changes.
    path->filePath.set("b\\c");
    EXPECT_EQ(path->filePath.get(), "b\\c");
    EXPECT_EQ(path->absFilePath.get(), "/p/a");
    project->fileDir.set("/q");
    EXPECT_EQ(path->absFilePath.get(), "/p/a");
}

TEST_F(Fixture, CopyStartsDetachedWithBothPaths) {
    project->fileDir.set("/p");
    attach();
    path->filePath.set("a");
    const RefT<Kest::FilePath> copy(path->clone());
    ASSERT_TRUE(copy);
    // The link to the project is not copied, so the copy cannot derive its absolute path; it has
    // "/p/a" because clone carries the value over although the field is transient.
    EXPECT_FALSE(copy->project.get());
    EXPECT_EQ(copy->filePath.get(), "a");
    EXPECT_EQ(copy->absFilePath.get(), "/p/a");
    EXPECT_TRUE(copy->project.isTransient());
    EXPECT_TRUE(copy->absFilePath.isTransient());
    EXPECT_FALSE(copy->filePath.isTransient());
}

} // namespace
