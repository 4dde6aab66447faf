// Loading and saving a project with its data files: round trip, incremental
// saves, backup and temporary file, the default data file, pack-and-go and
// the fallback when data files lie elsewhere.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Library.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <koTest/FileSizeLimit.h>
#include <koTest/SaveTargets.h>
#include <koTest/ScratchDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using Ko::Tesu::BufferT;
namespace Vertex = Ko::Tesu::Vertex;
namespace fs = std::filesystem;

// The null pointer ends the list. It is a constant of the whole process, so it outlives every
// importer and exporter that a test's Io builds from it.
const char* const exts[] = {"tesu", nullptr};

// What one test needs to load and save in a scratch folder of its own. Members are built in the
// order they stand here: errors needs log, importer and exporter need classes and dir needs
// scratch, so keep that order. The slot connected in the constructor holds this, so an Io must
// stay where it was built.
struct Io {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer{new Ko::Kest::Xml::Importer("tesu", "Tesu", exts, classes)};
    RefT<Ko::Kest::Xml::Exporter> exporter{new Ko::Kest::Xml::Exporter("tesu", "Tesu", exts, classes)};
    ScratchDir scratch;
    fs::path dir = scratch.path();
    std::vector<std::string> infos;

    // The importer goes through init() before any load, as in the plug-in test. Info texts pile up
    // in infos for the life of the object, across saves and loads, so a test that looks at one
    // load clears the list first.
    Io() {
        init(*importer);
        log.sigAdd.connect([this](const Ko::Log::SigAddData& d) {
            if (d.msg.level == Ko::LogLevelInfo) infos.push_back(d.msg.text);
        });
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // Gives bare names, which path() turns into full ones again. The extension is the last suffix,
    // so "cell_1.tesu.data" counts while "cell.tesu" and "cell.tesu.tmp" do not. Subfolders are
    // not searched, and the sorting is needed because a directory is listed in no fixed order.
    std::vector<std::string> dataFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".data") out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Binary mode keeps every byte, so that the result can be compared and indexed as data. A file
// that cannot be opened gives an empty string, not an error.
std::string readText(const std::string& path) {
    std::ifstream is(path, std::ios::binary);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
}

/// Two bodies on one prototype with vertices, triangles and a collision
/// tree, one texture and a collision matrix.
template <class P = Project>
RefT<P> makeProject() {
    // P can be Library as well as Project: the function uses just the lists that both share and a
    // default constructor.
    RefT<P> p(new P());
    RefT<BodyProto> proto(new BodyProto());
    p->bodyProtos.add(PtrT<Ko::Kest::Object>(proto));
    RefT<GState> gs(new GState());
    p->gStates.add(PtrT<Ko::Kest::Object>(gs));
    {
        // The manager collects the geometry and commit() hands it over. The block ends its life
        // before the prototype is used further.
        BodyProto::GeoManager m(*proto, "geo");
        // Twelve floats are four vertices of three coordinates, the corners of a unit square.
        m.getVtxBuffer(0) = BufferT<float>(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        // Triangle buffers are kept by vertex type and then by graphics state. The six indices are
        // two triangles, 0 1 2 and 1 3 2, which share the edge from 1 to 2.
        m.getTriIndexBuffers()[Vertex::Type(0)][gs] = BufferT<unsigned>(std::vector<unsigned>{0, 1, 2, 1, 3, 2});
        m.commit();
    }
    // The tree is made after the commit, so that it is built on the geometry set above.
    proto->makeAABBBuffer();
    // Both bodies refer to the same prototype, so there is one set of geometry to store however
    // many bodies use it. Two bodies also give the collision matrix the indices 0 and 1 used
    // below.
    for (int i = 0; i < 2; ++i) {
        RefT<Body> b(new Body());
        p->bodies.add(PtrT<Ko::Kest::Object>(b));
        b->bodyProto.set(PtrT<Ko::Kest::Object>(proto));
    }
    RefT<Texture> t(new Texture());
    p->textures.add(PtrT<Ko::Kest::Object>(t));
    Ko::Image::Object img;
    std::uint8_t px[] = {1, 2, 3, 4, 5, 6};
    // Two pixels by one in RGB take 2 * 1 * 3 = 6 bytes, the image size that the tests look for
    // after a load.
    img.set(2, 1, Ko::Image::Components::RGB, px);
    t->setImage(img);
    VCDMatrixManager vm(*p);
    vm.set(0, 1, true);
    vm.commit();
    return p;
}

// Saving works on the project in memory too: it enters the data file it wrote and notes which
// block belongs to which object. The later steps build on this, as a save can leave out what is
// already in a file.
TEST(ProjectFile, SavedProjectLoadsBackAndResavesIdentically) {
    Io io;
    RefT<Project> p = makeProject();
    const std::string path = io.path("cell.tesu");
    save(*io.exporter, *p, path, io.errors, io.progress);
    EXPECT_EQ(io.errors.getNum(), 0u);
    ASSERT_EQ(io.dataFiles().size(), 1u);
    // The temporary file must be gone once the save has succeeded. There is no backup yet because
    // no earlier file was replaced.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_FALSE(fs::exists(path + ".bak"));
    EXPECT_EQ(p->dataFilePaths.getNum(), 1u);
    EXPECT_FALSE(p->noData.get());

    RefT<Project> q = load(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(q);
    EXPECT_EQ(io.errors.getNum(), 0u);
    ASSERT_EQ(q->bodyProtos.getNum(), 1u);
    RefT<BodyProto> proto = q->bodyProtos.get(0);
    // Contents are compared through get(), as the two projects hold separate buffers.
    EXPECT_EQ(proto->getVtxBuffer(0).get(), p->bodyProtos.get(0)->getVtxBuffer(0).get());
    EXPECT_EQ(proto->getTriIndexBuffers().size(), 1u);
    EXPECT_EQ(proto->getAABBBuffer().get().size(), p->bodyProtos.get(0)->getAABBBuffer().get().size());
    EXPECT_EQ(q->textures.get(0)->getImage().getSize(), 6u);
    EXPECT_TRUE(q->getVCDMatrix().get(0, 1));

    // Unchanged: no new data file, same text, the previous file kept as backup.
    save(*io.exporter, *q, path, io.errors, io.progress); // now with the identities set by the load
    // Taken after the second save, so the third one is measured against a text that already has
    // the loaded identities. The backup made by the third save is the second save's file, hence
    // the same text again.
    std::string before = readText(path);
    save(*io.exporter, *q, path, io.errors, io.progress);
    EXPECT_EQ(io.dataFiles().size(), 1u);
    EXPECT_EQ(readText(path), before);
    EXPECT_EQ(readText(path + ".bak"), before);

    // One changed image: one new data file with only that block.
    Ko::Image::Object img;
    std::uint8_t px[] = {9, 9, 9};
    img.set(1, 1, Ko::Image::Components::RGB, px);
    q->textures.get(0)->setImage(img);
    // In a project from load(), a new image cuts the texture's tie to its data file at once. This
    // is how the next save knows that the block has to be written.
    EXPECT_FALSE(q->textures.get(0)->dataFilePath.get());
    save(*io.exporter, *q, path, io.errors, io.progress);
    auto files = io.dataFiles();
    EXPECT_EQ(files.size(), 2u); // a second save within the same second gets its own name
    // Block numbers count from 0 within each data file, and the image is the sole block of the new
    // one. The file written last stands at the end of dataFilePaths.
    EXPECT_EQ(q->textures.get(0)->img.get(), 0);
    EXPECT_EQ(q->textures.get(0)->dataFilePath.get().get(), q->dataFilePaths.get(q->dataFilePaths.getNum() - 1).get());
    RefT<Project> r = load(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->textures.get(0)->getImage().getSize(), 3u);
    // The geometry did not change, so it still has to come from the first data file while the
    // image comes from the second.
    EXPECT_EQ(r->bodyProtos.get(0)->getVtxBuffer(0).get(), proto->getVtxBuffer(0).get());
}

/// One block of a data file as written: its head and its payload.
struct RawBlock {
    // n is the number of elements and s the size of one in bytes, so the payload has n * s bytes.
    // Both being 0 marks the end of the file.
    std::uint32_t n = 0, s = 0;
    std::string payload;
    bool operator==(const RawBlock&) const = default;
};

// Reads four bytes with the lowest first, whatever the byte order of the machine. The loop starts
// at the highest byte: 0C 01 00 00 gives 0, 0, 1 and then 1 * 256 + 12 = 268. Reading past the end
// throws through at() instead of giving a wrong number.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::uint8_t(bytes.at(at + std::size_t(i)));
    return v;
}

/// The blocks of a format-1 data file; fails the test on a malformed file.
std::vector<RawBlock> readBlocks(const std::string& path) {
    const std::string bytes = readText(path);
    std::vector<RawBlock> out;
    // The shortest valid file has 40 bytes: the header of 32 and the end mark of 8.
    EXPECT_GE(bytes.size(), 40u);
    EXPECT_EQ(bytes.compare(0, 32, std::string(dataFileHeader, 32)), 0);
    // Each round needs a whole head of 8 bytes. Twelve floats, for example, have the head 12, 4
    // and 48 bytes of payload, so the next head starts 56 bytes further on.
    for (std::size_t at = 32; at + 8 <= bytes.size();) {
        RawBlock b{le32(bytes, at), le32(bytes, at + 4), {}};
        at += 8;
        if (b.n == 0 && b.s == 0) {
            EXPECT_EQ(at, bytes.size()) << "bytes after the end mark";
            return out;
        }
        // The factor is widened first, so the product cannot overflow 32 bits. If the file ends
        // inside the payload, substr cuts it short, the loop runs out and the failure below
        // reports that there is no end mark.
        b.payload = bytes.substr(at, std::size_t(b.n) * b.s);
        at += b.payload.size();
        out.push_back(b);
    }
    ADD_FAILURE() << "no end mark in " << path;
    return out;
}

template <class T>
RawBlock rawBlock(const std::vector<T>& values) {
    static_assert(sizeof(T) == 4);
    RawBlock b{std::uint32_t(values.size()), 4, {}};
    for (const T& v : values) {
        std::uint32_t x;
        std::memcpy(&x, &v, 4);
        for (int i = 0; i < 4; ++i) b.payload.push_back(char(x >> (8 * i) & 0xFF));
    }
    return b;
}

// Tells whether a file was touched, not just whether its contents differ. The time shows a rewrite
// in place with the same bytes, and the inode shows a file that was replaced by a new one of the
// same name. The file must exist, as last_write_time throws otherwise.
struct FileState {
    std::string bytes;
    fs::file_time_type time;
    ino_t inode = 0;
    explicit FileState(const std::string& path) : bytes(readText(path)), time(fs::last_write_time(path)) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) inode = st.st_ino;
    }
    bool operator==(const FileState&) const = default;
};

// Starts from a loaded project with two prototypes, changes one thing at a time and saves after
// each. Every new data file is read back block by block, and all files from before are checked to
// be untouched.
TEST(ProjectFile, IncrementalSaveWritesOnlyTheChangedBlocks) {
    Io io;
    RefT<Project> p = makeProject();
    {
        RefT<BodyProto> second(new BodyProto());
        p->bodyProtos.add(PtrT<Ko::Kest::Object>(second));
        BodyProto::GeoManager m(*second, "second");
        m.getVtxBuffer(0) = BufferT<float>(std::vector<float>{5, 5, 5, 6, 5, 5, 5, 6, 5});
        // The key has to be the graphics state that the project already holds, so that the
        // reference can be saved with it.
        m.getTriIndexBuffers()[Vertex::Type(0)][RefT<GState>(p->gStates.get(0))] =
            BufferT<unsigned>(std::vector<unsigned>{0, 1, 2});
        m.commit();
    }
    const std::string path = io.path("cell.tesu");
    save(*io.exporter, *p, path, io.errors, io.progress);
    ASSERT_EQ(io.dataFiles().size(), 1u);
    const std::string first = io.path(io.dataFiles()[0].c_str());
    const std::vector<RawBlock> firstBlocks = readBlocks(first);

    RefT<Project> q = load(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(q);
    ASSERT_EQ(io.errors.getNum(), 0u);
    RefT<BodyProto> kept = q->bodyProtos.get(0), changed = q->bodyProtos.get(1);
    // The block numbers are noted before any change, to be compared after all the saves.
    const std::vector<int> keptVtcs = kept->vtcs.get();
    const int keptTris = kept->tris.get(0)->data.get(), keptAABBs = kept->aabbs.get();
    const int keptImg = q->textures.get(0)->img.get();
    // A plain pointer is enough here: it serves to compare identity, and q keeps the object alive
    // through its list.
    const FilePath* firstFile = q->dataFilePaths.get(0).get();

    // Each step changes one thing: the new data file holds exactly its
    // blocks, and no data file written before is touched.
    const std::vector<float> newVtcs{7, 7, 7, 8, 7, 7, 7, 8, 7};
    // The same three corners in reverse order: different data, yet still valid for three vertices.
    const std::vector<unsigned> newTris{2, 1, 0};
    // expected is a function and not a ready list because it is called after the save, when the
    // matrix step can read the words from the project as they then are.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::function<std::vector<RawBlock>()> expected;
    };
    const Step steps[] = {
        {"prototype geometry",
         [&] {
             BodyProto::GeoManager m(*changed, "changed");
             m.getVtxBuffer(0) = BufferT<float>(std::vector<float>(newVtcs));
             // The second prototype has one vertex type with one graphics state, so the first
             // entry of each map is its one triangle buffer.
             m.getTriIndexBuffers().begin()->second.begin()->second = BufferT<unsigned>(std::vector<unsigned>(newTris));
             m.commit();
         },
         [&] {
             // The order matters: the vertices come before the triangles in the file, and the
             // block numbers checked at the end follow from it.
             return std::vector<RawBlock>{rawBlock(newVtcs), rawBlock(newTris)};
         }},
        {"collision matrix",
         [&] {
             VCDMatrixManager vm(*q);
             vm.set(1, 0, true);
             vm.commit();
         },
         [&] {
             // The matrix block has elements of 8 bytes. The words of the project's own matrix and
             // of the library matrix follow each other in this one block, so n is the sum of both.
             RawBlock b{0, 8, {}};
             for (const auto* m : {&q->getVCDMatrix(), &q->getLibVCDMatrix()})
                 for (std::uint64_t w : m->getWords()) {
                     ++b.n;
                     // Lowest byte first, as in rawBlock, but for all eight bytes of a word.
                     for (int i = 0; i < 8; ++i) b.payload.push_back(char(w >> (8 * i) & 0xFF));
                 }
             return std::vector<RawBlock>{b};
         }},
    };
    // Grows by one file with each step, so the second step also checks that the file of the first
    // step stays as it was.
    std::vector<std::pair<std::string, FileState>> before{{first, FileState(first)}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        save(*io.exporter, *q, path, io.errors, io.progress);
        const auto files = io.dataFiles();
        ASSERT_EQ(files.size(), before.size() + 1);
        for (const auto& [file, state] : before) EXPECT_TRUE(FileState(file) == state) << file << " was rewritten";
        std::string added;
        for (const std::string& f : files)
            if (std::none_of(before.begin(), before.end(),
                             [&](const auto& b) { return b.first == io.path(f.c_str()); }))
                added = io.path(f.c_str());
        // The count above allows exactly one name more than before, and this is the one that the
        // search found.
        ASSERT_FALSE(added.empty());
        EXPECT_TRUE(readBlocks(added) == step.expected());
        EXPECT_EQ(q->dataFilePaths.get(q->dataFilePaths.getNum() - 1)->absFilePath.get(), added);
        before.emplace_back(added, FileState(added));
    }
    EXPECT_TRUE(readBlocks(first) == firstBlocks);

    // The unchanged prototype and the texture still name their blocks of
    // the first file; the changed ones name blocks of their new files.
    EXPECT_EQ(kept->dataFilePath.get().get(), firstFile);
    EXPECT_EQ(kept->vtcs.get(), keptVtcs);
    EXPECT_EQ(kept->tris.get(0)->data.get(), keptTris);
    EXPECT_EQ(kept->aabbs.get(), keptAABBs);
    EXPECT_EQ(q->textures.get(0)->dataFilePath.get().get(), firstFile);
    EXPECT_EQ(q->textures.get(0)->img.get(), keptImg);
    EXPECT_NE(q->vcdMatDataFilePath.get().get(), firstFile);
    // There is one entry for each of the eight vertex buffers. The first is block 0 of the new
    // file, and -1 stands for a buffer without data. The triangles were written next and so have
    // block 1.
    EXPECT_EQ(changed->vtcs.get(), (std::vector<int>{0, -1, -1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(changed->tris.get(0)->data.get(), 1);
    // The matrix went into a file of its own in the second step, so its number starts again at 0.
    EXPECT_EQ(q->vcdMat.get(), 0);
    // The first file, the one with the geometry and the one with the matrix. The first stays
    // listed because unchanged objects still use it.
    EXPECT_EQ(q->dataFilePaths.getNum(), 3u);

    // And the three files load back into the same model.
    RefT<Project> r = load(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(r);
    EXPECT_EQ(io.errors.getNum(), 0u);
    EXPECT_EQ(r->bodyProtos.get(1)->getVtxBuffer(0).get(), newVtcs);
    EXPECT_EQ(r->bodyProtos.get(0)->getVtxBuffer(0).get(), kept->getVtxBuffer(0).get());
    EXPECT_EQ(r->textures.get(0)->getImage().getSize(), 6u);
    EXPECT_TRUE(r->getVCDMatrix().get(1, 0));
}

// The stamp goes in front of ".tesu" in the file name and ".data" goes to the end, so a further
// suffix such as ".x" stays between them. A folder named "a.tesu" is left alone. A name without
// ".tesu" gets the stamp after its whole length, "cell.xml" becoming "cell.xml_1.data".
TEST(ProjectFile, DataFileNames) {
    EXPECT_EQ(makeDataFilePath("/w/cell.tesu", "20240305070809"), "/w/cell_20240305070809.tesu.data");
    EXPECT_EQ(makeDataFilePath("/w/a.tesu/cell.tesu.x", "1"), "/w/a.tesu/cell_1.tesu.x.data");
    EXPECT_EQ(makeDataFilePath("/w/cell.xml", "1"), "/w/cell.xml_1.data");
}

// Here the name offers no ".tesu" to put a stamp in front of. The save must still find a name for
// the data file, and the load must find that file again.
TEST(ProjectFile, PathWithoutExtensionSavesAndLoads) {
    Io io;
    RefT<Project> p = makeProject();
    const std::string path = io.path("cell");
    EXPECT_NO_THROW(save(*io.exporter, *p, path, io.errors, io.progress));
    RefT<Project> q = load(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->textures.get(0)->getImage().getSize(), 6u);
}

TEST(ProjectFile, EmptyProjectKeepsNoDataFile) {
    Io io;
    RefT<Project> p(new Project());
    save(*io.exporter, *p, io.path("e.tesu"), io.errors, io.progress);
    // With no block to store, the save sets noData and leaves neither a path in the project nor a
    // file in the folder.
    EXPECT_TRUE(p->noData.get());
    EXPECT_EQ(p->dataFilePaths.getNum(), 0u);
    EXPECT_TRUE(io.dataFiles().empty());
    RefT<Project> q = load(*io.importer, io.path("e.tesu"), io.errors, io.progress);
    ASSERT_TRUE(q); // "noData": no default data file is looked for
}

TEST(ProjectFile, DefaultDataFileAndMissingDataFile) {
    Io io;
    RefT<Project> p = makeProject();
    const std::string path = io.path("cell.tesu");
    save(*io.exporter, *p, path, io.errors, io.progress);
    // The name holds a time stamp, so it has to be looked up in the folder.
    std::string name = io.path(io.dataFiles()[0].c_str());
    // A project file that names no data file reads the default one.
    std::string text = readText(path);
    RefT<Project> q = loadXml(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(q);
    fs::rename(name, path + ".data");
    // Emptying the list is not enough: with noData set, the load would not look for a default data
    // file.
    q->dataFilePaths.clear();
    q->noData.set(false);
    Ko::Kest::Xml::ObjIdMap ids;
    // Written through the exporter itself and not through save(), so that the text goes out with
    // the emptied list and names no data file.
    RefT<Ko::Kest::Exporter::Context> ctx = io.exporter->open(RefT<Ko::Kest::Object>(q));
    ctx->save(io.path("plain.tesu"), io.errors, io.progress);
    fs::rename(path + ".data", io.path("plain.tesu.data"));
    RefT<Project> r = load(*io.importer, io.path("plain.tesu"), io.errors, io.progress);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dataFilePaths.getNum(), 1u);
    EXPECT_EQ(r->textures.get(0)->getImage().getSize(), 6u);
    // The objects are tied to the default file as if the project had named it, so that a later
    // save can treat their blocks as already stored.
    EXPECT_EQ(r->bodyProtos.get(0)->dataFilePath.get().get(), r->dataFilePaths.get(0).get());

    fs::remove(io.path("plain.tesu.data"));
    // Without noData the default data file is required, and its absence is an error rather than a
    // project without data.
    EXPECT_THROW(load(*io.importer, io.path("plain.tesu"), io.errors, io.progress), Ko::ErrorOpenFile);
}

TEST(ProjectFile, OtherDirectoryNeedsPackAndGo) {
    Io io;
    RefT<Project> p = makeProject();
    save(*io.exporter, *p, io.path("cell.tesu"), io.errors, io.progress);
    fs::create_directories(io.dir / "sub");
    const std::string other = io.path("sub/cell.tesu");
    // The project's data file lies in another folder than the target, so a plain save refuses with
    // an error of its own type, by which a caller can tell that it may pack instead. Nothing is
    // written at the target before that.
    EXPECT_THROW(save(*io.exporter, *p, other, io.errors, io.progress), ErrorSavePackAndGoFallback);
    EXPECT_FALSE(fs::exists(other));
    Ko::Kest::Xml::ObjIdMap ids;
    savePackAndGo(*io.exporter, *p, other, io.errors, io.progress, ids);
    // Packing writes all blocks into one file with the plain default name, and from then on the
    // project lists that file alone.
    EXPECT_TRUE(fs::exists(other + ".data"));
    EXPECT_EQ(p->dataFilePaths.getNum(), 1u);
    EXPECT_FALSE(ids.empty());
    RefT<Project> q = load(*io.importer, other, io.errors, io.progress);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->textures.get(0)->getImage().getSize(), 6u);
}

TEST(ProjectFile, FailedReplaceIsAnErrorAndKeepsWhatWasThere) {
    Io io;
    RefT<Project> p = makeProject();
    const std::string path = io.path("cell.tesu");
    // A directory in the way of the project file.
    fs::create_directories(fs::path(path) / "x");
    // The new text is written beside the target first and then takes its place. A folder with
    // something in it cannot be replaced by a file, so the last step fails while everything before
    // it has worked.
    EXPECT_THROW(save(*io.exporter, *p, path, io.errors, io.progress), Ko::ErrorSystem);
    EXPECT_TRUE(fs::is_directory(fs::path(path) / "x"));
    EXPECT_TRUE(fs::exists(path + ".tmp")); // the new text is not lost
}

TEST(ProjectFile, ATemporaryNameThatHoldsNoFileRefusesTheSaveBeforeTheDataFile) {
    // The number of kinds is known once the targets exist, and they need a scratch folder, so the
    // loop ends from inside. Each kind gets a fresh Io and cannot be disturbed by the one before.
    for (std::size_t k = 0;; ++k) {
        Io io;
        KoTest::SaveTargets targets(io.scratch);
        if (k == targets.kinds.size()) break;
        KoTest::SaveTargets::Target& target = targets.kinds[k];
        SCOPED_TRACE(target.what);
        const std::string path = io.path("cell.tesu");
        target.moveTo(path + ".tmp");
        // Listed after the obstacle is in place and before the save, so that any file the save
        // adds, a data file included, shows as a difference.
        const std::vector<std::string> before = KoTest::SaveTargets::namesIn(io.scratch.path());
        RefT<Project> p = makeProject();
        std::string text;
        try {
            save(*io.exporter, *p, path, io.errors, io.progress);
        } catch (const Ko::Error& e) {
            text = e.text;
        }
        // If the save throws nothing, text is still empty and this comparison fails, so no
        // separate check is needed.
        EXPECT_EQ(text, target.refusal("Cannot open file"));
        EXPECT_TRUE(target.unchanged());
        EXPECT_EQ(KoTest::SaveTargets::namesIn(io.scratch.path()), before);
    }
}

TEST(ProjectFile, LibraryLoadsWithItsDataButUnwatched) {
    Io io;
    RefT<Library> lib = makeProject<Library>();
    const std::string path = io.path("lib.tesu");
    save(*io.exporter, *lib, path, io.errors, io.progress);
    // An ordinary project in the same folder, for the check below that loadLib turns it down. The
    // folder then holds two data files.
    save(*io.exporter, *makeProject(), io.path("cell.tesu"), io.errors, io.progress);

    // Overall progress as the outermost level reports it.
    std::vector<double> steps;
    io.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        // Nested steps add levels of their own to the progress. With one level left, the value is
        // that of the whole load.
        if (io.progress.get().size() == 1) steps.push_back(io.progress.get()[0].value);
    });
    io.infos.clear();
    RefT<Library> l = loadLib(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->fileDir.get(), io.dir.string());
    EXPECT_FALSE(l->modified.get()); // nothing to repair
    EXPECT_EQ(l->textures.get(0)->getImage().getSize(), 6u);
    EXPECT_TRUE(l->bodyProtos.get(0)->getVtxBuffer(0));
    // With a data file to read there is a stop halfway. The library without data files further
    // below goes from 0.0 to 1.0 directly.
    EXPECT_EQ(steps, (std::vector<double>{0.0, 0.5, 1.0}));
    ASSERT_FALSE(io.infos.empty());
    EXPECT_NE(io.infos.front().find("lib.tesu'"), std::string::npos);
    // A result of 0 from rfind with start 0 means that the text begins with these words.
    EXPECT_EQ(io.infos.back().rfind("Loading done", 0), 0u);
    for (const std::string& s : io.infos) // the data file is shown as progress only
        EXPECT_EQ(s.find(".data"), std::string::npos) << s;
    Ko::Image::Object img;
    std::uint8_t px[] = {9, 9, 9};
    img.set(1, 1, Ko::Image::Components::RGB, px);
    l->textures.get(0)->setImage(img);
    // The opposite of a project from load(), where setting an image clears this path at once.
    EXPECT_TRUE(l->textures.get(0)->dataFilePath.get()); // no watching

    // A library is a project for load; a project is no library.
    RefT<Project> asProject = load(*io.importer, path, io.errors, io.progress);
    // The type comes from the file, so load() returns the Library behind a Project reference.
    EXPECT_TRUE(dynamic_cast<Library*>(asProject.get()));
    io.infos.clear();
    // The wrong kind of file gives a null reference and no exception, and the log stops after a
    // single info message.
    EXPECT_FALSE(loadLib(*io.importer, io.path("cell.tesu"), io.errors, io.progress));
    EXPECT_EQ(io.infos.size(), 1u);

    // The list is read anew for each removal, so the two lines delete both data files, the one of
    // the library among them.
    fs::remove(io.path(io.dataFiles()[0].c_str()));
    fs::remove(io.path(io.dataFiles()[0].c_str()));
    EXPECT_THROW(loadLib(*io.importer, path, io.errors, io.progress), Ko::ErrorOpenFile);
    // The levels opened during the load are closed again although it ended with an exception.
    EXPECT_EQ(io.progress.get().size(), 1u);
}

TEST(ProjectFile, LibraryRepairedOnLoadIsModified) {
    Io io;
    RefT<Library> lib = makeProject<Library>();
    {
        // A triangle past the end of the vertices: the check repairs it.
        BodyProto::GeoManager m(*lib->bodyProtos.get(0), "geo");
        // The four vertices have the indices 0 to 3, so the 9 in the second triangle points past
        // them.
        m.getTriIndexBuffers()[Vertex::Type(0)][lib->gStates.get(0)] =
            BufferT<unsigned>(std::vector<unsigned>{0, 1, 2, 1, 3, 9});
        m.commit();
    }
    const std::string path = io.path("lib.tesu");
    save(*io.exporter, *lib, path, io.errors, io.progress);
    RefT<Library> l = loadLib(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(l);
    // The repaired data differs from what is in the file, and the flag records that. An intact
    // library loads with it unset.
    EXPECT_TRUE(l->modified.get());
}

TEST(ProjectFile, LibraryWithoutDataFilesGoesStraightToTheEnd) {
    Io io;
    RefT<Library> lib(new Library("empty"));
    const std::string path = io.path("lib.tesu");
    save(*io.exporter, *lib, path, io.errors, io.progress);
    std::vector<double> steps;
    // Connected after the save, so that just the steps of the load are recorded.
    io.progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        if (io.progress.get().size() == 1) steps.push_back(io.progress.get()[0].value);
    });
    RefT<Library> l = loadLib(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->dataFilePaths.getNum(), 0u); // no default data file for a library
    EXPECT_EQ(steps, (std::vector<double>{0.0, 1.0}));
}

} // namespace

namespace {

// A save that fails halfway must leave the folder as it was and the project in memory still fit to
// be saved. The limit on file size stands in for a full disk and makes the write of the new data
// file fail.
TEST(ProjectFile, SaveThatRunsOutOfRoomKeepsTheSavedProjectAndLeavesNoPartOfItsOwn) {
    Io io;
    RefT<Project> p = makeProject();
    const std::string path = io.path("cell.tesu");
    save(*io.exporter, *p, path, io.errors, io.progress);
    const std::string text = readText(path);
    const std::vector<std::string> dataFiles = io.dataFiles();
    // The limit is set from the size of the present data file plus 1000 bytes, while the new image
    // alone brings 3 * 64 * 64 = 12288 bytes.
    const std::uintmax_t dataSize = fs::file_size(io.path(dataFiles.at(0).c_str()));
    // A new image too large for the room left: the new data file fills it.
    Ko::Image::Object img;
    std::vector<std::uint8_t> px(3 * 64 * 64, 7);
    img.set(64, 64, Ko::Image::Components::RGB, px.data());
    p->textures.get(0)->setImage(img);
    {
        // The block keeps the limit to this one save. The loads and the save after it need to run
        // without it.
        KoTest::FileSizeLimit room(dataSize + 1000);
        ASSERT_TRUE(room.isSet());
        try {
            save(*io.exporter, *p, path, io.errors, io.progress);
            ADD_FAILURE() << "saved without room";
        } catch (const Ko::ErrorSaveFile& e) {
            // The message names the project file that the user asked to save, not the data file
            // that hit the limit, and gives the system's reason on a second line.
            EXPECT_EQ(e.text, "Cannot save file '" + path + "'!\nFile too large");
        }
    }
    EXPECT_EQ(readText(path), text);
    EXPECT_EQ(io.dataFiles(), dataFiles);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(io.dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // The complete listing rules out a temporary file, a backup and a partly written data file in
    // one comparison.
    EXPECT_EQ(names, (std::vector<std::string>{"cell.tesu", dataFiles[0]}));
    RefT<Project> old = load(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->textures.get(0)->getImage().getSize(), 6u);
    // With room again the same project saves and loads back.
    save(*io.exporter, *p, path, io.errors, io.progress);
    RefT<Project> q = load(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(q);
    // Shows that the failed save did not mark the image as stored. Had it done so, the second save
    // would have left the pixels out.
    EXPECT_EQ(q->textures.get(0)->getImage().getSize(), px.size());
}

// Loading and saving without a change must reproduce a given file to the byte, so any change to
// the written format shows here. The comparison is with the source file, as the save replaces the
// copy.
TEST(ProjectFile, SampleCellLoadsAndSavesBackByteIdentical) {
    Io io;
    const std::string src = std::string(KO_TEST_SOURCE_DIR) + "/data/cell.tesu";
    const std::string path = io.path("cell.tesu");
    fs::copy_file(src, path);
    fs::copy_file(src + ".data", path + ".data");
    RefT<Project> p = load(*io.importer, path, io.errors, io.progress);
    ASSERT_TRUE(p);
    EXPECT_EQ(io.errors.getNum(), 0u);
    EXPECT_EQ(p->bodies.getNum(), 2u);
    EXPECT_EQ(p->bodyProtos.get(0)->getNumTris(), 2u);
    EXPECT_EQ(p->textures.get(0)->getImage().getSize(), 6u);
    EXPECT_TRUE(p->getVCDMatrix().get(0, 1));
    save(*io.exporter, *p, path, io.errors, io.progress);
    EXPECT_EQ(readText(path), readText(src));
    EXPECT_EQ(readText(path + ".data"), readText(src + ".data"));
    // No change means no new data file: the one copied in is still in use under its old name.
    EXPECT_EQ(io.dataFiles(), std::vector<std::string>{"cell.tesu.data"});
}

} // namespace

/// Sets the working directory for a scope.
struct WorkingDir {
    // Set before the constructor's body runs, so it holds the folder from before the change.
    fs::path before = fs::current_path();
    explicit WorkingDir(const fs::path& dir) { fs::current_path(dir); }
    // A copy would set the folder back a second time, possibly after another change.
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;
    // Runs as well when an ASSERT leaves the test early, so the next test starts in the usual
    // folder. The working directory belongs to the whole process.
    ~WorkingDir() { fs::current_path(before); }
};

/// A project path relative to the working directory.
struct RelativeCase {
    const char* cwd;  //!< below the scratch folder
    const char* path; //!< of the project in the scratch folder's "p", from cwd
};
// Each pair leads to the same file, "p/cell.tesu" in the scratch folder. Every path has to end in
// "cell.tesu", because a test below cuts off that many characters to form another name.
const RelativeCase relativeCases[] = {
    {"p", "cell.tesu"},      {"p", "./cell.tesu"},   {".", "p/cell.tesu"},
    {"x", "../p/cell.tesu"}, {".", "./p/cell.tesu"}, {"p/q", "../cell.tesu"},
};

/// The names of the data files in `dir`, sorted.
std::vector<std::string> dataFilesIn(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".data") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

/// The cell at `src` with its data file into "p" below the scratch folder,
/// beside the empty folders "p/q" and "x" that the cases start from.
void copyIntoRelativeFolders(const Io& io, const std::string& src) {
    // This also creates "p", so it has to come before the copies. "p/q" and "x" must exist because
    // a case can start in them.
    fs::create_directories(io.dir / "p" / "q");
    fs::create_directories(io.dir / "x");
    fs::copy_file(src, io.dir / "p" / "cell.tesu");
    fs::copy_file(src + ".data", io.dir / "p" / "cell.tesu.data");
}

} // namespace

// Programs are given project paths relative to their working directory: a
// project loaded and saved under such a path names its data file as before
// and loads back from there, saved once or many times, under its own name or
// another in the same folder.
TEST(ProjectFile, ProjectNamedRelativeToTheWorkingDirectorySavesAndLoadsBack) {
    const auto& cases = relativeCases;
    const std::string src = std::string(KO_TEST_SOURCE_DIR) + "/data/cell.tesu";
    const std::string original = readText(src);
    for (const RelativeCase& c : cases) {
        SCOPED_TRACE(std::string(c.cwd) + ": " + c.path);
        Io io;
        copyIntoRelativeFolders(io, src);
        // Declared after io, so the old working directory is back before io and its scratch folder
        // are destroyed. Paths built from io.dir are still used from here on.
        WorkingDir cwd(io.dir / c.cwd);
        const std::string path = c.path;
        // 9 is the length of "cell.tesu": "../p/cell.tesu" keeps its first five characters,
        // "../p/", and becomes "../p/other.tesu".
        const std::string other = path.substr(0, path.size() - 9) + "other.tesu";
        RefT<Project> p = load(*io.importer, path, io.errors, io.progress);
        ASSERT_TRUE(p);
        // The second round saves what was loaded from the first round's file, so a path that grows
        // or changes with each save would show.
        for (int round = 0; round < 2; ++round) {
            save(*io.exporter, *p, path, io.errors, io.progress);
            EXPECT_EQ(readText(path), original);
            p = load(*io.importer, path, io.errors, io.progress);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->textures.get(0)->getImage().getSize(), 6u);
        }
        save(*io.exporter, *p, other, io.errors, io.progress);
        RefT<Project> q = load(*io.importer, other, io.errors, io.progress);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->textures.get(0)->getImage().getSize(), 6u);
        save(*io.exporter, *q, other, io.errors, io.progress);
        // The text does not depend on the name of the project file, and both files name the same
        // data file.
        EXPECT_EQ(readText(other), readText(path));
        EXPECT_EQ(io.errors.getNum(), 0u);
        // Nothing changed, so no data file was written.
        std::vector<std::string> data;
        // The search covers all folders of the case, as a wrongly resolved path could put a data
        // file into the working directory instead of "p".
        for (const auto& e : fs::recursive_directory_iterator(io.dir))
            if (e.path().extension() == ".data") data.push_back(fs::relative(e.path(), io.dir).string());
        EXPECT_EQ(data, std::vector<std::string>{"p/cell.tesu.data"});
    }
}

// The data files that a save under a relative path writes, for changed data,
// by pack and go into another folder, and the default one of a project file
// that names none, are found again from the saved project.
TEST(ProjectFile, DataFilesOfAProjectNamedRelativeToTheWorkingDirectoryLoadBack) {
    const std::string src = std::string(KO_TEST_SOURCE_DIR) + "/data/cell.tesu";
    for (const RelativeCase& c : relativeCases) {
        SCOPED_TRACE(std::string(c.cwd) + ": " + c.path);
        Io io;
        copyIntoRelativeFolders(io, src);
        WorkingDir cwd(io.dir / c.cwd);
        const std::string path = c.path;
        RefT<Project> p = load(*io.importer, path, io.errors, io.progress);
        ASSERT_TRUE(p);
        // Without a data file of its own the project reads the one named
        // after it.
        const std::string plain = (fs::path(path).parent_path() / "plain.tesu").string();
        RefT<Project> s = loadXml(*io.importer, path, io.errors, io.progress);
        ASSERT_TRUE(s);
        s->dataFilePaths.clear();
        s->noData.set(false);
        // As in the test of the default data file, the exporter writes the text itself, so the
        // emptied list stays empty.
        io.exporter->open(RefT<Ko::Kest::Object>(s))->save(plain, io.errors, io.progress);
        fs::copy_file(io.dir / "p" / "cell.tesu.data", plain + ".data");
        RefT<Project> t = load(*io.importer, plain, io.errors, io.progress);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->textures.get(0)->getImage().getSize(), 6u);

        Ko::Image::Object img;
        std::uint8_t px[] = {9, 9, 9};
        img.set(1, 1, Ko::Image::Components::RGB, px);
        p->textures.get(0)->setImage(img);
        save(*io.exporter, *p, path, io.errors, io.progress);
        // The copied file, the one for "plain.tesu" and the new one with the changed image.
        EXPECT_EQ(dataFilesIn(io.dir / "p").size(), 3u);
        RefT<Project> q = load(*io.importer, path, io.errors, io.progress);
        ASSERT_TRUE(q);
        EXPECT_EQ(q->textures.get(0)->getImage().getSize(), 3u);

        // Goes from the project's folder up to the scratch folder and into "x", while staying
        // relative: "cell.tesu" gives "../x/packed.tesu" and "p/cell.tesu" gives
        // "p/../x/packed.tesu".
        const std::string packed = (fs::path(path).parent_path() / ".." / "x" / "packed.tesu").string();
        Ko::Kest::Xml::ObjIdMap ids;
        savePackAndGo(*io.exporter, *q, packed, io.errors, io.progress, ids);
        // One file holds everything, also the blocks that were spread over two files before.
        ASSERT_EQ(dataFilesIn(io.dir / "x").size(), 1u);
        RefT<Project> r = load(*io.importer, packed, io.errors, io.progress);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->textures.get(0)->getImage().getSize(), 3u);
        // The data files are named by their bare names.
        for (const std::string& file : {path, packed}) {
            const std::string text = readText(file);
            for (std::size_t at = text.find("<TesuFilePath id="); at != std::string::npos;
                 at = text.find("<TesuFilePath id=", at + 1)) {
                // Adding 10 skips the opening tag, so from is where the path itself begins.
                const std::size_t from = text.find("<filePath>", at) + 10;
                // The first slash after that point must be the one in the closing tag, one
                // character past its start. A slash any earlier would belong to the path and mean
                // that a folder was saved with the name.
                EXPECT_EQ(text.find('/', from), text.find("</filePath>", from) + 1) << file << "\n" << text;
            }
        }

        EXPECT_EQ(io.errors.getNum(), 0u);
    }
}
