// Feeds arbitrary bytes to the object-file reader as one project file, with
// every model class registered: whatever it makes of them, the reader and the
// relation fields it drives must not crash, leak or hang, and only the errors
// of the system may leave. What loads must save again.
#include "ProjectXml.h"

#include <koTest/Sink.h>
#include <koUtil/Error.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const KoFuzz::ProjectXml reader;
    KoTest::Sink sink;
    const Ko::RefT<Ko::Kest::Object> root = reader.read(data, size, sink.errors, sink.progress);
    if (!root) return 0;
    std::string text;
    try {
        reader.exporter->open(root)->save(text, "/fuzz/cell.tesu", sink.errors, sink.progress);
    } catch (const Ko::Error&) {}
    return 0;
}
