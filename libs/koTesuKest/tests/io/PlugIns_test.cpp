// Plug-ins of the object model and the importer and exporter lists: loading
// by prefix, the built-in project-file importer, extension matching and the
// configuration warnings.
#include <koTesuKest/io/Exporter.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/io/TesuImporter.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>

#include <koKest/XmlImporter.h>

#include <koTest/ScratchDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::RefT;
namespace fs = std::filesystem;

// The lists live for the process: one test walks through every step.
TEST(PlugIns, ListsFillByPrefixAndTheBuiltInImporterOnlyOnce) {
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> xml(new Ko::Kest::Xml::Importer("tesu", "Tesu", xmlImporterFileExts, classes));
    init(*xml);
    const ScratchDir empty;

    loadPlugIns(empty.path(), *xml);
    ASSERT_EQ(Importer::getPlugIns().size(), 1u);
    EXPECT_STREQ(Importer::getPlugIns()[0]->getName(), "Tesu");
    EXPECT_TRUE(Exporter::getPlugIns().empty());
    EXPECT_EQ(classes.count("TesuExtra"), 0u);

    loadPlugIns(KO_TESUKEST_TEST_PLUGIN_DIR, *xml);
    EXPECT_EQ(classes.count("TesuExtra"), 1u);
    ASSERT_EQ(Importer::getPlugIns().size(), 3u);
    EXPECT_STREQ(Importer::getPlugIns()[1]->getName(), "Test");
    EXPECT_FALSE(Importer::getPlugIns()[2]); // a null item is listed as it is
    EXPECT_EQ(Exporter::getPlugIns().size(), 1u);

    // Nothing remembers a directory: its plug-ins come again, the built-in
    // importer does not.
    loadPlugIns(KO_TESUKEST_TEST_PLUGIN_DIR, *xml);
    EXPECT_EQ(Importer::getPlugIns().size(), 5u);
    EXPECT_EQ(Exporter::getPlugIns().size(), 2u);
    Importer::addPlugIn(Importer::getPlugIns()[1]); // a member of the list itself
    EXPECT_EQ(Importer::getPlugIns().back().get(), Importer::getPlugIns()[1].get());

    const Importer& builtIn = *Importer::getPlugIns()[0];
    const Importer& test = *Importer::getPlugIns()[1];
    struct Case {
        const Importer* importer;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        {&builtIn, "/a/cell.TESU", true}, {&builtIn, "cell.tesu.bak", false},
        {&builtIn, "tesu", false},        {&builtIn, "a.tesu/cell", false},
        {&test, "x.Imp", true},           {&test, "x.impx", false},
        {&test, "x.IMPX", false}, // upper-case entries never match
    };
    for (const Case& c : cases) EXPECT_EQ(c.importer->doesMatch(c.path), c.match) << c.path;
    EXPECT_TRUE(Exporter::getPlugIns()[0]->doesMatch("out.EXP"));

    Ko::Log log;
    Ko::ErrorManager errors{log};
    std::vector<std::string> warnings;
    log.sigAdd.connect([&](const Ko::Log::SigAddData& d) {
        if (d.msg.level == Ko::LogLevelWarn) warnings.push_back(d.msg.text);
    });
    Importer::getPlugIns()[0]->open()->setConfig("units", "mm", errors);
    Importer::Config().set("scale", "2", errors);
    Exporter::Config().set("flat", "1", errors);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Unknown configuration attribute 'units'!",
                                                  "Unknown configuration attribute 'scale'!",
                                                  "Unknown configuration attribute 'flat'!"}));
}

} // namespace
