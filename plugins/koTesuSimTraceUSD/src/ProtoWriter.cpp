#include <koTesuSimTraceUSD/ProtoWriter.h>

#include "LayerFile.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/model/Project.h>
#include <koUSDA/Text.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/Path.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace Ko::Tesu::Sim::Trace::USD {

namespace {

namespace A = Ko::USD::A;
namespace Vertex = Ko::Tesu::Vertex;

const char* const protoIndent = "  ";

std::string fileNamePart(const std::string& path) {
    std::string dir;
    std::string name;
    splitFilePath(path.c_str(), dir, name);
    return name;
}

// Bits of a position with -0 taken as 0, so that the map finds exactly the
// positions that compare equal. Positions with NaN equal nothing and never
// enter the map.
using PointKey = std::array<std::uint32_t, 3>;

std::uint32_t pointKeyBits(float value) {
    if (value == 0.0f) value = 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

void appendFaceVarying(std::string& out) {
    out += "] (\n";
    out += protoIndent;
    out += "    interpolation = \"faceVarying\"\n";
    out += protoIndent;
    out += "  )\n";
}

} // namespace

ProtoWriter::ProtoWriter(std::string dataDir, std::string materialsDir, std::string protoFileFmt, ErrorManager& errors,
                         Progress& progress)
    : dataDir_(std::move(dataDir)),
      protoFileFmt_(std::move(protoFileFmt)),
      protoNames_(std::string()),
      materialsDir_(std::move(materialsDir)),
      selectedMaterialsPath_(catFilePaths(materialsDir_, std::string("SelectedMaterials.usda"))),
      materialsPath_(catFilePaths(materialsDir_, std::string("TesuMaterials.usda"))),
      images_(materialsDir_, errors, progress),
      materials_(images_) {}

ProtoWriter::~ProtoWriter() = default;

ProtoWriter::ProtoNames ProtoWriter::writeAll(const Ko::Tesu::Kest::Project& project) {
    ProtoNames names;
    for (std::uint64_t i = 0; i < project.bodyProtos.getNum(); ++i) {
        const RefT<Ko::Tesu::Kest::BodyProto> proto = project.bodyProtos.get(i);
        if (!proto) continue;
        names[proto.get()] = writeProto(*proto);
    }
    writeSelectedMaterials();
    writeMaterials();
    return names;
}

std::string ProtoWriter::writeProto(const Ko::Tesu::Kest::BodyProto& proto) {
    const std::string name = protoNames_.make(proto.name.get());
    const std::string path = catFilePaths(dataDir_, compose(protoFileFmt_.c_str(), name));
    saveLayer(path, [&](std::string& out) {
        A::appendHeader(out);
        out += "\ndef \"BodyProto\"\n{\n";
        std::set<std::string> used;
        unsigned k = 0;
        for (const auto& [type, buffers] : proto.getTriIndexBuffers()) {
            if (type >= Vertex::NumTypes) continue;
            const auto& vtxBuffer = proto.getVtxBuffer(type);
            static const std::vector<float> noVertices;
            const std::vector<float>& vertices = vtxBuffer ? vtxBuffer.get() : noVertices;
            for (const auto& [gState, indices] : buffers) {
                const std::string material = materials_.get(gState.get());
                std::string binding;
                if (!material.empty()) {
                    binding = "/BodyProto/" + material;
                    used.insert(material);
                }
                if (indices) writeMesh(out, k, binding, type, vertices, indices.get());
                ++k;
            }
        }
        const std::string reference =
            fileNamePart(materialsDir_) + "/" + fileNamePart(selectedMaterialsPath_) + "@</Selected_Materials/";
        for (const std::string& m : used) {
            out += '\n';
            out += protoIndent;
            out += "def Material \"" + m + "\"\n";
            out += protoIndent;
            out += "(\n";
            out += protoIndent;
            out += "  references = @" + reference + m + ">\n";
            out += protoIndent;
            out += ")\n";
            out += protoIndent;
            out += "{ }\n";
        }
        out += "}\n";
    });
    return name;
}

void ProtoWriter::writeMesh(std::string& out, unsigned k, const std::string& binding, Vertex::Type type,
                            const std::vector<float>& vertices, const std::vector<unsigned>& indices) {
    const std::size_t n = indices.size() / 3;
    if (n == 0) return;
    const std::size_t stride = Vertex::getSize(type);
    const std::uint64_t numVertices = vertices.size() / stride;
    for (std::size_t i = 0; i < 3 * n; ++i)
        if (indices[i] >= numVertices) throw ErrorOutOfRange(indices[i], 0, std::int64_t(numVertices) - 1);

    // Distinct positions in order of first appearance.
    std::map<PointKey, unsigned> pointNumbers;
    std::vector<const float*> points;
    std::vector<unsigned> faceIndices;
    faceIndices.reserve(3 * n);
    for (std::size_t i = 0; i < 3 * n; ++i) {
        const float* pos = vertices.data() + std::size_t(indices[i]) * stride;
        const auto next = unsigned(points.size());
        if (std::isnan(pos[0]) || std::isnan(pos[1]) || std::isnan(pos[2])) {
            faceIndices.push_back(next);
            points.push_back(pos);
            continue;
        }
        const auto [it, added] =
            pointNumbers.try_emplace(PointKey{pointKeyBits(pos[0]), pointKeyBits(pos[1]), pointKeyBits(pos[2])}, next);
        if (added) points.push_back(pos);
        faceIndices.push_back(it->second);
    }

    const auto forEachFaceVertex = [&](std::size_t offset, auto&& write) {
        for (std::size_t i = 0; i < 3 * n; ++i) {
            if (i != 0) out += ", ";
            write(vertices.data() + std::size_t(indices[i]) * stride + offset);
        }
    };

    out += '\n';
    out += protoIndent;
    out += "def Mesh \"mesh_";
    A::appendUInt(out, k);
    out += "\"\n";
    out += protoIndent;
    out += "{\n";
    out += protoIndent;
    out += "  uniform bool doubleSided = 0\n";
    out += protoIndent;
    out += "  int[] faceVertexCounts = [3";
    for (std::size_t t = 1; t < n; ++t) out += ", 3";
    out += "]\n";
    out += protoIndent;
    out += "  int[] faceVertexIndices = [";
    for (std::size_t i = 0; i < faceIndices.size(); ++i) {
        if (i != 0) out += ", ";
        A::appendUInt(out, faceIndices[i]);
    }
    out += "]\n";
    out += protoIndent;
    out += "  point3f[] points = [";
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i != 0) out += ", ";
        A::appendVec3(out, points[i][0], points[i][1], points[i][2]);
    }
    out += "]\n";
    if (type & Vertex::TypeNormal) {
        out += protoIndent;
        out += "  normal3f[] normals = [";
        forEachFaceVertex(Vertex::getNormalOffs(type), [&](const float* v) {
            const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (length < 1e-10f)
                A::appendVec3(out, 0.0, 0.0, 0.0);
            else
                A::appendVec3(out, v[0] / length, v[1] / length, v[2] / length);
        });
        appendFaceVarying(out);
    }
    if (type & Vertex::TypeColor) {
        out += protoIndent;
        out += "  color3f[] primvars:colors = [";
        forEachFaceVertex(Vertex::getColorOffs(type), [&](const float* v) { A::appendVec3(out, v[0], v[1], v[2]); });
        appendFaceVarying(out);
    }
    if (type & Vertex::TypeTexCoord) {
        out += protoIndent;
        out += "  texCoord2f[] primvars:UVMap = [";
        forEachFaceVertex(Vertex::getTexCoordOffs(type), [&](const float* v) { A::appendVec2(out, v[0], v[1]); });
        appendFaceVarying(out);
    }
    if (!binding.empty()) {
        out += protoIndent;
        out += "  rel material:binding = <" + binding + ">\n";
    }
    out += protoIndent;
    out += "  uniform token subdivisionScheme = \"none\"\n";
    out += protoIndent;
    out += "}\n";
}

} // namespace Ko::Tesu::Sim::Trace::USD
