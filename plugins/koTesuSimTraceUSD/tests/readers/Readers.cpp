// The independent-reader test: exports a finite-valued project and two
// tracks into the build folder, under main layers of several names, with
// odd body and prototype names, and with a prototype on twelve materials,
// then has tests/usd-readers/check.mjs open every layer with tinyusdz and
// three's USDA parser. Registered only when node and the readers' packages
// are installed. (tinyusdz refuses a layer that holds "inf" or "nan", which
// USD's text grammar reads: the golden test covers those.)
#include "support/TwoGrippers.h"

#include <koTesuSimTraceUSD/Writer.h>

#include <koTest/ScratchFile.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using namespace UsdTest;

const char* const expectJson = R"({
  "main": {
    "file": "cell.usda",
    "prims": ["Robot", "Robot_1", "Body_1", "Robot_2"],
    "references": ["./cell.usda.data/BodyProtoGripper.usda", "./cell.usda.data/BodyProtoGripper_1.usda"]
  },
  "traces": [{
    "file": "cell.trace-1.usda",
    "bodies": [
      {"name": "Robot", "keys": {
        "xformOp:translate": [[0, [1, 2, 3]], [10, [1, 2, 3]], [1000, [1, 2, 3.25]]],
        "xformOp:orient": [[0, [1, 0, 0, 0]]],
        "visibility": [[0, "inherited"]]}},
      {"name": "Robot_1", "keys": {
        "xformOp:translate": [[0, [0, 0, 0]], [10, [0.5, 0, 0]]],
        "xformOp:orient": [[0, [1, 0, 0, 0]], [10, [0.7071067811865476, 0, 0, 0.7071067811865475]]],
        "visibility": [[0, "inherited"], [1000, "invisible"]]}},
      {"name": "Body_1", "keys": {
        "xformOp:translate": [[1000, [-1, 0, 0]]],
        "xformOp:orient": [[1000, [1, 0, 0, 0]]],
        "visibility": [[0, "invisible"], [1000, "inherited"]]}}
    ]
  }, {
    "file": "cell.trace-2.usda",
    "bodies": [
      {"name": "Robot_2", "keys": {
        "xformOp:transform": [[2000, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 0, 0, 1]],
                              [2010, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1]],
                              [2020, [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 0, 0, 1]]],
        "visibility": [[2000, "inherited"]]}},
      {"name": "Robot_1", "keys": {"visibility": [[2000, "invisible"]]}},
      {"name": "Body_1", "keys": {"visibility": [[2000, "invisible"]]}}
    ]
  }],
  "protos": [
    {"file": "cell.usda.data/BodyProtoGripper.usda",
     "references": ["Materials/SelectedMaterials.usda"],
     "materials": ["mtl_1"],
     "meshes": [{"name": "mesh_0", "points": [0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0],
                 "counts": [3, 3], "indices": [0, 1, 2, 2, 1, 3]}]},
    {"file": "cell.usda.data/BodyProtoGripper_1.usda",
     "references": ["Materials/SelectedMaterials.usda"],
     "materials": ["mtl_2"],
     "meshes": [{"name": "mesh_0", "points": [0, 0, 0, 0.25, 0, 0, 0, 0, 0.125],
                 "counts": [3], "indices": [0, 1, 2]}]}
  ],
  "selectedMaterials": {
    "file": "cell.usda.data/Materials/SelectedMaterials.usda",
    "references": ["TesuMaterials.usda"],
    "materials": ["mtl_1", "mtl_2"]
  },
  "materials": {"file": "cell.usda.data/Materials/TesuMaterials.usda", "png": "steel.png"}
}
)";

// `text` with the main layer "cell.usda" and its trace layers renamed for
// the main layer `name` (of the form "<stem>.usda").
std::string renamed(std::string text, const std::string& name) {
    const std::string stem = name.substr(0, name.size() - 5);
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"cell.usda", name}, {"cell.trace-", stem + ".trace-"}})
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

/// A folder of its own for the export `name` below the build's bin folder,
/// empty.
std::string exportFolder(const std::string& name) {
    const std::string dir = std::string(KO_BIN_DIR) + "/usd-readers/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

/// Has both readers open the export in `dir` and check it against `expect`.
void expectReadersRead(const std::string& dir, const std::string& expect) {
    ASSERT_TRUE(KoTest::writeFile(dir + "/expect.json", expect));
    const std::string command =
        std::string("'") + KO_NODE + "' '" + KO_READERS_SCRIPT + "' '" + dir + "' '" + dir + "/expect.json'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

/// The textured square of the expected layers on the first gripper.
void setTexturedSquare(TwoGrippers& p) {
    // Shared points have equal attributes: tinyusdz splits a point whose
    // face-varying values differ, which the golden test covers.
    setGeometry(*p.gripper, Ko::Tesu::Vertex::makeType(true, true, true),
                {
                    0, 0, 0, 0, 0, 2, 1, 0, 0, 1, 0, 0, //
                    1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, //
                    0, 1, 0, 0, 0, 1, 0, 0, 1, 1, 0, 1, //
                    1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1,
                },
                {{p.textured, {0, 1, 2, 2, 1, 3}}});
}

TEST(Readers, EveryLayerOpens) {
    TwoGrippers p;
    setTexturedSquare(p);

    // Main layers whose names go into the asset paths as they are, or
    // quoted in USD's "@@@" form, and the longest whose trace layers the
    // folder can name. (A name ending in "@", which USD's grammar reads, is
    // left out: tinyusdz takes the first "@@@" as the end.)
    const long nameMax = ::pathconf(KO_BIN_DIR, _PC_NAME_MAX);
    ASSERT_GT(nameMax, 20);
    const std::string longest = std::string(std::size_t(nameMax) - 13, 'n') + ".usda";
    int n = 0;
    for (const std::string& name : {std::string("cell.usda"), std::string("a@b.usda"), std::string("x@@@y.usda"),
                                    std::string("with space.usda"), std::string("zelle-\xc3\xbc.usda"), longest}) {
        SCOPED_TRACE(name);
        const std::string dir = exportFolder(std::to_string(n++));
        {
            Ko::Tesu::Sim::Trace::USD::Writer writer(dir + "/" + name, *p.project);
            p.writeTrack1(writer);
            p.writeTrack2(writer);
        }
        expectReadersRead(dir, renamed(expectJson, name));
    }
}

/// `text` with every `from` replaced by `to`.
std::string replacedAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Bodies and prototypes named as users name them: UTF-8 letters, an emoji,
// XML's and USD's quoting characters, and names thousands of bytes long.
// The readers open every layer under the prim and file names made of them.
TEST(Readers, OddNamesOpen) {
    TwoGrippers p;
    setTexturedSquare(p);
    p.robot =
        "R\xc3\xb6"
        "b\xf0\x9f\xa4\x96"
        "t \"]]>&<@\\\t" +
        std::string(3000, 'x');
    p.gripper->name.set(std::string(10000, 'g'));
    p.finger->name.set(std::string(10000, 'G'));
    const std::string prim = "R__b____t" + std::string(10, '_') + std::string(3000, 'x');
    const std::string gripperFile = "BodyProto" + std::string(241, 'g') + ".usda";
    const std::string fingerFile = "BodyProto" + std::string(239, 'G') + "_1.usda";
    const std::string dir = exportFolder("odd");
    {
        Ko::Tesu::Sim::Trace::USD::Writer writer(dir + "/cell.usda", *p.project);
        p.writeTrack1(writer);
        p.writeTrack2(writer);
    }
    std::string expect = replacedAll(expectJson, "BodyProtoGripper_1.usda", fingerFile);
    expect = replacedAll(expect, "BodyProtoGripper.usda", gripperFile);
    expect = replacedAll(expect, "\"Robot", "\"" + prim);
    expectReadersRead(dir, expect);
}

// A prototype of many materials, as a production line has them: each
// material prim stays in its scope, in the prototype layer and in the
// selected-materials layer alike.
TEST(Readers, ManyMaterialsOpen) {
    TwoGrippers p;
    setTexturedSquare(p);
    // The finger's triangle on eleven more materials of their own: twelve
    // meshes on mtl_2 to mtl_13.
    std::vector<TriSet> sets;
    for (int i = 0; i < 11; ++i) sets.push_back({p.addGState(p.addMaterial()), {0, 1, 2}});
    setGeometry(*p.finger, Ko::Tesu::Vertex::TypePos, {0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f}, sets);
    const std::string dir = exportFolder("many");
    {
        Ko::Tesu::Sim::Trace::USD::Writer writer(dir + "/cell.usda", *p.project);
        p.writeTrack1(writer);
        p.writeTrack2(writer);
    }
    const std::string triangle = R"({"name": "mesh_0", "points": [0, 0, 0, 0.25, 0, 0, 0, 0, 0.125],
                 "counts": [3], "indices": [0, 1, 2]})";
    std::string meshes;
    std::string fingerMaterials;
    std::string allMaterials = "\"mtl_1\"";
    for (int i = 0; i < 12; ++i) {
        std::string mesh = replacedAll(triangle, "mesh_0", "mesh_" + std::to_string(i));
        meshes += (i == 0 ? "" : ", ") + mesh;
        const std::string name = "\"mtl_" + std::to_string(i + 2) + "\"";
        fingerMaterials += (i == 0 ? "" : ", ") + name;
        allMaterials += ", " + name;
    }
    std::string expect =
        replacedAll(expectJson, "\"materials\": [\"mtl_2\"]", "\"materials\": [" + fingerMaterials + "]");
    expect = replacedAll(expect, "\"materials\": [\"mtl_1\", \"mtl_2\"]", "\"materials\": [" + allMaterials + "]");
    expect = replacedAll(expect, "\"meshes\": [" + triangle + "]", "\"meshes\": [" + meshes + "]");
    ASSERT_NE(expect.find("mtl_13"), std::string::npos);
    ASSERT_NE(expect.find("mesh_11"), std::string::npos);
    expectReadersRead(dir, expect);
}

} // namespace
