// Writes every body prototype of a project as a USD layer of its own
// ("BodyProto<name>.usda" in the data folder, root prim "/BodyProto", one
// "def Mesh" per vertex type and graphics state), then the two materials
// layers "SelectedMaterials.usda" and "TesuMaterials.usda" and their PNG
// textures into the materials folder.
//
// Every layer is saved through a temporary file that replaces the old one
// only when the whole layer is written: a failed export leaves the files of
// an earlier one as they were.
#pragma once

#include <koTesuSimTraceUSD/MaterialTable.h>

#include <koTesuKest/geometry/Vertex.h>
#include <koUSDA/ImageFileBuilder.h>
#include <koUSDA/NameBuilder.h>

#include <map>
#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {
class BodyProto;
class Project;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim::Trace::USD {

class ProtoWriter {
public:
    /// Prototype names by prototype; the pointers are keys only.
    using ProtoNames = std::map<const Ko::Tesu::Kest::BodyProto*, std::string>;

    /// `protoFileFmt` names a prototype's layer, "%1" standing for its name
    /// ("BodyProto%1.usda"). Texture errors go to `errors`, texture progress
    /// to `progress`. Writes nothing.
    ProtoWriter(std::string dataDir, std::string materialsDir, std::string protoFileFmt, ErrorManager& errors,
                Progress& progress);
    ProtoWriter(const ProtoWriter&) = delete;
    ProtoWriter& operator=(const ProtoWriter&) = delete;
    ~ProtoWriter();

    /// Writes a layer for every prototype of the project's "bodyProtos", in
    /// order (a prototype listed twice gets two layers and keeps the later
    /// name), then the selected-materials and the materials layer. Throws
    /// Ko::ErrorOpenFile for a layer that cannot be created and
    /// Ko::ErrorSaveFile for one that cannot be written; layers written
    /// before stay.
    ProtoNames writeAll(const Ko::Tesu::Kest::Project& project);

    /// Writes the prototype's layer and returns its prim name (unique in
    /// this writer also where case is ignored, as it names the layer's file;
    /// "_1", "_2" ... for empty names). Errors as writeAll; a
    /// triangle index outside the vertex buffer is a Ko::ErrorSaveFile for
    /// the layer.
    std::string writeProto(const Ko::Tesu::Kest::BodyProto& proto);

    /// "SelectedMaterials.usda": one material per entry of the material
    /// table, referencing its network in "TesuMaterials.usda".
    void writeSelectedMaterials();
    /// "TesuMaterials.usda": one shader network per entry; writes the
    /// textures through the image file builder.
    void writeMaterials();

    /// Appends mesh number `k` of the triangles `indices` into the vertex
    /// buffer `vertices` of vertex type `type` to `out`, bound to the prim
    /// `binding` (none when empty); appends nothing when there is no whole
    /// triangle. Throws Ko::ErrorOutOfRange, appending nothing, when an
    /// index names a vertex that does not lie wholly inside `vertices`.
    static void writeMesh(std::string& out, unsigned k, const std::string& binding, Ko::Tesu::Vertex::Type type,
                          const std::vector<float>& vertices, const std::vector<unsigned>& indices);

    /// Appends one material of scope path `p` and name `q` to `out`.
    void writeMaterial(std::string& out, const std::string& p, const MaterialTable::Entry& entry, const std::string& q);

    const std::string& getSelectedMaterialsPath() const { return selectedMaterialsPath_; }
    const std::string& getMaterialsPath() const { return materialsPath_; }
    const MaterialTable& getMaterials() const { return materials_; }

private:
    std::string dataDir_;
    std::string protoFileFmt_;
    Ko::USD::A::NameBuilder protoNames_;
    std::string materialsDir_;
    std::string selectedMaterialsPath_;
    std::string materialsPath_;
    Ko::USD::A::ImageFileBuilder images_;
    MaterialTable materials_;
};

} // namespace Ko::Tesu::Sim::Trace::USD
