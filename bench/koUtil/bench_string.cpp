// Reading and writing reals as text: Ko::strToD / Ko::doubleToStr beside the
// bare std::from_chars / std::to_chars they are built on. BM_strToD_Ratio
// prints strToD's time over std::from_chars's for the same texts;
// BM_WriteDouble17_vs_ToChars Ko::writeDouble17's over std::to_chars's for
// the reals that savers write. Goal: writeDouble17 within 0.35x of
// std::to_chars on each mix, printed at the end of the run.

#include "../Ratio.h"

#include <koUtil/String.h>

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<double>& values() {
    static const std::vector<double> v = [] {
        std::vector<double> out;
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> uni(-1e6, 1e6);
        while (out.size() < 4096) {
            // half plain magnitudes, half arbitrary bit patterns
            double const d = out.size() % 2 ? uni(rng) : std::bit_cast<double>(rng());
            if (std::isfinite(d)) out.push_back(d);
        }
        return out;
    }();
    return v;
}

const std::vector<std::string>& texts() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> out;
        for (double d : values()) out.push_back(Ko::doubleToStr(d));
        return out;
    }();
    return t;
}

void BM_doubleToStr(benchmark::State& state) {
    const auto& v = values();
    size_t i = 0;
    for (auto _ : state) {
        std::string s = Ko::doubleToStr(v[i++ % v.size()]);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_doubleToStr);

void BM_std_to_chars_17(benchmark::State& state) {
    const auto& v = values();
    size_t i = 0;
    for (auto _ : state) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v[i++ % v.size()], std::chars_format::general, 17);
        std::string s(buf, r.ptr); // the same product: a string
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_std_to_chars_17);

void BM_strToD(benchmark::State& state) {
    const auto& t = texts();
    size_t i = 0;
    for (auto _ : state) {
        const char* end = nullptr;
        double d = Ko::strToD(t[i++ % t.size()].c_str(), &end);
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(end);
    }
}
BENCHMARK(BM_strToD);

void BM_std_from_chars(benchmark::State& state) {
    const auto& t = texts();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& s = t[i++ % t.size()];
        double d = 0;
        auto r = std::from_chars(s.data(), s.data() + s.size(), d);
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(r.ptr);
    }
}
BENCHMARK(BM_std_from_chars);

void BM_strToD_Ratio(benchmark::State& state) {
    const auto& t = texts();
    double sum = 0;
    koBench::ratio(
        state,
        [&] {
            for (const std::string& s : t) {
                const char* end = nullptr;
                sum += Ko::strToD(s.c_str(), &end);
                benchmark::DoNotOptimize(end);
            }
        },
        [&] {
            for (const std::string& s : t) {
                double d = 0;
                auto r = std::from_chars(s.data(), s.data() + s.size(), d);
                sum += d;
                benchmark::DoNotOptimize(r.ptr);
            }
        });
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_strToD_Ratio);

/// Reals as the savers meet them, 4096 of each mix: coordinates of one
/// magnitude (a scene's matrices), magnitudes from 10^-11 to 10^16 mixed (a
/// project's lengths, times and weights), and transforms (zeros, ones,
/// rotations and offsets in turn).
const std::vector<double>& savedReals(std::size_t mix) {
    static const std::vector<std::vector<double>> mixes = [] {
        std::vector<std::vector<double>> out(3);
        std::mt19937_64 rng(17);
        std::uniform_real_distribution<double> coordinate(-100.0, 100.0), exponent(-11.0, 16.9);
        for (int i = 0; i < 4096; ++i) {
            out[0].push_back(coordinate(rng));
            out[1].push_back(std::pow(10.0, exponent(rng)) * (rng() % 2 ? 1 : -1));
            const double angle = 0.001 * static_cast<double>(rng() % 6284);
            const double transform[] = {0.0, 1.0, std::cos(angle), -std::sin(angle),
                                        0.01 * static_cast<double>(rng() % 4000)};
            out[2].push_back(transform[rng() % 5]);
        }
        return out;
    }();
    return mixes[mix];
}

/// Ko::writeDouble17 beside std::to_chars with 17 significant digits, which
/// writes the same text, alternating (bench/Ratio.h): one round writes every
/// value of the mix into one buffer.
void BM_WriteDouble17_vs_ToChars(benchmark::State& state) {
    const std::vector<double>& values = savedReals(static_cast<std::size_t>(state.range(0)));
    std::vector<char> text(values.size() * Ko::DoubleTextSize);
    koBench::ratio(
        state,
        [&] {
            char* at = text.data();
            for (double v : values) at += Ko::writeDouble17(at, v);
            benchmark::DoNotOptimize(at);
        },
        [&] {
            char* at = text.data();
            for (double v : values)
                at = std::to_chars(at, at + Ko::DoubleTextSize, v, std::chars_format::general, 17).ptr;
            benchmark::DoNotOptimize(at);
        });
    benchmark::ClobberMemory();
}
BENCHMARK(BM_WriteDouble17_vs_ToChars)->Arg(0)->Arg(1)->Arg(2);

void BM_roundTrip_ko(benchmark::State& state) {
    const auto& v = values();
    size_t i = 0;
    for (auto _ : state) {
        std::string s = Ko::doubleToStr(v[i++ % v.size()]);
        double d = Ko::strToD(s.c_str());
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_roundTrip_ko);

void BM_roundTrip_std(benchmark::State& state) {
    const auto& v = values();
    size_t i = 0;
    for (auto _ : state) {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, v[i++ % v.size()], std::chars_format::general, 17);
        std::string s(buf, r.ptr);
        double d = 0;
        std::from_chars(s.data(), s.data() + s.size(), d);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_roundTrip_std);

} // namespace
