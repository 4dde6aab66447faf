// The class registry: every element name makes an object of its own class,
// factories give the default contents, obsolete fields of older files are
// skipped while unknown ones are errors, unregistered classes are refused.
#include <koKest/XmlImporter.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/model/ViewPos.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::RefT;

// The list is passed on without a count, so the null pointer marks its end.
const char* const exts[] = {"tesu", nullptr};

// Members are built in the order they are declared: errors takes log, and importer takes classes,
// so each must come after what it refers to. init then runs on the finished importer, and the
// tests read classes only after that.
struct Io {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer{new Ko::Kest::Xml::Importer("tesu", "Tesu", exts, classes)};

    Io() { init(*importer); }

    // Puts the XML declaration in front of body and parses the text from memory. A thrown
    // Ko::Error becomes a null reference, so a caller has to look at both the result and errors.
    RefT<Ko::Kest::Object> read(const std::string& body) {
        std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body;
        try {
            return importer->open()->read(text.data(), text.size(), "/tmp/reg/mem.tesu", errors, progress);
        } catch (const Ko::Error&) {
            return RefT<Ko::Kest::Object>();
        }
    }
};

TEST(Registry, EveryNameMakesItsOwnClass) {
    Io io;
    // An exact count, so registering or dropping a class means changing this number too.
    EXPECT_EQ(io.classes.size(), 66u);
    for (const auto& [name, make] : io.classes) {
        RefT<Ko::Kest::Object> obj = make(Ko::FilePos());
        ASSERT_TRUE(obj) << name;
        // The object's own class name is compared with its key, which catches a factory entered
        // under another class's name.
        EXPECT_EQ(std::string(obj->getClassInfo().name), name);
    }
    for (const char* name : {"TesuJoint", "TesuInPort", "TesuTrackSegment", "TesuVCDBody", "TesuCtrl"})
        EXPECT_EQ(io.classes.count(name), 0u) << name;
    Io twice;
    // The constructor has already called init once. This second call on the same importer must add
    // neither classes nor ignored fields.
    init(*twice.importer);
    EXPECT_EQ(twice.classes.size(), io.classes.size());
    EXPECT_EQ(twice.importer->getIgnoreFields(), io.importer->getIgnoreFields());
}

TEST(Registry, FactoriesGiveDefaults) {
    Io io;
    // The element carries nothing but an id, so the values checked below can't come from the text.
    RefT<Material> m(io.read("<TesuMaterial id=\"1\"/>\n"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ambientColor.get(), (std::vector<double>{0.4, 0.4, 0.4}));
    EXPECT_EQ(m->diffuseColor.get(), (std::vector<double>{0.6, 0.6, 0.6}));
    EXPECT_EQ(m->alpha.get(), 1.0);
    EXPECT_EQ(m->shininess.get(), 0.0);
    RefT<ViewPos> v(io.read("<TesuViewPos id=\"1\"/>\n"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->speedPanZoom.get(), 10.0);
    // A 4x4 identity matrix in 16 values, with ones at indexes 0, 5, 10 and 15.
    EXPECT_EQ(v->mat.get(), (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(io.errors.getNum(), 0u);
}

TEST(Registry, ObsoleteFieldsAreSkippedUnknownOnesReported) {
    struct Case {
        const char* xml;
        bool error;
    } cases[] = {
        {"<TesuJointRevolute id=\"1\"><colorHighlight>1 0 0</colorHighlight></TesuJointRevolute>", false},
        {"<TesuTrackArc id=\"1\"><id>7</id></TesuTrackArc>", false},
        {"<TesuGPrim id=\"1\"><name>x</name></TesuGPrim>", false},
        {"<TesuBody id=\"1\"><vcdBodies/></TesuBody>", false},
        {"<TesuTrackArc id=\"1\"><noSuchField>7</noSuchField></TesuTrackArc>", true},
        {"<TesuJoint id=\"1\"/>", true},
        {"<TesuInPort id=\"1\"/>", true},
    };
    for (const Case& c : cases) {
        // A new Io for each case, so that errors counted in one don't carry over to the next.
        Io io;
        RefT<Ko::Kest::Object> obj = io.read(std::string(c.xml) + "\n");
        // A rejected element may show up as a counted error or as a null result, and either one
        // counts as failure.
        EXPECT_EQ(io.errors.getNum() > 0 || !obj, c.error) << c.xml;
    }
}

} // namespace
