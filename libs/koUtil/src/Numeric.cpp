#include <koUtil/Numeric.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Ko {

namespace {

template <class T>
T pythagorasT(T a, T b) {
    const T A = std::fabs(a);
    const T B = std::fabs(b);
    if (A > B) {
        const T r = B / A;
        return A * std::sqrt(T(1) + r * r);
    }
    if (B == T(0)) return T(0);
    const T r = A / B;
    return B * std::sqrt(T(1) + r * r);
}

template <class T>
bool solveTriangleT(T a, T b, T c, T* alpha, T* beta, T* gamma) {
    if (c > a + b || b > a + c || a > b + c) return false;
    // For a (nearly) degenerate triangle rounding can push a cosine just
    // past ±1, where the arc cosine would give NaN instead of 0 or π.
    auto angle = [](T cosine) { return std::acos(std::clamp(cosine, T(-1), T(1))); };
    T be = 0;
    T ga = 0;
    if (alpha || beta) be = angle((a * a + c * c - b * b) / (T(2) * a * c));
    if (alpha || gamma) ga = angle((a * a + b * b - c * c) / (T(2) * a * b));
    if (alpha) *alpha = static_cast<T>(Pi) - be - ga;
    if (beta) *beta = be;
    if (gamma) *gamma = ga;
    return true;
}

} // namespace

float pythagoras(float a, float b) { return pythagorasT(a, b); }
double pythagoras(double a, double b) { return pythagorasT(a, b); }

bool solveTriangle(float a, float b, float c, float* alpha, float* beta, float* gamma) {
    return solveTriangleT(a, b, c, alpha, beta, gamma);
}
bool solveTriangle(double a, double b, double c, double* alpha, double* beta, double* gamma) {
    return solveTriangleT(a, b, c, alpha, beta, gamma);
}

bool isPower2(std::int32_t n) {
    if (n < 1) return false;
    while ((n & 1) == 0) n >>= 1;
    return n == 1;
}

std::int32_t ceilPower2(std::int32_t n) {
    if (n == 0) return 0;
    // Doubling is done unsigned: past 2^30 the power wraps through the sign
    // bit to 0, which is the defined answer for values that have no power.
    std::uint32_t p = 1;
    for (int i = 0; i < 32 && n > static_cast<std::int32_t>(p); ++i) p <<= 1;
    return static_cast<std::int32_t>(p);
}

double niceNumber(double x, bool nearest) {
    if (std::isnan(x) || std::isinf(x)) return x > 0 || std::isnan(x) ? x : 0.0;
    if (x <= 0) return 0.0;
    // The exponent stays a double: no conversion to an integer type that
    // could be out of range.
    const double e = std::floor(std::log10(x));
    const double scale = std::pow(10.0, e);
    const double f = x / scale;
    double nice;
    if (nearest) {
        nice = f < 1.5 ? 1.0 : f < 3.0 ? 2.0 : f < 7.0 ? 5.0 : 10.0;
    } else {
        nice = f <= 1.0 ? 1.0 : f <= 2.0 ? 2.0 : f <= 5.0 ? 5.0 : 10.0;
    }
    return nice * scale;
}

std::string intToLatin(std::uint32_t n) {
    if (n >= 4000) {
        char buf[16];
        auto res = std::to_chars(buf, buf + sizeof buf, n);
        return std::string(buf, res.ptr);
    }
    static const char* const thousands[] = {"", "m", "mm", "mmm"};
    static const char* const hundreds[] = {"", "c", "cc", "ccc", "cd", "d", "dc", "dcc", "dccc", "cm"};
    static const char* const tens[] = {"", "x", "xx", "xxx", "xl", "l", "lx", "lxx", "lxxx", "xc"};
    static const char* const units[] = {"", "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix"};
    std::string s = thousands[n / 1000];
    s += hundreds[(n % 1000) / 100];
    s += tens[(n % 100) / 10];
    s += units[n % 10];
    return s;
}

std::string intToAlpha(std::uint32_t n) {
    std::string s;
    if (n == 0) return s;
    std::uint32_t v = n - 1;
    do {
        s += static_cast<char>('a' + v % 26);
        v /= 26;
    } while (v != 0);
    std::reverse(s.begin(), s.end());
    return s;
}

} // namespace Ko
