// The meshes of the prototype layers. Apart from the rest of ProtoWriter,
// as the fuzz target builds it alone.
#include <koTesuSimTraceUSD/ProtoWriter.h>

#include <koUSDA/Text.h>
#include <koUtil/Error.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

namespace Ko::Tesu::Sim::Trace::USD {

namespace {

namespace UsdMesh = Ko::USD::A;
namespace MeshVertex = Ko::Tesu::Vertex;

const char* const meshIndent = "  ";

// Bits of a position with -0 taken as 0, so that the map finds exactly the
// positions that compare equal. Positions with NaN equal nothing and never
// enter the map.
using PointKey = std::array<std::uint32_t, 3>;

std::uint32_t pointKeyBits(float value) {
    // The test is true for -0 as well, and the assignment then replaces it with +0. The bits are
    // copied with memcpy, as reading a float through an integer pointer would break the aliasing
    // rules.
    if (value == 0.0f) value = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void appendFaceVarying(std::string& out) {
    // Ends the array that the caller opened and states that it holds one value per triangle corner
    // rather than one per point.
    out += "] (\n";
    out += meshIndent;
    out += "    interpolation = \"faceVarying\"\n";
    out += meshIndent;
    out += "  )\n";
}

} // namespace

// Writes a triangle list as one mesh prim. Corners at the same position share a point, even if
// their vertices differ in normal, colour or texture coordinates; those are written per corner
// instead. One or two indices left over after the last whole triangle are ignored, and a list
// without a whole triangle writes nothing.
void ProtoWriter::writeMesh(std::string& out, unsigned k, const std::string& binding, MeshVertex::Type type,
                            const std::vector<float>& vertices, const std::vector<unsigned>& indices) {
    const std::size_t n = indices.size() / 3;
    if (n == 0) return;
    const std::size_t stride = MeshVertex::getSize(type);
    const std::uint64_t numVertices = vertices.size() / stride;
    // Checked before the first vertex is read and before any text is added. Without vertices every
    // index is refused.
    for (std::size_t i = 0; i < 3 * n; ++i)
        if (indices[i] >= numVertices) throw ErrorOutOfRange(indices[i], 0, std::int64_t(numVertices) - 1);

    // Distinct positions in order of first appearance.
    std::map<PointKey, unsigned> pointNumbers;
    // These point into vertices, which therefore must not change until the points are written.
    std::vector<const float*> points;
    std::vector<unsigned> faceIndices;
    faceIndices.reserve(3 * n);
    for (std::size_t i = 0; i < 3 * n; ++i) {
        const float* pos = vertices.data() + std::size_t(indices[i]) * stride;
        const auto next = unsigned(points.size());
        // Each such corner gets a point of its own, even when two corners use the same vertex.
        if (std::isnan(pos[0]) || std::isnan(pos[1]) || std::isnan(pos[2])) {
            faceIndices.push_back(next);
            points.push_back(pos);
            continue;
        }
        // For the triangles 0 1 2 and 2 1 3, where vertex 3 lies at the position of vertex 0, this
        // gives three points and the face indices 0 1 2 2 1 0.
        const auto [it, added] =
            pointNumbers.try_emplace(PointKey{pointKeyBits(pos[0]), pointKeyBits(pos[1]), pointKeyBits(pos[2])}, next);
        if (added) points.push_back(pos);
        faceIndices.push_back(it->second);
    }

    // Goes by the original vertex indices, not by the merged points, and in the order of
    // faceVertexIndices, so that value i belongs to corner i and each array gets 3 * n values.
    const auto forEachFaceVertex = [&](std::size_t offset, auto&& write) {
        for (std::size_t i = 0; i < 3 * n; ++i) {
            if (i != 0) out += ", ";
            write(vertices.data() + std::size_t(indices[i]) * stride + offset);
        }
    };

    out += '\n';
    out += meshIndent;
    out += "def Mesh \"mesh_";
    UsdMesh::appendUInt(out, k);
    out += "\"\n";
    out += meshIndent;
    out += "{\n";
    out += meshIndent;
    out += "  uniform bool doubleSided = 0\n";
    out += meshIndent;
    out += "  int[] faceVertexCounts = [3";
    // The first 3 is in the text above, and n is at least 1 here: two triangles give [3, 3].
    for (std::size_t t = 1; t < n; ++t) out += ", 3";
    out += "]\n";
    out += meshIndent;
    out += "  int[] faceVertexIndices = [";
    for (std::size_t i = 0; i < faceIndices.size(); ++i) {
        if (i != 0) out += ", ";
        UsdMesh::appendUInt(out, faceIndices[i]);
    }
    out += "]\n";
    out += meshIndent;
    out += "  point3f[] points = [";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i != 0) out += ", ";
        UsdMesh::appendVec3(out, points[i][0], points[i][1], points[i][2]);
    }
    out += "]\n";
    if (type & MeshVertex::TypeNormal) {
        out += meshIndent;
        out += "  normal3f[] normals = [";
        forEachFaceVertex(MeshVertex::getNormalOffs(type), [&](const float* v) {
            // Normals are written with length 1: (0, 3, 4) has the length 5 and becomes (0, 0.6,
            // 0.8). One that is almost zero has no usable direction and is written as zero instead
            // of being divided by its length.
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (length < 1e-10f)
                UsdMesh::appendVec3(out, 0.0, 0.0, 0.0);
            else
                UsdMesh::appendVec3(out, v[0] / length, v[1] / length, v[2] / length);
        });
        appendFaceVarying(out);
    }
    if (type & MeshVertex::TypeColor) {
        out += meshIndent;
        out += "  color3f[] primvars:colors = [";
        forEachFaceVertex(MeshVertex::getColorOffs(type),
                          [&](const float* v) { UsdMesh::appendVec3(out, v[0], v[1], v[2]); });
        appendFaceVarying(out);
    }
    if (type & MeshVertex::TypeTexCoord) {
        out += meshIndent;
        out += "  texCoord2f[] primvars:UVMap = [";
        forEachFaceVertex(MeshVertex::getTexCoordOffs(type),
                          [&](const float* v) { UsdMesh::appendVec2(out, v[0], v[1]); });
        appendFaceVarying(out);
    }
    if (!binding.empty()) {
        out += meshIndent;
        out += "  rel material:binding = <" + binding + ">\n";
    }
    out += meshIndent;
    // USD's default scheme is catmullClark, with which readers would smooth the triangles into a
    // rounded surface.
    out += "  uniform token subdivisionScheme = \"none\"\n";
    out += meshIndent;
    out += "}\n";
}

} // namespace Ko::Tesu::Sim::Trace::USD
