/*
 * Computes SpookyHash, a non-cryptographic 128-bit hash, in one call or piecewise through init,
 * update and finalize. Messages shorter than bufSize take the makeShort path with four state
 * words; longer ones go block by block through mix with twelve, and end adds the padded rest. The
 * piecewise form buffers bytes until bufSize is reached, so with equal seeds it gives the same
 * result as hash128 over the whole message, however it was divided. init has to come first;
 * finalize leaves the object unchanged, so update may follow it.
 */
#include <koUtil/Hash.h>

#include <bit>
#include <cstring>

namespace Ko {

// The loads below copy bytes in native order. A big-endian target would produce different hashes
// for the same message, so the build stops there.
static_assert(std::endian::native == std::endian::little, "message words are read as little-endian 64-bit values");

namespace {

// Unaligned little-endian loads.
inline uint64_t load64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Returns 64 bits with the upper half zero, ready to be added to a state word.
inline uint64_t load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// Absorbs one block of twelve 64-bit words. Step i adds word i to s[i] and spreads it to the
// neighbours s[i+1], s[i+2], s[i+10] and s[i+11], indices modulo 12, by xor, rotation and
// addition. The steps depend on each other, so changing their order or a rotation count changes
// the hash values.
void SpookyHash::mix(const void* block, uint64_t* s) {
    const auto* p = static_cast<const unsigned char*>(block);
    auto d = [p](int i) { return load64(p + 8 * i); };
    s[0] += d(0);
    s[2] ^= s[10];
    s[11] ^= s[0];
    s[0] = rot64(s[0], 11);
    s[11] += s[1];
    s[1] += d(1);
    s[3] ^= s[11];
    s[0] ^= s[1];
    s[1] = rot64(s[1], 32);
    s[0] += s[2];
    s[2] += d(2);
    s[4] ^= s[0];
    s[1] ^= s[2];
    s[2] = rot64(s[2], 43);
    s[1] += s[3];
    s[3] += d(3);
    s[5] ^= s[1];
    s[2] ^= s[3];
    s[3] = rot64(s[3], 31);
    s[2] += s[4];
    s[4] += d(4);
    s[6] ^= s[2];
    s[3] ^= s[4];
    s[4] = rot64(s[4], 17);
    s[3] += s[5];
    s[5] += d(5);
    s[7] ^= s[3];
    s[4] ^= s[5];
    s[5] = rot64(s[5], 28);
    s[4] += s[6];
    s[6] += d(6);
    s[8] ^= s[4];
    s[5] ^= s[6];
    s[6] = rot64(s[6], 39);
    s[5] += s[7];
    s[7] += d(7);
    s[9] ^= s[5];
    s[6] ^= s[7];
    s[7] = rot64(s[7], 57);
    s[6] += s[8];
    s[8] += d(8);
    s[10] ^= s[6];
    s[7] ^= s[8];
    s[8] = rot64(s[8], 55);
    s[7] += s[9];
    s[9] += d(9);
    s[11] ^= s[7];
    s[8] ^= s[9];
    s[9] = rot64(s[9], 54);
    s[8] += s[10];
    s[10] += d(10);
    s[0] ^= s[8];
    s[9] ^= s[10];
    s[10] = rot64(s[10], 22);
    s[9] += s[11];
    s[11] += d(11);
    s[1] ^= s[9];
    s[10] ^= s[11];
    s[11] = rot64(s[11], 46);
    s[10] += s[0];
}

// One round of final mixing without message input: each step adds to one word, xors the sum into
// another and rotates a third.
void SpookyHash::endPartial(uint64_t* h) {
    h[11] += h[1];
    h[2] ^= h[11];
    h[1] = rot64(h[1], 44);
    h[0] += h[2];
    h[3] ^= h[0];
    h[2] = rot64(h[2], 15);
    h[1] += h[3];
    h[4] ^= h[1];
    h[3] = rot64(h[3], 34);
    h[2] += h[4];
    h[5] ^= h[2];
    h[4] = rot64(h[4], 21);
    h[3] += h[5];
    h[6] ^= h[3];
    h[5] = rot64(h[5], 38);
    h[4] += h[6];
    h[7] ^= h[4];
    h[6] = rot64(h[6], 33);
    h[5] += h[7];
    h[8] ^= h[5];
    h[7] = rot64(h[7], 10);
    h[6] += h[8];
    h[9] ^= h[6];
    h[8] = rot64(h[8], 13);
    h[7] += h[9];
    h[10] ^= h[7];
    h[9] = rot64(h[9], 38);
    h[8] += h[10];
    h[11] ^= h[8];
    h[10] = rot64(h[10], 53);
    h[9] += h[11];
    h[0] ^= h[9];
    h[11] = rot64(h[11], 42);
    h[10] += h[0];
    h[1] ^= h[10];
    h[0] = rot64(h[0], 54);
}

// Adds the last block and mixes it. The block has to supply all numVars words, which is why both
// callers pad it first.
void SpookyHash::end(const void* block, uint64_t* h) {
    const auto* p = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < numVars; ++i) h[i] += load64(p + 8 * i);
    // One round does not spread the last words far enough; the repetition lets each input bit
    // affect h[0] and h[1], the words that are returned.
    endPartial(h);
    endPartial(h);
    endPartial(h);
}

// Twelve steps of rotate, add and xor over four words. The order of the arguments matters, as each
// word has its own rotation counts.
void SpookyHash::shortMix(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    h2 = rot64(h2, 50);
    h2 += h3;
    h0 ^= h2;
    h3 = rot64(h3, 52);
    h3 += h0;
    h1 ^= h3;
    h0 = rot64(h0, 30);
    h0 += h1;
    h2 ^= h0;
    h1 = rot64(h1, 41);
    h1 += h2;
    h3 ^= h1;
    h2 = rot64(h2, 54);
    h2 += h3;
    h0 ^= h2;
    h3 = rot64(h3, 48);
    h3 += h0;
    h1 ^= h3;
    h0 = rot64(h0, 38);
    h0 += h1;
    h2 ^= h0;
    h1 = rot64(h1, 37);
    h1 += h2;
    h3 ^= h1;
    h2 = rot64(h2, 62);
    h2 += h3;
    h0 ^= h2;
    h3 = rot64(h3, 34);
    h3 += h0;
    h1 ^= h3;
    h0 = rot64(h0, 5);
    h0 += h1;
    h2 ^= h0;
    h1 = rot64(h1, 36);
    h1 += h2;
    h3 ^= h1;
}

// Xors before it rotates and adds, unlike shortMix. The last two steps write h0 and h1, the words
// that makeShort returns.
void SpookyHash::shortEnd(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t& h3) {
    h3 ^= h2;
    h2 = rot64(h2, 15);
    h3 += h2;
    h0 ^= h3;
    h3 = rot64(h3, 52);
    h0 += h3;
    h1 ^= h0;
    h0 = rot64(h0, 26);
    h1 += h0;
    h2 ^= h1;
    h1 = rot64(h1, 51);
    h2 += h1;
    h3 ^= h2;
    h2 = rot64(h2, 28);
    h3 += h2;
    h0 ^= h3;
    h3 = rot64(h3, 9);
    h0 += h3;
    h1 ^= h0;
    h0 = rot64(h0, 47);
    h1 += h0;
    h2 ^= h1;
    h1 = rot64(h1, 54);
    h2 += h1;
    h3 ^= h2;
    h2 = rot64(h2, 32);
    h3 += h2;
    h0 ^= h3;
    h3 = rot64(h3, 25);
    h0 += h3;
    h1 ^= h0;
    h0 = rot64(h0, 63);
    h1 += h0;
}

// hash1 and hash2 are the seeds on entry and the result on return. A message of 55 bytes runs one
// 32-byte group, then a 16-byte half group, and leaves 7 bytes for the switch.
void SpookyHash::makeShort(const void* message, size_t length, uint64_t& hash1, uint64_t& hash2) {
    const auto* p = static_cast<const unsigned char*>(message);
    size_t rest = length % 32;
    uint64_t a = hash1;
    uint64_t b = hash2;
    uint64_t c = constant;
    uint64_t d = constant;

    if (length > 15) {
        // Every complete 32-byte group, then a 16-byte half group.
        const unsigned char* groupsEnd = p + (length / 32) * 32;
        for (; p < groupsEnd; p += 32) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            // These two words go in after the mixing and are stirred by the next shortMix or by
            // shortEnd.
            a += load64(p + 16);
            b += load64(p + 24);
        }
        if (rest >= 16) {
            c += load64(p);
            d += load64(p + 8);
            shortMix(a, b, c, d);
            p += 16;
            rest -= 16;
        }
    }

    // The last 0 to 15 bytes and the length.
    d += uint64_t(length) << 56;
    // Each case adds its own byte and falls through until a whole word can be loaded. For 13
    // bytes, p[12] goes to bits 32 to 39 of d, load32 supplies the bits below from p[8] to p[11],
    // and p[0] to p[7] go into c. The length was added above them, from bit 56 up.
    switch (rest) {
        case 15: d += uint64_t(p[14]) << 48; [[fallthrough]];
        case 14: d += uint64_t(p[13]) << 40; [[fallthrough]];
        case 13: d += uint64_t(p[12]) << 32; [[fallthrough]];
        case 12:
            d += load32(p + 8);
            c += load64(p);
            break;
        case 11: d += uint64_t(p[10]) << 16; [[fallthrough]];
        case 10: d += uint64_t(p[9]) << 8; [[fallthrough]];
        case 9: d += uint64_t(p[8]); [[fallthrough]];
        case 8: c += load64(p); break;
        case 7: c += uint64_t(p[6]) << 48; [[fallthrough]];
        case 6: c += uint64_t(p[5]) << 40; [[fallthrough]];
        case 5: c += uint64_t(p[4]) << 32; [[fallthrough]];
        case 4: c += load32(p); break;
        case 3: c += uint64_t(p[2]) << 16; [[fallthrough]];
        case 2: c += uint64_t(p[1]) << 8; [[fallthrough]];
        case 1: c += uint64_t(p[0]); break;
        // An empty message ends up here too, without a read through p.
        case 0:
            c += constant;
            d += constant;
            break;
    }
    shortEnd(a, b, c, d);
    hash1 = a;
    hash2 = b;
}

void SpookyHash::hash128(const void* message, size_t length, uint64_t& hash1, uint64_t& hash2) {
    if (length < bufSize) {
        makeShort(message, length, hash1, hash2);
        return;
    }

    uint64_t h[numVars];
    // update fills its state in the same pattern; the two have to agree, or the piecewise hash
    // would differ from this one.
    h[0] = h[3] = h[6] = h[9] = hash1;
    h[1] = h[4] = h[7] = h[10] = hash2;
    h[2] = h[5] = h[8] = h[11] = constant;

    const auto* p = static_cast<const unsigned char*>(message);
    const size_t whole = (length / blockSize) * blockSize;
    for (size_t i = 0; i < whole; i += blockSize) mix(p + i, h);

    // The last partial block, zero-padded, with its length in the last byte.
    const size_t rest = length - whole;
    unsigned char last[blockSize] = {};
    if (rest) std::memcpy(last, p + whole, rest);
    // rest is below blockSize, so this byte never holds data. The count keeps messages apart that
    // differ only in trailing zeros.
    last[blockSize - 1] = static_cast<unsigned char>(rest);
    end(last, h);
    hash1 = h[0];
    hash2 = h[1];
}

// The one seed serves as both seeds, and the second half of the result is dropped.
uint64_t SpookyHash::hash64(const void* message, size_t length, uint64_t seed) {
    uint64_t hash1 = seed;
    uint64_t hash2 = seed;
    hash128(message, length, hash1, hash2);
    return hash1;
}

uint32_t SpookyHash::hash32(const void* message, size_t length, uint32_t seed) {
    uint64_t hash1 = seed;
    uint64_t hash2 = seed;
    hash128(message, length, hash1, hash2);
    return static_cast<uint32_t>(hash1);
}

// Only two state words are set. That is enough: finalize reads just these for a short message, and
// update fills all twelve before the first mix.
void SpookyHash::init(uint64_t seed1, uint64_t seed2) {
    length = 0;
    remainder = 0;
    state[0] = seed1;
    state[1] = seed2;
}

void SpookyHash::update(const void* message, size_t size) {
    const auto* p = static_cast<const unsigned char*>(message);
    auto* buffer = reinterpret_cast<unsigned char*>(data);
    const size_t newLength = size + remainder;

    // Too short to mix anything: keep the bytes for later.
    if (newLength < bufSize) {
        // An empty update always ends in this branch, so it may pass a null message.
        if (size) std::memcpy(buffer + remainder, p, size);
        length += size;
        remainder = static_cast<uint8_t>(newLength);
        return;
    }

    uint64_t h[numVars];
    // length still counts only the earlier bytes. Below bufSize nothing has been mixed and state
    // holds just the seeds, so this test must precede the addition to length.
    if (length < bufSize) {
        h[0] = h[3] = h[6] = h[9] = state[0];
        h[1] = h[4] = h[7] = h[10] = state[1];
        h[2] = h[5] = h[8] = h[11] = constant;
    } else {
        std::memcpy(h, state, sizeof h);
    }
    length += size;

    // Complete the waiting bytes to two blocks and mix them.
    if (remainder) {
        // size covers prefix, because newLength is at least bufSize. With a bufSize of 192, 150
        // waiting bytes and 100 new ones, 42 complete the buffer and 58 go on.
        const size_t prefix = bufSize - remainder;
        std::memcpy(buffer + remainder, p, prefix);
        mix(buffer, h);
        mix(buffer + blockSize, h);
        p += prefix;
        size -= prefix;
    }

    const size_t whole = (size / blockSize) * blockSize;
    for (size_t i = 0; i < whole; i += blockSize) mix(p + i, h);

    remainder = static_cast<uint8_t>(size - whole);
    if (remainder) std::memcpy(buffer, p + whole, remainder);
    std::memcpy(state, h, sizeof h);
}

void SpookyHash::finalize(uint64_t& hash1, uint64_t& hash2) const {
    const auto* buffer = reinterpret_cast<const unsigned char*>(data);
    // The total length decides, not remainder: after a long message few bytes may be waiting, but
    // state then holds all twelve mixed words.
    if (length < bufSize) {
        hash1 = state[0];
        hash2 = state[1];
        makeShort(buffer, length, hash1, hash2);
        return;
    }

    uint64_t h[numVars];
    // Works on a copy, so the object can take more input afterwards.
    std::memcpy(h, state, sizeof h);
    size_t rest = remainder;
    const unsigned char* block = buffer;
    if (rest >= blockSize) {
        // The buffer holds a whole first block.
        mix(block, h);
        block += blockSize;
        rest -= blockSize;
    }

    // Padding goes into a copy, so the waiting bytes stay usable for update.
    unsigned char last[blockSize] = {};
    if (rest) std::memcpy(last, block, rest);
    last[blockSize - 1] = static_cast<unsigned char>(rest);
    end(last, h);
    hash1 = h[0];
    hash2 = h[1];
}

} // namespace Ko
