// The errors of the image library and its exported message texts.
#pragma once

#include <koUtil/Error.h>

#include <string>

namespace Ko::Image {

extern const char* const _ErrorNoImporter;    //!< "No matching importer available!"
extern const char* const _ErrorNoExporter;    //!< "No matching exporter available!"
extern const char* const _ErrorWrongFormat_1; //!< "Wrong or non-supported format!\n%1"

/// Base of the errors of the image library; adds nothing to Ko::Error.
struct Error : Ko::Error {
    Error() = default;
    explicit Error(const std::string& aText) : Ko::Error(aText) {}
    Error(const Error&) = default;
};

} // namespace Ko::Image
