// The id bytes of the block types and the header of a trace file.
#include <koTesuSim/trace/Format.h>

#include "trace/Header.h"

#include <koUtil/Error.h>

#include <charconv>
#include <cstring>

namespace Ko::Tesu::Sim::Trace {

// Holds the id characters of the blocks and converts a version to and from the fixed-size text
// header. Both directions split the version alike, the major number in the top 8 bits and the
// minor in the low 24, so the two functions must change together.
constinit const char BlockIDs[11] = {'\0', 'I', 'D', 'O', 'T', 'M', 'X', 'S', 'P', 'B', 'F'};

namespace {

constexpr char headerPrefix[] = "Ko::Tesu::Trace V";
// Leaves out the terminating zero, so that the digits follow the 'V' directly.
constexpr std::size_t headerPrefixSize = sizeof headerPrefix - 1;

} // namespace

namespace detail {

// Version 0x01000001 gives "Ko::Tesu::Trace V1.1" and a line feed; the bytes after it stay zero.
void formatHeader(Version version, unsigned char (&header)[HeaderSize]) {
    char text[HeaderSize] = {};
    std::memcpy(text, headerPrefix, headerPrefixSize);
    char* end = text + HeaderSize - 1; // room for the line feed
    char* p = std::to_chars(text + headerPrefixSize, end, std::uint32_t(version) >> 24).ptr;
    *p++ = '.';
    p = std::to_chars(p, end, std::uint32_t(version) & 0xFFFFFF).ptr;
    *p = '\n';
    std::memcpy(header, text, HeaderSize);
}

Version parseHeader(const unsigned char (&header)[HeaderSize]) {
    if (std::memcmp(header, headerPrefix, headerPrefixSize) != 0) throw Ko::ErrorBinaryDecode(0);
    std::size_t i = headerPrefixSize;
    // Unsigned: a long run of digits wraps instead of overflowing.
    auto digits = [&](std::uint32_t& value) {
        for (; i < HeaderSize && header[i] >= '0' && header[i] <= '9'; ++i) value = value * 10 + (header[i] - '0');
        if (i == HeaderSize) throw Ko::ErrorBinaryDecode(HeaderSize);
    };
    std::uint32_t major = 0, minor = 0;
    // Returns only with `i` still inside the header, which makes the reads of header[i] below
    // valid.
    digits(major);
    // The dot may be missing: the minor number then stays 0.
    if (header[i] == '.') ++i;
    if (i == HeaderSize) throw Ko::ErrorBinaryDecode(HeaderSize);
    digits(minor);
    if (header[i] != '\n') throw Ko::ErrorBinaryDecode(i);
    const std::uint32_t version = (major << 24) + (minor & 0xFFFFFF);
    if (version != V1_0 && version != V1_1) throw Ko::ErrorBinaryDecode(i);
    return Version(version);
}

} // namespace detail

} // namespace Ko::Tesu::Sim::Trace
