// The exceptions offered for OpenGL failures. The library's own code throws
// neither: the techniques report into an error manager.
#pragma once

#include <koUtil/Error.h>

#include <cstdint>
#include <string>

namespace Ko::GL {

/// A failed OpenGL call.
struct Error : Ko::Error {
    Error() = default;
    explicit Error(const std::string& aText) : Ko::Error(aText) {}
    /// The text, a line break and the text of the error or status code
    /// (getErrorText).
    Error(const std::string& aText, std::uint32_t code);
    Error(const Error&) = default;
};

/// An OpenGL function that the driver did not deliver: "Failed to bind
/// OpenGL function <name>!" and "  Graphics driver problem?" on a second line.
struct ErrorInit : Error {
    explicit ErrorInit(const char* function);
    ErrorInit(const ErrorInit&) = default;
};

} // namespace Ko::GL
