// Text operations on byte strings (UTF-8): parsing numbers and truth values
// with an end pointer, writing numbers, case conversion, quoting with
// backslash escapes and its inverse, tokenising, trimming, the readable text
// of a duration, detecting and repairing text encodings, locale collation.
//
// Numbers are read and written in the classic C notation whatever the
// current locale says; character classes are ASCII only. Parsers never raise:
// the end pointer tells how far the text was a number, and stays at the start
// of the text when nothing could be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ko {

class Time;

/// Encoding of a byte text.
enum Encode : int {
    EncodeAuto = 0, ///< find out with guessEncode
    EncodeASCII = 1,
    EncodeLocale = 2, ///< the multibyte code page of the C library's current locale
    EncodeUTF8 = 3,
};

// ---- parsing ---------------------------------------------------------------------

/// Integers: white space, a sign (signed forms only), digits of the base (2 to
/// 36; base 0 takes "0x"/"0X" before a hexadecimal digit as base 16, another
/// leading 0 as base 8, else base 10). Reading stops before the digit that
/// would exceed the type's range; the value read up to there is returned. *end
/// (when end is not null) is after the last digit taken, or at the start of
/// the text when none was.
int strToI(const char* text, const char** end = nullptr, int base = 10);
int64_t strToI64(const char* text, const char** end = nullptr, int base = 10);
unsigned int strToU(const char* text, const char** end = nullptr, int base = 10);
uint64_t strToU64(const char* text, const char** end = nullptr, int base = 10);

/// Reals: white space, a sign, then "inf"/"infinity" or "nan" in any case, or
/// digits with an optional point and fraction, then optionally "e" or "E",
/// white space, a sign and digits. The value is the correctly rounded nearest
/// number of the type (overflow gives infinity, underflow zero); NaN carries
/// no sign. *end is after the last character taken, or at the start (result 0).
float strToF(const char* text, const char** end = nullptr);
double strToD(const char* text, const char** end = nullptr);

/// "0"/"1" not followed by a digit, "false"/"no"/"true"/"yes" in any case not
/// followed by a letter, after white space. Anything else is false with *end
/// at the start.
bool strToB(const char* text, const char** end = nullptr);

// ---- formatting ------------------------------------------------------------------

/// Digits in the base (2 to 36, capital letters above 9), "-" before a negative
/// value. With a width, the fill character pads the digits on the left (one
/// place less for a negative value) and the sign stands before the fill.
std::string intToStr(int value, unsigned int base = 10);
std::string intToStr(int value, unsigned int base, unsigned int width, char fill);
std::string uintToStr(unsigned int value, unsigned int base = 10);
std::string uintToStr(unsigned int value, unsigned int base, unsigned int width, char fill);
std::string int64ToStr(int64_t value, unsigned int base = 10);
std::string int64ToStr(int64_t value, unsigned int base, unsigned int width, char fill);
std::string uint64ToStr(uint64_t value, unsigned int base = 10);
std::string uint64ToStr(uint64_t value, unsigned int base, unsigned int width, char fill);

/// "nan", "inf", "-inf"; otherwise precision 0 writes 17 significant digits
/// (as %.17g, so the text reads back bit-exact), precision 1 to 20 (more
/// counts as 20) that many digits after the point, fixed (%.*f) or scientific
/// (%.*e).
std::string doubleToStr(double value, unsigned int precision = 0, bool scientific = false);

/// Room for the text of formatDouble17.
inline constexpr std::size_t DoubleTextSize = 48;

/// doubleToStr(value) without allocating: 17 significant digits in the
/// general notation ("%.17g"), "nan", "inf", "-inf". The text is in buf, or
/// a literal for the special values.
std::string_view formatDouble17(char (&buf)[DoubleTextSize], double value);
/// The text of formatDouble17 written at `out`, which has room for
/// DoubleTextSize characters (bytes past the text may be overwritten);
/// returns its length.
std::size_t writeDouble17(char* out, double value);

/// "nan", "inf", "-inf"; otherwise doubleToStr of the widened value with "f"
/// appended, or ".0f" when the text has no point or exponent (2 gives 2.0f).
std::string floatToStr(float value, unsigned int precision = 0, bool scientific = false);

// ---- case, quoting, tokens ------------------------------------------------------------

/// ASCII letters only.
void toLower(std::string& text);
void toUpper(std::string& text);

/// Encloses the text in quote (none when quote is 0) and writes control
/// characters, backslash, the quote and every byte from 0x80 as backslash
/// escapes (\a \b \t \n \v \r, else three octal digits): the output is ASCII.
/// The form with a length writes exactly that many bytes, NUL included.
std::string quoteStr(const char* text, char quote);
std::string quoteStr(const char* text, size_t length, char quote);

/// Removes enclosing ' or " quotes and replaces backslash escapes (\a \b \f
/// \n \r \t \v, octal, \x hex, \u and \U code points as UTF-8, any other
/// character stands for itself). The inverse of quoteStr.
std::string unquoteStr(const char* text);
std::string unquoteStr(const char* text, size_t length);
std::string unquoteStr(const std::string& text);

/// Puts a backslash before every character of text that occurs in chars.
std::string escapeStr(std::string text, const char* chars);

/// Appends the non-empty pieces of text between delimiters to tokens (runs of
/// delimiters count as one). An empty delimiter set gives the text as one
/// token.
void strTok(const std::string& text, char delim, std::vector<std::string>& tokens);
void strTok(const std::string& text, const char* delims, std::vector<std::string>& tokens);
void strTok(const std::string& text, const std::string& delims, std::vector<std::string>& tokens);

/// Removes the leading (trailing) characters that occur in chars.
void trimLeft(std::string& text, const std::string& chars);
void trimRight(std::string& text, const std::string& chars);

/// The readable, translated text of a duration: "1 days, 1 hrs, 1 min, 1 s",
/// "1 hrs, 0 min, 5 s", "1 min, 0 s" or "59.5 s".
std::string niceTime(const Time& duration);

// ---- encodings ------------------------------------------------------------------------

/// EncodeASCII for a text without bytes from 0x80 (or empty), EncodeUTF8 when
/// every sequence has a UTF-8 shape, else EncodeLocale.
Encode guessEncode(const unsigned char* text);

/// The UTF-8 byte-order mark, which some editors put before a text.
inline constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

/// Removes one byte-order mark from the start of `text`; true when there was
/// one. A mark anywhere else is left as it stands.
bool dropUtf8Bom(std::string& text);

/// Removes a leading byte-order mark and replaces every byte that does not
/// belong to well-formed UTF-8 (overlong forms, surrogates, values above
/// 0x10FFFF and NUL bytes included) by replacement.
void fixUTF8(std::string& text, char replacement);

/// Converts text of the encoding into UTF-8. EncodeASCII: appends to out with
/// every byte from 0x80 turned into "?". EncodeLocale and EncodeUTF8: out
/// becomes the converted text, repaired with "?" by fixUTF8.
void strToUTF8(const char* text, Encode encode, std::string& out);

/// Converts text (up to its first NUL byte) from the multibyte encoding of the
/// C library's current locale into UTF-8. Never raises for bad text: each
/// byte the locale cannot convert becomes "?".
std::string localeToUtf8(const std::string& text);

/// Counts the UTF-8 sequences (checked by shape) up to the terminator or the
/// first malformed sequence, end where counting stopped. The counted form
/// stops before a sequence that would reach past length.
size_t getNumUTF8Chars(const char* text, const char*& end);
size_t getNumUTF8Chars(const char* text, size_t length, const char*& end);

/// The sign of the current locale's collation of the two UTF-8 texts.
int utf8Collate(const char* a, const char* b);

} // namespace Ko
