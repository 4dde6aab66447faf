// Conversions between UTF-8 byte strings, UTF-16 text (the form the
// Windows API uses) and Unicode code points.
//
// The decoders never throw and never read past the end of their input: a
// NUL-terminated text is read up to its terminator, a counted text within its
// count. They report through an out argument where they stopped.
//
// Decoding (utf8ToUnicode and the conversions built on it) checks the shape of
// the sequences only. The validators (validateUtf8) are strict: they also
// refuse overlong forms, encoded surrogates and values above 0x10FFFF, so text
// that passed them holds nothing but well-formed Unicode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ko {

// ---- decoding one character ------------------------------------------------

/// Decodes the character at s. At the terminating NUL: 0 and next = s. A
/// sequence of a valid shape: its value, next behind it. Anything else (a
/// stray continuation byte, a lead without its continuation bytes, leads 0xF8
/// to 0xFF): 0 and next = s.
uint32_t utf8ToUnicode(const char* s, const char*& next);

/// The same within at most n bytes; len receives the bytes consumed, 0 when
/// nothing was decoded (n = 0, NUL, invalid or cut sequence).
uint32_t utf8ToUnicode(const char* s, size_t n, size_t& len);

/// Decodes one code point from 0-terminated UTF-16. A unit that is not a high
/// surrogate is returned as it is (the terminator and a lone low surrogate
/// too), next = s + 1. A surrogate pair gives its code point, next = s + 2. A
/// high surrogate without a low one gives 0, next = s.
uint32_t utf16ToUnicode(const char16_t* s, const char16_t*& next);

// ---- validation ------------------------------------------------------------

/// Walks the NUL-terminated text. True when the terminator is reached with
/// every sequence valid. False at the first invalid sequence (bad shape,
/// overlong form, surrogate, value above 0x10FFFF) with bad at its first byte;
/// false also for a sequence of value 0 (an overlong NUL such as C0 80) with
/// bad behind that sequence.
bool validateUtf8(const char* s, const char*& bad);

/// The same over exactly n bytes: a NUL byte inside them, a sequence cut by the
/// end, an invalid sequence or one of value 0 gives false with pos at the start
/// of that sequence. n = 0 is valid.
bool validateUtf8(const char* s, size_t n, size_t& pos);

// ---- whole texts (the output is appended to) --------------------------------

/// Stops at the terminator, at an invalid sequence (next at it) and behind a
/// sequence whose value has no UTF-16 form (surrogate, above 0x10FFFF).
void utf8ToUtf16(const char* s, const char*& next, std::u16string& out);

/// Converts up to the terminating 0 unit. A high surrogate without a low one
/// stops the conversion with next at it; a lone low surrogate is written as its
/// 3-byte form.
void utf16ToUtf8(const char16_t* s, const char16_t*& next, std::string& out);

/// Converts a 0-terminated array of code points; stops at the terminator and at
/// a code point without UTF-16 form, next at the stopping element.
void unicodeToUtf16(const uint32_t* s, const uint32_t*& next, std::u16string& out);
std::u16string unicodeToUtf16(const uint32_t* s, const uint32_t*& next);

// ---- encoding one code point -------------------------------------------------

/// Writes 1 to 4 bytes (buf needs room for 4), no terminator; end behind the
/// last byte. Surrogate values are written like any 3-byte value. Above
/// 0x10FFFF nothing is written and end = buf.
void unicodeToUtf8(uint32_t cp, char* buf, char*& end);
std::string unicodeToUtf8(uint32_t cp);

/// Writes one unit or a surrogate pair and then a terminating 0 (buf needs room
/// for 3 units); end points at the terminator. A surrogate value or one above
/// 0x10FFFF writes only the terminator.
void unicodeToUtf16(uint32_t cp, char16_t* buf, char16_t*& end);
std::u16string unicodeToUtf16(uint32_t cp);

// ---- character and byte positions --------------------------------------------

/// Counts into charIndex the characters that fill the first byteIndex bytes.
/// True when the count ends exactly at byteIndex or the terminator comes first;
/// false when byteIndex falls inside a character or an invalid sequence (or one
/// of value 0) comes first.
bool byteIndexToUtf8Index(const char* s, size_t byteIndex, size_t& charIndex);

/// Sets byteIndex to the byte offset of character number charIndex (or of the
/// terminator when the text is shorter). False at an invalid sequence or one of
/// value 0 before that character, byteIndex then at that sequence.
bool utf8IndexToByteIndex(const char* s, size_t charIndex, size_t& byteIndex);

} // namespace Ko
