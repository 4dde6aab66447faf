// The USD export of a generated cell: 1000 bodies of 10 prototypes (each a
// 200-triangle mesh on one textured material) moving in every one of 1000
// frames.
//
// Export: the context's record, swapBuffers, write and stop into a scratch
// folder, against fwrite of the same number of bytes in 64 KiB blocks to one
// file in the same folder (fflush and fsync on both sides: the export's
// files are saved through temporaries that are synced before they replace
// the old ones). Moving the cell's bodies between the frames is the
// simulation's work, not the export's: its time is left out. Goal: ratio at
// most 4.
// Trace layer: closeTrace of a filled writer (the trace layer's text and
// the main layer) against fwrite of as many bytes. Goal: ratio at most 3.
#include "../Ratio.h"
#include "../RatioReporter.h"

#include "support/SimCell.h"

#include <koTest/TempFolder.h>
#include <koTesuSimTraceUSD/Exporter.h>
#include <koTesuSimTraceUSD/Writer.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

using namespace UsdTest;
using Ko::Tesu::Sim::Trace::USD::Exporter;
using Ko::Tesu::Sim::Trace::USD::Writer;

constexpr int numBodies = 1000;
constexpr int numProtos = 10;
constexpr int numTris = 200;
constexpr int numFrames = 1000;
constexpr int batchFrames = 10;

// The benchmark's scratch folder, removed when the program ends.
const std::filesystem::path& scratchDir() {
    struct Scratch {
        std::filesystem::path path;
        Scratch() {
            std::string pattern = KoTest::tempFolder() + "/koUsdBench.XXXXXX";
            path = ::mkdtemp(pattern.data()) ? pattern : "koUsdBench";
        }
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Scratch scratch;
    return scratch.path;
}

std::uint64_t folderBytes(const std::filesystem::path& dir) {
    std::uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

// fwrite of `bytes` in 64 KiB blocks, flushed and synced.
void writeBaseline(const std::filesystem::path& path, std::uint64_t bytes) {
    static const std::vector<char> block(64 * 1024, 'x');
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    for (std::uint64_t left = bytes; left > 0;) {
        const std::size_t n = left < block.size() ? std::size_t(left) : block.size();
        std::fwrite(block.data(), 1, n, file);
        left -= n;
    }
    std::fflush(file);
    ::fsync(::fileno(file));
    std::fclose(file);
}

Ko::Matrix4x4T<double> poseOf(int body, int frame) {
    const double a = 0.001 * frame + body;
    Ko::Matrix4x4T<double> m;
    m(0, 0) = std::cos(a);
    m(0, 1) = -std::sin(a);
    m(1, 0) = std::sin(a);
    m(1, 1) = std::cos(a);
    m(0, 3) = body % 40 + 0.01 * frame;
    m(1, 3) = body / 40;
    m(2, 3) = 0.5 * std::sin(0.01 * frame);
    return m;
}

// The generated cell, made once.
struct Cell : SimCell {
    std::vector<RefT<Kest::BodyProto>> protos;
    std::vector<RefT<Sim::Body>> bodies;

    Cell() {
        const auto gState = addGState(addMaterial(), addTexture("wood.png", Ko::Image::Components::RGB));
        for (int p = 0; p < numProtos; ++p) {
            protos.push_back(addProto("Proto" + std::to_string(p)));
            // A strip of triangles with normals and texture coordinates.
            std::vector<float> vertices;
            std::vector<unsigned> indices;
            for (int i = 0; i < numTris + 2; ++i)
                for (float v : {float(i / 2) + 0.1f * p, float(i % 2), 0.0f, 0.0f, 0.0f, 1.0f, 0.01f * i, float(i % 2)})
                    vertices.push_back(v);
            for (int t = 0; t < numTris; ++t)
                for (int k = 0; k < 3; ++k) indices.push_back(unsigned(t + k));
            setGeometry(*protos.back(), Ko::Tesu::Vertex::makeType(true, false, true), std::move(vertices),
                        {{gState, indices}});
        }
        for (int b = 0; b < numBodies; ++b) bodies.push_back(body("Body" + std::to_string(b), protos[b % numProtos]));
    }

    void pose(int frame) {
        for (int b = 0; b < numBodies; ++b) bodies[b]->getStateMat().set(manager.getStep(), poseOf(b, frame));
    }

    /// One whole export through the context; returns the time it took
    /// without the time of moving the bodies.
    std::chrono::steady_clock::duration exportAll(const std::filesystem::path& path) {
        using Clock = std::chrono::steady_clock;
        const auto t0 = Clock::now();
        Clock::duration posing{};
        RefT<Exporter> exporter(new Exporter());
        const auto context = exporter->open(*project);
        context->filePath.set(path.string());
        context->start(RefT<Ko::Tesu::Trace::Kest::ViewPos>());
        for (int f = 0; f < numFrames; ++f) {
            const auto p0 = Clock::now();
            pose(f);
            posing += Clock::now() - p0;
            context->record(Ko::Time(Ko::Time::InitMS, 10 * f), Ko::Time(Ko::Time::InitMS, 10), Ko::Time(), sim);
            if (f % batchFrames == batchFrames - 1 && context->swapBuffers()) context->write();
        }
        context->swapBuffers();
        context->write();
        context->stop();
        return Clock::now() - t0 - posing;
    }

    /// The frames that the context would hand over, batch by batch.
    std::vector<Ko::Tesu::Sim::Trace::USD::Frame> batch(int first) const {
        std::vector<Ko::Tesu::Sim::Trace::USD::Frame> frames;
        for (int f = first; f < first + batchFrames; ++f) {
            auto& frame = frames.emplace_back();
            frame.time = Ko::Time(Ko::Time::InitMS, 10 * f);
            frame.stepTime = Ko::Time(Ko::Time::InitMS, 10);
            for (int b = 0; b < numBodies; ++b) {
                const auto index = std::uint32_t(b + 1);
                if (f == 0)
                    frame.newBodies.push_back(
                        {index, poseOf(b, 0), true, "Body" + std::to_string(b), protos[b % numProtos].get()});
                frame.samples.push_back({index, poseOf(b, f), true});
            }
        }
        return frames;
    }
};

Cell& cell() {
    static Cell c;
    return c;
}

void reportRate(benchmark::State& state, std::uint64_t bytes, std::chrono::steady_clock::duration ours, int runs) {
    const double seconds = std::chrono::duration<double>(ours).count();
    if (seconds > 0) state.counters["MB/s"] = double(bytes) * runs / seconds / 1e6;
    state.counters["MB"] = double(bytes) / 1e6;
}

void BM_Export_vs_Fwrite(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Cell& c = cell();
    const auto dir = scratchDir() / "export";
    std::filesystem::create_directories(dir);
    c.exportAll(dir / "cell.usda");
    const std::uint64_t bytes = folderBytes(dir);
    // As koBench::ratio, with the export's own time for ours.
    Clock::duration ours{}, baseline{};
    int runs = 0;
    bool oursFirst = true;
    const auto run = [&](bool runOurs) {
        if (runOurs) {
            ours += c.exportAll(dir / "cell.usda");
            ++runs;
        } else {
            const auto t0 = Clock::now();
            writeBaseline(dir / "baseline.bin", bytes);
            baseline += Clock::now() - t0;
        }
    };
    for (auto _ : state) {
        run(oursFirst);
        run(!oursFirst);
        oursFirst = !oursFirst;
    }
    if (baseline.count() > 0) state.counters["ratio"] = double(ours.count()) / double(baseline.count());
    reportRate(state, bytes, ours, runs);
    std::filesystem::remove_all(dir);
}

void BM_TraceLayer_vs_Fwrite(benchmark::State& state) {
    Cell& c = cell();
    const auto dir = scratchDir() / "trace";
    std::filesystem::create_directories(dir);
    std::unique_ptr<Writer> writer;
    const auto fill = [&] {
        writer.reset();
        writer = std::make_unique<Writer>((dir / "cell.usda").string(), *c.project);
        for (int f = 0; f < numFrames; f += batchFrames) {
            auto frames = c.batch(f);
            writer->write(1, frames);
        }
    };
    fill();
    writer->closeTrace();
    const std::uint64_t bytes =
        std::filesystem::file_size(dir / "cell.trace-1.usda") + std::filesystem::file_size(dir / "cell.usda");
    std::chrono::steady_clock::duration ours{};
    int runs = 0;
    koBench::ratioPrepared(
        state, fill,
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            writer->closeTrace();
            ours += std::chrono::steady_clock::now() - t0;
            ++runs;
        },
        [] {}, [&] { writeBaseline(dir / "baseline.bin", bytes); });
    writer.reset();
    reportRate(state, bytes, ours, runs);
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_Export_vs_Fwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TraceLayer_vs_Fwrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        printGoal(reporter, "export / fwrite of the same bytes", "BM_Export_vs_Fwrite", 4);
        printGoal(reporter, "trace layer / fwrite of the same bytes", "BM_TraceLayer_vs_Fwrite", 3);
    });
}
