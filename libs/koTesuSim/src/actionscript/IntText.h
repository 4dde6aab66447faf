// Reading the integer literals of the action script.
#pragma once

#include <koTesuSim/actionscript/Token.h>

#include <cstdint>

namespace Ko {
class ErrorManager;
}

namespace Ko::Tesu::Sim::ActionScript {

/// The value of an integer literal without its suffix letters: base 16
/// after "0x", base 2 after "0b", else base 10 (a leading zero included).
/// A text that does not fit the type is reported at `at` ("Value ... out of
/// range") and gives false.
bool readIntText(const Token& token, const SrcRef& at, std::int32_t& value, ErrorManager& errors);
bool readIntText(const Token& token, const SrcRef& at, std::uint32_t& value, ErrorManager& errors);
bool readIntText(const Token& token, const SrcRef& at, std::int64_t& value, ErrorManager& errors);
bool readIntText(const Token& token, const SrcRef& at, std::uint64_t& value, ErrorManager& errors);

} // namespace Ko::Tesu::Sim::ActionScript
