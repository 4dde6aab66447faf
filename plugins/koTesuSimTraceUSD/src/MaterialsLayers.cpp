// The two materials layers of ProtoWriter.
#include <koTesuSimTraceUSD/ProtoWriter.h>

#include "LayerFile.h"

#include <koImage/Object.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/model/FieldConv.h>
#include <koUSDA/Text.h>
#include <koUtil/Path.h>

namespace Ko::Tesu::Sim::Trace::USD {

namespace {

namespace UsdA = Ko::USD::A;

const char* const materialIndent = "  ";

// The wrap modes as the 3-D drawing applies them, in USD's tokens.
const char* wrapToken(std::int64_t mode) {
    // The tokens carry their quotes, as they are put into the layer unchanged.
    switch (mode) {
        case Ko::Tesu::Kest::Texture::Repeat: return "\"repeat\"";
        case Ko::Tesu::Kest::Texture::Clamp:
        case Ko::Tesu::Kest::Texture::ClampToEdge:
        case Ko::Tesu::Kest::Texture::ClampToBorder: return "\"clamp\"";
        case Ko::Tesu::Kest::Texture::MirroredRepeat:
        case Ko::Tesu::Kest::Texture::MirrorClampToEdge: return "\"mirror\"";
        default: return "\"black\"";
    }
}

void appendColor(std::string& out, const Ko::Kest::MFieldReals& field) {
    const auto v = Ko::Tesu::Kest::getVec3(field);
    UsdA::appendVec3(out, v.x, v.y, v.z);
}

// One line of a material: the indent, `depth` more blanks, the text and a
// line feed.
void materialLine(std::string& out, const char* depth, const std::string& text) {
    // The indent and depth add up: a depth of four blanks puts the text six blanks in.
    out += materialIndent;
    out += depth;
    out += text;
    out += '\n';
}

} // namespace

// Each prim here only points on to its full definition: an entry named mtl references
// </Tesu_Materials/Tesu_mtl>, the name that writeMaterials() forms with the same prefix, so the
// two must change together. The prototype layers reference this layer, so redirecting a reference
// here reaches every prototype that uses the material.
void ProtoWriter::writeSelectedMaterials() {
    saveLayer(selectedMaterialsPath_, [&](std::string& out) {
        UsdA::appendHeader(out);
        out += "\ndef Scope \"Selected_Materials\"\n{\n";
        std::string materialsFile;
        std::string dir;
        // Both layers lie in the materials folder, so the reference needs the file name alone.
        splitFilePath(materialsPath_.c_str(), dir, materialsFile);
        for (const MaterialTable::Entry& entry : materials_.getEntries()) {
            out += '\n';
            materialLine(out, "", "def Material \"" + entry.name + "\" (");
            materialLine(out, "  ",
                         "prepend references = @" + materialsFile + "@</Tesu_Materials/Tesu_" + entry.name + ">");
            materialLine(out, "", ")");
            // The empty body on two lines: three.js's USDA parser reads a
            // line that ends in "}" as a scope's end only, so that "{ }"
            // closes the scope around the prim.
            materialLine(out, "", "{");
            materialLine(out, "", "}");
        }
        out += "}\n";
    });
}

void ProtoWriter::writeMaterials() {
    saveLayer(materialsPath_, [&](std::string& out) {
        UsdA::appendHeader(out);
        out += "\ndef Scope \"Tesu_Materials\"\n{\n";
        for (const MaterialTable::Entry& entry : materials_.getEntries())
            writeMaterial(out, "/Tesu_Materials", entry, "Tesu_" + entry.name);
        out += "}\n";
    });
}

// Builds a small shader network inside the material prim q below the path p. The material's
// surface output is connected to the Principled_BSDF shader; with a texture, that shader takes its
// colour from Image_Texture, which in turn gets its coordinates from uvmap. Without a texture the
// first shader stands alone with plain values.
void ProtoWriter::writeMaterial(std::string& out, const std::string& p, const MaterialTable::Entry& entry,
                                const std::string& q) {
    const Ko::Tesu::Kest::Material& material = *entry.material;
    const Ko::Tesu::Kest::Texture* texture = entry.texture;
    // Opacity comes from the texture only if its image has an alpha channel; an RGB or grey image
    // leaves it to the material's own alpha.
    bool alpha = false;
    if (texture != nullptr) {
        const auto components = texture->getImage().getType();
        alpha = components == Image::Components::GreyAlpha || components == Image::Components::RGBA;
    }
    // Connections need full paths: p "/Tesu_Materials" and q "Tesu_mtl" give
    // "/Tesu_Materials/Tesu_mtl/preview/". USD maps such paths to the referencing prim, which
    // works because they stay below the material that is referenced.
    const std::string preview = p + "/" + q + "/preview/";

    out += '\n';
    materialLine(out, "", "def Material \"" + q + "\"");
    materialLine(out, "", "{");
    materialLine(out, "  ", "token outputs:surface.connect = <" + preview + "Principled_BSDF.outputs:surface>");
    out += '\n';
    materialLine(out, "  ", "def Scope \"preview\"");
    materialLine(out, "  ", "{");
    materialLine(out, "    ", "def Shader \"Principled_BSDF\"");
    materialLine(out, "    ", "{");
    materialLine(out, "      ", "uniform token info:id = \"UsdPreviewSurface\"");
    materialLine(out, "      ", "float inputs:clearcoat = 0");
    materialLine(out, "      ", "float inputs:clearcoatRoughness = 0.03");
    std::string line = "float3 inputs:diffuseColor";
    // The input is either connected or given a value: with a texture the material's diffuse colour
    // is not written at all.
    if (texture != nullptr) {
        line += ".connect = <" + preview + "Image_Texture.outputs:rgb>";
    } else {
        line += " = ";
        appendColor(line, material.diffuseColor);
    }
    materialLine(out, "      ", line);
    line = "float3 inputs:specularColor = ";
    appendColor(line, material.specularColor);
    materialLine(out, "      ", line);
    line = "float3 inputs:emissiveColor = ";
    appendColor(line, material.emissionColor);
    materialLine(out, "      ", line);
    line = "float inputs:opacity";
    if (alpha) {
        line += ".connect = <" + preview + "Image_Texture.outputs:a>";
    } else {
        line += " = ";
        UsdA::appendOpacity(line, material.alpha.get());
    }
    materialLine(out, "      ", line);
    // These inputs are the same for every material; what tells two materials apart here is their
    // colours, opacity and texture.
    materialLine(out, "      ", "float inputs:ior = 1.45");
    materialLine(out, "      ", "float inputs:metallic = 0");
    materialLine(out, "      ", "float inputs:roughness = 0.5");
    materialLine(out, "      ", "float inputs:specular = 0.5");
    materialLine(out, "      ", "token outputs:surface");
    materialLine(out, "    ", "}");
    if (texture != nullptr) {
        // The image builder was set up with the materials folder, where this layer lies too, so
        // the "./" path below finds the file it names.
        const std::string file = materials_.getImages().make(texture->getImage(), texture->filePath.get());
        out += '\n';
        materialLine(out, "    ", "def Shader \"Image_Texture\"");
        materialLine(out, "    ", "{");
        materialLine(out, "      ", "uniform token info:id = \"UsdUVTexture\"");
        materialLine(out, "      ", "asset inputs:file = @./" + file + "@");
        materialLine(out, "      ", "token inputs:sourceColorSpace = \"sRGB\"");
        materialLine(out, "      ", "float2 inputs:st.connect = <" + preview + "uvmap.outputs:result>");
        materialLine(out, "      ", "float3 outputs:rgb");
        // Declared under the same condition as the connection of inputs:opacity above, which would
        // otherwise point at an output that is not there.
        if (alpha) materialLine(out, "      ", "float outputs:a");
        materialLine(out, "      ", std::string("token inputs:wrapS = ") + wrapToken(texture->wrapS.get()));
        materialLine(out, "      ", std::string("token inputs:wrapT = ") + wrapToken(texture->wrapR.get()));
        materialLine(out, "    ", "}");
        out += '\n';
        materialLine(out, "    ", "def Shader \"uvmap\"");
        materialLine(out, "    ", "{");
        materialLine(out, "      ", "uniform token info:id = \"UsdPrimvarReader_float2\"");
        // This has to be the name under which writeMesh() stores the texture coordinates,
        // primvars:UVMap; with another name the texture would find no coordinates.
        materialLine(out, "      ", "token inputs:varname = \"UVMap\"");
        materialLine(out, "      ", "float2 outputs:result");
        materialLine(out, "    ", "}");
    }
    materialLine(out, "  ", "}");
    materialLine(out, "", "}");
}

} // namespace Ko::Tesu::Sim::Trace::USD
