#include "xml/TextReader.h"

#include <koUtil/Error.h>

namespace Ko::Kest::Xml {

TextReader::TextReader(const char* bytes, std::size_t size, const std::string& baseUri, const std::string& path)
    : bytes_(bytes), size_(size), baseUri_(baseUri), path_(path), fast_(bytes, size) {
    if (size > MaxSize) throw ErrorLoadFile(path);
}

TextReader::~TextReader() = default;

void TextReader::handOver() {
    const std::uint64_t delivered = fast_.numNodes();
    lib_ = std::make_unique<LibxmlReader>(bytes_, size_, baseUri_, path_);
    // The library delivers the same nodes up to there, or raises its own
    // error on the way.
    for (std::uint64_t i = 0; i < delivered; ++i)
        if (!lib_->read()) throw ErrorLoadFile(path_);
}

} // namespace Ko::Kest::Xml
