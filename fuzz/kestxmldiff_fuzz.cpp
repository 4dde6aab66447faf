// Reads arbitrary bytes with the fast XML reader of the object files and with
// libxml2's reader alone: wherever the fast reader delivers a node, it must be
// the library's, and a document it reads to the end the library must accept.
#include "xml/ReaderCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string diff = Ko::Kest::Xml::compareReaders(reinterpret_cast<const char*>(data), size);
    if (!diff.empty()) {
        std::fprintf(stderr, "%s\n", diff.substr(0, 2000).c_str());
        std::abort();
    }
    return 0;
}
