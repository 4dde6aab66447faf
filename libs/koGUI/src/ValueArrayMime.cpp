// Arrays of floats and doubles on the clipboard.
#include "koGUI/ValueArrayMime.h"

#include <koUtil/LocText.h>
#include <koUtil/Scan.h>
#include <koUtil/String.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>
#include <QtCore/QString>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace Ko::GUI {

// The names come in threes per element type: the bare name, "[]" for an array of any count, and
// "[%1]" where the count replaces %1, as in "Ko::float[3]". The functions below use the two array
// names of float and double.
const char* const TargetInt8 = "Ko::int8";
const char* const TargetMInt8 = "Ko::int8[]";
const char* const TargetMInt8_1 = "Ko::int8[%1]";
const char* const TargetUInt8 = "Ko::uint8";
const char* const TargetMUInt8 = "Ko::uint8[]";
const char* const TargetMUInt8_1 = "Ko::uint8[%1]";
const char* const TargetInt16 = "Ko::int16";
const char* const TargetMInt16 = "Ko::int16[]";
const char* const TargetMInt16_1 = "Ko::int16[%1]";
const char* const TargetUInt16 = "Ko::uint16";
const char* const TargetMUInt16 = "Ko::uint16[]";
const char* const TargetMUInt16_1 = "Ko::uint16[%1]";
const char* const TargetInt32 = "Ko::int32";
const char* const TargetMInt32 = "Ko::int32[]";
const char* const TargetMInt32_1 = "Ko::int32[%1]";
const char* const TargetUInt32 = "Ko::uint32";
const char* const TargetMUInt32 = "Ko::uint32[]";
const char* const TargetMUInt32_1 = "Ko::uint32[%1]";
const char* const TargetInt64 = "Ko::int64";
const char* const TargetMInt64 = "Ko::int64[]";
const char* const TargetMInt64_1 = "Ko::int64[%1]";
const char* const TargetUInt64 = "Ko::uint64";
const char* const TargetMUInt64 = "Ko::uint64[]";
const char* const TargetMUInt64_1 = "Ko::uint64[%1]";
const char* const TargetFloat = "Ko::float";
const char* const TargetMFloat = "Ko::float[]";
const char* const TargetMFloat_1 = "Ko::float[%1]";
const char* const TargetDouble = "Ko::double";
const char* const TargetMDouble = "Ko::double[]";
const char* const TargetMDouble_1 = "Ko::double[%1]";

// The raw formats are plain memory copies with no byte swapping, so on a big-endian machine the
// same format name would carry different bytes.
static_assert(std::endian::native == std::endian::little, "the raw forms are little-endian");

namespace {

/// The format name with the count in place of "%1".
QString countedFormat(const char* format, std::size_t n) { return QString::fromLatin1(Ko::compose(format, n).c_str()); }

// Offers the values in three forms: raw bytes under the uncounted name, the same bytes under the
// counted name, and tab-separated text. Three floats give 12 bytes under both "Ko::float[]" and
// "Ko::float[3]". getValues asks for the counted name and falls back to the text.
template <class T>
void addValueFormats(QMimeData& mimeData, std::size_t n, const T* values, const char* format, const char* format1) {
    // This constructor copies the bytes, so the caller's array may go away before the mime data
    // does.
    const QByteArray bytes(reinterpret_cast<const char*>(values), int(n * sizeof(T)));
    mimeData.setData(QString::fromLatin1(format), bytes);
    mimeData.setData(countedFormat(format1, n), bytes);
    std::string text;
    char buf[Ko::DoubleTextSize];
    for (std::size_t i = 0; i < n; ++i) {
        if (i) text += '\t';
        text += Ko::formatDouble17(buf, double(values[i]));
    }
    mimeData.setText(QString::fromStdString(text));
}

// getValues skips runs of these, so "1, 2" and "1,,2" both read as two values; an empty cell is
// not an error.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';'; }

// Tries the counted raw format first, then the text. The caller's array is written only when all n
// values are there; on false it is untouched.
template <class T>
bool getValues(const QMimeData& mimeData, std::size_t n, T* values, const char* format1) {
    const QString format = countedFormat(format1, n);
    // The division keeps n * sizeof(T) within int, the size type of the byte array: for double, n
    // may be at most 268435455. A larger n goes on to the text.
    if (n <= std::size_t(std::numeric_limits<int>::max()) / sizeof(T) && mimeData.hasFormat(format)) {
        const QByteArray bytes = mimeData.data(format);
        // A payload of the wrong size is no failure yet: the text may still hold the values.
        if (!bytes.isEmpty() && std::size_t(bytes.size()) == n * sizeof(T)) {
            std::memcpy(values, bytes.constData(), n * sizeof(T));
            return true;
        }
    }
    if (!mimeData.hasText()) return false;
    // Read by its length: a zero byte ends nothing.
    const QByteArray text = mimeData.text().toUtf8();
    const char* data = text.constData();
    const std::size_t size = std::size_t(text.size());
    std::vector<T> read;
    // The reserve is capped because n is only what the caller wants; the text may hold far fewer
    // values.
    read.reserve(std::min<std::size_t>(n, 1024));
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (at < size && isSeparator(data[at])) ++at;
        Ko::ScanString scan(data + at, size - at);
        double value = 0;
        // A scan that consumed nothing counts as a failure too. "1 2" read with n = 3 ends here at
        // the third value.
        if (scan.extractDouble(value) == Ko::ScanString::Fail || scan.getReadIndex() == 0) return false;
        read.push_back(T(value));
        at += scan.getReadIndex();
    }
    while (at < size && isSeparator(data[at])) ++at;
    // Left-over text means the count differs: "1 2 3" is refused for n = 2.
    if (at != size) return false;
    std::copy(read.begin(), read.end(), values);
    return true;
}

} // namespace

void addFormats(QMimeData& mimeData, std::size_t n, const float* values) {
    addValueFormats(mimeData, n, values, TargetMFloat, TargetMFloat_1);
}

void addFormats(QMimeData& mimeData, std::size_t n, const double* values) {
    addValueFormats(mimeData, n, values, TargetMDouble, TargetMDouble_1);
}

bool getFromMimeData(const QMimeData& mimeData, std::size_t n, float* values) {
    return getValues(mimeData, n, values, TargetMFloat_1);
}

bool getFromMimeData(const QMimeData& mimeData, std::size_t n, double* values) {
    return getValues(mimeData, n, values, TargetMDouble_1);
}

} // namespace Ko::GUI
