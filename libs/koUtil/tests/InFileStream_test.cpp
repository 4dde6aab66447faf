// The input stream over a regular file: reads and seeks as a file stream
// does, moves with its position, and refuses every other kind of file at
// once, without blocking.
#include <koUtil/FileSystem.h>
#include <koUtil/InFileStream.h>

#include <koTest/NonRegularFiles.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

/// Bytes that differ at every position of a few buffers' worth.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = char((i * 7919) >> 3);
    return s;
}

std::string readAt(Ko::InFileStream& in, std::streamoff at, std::size_t count) {
    in.seekg(at);
    std::string got(count, '\0');
    in.read(got.data(), std::streamsize(count));
    got.resize(std::size_t(in.gcount()));
    return got;
}

TEST(InFileStream, ReadsAndSeeksAsAFileStream) {
    ScratchDir dir;
    const std::string path = dir / "f.bin";
    const std::string bytes = pattern(200000); // three buffers and more
    KoTest::writeFile(path, bytes);
    Ko::InFileStream in(path);
    ASSERT_TRUE(in.isOpen());
    ASSERT_TRUE(in);
    in.seekg(0, std::ios_base::end);
    EXPECT_EQ(std::size_t(in.tellg()), bytes.size());
    struct Case {
        std::streamoff at;
        std::size_t count;
    };
    // Small reads through the buffer, back inside it, across its end, one
    // larger than the buffer, the last bytes, and from inside a full buffer
    // on beyond it.
    const Case cases[] = {{0, 10},      {5, 3},      {65530, 20},   {65536, 1}, {100, 70000}, {131071, 2},
                          {199990, 10}, {7, 150000}, {65000, 1000}, {0, 10},    {10, 65600}};
    for (const Case& c : cases) {
        EXPECT_EQ(readAt(in, c.at, c.count), bytes.substr(std::size_t(c.at), c.count)) << c.at;
        EXPECT_EQ(std::size_t(in.tellg()), std::size_t(c.at) + c.count) << c.at;
    }
    // The same appended to a vector that holds something already, from
    // wherever the reads before left the buffer.
    auto* buf = dynamic_cast<Ko::InFileBuf*>(in.rdbuf());
    ASSERT_NE(buf, nullptr);
    for (const Case& c : cases) {
        in.seekg(c.at);
        std::vector<unsigned char> got = {1, 2};
        EXPECT_EQ(buf->appendTo(got, c.count), c.count) << c.at;
        EXPECT_EQ(std::string(got.begin() + 2, got.end()), bytes.substr(std::size_t(c.at), c.count)) << c.at;
        EXPECT_EQ(got[0] + got[1], 3) << c.at;
        EXPECT_EQ(std::size_t(in.tellg()), std::size_t(c.at) + c.count) << c.at;
    }
    // At the end: what there is.
    in.seekg(199990);
    std::vector<unsigned char> tail;
    EXPECT_EQ(buf->appendTo(tail, 100), 10u);
    EXPECT_EQ(std::string(tail.begin(), tail.end()), bytes.substr(199990));
    in.clear();
    // Character by character, and relative seeks.
    in.seekg(1000);
    EXPECT_EQ(in.get(), (unsigned char)bytes[1000]);
    in.seekg(-1, std::ios_base::cur);
    EXPECT_EQ(in.get(), (unsigned char)bytes[1000]);
    in.seekg(-3, std::ios_base::end);
    EXPECT_EQ(in.get(), (unsigned char)bytes[bytes.size() - 3]);
    // Past the end: what there is, then end of file and failure.
    EXPECT_EQ(readAt(in, 199995, 10), bytes.substr(199995));
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
    in.clear();
    EXPECT_EQ(readAt(in, 300000, 4), "");
    in.clear();
    // A seek before the start fails and leaves the stream failed.
    in.seekg(-1, std::ios_base::beg);
    EXPECT_TRUE(in.fail());
}

TEST(InFileStream, MovingKeepsTheFileAndItsPosition) {
    ScratchDir dir;
    const std::string path = dir / "f.bin";
    const std::string bytes = pattern(1000);
    KoTest::writeFile(path, bytes);
    Ko::InFileStream in(path);
    in.seekg(400);
    EXPECT_EQ(in.get(), (unsigned char)bytes[400]);
    Ko::InFileStream moved(std::move(in));
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(in.isOpen());
    EXPECT_EQ(moved.tellg(), 401);
    std::string rest(599, '\0');
    moved.read(rest.data(), 599);
    EXPECT_EQ(rest, bytes.substr(401));
}

TEST(InFileStream, OnlyRegularFilesOpenAndNoneBlocks) {
    ScratchDir dir;
    KoTest::NonRegularFiles files(dir);
    for (const auto& [what, path] : files.kinds) {
        int streamErr = 0, fdErr = 0;
        bool streamFailed = false;
        int fd = 0;
        EXPECT_TRUE(files.returns([&] {
            Ko::InFileStream in(path);
            streamErr = errno;
            streamFailed = in.fail() && !in.isOpen();
            std::uint64_t size = 0;
            fd = Ko::openRegularFile(path.c_str(), size);
            fdErr = errno;
            if (fd >= 0) ::close(fd);
        })) << what;
        EXPECT_TRUE(streamFailed) << what;
        EXPECT_EQ(streamErr, EINVAL) << what;
        EXPECT_EQ(fd, -1) << what;
        EXPECT_EQ(fdErr, EINVAL) << what;
    }
    Ko::InFileStream missing(dir / "missing");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(missing.fail());
    std::uint64_t size = 0;
    EXPECT_EQ(Ko::openRegularFile((dir / "bad\xC3(").c_str(), size), -1);
    EXPECT_EQ(errno, EILSEQ);
    // A regular file through a link opens.
    KoTest::writeFile(dir / "f", "abc");
    ASSERT_EQ(::symlink((dir / "f").c_str(), (dir / "f.link").c_str()), 0);
    const int fd = Ko::openRegularFile((dir / "f.link").c_str(), size);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(size, 3u);
    if (fd >= 0) ::close(fd);
}

TEST(InFileStream, TheStampTellsAFilePutInTheNamesPlace) {
    ScratchDir dir;
    const std::string path = dir / "f.bin";
    struct Row {
        const char* name;
        std::function<void()> change; //!< what happens to the file at `path` after the first open
        bool same;
    };
    const Row rows[] = {
        {"only read", [&] { KoTest::readFile(path); }, true},
        {"renamed over",
         [&] {
             KoTest::writeFile(dir / "other", pattern(100));
             std::filesystem::rename(dir / "other", path);
         },
         false},
        {"written anew in place", [&] { KoTest::writeFile(path, pattern(101)); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KoTest::writeFile(path, pattern(100));
        Ko::InFileStream first(path);
        ASSERT_TRUE(first.isOpen());
        const Ko::FileStamp opened = first.getStamp();
        row.change();
        EXPECT_EQ(Ko::InFileStream(path).getStamp() == opened, row.same);
        // The stamp is of the open, not of the name: it moves with the file.
        Ko::InFileStream moved(std::move(first));
        EXPECT_EQ(moved.getStamp(), opened);
    }
    EXPECT_EQ(Ko::InFileStream(dir / "missing").getStamp(), Ko::FileStamp());
}

} // namespace
