// Data files: the exact bytes of both formats, writing and reading back,
// the block records, the collision matrix layouts, filtering by file and
// the refusal of corrupt files.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>

#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
using Ko::Tesu::BufferT;
namespace Vertex = Ko::Tesu::Vertex;
using Bytes = std::vector<unsigned char>;

// Holds what saving and loading need and records the extremes of every progress level. Both start
// at 0, so minValue falls below 0 just when some level does. The handler keeps a pointer to this
// object, so an Env must stay where it was built while it is in use. The connection stands last
// because it uses the members above it.
struct Env {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    double minValue = 0, maxValue = 0;
    Ko::Signal::Connection c = progress.sigUpdate.connect([this](const Ko::Progress::SigUpdateData&) {
        for (const auto& level : progress.get()) {
            minValue = std::min(minValue, level.value);
            maxValue = std::max(maxValue, level.value);
        }
    });
};

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Puts the low byte first, whatever the byte order of the machine: 70000 is 0x11170 and becomes 70
// 11 01 00.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
}

Bytes header() { return Bytes(dataFileHeader, dataFileHeader + 32); }

// Bit 0 of the flags selects the compact format and 0x20 leaves out data that is already stored.
// The block numbers come back in blocks; the objects learn them when blocks.apply() is called.
std::string write(const Project& p, std::uint32_t flags, Data::Blocks& blocks, Env& env) {
    std::stringstream ss;
    Data::save(p, ss, "mem", flags, blocks, env.errors, env.progress);
    return ss.str();
}

// The caller must pass the format that the bytes were written in, since the header is the same for
// both.
void read(Project& p, const Bytes& bytes, bool compr, Env& env) {
    std::stringstream ss(std::string(bytes.begin(), bytes.end()));
    loadData(p, ss, "mem", compr, env.errors, env.progress);
}

// The project and the returned reference name the same prototype, so a test can fill it after it
// has joined the project.
RefT<BodyProto> addProto(Project& p) {
    RefT<BodyProto> proto(new BodyProto());
    p.bodyProtos.add(PtrT<Ko::Kest::Object>(proto));
    return proto;
}

/// One prototype with a type-1 vertex buffer of 6 floats and one triangle
/// buffer of 3 indices under one graphics state.
RefT<BodyProto> smallProto(Project& p, RefT<GState>& gs, std::vector<unsigned> tri = {0, 1, 0}) {
    RefT<BodyProto> proto = addProto(p);
    gs = RefT<GState>(new GState());
    BodyProto::GeoManager m(*proto, "g");
    m.getVtxBuffer(1) = BufferT<float>(std::vector<float>{0, 0, 0, 0, 0, 1});
    // Buffers are filed by vertex type and then by graphics state. The edits are made on the
    // manager and handed to the prototype with commit().
    m.getTriIndexBuffers()[Vertex::Type(1)][gs] = BufferT<unsigned>(std::move(tri));
    m.commit();
    return proto;
}

TEST(DataFile, EmptyProjectIsHeaderAndEndMark) {
    for (std::uint32_t flags : {0x00u, 0x1Eu, 0x1Fu, 0x3Fu}) {
        Env env;
        RefT<Project> p(new Project());
        Data::Blocks blocks;
        std::string out = write(*p, flags, blocks, env);
        Bytes expected = header();
        // The 32 header bytes are followed by 8 zero bytes: the end mark has the shape of a block
        // head whose count and size are both 0.
        expected.resize(40, 0);
        EXPECT_EQ(bytesOf(out), expected) << flags;
        EXPECT_EQ(std::string(dataFileHeader, 20), "Ko::Tesu::data V1.0\n");
        // -1 stands for "no block", here because a project without bodies has no collision matrix
        // to write.
        EXPECT_EQ(blocks.vcdMat, -1);
    }
}

TEST(DataFile, SmallPrototypeInBothFormats) {
    for (bool compr : {false, true}) {
        Env env;
        RefT<Project> p(new Project());
        RefT<GState> gs;
        RefT<BodyProto> proto = smallProto(*p, gs);
        Data::Blocks blocks;
        std::string out = write(*p, 0x1E | (compr ? 1u : 0u), blocks, env);
        Bytes expected = header();
        put32(expected, 6);
        // A block head is the element count and a second number that depends on the format: the
        // size of one element in the plain format, here 4, or the payload's length in the compact
        // one, here 6 * 4 = 24. Floats are stored in full in both.
        put32(expected, compr ? 24 : 4);
        for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 1.f}) {
            std::uint32_t u;
            std::memcpy(&u, &f, 4);
            put32(expected, u);
        }
        put32(expected, 3);
        // Indices are packed in the compact format. 0, 1 and 0 take one byte each, so the payload
        // is 3 bytes instead of 12.
        put32(expected, compr ? 3 : 4);
        if (compr)
            expected.insert(expected.end(), {0, 1, 0});
        else
            put32(expected, 0), put32(expected, 1), put32(expected, 0);
        expected.resize(expected.size() + 8, 0);
        EXPECT_EQ(bytesOf(out), expected) << compr;

        const Data::BodyProtoBlocks& e = blocks.bodyProtos.at(PtrT<BodyProto>(proto));
        // One entry per vertex type. Type 1 has block 0, and the seven types without a buffer have
        // -1.
        EXPECT_EQ(e.vtcs, (std::vector<int>{-1, 0, -1, -1, -1, -1, -1, -1}));
        ASSERT_EQ(e.tris.size(), 1u);
        EXPECT_EQ(e.tris[0]->type.get(), 1);
        // Blocks are numbered from 0 in the order of the file, and the triangle indices follow the
        // vertices, so they are block 1.
        EXPECT_EQ(e.tris[0]->data.get(), 1);
        EXPECT_EQ(e.tris[0]->gState.get().get(), gs.get());
        EXPECT_TRUE(e.points.empty() && e.lines.empty());
        EXPECT_EQ(e.aabbs, -1);
        EXPECT_EQ(e.triIndices, -1);
        EXPECT_GE(env.minValue, 0.0);
        EXPECT_LE(env.maxValue, 1.0);
    }
}

TEST(DataFile, TextureBlockHead) {
    for (bool compr : {false, true}) {
        Env env;
        RefT<Project> p(new Project());
        RefT<Texture> t(new Texture());
        p->textures.add(PtrT<Ko::Kest::Object>(t));
        Ko::Image::Object img(4, Ko::Image::ScanlineOrder::BottomUp);
        img.set(3, 2, Ko::Image::Components::RGB);
        t->setImage(img);
        Data::Blocks blocks;
        Bytes out = bytesOf(write(*p, 0x1E | (compr ? 1u : 0u), blocks, env));
        // Three RGB pixels take 9 bytes, which the row alignment of 4 raises to 12. Two rows make
        // 24, and with the 8 bytes of the image header the payload is 32. Around it stand the file
        // header, the block head and the end mark.
        ASSERT_EQ(out.size(), 32u + 8 + 32 + 8);
        // Covers the block head and the image header. The pixels stay out of the comparison
        // because set() was given no pixel data.
        Bytes head(out.begin() + 32, out.begin() + 48);
        Bytes expected;
        put32(expected, 32);
        put32(expected, compr ? 32 : 1);
        // The row alignment comes first and the component count fourth. Width 3 and height 2
        // follow as 16-bit numbers with the low byte first, which limits each side to 65535.
        expected.insert(expected.end(), {4, 0, 1, 3, 3, 0, 2, 0});
        EXPECT_EQ(head, expected);
        EXPECT_EQ(blocks.textures.at(PtrT<Texture>(t)), 0);
    }
}

// A side of 65536 pixels does not fit the image header: that texture gets
// no block and the save error names the file; the others are written.
TEST(DataFile, ImageSidesBeyondSixteenBitsAreRefused) {
    // The largest side that fits, and one pixel more in each direction, so that width and height
    // are both checked.
    struct Case {
        unsigned width, height;
        bool stored;
    } cases[] = {{65535, 1, true}, {65536, 1, false}, {1, 65536, false}};
    for (const Case& c : cases) {
        KoTest::Sink sink;
        RefT<Project> p(new Project());
        RefT<Texture> big(new Texture()), small(new Texture());
        p->textures.add(PtrT<Ko::Kest::Object>(big));
        p->textures.add(PtrT<Ko::Kest::Object>(small));
        Ko::Image::Object img(1, Ko::Image::ScanlineOrder::TopDown);
        img.set(c.width, c.height, Ko::Image::Components::Grey);
        big->setImage(img);
        Data::Blocks blocks;
        std::stringstream ss;
        Data::save(*p, ss, "mem.data", 0x1E, blocks, sink.errors, sink.progress);
        EXPECT_EQ(blocks.textures.count(PtrT<Texture>(big)), c.stored ? 1u : 0u) << c.width;
        // A refused texture uses up no block number, so the small one moves from block 1 to block
        // 0.
        EXPECT_EQ(blocks.textures.at(PtrT<Texture>(small)), c.stored ? 1 : 0) << c.width;
        // A stored image needs a block head and an image header, 16 bytes, plus its pixels. The
        // small texture has no image yet still gets these 16 bytes, and the last 8 are the end
        // mark.
        EXPECT_EQ(ss.str().size(), 32u + (c.stored ? 16u + img.getSize() : 0u) + 16 + 8) << c.width;
        const std::vector<KoTest::Reported> expected{
            {0, 0, Ko::ErrorSaveFile("mem.data", Ko::ErrorOutOfRange(65536u, 0, 65535u).text).text}};
        EXPECT_EQ(sink.reported, c.stored ? std::vector<KoTest::Reported>{} : expected) << c.width;
    }
}

/// A project with every kind of block: vertex and index buffers with
/// indices beyond one varint byte, a collision tree and its triangles, a
/// texture and the collision matrices of three bodies.
struct Full {
    // The order of the members matters: proto is built by addProto(*p), so p must stand before it.
    RefT<Project> p{new Project()};
    RefT<GState> gs{new GState()};
    RefT<BodyProto> proto = addProto(*p);
    RefT<Texture> tex{new Texture()};
    RefT<FilePath> file{new FilePath("cell.data")};

    Full() {
        for (int i = 0; i < 3; ++i) p->bodies.add(PtrT<Ko::Kest::Object>(RefT<Body>(new Body())));
        // Data blocks are linked to a file path of the project. Without this entry apply() would
        // change nothing, as ApplyWithoutDataFileChangesNothing shows.
        p->dataFilePaths.add(PtrT<Ko::Kest::Object>(file));
        BodyProto::GeoManager m(*proto, "geo");
        m.getVtxBuffer(0) = BufferT<float>(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
        m.getVtxBuffer(5) = BufferT<float>(std::vector<float>(9 * 300, 0.5f));
        m.getTriIndexBuffers()[Vertex::Type(0)][gs] = BufferT<unsigned>(std::vector<unsigned>{0, 1, 2});
        // At seven bits a byte, 299 and 128 need two bytes and 70000 needs three, so the compact
        // format must handle several lengths in one block. The null graphics state checks that
        // such a key survives too.
        m.getTriIndexBuffers()[Vertex::Type(5)][RefT<GState>()] =
            BufferT<unsigned>(std::vector<unsigned>{299, 128, 70000});
        m.getLineIndexBuffers()[Vertex::Type(0)][gs] = BufferT<unsigned>(std::vector<unsigned>{0, 1});
        m.getPointIndexBuffers()[Vertex::Type(0)][gs] = BufferT<unsigned>(std::vector<unsigned>{2});
        // The link of an inner node is the index of a child, here 1 for the first leaf, while
        // LeafBit marks a leaf. The reader checks links, so the tree has to be well formed.
        VCD::AABB root{{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, 1};
        VCD::AABB leaf{{0, 0, 0}, {0.5f, 0.5f, 0}, VCD::AABB::LeafBit};
        m.setAABBBuffer(BufferT<VCD::AABB>(std::vector<VCD::AABB>{root, leaf, leaf}));
        m.setVCDTriIndexBuffer(BufferT<unsigned>(std::vector<unsigned>{0, 1, 2}));
        m.commit();
        p->textures.add(PtrT<Ko::Kest::Object>(tex));
        Ko::Image::Object img(4, Ko::Image::ScanlineOrder::TopDown);
        std::vector<std::uint8_t> px(Ko::Image::Object::makeSize(3, 2, Ko::Image::Components::RGB, 4));
        // Steps of 7 stay below 256 for all 24 bytes, so each byte differs, those that pad the
        // rows included. A shifted or lost byte shows.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 7);
        img.set(3, 2, Ko::Image::Components::RGB, px.data());
        tex->setImage(img);
        VCDMatrixManager vm(*p);
        // The bits set are not symmetric, and the library matrix has the mirrored place of the
        // first one. A reader that swapped the two matrices, or rows and columns, would be
        // noticed.
        vm.set(0, 1, true);
        vm.set(2, 2, true);
        vm.setLib(1, 0, true);
        vm.commit();
    }
};

/// Forgets the loaded data, keeping the block numbers.
void forget(Full& f) {
    {
        // The manager lives in a block of its own, so that it is gone before the image and the
        // matrices are cleared.
        BodyProto::GeoManager m(*f.proto, "");
        m.getVtxBuffers() = BodyProto::VtxBuffers();
        m.getIndexBuffers() = BodyProto::IndexBufferArray();
        m.setAABBBuffer(BufferT<VCD::AABB>());
        m.setVCDTriIndexBuffer(BufferT<unsigned>());
        m.commit();
    }
    f.tex->setImage(Ko::Image::Object());
    VCDMatrixManager vm(*f.p);
    // The two matrices are cleared separately: setRow() for the current one, single entries for
    // the library one.
    for (int i = 0; i < 3; ++i) vm.setRow(i, false);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) vm.setLib(i, j, false);
    vm.commit();
}

TEST(DataFile, WrittenDataReadsBackInBothFormats) {
    for (bool compr : {false, true}) {
        Env env;
        Full f;
        // These copies keep the expected contents, as forget() clears the prototype's own buffers
        // before the file is read.
        BodyProto::VtxBuffers vtx = f.proto->getVtxBuffers();
        BodyProto::IndexBufferArray idx = f.proto->getIndexBuffers();
        std::vector<VCD::AABB> aabbs = f.proto->getAABBBuffer().get();
        Ko::Image::Object img = f.tex->getImage();
        auto mat = f.p->getVCDMatrix();
        auto lib = f.p->getLibVCDMatrix();

        Data::Blocks blocks;
        std::string out = write(*f.p, 0x1E | (compr ? 1u : 0u), blocks, env);
        // Stores the block numbers and the file path in the objects. It has to come before
        // forget(), since the reader later finds the blocks by these numbers.
        blocks.apply(*f.p, 0x1E);
        EXPECT_EQ(f.proto->dataFilePath.get().get(), f.file.get());
        EXPECT_EQ(f.tex->dataFilePath.get().get(), f.file.get());
        EXPECT_EQ(f.p->vcdMatDataFilePath.get().get(), f.file.get());
        // One record per pair of vertex type and graphics state: type 0 with gs and type 5 with
        // none.
        EXPECT_EQ(f.proto->tris.getNum(), 2u);
        forget(f);
        EXPECT_FALSE(f.proto->dataFilePath.get()); // the geometry changed
        // The file paths were reset by the changes just made, yet everything is read: reading from
        // a stream goes by the block numbers alone.
        read(*f.p, Bytes(out.begin(), out.end()), compr, env);

        for (unsigned t = 0; t < Vertex::NumTypes; ++t) {
            // Compares first whether a buffer exists, since types without a block must stay
            // without one and get() is asked just for the others.
            ASSERT_EQ(bool(f.proto->getVtxBuffer(t)), bool(vtx[t])) << t;
            if (vtx[t]) {
                EXPECT_EQ(f.proto->getVtxBuffer(t).get(), vtx[t].get());
            }
        }
        for (unsigned prim = 0; prim < 3; ++prim) {
            const auto& got = f.proto->getIndexBuffers(prim);
            ASSERT_EQ(got.size(), idx[prim].size());
            for (const auto& [type, buffers] : idx[prim]) {
                ASSERT_EQ(got.at(type).size(), buffers.size());
                for (const auto& [gs, b] : buffers) EXPECT_EQ(got.at(type).at(gs).get(), b.get());
            }
        }
        ASSERT_EQ(f.proto->getAABBBuffer().get().size(), aabbs.size());
        EXPECT_EQ(f.proto->getAABBBuffer().get()[0].link, 1u);
        EXPECT_EQ(f.proto->getAABBBuffer().get()[1].center[0], 0.f);
        EXPECT_EQ(f.proto->getVCDTriIndexBuffer().get(), (std::vector<unsigned>{0, 1, 2}));
        EXPECT_EQ(f.tex->getImage().getWidth(), 3u);
        // The row alignment is part of the stored image. If it changed, the rows would have
        // another padding and the byte comparison below would fail.
        EXPECT_EQ(f.tex->getImage().getRowAlignment(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(f.tex->getImage().getData(),
                                            f.tex->getImage().getData() + f.tex->getImage().getSize()),
                  std::vector<std::uint8_t>(img.getData(), img.getData() + img.getSize()));
        EXPECT_EQ(f.p->getVCDMatrix(), mat);
        EXPECT_EQ(f.p->getLibVCDMatrix(), lib);
        EXPECT_EQ(env.errors.getNum(), 0u);
        EXPECT_GE(env.minValue, 0.0);
        EXPECT_LE(env.maxValue, 1.0);
    }
}

TEST(DataFile, SkipStoredWritesOnlyChangedData) {
    Env env;
    Full f;
    Data::Blocks first;
    write(*f.p, 0x1E, first, env);
    // Applying the first save marks the objects as stored. Setting the image afterwards takes that
    // mark from the texture, so flag 0x20 in the second save passes over the prototype and the
    // matrices.
    first.apply(*f.p, 0x1E);
    f.tex->setImage(Ko::Image::Object()); // only the image changes
    Data::Blocks second;
    std::string out = write(*f.p, 0x3E, second, env);
    EXPECT_TRUE(second.bodyProtos.empty());
    EXPECT_EQ(second.vcdMat, -1);
    ASSERT_EQ(second.textures.size(), 1u);
    // The header, one block head, an image header without pixels and the end mark.
    EXPECT_EQ(out.size(), 32u + 8 + 8 + 8); // one empty image block
}

TEST(DataFile, ApplyWithoutDataFileChangesNothing) {
    Env env;
    RefT<Project> p(new Project());
    RefT<GState> gs;
    RefT<BodyProto> proto = smallProto(*p, gs);
    Data::Blocks blocks;
    write(*p, 0x1E, blocks, env);
    blocks.apply(*p, 0x1E);
    EXPECT_EQ(proto->vtcs.getNum(), 0u);
    EXPECT_EQ(proto->tris.getNum(), 0u);
    EXPECT_FALSE(proto->dataFilePath.get());
}

TEST(DataFile, BlockNumbersBeyondTheFileAreIgnored) {
    Env env;
    RefT<Project> p(new Project());
    RefT<BodyProto> proto = addProto(*p);
    // Position in the list is the vertex type. Type 0 names block 7 and type 2 block 1, but the
    // file below has block 0 alone, and the end mark stands where block 1 would be. Neither type
    // may get a buffer.
    proto->vtcs.set(std::vector<int>{7, -1, 1});
    Bytes file = header();
    put32(file, 3), put32(file, 4), put32(file, 0), put32(file, 0), put32(file, 0);
    put32(file, 0), put32(file, 0);
    read(*p, file, false, env);
    EXPECT_FALSE(proto->getVtxBuffer(0));
    EXPECT_FALSE(proto->getVtxBuffer(2));
    EXPECT_EQ(env.errors.getNum(), 0u);
}

TEST(DataFile, ArbitraryHeaderBytesAreAccepted) {
    Env env;
    RefT<Project> p(new Project());
    RefT<BodyProto> proto = addProto(*p);
    proto->vtcs.set(std::vector<int>{0});
    // The reader skips 32 bytes without comparing them, so their length matters and not their
    // contents.
    Bytes file(32, 0xAB);
    put32(file, 3), put32(file, 4), put32(file, 0), put32(file, 0), put32(file, 0x3f800000);
    put32(file, 0), put32(file, 0);
    read(*p, file, false, env);
    EXPECT_EQ(proto->getVtxBuffer(0).get(), (std::vector<float>{0, 0, 1}));
    // Loading must also leave the geometry with an identifier, although the new prototype had no
    // geometry before.
    EXPECT_FALSE(proto->uuidGeo.get().empty());
}

/// Reads `file` into a project whose prototype names block 0 in the given
/// role; returns nothing, throws what the reader throws.
enum class Role { Vertex, Index, Tree, Image, ImageTwice };
// The project is dropped on return, so this serves the tests that expect an exception. With
// ImageTwice two textures name the same block, which is refused, unlike a buffer block that two
// prototypes share.
void readAs(Role role, const Bytes& file, bool compr) {
    Env env;
    RefT<Project> p(new Project());
    RefT<BodyProto> proto = addProto(*p);
    switch (role) {
        case Role::Vertex: proto->vtcs.set(std::vector<int>{0}); break;
        case Role::Index: proto->triIndices.set(0); break;
        case Role::Tree: proto->aabbs.set(0); break;
        case Role::Image:
        case Role::ImageTwice:
            for (int i = 0; i < (role == Role::Image ? 1 : 2); ++i) {
                RefT<Texture> t(new Texture());
                t->img.set(0);
                p->textures.add(PtrT<Ko::Kest::Object>(t));
            }
            break;
    }
    read(*p, file, compr, env);
}

// Count and size are taken as given and not checked against the payload, so a test can write a
// head that does not match. Without the end mark the file stops right after the payload.
Bytes block(std::uint32_t n, std::uint32_t s, const Bytes& payload, bool end = true) {
    Bytes b = header();
    put32(b, n), put32(b, s);
    b.insert(b.end(), payload.begin(), payload.end());
    if (end) b.resize(b.size() + 8, 0);
    return b;
}

// Each buffer read is the pool's one entry of its contents: for contents
// the pool held before, for a block that two prototypes name, for a block
// read as two kinds of buffer, and for equal blocks of one file.
TEST(DataFile, ReadBuffersAreThePoolsEntries) {
    Env env;
    RefT<Project> p(new Project());
    RefT<GState> gs(new GState());
    // Kept alive for the whole test, so its contents are in the pool when the file is read. It has
    // 0.0 where block 0 of the file has -0.0: the two compare equal, and the reader must still end
    // up with this entry.
    BufferT<float> held(std::vector<float>{0.5f, 1, 2, 0.0f, 4, 5});
    BufferT<float> nines(std::vector<float>(6, 9.0f));
    // Copies the elements in the byte order of the machine. The size assumes elements of 4 bytes,
    // which holds for the floats and unsigned numbers passed here.
    auto payload = [](const auto& v) {
        Bytes b(v.size() * 4);
        std::memcpy(b.data(), v.data(), b.size());
        return b;
    };
    Bytes file = header();
    auto add = [&](std::uint32_t n, const Bytes& bytes) {
        put32(file, n), put32(file, 4);
        file.insert(file.end(), bytes.begin(), bytes.end());
    };
    add(6, payload(std::vector<float>{0.5f, 1, 2, -0.0f, 4, 5})); // 0: held
    add(3, payload(std::vector<unsigned>{7, 8, 9}));              // 1
    add(3, payload(std::vector<unsigned>{7, 8, 9}));              // 2: as 1
    add(6, payload(std::vector<float>{9, 9, 9, 9, 9, 9}));        // 3: floats and indices
    file.resize(file.size() + 8, 0);

    struct Use {
        int vtcs, tris;
    };
    // The first two prototypes share vertex block 0 but take their triangles from blocks 1 and 2,
    // which have equal contents. The third reads block 3 both as vertices and as indices.
    const Use uses[] = {{0, 1}, {0, 2}, {3, 3}};
    std::vector<RefT<BodyProto>> protos;
    for (const Use& use : uses) {
        RefT<BodyProto> proto = addProto(*p);
        Data::BodyProtoBlocks blocks;
        // The block numbers are set by hand, without a save: the list has -1 for type 0 and the
        // wanted block for type 1.
        blocks.vtcs = {-1, use.vtcs};
        blocks.tris.push_back(RefT<GPrim>(new GPrim(1, PtrT<GState>(gs.get()), use.tris)));
        blocks.apply(*proto, Data::FlagGeo);
        protos.push_back(proto);
    }
    read(*p, file, false, env);
    EXPECT_EQ(env.errors.getNum(), 0u);
    // The return type is written out because the checks compare addresses. A lambda without it
    // would return a copy.
    auto tris = [&](int n) -> const std::vector<unsigned>& {
        return protos[std::size_t(n)]->getTriIndexBuffers().at(Vertex::Type(1)).at(gs).get();
    };
    EXPECT_EQ(&protos[0]->getVtxBuffer(1).get(), &held.get());
    EXPECT_EQ(&protos[1]->getVtxBuffer(1).get(), &held.get());
    EXPECT_EQ(tris(0), (std::vector<unsigned>{7, 8, 9}));
    EXPECT_EQ(&tris(0), &tris(1));
    // A buffer made from equal contents finds the entry that the prototypes hold, so the addresses
    // agree.
    EXPECT_EQ(&tris(0), &BufferT<unsigned>(std::vector<unsigned>{7, 8, 9}).get());
    EXPECT_EQ(&protos[2]->getVtxBuffer(1).get(), &nines.get());
    // The bits of 9.0f are 0x41100000. The same bytes read as indices must keep this value and not
    // be converted to 9.
    EXPECT_EQ(tris(2), (std::vector<unsigned>(6, 0x41100000u)));
}

TEST(DataFile, CorruptFilesAreRefused) {
    Bytes tree;
    put32(tree, 0), put32(tree, 0), put32(tree, 0), put32(tree, 0), put32(tree, 0), put32(tree, 0);
    Bytes loop = tree;
    // The six words before are the box of a tree node, and these two bring it to 32 bytes. The
    // link is 0 without LeafBit, and the node is itself number 0.
    put32(loop, 0), put32(loop, 0); // an inner node pointing at itself
    // The header announces 200 by 200 pixels of three components, 120000 bytes, and 3 bytes
    // follow.
    Bytes image{4, 0, 0, 3, 200, 0, 200, 0, 1, 2, 3};
    Bytes badComps{1, 0, 0, 9, 1, 0, 1, 0, 1, 2, 3};
    // A file that ends before its announced blocks or its end mark gives a load error. One that is
    // complete but holds impossible contents gives a decode error, such as a compact block of 3
    // floats, which need 12 bytes, in a payload of 8. In the varint case both bytes are 0x80,
    // which says that more follows, so the first index never ends.
    struct Case {
        const char* what;
        Role role;
        bool compr;
        Bytes file;
        bool loadError; // else a decode error
    } cases[] = {
        {"short header", Role::Vertex, false, Bytes(20, 0), true},
        {"no end mark", Role::Vertex, false, block(1, 4, Bytes(4, 0), false), true},
        {"short payload", Role::Vertex, false, block(4, 4, Bytes(8, 0), false), true},
        {"huge announced payload", Role::Vertex, false, block(0xFFFFFFFFu, 0xFFFFFFFFu, Bytes(64, 0), false), true},
        {"huge compact payload", Role::Vertex, true, block(1, 0xFFFFFFFFu, Bytes(64, 0), false), true},
        {"count beyond compact payload", Role::Vertex, true, block(3, 8, Bytes(8, 0)), false},
        {"varint past the end", Role::Index, true, block(2, 2, Bytes{0x80, 0x80}), false},
        {"varints fewer than count", Role::Index, true, block(3, 2, Bytes{1, 2}), false},
        {"indices beyond payload", Role::Index, false, block(3, 2, Bytes(6, 0)), false},
        {"tree link to itself", Role::Tree, true, block(1, 32, loop), false},
        {"image header short", Role::Image, false, block(4, 1, Bytes(4, 0)), false},
        {"image pixels short", Role::Image, false, block(11, 1, image), false},
        {"image components", Role::Image, false, block(11, 1, badComps), false},
        {"image named twice", Role::ImageTwice, false, block(8, 1, Bytes(8, 0)), false},
    };
    // Each case uses a fresh project inside readAs(), so one refused file cannot affect the next.
    for (const Case& c : cases) {
        if (c.loadError)
            EXPECT_THROW(readAs(c.role, c.file, c.compr), Ko::ErrorLoadFile) << c.what;
        else
            EXPECT_THROW(readAs(c.role, c.file, c.compr), Ko::ErrorBinaryDecode) << c.what;
    }
}

TEST(DataFile, CollisionMatrixLayouts) {
    // Three bodies: c = 64 bits, n(n+1)/2 = 6.
    struct Case {
        const char* what;
        std::size_t bytes;
        bool error;
        bool libSet;
    } cases[] = {
        {"two matrices", 16, false, true},
        {"one matrix", 8, false, false},
        {"lower triangle", 1, false, false},
    };
    for (const Case& c : cases) {
        Env env;
        RefT<Project> p(new Project());
        for (int i = 0; i < 3; ++i) p->bodies.add(PtrT<Ko::Kest::Object>(RefT<Body>(new Body())));
        p->vcdMat.set(0);
        Bytes payload(c.bytes, 0);
        if (c.bytes >= 8) {
            // Bits run row by row from the lowest: (0, 1) is bit 0 * 3 + 1 = 1, hence 0x02, and
            // (1, 0) is bit 3, hence 0x08.
            payload[0] = 0x02;                    // (0, 1)
            if (c.bytes == 16) payload[8] = 0x08; // lib (1, 0)
        } else {
            payload[0] = 0x02; // k = 1 is (1, 0) and (0, 1)
        }
        read(*p, block(std::uint32_t(c.bytes), 1, payload), false, env);
        EXPECT_TRUE(p->getVCDMatrix().get(0, 1)) << c.what;
        // A full matrix is taken as it stands, so (1, 0) stays clear. The lower triangle holds
        // each pair once and sets both places.
        EXPECT_EQ(p->getVCDMatrix().get(1, 0), c.bytes < 8) << c.what;
        EXPECT_EQ(p->getLibVCDMatrix().get(1, 0), c.libSet) << c.what;
        EXPECT_EQ(env.errors.getNum(), 0u) << c.what;
    }
    Env env;
    RefT<Project> p(new Project());
    for (int i = 0; i < 4; ++i) p->bodies.add(PtrT<Ko::Kest::Object>(RefT<Body>(new Body())));
    p->vcdMat.set(0);
    // Four bodies need 10 bits even as a triangle. The block is too small for any layout, which is
    // reported as an error without an exception, and the matrix stays clear although bit 0 is set
    // in the file.
    read(*p, block(1, 1, Bytes{0xFF}), false, env); // 8 bits < 10
    EXPECT_EQ(env.errors.getNum(), 1u);
    EXPECT_FALSE(p->getVCDMatrix().get(0, 0));
}

// A matrix larger than the reader's buffer, read from a file straight into
// place and from a stream through memory, ahead of a block that is still to
// be read: the same bits either way; a file cut inside it fails cleanly.
TEST(DataFile, LargeCollisionMatrixFromFileAndStream) {
    namespace fs = std::filesystem;
    // The process number keeps test programs that run at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("ko_data_matrix_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "m.data").string();
    // 810000 bits need 12657 words, which are 101256 bytes for one matrix.
    constexpr std::uint64_t N = 900; // 12 657 words a matrix, beyond 64 KiB
    auto makeProject = [] {
        RefT<Project> p(new Project());
        std::vector<RefT<Ko::Kest::Object>> bodies;
        for (std::uint64_t i = 0; i < N; ++i) bodies.push_back(RefT<Ko::Kest::Object>(RefT<Body>(new Body())));
        // Adds all 900 bodies in one step instead of 900 separate changes to the list.
        p->bodies.replace(0, 0, bodies);
        p->vcdMat.set(0);
        RefT<BodyProto> proto = addProto(*p);
        // The vertex buffer is block 1, behind the matrix, so it comes out right just when the
        // reader stands at the proper place after the large block.
        proto->vtcs.set(std::vector<int>{1});
        return p;
    };
    const std::uint64_t words = (N * N + 63) / 64;
    Bytes matrix(words * 16);
    // An irregular pattern, so that words which are moved, repeated or missing do not match by
    // chance.
    for (std::size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<unsigned char>(i * 131 + i / 7);
    Bytes file = header();
    put32(file, std::uint32_t(matrix.size())), put32(file, 1);
    file.insert(file.end(), matrix.begin(), matrix.end());
    put32(file, 1), put32(file, 4);
    for (unsigned char c : {0, 0, 0x80, 0x3f}) file.push_back(c);
    file.resize(file.size() + 8, 0);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    Env env;
    RefT<Project> fromFile = makeProject(), fromStream = makeProject();
    loadData(*fromFile, path, env.errors, env.progress);
    read(*fromStream, file, false, env);
    EXPECT_EQ(env.errors.getNum(), 0u);
    for (const RefT<Project>& p : {fromFile, fromStream}) {
        const auto& cur = p->getVCDMatrix().getWords();
        const auto& lib = p->getLibVCDMatrix().getWords();
        ASSERT_EQ(cur.size(), words);
        ASSERT_EQ(lib.size(), words);
        // The last word is left out because the matrix uses just 16 of its bits, 810000 % 64,
        // while the file has arbitrary bits in the rest. The check below expects those to be
        // cleared.
        EXPECT_EQ(std::memcmp(cur.data(), matrix.data(), (words - 1) * 8), 0);
        EXPECT_EQ(std::memcmp(lib.data(), matrix.data() + words * 8, (words - 1) * 8), 0);
        EXPECT_EQ(cur.back() >> (N * N % 64), 0u); // bits past the matrix stay clear
        EXPECT_EQ(p->bodyProtos.get(0)->getVtxBuffer(0).get(), std::vector<float>{1.f});
    }
    EXPECT_EQ(fromFile->getVCDMatrix().getWords(), fromStream->getVCDMatrix().getWords());
    EXPECT_EQ(fromFile->getLibVCDMatrix().getWords(), fromStream->getLibVCDMatrix().getWords());

    // The end mark and the vertex block take the last 20 bytes, so cutting 30 removes 10 bytes of
    // the second matrix. The other cut falls exactly between the two matrices, after 40 bytes of
    // heads. The longer file comes first, as the same file is shortened twice.
    for (std::size_t cut : {file.size() - 30, std::size_t(40 + words * 8)}) {
        fs::resize_file(path, cut);
        RefT<Project> p = makeProject();
        EXPECT_THROW(loadData(*p, path, env.errors, env.progress), Ko::ErrorLoadFile) << cut;
        // Entry (0, 8) is the lowest bit of byte 1, whose value is 131, so it is set in both
        // shortened files. It must stay clear: a failed load may not leave part of a matrix
        // behind.
        EXPECT_FALSE(p->getVCDMatrix().get(0, 8)) << cut; // set in the file
    }
    fs::remove_all(dir);
}

// A file of several megabytes: the buffers found must be the pool's entries
// of the same contents, and a file cut short must fail cleanly.
TEST(DataFile, LargeFileSharesThePoolsBuffers) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("ko_data_large_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "big.data").string();

    Env env;
    RefT<Project> p(new Project());
    // The path is registered in the project so that apply() can link the prototypes to it. Loading
    // by path later finds them through that link.
    p->dataFilePaths.add(PtrT<Ko::Kest::Object>(RefT<FilePath>(new FilePath(path))));
    RefT<GState> gs(new GState());
    std::vector<RefT<BodyProto>> protos;
    std::vector<BodyProto::VtxBuffers> vtx;
    std::vector<BodyProto::IndexBufferArray> idx;
    std::vector<BufferT<VCD::AABB>> trees;
    for (int n = 0; n < 6; ++n) {
        RefT<BodyProto> proto = addProto(*p);
        // The lengths differ by 3 floats from one prototype to the next, so no two vertex buffers
        // are equal and each has its own pool entry.
        std::vector<float> v(300000 + 3 * std::size_t(n));
        // Every seventh value is a negative zero, which compares equal to 0.0 but has other bytes.
        // Finding the pool's entry must work with such values in the data.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = i % 7 == 0 ? -0.0f : float(i % 1000) * 0.25f + float(n);
        std::vector<unsigned> t(150000);
        // The remainder is below the number of floats, and a third of it is below the number of
        // vertices, so each index names an existing vertex.
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = unsigned(i * 2654435761u % v.size() / 3);
        // Prototypes with an odd number get a tree of 5000 leaves. The others have none, which is
        // why setAABBBuffer() is skipped for them and trees[n] is tested before use.
        std::vector<VCD::AABB> tree(n % 2 ? 5000 : 0, VCD::AABB{{float(n), 0, -0.0f}, {1, 1, 1}, VCD::AABB::LeafBit});
        BodyProto::GeoManager m(*proto, "big");
        m.getVtxBuffer(0) = BufferT<float>(std::move(v));
        m.getTriIndexBuffers()[Vertex::Type(0)][gs] = BufferT<unsigned>(std::move(t));
        if (!tree.empty()) m.setAABBBuffer(BufferT<VCD::AABB>(std::move(tree)));
        m.commit();
        protos.push_back(proto);
        // These copies keep the buffers in the pool after the prototypes let go of them, so the
        // load has existing entries to find.
        vtx.push_back(proto->getVtxBuffers());
        idx.push_back(proto->getIndexBuffers());
        trees.push_back(proto->getAABBBuffer());
    }
    Data::Blocks blocks;
    {
        std::ofstream os(path, std::ios::binary);
        Data::save(*p, os, path, 0x1E, blocks, env.errors, env.progress);
    }
    ASSERT_GT(fs::file_size(path), std::uintmax_t(8) << 20);
    blocks.apply(*p, 0x1E);
    for (const RefT<BodyProto>& proto : protos) {
        BodyProto::GeoManager m(*proto, "");
        m.getVtxBuffers() = BodyProto::VtxBuffers();
        m.getIndexBuffers() = BodyProto::IndexBufferArray();
        m.setAABBBuffer(BufferT<VCD::AABB>());
        m.commit();
    }

    // The first prototype's arrays leave the pool: they are made anew.
    const std::vector<float> firstVtcs = vtx[0][0].get();
    vtx[0] = BodyProto::VtxBuffers();
    idx[0] = BodyProto::IndexBufferArray();

    loadData(*p, path, env.errors, env.progress);
    EXPECT_EQ(env.errors.getNum(), 0u);
    ASSERT_TRUE(protos[0]->getVtxBuffer(0));
    // Built after the load from the saved numbers: it must lead to the entry which the reader has
    // just made.
    EXPECT_EQ(&protos[0]->getVtxBuffer(0).get(), &BufferT<float>(std::vector<float>(firstVtcs)).get());
    for (std::size_t n = 1; n < protos.size(); ++n) {
        // The same entry of the pool, not just equal contents.
        EXPECT_EQ(&protos[n]->getVtxBuffer(0).get(), &vtx[n][0].get()) << n;
        EXPECT_EQ(&protos[n]->getTriIndexBuffers().at(Vertex::Type(0)).at(gs).get(),
                  &idx[n][2].at(Vertex::Type(0)).at(gs).get())
            << n;
        if (trees[n]) {
            EXPECT_EQ(&protos[n]->getAABBBuffer().get(), &trees[n].get()) << n;
        }
    }

    const std::uintmax_t size = fs::file_size(path);
    // Taking 9 bytes removes the end mark and the last byte before it. Half the size then ends the
    // file far earlier.
    for (std::uintmax_t cut : {size - 9, size / 2}) { // shorter each time
        fs::resize_file(path, cut);
        EXPECT_THROW(loadData(*p, path, env.errors, env.progress), Ko::ErrorLoadFile) << cut;
    }
    fs::remove_all(dir);
}

// A block without payload, read from a file and from a stream, leaves the
// next block's bytes in place.
TEST(DataFile, EmptyBlockBeforeAnother) {
    ScratchDir dir;
    Bytes file = header();
    // A count of 0 with an element size of 4 is an empty block and not the end mark, for which
    // both numbers are 0. Reading must go on to the block after it.
    put32(file, 0), put32(file, 4);
    put32(file, 1), put32(file, 4);
    for (unsigned char c : {0, 0, 0x80, 0x3f}) file.push_back(c);
    file.resize(file.size() + 8, 0);
    ASSERT_TRUE(
        KoTest::writeFile(dir / "e.data", std::string_view(reinterpret_cast<const char*>(file.data()), file.size())));
    for (bool fromFile : {true, false}) {
        Env env;
        RefT<Project> p(new Project());
        RefT<BodyProto> proto = addProto(*p);
        proto->vtcs.set(std::vector<int>{0, 1});
        if (fromFile)
            loadData(*p, dir / "e.data", env.errors, env.progress);
        else
            read(*p, file, false, env);
        // The empty block gives a buffer that exists and has no elements, unlike a type that names
        // no block.
        EXPECT_TRUE(proto->getVtxBuffer(0).get().empty()) << fromFile;
        EXPECT_EQ(proto->getVtxBuffer(1).get(), std::vector<float>{1.f}) << fromFile;
    }
}

TEST(DataFile, FileFormReadsOnlyItsOwnObjects) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("ko_data_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The payloads are 1.0 and 2.0 with the low byte first, so the value read tells which file it
    // came from.
    Bytes a = block(1, 4, Bytes{0, 0, 0x80, 0x3f});
    Bytes b = block(1, 4, Bytes{0, 0, 0, 0x40});
    std::ofstream((dir / "a.data").string(), std::ios::binary).write(reinterpret_cast<char*>(a.data()), a.size());
    std::ofstream((dir / "b.data").string(), std::ios::binary).write(reinterpret_cast<char*>(b.data()), b.size());

    Env env;
    RefT<Project> p(new Project());
    RefT<FilePath> fa(new FilePath()), fb(new FilePath());
    fa->absFilePath.set((dir / "a.data").string());
    fb->absFilePath.set((dir / "b.data").string());
    RefT<BodyProto> pa = addProto(*p), pb = addProto(*p);
    // Both prototypes name block 0, so the file path is the one thing that tells their data apart.
    for (auto [proto, file] : {std::pair{pa, fa}, std::pair{pb, fb}}) {
        proto->vtcs.set(std::vector<int>{0});
        proto->dataFilePath.set(PtrT<Ko::Kest::Object>(file));
    }
    loadData(*p, fa, env.errors, env.progress);
    EXPECT_EQ(pa->getVtxBuffer(0).get(), std::vector<float>{1.f});
    // The other prototype must stay empty, although the file just read also has the block number
    // it names.
    EXPECT_FALSE(pb->getVtxBuffer(0));
    loadData(*p, fb, env.errors, env.progress);
    EXPECT_EQ(pb->getVtxBuffer(0).get(), std::vector<float>{2.f});

    EXPECT_THROW(loadData(*p, (dir / "missing.data").string(), env.errors, env.progress), Ko::ErrorOpenFile);
    // A directory or a pipe named as data file is refused at once; the pipe
    // must not wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.data").c_str(), 0600), 0);
    for (const char* name : {"", "pipe.data"})
        EXPECT_THROW(loadData(*p, (dir / name).string(), env.errors, env.progress), Ko::ErrorOpenFile) << name;
    // Leaves 2 of the 8 bytes of the end mark. All blocks are complete, yet the file is refused
    // because the mark is not.
    Bytes cut(a.begin(), a.end() - 6);
    std::ofstream((dir / "cut.data").string(), std::ios::binary).write(reinterpret_cast<char*>(cut.data()), cut.size());
    EXPECT_THROW(loadData(*p, (dir / "cut.data").string(), env.errors, env.progress), Ko::ErrorLoadFile);
    fs::remove_all(dir);
}

} // namespace
