// The 32-byte header of a trace file, written and parsed.
#pragma once

#include <koTesuSim/trace/Format.h>

namespace Ko::Tesu::Sim::Trace::detail {

/// "Ko::Tesu::Trace V<major>.<minor>\n" followed by zero bytes.
void formatHeader(Version version, unsigned char (&header)[HeaderSize]);

/// The version that the header names. Ko::ErrorBinaryDecode at 0 for a
/// wrong prefix, else at the byte reached (32 when the text runs to the
/// end): a version other than 1.0 and 1.1 fails at its line feed.
Version parseHeader(const unsigned char (&header)[HeaderSize]);

} // namespace Ko::Tesu::Sim::Trace::detail
