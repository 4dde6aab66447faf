/*
 * Writes the layers that an export's body instances refer to: one for each body prototype, then
 * two for the materials. Writing a prototype turns its triangle buffers into meshes and enters
 * their materials in a table shared by all prototypes. References run from a prototype layer to
 * the selected materials, and from there to the full definitions and their image files. The names
 * that writeAll() returns let the caller form the prototypes' file names again.
 */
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

} // namespace

// The initialisers read protoFileFmt_ and materialsDir_, not the parameters, which have been moved
// from. Those two members must therefore be initialised before the ones made from them, and so
// must images_ before materials_. With the format "BodyProto%1.usda" an empty name makes 14
// characters, which are taken off the longest name allowed.
ProtoWriter::ProtoWriter(std::string dataDir, std::string materialsDir, std::string protoFileFmt, ErrorManager& errors,
                         Progress& progress)
    : dataDir_(std::move(dataDir)),
      protoFileFmt_(std::move(protoFileFmt)),
      // The names become file names: unique also where case is ignored, and
      // short enough for the file name that the format makes of them.
      protoNames_(std::string(), A::NameBuilder::Case::Insensitive,
                  A::NameBuilder::FileNameMax - compose(protoFileFmt_.c_str(), std::string()).size()),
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
        // Keyed by the prototype's address, by which the writer later looks up the prototype of a
        // new body.
        names[proto.get()] = writeProto(*proto);
    }
    // Only now is the material table complete: writeProto() adds to it, and both layers list what
    // it holds at this moment.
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
            // Stands in for a missing vertex buffer; writeMesh() then throws for any triangle, as
            // no index is in range.
            static const std::vector<float> noVertices;
            const std::vector<float>& vertices = vtxBuffer ? vtxBuffer.get() : noVertices;
            for (const auto& [gState, indices] : buffers) {
                const std::string material = materials_.get(gState.get());
                std::string binding;
                if (!material.empty()) {
                    // The path of a prim in this same layer, which the loop over the used
                    // materials writes below. The set gives a material shared by several meshes
                    // just one prim.
                    binding = "/BodyProto/" + material;
                    used.insert(material);
                }
                if (indices) writeMesh(out, k, binding, type, vertices, indices.get());
                // Counted even where no mesh was written, so the numbers can have gaps: if the
                // second buffer is empty, mesh_0 is followed by mesh_2.
                ++k;
            }
        }
        // Relative to the prototype layer, so the materials folder has to lie directly in the data
        // folder. The text closes the asset path and opens the prim path, to which the loop adds
        // the material's name.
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
            // Two lines, as in the selected-materials layer: "{ }" ends
            // the scope around it for three.js's USDA parser.
            out += protoIndent;
            out += "{\n";
            out += protoIndent;
            out += "}\n";
        }
        out += "}\n";
    });
    return name;
}

} // namespace Ko::Tesu::Sim::Trace::USD
