// What the value writers and readers share with Clipboard's copy and paste.
// The single-value and bool-array readers are here, not public, since only
// Clipboard::paste reads those formats (and the fuzz target, directly).
#pragma once

#include <koUtil/Bool.h>

#include <cstddef>
#include <string>
#include <vector>

class QByteArray;
class QMimeData;

namespace Ko::Kest::GUI::detail {

/// Sets `format` and the counted form of `countedFormat` to the bytes, then
/// the text.
void setArrayFormats(QMimeData& mimeData, const char* format, const char* countedFormat, std::size_t n,
                     const QByteArray& bytes, const std::string& text);
/// The values' texts joined by ", " (bools as true and false, reals with 17
/// digits).
template <class T>
std::string joinValues(std::size_t n, const T* values);
/// The text of the data as UTF-8, up to a first zero character.
std::string readText(const QMimeData& mimeData);

/// The value in the first bytes of its format; false, `value` unchanged,
/// without the format or with a shorter payload. A byte other than zero is
/// true.
bool readValue(const QMimeData& mimeData, Bool& value);
bool readValue(const QMimeData& mimeData, int& value);
bool readValue(const QMimeData& mimeData, double& value);
/// One value per byte of "Ko::Kest::bool[]"; false, `values` unchanged,
/// without that format.
bool readValues(const QMimeData& mimeData, std::vector<Bool>& values);
/// Step one of the string-array reader: "Ko::Kest::string[]" alone.
bool readStrings(const QMimeData& mimeData, std::vector<std::string>& values);

} // namespace Ko::Kest::GUI::detail
