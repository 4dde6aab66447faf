// Pairs of random triangles per second: Ko::isectTriTri beside FCL's
// TriangleDistance on the same pairs. Before timing, every pair is compared;
// where the two disagree by more than 1e-9 an independent exact reference
// decides which one is right. The counters report the outcome.
#include <koMath3d/TriTri.h>

#include "TriTriReference.h"

#include <benchmark/benchmark.h>
#include <fcl/narrowphase/detail/primitive_shape_algorithm/triangle_distance.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using V = Ko::Vector3T<double>;
using E = fcl::Vector3<double>;

// A power of two, so the unsigned wrap n % NumPairs in the timed loops reduces to a bit mask and
// adds next to nothing to the measured time.
constexpr std::size_t NumPairs = 1 << 14;

// Both vectors hold the same corners at the same positions, so pair n starts at 6 * n in each and
// its second triangle at 6 * n + 3. Filling both up front keeps the conversion out of the timings.
struct Pairs {
    std::vector<V> ko; // 6 corners per pair: s then t
    std::vector<E> fcl;
};

const Pairs& getPairs() {
    static const Pairs pairs = [] {
        Pairs p;
        std::mt19937_64 rng(2024);
        std::uniform_real_distribution<double> u(-1, 1), off(-2, 2);
        for (std::size_t n = 0; n < NumPairs; ++n) {
            // One shift per pair, added to the corners of t only: s stays within -1 to 1 while t
            // may reach from -3 to 3, which mixes overlapping pairs with distant ones.
            const V shift(off(rng), off(rng), off(rng));
            for (int k = 0; k < 6; ++k) {
                V c(u(rng), u(rng), u(rng));
                if (k >= 3) c += shift;
                p.ko.push_back(c);
                p.fcl.emplace_back(c.x, c.y, c.z);
            }
        }
        return p;
    }();
    return pairs;
}

// koRight and fclRight split the disagreements between them, so the two add up to that count.
// intersecting goes by Ko's answer alone.
struct Agreement {
    double maxDiff = 0;
    std::size_t disagreements = 0, koRight = 0, fclRight = 0, intersecting = 0;
};

const Agreement& getAgreement() {
    static const Agreement agreement = [] {
        Agreement a;
        const Pairs& p = getPairs();
        for (std::size_t n = 0; n < NumPairs; ++n) {
            V kp, kq;
            E fp, fq;
            const double dk = Ko::isectTriTri(kp, kq, &p.ko[6 * n], &p.ko[6 * n + 3]);
            const double df =
                fcl::detail::TriangleDistance<double>::triDistance(&p.fcl[6 * n], &p.fcl[6 * n + 3], fp, fq);
            const double diff = std::fabs(dk - df);
            a.maxDiff = std::max(a.maxDiff, diff);
            if (dk == 0) ++a.intersecting;
            // Written as a negation so that a NaN difference counts as a disagreement too;
            // std::max above leaves maxDiff as it was in that case.
            if (!(diff <= 1e-9)) {
                ++a.disagreements;
                const double ref = KoTest::triTriDistance(&p.ko[6 * n], &p.ko[6 * n + 3]);
                // The comparison is strict, so two results equally far from the reference count
                // for FCL.
                if (std::fabs(dk - ref) < std::fabs(df - ref))
                    ++a.koRight;
                else
                    ++a.fclRight;
            }
        }
        return a;
    }();
    return agreement;
}

void report(benchmark::State& state) {
    const Agreement& a = getAgreement();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.counters["maxDiff"] = a.maxDiff;
    state.counters["disagree"] = static_cast<double>(a.disagreements);
    state.counters["koRight"] = static_cast<double>(a.koRight);
    state.counters["fclRight"] = static_cast<double>(a.fclRight);
    state.counters["isect"] = static_cast<double>(a.intersecting);
}

void BM_KoIsectTriTri(benchmark::State& state) {
    const Pairs& p = getPairs();
    // Runs the one-time comparison of all pairs before the timed loop; the call in report then
    // only reads the stored result.
    getAgreement();
    std::size_t n = 0;
    for (auto _ : state) {
        V kp, kq;
        benchmark::DoNotOptimize(Ko::isectTriTri(kp, kq, &p.ko[6 * n], &p.ko[6 * n + 3]));
        n = (n + 1) % NumPairs;
    }
    report(state);
}
BENCHMARK(BM_KoIsectTriTri);

void BM_FclTriDistance(benchmark::State& state) {
    const Pairs& p = getPairs();
    getAgreement();
    std::size_t n = 0;
    for (auto _ : state) {
        E fp, fq;
        benchmark::DoNotOptimize(
            fcl::detail::TriangleDistance<double>::triDistance(&p.fcl[6 * n], &p.fcl[6 * n + 3], fp, fq));
        n = (n + 1) % NumPairs;
    }
    report(state);
}
BENCHMARK(BM_FclTriDistance);

} // namespace
