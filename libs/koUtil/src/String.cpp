/*
 * Converts between text and numbers, quotes, splits and trims strings, and detects and repairs
 * text encodings. The integer parsers share one template, the real parsers share a fast path with
 * a full scan behind it, and the integer formatters and the tokenisers each end in one common
 * helper. The parsers skip leading white space, take as much as fits and report through an
 * optional end pointer where they stopped; end equal to the start of the text means nothing was
 * read. They scan up to a NUL, so their text must be non-null and terminated. Conversion to UTF-8
 * goes from guessing the encoding through decoding to replacing bytes that do not validate.
 */
#include <koUtil/String.h>

#include <koUtil/LocText.h>
#include <koUtil/Time.h>
#include <koUtil/Unicode.h>

#include "Ascii.h"
#include "platform/Locale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Ko {

namespace {

// ---- ASCII character classes (the classic "C" locale's) -----------------------

using Ascii::isAlpha;
using Ascii::isDigit;
using Ascii::isSpace;
constexpr char lower(char c) { return Ascii::toLower(c); }
constexpr char upper(char c) { return Ascii::toUpper(c); }

// Value of a digit in bases up to 36, 99 for anything else.
inline unsigned digitValue(char c) {
    if (c >= '0' && c <= '9') return unsigned(c - '0');
    if (c >= 'a' && c <= 'z') return unsigned(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return unsigned(c - 'A' + 10);
    // 99 is above the highest base, so a loop that tests the value against its base ends here, on
    // the terminating NUL as well.
    return 99;
}

inline const char* skipSpace(const char* p) {
    while (isSpace(*p)) ++p;
    return p;
}

// ---- integers --------------------------------------------------------------------

template <class Signed, class Unsigned, bool hasSign>
Signed parseInt(const char* text, const char** end, int base) {
    const char* p = skipSpace(text);
    bool negative = false;
    if (hasSign && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (base == 0) {
        // The prefix counts only when a hex digit follows: "0x1F" is read as 31, but "0xg" falls
        // to the octal branch, which gives 0 and stops at the x. When the caller passes 16 itself,
        // the prefix is not skipped and "0x1F" gives 0.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
            base = 16;
            p += 2;
        } else if (p[0] == '0') {
            // The zero stays in front of p and is read as a digit, so a lone "0" counts as a
            // number. "08" gives 0 with end at the 8.
            base = 8;
        } else {
            base = 10;
        }
    }
    Unsigned value = 0;
    const char* digitsStart = p;
    // Any other base reads no digit, so the result is 0 and end goes back to the start of the
    // text.
    if (base >= 2 && base <= 36) {
        const Unsigned b = Unsigned(base);
        Unsigned limit = std::numeric_limits<Unsigned>::max();
        // A negative number may be one larger in magnitude: for 32 bits the limit is 2147483647,
        // or 2147483648 behind a minus.
        if (hasSign) limit = Unsigned(std::numeric_limits<Signed>::max()) + (negative ? 1 : 0);
        for (;; ++p) {
            const unsigned d = digitValue(*p);
            if (d >= b) break;
            // Dividing the limit avoids computing a product that could wrap. For "2147483648" as a
            // 32-bit int, value is 214748364 at the last digit and (2147483647 - 8) / 10 is
            // 214748363, so the loop stops. The result is then 214748364 with end at the 8: an
            // overflowing number is cut short, not clamped, and only end shows it.
            if (value > (limit - d) / b) // value * b + d > limit
                break;
            value = value * b + d;
        }
    }
    // Without a digit the white space and the sign are given back too: for "  -x" end is the start
    // of the text, not the x.
    if (end) *end = p == digitsStart ? text : p;
    if (negative) value = Unsigned(0) - value; // also right for the most negative value
    return Signed(value);
}

// ---- reals -----------------------------------------------------------------------

// Case-insensitive: how many characters of word agree with p.
inline size_t agreeing(const char* p, const char* word) {
    // Only p is folded, so word must be in lower case. A NUL in p disagrees with the next letter
    // of word, which keeps the scan from passing the terminator.
    size_t n = 0;
    while (word[n] && lower(p[n]) == word[n]) ++n;
    return n;
}

// The longest plain number the fast path reads; longer ones take the full
// scan (the bound keeps a number at the start of a long text from costing
// the length of the text).
constexpr std::size_t FastRealLength = 32;

/// Everything but plain decimal text: the full scan. `p` is behind the sign.
template <class T>
[[gnu::noinline]] T parseRealSlow(const char* text, const char* p, bool negative, const char** end) {
    // Failures pass text as stop and so undo the skipped white space and sign; successes pass the
    // first character not taken.
    auto done = [&](const char* stop, T value) {
        if (end) *end = stop;
        return value;
    };

    if (!isDigit(*p) && *p != '.') {
        const size_t inf = agreeing(p, "infinity");
        // 3 is "inf" and 8 the whole word. A count between them, such as 5 for "infin", is taken
        // as no number at all.
        if (inf == 3 || inf == 8) {
            T const v = std::numeric_limits<T>::infinity();
            return done(p + inf, negative ? -v : v);
        }
        // The sign is consumed but has no effect on the NaN.
        if (agreeing(p, "nan") == 3) return done(p + 3, std::numeric_limits<T>::quiet_NaN());
        return done(text, T(0));
    }

    // The mantissa: digits, an optional point and digits.
    const char* const mant = p;
    while (isDigit(*p)) ++p;
    const char* point = nullptr;
    if (*p == '.') {
        point = p++;
        while (isDigit(*p)) ++p;
    }
    if (p - mant == (point ? 1 : 0)) return done(text, T(0)); // nothing, or a lone point
    const char* const mantEnd = p;

    // The exponent: white space is allowed between the e and its digits.
    const char* expStart = nullptr;
    const char* expDigits = nullptr;
    bool expSpace = false;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        // White space is taken in front of the exponent's sign but not behind it: "1e +5" is read
        // whole, while "1e+ 5" is read as 1 with end at the e.
        const char* afterSpace = skipSpace(q);
        expSpace = afterSpace != q;
        expStart = afterSpace;
        q = afterSpace;
        if (*q == '+' || *q == '-') ++q;
        if (isDigit(*q)) {
            expDigits = q;
            while (isDigit(*q)) ++q;
            p = q;
        } else {
            expStart = nullptr; // the e is not taken
        }
    }
    // Without exponent digits the number ends at the mantissa, so in "2em" the e is left to the
    // caller.
    const char* const stop = expStart ? p : mantEnd;

    // std::from_chars on the span the scan accepted gives the correctly rounded
    // value; it only needs the white space after the e removed.
    T value = 0;
    std::from_chars_result res;
    if (expStart && expSpace) {
        // For "1e 5" this builds "1e5". The mantissa and the exponent with its sign are copied
        // unchanged, and stop still points into the caller's text.
        std::string joined(mant, mantEnd);
        joined += 'e';
        joined.append(expStart, stop);
        res = std::from_chars(joined.data(), joined.data() + joined.size(), value);
    } else {
        res = std::from_chars(mant, stop, value);
    }
    // std::from_chars leaves value untouched in this case and does not tell too large from too
    // small, so the direction is worked out from the text.
    if (res.ec == std::errc::result_out_of_range) {
        // Decimal magnitude of the first significant digit decides between
        // infinity and zero; it is far from 0 in either case.
        int64_t mag = 0;
        if (expDigits) {
            int64_t e = 0;
            // The cap at 2^40 keeps an exponent of any length from overflowing the int64_t: the
            // next step is at most ten times that plus 9.
            for (const char* q = expDigits; isDigit(*q); ++q)
                e = std::min<int64_t>(e * 10 + (*q - '0'), int64_t(1) << 40);
            // The character in front of the first exponent digit is a sign, the e or white space,
            // so index -1 stays within the text.
            mag = expDigits[-1] == '-' ? -e : e;
        }
        const char* firstNonZero = mant;
        while (firstNonZero < mantEnd && (*firstNonZero == '0' || *firstNonZero == '.')) ++firstNonZero;
        if (firstNonZero < mantEnd) {
            // Digits in front of the point raise the magnitude and zeros behind it lower it.
            // "123e400" gives 400 + 3 = 403 and so infinity; "0.001e-400" gives -400 - 3 = -403
            // and so zero.
            const char* intEnd = point ? point : mantEnd;
            mag += firstNonZero < intEnd ? intEnd - firstNonZero : -(firstNonZero - point);
        }
        value = mag > 0 ? std::numeric_limits<T>::infinity() : T(0);
    }
    return done(stop, negative ? -value : value);
}

// Tries std::from_chars directly and falls back to parseRealSlow, which starts again from the same
// p. The sign is taken here because std::from_chars rejects a plus; both paths apply it to the
// finished value.
template <class T>
T parseReal(const char* text, const char** end) {
    const char* p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Plain decimal text, the common case: std::from_chars reads exactly the
    // accepted forms that begin with a digit or a point, except where it
    // stops at an e (white space after it, or no exponent digits), meets an
    // out-of-range value, or reaches the bound without the text's end.
    if (isDigit(*p) || *p == '.') {
        // strnlen looks at no more than FastRealLength characters, so reading many numbers out of
        // one long text does not measure the rest of it each time.
        const std::size_t n = strnlen(p, FastRealLength);
        T value;
        const std::from_chars_result res = std::from_chars(p, p + n, value);
        // Stopping exactly at the bound may mean the number was cut: of 40 digits only 32 were
        // seen, so the full scan has to read it. value is not initialised and may be read only
        // once ec is clear.
        if (res.ec == std::errc() && *res.ptr != 'e' && *res.ptr != 'E' && res.ptr != p + FastRealLength) {
            if (end) *end = res.ptr;
            return negative ? -value : value;
        }
    }
    return parseRealSlow<T>(text, p, negative, end);
}

// ---- integer formatting ------------------------------------------------------------

template <class Unsigned>
std::string formatInt(Unsigned magnitude, bool negative, unsigned base, unsigned width, char fill) {
    if (base < 2 || base > 36) base = 10; // callers always pass 2 to 36; anything else is not worth a crash
    // Base 2 needs the most digits, one for each bit, so the buffer fits every base from 2 up.
    char digits[sizeof(Unsigned) * 8];
    char* const last = digits + sizeof(digits);
    char* p = last;
    // Digits come out lowest first, so the buffer is filled from its end. The test at the bottom
    // lets zero still produce one "0".
    do {
        const unsigned d = unsigned(magnitude % base);
        *--p = char(d < 10 ? '0' + d : 'A' + d - 10);
        magnitude /= base;
    } while (magnitude);
    const size_t n = size_t(last - p);
    // width includes the minus, and the fill goes between the minus and the digits: -5 with width
    // 4 and fill '0' gives "-005". A number longer than width is not cut.
    size_t target = width;
    if (negative && target) --target;
    std::string out;
    out.reserve(std::max(n, target) + 1);
    if (negative) out += '-';
    if (target > n) out.append(target - n, fill);
    out.append(p, n);
    return out;
}

template <class Signed>
std::string formatSigned(Signed value, unsigned base, unsigned width, char fill) {
    using Unsigned = std::make_unsigned_t<Signed>;
    // Negating in the unsigned type avoids the overflow that the most negative value would cause:
    // for INT_MIN the magnitude is 2147483648. Other bases also get a minus sign instead of a
    // two's complement pattern, so -255 in base 16 is "-FF".
    const Unsigned u = Unsigned(value);
    return formatInt<Unsigned>(value < 0 ? Unsigned(0) - u : u, value < 0, base, width, fill);
}

// ---- quoting -----------------------------------------------------------------------

void appendOctal(std::string& out, unsigned char c) {
    // Three digits are written even for small values, so that a digit following in the text cannot
    // be taken as part of the escape. Byte 0xE9 becomes \351, and unquoteStr reads back at most
    // three octal digits.
    out += '\\';
    out += char('0' + (c >> 6));
    out += char('0' + ((c >> 3) & 7));
    out += char('0' + (c & 7));
}

// Reads up to max digits of the base within [p, end); count receives how many.
uint32_t readDigits(const char*& p, const char* end, unsigned base, unsigned max, unsigned& count) {
    // Callers ask for at most 8 hex digits, which exactly fill the 32 bits. A count of 0 tells
    // them that no digit was there, which a result of 0 alone would not.
    uint32_t v = 0;
    count = 0;
    while (count < max && p < end && digitValue(*p) < base) {
        v = v * base + digitValue(*p);
        ++p;
        ++count;
    }
    return v;
}

// Runs of delimiters count as one and empty tokens do not arise: ",a,,b" split at the comma gives
// "a" and "b". Tokens are appended, so what the vector already holds stays. With no delimiters a
// non-empty text becomes a single token.
void tokenise(const std::string& text, const char* delims, size_t numDelims, std::vector<std::string>& tokens) {
    auto isDelim = [&](char c) { return std::memchr(delims, c, numDelims) != nullptr; };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && isDelim(text[i])) ++i;
        const size_t start = i;
        while (i < n && !isDelim(text[i])) ++i;
        if (i > start) tokens.emplace_back(text, start, i - start);
    }
}

// Length of a UTF-8 sequence by its lead byte and continuation bytes; 0 when
// malformed or cut by the NUL terminator or by avail.
size_t utf8Shape(const unsigned char* p, size_t avail) {
    // Only the shape is checked: overlong forms and surrogates pass. A NUL as the lead byte has
    // length 1, so callers working on terminated text must test for it first.
    const unsigned char lead = p[0];
    size_t len;
    if (lead < 0x80)
        len = 1;
    else if ((lead & 0xE0) == 0xC0)
        len = 2;
    else if ((lead & 0xF0) == 0xE0)
        len = 3;
    else if ((lead & 0xF8) == 0xF0)
        len = 4;
    else
        return 0;
    if (len > avail) return 0;
    // A NUL is not a continuation byte, so the loop returns before reading past the terminator.
    // That is why callers with terminated text can pass 4 for avail.
    for (size_t i = 1; i < len; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return len;
}

} // namespace

// ---- parsing -----------------------------------------------------------------------

int strToI(const char* text, const char** end, int base) { return parseInt<int32_t, uint32_t, true>(text, end, base); }

int64_t strToI64(const char* text, const char** end, int base) {
    return parseInt<int64_t, uint64_t, true>(text, end, base);
}

// No sign is accepted here: "-1" gives 0 with end at the start of the text, and so does "+1".
unsigned int strToU(const char* text, const char** end, int base) {
    return parseInt<uint32_t, uint32_t, false>(text, end, base);
}

uint64_t strToU64(const char* text, const char** end, int base) {
    return parseInt<uint64_t, uint64_t, false>(text, end, base);
}

float strToF(const char* text, const char** end) { return parseReal<float>(text, end); }

double strToD(const char* text, const char** end) { return parseReal<double>(text, end); }

bool strToB(const char* text, const char** end) {
    const char* p = skipSpace(text);
    auto accept = [&](size_t n, bool v) {
        if (end) *end = p + n;
        return v;
    };
    // The digit must stand alone: "1" and "1;" are accepted, "10" is not.
    if ((*p == '0' || *p == '1') && !isDigit(p[1])) return accept(1, *p == '1');
    struct Word {
        const char* text;
        size_t n;
        bool value;
    };
    // The words are in lower case, as agreeing requires; the input may have any case.
    static constexpr Word words[] = {{"false", 5, false}, {"no", 2, false}, {"true", 4, true}, {"yes", 3, true}};
    for (const Word& w : words)
        if (agreeing(p, w.text) == w.n && !isAlpha(p[w.n])) return accept(w.n, w.value);
    // A failed read also returns false, so a caller that must tell it from a real "false" has to
    // pass end and compare it with text.
    if (end) *end = text;
    return false;
}

// ---- formatting ---------------------------------------------------------------------

std::string intToStr(int value, unsigned int base) { return formatSigned(value, base, 0, ' '); }
std::string intToStr(int value, unsigned int base, unsigned int width, char fill) {
    return formatSigned(value, base, width, fill);
}
std::string uintToStr(unsigned int value, unsigned int base) { return formatInt(value, false, base, 0, ' '); }
std::string uintToStr(unsigned int value, unsigned int base, unsigned int width, char fill) {
    return formatInt(value, false, base, width, fill);
}
std::string int64ToStr(int64_t value, unsigned int base) { return formatSigned(value, base, 0, ' '); }
std::string int64ToStr(int64_t value, unsigned int base, unsigned int width, char fill) {
    return formatSigned(value, base, width, fill);
}
std::string uint64ToStr(uint64_t value, unsigned int base) { return formatInt(value, false, base, 0, ' '); }
std::string uint64ToStr(uint64_t value, unsigned int base, unsigned int width, char fill) {
    return formatInt(value, false, base, width, fill);
}

std::string doubleToStr(double value, unsigned int precision, bool scientific) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Precision 0 selects the formatDouble17 text instead of zero decimals, and scientific is not
    // looked at in that case.
    if (precision == 0) {
        char text[DoubleTextSize];
        return std::string(formatDouble17(text, value));
    }
    // Fixed notation of the largest double with 20 decimals: 309 digits, the
    // point, the decimals and a sign.
    char buf[400];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value,
                                                 scientific ? std::chars_format::scientific : std::chars_format::fixed,
                                                 int(std::min(precision, 20u)));
    return std::string(buf, r.ptr);
}

std::string floatToStr(float value, unsigned int precision, bool scientific) {
    std::string s = doubleToStr(double(value), precision, scientific);
    // Leaves before the suffix is added, since "inf" has no point or e and would become "inf.0f".
    if (std::isnan(value) || std::isinf(value)) return s;
    // A C++ float literal needs a point or an exponent before the f, so "3" becomes "3.0f" while
    // "2.5" becomes "2.5f".
    s += s.find_first_of(".eE") != std::string::npos ? "f" : ".0f";
    return s;
}

// ---- case, quoting, tokens --------------------------------------------------------------

void toLower(std::string& text) {
    for (char& c : text) c = lower(c);
}

void toUpper(std::string& text) {
    for (char& c : text) c = upper(c);
}

// A null text counts as empty and gives just the two quotes.
std::string quoteStr(const char* text, char quote) { return quoteStr(text, text ? std::strlen(text) : 0, quote); }

// Writes text so that unquoteStr can read it back. Control characters with a case below get their
// short escape; the others and all bytes from 0x80 up become octal, so UTF-8 is escaped byte by
// byte. A quote of 0 adds no quotes.
std::string quoteStr(const char* text, size_t length, char quote) {
    std::string out;
    out.reserve(length + 2);
    if (quote) out += quote;
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case 0x07: out += "\\a"; continue;
            case 0x08: out += "\\b"; continue;
            case 0x09: out += "\\t"; continue;
            case 0x0A: out += "\\n"; continue;
            case 0x0B: out += "\\v"; continue;
            case 0x0D: out += "\\r"; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
        }
        // Testing quote first matters when it is 0: a NUL byte in the text would otherwise match
        // it, and instead goes on to become \000.
        if (quote && c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += quote;
        } else if (c < 0x20 || c >= 0x80) {
            appendOctal(out, c);
        } else {
            out += char(c);
        }
    }
    if (quote) out += quote;
    return out;
}

std::string unquoteStr(const char* text) { return unquoteStr(text, text ? std::strlen(text) : 0); }
std::string unquoteStr(const std::string& text) { return unquoteStr(text.data(), text.size()); }

std::string unquoteStr(const char* text, size_t length) {
    const char* p = text;
    const char* end = text + length;
    // The length test keeps a lone quote character from serving as both the opening and the
    // closing one. Quotes that do not match stay in the result.
    if (length >= 2 && (p[0] == '"' || p[0] == '\'') && end[-1] == p[0]) {
        ++p;
        --end;
    }
    std::string out;
    out.reserve(size_t(end - p));
    while (p < end) {
        const char c = *p++;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (p == end) { // a backslash as the last byte stays
            out += '\\';
            break;
        }
        const char e = *p++;
        unsigned count = 0;
        switch (e) {
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                // Steps back because the digit already taken is the first of the up to three:
                // "\101" is 65, an A. Three digits can reach 511, so the value is masked to a
                // byte.
                --p;
                out += char(readDigits(p, end, 8, 3, count) & 0xFF);
                break;
            }
            case 'x': {
                const uint32_t v = readDigits(p, end, 16, 2, count);
                // Without a hex digit the backslash is dropped and the x kept. At most two digits
                // are read, so "\x41B" gives "AB".
                out += count ? char(v) : 'x';
                break;
            }
            case 'u':
            case 'U': {
                const uint32_t v = readDigits(p, end, 16, e == 'u' ? 4 : 8, count);
                if (count)
                    out += unicodeToUtf8(v);
                else
                    out += e;
                break;
            }
            // Any other character stands for itself, which resolves the escaped quotes and
            // backslashes that quoteStr writes.
            default: out += e; break;
        }
    }
    return out;
}

std::string escapeStr(std::string text, const char* chars) {
    if (!chars || !*chars) return text;
    // Going on at i + 2 steps over the new backslash and the character it protects. Otherwise the
    // same character would be found again without end: in "a'b" the quote moves from index 1 to 2
    // and the search resumes at 3.
    for (size_t i = text.find_first_of(chars); i != std::string::npos; i = text.find_first_of(chars, i + 2))
        text.insert(i, 1, '\\');
    return text;
}

void strTok(const std::string& text, char delim, std::vector<std::string>& tokens) {
    tokenise(text, &delim, 1, tokens);
}

void strTok(const std::string& text, const char* delims, std::vector<std::string>& tokens) {
    // Null delims act as an empty set, so the whole text becomes one token.
    tokenise(text, delims ? delims : "", delims ? std::strlen(delims) : 0, tokens);
}

void strTok(const std::string& text, const std::string& delims, std::vector<std::string>& tokens) {
    tokenise(text, delims.data(), delims.size(), tokens);
}

void trimLeft(std::string& text, const std::string& chars) {
    if (chars.empty()) return;
    const size_t i = text.find_first_not_of(chars);
    // When nothing but the given characters is found, the whole text goes.
    text.erase(0, i == std::string::npos ? text.size() : i);
}

void trimRight(std::string& text, const std::string& chars) {
    if (chars.empty()) return;
    const size_t i = text.find_last_not_of(chars);
    text.erase(i == std::string::npos ? 0 : i + 1);
}

std::string niceTime(const Time& duration) {
    const int32_t s = duration.getS();
    // Splits the seconds into parts: 93784 gives 1 day, 2 hours, 3 minutes and 4 seconds. The
    // largest non-zero unit chooses the text, and smaller units are shown even when they are 0.
    const int32_t seconds = s % 60;
    const int32_t minutes = (s / 60) % 60;
    const int32_t hours = (s / 3600) % 24;
    const int32_t days = s / 86400;
    if (days != 0) return compose(getLocText(_NiceTimeD_1_H_2_M_3_S_4), days, hours, minutes, seconds);
    if (hours != 0) return compose(getLocText(_NiceTimeH_1_M_2_S_3), hours, minutes, seconds);
    if (minutes == 0) {
        // The default of a text stream: six significant digits, as %g.
        char buf[32];
        // Fractions of a second appear only below one minute: 5 s and 250000000 ns give "5.25".
        // The longer forms drop them.
        const double v = double(s) + double(duration.getNS()) * 1e-9;
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
        std::string const text(buf, r.ptr);
        return compose(getLocText(_NiceTimeS_1), text);
    }
    return compose(getLocText(_NiceTimeM_1_S_2), minutes, seconds);
}

// ---- encodings ---------------------------------------------------------------------------

Encode guessEncode(const unsigned char* text) {
    // Text without a byte from 0x80 up is ASCII. Otherwise a single malformed sequence is enough
    // to call it locale text, and only text with the right shape throughout counts as UTF-8.
    if (!text) return EncodeASCII;
    const unsigned char* p = text;
    while (*p && *p < 0x80) ++p;
    if (!*p) return EncodeASCII;
    while (*p) {
        const size_t len = utf8Shape(p, 4);
        if (len == 0) return EncodeLocale;
        p += len;
    }
    return EncodeUTF8;
}

bool dropUtf8Bom(std::string& text) {
    if (!std::string_view(text).starts_with(Utf8Bom)) return false;
    text.erase(0, Utf8Bom.size());
    return true;
}

void fixUTF8(std::string& text, char replacement) {
    dropUtf8Bom(text);
    // Validation goes on behind each replaced byte, so that a replacement that
    // is not valid UTF-8 itself cannot make this loop forever.
    size_t start = 0;
    size_t pos = 0;
    // pos is relative to start, so the bad byte is at start + pos. With start 4 and pos 3, byte 7
    // is replaced and checking resumes at 8. Each pass replaces one byte, so apart from the
    // dropped mark the length stays the same.
    while (!validateUtf8(text.data() + start, text.size() - start, pos)) {
        text[start + pos] = replacement;
        start += pos + 1;
    }
}

void strToUTF8(const char* text, Encode encode, std::string& out) {
    if (!text) text = "";
    // The guess is made before the switch, which therefore sees a definite encoding. An ASCII
    // guess means there is no high byte, so the '?' replacement below acts only when the caller
    // asks for EncodeASCII itself.
    if (encode == EncodeAuto) encode = guessEncode(reinterpret_cast<const unsigned char*>(text));
    switch (encode) {
        case EncodeASCII:
            for (const char* p = text; *p; ++p) out += static_cast<unsigned char>(*p) >= 0x80 ? '?' : *p;
            break;
        case EncodeLocale:
            out = localeToUtf8(text);
            fixUTF8(out, '?');
            break;
        case EncodeUTF8:
            out = text;
            fixUTF8(out, '?');
            break;
        default: break;
    }
}

std::string localeToUtf8(const std::string& text) {
    std::u32string const cps = Platform::localeToUnicode(text);
    std::string out;
    out.reserve(cps.size());
    char buf[4];
    for (char32_t cp : cps) {
        char* end = buf;
        // Keeps out NUL, surrogates and values past the Unicode range. What remains needs at most
        // the 4 bytes of buf.
        const bool ok = cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (ok) unicodeToUtf8(uint32_t(cp), buf, end);
        // end still at buf means nothing was written, either because the check failed or because
        // the encoder gave no bytes. Either way one '?' takes the character's place.
        if (end == buf)
            out += '?';
        else
            out.append(buf, end);
    }
    return out;
}

size_t getNumUTF8Chars(const char* text, const char*& end) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t n = 0;
    while (*p) {
        const size_t len = utf8Shape(p, 4);
        // end is left at the malformed sequence, so a caller finds a NUL there only if the whole
        // text was counted.
        if (len == 0) break;
        p += len;
        ++n;
    }
    end = reinterpret_cast<const char*>(p);
    return n;
}

size_t getNumUTF8Chars(const char* text, size_t length, const char*& end) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    size_t n = 0;
    while (i < length) {
        // Passing what is left of length keeps a sequence cut at the end from being read past it;
        // it is not counted and end points to its lead byte. A NUL within length counts as a
        // character here.
        const size_t len = utf8Shape(p + i, length - i);
        if (len == 0) break;
        i += len;
        ++n;
    }
    end = text + i;
    return n;
}

int utf8Collate(const char* a, const char* b) {
    auto toCodePoints = [](const char* s) {
        std::u32string out;
        if (!s) return out;
        // The characters up to the end or the first one without UTF-16 form, as
        // a conversion to UTF-16 would give them.
        for (;;) {
            const char* next = s;
            uint32_t const cp = utf8ToUnicode(s, next);
            // An unchanged next means that nothing was decoded; without this test the loop would
            // not advance. Whatever follows the stop takes no part in the comparison.
            if (next == s || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) break;
            out.push_back(char32_t(cp));
            s = next;
        }
        return out;
    };
    const int r = Platform::collate(toCodePoints(a), toCodePoints(b));
    // Reduces the result to -1, 0 or 1, so callers need not depend on the size of the platform's
    // value: 7 becomes 1 - 0 = 1.
    return (r > 0) - (r < 0);
}

} // namespace Ko
