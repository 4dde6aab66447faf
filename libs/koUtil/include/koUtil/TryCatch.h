// Ko::tryCatch: the catch-all around the top-level actions of command-line
// tools.
#pragma once

#include <functional>
#include <string_view>

namespace Ko {

/// Calls f and returns true when it returns. When it raises, writes to the
/// standard error stream
///   "ERROR: <title>:\n  Unhandled exception catched!\n  <message>\n"
/// (the full text of a Ko::Error, the message of a standard exception) or,
/// for anything else, "ERROR: <title>:\n  Unhandled unknown exception
/// catched!\n", and returns false. An empty f counts as raising
/// std::bad_function_call. Nothing leaves this function; f is destroyed
/// before it returns.
bool tryCatch(std::string_view title, std::function<void()> f) noexcept;

} // namespace Ko
