// Opening a trace of 100 000 tracks of one frame each (a recorded track's
// block written again and again, listed in inventories as the recorder
// lists them), its annotation file listing no track, so that the player
// makes the annotations: the application context's load, from loadFile to
// the first frame of track 0, beside the load of the same trace with one
// track, each load starting with no trace open. Goal: at most 3x; what the
// reader of the trace does per track (reading its track list) is on both
// sides' scale. The memory of the load beyond the one-track load is printed,
// its peak and what the loaded context holds (goal: under 64 MB each, a few
// hundred bytes per track). What the loaded context holds per track
// (heaptrack, about 940 bytes): the track object 600 and its field list
// 120, the project's list of tracks 24 and its object index 50 (its table
// 42, the position 8; the index watches no track's deletion: the list's
// count keeps each alive, and the watch's slot of 72 bytes a track went,
// 101.5-104.2 -> 93.2-95.4 MB held), the annotation watch's record 72 and
// its table's buckets 14, the combo
// box's entry 40 (a plain text and its width). The watch keeps no slot on
// a track: the track's own fields and its field list tell it through lists
// of the thread (the field list's two slots cost 144 bytes a track:
// 115.5 -> 101.5-104.2 MB held). In the
// track object its 20 signals take 160 bytes, its fields' headers (class,
// flags, owner, name) 56 each; the field list's entries are counted
// references of 24 bytes. The track object was 640 bytes: the index of
// its list of view times (empty) went from 32 bytes to one word, and the
// object's own part (field list, its state bits) from 96 to 80 bytes
// (93.8-94.7 -> 89.2-90.6 MB held). Of its 600 bytes the six Ko::Class
// parts (the track's and its five fields': virtual table, pointer list,
// delete signal, lock, count, bits and flags) take 240, the fields' 14
// other signals 112, their owners and names 80, the values 116; with the
// field list's 120 (and the heap's headers) the track and its fields alone
// hold more than the 64 MB goal allows for the whole load (about 670
// bytes a track): fields being objects that count references and signal
// every change fix that cost.
//
// Where the time of the load of 100 000 tracks goes (Release, perf samples
// over some 35 loads on a shared machine, about 140 ms a load): the
// annotations' Track objects 64 % (the objects and their fields 24 %, the
// first touch of their memory 23 %, the project's list of them and its
// object index 12 %); the annotation watch 13 %; the combo box's entries
// 11 %, their labels' widths 3 % of it; reading the trace's track list 9 %;
// the first frame under 1 ms. The box gives QComboBox's hint exactly: a
// label's width is Qt's bounding box of it, which for printable ASCII in a
// font that gives each character a glyph of its own follows from glyph
// metrics kept per character and pair of characters (about 40 ns a label)
// instead of shaping the label (2.5 us). The Track objects alone keep the
// load far above the goal (some 15 times the one-track load).
//
// Renames of the first and the last track in the loaded trace of 100 000
// tracks by turns, beside renames of the track of the trace of one track:
// the track combo box relabels the track's item and sizes itself to its
// names again (goal: at most 3x). The box keeps each entry's measured
// width, so that the hint after a rename measures the one renamed label
// instead of all 100 000 as QComboBox does (about 2 700x).
//
// Offscreen. Real time: the reader thread decodes the first frame.
#include "../Ratio.h"
#include "../RatioReporter.h"
#include "../koTesuSim/ScratchFolder.h"

#include <koTesuKest/model/Project.h>
#include <koTesuPly/AppContext.h>
#include <koTesuRecord/Recorder.h>
#include <koTesuSim/trace/Format.h>
#include <koTesuTrace/AnnotationFile.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koUtil/Config.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Memory.h>
#include <koUtil/Progress.h>

#include <QtCore/QCoreApplication>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace Trace = Ko::Tesu::Sim::Trace;

constexpr std::uint32_t NumTracks = 100000;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t u64At(const std::string& bytes, std::size_t at) {
    std::uint64_t v = 0;
    std::memcpy(&v, bytes.data() + at, sizeof v);
    return v;
}

void putEntry(std::string& bytes, std::size_t at, char id, std::uint64_t offset) {
    bytes[at] = id;
    std::memcpy(bytes.data() + at + 1, &offset, sizeof offset);
}

/// `oneTrack` (a recorded trace of one track, its data embedded) written
/// again with its track block `numTracks` times: what comes before the track
/// is kept, the first inventory lists data, geometry and the first tracks,
/// further inventories after the tracks list the rest.
void writeManyTracks(const std::string& oneTrack, const std::string& path, std::uint32_t numTracks) {
    const std::string one = readAll(oneTrack);
    // The header and the data file's name (a varint length and its bytes).
    std::size_t pos = Trace::HeaderSize;
    std::uint64_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto c = static_cast<unsigned char>(one[pos++]);
        length |= std::uint64_t(c & 0x7f) << shift;
        if (!(c & 0x80)) break;
    }
    const std::size_t inventory = pos + length;
    const std::size_t entries = inventory + Trace::BlockHeadSize;
    const char trackId = Trace::BlockIDs[std::size_t(Trace::BlockType::Track)];
    std::uint64_t track = 0;
    std::vector<std::pair<char, std::uint64_t>> kept;
    for (unsigned i = 0; i + 1 < Trace::InventoryEntries; ++i) {
        const std::size_t at = entries + Trace::BlockHeadSize * i;
        if (one[at] == trackId)
            track = u64At(one, at + 1);
        else if (one[at] != 0)
            kept.emplace_back(one[at], u64At(one, at + 1));
    }
    const std::string block = one.substr(track, Trace::BlockHeadSize + u64At(one, track + 1));

    std::string out = one.substr(0, track);
    std::vector<std::uint64_t> tracks;
    for (std::uint32_t i = 0; i < numTracks; ++i) {
        tracks.push_back(out.size());
        out += block;
    }
    const std::size_t inventoryBytes = Trace::BlockHeadSize + Trace::InventorySize;
    const char inventoryId = Trace::BlockIDs[std::size_t(Trace::BlockType::Inventory)];
    std::size_t next = 0;
    std::size_t at = inventory;
    for (;;) {
        std::string inv(inventoryBytes, '\0');
        inv[0] = inventoryId;
        const std::uint64_t size = Trace::InventorySize;
        std::memcpy(inv.data() + 1, &size, sizeof size);
        unsigned slot = 0;
        if (at == inventory)
            for (const auto& [id, offset] : kept) putEntry(inv, Trace::BlockHeadSize * (1 + slot++), id, offset);
        for (; slot + 1 < Trace::InventoryEntries && next < tracks.size(); ++slot, ++next)
            putEntry(inv, Trace::BlockHeadSize * (1 + slot), trackId, tracks[next]);
        const std::size_t link = next < tracks.size() ? (at == inventory ? out.size() : at + inventoryBytes) : 0;
        if (link) putEntry(inv, Trace::BlockHeadSize * Trace::InventoryEntries, inventoryId, link);
        if (at == inventory)
            out.replace(at, inventoryBytes, inv);
        else
            out += inv;
        if (!link) break;
        at = link;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << out;
}

/// A field of the process's memory status ("VmRSS:", "VmHWM:"), bytes.
std::uint64_t statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10) * 1024;
    return 0;
}

/// Memory of one load: the peak while it ran and what stays, beyond what
/// the process held before it.
struct LoadMemory {
    double peakMB = 0;
    double heldMB = 0;
};

struct Traces {
    koBench::ScratchFolder scratch{"ko_ply_manytracks_bench_"};
    std::string one = scratch.path("one.tesu.trace");
    std::string many = scratch.path("many.tesu.trace");

    Traces() {
        Ko::Log log;
        Ko::ErrorManager errors(log);
        Ko::Progress progress;
        Ko::Tesu::Record::Settings settings;
        settings.trackSeconds = {0.02};
        Ko::Tesu::Record::record(*Ko::Tesu::Record::makeTurningCell(1), one, settings, errors, progress);
        writeManyTracks(one, many, NumTracks);
        // Annotation files that list no track.
        for (const std::string& trace : {one, many}) {
            Ko::Tesu::Trace::Kest::Project none;
            Ko::Tesu::Trace::Kest::save(none, trace + ".a", errors, progress);
        }
    }
};

struct Player {
    Ko::Log log;
    Ko::Config config;
    std::unique_ptr<Ko::Tesu::AppContext> ctx;

    Player(int argc, char** argv) {
        const std::string programDir = std::filesystem::path(argv[0]).parent_path().string();
        ctx =
            std::make_unique<Ko::Tesu::AppContext>(argc, argv, "bench", log, config, programDir, std::string(), false);
    }
    /// Closes the trace, and gives the memory it freed back to the system,
    /// so that the next load's resident memory is its own.
    void close() {
        ctx->runCmd([&] { ctx->onCmdCloseFile(); });
        Ko::releaseFreedMemory();
    }
    void load(const std::string& path) {
        ctx->runCmd([&] { ctx->loadFile(path); });
        if (!ctx->simManager.get() || !ctx->project.get()) {
            std::fprintf(stderr, "%s did not load\n", path.c_str());
            std::exit(1);
        }
        // Unchanged annotations: the close asks nothing.
        ctx->isProjectModified.set(false);
    }
    LoadMemory measureLoad(const std::string& path) {
        close();
        const double before = double(statusBytes("VmRSS:"));
        // The peak starts again from what is resident now.
        std::ofstream("/proc/self/clear_refs") << "5";
        load(path);
        const double mb = 1024.0 * 1024.0;
        LoadMemory m{(double(statusBytes("VmHWM:")) - before) / mb, (double(statusBytes("VmRSS:")) - before) / mb};
        close();
        return m;
    }
};

Traces* g_traces = nullptr;
Player* g_player = nullptr;
LoadMemory g_many, g_one;
double g_manyMS = 0;

void BM_OpenManyTracks_vs_OneTrack(benchmark::State& state) {
    // Each load starts with no trace open: closing the other is not timed.
    std::chrono::steady_clock::duration many{};
    std::int64_t loads = 0;
    koBench::ratioPrepared(
        state, [] { g_player->close(); },
        [&] {
            const auto t0 = std::chrono::steady_clock::now();
            g_player->load(g_traces->many);
            many += std::chrono::steady_clock::now() - t0;
            ++loads;
        },
        [] { g_player->close(); }, [] { g_player->load(g_traces->one); });
    if (loads > 0) g_manyMS = std::chrono::duration<double, std::milli>(many).count() / double(loads);
}
BENCHMARK(BM_OpenManyTracks_vs_OneTrack)->Unit(benchmark::kMillisecond)->UseRealTime();

/// Renames the loaded trace's first and last tracks a few times by turns,
/// each rename followed by the layout it asks for.
void renameFirstAndLastTrack() {
    constexpr int Renames = 8;
    const auto& tracks = g_player->ctx->project.get()->tracks;
    const Ko::RefT<Ko::Tesu::Trace::Kest::Track> ends[] = {tracks.getRef(0), tracks.getRef(tracks.getNum() - 1)};
    for (int i = 0; i < Renames; ++i) {
        const Ko::RefT<Ko::Tesu::Trace::Kest::Track>& track = ends[i % 2];
        g_player->ctx->runCmd([&] { track->name.set("Renamed track " + std::to_string(i)); });
        QCoreApplication::sendPostedEvents();
        benchmark::DoNotOptimize(g_player->ctx->trackComboBox.sizeHint());
    }
    // The renames are not to be saved: the close asks nothing.
    g_player->ctx->isProjectModified.set(false);
}

void BM_RenameOfManyTracks_vs_OfOneTrack(benchmark::State& state) {
    const auto reload = [](const std::string& path) {
        g_player->close();
        g_player->load(path);
    };
    koBench::ratioPrepared(
        state, [&] { reload(g_traces->many); }, renameFirstAndLastTrack, [&] { reload(g_traces->one); },
        renameFirstAndLastTrack);
}
// Each run loads a trace first: a few runs.
BENCHMARK(BM_RenameOfManyTracks_vs_OfOneTrack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Traces traces;
    Player player(argc, argv);
    g_traces = &traces;
    g_player = &player;
    // The first load of each warms the caches of either kind.
    player.load(traces.many);
    player.load(traces.one);
    g_many = player.measureLoad(traces.many);
    g_one = player.measureLoad(traces.one);
    const int result = koBench::runWithRatios(argc, argv, [](const koBench::RatioReporter& reporter) {
        if (const double* ratio = reporter.findRatio("BM_OpenManyTracks_vs_OneTrack"))
            std::printf("%-52s %6.2fx (goal <= 3x) %s, %.0f ms\n", "opening 100 000 tracks, beside one track", *ratio,
                        *ratio <= 3 ? "met" : "MISSED", g_manyMS);
        koBench::printGoal(reporter, "renaming a track of 100 000, beside one of one",
                           "BM_RenameOfManyTracks_vs_OfOneTrack", 3);
        const double peak = g_many.peakMB - g_one.peakMB, held = g_many.heldMB - g_one.heldMB;
        std::printf("%-52s %6.1f MB (goal < 64 MB) %s\n", "peak of the load, 100 000 tracks beyond one", peak,
                    peak < 64 ? "met" : "MISSED");
        std::printf("%-52s %6.1f MB (goal < 64 MB) %s\n", "held once loaded, 100 000 tracks beyond one", held,
                    held < 64 ? "met" : "MISSED");
    });
    g_player = nullptr;
    g_traces = nullptr;
    return result;
}
