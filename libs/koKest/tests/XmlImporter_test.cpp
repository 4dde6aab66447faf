// The importer: referred files, resolution across files, the file table,
// extensions and registrations.
#include "support/xml/XmlTestHelpers.h"

#include <koTest/ScratchDir.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace KestXmlTest;

namespace {

const std::string decl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The test framework builds a fresh fixture for each test, so a class registered or a file written
// in one test is not seen by the next.
struct ImporterTest : ::testing::Test {
    XmlIo io;
    ScratchDir scratch;
    // Initialised from scratch, which therefore has to be declared before it.
    std::string dir = scratch.path();

    // The directory must exist before a test writes sub/c.xml or sub/lib.xml into it; it also
    // serves as a path that is no regular file.
    void SetUp() override { mkDir((dir + "/sub").c_str(), 0777); }

    void write(const std::string& name, const std::string& body) { KoTest::writeFile(dir + "/" + name, decl + body); }

    // Keeps errors only, in the order reported. An index into this list matches one into
    // io.reports only as long as no report of another level came before it.
    std::vector<std::string> errorTexts() const {
        std::vector<std::string> texts;
        for (const Report& r : io.reports)
            if (r.level == LogLevelError) texts.push_back(r.text);
        return texts;
    }
};

TEST_F(ImporterTest, ReferredFileLoadedOnceAndResolved) {
    write("other.xml",
          "<All id=\"1\">\n<rs>\n<All id=\"2\"><i>2</i></All>\n<All id=\"3\"><i>3</i></All>\n</rs>\n</All>\n");
    // Names the same file in three spellings. They must come down to one path, or the file would
    // be read more than once and ids 1, 2 and 3 would belong to different sets of objects.
    write("main.xml",
          "<All id=\"1\">\n<r>\n<All ref=\"other.xml#1\"/>\n</r>\n<ps>\n<All ref=\"sub/../other.xml#3\"/>\n"
          "<null/>\n<All ref=\"./other.xml#2\"/>\n</ps>\n</All>\n");
    // Filled by load: one entry for each file, holding the objects found in it by their ids.
    Xml::Importer::Files files;
    RefT<Kest::Importer::Context> ctx = io.importer->open();
    auto& xctx = static_cast<Xml::Importer::Context&>(*ctx);
    RefT<All> root(xctx.load(dir + "/main.xml", files, io.errors, io.progress));
    ASSERT_TRUE(root);
    EXPECT_TRUE(errorTexts().empty()) << errorTexts()[0];
    ASSERT_EQ(files.size(), 2u);
    // The table is ordered by path here, main.xml before other.xml.
    EXPECT_EQ(files.begin()->first->path, dir + "/main.xml");
    EXPECT_EQ(std::next(files.begin())->first->path, dir + "/other.xml");
    EXPECT_EQ(std::next(files.begin())->second.size(), 3u);
    // The other file's root is owned through r, so the pointers stay.
    RefT<All> other(root->r.get());
    ASSERT_TRUE(other);
    ASSERT_EQ(root->ps.getNum(), 3u);
    // The list follows the document, not the ids: object 3, the null that keeps its place, then
    // object 2.
    EXPECT_EQ(RefT<All>(root->ps.get(0))->i.get(), 3);
    EXPECT_FALSE(root->ps.get(1));
    EXPECT_EQ(RefT<All>(root->ps.get(2))->i.get(), 2);
}

TEST_F(ImporterTest, ChainOfFilesAndMissingFile) {
    write("b.xml", "<All id=\"1\">\n<r>\n<All ref=\"sub/c.xml#1\"/>\n</r>\n</All>\n");
    write("sub/c.xml", "<All id=\"1\"><i>42</i><p><All ref=\"../missing.xml#1\"/></p></All>\n");
    // Each reference is taken relative to the file it stands in: main.xml leads to b.xml, that to
    // sub/c.xml, and from there ../missing.xml is the one beside main.xml. Taken relative to the
    // main file, the last would point above the scratch directory.
    write("main.xml", "<All id=\"1\">\n<r>\n<All ref=\"b.xml#1\"/>\n</r>\n</All>\n");
    RefT<All> root(io.load(dir + "/main.xml"));
    ASSERT_TRUE(root);
    RefT<All> b(root->r.get());
    ASSERT_TRUE(b);
    RefT<All> c(b->r.get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->i.get(), 42);
    // The missing file gives two errors: one for the file, then one for the id that nothing could
    // supply. The objects read before it stay linked.
    const auto texts = errorTexts();
    ASSERT_EQ(texts.size(), 2u);
    // The fixed words up to the quote are 18 characters; the other two are the start of the
    // directory.
    EXPECT_EQ(texts[0].substr(0, 20), "Cannot open file '" + dir.substr(0, 2));
    EXPECT_NE(texts[0].find(dir + "/missing.xml"), std::string::npos);
    EXPECT_EQ(texts[1], "Cannot find object with ID '" + dir + "/missing.xml#1'!");
}

TEST_F(ImporterTest, PointerIntoReferredFileIsNotLostSilently) {
    write("other.xml", "<All id=\"1\">\n<rs>\n<All id=\"2\"/>\n</rs>\n</All>\n");
    write("main.xml",
          "<All id=\"1\">\n<p>\n<All ref=\"other.xml#2\"/>\n</p>\n<ps>\n<All ref=\"other.xml#2\"/>\n</ps>\n</All>\n");
    RefT<All> root(io.load(dir + "/main.xml"));
    ASSERT_TRUE(root);
    // Nothing of the main graph owns the other file's objects: they are
    // released after the load, and each link to them is reported.
    EXPECT_FALSE(root->p.get());
    const auto texts = errorTexts();
    ASSERT_EQ(texts.size(), 2u);
    const std::string lost = "The object with ID '" + dir +
                             "/other.xml#2' is held by no object of the loaded graph: "
                             "the reference to it is lost!";
    EXPECT_EQ(texts[0], lost);
    EXPECT_EQ(texts[1], lost);
    EXPECT_EQ(io.reports[0].line, 4u);
    EXPECT_EQ(io.reports[1].line, 7u);
}

TEST_F(ImporterTest, UnresolvedReferencesAreReportedWhereTheyStand) {
    // References of every registered kind into files in turn, from the main
    // file and from a referred one: each error names the file and line of
    // its element and the file and id it asked for.
    write("a.xml", "<All id=\"1\">\n<p>\n<All ref=\"#7\"/>\n</p>\n<ps>\n<All ref=\"main.xml#6\"/>\n</ps>\n</All>\n");
    // Holds object 1 alone, so the ids 9 and 5 asked of this file stay unresolved although the
    // file itself loads.
    write("b.xml", "<All id=\"1\"/>\n");
    write("main.xml",
          "<All id=\"1\">\n<ps>\n<All ref=\"a.xml#9\"/>\n<All ref=\"b.xml#9\"/>\n<All ref=\"a.xml#8\"/>\n"
          "</ps>\n<rs>\n<All ref=\"b.xml#5\"/>\n<All ref=\"#4\"/>\n</rs>\n<r>\n<All ref=\"a.xml#3\"/>\n</r>\n"
          "<p>\n<All ref=\"#2\"/>\n</p>\n</All>\n");
    // "<file>:<line>: <text>" of each error.
    std::vector<std::string> reported;
    // Listens at the error manager itself, because a Report keeps level, text and line but not the
    // file, and here the file is the point.
    io.errors.sigAdd.connect([&](const ErrorManager::SigAddData& d) {
        const auto* error = dynamic_cast<const ErrorFile*>(&d.error);
        const FilePath* file = error ? error->pos.file.get() : nullptr;
        reported.push_back((file ? file->path : "") + ":" + std::to_string(error ? error->pos.line : 0) + ": " +
                           d.error.text);
    });
    RefT<All> root(io.load(dir + "/main.xml"));
    ASSERT_TRUE(root);
    const auto missing = [&](const std::string& file, std::uint32_t line, const std::string& ref) {
        return dir + "/" + file + ":" + std::to_string(line) + ": Cannot find object with ID '" + dir + "/" + ref +
               "'!";
    };
    // Single pointers first, then pointer lists, reference fields and
    // reference lists, each in the order of the files read.
    const std::vector<std::string> expected{
        missing("main.xml", 16, "main.xml#2"), missing("a.xml", 4, "a.xml#7"),    missing("main.xml", 4, "a.xml#9"),
        missing("main.xml", 5, "b.xml#9"),     missing("main.xml", 6, "a.xml#8"), missing("a.xml", 7, "main.xml#6"),
        missing("main.xml", 13, "a.xml#3"),    missing("main.xml", 9, "b.xml#5"), missing("main.xml", 10, "main.xml#4"),
    };
    EXPECT_EQ(reported, expected);
}

TEST_F(ImporterTest, OnlyRegularFilesAreRead) {
    // A FIFO without a writer would block a reader forever.
    const std::string fifo = dir + "/fifo.xml";
    // mkfifo fails on a name that is already taken.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Far beyond what the XML library takes; sparse, so nothing is written.
    const std::string huge = dir + "/huge.xml";
    // The file has to exist before resize_file can stretch it. The new size is 2147483648 bytes,
    // one more than a signed 32-bit length can hold.
    KoTest::writeFile(huge, "<");
    std::filesystem::resize_file(huge, std::uintmax_t(1) << 31);
    write("main.xml",
          "<All id=\"1\">\n<ps>\n<All ref=\"sub#1\"/>\n<All ref=\"fifo.xml#1\"/>\n"
          "<All ref=\"huge.xml#1\"/>\n</ps>\n</All>\n");
    RefT<All> root(io.load(dir + "/main.xml"));
    ASSERT_TRUE(root);
    const auto texts = errorTexts();
    // Each of the three files gives one error of its own and one for the id asked of it. The
    // directory and the FIFO fail at opening; the huge file opens and is refused at loading, hence
    // the other message.
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "Cannot open file '" + dir + "/sub'!");
    EXPECT_EQ(texts[1], "Cannot open file '" + fifo + "'!");
    EXPECT_EQ(texts[2], "Cannot load file '" + huge + "'!");
    // As the main document the same files throw: a referred file that fails costs only the links
    // into it, but without the main one there is nothing to return.
    EXPECT_THROW(io.load(dir + "/sub"), ErrorOpenFile);
    EXPECT_THROW(io.load(fifo), ErrorOpenFile);
    EXPECT_THROW(io.load(huge), ErrorLoadFile);
    EXPECT_THROW(io.load(dir + "/none.xml"), ErrorOpenFile);
    std::filesystem::remove(huge);
}

TEST_F(ImporterTest, BrokenReferredFileIsReportedAtThatFile) {
    write("bad.xml", "<All id=\"1\"><i>1</j></All>\n");
    write("dup.xml", "<All id=\"1\"><r><All id=\"1\"/></r></All>\n");
    write("main.xml", "<All id=\"1\">\n<ps><All ref=\"bad.xml#1\"/><All ref=\"dup.xml#1\"/></ps>\n</All>\n");
    RefT<All> root(io.load(dir + "/main.xml"));
    ASSERT_TRUE(root);
    // The two file errors come first; the count is only a lower bound because errors for the
    // unresolved ids may follow.
    ASSERT_GE(io.reports.size(), 2u);
    EXPECT_EQ(io.reports[0].text.substr(0, 17), "Cannot load file ");
    EXPECT_EQ(io.reports[1].text, "Duplicated ID in XML element <All id='1'>!");
    EXPECT_EQ(io.reports[1].line, 2u);
}

TEST_F(ImporterTest, BaseDirectoriesForRelTo) {
    write("sub/lib.xml", "<All id=\"1\"><i>5</i></All>\n");
    const std::string main = decl +
                             "<All id=\"1\">\n<r>\n<All ref=\"lib.xml#1\" relTo=\"libs\"/>\n</r>\n"
                             "<p>\n<All ref=\"lib.xml#1\" relTo=\"nope\"/>\n</p>\n</All>\n";
    RefT<Kest::Importer::Context> ctx = io.importer->open();
    auto& xctx = static_cast<Xml::Importer::Context&>(*ctx);
    // Set before the read, since references are resolved during it. With relTo naming libs,
    // lib.xml is looked for in sub and not beside main.xml; nope has no entry and is reported.
    xctx.getBaseDirs()["libs"] = dir + "/sub";
    RefT<All> root(ctx->read(main.data(), main.size(), dir + "/main.xml", io.errors, io.progress));
    ASSERT_TRUE(root);
    RefT<All> lib(root->r.get());
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->i.get(), 5);
    const auto texts = errorTexts();
    // Only the first error is pinned down; the reference that could not be placed may lead to
    // more.
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Invalid base dir. ID in XML element <All relTo='nope'>!");
}

TEST_F(ImporterTest, TextReferencesAreRelativeToTheGivenPath) {
    const std::string text = decl + "<All id=\"1\"><p><All ref=\"lib/a.xml#3\"/></p><r><All ref=\"#\"/></r></All>";
    RefT<Kest::Importer::Context> ctx = io.importer->open();
    // The text comes from memory, so the path need not exist. It is still brought to /p/main.xml,
    // and lib/a.xml is then taken from /p.
    ctx->read(text.data(), text.size(), "/p/x/../main.xml", io.errors, io.progress);
    // The context keeps its file table after the read. The file that could not be opened has an
    // entry too, which makes two.
    const auto& files = static_cast<Xml::Importer::Context&>(*ctx).getFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.begin()->first->path, "/p/lib/a.xml");
    EXPECT_EQ(std::next(files.begin())->first->path, "/p/main.xml");
    // The missing file and the unresolved id; the empty id says nothing.
    EXPECT_EQ(errorTexts().size(), 2u);
}

TEST_F(ImporterTest, ReferredFilesOnlyWhenAsked) {
    write("other.xml", "<All id=\"1\"><i>9</i></All>\n");
    const std::string main = decl + "<All id=\"1\">\n<r>\n<All ref=\"other.xml#1\"/>\n</r>\n</All>\n";
    // Objects made by the importer, counted by class factory.
    std::size_t made = 0;
    // Takes the place of the function registered for All, so every All the importer makes is
    // counted, whichever file it comes from. The lambda refers to made, which must outlive the
    // importer's use of it.
    io.importer->regNewObj("All", [&made](const FilePos&) {
        ++made;
        return RefT<Object>(new All);
    });
    for (bool load : {false, true}) {
        SCOPED_TRACE(load);
        // Both passes share one importer, so the count and the reports are reset by hand; the
        // context is new each time and starts with loading switched on again.
        made = 0;
        io.reports.clear();
        RefT<Kest::Importer::Context> ctx = io.importer->open();
        auto& xctx = static_cast<Xml::Importer::Context&>(*ctx);
        EXPECT_TRUE(xctx.getLoadReferredFiles());
        xctx.setLoadReferredFiles(load);
        EXPECT_EQ(xctx.getLoadReferredFiles(), load);
        RefT<All> root(ctx->read(main.data(), main.size(), dir + "/main.xml", io.errors, io.progress));
        ASSERT_TRUE(root);
        RefT<All> other(root->r.get());
        if (load) {
            EXPECT_TRUE(errorTexts().empty());
            ASSERT_TRUE(other);
            EXPECT_EQ(other->i.get(), 9);
            EXPECT_EQ(made, 2u);
        } else {
            // Only the main text's object: the other file was never opened.
            EXPECT_FALSE(other);
            EXPECT_EQ(made, 1u);
            // With loading off, the reference ends as an ordinary unresolved id. An error about
            // opening the file would show that it had been tried.
            EXPECT_EQ(errorTexts(), std::vector<std::string>{"Cannot find object with ID '" + dir + "/other.xml#1'!"});
        }
    }
}

/// Ids in the order a document gives them, and the one given twice (none
/// when empty).
struct IdOrderCase {
    const char* name;
    std::vector<std::string> ids;
    std::string doubled;
};

void PrintTo(const IdOrderCase& c, std::ostream* os) { *os << c.name; }

// Both ends are included, and the sign of step gives the direction: numbers(1, 149, 2) gives the
// 75 odd ids, numbers(150, 1, -1) counts down. step must not be 0.
std::vector<std::string> numbers(int from, int to, int step = 1) {
    std::vector<std::string> ids;
    for (int n = from; step > 0 ? n <= to : n >= to; n += step) ids.push_back(std::to_string(n));
    return ids;
}

// Takes the first list by value and returns it, so calls can be nested without changing what was
// passed in.
std::vector<std::string> joined(std::vector<std::string> ids, const std::vector<std::string>& more) {
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
}

class IdOrders : public ::testing::TestWithParam<IdOrderCase> {};

// Every id of a document is found, and one given twice is refused, in
// whatever order the ids come.
TEST_P(IdOrders, EveryIdFoundAndADoubleOneRefused) {
    const IdOrderCase& c = GetParam();
    // The outer object has a word for its id that no case uses. Each listed object carries its
    // position in i, so a look-up that lands on the wrong object is noticed.
    std::string text = decl + "<All id=\"root\">\n<rs>\n";
    for (std::size_t k = 0; k < c.ids.size(); ++k)
        text += "<All id=\"" + c.ids[k] + "\"><i>" + std::to_string(k) + "</i></All>\n";
    text += "</rs>\n<ps>\n";
    for (const std::string& id : c.ids) text += "<All ref=\"#" + id + "\"/>\n";
    text += "</ps>\n</All>\n";
    XmlIo io;
    RefT<Kest::Importer::Context> ctx = io.importer->open();
    if (!c.doubled.empty()) {
        try {
            ctx->read(text.data(), text.size(), "/p/main.xml", io.errors, io.progress);
            FAIL() << "nothing thrown";
        } catch (const Ko::Error& e) {
            EXPECT_EQ(e.text, "Duplicated ID in XML element <All id='" + c.doubled + "'>!");
        }
        // The read threw, so there is no graph and no table left to compare.
        return;
    }
    RefT<All> root(ctx->read(text.data(), text.size(), "/p/main.xml", io.errors, io.progress));
    ASSERT_TRUE(root);
    EXPECT_TRUE(io.reports.empty()) << io.reports[0].text;
    const auto& files = static_cast<Xml::Importer::Context&>(*ctx).getFiles();
    ASSERT_EQ(files.size(), 1u);
    const Xml::Importer::IdObjMap& ids = files.begin()->second;
    // One more than the case lists, for the outer object.
    EXPECT_EQ(ids.size(), c.ids.size() + 1);
    ASSERT_EQ(root->ps.get().size(), c.ids.size());
    // Checks both ways an id is used: the look-up in the table, and the pointer the importer
    // resolved through it.
    for (std::size_t k = 0; k < c.ids.size(); ++k) {
        auto it = ids.find(c.ids[k]);
        ASSERT_NE(it, ids.end()) << c.ids[k];
        EXPECT_EQ(RefT<All>(it->second)->i.get(), static_cast<int>(k)) << c.ids[k];
        EXPECT_EQ(RefT<All>(root->ps.get()[k])->i.get(), static_cast<int>(k)) << c.ids[k];
    }
}

// Up to 150 the ids grow from one digit to three, where order by number and order by text part: 10
// comes after 9 as a number but before it as text. Repeats are tried at the start, the middle and
// the end of the run. Ids count as text, so 011 may stand beside 11.
INSTANTIATE_TEST_SUITE_P(
    Table, IdOrders,
    ::testing::Values(IdOrderCase{"CountingUp", numbers(1, 150), ""},
                      IdOrderCase{"CountingUpThen11Again", joined(numbers(1, 150), {"11"}), "11"},
                      IdOrderCase{"CountingUpThen100Again", joined(numbers(1, 150), {"100"}), "100"},
                      IdOrderCase{"CountingUpThen9Again", joined(numbers(1, 150), {"9"}), "9"},
                      IdOrderCase{"CountingUpThen19Again", joined(numbers(1, 150), {"19"}), "19"},
                      IdOrderCase{"CountingUpThen150Again", joined(numbers(1, 150), {"150"}), "150"},
                      IdOrderCase{"CountingUpThen1Again", joined(numbers(1, 150), {"1"}), "1"},
                      IdOrderCase{"CountingDown", numbers(150, 1, -1), ""},
                      IdOrderCase{"CountingDownThen120Again", joined(numbers(150, 1, -1), {"120"}), "120"},
                      IdOrderCase{"OddsThenEvens", joined(numbers(1, 149, 2), numbers(2, 150, 2)), ""},
                      IdOrderCase{"OddsThenEvensThen3Again",
                                  joined(joined(numbers(1, 149, 2), numbers(2, 150, 2)), {"3"}), "3"},
                      IdOrderCase{"GapFilledLast", joined(joined(numbers(1, 9), numbers(11, 150)), {"10"}), ""},
                      IdOrderCase{"LeadingZeroIsAnotherId", joined(numbers(1, 150), {"011", "0"}), ""},
                      IdOrderCase{"NumbersAmongWords", {"a", "1", "b2", "10", "2", "1a", "99", "9"}, ""},
                      IdOrderCase{"NumbersAmongWordsThen10Again", {"a", "1", "b2", "10", "2", "1a", "10"}, "10"}),
    [](const ::testing::TestParamInfo<IdOrderCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The objects of a list made by the classes their tags name, whatever the
// tags before them: runs of one class, classes taking turns, a tag no class
// has between two of one class, a class registered under a second name, and
// a registration changed between two reads.
TEST_F(ImporterTest, EveryElementMadeByTheClassOfItsTag) {
    // Gives Sub a second tag; its own tag keeps working beside it.
    io.importer->regNewObj("Alias", factory<Sub>());
    struct Row {
        const char* tag;
        const char* made; //!< the class made; empty when the tag has none (its place stays empty)
    };
    const Row rows[] = {{"A", "A"},   {"A", "A"},       {"B", "B"},     {"A", "A"},       {"Nope", ""},
                        {"A", "A"},   {"Alias", "Sub"}, {"Sub", "Sub"}, {"Alias", "Sub"}, {"All", "All"},
                        {"Nope", ""}, {"Nope", ""},     {"B", "B"}};
    std::string text = "<All><rs>";
    std::vector<std::string> made;
    std::size_t refused = 0;
    for (const Row& row : rows) {
        text += std::string("<") + row.tag + "/>";
        // A tag without a class adds an empty name, so this list keeps the same positions as the
        // elements. The three Nope elements make refused 3.
        made.push_back(row.made);
        if (made.back().empty()) ++refused;
    }
    text += "</rs></All>";
    // The same text is read twice by one importer, with the registration of A changed in between.
    for (const char* classOfA : {"A", "B"}) {
        SCOPED_TRACE(classOfA);
        // The second read finds "A" made by B's function.
        if (std::string(classOfA) == "B") {
            // A function remembered from the first read would still make objects of class A here.
            io.importer->regNewObj("A", factory<B>());
            for (std::string& name : made)
                if (name == "A") name = "B";
        }
        io.reports.clear();
        RefT<Object> root = io.read(decl + text);
        ASSERT_TRUE(root);
        const auto* all = dynamic_cast<const All*>(root.get());
        ASSERT_TRUE(all);
        std::vector<std::string> got;
        for (std::uint64_t k = 0; k < all->rs.getNum(); ++k) {
            // An element that could not be made leaves a null in the list, which keeps the later
            // objects level with their rows.
            const RefT<Object>& obj = all->rs.get(k);
            got.push_back(obj ? obj->getClassInfo().name : "");
        }
        EXPECT_EQ(got, made);
        const std::vector<std::string> errors = errorTexts();
        ASSERT_EQ(errors.size(), refused);
        for (const std::string& e : errors) EXPECT_NE(e.find("<Nope>"), std::string::npos) << e;
    }
}

TEST_F(ImporterTest, ExtensionsAndRegistrations) {
    // The extension is compared in lower case, so MODEL.XML matches the registered one.
    EXPECT_TRUE(io.importer->doesMatch("a/MODEL.XML"));
    EXPECT_FALSE(io.importer->doesMatch("a/model"));
    const char* const withEmpty[] = {"", nullptr};
    // The lists end with a null pointer. Only the file's extension is lowered, not the list, so an
    // entry in capitals matches nothing, not even m.XML: extensions have to be registered in lower
    // case.
    const char* const upper[] = {"XML", nullptr};
    EXPECT_TRUE(RefT<Xml::Importer>(new Xml::Importer("n", "t", withEmpty, io.classes))->doesMatch("model"));
    EXPECT_FALSE(RefT<Xml::Importer>(new Xml::Importer("n", "t", upper, io.classes))->doesMatch("m.XML"));

    // Registering writes to the class table the importer was given, so the new function for All is
    // found through io.classes as well, and the earlier one is gone.
    io.importer->regNewObj("All", factory<Sub>());
    RefT<Object> obj = io.classes.at("All")(FilePos());
    EXPECT_EQ(obj->getClassInfo().name, std::string("Sub"));
    EXPECT_STREQ(io.importer->getName(), "xml");
}

} // namespace
