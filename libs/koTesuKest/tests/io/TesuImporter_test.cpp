// Merging a project file into an open project: where the file's products,
// resources and processes go, and that a failed read changes nothing.
#include <koTesuKest/automation/Operation.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/io/TesuImporter.h>
#include <koTesuKest/model/Object.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using Obj = Ko::Tesu::Kest::Object;
namespace fs = std::filesystem;

// Callers pass a dereferenced RefT, so the step from Obj or Process to the base class happens when
// the argument is bound.
PtrT<Ko::Kest::Object> ptr(Ko::Kest::Object& obj) { return PtrT<Ko::Kest::Object>(&obj); }

// Gives each test a project file on disk and the means to merge it. The reader and the writer
// share classes, and importer works through xml, so classes must be declared before both and xml
// before importer.
struct Io {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> xml{new Ko::Kest::Xml::Importer("tesu", "Tesu", xmlImporterFileExts, classes)};
    RefT<Ko::Kest::Xml::Exporter> exporter{new Ko::Kest::Xml::Exporter("tesu", "Tesu", xmlImporterFileExts, classes)};
    RefT<Tesu::Importer> importer{new Tesu::Importer(xml)};
    // Process id and test name keep runs apart: process 4711 in ContentsGoWhereAtPoints uses
    // ko_merge_4711_ContentsGoWhereAtPoints. GoogleTest has a current test only while one is
    // running, so an Io can't be built outside a test.
    fs::path dir = fs::temp_directory_path() / ("ko_merge_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::string file = (dir / "part.tesu").string();

    Io() {
        init(*xml);
        // A run that was cut short may have left a directory of the same name, so it is emptied
        // before use.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // A file with one product, one resource and one process.
        RefT<Project> p(new Project());
        // Each object is entered twice: once in objects, which holds both kinds, and once in
        // products or resources, which tells them apart. The process below is entered in
        // operations and processes in the same way.
        RefT<Obj> prod(new Obj()), res(new Obj());
        prod->name.set("prod");
        res->name.set("res");
        p->objects.add(ptr(*prod));
        p->objects.add(ptr(*res));
        p->products.add(ptr(*prod));
        p->resources.add(ptr(*res));
        RefT<Process> proc(new Process());
        proc->name.set("proc");
        p->operations.add(ptr(*proc));
        p->processes.add(ptr(*proc));
        save(*exporter, *p, file, errors, progress);
    }
    ~Io() { fs::remove_all(dir); }

    // A null at means the project's own lists. Otherwise at names the list that takes the matching
    // kind of content. Each call opens a new load.
    void merge(Project& target, const std::string& path, const PtrT<Ko::Kest::Field>& at) {
        importer->open()->load(path, target, at, errors, progress);
    }
};

// A project that already has one product, one resource and one process, all at index 0. Whatever a
// merge appends to these lists therefore starts at index 1, and a count of 1 means nothing was
// added.
struct Target {
    RefT<Project> p{new Project()};
    RefT<Obj> product{new Obj()}, resource{new Obj()};
    RefT<Process> process{new Process()};

    Target() {
        p->objects.add(ptr(*product));
        p->objects.add(ptr(*resource));
        p->products.add(ptr(*product));
        p->resources.add(ptr(*resource));
        p->operations.add(ptr(*process));
        p->processes.add(ptr(*process));
    }
    // The cast is to a reference, so an entry that is not a Class throws std::bad_cast instead of
    // giving a null pointer.
    std::string name(const Ko::Kest::MFieldPtrs& f, std::uint64_t i) const {
        return dynamic_cast<Class&>(*f.get(i)).name.get();
    }
};

TEST(TesuImporter, ContentsGoWhereAtPoints) {
    Io io;
    {
        Target t;
        io.merge(*t.p, io.file, PtrT<Ko::Kest::Field>());
        ASSERT_EQ(t.p->products.getNum(), 2u);
        EXPECT_EQ(t.name(t.p->products, 1), "prod");
        ASSERT_EQ(t.p->resources.getNum(), 2u);
        EXPECT_EQ(t.name(t.p->resources, 1), "res");
        ASSERT_EQ(t.p->processes.getNum(), 2u);
        EXPECT_EQ(t.name(t.p->processes, 1), "proc");
        // The target's own two objects plus prod and res from the file.
        EXPECT_EQ(t.p->objects.getNum(), 4u);
    }
    {
        // Under a product: the products; the resources stay at the top.
        Target t;
        io.merge(*t.p, io.file, PtrT<Ko::Kest::Field>(&t.product->children));
        ASSERT_EQ(t.product->children.getNum(), 1u);
        EXPECT_EQ(t.name(t.product->children, 0), "prod");
        EXPECT_EQ(t.p->products.getNum(), 1u);
        EXPECT_EQ(t.p->resources.getNum(), 2u);
    }
    {
        Target t;
        // The mirror of the case above: res goes under the resource, while prod joins the
        // project's products.
        io.merge(*t.p, io.file, PtrT<Ko::Kest::Field>(&t.resource->children));
        ASSERT_EQ(t.resource->children.getNum(), 1u);
        EXPECT_EQ(t.name(t.resource->children, 0), "res");
        EXPECT_EQ(t.p->products.getNum(), 2u);
    }
    {
        Target t;
        // Here only the process is redirected, so the project's own list of processes keeps its
        // single entry.
        io.merge(*t.p, io.file, PtrT<Ko::Kest::Field>(&t.process->operations));
        ASSERT_EQ(t.process->operations.getNum(), 1u);
        EXPECT_EQ(t.name(t.process->operations, 0), "proc");
        EXPECT_EQ(t.p->processes.getNum(), 1u);
    }
}

TEST(TesuImporter, UnreadableFileLeavesTheTargetAsItWas) {
    Io io;
    Target t;
    // The directory exists but this file was never written, so the load has to throw. The counts
    // below are those the Target constructor set up.
    EXPECT_THROW(io.merge(*t.p, (io.dir / "missing.tesu").string(), PtrT<Ko::Kest::Field>()), Ko::Error);
    EXPECT_EQ(t.p->objects.getNum(), 2u);
    EXPECT_EQ(t.p->products.getNum(), 1u);
    EXPECT_EQ(t.p->operations.getNum(), 1u);
}

// Unlike a missing file, a file with the wrong root is passed over without an exception, so the
// test has to look at the log and the lists to see what happened.
TEST(TesuImporter, FileOfAnotherRootClassChangesNothing) {
    Io io;
    // A readable file whose root is a plain object, not a project.
    RefT<Obj> root(new Obj());
    root->name.set("root");
    const std::string path = (io.dir / "object.tesu").string();
    io.exporter->open(RefT<Ko::Kest::Object>(root))->save(path, io.errors, io.progress);
    // Stops here if the export failed, so that the merges below are known to have a file to read.
    ASSERT_TRUE(fs::exists(path));

    Target t;
    std::ostringstream log;
    // Connected only after the export, so that nothing logged while saving gets into the count of
    // lines.
    Ko::Signal::Connection connection = Ko::connectStreamToLog(io.log, log);
    // The same target serves all three places, one per pass, so a change left behind by one pass
    // would also show in the next.
    for (const PtrT<Ko::Kest::Field>& at : {PtrT<Ko::Kest::Field>(), PtrT<Ko::Kest::Field>(&t.product->children),
                                            PtrT<Ko::Kest::Field>(&t.process->operations)}) {
        // Emptied on each pass, so the count covers a single load.
        log.str("");
        EXPECT_NO_THROW(io.merge(*t.p, path, at));
        // Only the load's opening line: no error, no "done".
        const std::string text = log.str();
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_EQ(io.errors.getNum(), 0u);
        EXPECT_EQ(t.p->objects.getNum(), 2u);
        EXPECT_EQ(t.p->products.getNum(), 1u);
        EXPECT_EQ(t.p->resources.getNum(), 1u);
        EXPECT_EQ(t.p->processes.getNum(), 1u);
        EXPECT_EQ(t.p->operations.getNum(), 1u);
        EXPECT_EQ(t.product->children.getNum(), 0u);
        EXPECT_EQ(t.process->operations.getNum(), 0u);
        EXPECT_EQ(t.p->dataFilePaths.getNum(), 0u);
    }
    // io outlives the stream, because locals are destroyed in reverse order. The log must let go
    // of the stream before that.
    connection.disconnect();
}

} // namespace

namespace {

// A file whose process lists itself, beside two processes that list each
// other (so none is the project's), merges with each process once.
TEST(TesuImporter, ProcessesThatListThemselvesMergeOnce) {
    Io io;
    RefT<Project> p(new Project());
    RefT<Process> self(new Process()), a(new Process()), b(new Process());
    // All three are entered in both lists before they are linked, so the file is saved from a
    // project that names each of them at the top as well.
    for (Process* proc : {self.get(), a.get(), b.get()}) {
        p->operations.add(ptr(*proc));
        p->processes.add(ptr(*proc));
    }
    // Two shapes of cycle: self leads straight back to itself, while a and b lead back only after
    // two steps.
    self->operations.add(ptr(*self));
    a->operations.add(ptr(*b));
    b->operations.add(ptr(*a));
    const std::string path = (io.dir / "cycle.tesu").string();
    save(*io.exporter, *p, path, io.errors, io.progress);

    Target t;
    io.merge(*t.p, path, PtrT<Ko::Kest::Field>());
    EXPECT_EQ(io.errors.getNum(), 0u);
    // The target's own process plus three from the file. A process merged once per mention would
    // push this above 4.
    ASSERT_EQ(t.p->operations.getNum(), 4u);
    EXPECT_EQ(t.p->processes.getNum(), 1u); // each is its own or the other's
    // Index 0 is the target's own process. The merged ones follow in the order they were added:
    // self at 1, a at 2, b at 3.
    for (std::uint64_t i = 1; i < 4; ++i) {
        auto* proc = dynamic_cast<Process*>(t.p->operations.get(i).getClass());
        ASSERT_TRUE(proc);
        ASSERT_EQ(proc->operations.getNum(), 1u);
        auto* listed = dynamic_cast<Process*>(proc->operations.get(0).getClass());
        ASSERT_TRUE(listed);
        // Only self lists itself. For a and b the listed process must be the other one.
        EXPECT_EQ(listed == proc, i == 1) << i;
        // Two steps along the lists must end at the start: a to b to a, or self to self. This also
        // shows that the links point to the merged processes and not to further copies.
        EXPECT_EQ(listed->operations.get(0).getClass(), proc) << i;
    }
}

TEST(TesuImporter, FailedMergeTakesBackWhatItAdded) {
    Io io;
    Target t;
    // The target's process list refuses additions: products and resources
    // were already merged when it does.
    t.p->processes.sigCanReplace.connect([](const auto& d) {
        // Only changes that bring in new entries are refused. One that merely removes entries has
        // numNew at 0 and passes, so undoing is not blocked by this handler.
        if (d.numNew > 0) throw Ko::Error("refused");
    });
    // The error must still reach the caller after the undoing.
    EXPECT_THROW(io.merge(*t.p, io.file, PtrT<Ko::Kest::Field>()), Ko::Error);
    // Back to the counts from the Target constructor, also for the lists that had already grown
    // when the error came.
    EXPECT_EQ(t.p->objects.getNum(), 2u);
    EXPECT_EQ(t.p->products.getNum(), 1u);
    EXPECT_EQ(t.p->resources.getNum(), 1u);
    EXPECT_EQ(t.p->processes.getNum(), 1u);
    EXPECT_EQ(t.p->operations.getNum(), 1u);
    // The product that was there from the start must keep its role as well as its place in the
    // list.
    EXPECT_EQ(t.product->role.get(), RoleProduct);
}

} // namespace
