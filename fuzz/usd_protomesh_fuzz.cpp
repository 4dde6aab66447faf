// Meshes of the USD export from arbitrary prototype buffers, as a trace's
// data file may hold them: a vertex type, a vertex buffer and a triangle
// index buffer. writeMesh writes a mesh or refuses an index outside the
// vertex buffer with Ko::ErrorOutOfRange; it never reads out of bounds.
#include "FuzzBytes.h"

#include <koTesuSimTraceUSD/ProtoWriter.h>

#include <koUtil/Error.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    koFuzz::ByteReader in{data, size};
    const auto type = static_cast<Ko::Tesu::Vertex::Type>(in.take<std::uint8_t>() & 7u);
    const std::size_t numFloats = in.take<std::uint8_t>();
    std::vector<float> vertices(numFloats);
    for (float& v : vertices) {
        // Small integers make equal positions likely, so points get shared.
        const auto raw = in.take<std::uint8_t>();
        v = raw < 0xf0 ? float(raw % 4) : in.take<float>();
    }
    std::vector<unsigned> indices;
    while (in.size > 0) {
        const auto raw = in.take<std::uint8_t>();
        indices.push_back(raw < 0xf0 ? raw % 16u : in.take<std::uint32_t>());
    }
    std::string out;
    try {
        Ko::Tesu::Sim::Trace::USD::ProtoWriter::writeMesh(out, 0, "/BodyProto/mtl_1", type, vertices, indices);
    } catch (const Ko::ErrorOutOfRange&) {
        if (!out.empty()) std::abort(); // a refused mesh appends nothing
        return 0;
    }
    if ((indices.size() >= 3) != !out.empty()) std::abort();
    return 0;
}
