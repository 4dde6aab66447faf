// Repair of a body prototype whose buffers do not fit together: index
// buffers without vertices, empty index buffers and indices beyond the end
// of their vertex buffer.
#pragma once

#include <koTesuKest/geometry/BodyProto.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Ko::Tesu::Kest {

/// What the verification found, per vertex type and per primitive kind
/// (points, lines, triangles).
struct GeoDefects {
    std::uint32_t numMissing = 0;                 //!< vertex types without vertices but with indices
    std::array<std::uint32_t, 8> missing{};       //!< nonzero: vertex type t is missing
    std::uint32_t numEmpty = 0;                   //!< empty index buffers
    std::array<std::uint32_t, 3> emptyByKind{};   //!< ... per primitive kind
    std::uint32_t numCorrupt = 0;                 //!< index buffers with indices out of range
    std::array<std::uint32_t, 3> corruptByKind{}; //!< ... per primitive kind
};

/// A working copy of the prototype's geometry with the defects removed:
/// missing vertex types lose their vertices and all their index buffers; in
/// each primitive kind with empty or corrupt buffers, every primitive that
/// refers beyond its vertex buffer is dropped and buffers left empty are
/// removed. Destroying (or committing) the result stores it.
std::unique_ptr<BodyProto::GeoManager> repairGeo(BodyProto& proto, const GeoDefects& defects);

/// Drops from `indices` every primitive (groups of primType + 1 indices; a
/// trailing incomplete group counts as one) that refers to a vertex of
/// `vertices` that does not exist; a changed list is stored as a new shared
/// buffer. True when nothing is left, so the entry is to be removed.
bool repairIndexBuffer(BufferT<unsigned>& indices, const BufferT<float>& vertices, Vertex::Type vertexType,
                       unsigned primType);

} // namespace Ko::Tesu::Kest
