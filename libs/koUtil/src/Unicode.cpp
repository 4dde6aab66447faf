/*
 * Converts text between UTF-8, UTF-16 and code points, and maps byte positions to character
 * positions and back. The UTF-8 readers go through decode, which checks only the shape of a
 * sequence; validateUtf8 adds isWellFormed, and the UTF-16 writers add hasUtf16Form. The string
 * converters append to out without clearing it and store in next where they stopped. Zero doubles
 * as the failure value of the single-character decoders, so the length or pointer they hand back
 * tells whether input was consumed.
 */
#include <koUtil/Unicode.h>

namespace Ko {

namespace {

// Number of bytes a sequence with this lead byte has, 0 for a byte that cannot
// start one (a continuation byte or 0xF8 to 0xFF).
inline size_t seqLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 0;
}

inline bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

inline bool isSurrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// A surrogate value is excluded because its unit would be read as half of a pair.
inline bool hasUtf16Form(uint32_t cp) { return cp <= 0x10FFFF && !isSurrogate(cp); }

// Decodes the sequence at s whose shape has to fit into avail bytes. Returns
// the bytes consumed (0 for a NUL, a bad shape or a cut sequence). Bytes are
// tested one after the other, so a NUL (never a continuation byte) stops the
// read and nothing behind a terminator or beyond avail is touched.
inline size_t decode(const char* s, size_t avail, uint32_t& cp) {
    if (avail == 0) return 0;
    const auto lead = static_cast<unsigned char>(s[0]);
    if (lead == 0) return 0;
    const size_t len = seqLength(lead);
    if (len == 0 || len > avail) return 0;
    if (len == 1) {
        cp = lead;
        return 1;
    }
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
    // E2 82 AC starts with 0x2, grows to 0x82 and ends as 0x20AC.
    uint32_t v = lead & (0x7Fu >> len);
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (!isContinuation(b)) return 0;
        v = (v << 6) | (b & 0x3Fu);
    }
    cp = v;
    return len;
}

// True when a sequence of this length is the shortest form of a scalar value.
inline bool isWellFormed(uint32_t cp, size_t len) {
    switch (len) {
        case 1: return true;
        case 2: return cp >= 0x80;
        case 3: return cp >= 0x800 && !isSurrogate(cp);
        default: return cp >= 0x10000 && cp <= 0x10FFFF;
    }
}

constexpr size_t unbounded = ~size_t(0);

// Needs a cp that passes hasUtf16Form. For 0x1F600 the offset is 0xF600, whose upper ten bits give
// 0xD83D and whose lower ten give 0xDE00.
inline void appendUtf16(uint32_t cp, std::u16string& out) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Needs cp <= 0x10FFFF; returns the bytes written.
inline size_t encodeUtf8(uint32_t cp, char* buf) {
    if (cp < 0x80) {
        buf[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

} // namespace

uint32_t utf8ToUnicode(const char* s, const char*& next) {
    uint32_t cp = 0;
    const size_t len = decode(s, unbounded, cp);
    next = s + len;
    return len ? cp : 0;
}

uint32_t utf8ToUnicode(const char* s, size_t n, size_t& len) {
    uint32_t cp = 0;
    len = decode(s, n, cp);
    return len ? cp : 0;
}

// A high surrogate without its low half returns 0 and leaves next at s. A low surrogate on its own
// comes back as its plain value. The terminator also counts as one unit, so a loop has to test for
// it before calling.
uint32_t utf16ToUnicode(const char16_t* s, const char16_t*& next) {
    const uint32_t hi = s[0];
    if (hi < 0xD800 || hi > 0xDBFF) {
        next = s + 1;
        return hi;
    }
    const uint32_t lo = s[1]; // a high surrogate is never the terminator
    if (lo < 0xDC00 || lo > 0xDFFF) {
        next = s;
        return 0;
    }
    next = s + 2;
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
}

// Expects a terminated text; bad is written only on failure.
bool validateUtf8(const char* s, const char*& bad) {
    const char* p = s;
    while (*p) {
        uint32_t cp = 0;
        const size_t len = decode(p, unbounded, cp);
        if (len == 0) {
            bad = p;
            return false;
        }
        if (cp == 0) {
            bad = p + len;
            return false;
        }
        if (!isWellFormed(cp, len)) {
            bad = p;
            return false;
        }
        p += len;
    }
    return true;
}

bool validateUtf8(const char* s, size_t n, size_t& pos) {
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(s[i]);
        // NUL is kept out of this shortcut so that decode refuses it: a counted text may not
        // contain one.
        if (b != 0 && b < 0x80) { // plain ASCII is the common case
            ++i;
            continue;
        }
        uint32_t cp = 0;
        const size_t len = decode(s + i, n - i, cp);
        if (len == 0 || cp == 0 || !isWellFormed(cp, len)) {
            pos = i;
            return false;
        }
        i += len;
    }
    return true;
}

void utf8ToUtf16(const char* s, const char*& next, std::u16string& out) {
    const char* p = s;
    for (;;) {
        uint32_t cp = 0;
        const size_t len = decode(p, unbounded, cp);
        if (len == 0 || cp == 0) break;
        // Such a sequence is stepped over before stopping, so next lies behind it, while a bad
        // shape leaves next at its first byte.
        if (!hasUtf16Form(cp)) {
            p += len;
            break;
        }
        appendUtf16(cp, out);
        p += len;
    }
    next = p;
}

void utf16ToUtf8(const char16_t* s, const char16_t*& next, std::string& out) {
    const char16_t* p = s;
    while (*p) {
        const char16_t* after = nullptr;
        const uint32_t cp = utf16ToUnicode(p, after);
        // An unmoved pointer is the only sign of a broken pair; without this exit the loop would
        // append zero bytes forever.
        if (after == p) break;
        char buf[4];
        out.append(buf, encodeUtf8(cp, buf));
        p = after;
    }
    next = p;
}

void unicodeToUtf16(const uint32_t* s, const uint32_t*& next, std::u16string& out) {
    const uint32_t* p = s;
    while (*p && hasUtf16Form(*p)) {
        appendUtf16(*p, out);
        ++p;
    }
    next = p;
}

std::u16string unicodeToUtf16(const uint32_t* s, const uint32_t*& next) {
    std::u16string out;
    unicodeToUtf16(s, next, out);
    return out;
}

// Writes no terminator and needs room for 4 bytes. A value above 0x10FFFF gives an empty range,
// end == buf.
void unicodeToUtf8(uint32_t cp, char* buf, char*& end) { end = cp > 0x10FFFF ? buf : buf + encodeUtf8(cp, buf); }

std::string unicodeToUtf8(uint32_t cp) {
    char buf[4];
    char* end = buf;
    unicodeToUtf8(cp, buf, end);
    return std::string(buf, end);
}

// Needs room for three units, a pair and the terminator, which is written even when cp has no
// UTF-16 form. The low half needs no subtraction, since 0x10000 has no bits in the lower ten.
void unicodeToUtf16(uint32_t cp, char16_t* buf, char16_t*& end) {
    char16_t* p = buf;
    if (hasUtf16Form(cp)) {
        if (cp < 0x10000) {
            *p++ = static_cast<char16_t>(cp);
        } else {
            *p++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *p++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        }
    }
    *p = 0;
    end = p;
}

std::u16string unicodeToUtf16(uint32_t cp) {
    std::u16string out;
    if (hasUtf16Form(cp)) appendUtf16(cp, out);
    return out;
}

// Counts the characters before byteIndex. With the bytes 61 C3 A9, index 3 gives 2, but index 2
// falls inside the second character and fails. A text that ends earlier succeeds with its full
// character count.
bool byteIndexToUtf8Index(const char* s, size_t byteIndex, size_t& charIndex) {
    charIndex = 0;
    size_t pos = 0;
    while (pos < byteIndex) {
        if (s[pos] == 0) return true;
        uint32_t cp = 0;
        const size_t len = decode(s + pos, unbounded, cp);
        if (len == 0 || cp == 0 || pos + len > byteIndex) return false;
        pos += len;
        ++charIndex;
    }
    return true;
}

// The reverse walk: with 61 C3 A9, character 2 gives byte 3. A charIndex beyond the end succeeds
// and yields the position of the terminator.
bool utf8IndexToByteIndex(const char* s, size_t charIndex, size_t& byteIndex) {
    byteIndex = 0;
    for (size_t i = 0; i < charIndex && s[byteIndex] != 0; ++i) {
        uint32_t cp = 0;
        const size_t len = decode(s + byteIndex, unbounded, cp);
        if (len == 0 || cp == 0) return false;
        byteIndex += len;
    }
    return true;
}

} // namespace Ko
