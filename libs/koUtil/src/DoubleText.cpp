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

/// The 17 significant digits of |value| > 0, rounded to nearest with ties
/// to even, and the decimal exponent of the first digit, computed exactly in
/// 128-bit integers. False for magnitudes outside about 1e-6 to 1e17, which
/// would not fit; the caller then takes the general conversion.
bool digits17(double value, std::uint64_t& digits, int& exp10) {
    using U128 = unsigned __int128;
    static constexpr std::uint64_t Pow10[] = {1ull,
                                              10ull,
                                              100ull,
                                              1000ull,
                                              10000ull,
                                              100000ull,
                                              1000000ull,
                                              10000000ull,
                                              100000000ull,
                                              1000000000ull,
                                              10000000000ull,
                                              100000000000ull,
                                              1000000000000ull,
                                              10000000000000ull,
                                              100000000000000ull,
                                              1000000000000000ull,
                                              10000000000000000ull,
                                              100000000000000000ull,
                                              1000000000000000000ull,
                                              10000000000000000000ull};
    constexpr std::uint64_t Lo = 10000000000000000ull;  // 10^16
    constexpr std::uint64_t Hi = 100000000000000000ull; // 10^17
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff) return false; // zero, subnormal, inf, nan
    const std::uint64_t mant = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
    const int e2 = biased - 1075; // value = mant * 2^e2
    // floor(log10(2^(biased - 1023))): the exponent of the first digit is
    // this or one more.
    int d = ((biased - 1023) * 78913) >> 18;
    for (int pass = 0; pass < 2; ++pass) {
        const int s = 16 - d; // scale so that 17 digits stand before the point
        // mant * 10^s must stay below 2^128 and the shift within 128 bits.
        if (s < 0 || s > 22 || e2 < -127) return false;
        const U128 p10 = s <= 19 ? U128(Pow10[s]) : U128(Pow10[19]) * Pow10[s - 19];
        U128 q;
        bool roundUp = false;
        if (e2 >= 0) {
            if (e2 > 11) return false;
            q = (U128(mant) << e2) * p10;
        } else {
            const U128 n = U128(mant) * p10;
            const int sh = -e2;
            q = n >> sh;
            const U128 rem = n - (q << sh);
            const U128 half = U128(1) << (sh - 1);
            roundUp = rem > half || (rem == half && (q & 1));
        }
        if (q >= Hi) {
            ++d; // the estimate was one too low
            continue;
        }
        if (q < Lo) return false; // cannot happen with the estimate above
        std::uint64_t r = static_cast<std::uint64_t>(q) + (roundUp ? 1 : 0);
        if (r == Hi) {
            r = Lo;
            ++d;
        }
        digits = r;
        exp10 = d;
        return true;
    }
    return false;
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
    char* p = out;
    if (negative) *p++ = '-';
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

} // namespace

std::string_view formatDouble17(char (&buf)[DoubleTextSize], double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    std::uint64_t digits = 0;
    int exp10 = 0;
    if (digits17(std::fabs(value), digits, exp10))
        return std::string_view(buf, formatDigits17(buf, value < 0, digits, exp10));
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    return std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

} // namespace Ko
