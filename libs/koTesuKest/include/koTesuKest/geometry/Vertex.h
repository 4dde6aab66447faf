// Vertex layouts: the interleaved floats of one vertex for each of the
// eight vertex kinds.
//
// A vertex is its position (x, y, z), then the normal (x, y, z) if the kind
// has one, the colour (r, g, b, a) if it has one, and the texture
// coordinate (u, v) if it has one. Sizes and offsets count floats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Ko::Tesu::Vertex {

/// Bit set of the optional attributes; its value 0 to 7 also indexes the
/// vertex buffers of a body prototype.
enum Type : std::uint32_t {
    TypePos = 0,      //!< position only
    TypeNormal = 1,   //!< + normal
    TypeColor = 2,    //!< + colour
    TypeTexCoord = 4, //!< + texture coordinate
};

/// Number of vertex kinds.
inline constexpr std::uint32_t NumTypes = 8;

constexpr Type makeType(bool normal, bool color, bool texCoord) {
    return static_cast<Type>((normal ? TypeNormal : 0u) | (color ? TypeColor : 0u) | (texCoord ? TypeTexCoord : 0u));
}

namespace detail {
constexpr std::size_t bit(Type type, std::uint32_t mask) { return (type & mask) ? 1 : 0; }
} // namespace detail

/// Floats per vertex.
constexpr std::size_t getSize(Type type) {
    return 3 + 3 * detail::bit(type, TypeNormal) + 4 * detail::bit(type, TypeColor) +
           2 * detail::bit(type, TypeTexCoord);
}

/// Offsets of the attributes in a vertex; meaningful only for a kind that
/// has the attribute.
constexpr std::size_t getNormalOffs(Type) { return 3; }
constexpr std::size_t getColorOffs(Type type) { return 3 + 3 * detail::bit(type, TypeNormal); }
constexpr std::size_t getTexCoordOffs(Type type) {
    return 3 + 3 * detail::bit(type, TypeNormal) + 4 * detail::bit(type, TypeColor);
}

} // namespace Ko::Tesu::Vertex
