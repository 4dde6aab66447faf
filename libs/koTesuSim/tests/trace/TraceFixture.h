// Shared by the trace tests: the cell that every trace of the tests records,
// hand-made frame records, and trace files built byte by byte.
#pragma once

#include <koKest/XmlImporter.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/io/Registry.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/trace/Format.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Project.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>
#include <koUtil/Time.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace TraceTest {

using Bytes = std::vector<unsigned char>;
using Ko::PtrT;
using Ko::RefT;
namespace TK = Ko::Tesu::Kest;

inline void putU64(Bytes& b, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void putVarint(Bytes& b, std::uint64_t v) {
    while (v > 127) {
        b.push_back(static_cast<unsigned char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    b.push_back(static_cast<unsigned char>(v));
}
inline void putZigzag(Bytes& b, std::int32_t v) {
    putVarint(b, (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31));
}
inline void putF32(Bytes& b, float v) {
    unsigned char c[4];
    std::memcpy(c, &v, 4);
    b.insert(b.end(), c, c + 4);
}
inline std::uint64_t getU64(const Bytes& b, std::uint64_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
inline double getF64(const Bytes& b, std::uint64_t at) {
    double v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
inline void setU64(Bytes& b, std::uint64_t at, std::uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

/// A block or object record: the id byte, the u64 size and the payload.
inline Bytes record(char id, const Bytes& payload) {
    Bytes b{static_cast<unsigned char>(id)};
    putU64(b, payload.size());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

/// One frame record: its length, tSim as zigzag seconds and nanoseconds,
/// then `body`.
inline Bytes frameRecord(const Ko::Time& tSim, const std::string& body) {
    Bytes frame;
    putZigzag(frame, tSim.getS());
    putZigzag(frame, tSim.getNS());
    frame.insert(frame.end(), body.begin(), body.end());
    Bytes rec;
    putU64(rec, frame.size());
    rec.insert(rec.end(), frame.begin(), frame.end());
    return rec;
}
/// Several frame records one after another.
inline Bytes batch(std::initializer_list<Bytes> records) {
    Bytes b;
    for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
    return b;
}

inline Bytes readBytes(const std::string& path) {
    const std::string s = KoTest::readFile(path);
    return Bytes(s.begin(), s.end());
}
inline void writeBytes(const std::string& path, const Bytes& b) {
    KoTest::writeFile(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

/// The offset of an ErrorBinaryDecode that `f` raises, -1 when it raises
/// nothing; other exceptions pass.
template <class F>
std::int64_t decodeFailure(F&& f) {
    try {
        f();
    } catch (const Ko::ErrorBinaryDecode& e) {
        return static_cast<std::int64_t>(e.offset);
    }
    return -1;
}

/// A trace file made by hand: the header, the data-file name and the first
/// inventory, then blocks, each listed in the next free entry of the first
/// inventory unless told otherwise.
struct TraceBuilder {
    Bytes bytes;
    std::uint64_t inventory = 0;
    unsigned used = 0;

    explicit TraceBuilder(const std::string& name = std::string(),
                          const std::string& header = "Ko::Tesu::Trace V1.1\n") {
        bytes.assign(header.begin(), header.end());
        bytes.resize(Ko::Tesu::Sim::Trace::HeaderSize, 0);
        putVarint(bytes, name.size());
        bytes.insert(bytes.end(), name.begin(), name.end());
        inventory = addInventory();
    }
    std::uint64_t size() const { return bytes.size(); }
    /// An empty inventory at the end; returns its offset.
    std::uint64_t addInventory() {
        const std::uint64_t at = bytes.size();
        Bytes entries(Ko::Tesu::Sim::Trace::InventorySize, 0);
        const Bytes block = record('I', entries);
        bytes.insert(bytes.end(), block.begin(), block.end());
        return at;
    }
    void setEntry(std::uint64_t inv, unsigned index, char id, std::uint64_t offset) {
        bytes[inv + 9 + 9 * index] = static_cast<unsigned char>(id);
        setU64(bytes, inv + 10 + 9 * index, offset);
    }
    /// Appends a block and lists it; returns its offset.
    std::uint64_t add(char id, const Bytes& payload, bool list = true) {
        const std::uint64_t at = bytes.size();
        const Bytes block = record(id, payload);
        bytes.insert(bytes.end(), block.begin(), block.end());
        if (list) setEntry(inventory, used++, id, at);
        return at;
    }
    /// A geometry block of four empty lists.
    std::uint64_t addEmptyGeometry() { return add('O', Bytes(4, 0)); }
    /// A track block of the two times and the frame records given.
    std::uint64_t addTrack(double start, double end, const Bytes& frames) {
        Bytes payload(16);
        std::memcpy(payload.data(), &start, 8);
        std::memcpy(payload.data() + 8, &end, 8);
        for (std::uint64_t a = 0; a < frames.size();) {
            const std::uint64_t length = getU64(frames, a);
            payload.push_back('F');
            payload.insert(payload.end(), frames.begin() + static_cast<std::ptrdiff_t>(a),
                           frames.begin() + static_cast<std::ptrdiff_t>(a + 8 + length));
            a += 8 + length;
        }
        return add('T', payload);
    }
};

/// koTesuKest's sample cell (a body prototype with vertices, triangles and
/// a collision tree in its data file, a texture with an image in it, a
/// graphics state) with a material, a texture whose image is not in the
/// data and a graphics state naming both, so that every kind of record
/// occurs. Loaded from a copy in a scratch directory.
struct CellFixture {
    ScratchDir dir{"koTrace"};
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    RefT<TK::Project> project;
    RefT<TK::Material> material;
    RefT<TK::Texture> texture; //!< no image
    RefT<TK::GState> gState;

    CellFixture() {
        const std::filesystem::path data = std::filesystem::path(KO_TEST_SOURCE_DIR) / "../../koTesuKest/tests/data";
        std::filesystem::copy_file(data / "cell.tesu", path("cell.tesu"));
        std::filesystem::copy_file(data / "cell.tesu.data", path("cell.tesu.data"));
        static const char* const exts[] = {"tesu", nullptr};
        Ko::Kest::NameNewObjMap classes;
        RefT<Ko::Kest::Xml::Importer> importer(new Ko::Kest::Xml::Importer("tesu", "Tesu", exts, classes));
        TK::init(*importer);
        project = TK::load(*importer, path("cell.tesu"), errors, progress);
        EXPECT_TRUE(project);
        EXPECT_EQ(errors.getNum(), 0u);
        material = RefT<TK::Material>(new TK::Material(TK::Material::AmbientDiffuse, {0.1, 0.2, 0.3}, {0.4, 0.5, 0.6},
                                                       {0.7, 0.8, 0.9}, {0.25, 0.5, 0.75}, 12.5, 0.5));
        texture = RefT<TK::Texture>(new TK::Texture("missing.png", TK::Texture::Clamp, TK::Texture::MirroredRepeat,
                                                    TK::Texture::ClampToBorder, TK::Texture::LinearMipMapLinear,
                                                    TK::Texture::Nearest));
        gState = RefT<TK::GState>(new TK::GState());
        gState->frontMaterial.set(PtrT<Ko::Kest::Object>(material));
        gState->backMaterial.set(PtrT<Ko::Kest::Object>(material));
        gState->texture.set(PtrT<Ko::Kest::Object>(texture));
        gState->front.set(false);
        gState->back.set(true);
        gState->lighting.set(true);
        project->materials.add(PtrT<Ko::Kest::Object>(material));
        project->textures.add(PtrT<Ko::Kest::Object>(texture));
        project->gStates.add(PtrT<Ko::Kest::Object>(gState));
    }
    std::string path(const std::string& name) const { return dir / name; }
};

/// The annotation file of `path`, loaded.
inline RefT<Ko::Tesu::Trace::Kest::Project> loadAnnotations(const std::string& path) {
    static const char* const exts[] = {"a", nullptr};
    Ko::Kest::NameNewObjMap classes;
    RefT<Ko::Kest::Xml::Importer> importer(new Ko::Kest::Xml::Importer("a", "a", exts, classes));
    Ko::Tesu::Trace::Kest::init(*importer);
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    return Ko::Tesu::Trace::Kest::load(*importer, path, errors, progress);
}

} // namespace TraceTest
