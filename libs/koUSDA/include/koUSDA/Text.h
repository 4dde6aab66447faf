// The text conventions that every USD layer of the exporters shares: the
// header lines and the formatting of numbers, vectors, quaternions, matrices
// and time codes.
//
// Every number is written in the classic notation, whatever the process's
// locale: reals with 17 significant digits ("nan", "inf", "-inf" for values
// that are not finite), integers in plain decimal. Lines end with one line
// feed.
#pragma once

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
