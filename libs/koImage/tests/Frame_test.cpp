// Loader, Saver and the plug-in lists.
#include "support/Fixtures.h"

#include <koImage/Error.h>
#include <koImage/Exporter.h>
#include <koImage/Importer.h>
#include <koImage/Loader.h>
#include <koImage/Saver.h>

#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>
#include <koTest/ScratchDir.h>
#include <koTest/Sink.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using namespace Ko::Image;

namespace {

// Importer whose read and load do nothing, so that tests can use the extension matching of the
// base class and obtain a context without decoding anything.
class TestImporter : public Importer {
public:
    class Ctx : public Importer::Context {
    public:
        using Importer::Context::Context;
        void read(Object&, const std::string&, const std::string&, Ko::ErrorManager&, Ko::Progress&) override {}
        void load(Object&, const std::string&, Ko::ErrorManager&, Ko::Progress&) override {}
    };
    const char* getName() const override { return "Test"; }
    const char* getTitle() const override { return "Test"; }
    const char* const* getFileExts() const override {
        // Lower case, because only the extension taken from the path is lower-cased before the
        // comparison.
        static const char* const exts[] = {"png", "jpeg", nullptr};
        return exts;
    }
    Ko::RefT<Importer::Context> open() override { return Ko::RefT<Importer::Context>(new Ctx(*this)); }
};

// Exporter whose extension list holds just the terminator, so the loop in hasFileExt ends at once
// and no path matches.
class TestExporter : public Exporter {
public:
    class Ctx : public Exporter::Context {
    public:
        using Exporter::Context::Context;
        void save(const Object&, const std::string&, Ko::ErrorManager&, Ko::Progress&) override {}
    };
    const char* getName() const override { return "Test"; }
    const char* getTitle() const override { return "Test"; }
    const char* const* getFileExts() const override {
        static const char* const exts[] = {nullptr};
        return exts;
    }
    Ko::RefT<Exporter::Context> open() override { return Ko::RefT<Exporter::Context>(new Ctx(*this)); }
};

// The using declarations make the members that a decoder calls on its base callable from the
// tests.
struct TestLoader : Loader {
    TestLoader(Importer::Context& ctx, Object& img, std::istream& in, const std::string& path, Ko::ErrorManager& errors,
               Ko::Progress& progress)
        : Loader(ctx, img, in, path, errors, progress) {}
    using Loader::getFilePos;
    using Loader::read;
    using Loader::seek;
    using Loader::setImg;
};

// Saver's constructor and write are protected; deriving from it opens both to the tests.
struct TestSaver : Saver {
    TestSaver(Exporter::Context& ctx, const Object& img, std::ostream& out, const std::string& path,
              Ko::ErrorManager& errors, Ko::Progress& progress)
        : Saver(ctx, img, out, path, errors, progress) {}
    using Saver::write;
};

// Members are initialized in the order of declaration, so importer must stay above ctx, which is
// built from it.
struct Env : KoTest::Sink {
    TestImporter importer;
    TestImporter::Ctx ctx{importer};
    Object img;
};

} // namespace

TEST(ImageLoader, ReadReturnsShortCountThenPrematureEOF) {
    Env env;
    std::istringstream in(std::string("abcd"));
    TestLoader loader(env.ctx, env.img, in, "four.bin", env.errors, env.progress);
    std::uint8_t buf[10] = {};
    // Asking for 10 bytes of 4 sets failbit together with eofbit; read checks for eof and so
    // returns the short count instead of throwing.
    EXPECT_EQ(loader.read(buf, 10), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
    try {
        // eofbit is still set from the first call, so this one throws before it touches the stream
        // or the buffer.
        loader.read(buf, 10);
        FAIL() << "no premature end";
    } catch (const Ko::ErrorFilePrematureEOF& e) {
        ASSERT_TRUE(e.pos.file);
        EXPECT_EQ(e.pos.file->path, "four.bin");
    }
}

TEST(ImageLoader, SeekMovesAndClearsTheEnd) {
    Env env;
    std::istringstream in(std::string("0123456789"));
    TestLoader loader(env.ctx, env.img, in, "ten.bin", env.errors, env.progress);
    std::uint8_t buf[20];
    // Asking for more than the ten bytes leaves eofbit and failbit set. The seek that follows has
    // to clear both, as seekg fails on a stream whose failbit is set.
    EXPECT_EQ(loader.read(buf, 20), 10u);
    EXPECT_EQ(loader.seek(3, std::ios_base::beg), 3);
    EXPECT_EQ(loader.read(buf, 2), 2u);
    EXPECT_EQ(buf[0], '3');
    EXPECT_EQ(loader.seek(-1, std::ios_base::end), 9);
    // The position is 9, so going back 100 would land before the start; seekg then sets failbit,
    // which seek turns into the exception.
    EXPECT_THROW(loader.seek(-100, std::ios_base::cur), Ko::ErrorLoadFile);
}

TEST(ImageLoader, StreamThatIsNotGoodIsAnOpenError) {
    Env env;
    std::ifstream in("/nonexistent/dir/x.png", std::ios::binary);
    // The failed open sets failbit on the stream, so the constructor throws before anything is
    // read.
    EXPECT_THROW(TestLoader(env.ctx, env.img, in, "/nonexistent/dir/x.png", env.errors, env.progress),
                 Ko::ErrorOpenFile);
}

TEST(ImageLoader, SetImgRefusesHugeHeadersWithoutAllocating) {
    Env env;
    std::istringstream in(std::string("x"));
    TestLoader loader(env.ctx, env.img, in, "huge.png", env.errors, env.progress);
    try {
        // 1000000 × 1000000 pixels of 4 bytes make 4000000000000 bytes, which is above MaxSize;
        // the message has to name that number.
        loader.setImg(1000000, 1000000, Components::RGBA);
        FAIL() << "accepted";
    } catch (const Ko::ErrorFile& e) {
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test. The bracketed key of the message is not part of the final text.
        EXPECT_EQ(e.text.rfind("Wrong or non-supported format!\n", 0), 0u) << e.text;
        EXPECT_NE(e.text.find("4000000000000"), std::string::npos) << e.text;
    }
    // setImg throws before it calls set on the image, so the buffer is still empty and the same
    // loader can take a valid size next.
    EXPECT_EQ(env.img.getSize(), 0u);
    loader.setImg(2, 3, Components::GreyAlpha);
    // Two pixels of 2 bytes make a row of 4 bytes, and three rows make 12.
    EXPECT_EQ(env.img.getSize(), 12u);
}

TEST(ImageSaver, WriteFailureIsASaveError) {
    Env env;
    TestExporter exporter;
    TestExporter::Ctx ctx(exporter);
    std::ostringstream good;
    TestSaver saver(ctx, env.img, good, "out.png", env.errors, env.progress);
    saver.write(reinterpret_cast<const std::uint8_t*>("ab"), 2);
    EXPECT_EQ(good.str(), "ab");
    // Setting badbit by hand stands for a device failure: the next write does nothing and leaves
    // the stream failed.
    good.setstate(std::ios_base::badbit);
    EXPECT_THROW(saver.write(reinterpret_cast<const std::uint8_t*>("c"), 1), Ko::ErrorSaveFile);
    std::ostringstream bad;
    // A stream that has already failed is refused by the constructor, and as an open error rather
    // than a save error.
    bad.setstate(std::ios_base::failbit);
    EXPECT_THROW(TestSaver(ctx, env.img, bad, "out.png", env.errors, env.progress), Ko::ErrorOpenFile);
}

TEST(ImagePlugIns, ExtensionTest) {
    TestImporter importer;
    struct Case {
        const char* path;
        bool match;
    };
    // The whole extension has to be equal, so "pn" and "pngx" fail. Only the last extension of the
    // file name counts: a dot in a directory name is ignored, while a name that is just ".png"
    // does match.
    const Case cases[] = {{"a/b/pic.png", true},  {"PIC.PNG", true},   {"x.JpEg", true},
                          {"pic.png.bak", false}, {"noext", false},    {"dir.png/file", false},
                          {"pic.pn", false},      {"pic.pngx", false}, {".png", true}};
    for (const Case& c : cases) EXPECT_EQ(importer.doesMatch(c.path), c.match) << c.path;
    TestExporter exporter; // empty list
    EXPECT_FALSE(exporter.doesMatch("a.png"));
}

// The lists are static and load only adds to them, so the steps below build on each other, and
// this test has to run before anything else in the process loads plug-ins.
TEST(ImagePlugIns, ListsAreLoadedOncePerDirectory) {
    // Nothing was loaded yet in this process.
    EXPECT_TRUE(Importer::getPlugIns().empty());
    EXPECT_TRUE(Exporter::getPlugIns().empty());

    Exporter::initPlugIns(KO_BIN_DIR);
    ASSERT_EQ(Exporter::getPlugIns().size(), 1u);
    EXPECT_STREQ(Exporter::getPlugIns()[0]->getName(), "PNG");
    // The exporter's directory does not count as loaded for importers.
    EXPECT_TRUE(Importer::getPlugIns().empty());

    Importer::initPlugIns(KO_BIN_DIR);
    const auto& importers = Importer::getPlugIns();
    ASSERT_EQ(importers.size(), 2u);
    // Sorted by file name: koImageImporterJPEG.so before koImageImporterPNG.so.
    EXPECT_STREQ(importers[0]->getName(), "JPEG");
    EXPECT_STREQ(importers[1]->getName(), "PNG");

    // Three spellings of one directory, which become the same canonical path; the insertion into
    // dirs then fails and load returns early. The second spelling relies on the directory being
    // named bin.
    for (const std::string& same :
         {std::string(KO_BIN_DIR) + "/", std::string(KO_BIN_DIR) + "/../bin", std::string(KO_BIN_DIR) + "/./"}) {
        Importer::initPlugIns(same);
        Exporter::initPlugIns(same);
    }
    EXPECT_EQ(Importer::getPlugIns().size(), 2u);
    EXPECT_EQ(Exporter::getPlugIns().size(), 1u);

    // A directory without plug-ins leaves the lists as they were.
    const ScratchDir empty("koImageTest");
    Importer::initPlugIns(empty.path());
    EXPECT_EQ(Importer::getPlugIns().size(), 2u);

    // find: the first importer that takes the file, by its content.
    const std::string png = empty / "named.jpg";
    // Name and content disagree on purpose here and in the next file: a PNG signature under .jpg
    // and JPEG bytes under .png. A match by extension would pick the wrong importer for both.
    KoImageTest::writeFile(png, "\x89PNG\r\n\x1A\n");
    const std::string jpeg = empty / "named.png";
    KoImageTest::writeFile(jpeg, "\xFF\xD8\xFF\xE0");
    const std::string text = empty / "plain.png";
    KoImageTest::writeFile(text, "not an image");
    ASSERT_TRUE(Importer::find(png));
    EXPECT_STREQ(Importer::find(png)->getName(), "PNG");
    ASSERT_TRUE(Importer::find(jpeg));
    EXPECT_STREQ(Importer::find(jpeg)->getName(), "JPEG");
    // The .png extension does not help a file without a signature. For this file and for the
    // missing one, find returns an empty reference and does not throw.
    EXPECT_FALSE(Importer::find(text));
    EXPECT_FALSE(Importer::find(empty / "missing.png"));
}

TEST(ImagePlugIns, ImportersReadRegularFilesOnly) {
    const ScratchDir scratch("koImageTest");
    // Opening a FIFO the ordinary way waits for a writer: the test would hang.
    const std::string fifo = scratch / "pipe.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string dir = scratch / "dir.jpg";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // A sparse file one byte beyond the cap, with both signatures at its
    // start: refused by its size before anything is read.
    const std::string huge = scratch / "huge.png";
    KoImageTest::writeFile(huge, "\x89PNG\r\n\x1A\n");
    std::filesystem::resize_file(huge, Object::MaxSize + 1);

    KoTest::Sink sink;
    for (const char* name : {"PNG", "JPEG"}) {
        Importer& importer = KoImageTest::importer(name);
        Object img;
        for (const std::string& path : {fifo, dir}) {
            // Matching must return false for a FIFO or a directory, while loading the same path
            // must throw.
            EXPECT_FALSE(importer.doesMatch(path)) << name << " " << path;
            EXPECT_THROW(importer.open()->load(img, path, sink.errors, sink.progress), Ko::ErrorOpenFile)
                << name << " " << path;
        }
        // The error type separates the cases: a path that is no regular file gives ErrorOpenFile,
        // and a regular file above the cap gives ErrorLoadFile.
        EXPECT_THROW(importer.open()->load(img, huge, sink.errors, sink.progress), Ko::ErrorLoadFile) << name;
    }
    // The cap binds load, not doesMatch: the signature is enough for a match, even on a file that
    // load refuses.
    EXPECT_TRUE(KoImageTest::importer("PNG").doesMatch(huge));
}

TEST(ImageTexts, ExportedTexts) {
    EXPECT_STREQ(_ErrorNoImporter, "[Ko::Image::ErrorNoImporter]No matching importer available!");
    EXPECT_STREQ(_ErrorNoExporter, "[Ko::Image::ErrorNoExporter]No matching exporter available!");
    // The placeholder %1 is part of the contract, since setImg fills it through compose with the
    // out-of-range detail.
    EXPECT_STREQ(_ErrorWrongFormat_1, "[Ko::Image::ErrorWrongFormat_1]Wrong or non-supported format!\n%1");
    Error e("x");
    // A copy has to keep the text.
    EXPECT_EQ(Error(e).text, "x");
}
