// Indexed triangle meshes and the cached unit-sphere meshes.
#pragma once

#include <koMath3d/Vector.h>

#include <cstdint>
#include <vector>

namespace Ko {

/// Vertices and indices, three per triangle, counter-clockwise from outside.
template <class V, class I>
struct MeshT {
    std::vector<V> vertices;
    std::vector<I> indices;
};

/// Vertex with position, normal and texture coordinates (u, v): 8 floats.
struct Vertex3N3T2 {
    Vector3T<float> pos;
    Vector3T<float> normal;
    Vector2T<float> tex;
};
static_assert(sizeof(Vertex3N3T2) == 32);

/// The unit-sphere mesh of subdivision level 0 to 3 (an octahedron whose
/// faces are split `level` times), built once per process on first use, from
/// any thread. Level n has 24·4ⁿ indices. Raises Ko::ErrorOutOfRange for a
/// level above 3.
const MeshT<Vertex3N3T2, std::uint32_t>& getSphereMesh(unsigned level);

} // namespace Ko
