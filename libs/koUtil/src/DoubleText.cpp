// The 17-digit text of a double, computed exactly in 128-bit integers for the
// common magnitudes: the general conversion of the standard library is
// several times slower, and writing reals dominates saving real-heavy files.
#include <koUtil/String.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ko {

namespace {

using U128 = unsigned __int128;

/// The exponents of the first digit that digits17 gives, from the least:
/// down to the tiny remainders that rounding leaves in rotations (6.1e-17
/// for the cosine of a right angle).
constexpr int MinExp10 = -39, MaxExp10 = 16;

/// The powers of ten by which digits17 scales: 10^s for s in 0..16 - MinExp10
/// as 5^s with its top bit set, 64 bits wide up to s = 27 (where 5^s still
/// fits), 128 bits wide beyond, each exact, and the shift that the digit
/// extraction needs with it.
struct Pow10Words {
    static constexpr int Narrow = 28, Count = 16 - MinExp10 + 1;
    std::uint64_t word[Narrow];
    U128 wide[Count - Narrow];
    int shift[Count]; //!< 958 + (leading zeros of 5^s in 128 bits) - s
    constexpr Pow10Words() : word(), wide(), shift() {
        U128 p = 1;
        for (int s = 0; s < Count; ++s) {
            const auto upper = static_cast<std::uint64_t>(p >> 64);
            const int z = upper != 0 ? std::countl_zero(upper) : 64 + std::countl_zero(static_cast<std::uint64_t>(p));
            if (s < Narrow)
                word[s] = static_cast<std::uint64_t>(p) << (z - 64);
            else
                wide[s - Narrow] = p << z;
            shift[s] = 958 + z - s;
            p *= 5;
        }
    }
};
constexpr Pow10Words pow10Words{};

/// Whether a positive double is at least 10^k, exactly: m * 2^e against
/// 10^k, by integers (m * 5^-k against 2^(-e + k) below 10^0).
constexpr bool atLeastPowerOfTen(double x, int k) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int e = static_cast<int>(bits >> 52) - 1075;
    if (k >= 0) {
        // 10^k for k <= 17 fits in 64 bits; x is m * 2^e with e far from
        // both ends for these magnitudes.
        std::uint64_t power = 1;
        for (int i = 0; i < k; ++i) power *= 10;
        return e >= 0 ? (U128(m) << e) >= power : m >= (U128(power) << -e);
    }
    // m * 5^-k in three words, and the place of its highest bit.
    U128 five = 1;
    for (int i = 0; i < -k; ++i) five *= 5;
    const U128 lower = U128(m) * static_cast<std::uint64_t>(five);
    const U128 upper = U128(m) * static_cast<std::uint64_t>(five >> 64) + (lower >> 64);
    const auto top = static_cast<std::uint64_t>(upper >> 64);
    const auto middle = static_cast<std::uint64_t>(upper);
    const int width = top != 0      ? 128 + std::bit_width(top)
                      : middle != 0 ? 64 + std::bit_width(middle)
                                    : std::bit_width(static_cast<std::uint64_t>(lower));
    // At least 2^t exactly when the highest bit is at t or above.
    return width > -e + k;
}

/// 10^k for k in MinExp10..MaxExp10 + 1 as the least double not below it:
/// a double is at least 10^k exactly when it is at least this.
constexpr auto powersOfTen = [] {
    std::array<double, MaxExp10 - MinExp10 + 2> powers{};
    for (int k = MinExp10; k <= MaxExp10 + 1; ++k) {
        double p = 1;
        for (int i = 0; i < (k < 0 ? -k : k); ++i) p *= 10;
        if (k < 0) p = 1 / p;
        // Within a few steps of the power: stepped up, then down, until it
        // is the least double not below it.
        auto bits = std::bit_cast<std::uint64_t>(p);
        while (!atLeastPowerOfTen(std::bit_cast<double>(bits), k)) ++bits;
        while (atLeastPowerOfTen(std::bit_cast<double>(bits - 1), k)) --bits;
        powers[static_cast<std::size_t>(k - MinExp10)] = std::bit_cast<double>(bits);
    }
    return powers;
}();

/// The 17 significant digits of a finite |value| > 0, rounded to nearest
/// with ties to even, and the decimal exponent of the first digit, computed
/// exactly: the 53-bit mantissa times an exact power of ten is one 64 x 64
/// bit product (two of them below 1e-11). False for magnitudes outside
/// 1e-39 to 1e17 (infinities and not-a-number among them: theirs is the
/// largest exponent) and for subnormals; the caller then takes the general
/// conversion.
bool digits17(double value, std::uint64_t& digits, int& exp10) {
    constexpr std::uint64_t Lo = 10000000000000000ull;  // 10^16
    constexpr std::uint64_t Hi = 100000000000000000ull; // 10^17
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0) return false;
    // floor(log10(2^(biased - 1023))): the exponent of the first digit is
    // this or one more, which the table tells without a branch.
    const int low = ((biased - 1023) * 78913) >> 18;
    if (low < MinExp10 - 1 || low > MaxExp10) return false;
    const int d = low + (value >= powersOfTen[static_cast<std::size_t>(low + 1 - MinExp10)]);
    if (d < MinExp10 || d > MaxExp10) return false;
    // value * 10^s lies in [10^16, 10^17): the product's high word shifted
    // by j (7 to 11) bits is its integer part; the bits below are the
    // fraction.
    const std::uint64_t mant = (bits << 11) | (std::uint64_t(1) << 63); // value = mant * 2^(biased - 1086)
    const int s = 16 - d;
    std::uint64_t high = 0, rest = 0;
    if (s < Pow10Words::Narrow) {
        const U128 product = U128(mant) * pow10Words.word[s];
        high = static_cast<std::uint64_t>(product >> 64);
        rest = static_cast<std::uint64_t>(product);
    } else {
        // Below 10^-11: the power is two words wide, the product three;
        // the two words below the highest only tell whether it has a
        // fraction below its high word's.
        const U128 power = pow10Words.wide[s - Pow10Words::Narrow];
        const U128 lower = U128(mant) * static_cast<std::uint64_t>(power);
        const U128 upper = U128(mant) * static_cast<std::uint64_t>(power >> 64) + (lower >> 64);
        high = static_cast<std::uint64_t>(upper >> 64);
        rest = static_cast<std::uint64_t>(upper) | static_cast<std::uint64_t>(lower);
    }
    const int j = pow10Words.shift[s] - biased;
    std::uint64_t q = high >> j;
    // Rounded half to even without a branch: twice the fraction, with the
    // bits of the low word as a sticky bit, plus the parity of q exceeds one
    // exactly when q must go up. Rounding up to 10^17 starts a digit higher;
    // it never happens at the highest exponent, whose values are integers.
    const std::uint64_t frac = high & ((std::uint64_t(1) << j) - 1);
    q += (2 * frac + (rest != 0) + (q & 1)) > (std::uint64_t(1) << j);
    const bool carry = q == Hi;
    digits = carry ? Lo : q;
    exp10 = d + carry;
    return true;
}

/// Where the text of each exponent of the first digit that digits17 gives
/// puts the 17 digits, so that every one of them is written by the same
/// stores, without a branch: magnitudes of real data change from value to
/// value. The first digit stands after `lead` bytes of "0.000"; the 16 digits
/// after it are stored once shifted by one place and once in place, merged
/// with the point: `keep` marks the digits before the point, `moved` those
/// behind it, `point` holds the point. The length is lead + (n > least ?
/// n + pointed : least) + the suffix's size for n significant digits; the
/// exponent forms end with their suffix ("e-05").
struct DigitLayout {
    alignas(16) unsigned char keep[16];
    alignas(16) unsigned char moved[16];
    alignas(16) unsigned char point[16];
    char suffix[4];
    unsigned char lead;
    unsigned char least;
    unsigned char pointed;
    unsigned char suffixSize;
};

/// The layouts of "%.17g": scientific below 10^-4, fixed up to 17 digits
/// before the point.
constexpr std::array<DigitLayout, MaxExp10 - MinExp10 + 1> digitLayouts = [] {
    std::array<DigitLayout, MaxExp10 - MinExp10 + 1> layouts{};
    for (int d = MinExp10; d <= MaxExp10; ++d) {
        DigitLayout& l = layouts[static_cast<std::size_t>(d - MinExp10)];
        // The place of the point among the 16 digits; 16 for none.
        int at = 16;
        if (d < -4) {
            at = 0;
            const int x = -d;
            l.suffix[0] = 'e';
            l.suffix[1] = '-';
            l.suffix[2] = static_cast<char>('0' + x / 10);
            l.suffix[3] = static_cast<char>('0' + x % 10);
            l.least = 1;
            l.pointed = 1;
            l.suffixSize = 4;
        } else if (d < 0) {
            l.lead = static_cast<unsigned char>(1 - d);
        } else {
            at = d;
            l.least = static_cast<unsigned char>(d + 1);
            l.pointed = 1;
        }
        for (int i = 0; i < 16; ++i) {
            l.keep[i] = i < at ? 0xFF : 0;
            l.moved[i] = i > at ? 0xFF : 0;
            l.point[i] = i == at ? '.' : 0;
        }
    }
    return layouts;
}();

#if defined(__SSE2__)

/// The 16 decimal digits of high * 10^8 + low (both below 10^8) as byte
/// values, the first in the lowest byte: both halves at once, each split
/// into two groups of four and those into digits by multiplications in
/// 16-bit lanes.
__m128i digits16(std::uint32_t high, std::uint32_t low) {
    const __m128i x = _mm_set_epi64x(low, high);
    // v / 10^4 in each 64-bit lane: exact for every 32-bit value.
    const __m128i upper = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
    const __m128i lower = _mm_sub_epi32(x, _mm_mul_epu32(upper, _mm_set1_epi32(10000)));
    // The four groups in 32-bit lanes, times 4 for the scaling below.
    const __m128i groups = _mm_slli_epi32(_mm_or_si128(upper, _mm_slli_epi64(lower, 32)), 2);
    // Each group in four 16-bit lanes; group / 1000, / 100, / 10, / 1 by
    // two high products, exact below 10^4.
    const __m128i div = _mm_setr_epi16(8389, 5243, 13108, -32768, 8389, 5243, 13108, -32768);
    const __m128i shift = _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, -32768, 1 << 7, 1 << 11, 1 << 13, -32768);
    const auto digits = [&](__m128i pairs) {
        const __m128i spread = _mm_or_si128(pairs, _mm_slli_epi32(pairs, 16));
        const __m128i prefixes = _mm_mulhi_epu16(_mm_mulhi_epu16(spread, div), shift);
        // a, ab, abc, abcd minus 0, a0, ab0, abc0.
        return _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, _mm_set1_epi16(10)), 16));
    };
    return _mm_packus_epi16(digits(_mm_shuffle_epi32(groups, _MM_SHUFFLE(1, 1, 0, 0))),
                            digits(_mm_shuffle_epi32(groups, _MM_SHUFFLE(3, 3, 2, 2))));
}

#endif

/// The text of digits17 in the general notation with 17 significant digits,
/// trailing zeros dropped, as printf's "%.17g" writes it. `out` has room
/// for DoubleTextSize characters.
std::size_t formatDigits17(char* out, bool negative, std::uint64_t digits, int exp10) {
    const DigitLayout& layout = digitLayouts[static_cast<std::size_t>(exp10 - MinExp10)];
    // The first digit, and the two groups of eight after it: the group of
    // the last eight digits is split off first, so that it need not wait
    // for the first digit.
    const auto top = static_cast<std::uint32_t>(digits / 100000000);
    const auto low = static_cast<std::uint32_t>(digits - std::uint64_t(top) * 100000000);
    const std::uint32_t first = top / 100000000;
    const std::uint32_t high = top - first * 100000000;
    // Stores of a fixed size (the output has room for them); the length
    // keeps what belongs to the text. The sign without a branch: signs of
    // real data are random.
    out[0] = '-';
    char* const p = out + negative;
    std::memcpy(p, "0.000000", 8);
    char* const q = p + layout.lead;
    q[0] = static_cast<char>('0' + first);
#if defined(__SSE2__)
    const __m128i values = digits16(high, low);
    // Significant digits: the zero digits at the top are trailing zeros.
    const auto nonZero = static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(values, _mm_setzero_si128())));
    const int n = 32 - std::countl_zero(((nonZero & 0xFFFF) << 1) | 1);
    const __m128i text = _mm_or_si128(values, _mm_set1_epi8('0'));
    const auto mask = [](const unsigned char* bytes) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    };
    const __m128i placed = _mm_or_si128(_mm_or_si128(_mm_and_si128(text, mask(layout.keep)),
                                                     _mm_and_si128(_mm_slli_si128(text, 1), mask(layout.moved))),
                                        mask(layout.point));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 2), text);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 1), placed);
#else
    char text[16];
    std::uint64_t v = std::uint64_t(high) * 100000000 + low;
    int n = 1;
    for (int i = 15; i >= 0; --i, v /= 10) {
        text[i] = static_cast<char>('0' + v % 10);
        if (n == 1 && v % 10 != 0) n = i + 2;
    }
    std::memcpy(q + 2, text, 16);
    for (int i = 0; i < 16; ++i)
        q[1 + i] = static_cast<char>((text[i] & layout.keep[i]) | ((i > 0 ? text[i - 1] : 0) & layout.moved[i]) |
                                     layout.point[i]);
#endif
    // lead + (n > least ? n + pointed : least), without a branch.
    const int more = n - layout.least;
    const int body = layout.least + (-(more > 0) & (more + layout.pointed));
    char* const end = q + body;
    std::memcpy(end, layout.suffix, 4);
    return static_cast<std::size_t>(end - out) + layout.suffixSize;
}

/// The text of the values that digits17 leaves: not-a-number, the
/// infinities and the magnitudes outside its range, through the general
/// conversion. Out of line, so that the common path keeps no stack buffer.
[[gnu::noinline]] std::size_t writeRareDouble17(char* out, double value) {
    std::string_view text;
    char buf[DoubleTextSize];
    if (std::isnan(value))
        text = "nan";
    else if (std::isinf(value))
        text = value < 0 ? "-inf" : "inf";
    else
        text = std::string_view(
            buf, static_cast<std::size_t>(
                     std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17).ptr - buf));
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

} // namespace

std::size_t writeDouble17(char* out, double value) {
    std::uint64_t digits = 0;
    int exp10 = 0;
    if (digits17(std::fabs(value), digits, exp10)) return formatDigits17(out, std::signbit(value), digits, exp10);
    // Zeros are common (the unmoved axes of transforms, the parts of a
    // rotation about one axis): their text is stored at once, the sign
    // without a branch.
    if (value == 0) {
        const bool negative = std::signbit(value);
        out[0] = '-';
        out[negative] = '0';
        return 1 + static_cast<std::size_t>(negative);
    }
    return writeRareDouble17(out, value);
}

std::string_view formatDouble17(char (&buf)[DoubleTextSize], double value) {
    return std::string_view(buf, writeDouble17(buf, value));
}

} // namespace Ko
