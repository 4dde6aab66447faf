#include <koUSDA/Text.h>

#include <koUtil/String.h>
#include <koUtil/Time.h>

#include <charconv>
#include <cmath>
#include <initializer_list>

namespace Ko::USD::A {

void appendHeaderStart(std::string& out) {
    out +=
        "#usda 1.0\n"
        "(\n"
        "  doc = \"Ko::Tesu::Sim::Trace::USD::Exporter\"\n"
        "  metersPerUnit = 1\n"
        "  upAxis = \"Z\"\n";
}

void appendHeader(std::string& out) {
    appendHeaderStart(out);
    out += ")\n";
}

std::int64_t toTimeCode(const Time& time) {
    return std::int64_t(time.getS()) * 1000 + std::int64_t(time.getNS()) / 1000000;
}

std::string formatTimeCode(const Time& time) {
    std::string text;
    appendTimeCode(text, time);
    return text;
}

char* writeTimeCode(char* out, const Time& time) { return std::to_chars(out, out + 20, toTimeCode(time)).ptr; }

void appendTimeCode(std::string& out, const Time& time) { appendInt(out, toTimeCode(time)); }

namespace {

/// Appends the text made in `buf` up to `end` by its length: the string's
/// append of a pointer pair goes through its general replace, which costs
/// more than a number's text.
void appendMade(std::string& out, const char* buf, const char* end) {
    out.append(buf, static_cast<std::size_t>(end - buf));
}

} // namespace

void appendReal(std::string& out, double value) {
    char buf[DoubleTextSize];
    out.append(buf, writeDouble17(buf, value));
}

void appendInt(std::string& out, std::int64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    appendMade(out, buf, res.ptr);
}

void appendUInt(std::string& out, std::uint64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    appendMade(out, buf, res.ptr);
}

// Four reals of at most 24 characters with their separators, and the margin
// of the last one.
static_assert(TupleTextSize >= 1 + 3 * (24 + 2) + DoubleTextSize + 1);

namespace {

// "(a, b, …)" of the values given, written at `out`. Each real may write
// DoubleTextSize bytes past its start, so the room is that of TupleTextSize.
char* writeTuple(char* out, std::initializer_list<double> values) {
    *out++ = '(';
    bool first = true;
    for (double value : values) {
        if (!first) {
            out[0] = ',';
            out[1] = ' ';
            out += 2;
        }
        first = false;
        out += writeDouble17(out, value);
    }
    *out++ = ')';
    return out;
}

} // namespace

char* writeVec3(char* out, double x, double y, double z) { return writeTuple(out, {x, y, z}); }

char* writeVec2(char* out, double u, double v) { return writeTuple(out, {u, v}); }

char* writeQuat(char* out, double w, double x, double y, double z) { return writeTuple(out, {w, x, y, z}); }

// A tuple goes into the string whole: one append instead of one per number
// and separator.
void appendVec3(std::string& out, double x, double y, double z) {
    char buf[TupleTextSize];
    appendMade(out, buf, writeVec3(buf, x, y, z));
}

void appendVec2(std::string& out, double u, double v) {
    char buf[TupleTextSize];
    appendMade(out, buf, writeVec2(buf, u, v));
}

void appendQuat(std::string& out, double w, double x, double y, double z) {
    char buf[TupleTextSize];
    appendMade(out, buf, writeQuat(buf, w, x, y, z));
}

void appendMatrix(std::string& out, const double (&m)[16]) {
    char buf[4 * TupleTextSize + 4];
    char* p = buf;
    *p++ = '(';
    *p++ = ' ';
    for (int column = 0; column < 4; ++column) {
        if (column != 0) {
            *p++ = ',';
            *p++ = ' ';
        }
        p = writeTuple(p, {m[column], m[4 + column], m[8 + column], m[12 + column]});
    }
    *p++ = ' ';
    *p++ = ')';
    appendMade(out, buf, p);
}

void appendAssetPath(std::string& out, const std::string& path) {
    if (path.find('@') == std::string::npos) {
        out += '@';
        out += path;
        out += '@';
        return;
    }
    // Readers take up to two '@' before the closing "@@@" as part of the
    // path, so a path may end in '@'; a "@@@" inside would close it early.
    out += "@@@";
    std::size_t from = 0;
    for (std::size_t at = path.find("@@@"); at != std::string::npos; at = path.find("@@@", from)) {
        out.append(path, from, at - from);
        out += "\\@@@";
        from = at + 3;
    }
    out.append(path, from, std::string::npos);
    out += "@@@";
}

void appendOpacity(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    appendMade(out, buf, res.ptr);
}

} // namespace Ko::USD::A
