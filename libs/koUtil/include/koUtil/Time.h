// Ko::Time: a point in time or a duration as whole seconds and nanoseconds,
// two signed 32-bit numbers of one sign, so that adding, subtracting and
// comparing need no floating point.
//
// Invariant: -1e9 < nanoseconds < 1e9, and nanoseconds never have the other
// sign than seconds (-1.5 s is -1 s and -500 000 000 ns). Seconds are 32 bits
// wide: arithmetic keeps their low 32 bits.
#pragma once

#include <cstdint>

namespace Ko {

class Time {
public:
    /// Tags that select a constructor; scoped, so that they never pass for a
    /// number of seconds.
    enum class ArgNow {};    ///< the constructor reading the clock
    enum class ArgInitMS {}; ///< the millisecond constructors
    enum class ArgInitNS {}; ///< the nanosecond constructor
    static constexpr ArgNow Now{};
    static constexpr ArgInitMS InitMS{};
    static constexpr ArgInitNS InitNS{};

    constexpr Time() = default;

    /// The current wall-clock time since 1970-01-01 00:00 UTC.
    explicit Time(ArgNow);

    /// Normalised.
    constexpr Time(int32_t s, int32_t ns) : _s(s), _ns(ns) { normalise(); }

    /// Both parts truncated toward zero and keeping the sign of the number.
    /// NaN gives 0; numbers beyond the 32-bit seconds give the nearest
    /// representable time.
    constexpr explicit Time(double s);

    constexpr Time(ArgInitMS, int32_t ms) : Time(InitMS, 0, ms) {}
    constexpr Time(ArgInitMS, int32_t s, int32_t ms) : _s(wrap(int64_t(s) + ms / 1000)), _ns((ms % 1000) * 1000000) {
        normalise();
    }
    constexpr Time(ArgInitNS, int64_t ns) : _s(wrap(ns / 1000000000)), _ns(int32_t(ns % 1000000000)) { normalise(); }

    constexpr double get() const { return double(_s) + double(_ns) * 1e-9; }
    constexpr operator double() const { return get(); }

    constexpr int32_t getS() const { return _s; }
    constexpr int32_t getNS() const { return _ns; }
    /// Milliseconds within the second (not the total).
    constexpr int32_t getMS() const { return _ns / 1000000; }
    /// Microseconds within the second (not the total).
    constexpr int32_t getUS() const { return _ns / 1000; }
    constexpr int64_t getTotalNS() const { return int64_t(_s) * 1000000000 + _ns; }

    constexpr Time operator-() const { return Time(wrap(-int64_t(_s)), -_ns); }

    constexpr Time& operator+=(const Time& o) {
        int64_t s = int64_t(_s) + o._s;
        int32_t ns = _ns + o._ns; // both below 1e9 in magnitude: no overflow
        if (ns >= 1000000000) {
            ++s;
            ns -= 1000000000;
        } else if (ns < -999999999) {
            --s;
            ns += 1000000000;
        }
        _s = wrap(s);
        _ns = ns;
        agreeSigns();
        return *this;
    }
    constexpr Time& operator-=(const Time& o) { return *this += -o; }
    constexpr Time operator+(const Time& o) const { return Time(*this) += o; }
    constexpr Time operator-(const Time& o) const { return Time(*this) -= o; }

    constexpr bool operator==(const Time& o) const { return _s == o._s && _ns == o._ns; }
    constexpr bool operator!=(const Time& o) const { return !(*this == o); }
    constexpr bool operator<(const Time& o) const { return _s < o._s || (_s == o._s && _ns < o._ns); }
    constexpr bool operator>(const Time& o) const { return o < *this; }
    constexpr bool operator<=(const Time& o) const { return !(o < *this); }
    constexpr bool operator>=(const Time& o) const { return !(*this < o); }

private:
    /// The low 32 bits as a signed number (no undefined overflow).
    static constexpr int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

    constexpr void normalise() {
        const int32_t q = _ns / 1000000000;
        _s = wrap(int64_t(_s) + q);
        _ns -= q * 1000000000;
        agreeSigns();
    }

    constexpr void agreeSigns() {
        if (_ns < 0 && _s > 0) {
            --_s;
            _ns += 1000000000;
        } else if (_ns > 0 && _s < 0) {
            ++_s;
            _ns -= 1000000000;
        }
    }

    int32_t _s = 0;
    int32_t _ns = 0;
};

constexpr Time::Time(double s) {
    if (!(s == s)) return;
    if (s >= 2147483648.0) {
        _s = INT32_MAX;
        _ns = 999999999;
        return;
    }
    if (s <= -2147483649.0) {
        _s = INT32_MIN;
        _ns = -999999999;
        return;
    }
    // |s| < 2^31 + 1: the truncation fits, and so does the fraction times 1e9.
    _s = int32_t(s);
    _ns = int32_t((s - double(_s)) * 1e9);
    normalise();
}

} // namespace Ko
