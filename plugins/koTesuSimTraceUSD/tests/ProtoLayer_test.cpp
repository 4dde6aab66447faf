// Prototype layers and the two materials layers, written into a scratch
// folder from projects built in code.
#include "support/ProjectFixture.h"

#include <koTesuSimTraceUSD/ProtoWriter.h>

#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>
#include <koTest/Sink.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace UsdTest;
using Ko::Image::Components;
using Ko::Tesu::Sim::Trace::USD::ProtoWriter;
namespace Vertex = Ko::Tesu::Vertex;

// Ends with the closing parenthesis line. The exact comparisons below therefore begin each prim
// with a line break of its own: the blank line belongs to the prim, not to the header.
const std::string header =
    "#usda 1.0\n(\n  doc = \"Ko::Tesu::Sim::Trace::USD::Exporter\"\n  metersPerUnit = 1\n"
    "  upAxis = \"Z\"\n)\n";

// Three positions of three floats each, as Vertex::TypePos lays them out, so 0, 1 and 2 are the
// valid indices and 3 is the first one outside.
const std::vector<float> triangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// The search goes on one character after each hit, so overlapping hits count too, and so does a
// longer name that begins with `what`. Callers end the text with a quote or bracket where that
// matters.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Lists one level only, with folders among the names, which is why "Materials" turns up in the
// expected lists. A directory iterator has no defined order, hence the sort, which goes by bytes:
// capitals come before '_' and '_' before small letters.
std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

struct Export : ProjectFixture {
    ScratchDir dir;
    KoTest::Sink sink;
    // Initialised from `dir`, so it has to stay declared after it.
    std::string materialsDir = dir / "Materials";

    Export() { std::filesystem::create_directory(materialsDir); }

    // Each call uses a new writer. The "%1" of the pattern is filled with the prototype's layer
    // name, so "Empty" becomes BodyProtoEmpty.usda. Errors that do not stop the export land in
    // `sink.reported`; the others leave here as exceptions.
    ProtoWriter::ProtoNames write() {
        ProtoWriter writer(dir.path(), materialsDir, "BodyProto%1.usda", sink.errors, sink.progress);
        return writer.writeAll(*project);
    }
    std::string layer(const std::string& name) const { return KoTest::readFile(dir / name); }
    std::string materials() const { return KoTest::readFile(materialsDir + "/TesuMaterials.usda"); }
    std::string selected() const { return KoTest::readFile(materialsDir + "/SelectedMaterials.usda"); }
};

TEST(ProtoLayer, EmptyPrototypeAndEmptyMaterials) {
    Export e;
    const auto proto = e.addProto("Empty");
    const auto names = e.write();
    EXPECT_EQ(names.at(proto.get()), "Empty");
    EXPECT_EQ(e.layer("BodyProtoEmpty.usda"), header + "\ndef \"BodyProto\"\n{\n}\n");
    EXPECT_EQ(e.selected(), header + "\ndef Scope \"Selected_Materials\"\n{\n}\n");
    EXPECT_EQ(e.materials(), header + "\ndef Scope \"Tesu_Materials\"\n{\n}\n");
}

TEST(ProtoLayer, NamesOfLayers) {
    Export e;
    const auto a = e.addProto("Gripper");
    const auto b = e.addProto("Gripper");
    const auto c = e.addProto("");
    const auto d = e.addProto("x-y");
    // A name that differs only in case names another file also where case
    // is ignored.
    const auto f = e.addProto("gripper");
    // The second "Gripper" gets a number, and '-' becomes '_' because a USD identifier cannot hold
    // it. "gripper" skips _1, since gripper_1 would equal Gripper_1 where case is ignored. The
    // empty name becomes "_1" rather than staying empty, which keeps it apart from BodyProto.usda,
    // the name the main layer refers to for a prototype outside the project.
    const auto names = e.write();
    EXPECT_EQ(names.at(a.get()), "Gripper");
    EXPECT_EQ(names.at(b.get()), "Gripper_1");
    EXPECT_EQ(names.at(c.get()), "_1");
    EXPECT_EQ(names.at(d.get()), "x_y");
    EXPECT_EQ(names.at(f.get()), "gripper_2");
    EXPECT_EQ(filesIn(e.dir.path()),
              (std::vector<std::string>{"BodyProtoGripper.usda", "BodyProtoGripper_1.usda", "BodyProto_1.usda",
                                        "BodyProtogripper_2.usda", "BodyProtox_y.usda", "Materials"}));
}

TEST(ProtoLayer, ShortIndexBufferConsumesItsMeshNumber) {
    Export e;
    const auto proto = e.addProto("P");
    const auto first = e.addGState(nullptr);
    const auto second = e.addGState(nullptr);
    // Two indices make no triangle, so the first set writes no mesh, yet it uses up number 0 and
    // the second set becomes mesh_1. Neither state has a material, so no binding and no material
    // prim may appear.
    setGeometry(*proto, Vertex::TypePos, triangle, {{first, {0, 1}}, {second, {0, 1, 2}}});
    e.write();
    const std::string text = e.layer("BodyProtoP.usda");
    EXPECT_EQ(count(text, "def Mesh"), 1u);
    EXPECT_NE(text.find("def Mesh \"mesh_1\""), std::string::npos);
    EXPECT_EQ(text.find("material:binding"), std::string::npos);
    EXPECT_EQ(text.find("def Material"), std::string::npos);
}

TEST(ProtoLayer, MaterialReferencesInByteOrder) {
    // Ten materials used by ten meshes, then the first again: the first
    // material is mtl_1, the tenth mtl_10, and the references list mtl_10
    // before mtl_2, each once.
    Export e;
    const auto proto = e.addProto("P");
    std::vector<RefT<Kest::Material>> used;
    std::vector<TriSet> sets;
    for (int i = 0; i < 10; ++i) {
        used.push_back(e.addMaterial());
        sets.push_back({e.addGState(used.back()), {0, 1, 2}});
    }
    // An eleventh mesh without an eleventh material: the counts below are 11 meshes, 10 materials
    // and 2 bindings to mtl_1.
    sets.push_back({e.addGState(used[0]), {0, 1, 2}});
    setGeometry(*proto, Vertex::TypePos, triangle, sets);
    e.write();
    const std::string text = e.layer("BodyProtoP.usda");
    EXPECT_EQ(count(text, "def Mesh"), 11u);
    EXPECT_EQ(count(text, "def Material"), 10u);
    // The closing '>' keeps </BodyProto/mtl_10> from being counted as a binding to mtl_1. The
    // quotes in the searches below do the same for the prim names.
    EXPECT_EQ(count(text, "rel material:binding = </BodyProto/mtl_1>\n"), 2u);
    EXPECT_LT(text.find("def Material \"mtl_10\""), text.find("def Material \"mtl_2\""));
    EXPECT_NE(text.find("\n  def Material \"mtl_1\"\n  (\n"
                        "    references = @Materials/SelectedMaterials.usda@</Selected_Materials/mtl_1>\n"
                        "  )\n  {\n  }\n"),
              std::string::npos);
    // Both materials layers follow the order of first use.
    const std::string selected = e.selected();
    EXPECT_LT(selected.find("\"mtl_2\""), selected.find("\"mtl_10\""));
    EXPECT_NE(selected.find("\n  def Material \"mtl_1\" (\n"
                            "    prepend references = @TesuMaterials.usda@</Tesu_Materials/Tesu_mtl_1>\n"
                            "  )\n  {\n  }\n"),
              std::string::npos);
    const std::string materials = e.materials();
    EXPECT_LT(materials.find("\"Tesu_mtl_2\""), materials.find("\"Tesu_mtl_10\""));
}

TEST(ProtoLayer, OutOfRangeIndexFailsTheLayerAndKeepsTheOldFile) {
    Export e;
    const auto proto = e.addProto("P");
    // Stands for the layer of an earlier export, which a failed one must not damage.
    KoTest::writeFile(e.dir / "BodyProtoP.usda", "old");
    setGeometry(*proto, Vertex::TypePos, triangle, {{e.addGState(nullptr), {0, 1, 3}}});
    try {
        e.write();
        ADD_FAILURE() << "no error";
    } catch (const Ko::ErrorSaveFile& error) {
        // writeMesh itself throws ErrorOutOfRange for such an index; by the time it leaves the
        // writer it is a save error that names the layer.
        EXPECT_NE(error.getFullText().find("BodyProtoP.usda"), std::string::npos) << error.getFullText();
    }
    EXPECT_EQ(e.layer("BodyProtoP.usda"), "old");
    // The full listing also shows that no half-written or temporary file stays beside the old
    // layer.
    EXPECT_EQ(filesIn(e.dir.path()), (std::vector<std::string>{"BodyProtoP.usda", "Materials"}));
}

TEST(ProtoLayer, UncreatableLayerIsAnOpenError) {
    Export e;
    e.addProto("P");
    // remove() takes the folder away because it is still empty. A plain file then holds its name,
    // so no layer can be opened inside it, and the error is that of opening, not of saving.
    std::filesystem::remove(e.materialsDir);
    KoTest::writeFile(e.materialsDir, "a file");
    EXPECT_THROW(e.write(), Ko::ErrorOpenFile);
    EXPECT_EQ(KoTest::readFile(e.materialsDir), "a file");
}

// One material, with or without a texture, and the texts that TesuMaterials.usda must and must not
// hold for it. The wrap values are read only where `components` is not None; the layer calls the
// second one wrapT.
struct MaterialCase {
    const char* what;
    Components components; // None: no texture
    int wrapS;
    int wrapR;
    double alpha;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST(ProtoLayer, MaterialNetworks) {
    const std::string d = "      ";
    // The opacity comes from the texture's alpha where it has one, so the RGBA case has a
    // connection and no number, and its 0.5 is not written. An RGB texture has no alpha and leaves
    // the material's own value. Opacity is written with six digits, 0.333333 for a third, while
    // colours keep all the digits of a double. The cases also pin the wrap modes: 0 gives repeat,
    // 1 and 2 clamp, 4 and 5 mirror, 7 black.
    const std::vector<MaterialCase> cases = {
        {"plain, alpha 1",
         Components::None,
         0,
         0,
         1.0,
         {d + "float3 inputs:diffuseColor = (0.5, 0.25, 1)\n", d + "float inputs:opacity = 1\n",
          d + "float3 inputs:specularColor = (0.10000000000000001, 0.20000000000000001, 0.29999999999999999)\n"},
         {"Image_Texture", "uvmap"}},
        {"plain, alpha a third", Components::None, 0, 0, 1.0 / 3.0, {d + "float inputs:opacity = 0.333333\n"}, {}},
        {"RGBA texture",
         Components::RGBA,
         2,
         4,
         0.5,
         {d + "float inputs:opacity.connect = </Tesu_Materials/Tesu_mtl_1/preview/Image_Texture.outputs:a>\n",
          d + "float outputs:a\n", d + "token inputs:wrapS = \"clamp\"\n", d + "token inputs:wrapT = \"mirror\"\n",
          d + "asset inputs:file = @./wood.png@\n",
          d + "float3 inputs:diffuseColor.connect = </Tesu_Materials/Tesu_mtl_1/preview/Image_Texture.outputs:rgb>\n"},
         {"inputs:opacity = "}},
        {"grey-alpha texture",
         Components::GreyAlpha,
         0,
         7,
         1.0,
         {d + "float outputs:a\n", d + "token inputs:wrapS = \"repeat\"\n", d + "token inputs:wrapT = \"black\"\n"},
         {}},
        {"RGB texture",
         Components::RGB,
         5,
         1,
         0.5,
         {d + "float inputs:opacity = 0.5\n", d + "token inputs:wrapS = \"mirror\"\n",
          d + "token inputs:wrapT = \"clamp\"\n"},
         {"outputs:a"}},
    };
    for (const MaterialCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new project and folder for each case, so that the material is Tesu_mtl_1 in all of
        // them, as the expected paths say, and a wood.png of one case cannot satisfy the next.
        Export e;
        const auto proto = e.addProto("P");
        RefT<Kest::Texture> texture;
        if (c.components != Components::None)
            texture = e.addTexture("C:\\tex\\wood.jpg", c.components, 0, c.wrapS, c.wrapR);
        setGeometry(*proto, Vertex::TypePos, triangle, {{e.addGState(e.addMaterial(c.alpha), texture), {0, 1, 2}}});
        e.write();
        const std::string materials = e.materials();
        for (const std::string& line : c.present) EXPECT_NE(materials.find(line), std::string::npos) << line;
        for (const std::string& text : c.absent) EXPECT_EQ(materials.find(text), std::string::npos) << text;
        // The name "C:\tex\wood.jpg" has lost its Windows folders and its extension, also where a
        // backslash does not separate folders. Without a texture there must be no PNG.
        EXPECT_EQ(std::filesystem::exists(e.materialsDir + "/wood.png"), c.components != Components::None);
        EXPECT_TRUE(e.sink.reported.empty());
    }
}

TEST(ProtoLayer, SharedAndDistinctMaterials) {
    // Same material and texture in two states: one material. The same
    // material with another texture (of equal pixels) or without: two more,
    // and the equal pixels are one PNG.
    Export e;
    const auto proto = e.addProto("P");
    const auto material = e.addMaterial();
    const auto wood = e.addTexture("wood.jpg", Components::RGB);
    const auto copy = e.addTexture("copy.jpg", Components::RGB);
    setGeometry(*proto, Vertex::TypePos, triangle,
                {{e.addGState(material, wood), {0, 1, 2}},
                 {e.addGState(material, wood), {0, 1, 2}},
                 {e.addGState(material, copy), {0, 1, 2}},
                 {e.addGState(material), {0, 1, 2}}});
    e.write();
    const std::string materials = e.materials();
    EXPECT_EQ(count(materials, "def Material"), 3u);
    // The materials with `wood` and with `copy` refer to the same file, named after the texture
    // met first; the third one has no texture. So there are two references, one PNG and no
    // copy.png.
    EXPECT_EQ(count(materials, "asset inputs:file = @./wood.png@"), 2u);
    EXPECT_EQ(filesIn(e.materialsDir),
              (std::vector<std::string>{"SelectedMaterials.usda", "TesuMaterials.usda", "wood.png"}));
}

TEST(ProtoLayer, UnwritableTextureIsReportedAndTheLayersStayValid) {
    Export e;
    const auto proto = e.addProto("P");
    const auto texture = e.addTexture("wood.jpg", Components::RGB);
    std::filesystem::create_directory(e.materialsDir + "/wood.png"); // a folder where the file would go
    setGeometry(*proto, Vertex::TypePos, triangle, {{e.addGState(e.addMaterial(), texture), {0, 1, 2}}});
    // At this level a texture that fails is only reported, once, and the layer still refers to the
    // PNG by name. It is Writer that turns the same failure into a failed export.
    EXPECT_NO_THROW(e.write());
    EXPECT_EQ(e.sink.reported.size(), 1u);
    EXPECT_NE(e.materials().find("asset inputs:file = @./wood.png@"), std::string::npos);
}

/// Names as long as a user can type, or long in bytes as UTF-8 letters are,
/// still name files that a file system can make (at most 255 bytes), each
/// its own, and the layers and textures refer to those files.
TEST(ProtoLayer, LongNamesNameFilesThatCanBeMade) {
    Export e;
    std::string letters; // 100 three-byte letters: 300 bytes
    for (int i = 0; i < 100; ++i) letters += "\xe6\xa9\x9f";
    // "BodyProto" and ".usda" take 14 bytes, so 241 letters give a name of exactly 255 bytes. The
    // second such prototype needs a suffix to differ, and with "_1" it would be 257 bytes long
    // unless the name is cut first. The pairs of 10000 and of 300 bytes have to be cut and still
    // come out different.
    const std::vector<std::string> requests = {std::string(10000, 'x'),
                                               std::string(10000, 'x'),
                                               std::string(241, 'y'),
                                               std::string(241, 'y'),
                                               letters,
                                               letters};
    std::vector<RefT<Ko::Tesu::Kest::BodyProto>> protos;
    for (const std::string& name : requests) {
        protos.push_back(e.addProto(name));
        // As a PNG name this is 254 bytes long, so again there is no room for a suffix such as
        // "_1" without cutting. The last argument differs for each texture, from 1 to 6.
        const auto texture =
            e.addTexture("tex/" + std::string(250, 'w') + ".jpg", Components::RGB, std::uint8_t(protos.size()));
        setGeometry(*protos.back(), Vertex::TypePos, triangle, {{e.addGState(e.addMaterial(), texture), {0, 1, 2}}});
    }
    ProtoWriter::ProtoNames names;
    ASSERT_NO_THROW(names = e.write());
    EXPECT_TRUE(e.sink.reported.empty());
    std::vector<std::string> files;
    for (const auto& proto : protos) files.push_back("BodyProto" + names.at(proto.get()) + ".usda");
    std::sort(files.begin(), files.end());
    // In a sorted list equal names are neighbours, so finding no equal pair means that all names
    // differ.
    EXPECT_EQ(std::adjacent_find(files.begin(), files.end()), files.end());
    for (const std::string& file : files) {
        EXPECT_LE(file.size(), 255u);
        std::error_code error;
        // The overload with an error code returns false for a name that the file system refuses,
        // where the other one would throw and end the test without the size.
        EXPECT_TRUE(std::filesystem::is_regular_file(e.dir / file, error)) << file.size();
    }
    const std::string materials = e.materials();
    std::size_t textures = 0;
    for (std::size_t at = materials.find("asset inputs:file = @./"); at != std::string::npos;
         at = materials.find("asset inputs:file = @./", at + 1), ++textures) {
        const std::size_t from = at + std::string("asset inputs:file = @./").size();
        // The file name runs up to the '@' that closes the asset path; these names hold no '@' of
        // their own.
        const std::string png = materials.substr(from, materials.find('@', from) - from);
        EXPECT_LE(png.size(), 255u);
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_regular_file(e.materialsDir + "/" + png, error)) << png.size();
    }
    // Without this count the loop would also pass if it had found no reference at all.
    EXPECT_EQ(textures, requests.size());
}

} // namespace
