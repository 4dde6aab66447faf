// Reads a document with the fast reader and with libxml2's reader alone and
// tells where they part: the check behind the reader's tests and fuzzing.
#pragma once

#include <cstddef>
#include <string>

namespace Ko::Kest::Xml {

/// Empty when the fast reader agrees with libxml2's reader on the document:
/// every node it delivers is the library's next node (type, depth, name,
/// value, emptiness, attributes, line), and when it reads the document to
/// its end the library does too, without error. Otherwise what differs.
std::string compareReaders(const char* bytes, std::size_t size);

} // namespace Ko::Kest::Xml
