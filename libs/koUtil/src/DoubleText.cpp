// The 17-digit text of a double, computed exactly in 128-bit integers for the
// common magnitudes: the general conversion of the standard library is
// several times slower, and writing reals dominates saving real-heavy files.
#include <koUtil/String.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Ko {

namespace {

/// 10^s for s in 0..27 as a 64-bit word with its top bit set and the shift
/// that the digit extraction below needs with it. 10^s is 5^s * 2^s and 5^s
/// fits in 64 bits up to s = 27, so every word is exact.
struct Pow10Words {
    std::uint64_t word[28];
    int shift[28]; //!< 1075 - 64 + 11 + (leading zeros of 5^s) - s
    constexpr Pow10Words() : word(), shift() {
        std::uint64_t p = 1;
        for (int s = 0; s < 28; ++s) {
            const int z = std::countl_zero(p);
            word[s] = p << z;
            shift[s] = 1075 - 64 + 11 + z - s;
            p *= 5;
        }
    }
};
constexpr Pow10Words pow10Words{};

/// The 17 significant digits of a finite |value| > 0, rounded to nearest
/// with ties to even, and the decimal exponent of the first digit, computed
/// exactly: the 53-bit mantissa times an exact power of ten is one 64 x 64
/// bit product. False for magnitudes outside 1e-11 to 1e17 and for
/// subnormals; the caller then takes the general conversion.
bool digits17(double value, std::uint64_t& digits, int& exp10) {
    using U128 = unsigned __int128;
    // 10^k for k in -11..17, as the nearest doubles: where one lies below
    // the power, a value equal to it starts one digit too high and the loop
    // below corrects that.
    static constexpr double AtLeast[] = {1e-11, 1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2,
                                         1e-1,  1e0,   1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                         1e9,   1e10,  1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    constexpr std::uint64_t Lo = 10000000000000000ull;  // 10^16
    constexpr std::uint64_t Hi = 100000000000000000ull; // 10^17
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>(bits >> 52);
    if (biased == 0) return false;
    // floor(log10(2^(biased - 1023))): the exponent of the first digit is
    // this or one more, which the table tells without a branch.
    const int low = ((biased - 1023) * 78913) >> 18;
    if (low < -12 || low > 16) return false;
    int d = low + (value >= AtLeast[low + 12]);
    const std::uint64_t mant = (bits << 11) | (std::uint64_t(1) << 63); // value = mant * 2^(biased - 1086)
    for (;;) {
        if (d < -11 || d > 16) return false;
        // value * 10^s has 17 digits before the point: the product's high
        // word shifted by j (7 to 11) bits; the bits below are the fraction.
        const int s = 16 - d;
        const U128 product = U128(mant) * pow10Words.word[s];
        const auto high = static_cast<std::uint64_t>(product >> 64);
        const auto rest = static_cast<std::uint64_t>(product);
        const int j = pow10Words.shift[s] - biased;
        std::uint64_t q = high >> j;
        if (q < Lo) {
            --d;
            continue;
        }
        if (q >= Hi) {
            ++d;
            continue;
        }
        // Rounded half to even without a branch: twice the fraction, with
        // the bits of the low word as a sticky bit, plus the parity of q
        // exceeds one exactly when q must go up.
        const std::uint64_t frac = high & ((std::uint64_t(1) << j) - 1);
        q += (2 * frac + (rest != 0) + (q & 1)) > (std::uint64_t(1) << j);
        if (q == Hi) {
            q = Lo;
            ++d;
        }
        digits = q;
        exp10 = d;
        return true;
    }
}

/// The eight decimal digits of v < 10^8 as ASCII, the first in the lowest
/// byte, computed in one register (lanes of 4, 2 and 1 digits): the text is
/// then stored whole, never assembled in memory and read back.
std::uint64_t digits8(std::uint32_t v) {
    const std::uint64_t x = (v / 10000) | (std::uint64_t(v % 10000) << 32);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
    const std::uint64_t pairs = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    return tens | ((pairs - tens * 10) << 8);
}

void store8(char* at, std::uint64_t v) { std::memcpy(at, &v, 8); }

/// The text of digits17 in the general notation with 17 significant digits,
/// trailing zeros dropped, as printf's "%.17g" writes it. `out` has room
/// for DoubleTextSize characters.
std::size_t formatDigits17(char* out, bool negative, std::uint64_t digits, int exp10) {
    static_assert(std::endian::native == std::endian::little, "digit lanes are laid out little-endian");
    constexpr std::uint64_t Zeros = 0x3030303030303030ull;
    // The first digit, then two groups of eight (digit values, not yet ASCII).
    const auto high = static_cast<std::uint32_t>(digits / 100000000);
    const char first = static_cast<char>('0' + high / 100000000);
    const std::uint64_t a = digits8(high % 100000000);
    const std::uint64_t b = digits8(static_cast<std::uint32_t>(digits % 100000000));
    // Significant digits: trailing zero digits are the zero bytes at the top.
    int n = 17;
    if (b != 0)
        n -= std::countl_zero(b) / 8;
    else
        n -= 8 + (a != 0 ? std::countl_zero(a) / 8 : 8);
    const std::uint64_t textA = a | Zeros, textB = b | Zeros;
    // Stores of a fixed size (the output has room for them); the lengths
    // below keep what belongs to the text.
    // The sign without a branch: signs of real data are random.
    char* p = out;
    *p = '-';
    p += negative;
    if (exp10 < -4 || exp10 >= 17) {
        p[0] = first;
        p[1] = '.';
        store8(p + 2, textA);
        store8(p + 10, textB);
        p += n > 1 ? n + 1 : 1;
        *p++ = 'e';
        int x = exp10;
        if (x < 0) {
            *p++ = '-';
            x = -x;
        } else {
            *p++ = '+';
        }
        if (x >= 100) *p++ = static_cast<char>('0' + x / 100);
        *p++ = static_cast<char>('0' + x / 10 % 10);
        *p++ = static_cast<char>('0' + x % 10);
    } else if (exp10 >= 8) {
        // Nine or more digits before the point: the point goes into the
        // second group. Rare enough to be assembled byte by byte.
        char dig[17];
        dig[0] = first;
        store8(dig + 1, textA);
        store8(dig + 9, textB);
        const int intDigits = exp10 + 1;
        std::memcpy(p, dig, static_cast<std::size_t>(intDigits));
        p += intDigits;
        if (n > intDigits) {
            *p++ = '.';
            std::memcpy(p, dig + intDigits, static_cast<std::size_t>(n - intDigits));
            p += n - intDigits;
        }
    } else if (exp10 >= 0) {
        // One to eight digits before the point, all in the first and the
        // first group: the point goes into the first group's word, whose
        // digits after it move up by one place.
        const int intDigits = exp10 + 1;
        const int shift = 8 * (intDigits - 1);
        const std::uint64_t before = shift == 0 ? 0 : (~std::uint64_t(0) >> (64 - shift));
        const std::uint64_t moved = (textA << 8) | static_cast<unsigned char>(first);
        const std::uint64_t point = std::uint64_t('.') << shift;
        const std::uint64_t after = ~(before | (std::uint64_t(0xFF) << shift));
        p[0] = first;
        store8(p + 1, (textA & before) | point | (moved & after));
        p[9] = static_cast<char>(textA >> 56);
        store8(p + 10, textB);
        p += n > intDigits ? n + 1 : intDigits;
    } else {
        std::memcpy(p, "0.0000", 6);
        p += 1 - exp10;
        p[0] = first;
        store8(p + 1, textA);
        store8(p + 9, textB);
        p += n;
    }
    return static_cast<std::size_t>(p - out);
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
    if (std::isfinite(value) && digits17(std::fabs(value), digits, exp10))
        return formatDigits17(out, std::signbit(value), digits, exp10);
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
