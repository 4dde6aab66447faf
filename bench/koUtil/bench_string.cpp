// Reading and writing reals as text: Ko::strToD / Ko::doubleToStr beside the
// bare std::from_chars / std::to_chars they are built on. BM_strToD_Ratio
// prints strToD's time over std::from_chars's for the same texts.

#include "../Ratio.h"

#include <koUtil/String.h>

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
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
