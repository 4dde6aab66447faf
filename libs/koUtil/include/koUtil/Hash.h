// SpookyHash version 2: a fast non-cryptographic 128-bit hash for hash tables
// and change detection. Results are bit-for-bit those of the published
// (public domain) reference, so hashes stored in files stay comparable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Ko {

class SpookyHash {
public:
    /// One-shot forms. On entry hash1 and hash2 are the seeds, on return the
    /// two halves of the 128-bit hash.
    static void hash128(const void* message, size_t length, uint64_t& hash1, uint64_t& hash2);
    /// hash128 with both seeds = seed; the first half.
    static uint64_t hash64(const void* message, size_t length, uint64_t seed);
    /// hash128 with both seeds = seed (zero-extended); the low 32 bits of the first half.
    static uint32_t hash32(const void* message, size_t length, uint32_t seed);

    /// Incremental form: init, any number of update calls, finalize. The result
    /// equals hash128 over the concatenated bytes. finalize leaves the state
    /// alone, so update may go on and a later finalize covers all bytes.
    void init(uint64_t seed1, uint64_t seed2);
    void update(const void* message, size_t length);
    void finalize(uint64_t& hash1, uint64_t& hash2) const;

    /// Building blocks, named as in the published description of the algorithm.
    static constexpr uint64_t rot64(uint64_t value, int k) { return (value << k) | (value >> (64 - k)); }
    static void mix(const void* block, uint64_t* s); // one 96-byte block (any alignment) into the 12 words
    static void endPartial(uint64_t* h);             // one round of final mixing
    static void end(const void* block, uint64_t* h); // last 96-byte block and three endPartial rounds
    static void shortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3);
    static void shortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3);

    static constexpr size_t numVars = 12;            // state words
    static constexpr size_t blockSize = numVars * 8; // 96 bytes
    static constexpr size_t bufSize = 2 * blockSize; // 192 bytes; shorter messages take the short form
    static constexpr uint64_t constant = 0xDEADBEEFDEADBEEFULL;

private:
    /// The short form for messages under bufSize bytes.
    static void makeShort(const void* message, size_t length, uint64_t& hash1, uint64_t& hash2);

    uint64_t data[2 * numVars] = {}; // bytes not yet mixed
    uint64_t state[numVars] = {};    // mixing state
    size_t length = 0;               // bytes added since init
    uint8_t remainder = 0;           // bytes waiting in data
};

} // namespace Ko
