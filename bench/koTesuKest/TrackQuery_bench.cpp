// Queries on a track of 1000 segments (lines, quadratic and cubic curves)
// against brute force over a dense sampling of the same curve: the nearest
// point, the position at a length and the length at a segment parameter,
// per query. Prints the time ratio (ours ÷ sampling; goal <= 0.01) and how
// far the answers lie apart, in units of the track's "epsLen".
#include "../Ratio.h"

#include <koKest/Object.h>
#include <koTesuKest/kinematics/Track.h>
#include <koTesuKest/kinematics/TrackBezier.h>
#include <koTesuKest/kinematics/TrackLine.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using V = Ko::Vector3T<double>;

constexpr unsigned NumSegments = 1000;
/// Samples per segment: the chords of the sampling then follow the curves
/// to well below "epsLen" per segment.
constexpr unsigned Samples = 1000;
constexpr unsigned NumQueries = 256;

struct Rnd {
    std::uint32_t state;
    double operator()() {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    }
};

struct Scene {
    Ko::RefT<Track> track{new Track()};
    /// Samples[i][k]: segment i at parameter k / Samples.
    std::vector<V> samples;
    std::vector<V> points;
    std::vector<double> lengths;
    std::vector<std::pair<std::uint64_t, double>> params;

    Scene() {
        Rnd rnd{12345};
        V at;
        for (unsigned i = 0; i < NumSegments; ++i) {
            const V end = at + V(1 + 0.5 * rnd(), 2 * rnd() - 1, rnd() - 0.5);
            const V c0 = at + V(rnd(), 2 * rnd() - 1, rnd() - 0.5);
            const V c1 = end - V(rnd(), 2 * rnd() - 1, rnd() - 0.5);
            Ko::RefT<TrackSegment> seg;
            switch (i % 3) {
                case 0: seg = Ko::RefT<TrackSegment>(new TrackLine(end)); break;
                case 1: seg = Ko::RefT<TrackSegment>(new TrackBezier2(end, V(0, 0, 1), c0)); break;
                default: seg = Ko::RefT<TrackSegment>(new TrackBezier3(end, V(0, 0, 1), c0, c1)); break;
            }
            track->segments.add(Ko::PtrT<Ko::Kest::Object>(seg));
            at = end;
        }
        const double total = track->getLength();
        samples.reserve(std::size_t(NumSegments) * (Samples + 1));
        for (std::uint64_t i = 0; i < NumSegments; ++i) {
            Ko::RefT<TrackSegment> seg = track->segments.get(i);
            const V start = track->getPos(i, 0.0);
            for (unsigned k = 0; k <= Samples; ++k) samples.push_back(seg->getPos(start, double(k) / Samples));
        }
        for (unsigned q = 0; q < NumQueries; ++q) {
            const double len = rnd() * total;
            lengths.push_back(len);
            params.emplace_back(std::uint64_t(rnd() * NumSegments) % NumSegments, rnd());
            points.push_back(track->getPos(len) + V(rnd() - 0.5, 2 * rnd() - 1, rnd() - 0.5));
        }
    }

    const V& sample(std::uint64_t i, unsigned k) const { return samples[i * (Samples + 1) + k]; }

    /// Length along the sampled polyline from the start to sample k of
    /// segment i, summed chord by chord.
    double sampledLength(std::uint64_t i, unsigned k) const {
        double len = 0;
        for (std::uint64_t s = 0; s <= i; ++s) {
            const unsigned last = s == i ? k : Samples;
            for (unsigned j = 0; j < last; ++j) len += (sample(s, j + 1) - sample(s, j)).getLength();
        }
        return len;
    }
    /// The same at a parameter between samples, interpolating the last chord.
    double sampledLength(std::uint64_t i, double t) const {
        const double x = t * Samples;
        const unsigned k = std::min(unsigned(x), Samples - 1);
        return sampledLength(i, k) + (x - k) * (sample(i, k + 1) - sample(i, k)).getLength();
    }
    /// Position at a length: walks the chords until the length is reached.
    V sampledPos(double len) const {
        double run = 0;
        for (std::uint64_t s = 0; s < NumSegments; ++s)
            for (unsigned j = 0; j < Samples; ++j) {
                const V a = sample(s, j), b = sample(s, j + 1);
                const double c = (b - a).getLength();
                if (run + c >= len) return a + (b - a) * (c > 0 ? (len - run) / c : 0.0);
                run += c;
            }
        return samples.back();
    }
    /// The nearest sample: its distance and its length along the polyline.
    std::pair<double, double> sampledNearest(const V& p) const {
        std::size_t best = 0;
        double bestDist = (samples[0] - p).getSqrLength();
        for (std::size_t k = 1; k < samples.size(); ++k) {
            const double d = (samples[k] - p).getSqrLength();
            if (d < bestDist) best = k, bestDist = d;
        }
        return {std::sqrt(bestDist), sampledLength(best / (Samples + 1), unsigned(best % (Samples + 1)))};
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_NearestPoint_vs_Sampling(benchmark::State& state) {
    Scene& s = scene();
    unsigned q = 0;
    koBench::ratio(
        state, [&] { benchmark::DoNotOptimize(s.track->findValue(s.points[q++ % NumQueries])); },
        [&] { benchmark::DoNotOptimize(s.sampledNearest(s.points[q % NumQueries])); });
}
BENCHMARK(BM_NearestPoint_vs_Sampling)->Unit(benchmark::kMicrosecond);

void BM_PosAtLength_vs_Sampling(benchmark::State& state) {
    Scene& s = scene();
    unsigned q = 0;
    koBench::ratio(
        state, [&] { benchmark::DoNotOptimize(s.track->getPos(s.lengths[q++ % NumQueries])); },
        [&] { benchmark::DoNotOptimize(s.sampledPos(s.lengths[q % NumQueries])); });
}
BENCHMARK(BM_PosAtLength_vs_Sampling)->Unit(benchmark::kMicrosecond);

void BM_LengthAtParam_vs_Sampling(benchmark::State& state) {
    Scene& s = scene();
    unsigned q = 0;
    koBench::ratio(
        state,
        [&] {
            const auto& [i, t] = s.params[q++ % NumQueries];
            benchmark::DoNotOptimize(s.track->getLength(i, t));
        },
        [&] {
            const auto& [i, t] = s.params[q % NumQueries];
            benchmark::DoNotOptimize(s.sampledLength(i, t));
        });
}
BENCHMARK(BM_LengthAtParam_vs_Sampling)->Unit(benchmark::kMicrosecond);

/// How far ours and the sampling lie apart, in units of "epsLen".
void printAgreement() {
    Scene& s = scene();
    const double eps = s.track->epsLen.get();
    double nearest = 0, local = 0;
    for (unsigned q = 0; q < NumQueries; ++q) {
        // Nearest point: our distance is never more than epsLen above the
        // nearest sample's.
        const V& p = s.points[q];
        const double d = (s.track->getPos(s.track->findValue(p)) - p).getLength();
        nearest = std::max(nearest, (d - s.sampledNearest(p).first) / eps);
        // Length within a segment, from its start to the parameter.
        const auto [i, t] = s.params[q];
        const double ours = s.track->getLength(i, t) - s.track->getLength(i, 0.0);
        const double sampled = s.sampledLength(i, t) - s.sampledLength(i, 0.0);
        local = std::max(local, std::fabs(ours - sampled) / eps);
    }
    // Whole segments: the length the tables promise within about epsLen.
    double whole[3] = {0, 0, 0};
    for (std::uint64_t i = 0; i < NumSegments; ++i) {
        double sampled = 0;
        for (unsigned j = 0; j < Samples; ++j) sampled += (s.sample(i, j + 1) - s.sample(i, j)).getLength();
        whole[i % 3] = std::max(whole[i % 3], std::fabs(s.track->segments.get(i)->getLength() - sampled) / eps);
    }
    const double total = s.track->getLength(), sampledTotal = s.sampledLength(NumSegments - 1, Samples);
    std::printf(
        "\nTrack of %u segments, epsLen %g (goal: time ratio <= 0.01; nearest point and segment lengths within "
        "epsLen)\n",
        NumSegments, eps);
    std::printf("  nearest point: distance above the sampling's by at most %.3f epsLen\n", nearest);
    std::printf("  length of a whole segment: apart by at most %.3f (lines), %.3f (quadratic), %.3f (cubic) epsLen\n",
                whole[0], whole[1], whole[2]);
    std::printf("  length to a parameter inside a segment (17-entry table): apart by at most %.1f epsLen\n", local);
    std::printf("  whole length %.6f against %.6f: apart by %.1f epsLen over %u segments\n", total, sampledTotal,
                std::fabs(total - sampledTotal) / eps, NumSegments);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    printAgreement();
    benchmark::Shutdown();
    return 0;
}
