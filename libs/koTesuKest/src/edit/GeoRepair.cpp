/*
 * Rebuilds a prototype's geometry from a record of its defects: buffers of vertex types marked
 * missing go first, then index buffers of the damaged kinds are compacted primitive by primitive.
 * The changes stay in the returned manager, which is not committed here.
 */
#include <koTesuKest/edit/GeoRepair.h>

#include <vector>

namespace Ko::Tesu::Kest {

// True tells the caller that no index is left and the entry can go; a missing or empty buffer
// answers the same.
bool repairIndexBuffer(BufferT<unsigned>& indices, const BufferT<float>& vertices, Vertex::Type vertexType,
                       unsigned primType) {
    if (!indices) return true;
    std::vector<unsigned> list = indices.get();
    if (list.empty()) return true;
    const std::size_t numVtcs = vertices ? vertices.get().size() / Vertex::getSize(vertexType) : 0;
    const std::size_t g = primType + 1;
    std::size_t w = 0, r = 0;
    while (r < list.size()) {
        if (list[r] < numVtcs) {
            list[w++] = list[r++];
        } else {
            // Drop the whole primitive: what was written of it, and the rest
            // of its group in the input.
            w -= w % g;
            // For triangles, 5 vertices and the indices 0 1 9 2 3 4, the 9 is met at r = 2, w = 2:
            // w falls back to 0 and r goes on to 3, so 2 3 4 is what remains.
            r += g - r % g;
        }
    }
    const std::size_t read = list.size();
    list.resize(w);
    // When nothing was dropped the old buffer stays, and no equal copy is made.
    if (w != 0 && w < read) indices = BufferT<unsigned>(std::move(list));
    return w == 0;
}

std::unique_ptr<BodyProto::GeoManager> repairGeo(BodyProto& proto, const GeoDefects& defects) {
    auto geo = std::make_unique<BodyProto::GeoManager>(proto, std::string());
    if (defects.numMissing != 0)
        for (unsigned t = 0; t < Vertex::NumTypes; ++t) {
            if (!defects.missing[t]) continue;
            geo->getVtxBuffer(t).reset();
            for (unsigned kind = 0; kind < 3; ++kind) geo->getIndexBuffers(kind).erase(Vertex::Type(t));
        }
    if (defects.numEmpty != 0 || defects.numCorrupt != 0)
        for (unsigned kind = 0; kind < 3; ++kind) {
            if (!defects.emptyByKind[kind] && !defects.corruptByKind[kind]) continue;
            for (auto& [type, states] : geo->getIndexBuffers(kind))
                for (auto it = states.begin(); it != states.end();) {
                    if (repairIndexBuffer(it->second, proto.getVtxBuffer(type), type, kind))
                        it = states.erase(it);
                    else
                        ++it;
                }
        }
    return geo;
}

} // namespace Ko::Tesu::Kest
