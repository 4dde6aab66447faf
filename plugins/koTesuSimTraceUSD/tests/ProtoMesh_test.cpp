// Meshes of the prototype layers: shared points, face-varying primvars,
// bindings and indices outside the vertex buffer.
#include <koTesuSimTraceUSD/ProtoWriter.h>

#include <koUtil/Error.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Ko::Tesu::Sim::Trace::USD::ProtoWriter;
namespace Vertex = Ko::Tesu::Vertex;

// The mesh number is always 0, which is why `meshHead` says mesh_0. An empty binding means that no
// material line is expected.
std::string mesh(Vertex::Type type, const std::vector<float>& vertices, const std::vector<unsigned>& indices,
                 const std::string& binding = std::string()) {
    std::string out;
    ProtoWriter::writeMesh(out, 0, binding, type, vertices, indices);
    return out;
}

const char* const meshHead =
    "\n"
    "  def Mesh \"mesh_0\"\n"
    "  {\n"
    "    uniform bool doubleSided = 0\n";
const char* const meshTail =
    "    uniform token subdivisionScheme = \"none\"\n"
    "  }\n";

TEST(ProtoMesh, NoWholeTriangleWritesNothing) {
    const std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // With none, one or two indices not even the head of the prim is written, so the caller's text
    // does not change.
    for (const std::vector<unsigned>& indices : {std::vector<unsigned>{}, {0}, {0, 1}})
        EXPECT_EQ(mesh(Vertex::TypePos, vertices, indices), "");
}

TEST(ProtoMesh, SharedEdgeSharesPoints) {
    // Vertices 2 and 3 lie at the same position: one point. The extra index
    // after the last whole triangle is ignored.
    const std::vector<float> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    // Points are numbered by first use: vertices 0, 1 and 2 become points 0, 1 and 2, vertex 3
    // finds point 2 again, and vertex 4 becomes point 3. So the second triangle 3, 1, 4 reads 2,
    // 1, 3.
    EXPECT_EQ(mesh(Vertex::TypePos, vertices, {0, 1, 2, 3, 1, 4, 0}, "/BodyProto/mtl_1"),
              std::string(meshHead) +
                  "    int[] faceVertexCounts = [3, 3]\n"
                  "    int[] faceVertexIndices = [0, 1, 2, 2, 1, 3]\n"
                  "    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 1, 0)]\n"
                  "    rel material:binding = </BodyProto/mtl_1>\n" +
                  meshTail);
}

TEST(ProtoMesh, PrimvarsPerFaceVertexInOrder) {
    // Position, normal, colour (alpha not written), texture coordinate.
    // Vertices 0 and 1 share a position and keep their own normals; the
    // normal (0, 0, 2) is normalised, (0, 0, 0) stays.
    const std::vector<float> vertices = {
        0, 0, 0, 0, 0, 2, 1,    0.5f, 0, 1, 0.1f, 0.2f, //
        0, 0, 0, 0, 0, 0, 0,    1,    0, 1, 0.3f, 0.4f, //
        1, 0, 0, 3, 4, 0, 0.5f, 0,    1, 0, 0.5f, 0.6f,
    };
    // With all three parts a vertex takes 12 floats: 3 for the position, 3 for the normal, 4 for
    // the colour and 2 for the texture coordinate. The expected numbers have long tails because
    // single-precision values are printed with the digits of a double: 0.1f reads
    // 0.10000000149011612. The normal (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0).
    const Vertex::Type all = Vertex::makeType(true, true, true);
    EXPECT_EQ(mesh(all, vertices, {0, 1, 2}),
              std::string(meshHead) +
                  "    int[] faceVertexCounts = [3]\n"
                  "    int[] faceVertexIndices = [0, 0, 1]\n"
                  "    point3f[] points = [(0, 0, 0), (1, 0, 0)]\n"
                  "    normal3f[] normals = [(0, 0, 1), (0, 0, 0), (0.60000002384185791, 0.80000001192092896, 0)] (\n"
                  "      interpolation = \"faceVarying\"\n"
                  "    )\n"
                  "    color3f[] primvars:colors = [(1, 0.5, 0), (0, 1, 0), (0.5, 0, 1)] (\n"
                  "      interpolation = \"faceVarying\"\n"
                  "    )\n"
                  "    texCoord2f[] primvars:UVMap = [(0.10000000149011612, 0.20000000298023224), "
                  "(0.30000001192092896, 0.40000000596046448), (0.5, 0.60000002384185791)] (\n"
                  "      interpolation = \"faceVarying\"\n"
                  "    )\n" +
                  meshTail);
}

TEST(ProtoMesh, IndexOutsideTheVertexBufferIsRefused) {
    struct Case {
        Vertex::Type type;
        std::vector<float> vertices;
        std::vector<unsigned> indices;
    };
    // Only whole vertices count: ten floats at three each are still three vertices, so index 3 is
    // outside. The last index is the largest there is; in 32 bits, adding 1 to it gives 0, so a
    // bound computed that way would let it pass.
    const std::vector<Case> cases = {
        {Vertex::TypePos, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 3}},
        {Vertex::TypePos, {0, 0, 0, 1, 0, 0, 0, 1, 0, 5}, {0, 1, 3}}, // vertex 3 only partly there
        {Vertex::TypePos, {}, {0, 0, 0}},
        {Vertex::TypeNormal, {0, 0, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 1}}, // 9 floats: one vertex of 6
        {Vertex::TypePos, {0, 0, 0}, {0, 0, 0xffffffffu}},
    };
    for (const Case& c : cases) {
        // The text that is already there must survive the exception, so the indices have to be
        // checked before anything is appended.
        std::string out = "kept";
        EXPECT_THROW(ProtoWriter::writeMesh(out, 0, "", c.type, c.vertices, c.indices), Ko::ErrorOutOfRange);
        EXPECT_EQ(out, "kept");
    }
}

} // namespace
