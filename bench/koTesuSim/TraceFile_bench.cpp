// Trace files against the plain C and data-file work they wrap: writing
// 10,000 frames of 2 to 8 KB against fwrite of the same bytes (goal: within
// 1.2x), reading them back frame by frame against fread of the same pieces
// (goal: within 1.3x), and, for a project of 10,000 bodies on 100 prototypes,
// opening a trace with its embedded data against loading the same data and
// creating the trace against saving the data the same way (temporary, flush,
// rename; goal: within 1.2x each). Wall-clock time, as the work is I/O.
#include "../Ratio.h"
#include "ScratchFolder.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/trace/Reader.h>
#include <koTesuSim/trace/Writer.h>
#include <koTesuTrace/ViewPos.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

namespace Trace = Ko::Tesu::Sim::Trace;
namespace TK = Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;
namespace fs = std::filesystem;

constexpr int NumFrames = 10000;
constexpr int BatchFrames = 100; // frames per writeFrames, as an exporter hands them over

struct Io {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
};

koBench::ScratchFolder& scratch() {
    static koBench::ScratchFolder s("ko_trace_bench_");
    return s;
}

/// 10,000 frame records of 2 to 8 KB in batches, and the trace they make.
struct Frames {
    std::vector<std::vector<unsigned char>> batches;
    std::uint64_t bytes = 0;
    RefT<TK::Project> empty{new TK::Project()};
    std::string trace = scratch().path("frames.tesu.trace");

    Frames() {
        std::mt19937 rng(7);
        std::vector<unsigned char> batch;
        for (int i = 0; i < NumFrames; ++i) {
            const std::uint64_t length = 2048 + rng() % 6145;
            const std::size_t at = batch.size();
            batch.resize(at + 8 + length);
            std::memcpy(batch.data() + at, &length, 8);
            for (std::uint64_t k = 0; k < length; ++k) batch[at + 8 + k] = static_cast<unsigned char>(rng());
            bytes += 9 + length;
            if ((i + 1) % BatchFrames == 0) batches.push_back(std::move(batch)), batch.clear();
        }
        write(trace);
    }
    void write(const std::string& path) const {
        std::ofstream os(path, std::ios_base::binary | std::ios_base::trunc);
        Trace::Writer w(os, Trace::V1_1, true, std::string(), *empty, Trace::KestObjMap());
        for (const auto& b : batches) w.writeFrames(b, Ko::Time(), Ko::Time(), RefT<Ko::Tesu::Trace::Kest::ViewPos>());
    }
    /// The same pieces as the writer: a 9-byte head and the frame's bytes.
    void fwriteAll(const std::string& path) const {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        unsigned char head[9] = {'F'};
        for (const auto& b : batches)
            for (std::size_t a = 0; a < b.size();) {
                std::uint64_t length;
                std::memcpy(&length, b.data() + a, 8);
                std::memcpy(head + 1, &length, 8);
                std::fwrite(head, 1, 9, f);
                std::fwrite(b.data() + a + 8, 1, length, f);
                a += 8 + length;
            }
        std::fclose(f);
    }
};

Frames& frames() {
    static Frames f;
    return f;
}

void BM_TraceWriteFrames_vs_fwrite(benchmark::State& state) {
    const Frames& f = frames();
    const std::string ours = scratch().path("ours.tesu.trace"), base = scratch().path("base.bin");
    koBench::ratio(
        state, [&] { f.write(ours); }, [&] { f.fwriteAll(base); });
    state.counters["MB"] = double(f.bytes) / 1e6;
}

void BM_TraceReadFrame_vs_fread(benchmark::State& state) {
    const Frames& f = frames();
    Io io;
    Trace::FileReader reader(f.trace, io.errors, io.progress);
    double start, end;
    reader.readTrackStart(0, start, end);
    std::FILE* file = std::fopen(f.trace.c_str(), "rb");
    std::vector<unsigned char> vec, buf;
    // The first frame's head: right after the track's head and its two times.
    const long first = long(fs::file_size(f.trace) - f.bytes);
    koBench::ratio(
        state,
        [&] {
            reader.readTrackStart(0, start, end);
            bool more = true;
            while (more) {
                vec.clear();
                more = reader.readFrame(vec);
            }
        },
        [&] {
            std::fseek(file, first, SEEK_SET);
            unsigned char head[9];
            for (int i = 0; i < NumFrames; ++i) {
                if (std::fread(head, 1, 9, file) != 9) std::abort();
                std::uint64_t length;
                std::memcpy(&length, head + 1, 8);
                buf.resize(length);
                if (std::fread(buf.data(), 1, length, file) != length) std::abort();
            }
        });
    std::fclose(file);
    state.counters["MB"] = double(f.bytes) / 1e6;
}

/// The project of the project-file benchmark of the model: 10,000 bodies on
/// 100 prototypes of 9,800 triangles each.
struct Cell {
    static constexpr int NumProtos = 100;
    static constexpr int NumBodies = 10000;
    static constexpr unsigned Side = 71;
    RefT<TK::Project> project{new TK::Project()};
    std::string trace = scratch().path("cell.tesu.trace");
    std::string data = scratch().path("cell.data"); //!< the trace's data block alone

    Cell() {
        RefT<TK::GState> gs(new TK::GState());
        project->gStates.add(PtrT<Ko::Kest::Object>(gs));
        std::vector<RefT<TK::BodyProto>> protos;
        for (int n = 0; n < NumProtos; ++n) {
            RefT<TK::BodyProto> proto(new TK::BodyProto());
            project->bodyProtos.add(PtrT<Ko::Kest::Object>(proto));
            std::vector<float> vtx;
            std::vector<unsigned> tris;
            for (unsigned i = 0; i < Side; ++i)
                for (unsigned j = 0; j < Side; ++j) vtx.insert(vtx.end(), {float(i), float(j), float(n)});
            for (unsigned i = 0; i + 1 < Side; ++i)
                for (unsigned j = 0; j + 1 < Side; ++j) {
                    unsigned a = i * Side + j, b = a + 1, c = a + Side, d = c + 1;
                    tris.insert(tris.end(), {a, b, c, b, d, c});
                }
            TK::BodyProto::GeoManager m(*proto, "geo");
            m.getVtxBuffer(0) = Ko::Tesu::BufferT<float>(std::move(vtx));
            m.getTriIndexBuffers()[Ko::Tesu::Vertex::Type(0)][gs] = Ko::Tesu::BufferT<unsigned>(std::move(tris));
            m.commit();
            protos.push_back(proto);
        }
        std::vector<RefT<Ko::Kest::Object>> bodies;
        for (int n = 0; n < NumBodies; ++n) {
            RefT<TK::Body> body(new TK::Body());
            body->bodyProto.set(PtrT<Ko::Kest::Object>(protos[std::size_t(n % NumProtos)]));
            bodies.push_back(RefT<Ko::Kest::Object>(body));
        }
        project->bodies.replace(0, 0, bodies);
        { Trace::FileWriter w(trace, Trace::V1_1, true, std::string(), *project, Trace::KestObjMap()); }
        // The data block alone: its head is listed first at offset 330.
        std::ifstream is(trace, std::ios_base::binary);
        is.seekg(331);
        std::uint64_t size = 0;
        is.read(reinterpret_cast<char*>(&size), 8);
        std::vector<char> bytes(size);
        is.read(bytes.data(), std::streamsize(size));
        std::ofstream(data, std::ios_base::binary).write(bytes.data(), std::streamsize(size));
    }
};

Cell& cell() {
    static Cell c;
    return c;
}

void BM_TraceOpen_vs_loadData(benchmark::State& state) {
    Cell& c = cell();
    Io io;
    // The baseline loads into a project that names the same blocks.
    Trace::FileReader first(c.trace, io.errors, io.progress);
    const RefT<TK::Project> target = first.getKestProject();
    koBench::ratio(
        state, [&] { Trace::FileReader r(c.trace, io.errors, io.progress); },
        [&] {
            std::ifstream is(c.data, std::ios_base::binary);
            TK::loadData(*target, is, "Tesu Data", true, io.errors, io.progress);
        });
    state.counters["MB"] = double(fs::file_size(c.trace)) / 1e6;
}

void BM_TraceFileWriter_vs_DataSave(benchmark::State& state) {
    Cell& c = cell();
    const std::string ours = scratch().path("ours-cell.tesu.trace"), base = scratch().path("base-cell.data");
    koBench::ratio(
        state, [&] { Trace::FileWriter w(ours, Trace::V1_1, true, std::string(), *c.project, Trace::KestObjMap()); },
        [&] {
            const std::string temp = Ko::createTempFile(base);
            {
                std::ofstream os(temp, std::ios_base::binary | std::ios_base::trunc);
                Io io;
                TK::Data::Blocks blocks;
                TK::Data::save(*c.project, os, "Tesu Data", 0x0B, blocks, io.errors, io.progress);
                os.flush();
            }
            if (!Ko::replaceByTempFile(temp, base)) std::abort();
        });
    state.counters["MB"] = double(fs::file_size(c.trace)) / 1e6;
}

} // namespace

BENCHMARK(BM_TraceWriteFrames_vs_fwrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TraceReadFrame_vs_fread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TraceOpen_vs_loadData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TraceFileWriter_vs_DataSave)->Unit(benchmark::kMillisecond)->UseRealTime();
