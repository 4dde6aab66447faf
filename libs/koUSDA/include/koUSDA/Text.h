// The text conventions that every USD layer of the exporters shares: the
// header lines and the formatting of numbers, vectors, quaternions, matrices
// and time codes.
//
// Every number is written in the classic notation, whatever the process's
// locale: reals with 17 significant digits ("nan", "inf", "-inf" for values
// that are not finite), integers in plain decimal. Lines end with one line
// feed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ko {
class Time;
}

namespace Ko::USD::A {

/// Lines 1 to 5 of every layer: "#usda 1.0", "(", the doc, metersPerUnit and
/// upAxis lines.
void appendHeaderStart(std::string& out);
/// The six header lines: appendHeaderStart and ")".
void appendHeader(std::string& out);

/// Milliseconds: seconds × 1000 + nanoseconds / 1 000 000, the division
/// truncating toward zero (one time code is one millisecond).
std::int64_t toTimeCode(const Time& time);
/// toTimeCode in decimal.
std::string formatTimeCode(const Time& time);
void appendTimeCode(std::string& out, const Time& time);

/// Room that each write function below needs at `out`: more than its text,
/// as a real is formatted in place with a margin after it.
inline constexpr std::size_t TupleTextSize = 4 * (48 + 2) + 2;

/// toTimeCode in decimal at `out` (at most 20 bytes); returns the end of the
/// text. Writers of whole lines build them in one buffer with these and
/// append the line at once.
char* writeTimeCode(char* out, const Time& time);
/// The texts of appendVec3, appendVec2 and appendQuat at `out`, which has
/// room for TupleTextSize bytes; each returns the end of its text.
char* writeVec3(char* out, double x, double y, double z);
char* writeVec2(char* out, double u, double v);
char* writeQuat(char* out, double w, double x, double y, double z);

/// 17 significant digits, general notation; single-precision values are
/// widened first, so 0.1f is written with the digits of its double.
void appendReal(std::string& out, double value);
void appendInt(std::string& out, std::int64_t value);
void appendUInt(std::string& out, std::uint64_t value);

/// "(x, y, z)".
void appendVec3(std::string& out, double x, double y, double z);
/// "(u, v)".
void appendVec2(std::string& out, double u, double v);
/// "(w, x, y, z)".
void appendQuat(std::string& out, double w, double x, double y, double z);
/// A 4×4 matrix given row by row (`m[4 * row + column]`, the translation in
/// column 3), written transposed: "( (m00, m10, m20, m30), …, (m03, m13,
/// m23, m33) )", so that the last written row holds the translation.
void appendMatrix(std::string& out, const double (&m)[16]);

/// An asset path: "@" + path + "@", or USD's "@@@" + path + "@@@" when the
/// path holds an "@", each "@@@" inside it written as "\@@@". A path that
/// holds "\@@@" itself does not read back (USD's text has no escape for
/// it).
void appendAssetPath(std::string& out, const std::string& path);

/// A material's opacity: the general form with 6 significant digits
/// ("0.5", "0.333333", "1"), "nan", "inf", "-inf".
void appendOpacity(std::string& out, double value);

} // namespace Ko::USD::A
