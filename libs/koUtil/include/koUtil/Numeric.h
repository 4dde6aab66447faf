// Numeric constants and small numeric functions shared by every library.
#pragma once

#include <cstdint>
#include <string>

namespace Ko {

/// Mathematical and unit constants: each is the value of its type nearest to
/// the exact number (written out with enough digits for the compiler to round
/// correctly, not computed from other rounded constants).
inline constexpr double Pi = 3.14159265358979323846264338327950288;
inline constexpr float Pif = 3.14159265358979323846264338327950288f;
inline constexpr double SqrPi = 9.86960440108935861883449099987615114;
inline constexpr float SqrPif = 9.86960440108935861883449099987615114f;
inline constexpr double Sqrt2 = 1.41421356237309504880168872420969808;
inline constexpr float Sqrt2f = 1.41421356237309504880168872420969808f;
inline constexpr double Sqrt3 = 1.73205080756887729352744634150587237;
inline constexpr float Sqrt3f = 1.73205080756887729352744634150587237f;
inline constexpr double DegToRad = 0.0174532925199432957692369076848861271;
inline constexpr float DegToRadf = 0.0174532925199432957692369076848861271f;
inline constexpr double RadToDeg = 57.2957795130823208767981548141051703;
inline constexpr float RadToDegf = 57.2957795130823208767981548141051703f;
inline constexpr double InchToM = 0.0254; //!< metres per inch
inline constexpr float InchToMf = 0.0254f;
inline constexpr double MToInch = 39.3700787401574803149606299212598425; //!< inches per metre
inline constexpr float MToInchf = 39.3700787401574803149606299212598425f;

/// √(a² + b²) without forming the square of a large value, so the result does
/// not overflow while it is representable.
float pythagoras(float a, float b);
double pythagoras(double a, double b);

/// The angles (in radians) opposite the sides a, b and c of a triangle; each
/// output pointer may be null. Returns false and writes nothing when one side
/// is longer than the sum of the other two; a degenerate triangle (one side
/// equal to that sum) is accepted.
bool solveTriangle(float a, float b, float c, float* alpha, float* beta, float* gamma);
bool solveTriangle(double a, double b, double c, double* alpha, double* beta, double* gamma);

/// True for 1, 2, 4, ... (never for 0 or negative values).
bool isPower2(std::int32_t n);

/// The smallest power of two not below n: 0 for 0, 1 for every n up to 1,
/// and 0 for n above 2^30 (the next power does not fit).
std::int32_t ceilPower2(std::int32_t n);

/// A "nice" number (1, 2, 5 or 10 times a power of ten) near x: the nearest
/// one with `nearest`, else the smallest one not below x. Axis scales use it.
/// Values without a logarithm give defined results: 0 for x ≤ 0, x itself
/// for NaN and +∞.
double niceNumber(double x, bool nearest);

/// n in lower-case Roman numerals ("mcmxciv"); "" for 0, decimal digits from
/// 4000 on.
std::string intToLatin(std::uint32_t n);

/// n as list letters: "" for 0, then "a" .. "z", "aa" is never made: 27 is
/// "ba" (base 26 over n - 1).
std::string intToAlpha(std::uint32_t n);

} // namespace Ko
