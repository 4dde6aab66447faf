// The scanner's buffer over the parser's stream.
#pragma once

#include <koTesuSim/actionscript/Parser.h>

#include <cstddef>
#include <iosfwd>
#include <string>

namespace Ko::Tesu::Sim::ActionScript {

struct Parser::ScanState {
    /// The most bytes one read asks for.
    static constexpr std::size_t ChunkSize = 8192;

    /// Bytes the stream held when measured that are not yet read, when
    /// known: a short text asks for no more, so that it does not allocate
    /// and clear a whole chunk, twice.
    static constexpr std::size_t Unknown = std::size_t(-1);

    std::string buf; //!< from the current token's start on, once it has been compacted
    std::size_t pos = 0;
    std::size_t left = Unknown;
    bool eof = false;

    /// Drops what was consumed and appends one read; 0 at the end, and
    /// without a stream.
    int fill(std::istream* in);
};

} // namespace Ko::Tesu::Sim::ActionScript
