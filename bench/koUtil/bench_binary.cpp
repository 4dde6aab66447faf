// The compressed integers of the trace files: Ko::Binary::encodeCompr and
// decodeCompr beside a plain memcpy of the same bytes.

#include <koUtil/Binary.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Four timings run over one fixed set of pseudo-random integers, built on first use and encoded
// once into a buffer they share. The encoder refills a buffer of its own from the integers, the
// decoder walks the shared buffer from end to end, and the two copies move its bytes either value
// by value or in one call. Each reports the encoded size as its bytes processed, so the
// throughputs compare directly.
constexpr size_t numValues = 4096;

// Mostly small values, as ids and counts in a trace are, with some large ones.
const std::vector<uint32_t>& values() {
    static const std::vector<uint32_t> v = [] {
        std::vector<uint32_t> out;
        std::mt19937 rng(3);
        // The second draw shifts the first right by 0 to 31 bits, which spreads the bit lengths: a
        // shift of 28 leaves at most 15.
        for (size_t i = 0; i < numValues; ++i) out.push_back(rng() >> (rng() % 32));
        return out;
    }();
    return v;
}

const std::vector<unsigned char>& encoded() {
    static const std::vector<unsigned char> e = [] {
        std::vector<unsigned char> buf;
        for (uint32_t v : values()) Ko::Binary::encodeCompr(buf, v);
        return buf;
    }();
    return e;
}

void BM_encodeCompr(benchmark::State& state) {
    const auto& v = values();
    std::vector<unsigned char> buf;
    // Room for the whole result is reserved up front, and clear() keeps it, so the loop does not
    // time reallocations.
    buf.reserve(encoded().size());
    for (auto _ : state) {
        buf.clear();
        for (uint32_t x : v) Ko::Binary::encodeCompr(buf, x);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(encoded().size()));
}
BENCHMARK(BM_encodeCompr);

void BM_decodeCompr(benchmark::State& state) {
    const auto& buf = encoded();
    for (auto _ : state) {
        uint64_t off = 0;
        uint32_t sum = 0;
        while (off < buf.size()) {
            uint32_t x;
            // The returned offset is where the next value starts; the loop ends once it reaches
            // the buffer's size.
            off = Ko::Binary::decodeCompr(buf, off, x);
            sum += x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}
BENCHMARK(BM_decodeCompr);

// The bytes of the same values, copied value by value with their lengths known.
void BM_memcpySameBytes(benchmark::State& state) {
    const auto& src = encoded();
    std::vector<size_t> lengths;
    for (size_t off = 0; off < src.size();) {
        // A set high bit means that another byte of the value follows: 0x85 0x01 gives n = 2, 0x05
        // gives 1. The scan relies on the last encoded byte having that bit clear.
        size_t n = 1;
        while (src[off + n - 1] & 0x80) ++n;
        lengths.push_back(n);
        off += n;
    }
    std::vector<unsigned char> dst(src.size());
    for (auto _ : state) {
        size_t off = 0;
        for (size_t n : lengths) {
            std::memcpy(dst.data() + off, src.data() + off, n);
            off += n;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_memcpySameBytes);

void BM_memcpyWholeBuffer(benchmark::State& state) {
    const auto& src = encoded();
    std::vector<unsigned char> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_memcpyWholeBuffer);

} // namespace
