// Clipboard formats of field values: writers of the array forms and all
// readers.
#include <koKestGUI/ValueMimeData.h>

#include "ValueMimeDetail.h"

#include <koUtil/Binary.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/String.h>
#include <koUtil/Unicode.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>
#include <QtCore/QString>

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

namespace Ko::Kest::GUI {

// Puts field values into a QMimeData as raw bytes under type-named formats, with readable text
// beside them, and turns such data back into values. An array writer builds one payload, stores it
// under both the plain "[]" name and a name carrying the element count, then adds the text. The
// readers look up the plain names alone, so the element count comes from the payload, not from the
// format name. Numbers travel in the machine's own byte order and width, so writer and reader must
// agree on the element size. Only the string array falls back to the text when its own format is
// absent.
const char* const TargetBool = "Ko::Kest::bool";
const char* const TargetInt = "Ko::Kest::int";
const char* const TargetReal = "Ko::Kest::real";
const char* const TargetMBool = "Ko::Kest::bool[]";
const char* const TargetMBool_1 = "Ko::Kest::bool[%1]";
const char* const TargetMInt = "Ko::Kest::int[]";
const char* const TargetMInt_1 = "Ko::Kest::int[%1]";
const char* const TargetMReal = "Ko::Kest::real[]";
const char* const TargetMReal_1 = "Ko::Kest::real[%1]";
const char* const TargetMString = "Ko::Kest::string[]";
const char* const TargetMString_1 = "Ko::Kest::string[%1]";
const char* const TargetMatrix4x4D = "Ko::Matrix4x4D";

namespace {

QByteArray rawBytes(const void* data, std::size_t size) {
    // The constructor copies the bytes, so callers may pass a local buffer. The size has to fit in
    // an int.
    return QByteArray(static_cast<const char*>(data), int(size));
}

/// Each string followed by a line feed; false when a string is not valid
/// UTF-8 over its whole length.
bool stringsText(std::size_t n, const std::string* values, std::string& text) {
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t bad = 0;
        // On failure text already holds the strings before the bad one, so the caller must not use
        // it.
        if (!validateUtf8(values[i].data(), values[i].size(), bad)) return false;
        text += values[i];
        // The last string gets its line feed too: "a" and "b" give "a\nb\n".
        text += '\n';
    }
    return true;
}

/// Reads one value from the first bytes of `format`.
template <class T>
bool readRaw(const QMimeData& mimeData, const char* format, T& value) {
    if (!mimeData.hasFormat(format)) return false;
    const QByteArray bytes = mimeData.data(format);
    // A longer payload is accepted and its extra bytes are ignored.
    if (std::size_t(bytes.size()) < sizeof(T)) return false;
    // Copied rather than cast, because the byte array promises no alignment for T.
    std::memcpy(&value, bytes.constData(), sizeof(T));
    return true;
}

/// One value per whole sizeof(T) bytes of `format`.
template <class T>
bool readRawArray(const QMimeData& mimeData, const char* format, std::vector<T>& values) {
    if (!mimeData.hasFormat(format)) return false;
    const QByteArray bytes = mimeData.data(format);
    // The division drops an incomplete last element: 10 bytes read as 4-byte integers give 2
    // values.
    const std::size_t n = std::size_t(bytes.size()) / sizeof(T);
    values.resize(n);
    // An empty vector may return a null pointer, which memcpy must not get even for zero bytes.
    if (n) std::memcpy(values.data(), bytes.constData(), n * sizeof(T));
    return true;
}

} // namespace

namespace detail {

std::string readText(const QMimeData& mimeData) {
    const QByteArray utf8 = mimeData.text().toUtf8();
    // QByteArray keeps a terminating zero behind its data, so strlen stops even when the text
    // contains none.
    return std::string(utf8.constData(), std::strlen(utf8.constData()));
}

void setArrayFormats(QMimeData& mimeData, const char* format, const char* countedFormat, std::size_t n,
                     const QByteArray& bytes, const std::string& text) {
    mimeData.setData(format, bytes);
    mimeData.setData(QString::fromStdString(compose(countedFormat, n)), bytes);
    mimeData.setText(QString::fromUtf8(text.data(), int(text.size())));
}

template <class T>
std::string joinValues(std::size_t n, const T* values) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) text += ", ";
        if constexpr (std::is_same_v<T, Bool>)
            text += values[i] ? "true" : "false";
        else if constexpr (std::is_same_v<T, int>)
            text += intToStr(values[i]);
        else
            text += doubleToStr(values[i], 0, false);
    }
    return text;
}

// The template body is visible only here, so an element type without an instantiation below fails
// to link.
template std::string joinValues(std::size_t, const Bool*);
template std::string joinValues(std::size_t, const int*);
template std::string joinValues(std::size_t, const double*);

bool readValue(const QMimeData& mimeData, Bool& value) {
    // Read as a plain byte first, so that a payload byte such as 2 becomes true instead of being
    // copied into a Bool unchecked.
    std::uint8_t byte;
    if (!readRaw(mimeData, TargetBool, byte)) return false;
    value = Bool(byte != 0);
    return true;
}

bool readValue(const QMimeData& mimeData, int& value) {
    std::int32_t v;
    if (!readRaw(mimeData, TargetInt, v)) return false;
    value = v;
    return true;
}

bool readValue(const QMimeData& mimeData, double& value) { return readRaw(mimeData, TargetReal, value); }

bool readValues(const QMimeData& mimeData, std::vector<Bool>& values) {
    std::vector<std::uint8_t> bytes;
    if (!readRawArray(mimeData, TargetMBool, bytes)) return false;
    values.resize(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) values[i] = Bool(bytes[i] != 0);
    return true;
}

bool readStrings(const QMimeData& mimeData, std::vector<std::string>& values) {
    if (!mimeData.hasFormat(TargetMString)) return false;
    const QByteArray payload = mimeData.data(TargetMString);
    const std::vector<unsigned char> bytes(payload.begin(), payload.end());
    // Cleared before decoding: when a later record is damaged, the result is false and values
    // keeps the strings read up to there.
    values.clear();
    try {
        std::uint64_t offset = 0;
        while (offset < bytes.size()) {
            std::uint64_t length = 0;
            // Moves offset from the length to the string's first byte. The check below subtracts
            // instead of adding offset and length, since a huge decoded length could wrap the
            // 64-bit sum and pass.
            offset = Binary::decodeCompr(bytes, offset, length);
            // Tested before anything is allocated for the length.
            if (length > bytes.size() - offset) return false;
            values.emplace_back(reinterpret_cast<const char*>(bytes.data() + offset), std::size_t(length));
            offset += length;
        }
    } catch (const ErrorBinaryDecode&) {
        return false;
    }
    return true;
}

} // namespace detail

QMimeData* createMimeData(std::size_t n, const int* values) {
    auto mimeData = std::make_unique<QMimeData>();
    // The copy fixes each element at 4 bytes, matching the size passed below and the int32_t
    // elements the reader expects.
    std::vector<std::int32_t> raw(values, values + n);
    detail::setArrayFormats(*mimeData, TargetMInt, TargetMInt_1, n, rawBytes(raw.data(), n * 4),
                            detail::joinValues(n, values));
    // Ownership passes to the caller; until here the unique_ptr frees the object if a step throws.
    return mimeData.release();
}

QMimeData* createMimeData(std::size_t n, const double* values) {
    auto mimeData = std::make_unique<QMimeData>();
    detail::setArrayFormats(*mimeData, TargetMReal, TargetMReal_1, n, rawBytes(values, n * 8),
                            detail::joinValues(n, values));
    return mimeData.release();
}

QMimeData* createMimeData(std::size_t n, const std::string* values) {
    auto mimeData = std::make_unique<QMimeData>();
    std::vector<unsigned char> payload;
    for (std::size_t i = 0; i < n; ++i) {
        // The length prefix lets a string hold zeros, line feeds or invalid UTF-8 and come back
        // whole, while in the text form "a\nb" would return as two strings.
        Binary::encodeCompr(payload, std::uint64_t(values[i].size()));
        payload.insert(payload.end(), values[i].begin(), values[i].end());
    }
    const QByteArray bytes = rawBytes(payload.data(), payload.size());
    mimeData->setData(TargetMString, bytes);
    mimeData->setData(QString::fromStdString(compose(TargetMString_1, n)), bytes);
    // No text unless every string is valid UTF-8.
    std::string text;
    if (stringsText(n, values, text)) mimeData->setText(QString::fromUtf8(text.data(), int(text.size())));
    return mimeData.release();
}

bool getFromMimeData(const QMimeData& mimeData, std::vector<int>& values) {
    std::vector<std::int32_t> raw;
    if (!readRawArray(mimeData, TargetMInt, raw)) return false;
    values.assign(raw.begin(), raw.end());
    return true;
}

bool getFromMimeData(const QMimeData& mimeData, std::vector<double>& values) {
    return readRawArray(mimeData, TargetMReal, values);
}

bool getFromMimeData(const QMimeData& mimeData, std::vector<std::string>& values) {
    // If the format is present its result is final: a damaged payload gives false and the text is
    // not tried.
    if (mimeData.hasFormat(TargetMString)) return detail::readStrings(mimeData, values);
    if (!mimeData.hasText()) return false;
    const std::string text = detail::readText(mimeData);
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    // Cuts the text at line feeds, skipping empty lines and dropping a carriage return at a line's
    // end: "a\r\n\nb\n" gives "a" and "b".
    while (pos < text.size()) {
        if (text[pos] == '\n') {
            ++pos;
            continue;
        }
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(pos, end - pos);
        if (!piece.empty() && piece.back() == '\r') piece.pop_back();
        pieces.push_back(std::move(piece));
        // Stays on the line feed, which the next round skips, or reaches the end of the text and
        // ends the loop.
        pos = end;
    }
    // Text without any piece still succeeds and leaves values empty.
    values = std::move(pieces);
    return true;
}

} // namespace Ko::Kest::GUI
