// The geometry script: tokens and their positions, scanner and syntax errors
// with their texts and positions, the statements' effects on the builder,
// and a textured cube compiled into a prototype.
#include <koTesuKest/geometry/GeoBuilder.h>
#include <koTesuKest/geometry/GeoScript.h>
#include <koTesuKest/model/Project.h>

#include "geometry/GeoScriptScanner.h"

#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;
using GeoScript::Token;
using Ko::FilePos;
using Ko::RefT;
namespace Vertex = Ko::Tesu::Vertex;

// Positions made here carry a null file. Lines count from 1 and columns from 0, so the first
// character of a text is at(1, 0), which is also the default start of the fixture's compile.
FilePos at(std::uint32_t line, std::uint32_t col) { return FilePos(RefT<Ko::FilePath>(), line, col); }

// Scans the whole text; the kinds and texts of the tokens up to End.
struct Scanned {
    std::vector<std::int32_t> kinds;
    std::vector<std::string> texts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;
};

// Pulls tokens until End and records End too, so the three vectors have equal length and hold at
// least one entry even for an empty text. Callers may therefore use front(), back() and end() - 1
// without a check. The loop has no other exit, so it relies on the scanner reaching End.
Scanned scan(const std::string& text) {
    Ko::Progress progress;
    GeoScript::detail::Scanner s(text, at(1, 0), progress);
    Scanned r;
    while (true) {
        RefT<Token> t = s.next();
        r.kinds.push_back(t->kind);
        r.texts.push_back(t->text);
        r.positions.emplace_back(t->pos.line, t->pos.col);
        if (t->kind == Token::End) return r;
    }
}

TEST(GeoScriptScanner, TokensTextsAndPositions) {
    // A sign directly before digits belongs to the number, so "-2" and "+3" come back as one token
    // each and not as a sign followed by a number.
    const Scanned r = scan("vertex(1,-2,+3)");
    EXPECT_EQ(r.kinds,
              (std::vector<std::int32_t>{Token::vertex, Token::LParen, Token::Number, Token::Comma, Token::Number,
                                         Token::Comma, Token::Number, Token::RParen, Token::End}));
    EXPECT_EQ(r.texts, (std::vector<std::string>{"vertex", "(", "1", ",", "-2", ",", "+3", ")", ""}));

    // Comments and blanks are skipped; a string may span lines and keeps its
    // quotes and escapes as written.
    const Scanned c = scan("# comment\n\t// another ( \"\n;\"a\\\"b\nc\" .5e-3 7e2 1.");
    // The quote and the bracket inside the second comment must not open a string or give a token,
    // so the first token is the ";" after that comment's line feed. The escaped quote does not
    // close the string, and the last text is the empty one of End.
    EXPECT_EQ(c.texts, (std::vector<std::string>{";", "\"a\\\"b\nc\"", ".5e-3", "7e2", "1.", ""}));
    EXPECT_EQ(c.kinds[1], Token::String);
}

TEST(GeoScriptScanner, NumbersWordsAndEnd) {
    struct Case {
        const char* text;
        std::vector<std::string> texts; // up to (not including) End
    };
    // A number takes at most one decimal point. In "1.2.3" the second point ends "1.2" and starts
    // the new number ".3", so this is two tokens and not an error of the scanner.
    const Case cases[] = {
        {"1.2.3", {"1.2", ".3"}},
        {".5 1. 7e2 -3 +0.25E+10", {".5", "1.", "7e2", "-3", "+0.25E+10"}},
        {"True False Triangles vertexType", {"True", "False", "Triangles", "vertexType"}},
        {"\"a\\\"b\"", {"\"a\\\"b\""}},
        {"();,", {"(", ")", ";", ","}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const Scanned r = scan(c.text);
        // Drops the End entry, which scan() appends for every text, so that the expected lists
        // name real tokens only. For the empty text this leaves an empty list.
        std::vector<std::string> texts(r.texts.begin(), r.texts.end() - 1);
        EXPECT_EQ(texts, c.texts) << c.text;
        EXPECT_EQ(r.kinds.back(), Token::End);
    }
    // Every keyword spelling gives its own kind.
    for (int k = Token::Ambient; k < Token::Number; ++k) {
        // The loop relies on the keyword kinds standing together in the enumeration, from Ambient
        // up to the one before Number. A kind without a spelling put in that range would stop the
        // test at the null check below.
        const char* word = GeoScript::getKeyword(Token::Kind(k));
        // An assertion and not an expectation, because scan() builds a std::string from the
        // pointer and that must not happen with null.
        ASSERT_NE(word, nullptr);
        EXPECT_EQ(scan(word).kinds.front(), k) << word;
    }
    // End repeats.
    Ko::Progress progress;
    // With an empty text the End token lies at the start position itself. Asking again must give
    // End at the same place, so a parser may call next() once more without moving past the text.
    GeoScript::detail::Scanner s("", at(3, 4), progress);
    EXPECT_EQ(s.next()->kind, Token::End);
    RefT<Token> again = s.next();
    EXPECT_EQ(again->kind, Token::End);
    EXPECT_EQ(again->pos.line, 3u);
    EXPECT_EQ(again->pos.col, 4u);
}

TEST(GeoScriptScanner, PositionsFollowLinesAndStrings) {
    const Scanned r = scan("vertex (\n  \"a\nb\" ) # x\n//y\n;");
    ASSERT_EQ(r.kinds.size(), 6u);
    EXPECT_EQ(r.positions[0], std::make_pair(1u, 0u));
    EXPECT_EQ(r.positions[1], std::make_pair(1u, 7u));
    EXPECT_EQ(r.positions[2], std::make_pair(2u, 2u)); // the string
    EXPECT_EQ(r.positions[3], std::make_pair(3u, 3u)); // after its line feed
    EXPECT_EQ(r.positions[4], std::make_pair(5u, 0u)); // ";" after two comments
}

// One faulty script with the text and position of the single error it must give.
struct ErrorCase {
    const char* text;
    const char* message;
    std::uint32_t line, col;
};

// Project, prototype and error lists live for a whole test, so several compile() calls add to the
// same state. Members are built in declaration order: errors must stand before conn, which
// connects to it, and the two vectors before conn too, since the handler fills them.
struct GeoScriptTest : ::testing::Test {
    RefT<Project> project{new Project()};
    RefT<BodyProto> proto{new BodyProto()};
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    std::vector<std::string> texts;
    std::vector<FilePos> positions;
    Ko::Signal::Connection conn = errors.sigAdd.connect([this](const Ko::ErrorManager::SigAddData& d) {
        texts.push_back(d.error.text);
        // Each error adds one entry to both vectors, a default position when it names no place in
        // a file. That keeps texts[i] and positions[i] about the same error.
        if (auto* f = dynamic_cast<const Ko::ErrorFile*>(&d.error))
            positions.push_back(f->pos);
        else
            positions.emplace_back();
    });

    // Runs one script through to the project. The builder refers to the state manager, so it
    // commits and goes out of scope before finalize() runs. If the compilation throws, as on an
    // abort, both commit() and finalize() are skipped. A reported error does not throw, so what
    // was built before it is still committed.
    void compile(const std::string& text, const FilePos& pos = at(1, 0)) {
        GStateManager gsm(*project, 0x7);
        {
            GeoBuilder b(gsm, *proto, "");
            GeoScript::compile(text, pos, b, errors, progress);
            b.commit();
        }
        gsm.finalize();
    }
    // Compiles the case's text: exactly its error, at its position.
    void expectError(const ErrorCase& c) {
        // The table tests call this once per case on one fixture, so the errors of the case before
        // must go first or the count of one would fail.
        texts.clear();
        positions.clear();
        compile(c.text);
        // Guards the [0] accesses below. A failed assertion leaves just this helper, so the loop
        // in the calling test goes on with the next case.
        ASSERT_EQ(texts.size(), 1u) << c.text;
        EXPECT_EQ(texts[0], c.message) << c.text;
        EXPECT_EQ(positions[0].line, c.line) << c.text;
        EXPECT_EQ(positions[0].col, c.col) << c.text;
    }
    const std::vector<float>& vertices(unsigned type) { return proto->getVtxBuffer(type).get(); }
    // Indices are filed by primitive kind, then vertex type, then graphics state. The default null
    // reference finds what a script drew without choosing a graphics state. at() makes a missing
    // entry throw, which fails the test.
    const std::vector<unsigned>& indices(unsigned kind, unsigned type, const RefT<GState>& gs = RefT<GState>()) {
        return proto->getIndexBuffers(kind).at(Vertex::Type(type)).at(gs).get();
    }
};

TEST_F(GeoScriptTest, ScannerErrors) {
    // Each case expects exactly one error, so compilation must stop at the first: "vertex(1x"
    // gives the unknown word at column 8 and no syntax error after it. A string that does not
    // close, or that has a backslash before a line feed, is reported at its opening quote. A sign
    // or point without digits is reported at its own first character, as in "-.", where the "-" is
    // named.
    const ErrorCase cases[] = {
        {"true", "Unknown identifier 'true'!", 1, 0},
        {"vertex(0,0,0) color1", "Unknown identifier 'color1'!", 1, 14},
        {"\n  Vertex", "Unknown identifier 'Vertex'!", 2, 2},
        {"gsBack(true)", "Unknown identifier 'true'!", 1, 7},
        {"vertex(1x", "Unknown identifier 'x'!", 1, 8},
        {"vertex(1.5e", "Unknown identifier 'e'!", 1, 10},
        {"/ x", "Illegal character '/'!", 1, 0},
        {"vertex(-", "Illegal character '-'!", 1, 7},
        {"vertex(.", "Illegal character '.'!", 1, 7},
        {"vertex(-.)", "Illegal character '-'!", 1, 7},
        {"texture(\"abc)", "Illegal character '\"'!", 1, 8},
        {"texture(\"a\\\nb\")", "Illegal character '\"'!", 1, 8},
        {"\f", "Illegal character '\\x0C'!", 1, 0},
        {"\v", "Illegal character '\\x0B'!", 1, 0},
        {"vertex(\xE4)", "Illegal character '\\xE4'!", 1, 7},
        {"@", "Illegal character '@'!", 1, 0},
    };
    for (const ErrorCase& c : cases) expectError(c);
    // A NUL byte is an illegal character like any control byte.
    texts.clear();
    // The length is given because a std::string made from the literal alone would end at the NUL
    // and hold just the valid word "vertex". With 7 the NUL byte is the last character scanned.
    compile(std::string("vertex\0", 7));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "Illegal character '\\x00'!");
}

TEST_F(GeoScriptTest, SyntaxErrors) {
    // The position is that of the first token which cannot continue the statement. In "color(1, 0,
    // 0, 1, 1)" a fourth value is allowed, so the comma after it at column 16 is wrong, not the
    // fifth number. When the text ends too early the End token is named: "primType(Points" has 15
    // characters and fails at column 15.
    const ErrorCase cases[] = {
        {"vertex(1, 2)", "Wrong syntax!", 1, 11},
        {"vertex(1 2 3)", "Wrong syntax!", 1, 9},
        {"vertex 1, 2, 3", "Wrong syntax!", 1, 7},
        {"vertex(1,,2,3)", "Wrong syntax!", 1, 9},
        {"vertex(1, 2, 3,)", "Wrong syntax!", 1, 14},
        {"color(1, 0, 0, 1, 1)", "Wrong syntax!", 1, 16},
        {"texMagFilter(LinearMipMapLinear)", "Wrong syntax!", 1, 13},
        {"gsBack(Lines)", "Wrong syntax!", 1, 7},
        {"material(1)", "Wrong syntax!", 1, 9},
        {"mtlAlpha(\"1\")", "Wrong syntax!", 1, 9},
        {"True", "Wrong syntax!", 1, 0},
        {"; (", "Wrong syntax!", 1, 2},
        {"\"x\"", "Wrong syntax!", 1, 0},
        {"1", "Wrong syntax!", 1, 0},
        {"vertex(0,0,0) vertex(1,0", "Wrong syntax!", 1, 24},
        {"primType(Points", "Wrong syntax!", 1, 15},
        {"texWrapS(Linear)", "Wrong syntax!", 1, 9},
        {"mtlColorMode(Repeat)", "Wrong syntax!", 1, 13},
    };
    for (const ErrorCase& c : cases) expectError(c);
}

TEST_F(GeoScriptTest, EmptyScriptsCompileWithoutEffect) {
    for (const char* text : {"", " \n\t\r", "# only a comment", ";;; // x\n;"}) {
        // All four texts go into the same prototype and project, so an effect of an earlier one
        // would also show in the checks of those after it.
        compile(text);
        EXPECT_EQ(errors.getNum(), 0u) << text;
        EXPECT_TRUE(proto->getTriIndexBuffers().empty()) << text;
    }
    EXPECT_EQ(project->materials.getNum(), 0u);
}

TEST_F(GeoScriptTest, StatementsBeforeAnErrorKeepTheirEffect) {
    compile("vertex(0,0,0) vertex(1,0");
    EXPECT_EQ(errors.getNum(), 1u);
    // Without a primType or vertexType statement, vertices go to Triangles and to type 0, which
    // holds positions only. The single index stays although it does not make a whole triangle.
    EXPECT_EQ(indices(BodyProto::Triangles, 0), (std::vector<unsigned>{0}));
    EXPECT_EQ(vertices(0), (std::vector<float>{0, 0, 0}));
}

TEST_F(GeoScriptTest, ErrorPositionsContinueFromTheStart) {
    RefT<Ko::FilePath> file(new Ko::FilePath("cell.tesu"));
    compile("\n\n  oops", FilePos(file, 10, 5));
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].line, 12u);
    EXPECT_EQ(positions[0].col, 2u);
    EXPECT_EQ(positions[0].file.get(), file.get());
    texts.clear();
    positions.clear();
    // Without a line feed before the word, the start column does count: the first character is at
    // column 5 and not at 0.
    compile("oops", FilePos(file, 10, 5));
    EXPECT_EQ(positions[0].line, 10u);
    EXPECT_EQ(positions[0].col, 5u);
}

TEST_F(GeoScriptTest, AttributesAndValueKeywords) {
    // The raw string hands the backslashes to the script as they stand, so the script's own
    // scanner and not the C++ compiler resolves the escapes in the file path. Attributes stay in
    // force until they are set again: each vertex, texture or material statement takes the values
    // current at that point.
    compile(R"(
        vertexType(False, True, False)
        color(1, 0, 0) vertex(0, 0, 0)
        color(1, 0, 0, 0.5) vertex(1, 0, 0)
        vertexType(True, False, True) normal(0, 0, -1) texCoord(0.25, 0.5) vertex(2, 0, 0)
        primType(Lines) vertexType(False, False, False) vertex(1e1, -2.5, +.5)
        primType(Points) vertex(3, 3, 3);
        texMinFilter(Linear) texMagFilter(Nearest) texWrapS(ClampToEdge) texWrapT(MirrorClampToEdge)
        texWrapR(MirroredRepeat) texFilePath("img/\x61\"b.png") texture("t1")
        texMinFilter(LinearMipMapLinear) texWrapS(Repeat) texWrapT(ClampToBorder) texture("t2")
        mtlColorMode(Specular) mtlAmbientColor(0.1, 0.2, 0.3) mtlDiffuseColor(0.4, 0.5, 0.6)
        mtlSpecularColor(0.7, 0.8, 0.9) mtlEmissionColor(1, 0.5, 0.25) mtlShininess(12) mtlAlpha(0.75)
        material("m")
        mtlColorMode(AmbientDiffuse) material("m2")
    )");
    ASSERT_EQ(errors.getNum(), 0u) << (texts.empty() ? "" : texts[0]);
    // The three vertexType switches are normal, colour and texture coordinate, worth 1, 2 and 4 in
    // the type number, so this is type 2 with 3 + 4 floats a vertex. The colour given with three
    // values gets 1 as its fourth, the other keeps its 0.5.
    EXPECT_EQ(vertices(2), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0.5f}));
    EXPECT_EQ(vertices(5), (std::vector<float>{2, 0, 0, 0, 0, -1, 0.25f, 0.5f}));
    // Lines and Points of type 0 share one vertex buffer. The line's vertex is number 0 and the
    // point's vertex is appended as number 1, which the two index checks below confirm.
    EXPECT_EQ(vertices(0), (std::vector<float>{10, -2.5f, 0.5f, 3, 3, 3}));
    EXPECT_EQ(indices(BodyProto::Lines, 0), (std::vector<unsigned>{0}));
    EXPECT_EQ(indices(BodyProto::Points, 0), (std::vector<unsigned>{1}));

    ASSERT_EQ(project->textures.getNum(), 2u);
    RefT<Texture> t1(project->textures.get(0)), t2(project->textures.get(1));
    EXPECT_EQ(t1->filePath.get(), "img/a\"b.png"); // escapes resolved
    // The stored numbers are fixed by these checks: for the filters Nearest is 0 and Linear 1; for
    // wrapping Repeat is 0, ClampToEdge 2, ClampToBorder 3, MirroredRepeat 4 and MirrorClampToEdge
    // 5.
    EXPECT_EQ(t1->minFilter.get(), 1);
    EXPECT_EQ(t1->magFilter.get(), 0);
    EXPECT_EQ(t1->wrapS.get(), 2);
    EXPECT_EQ(t1->wrapT.get(), 5);
    EXPECT_EQ(t1->wrapR.get(), 4);
    EXPECT_EQ(t2->minFilter.get(), 5);
    EXPECT_EQ(t2->wrapS.get(), 0);
    EXPECT_EQ(t2->wrapT.get(), 3);

    ASSERT_EQ(project->materials.getNum(), 2u);
    RefT<Material> m(project->materials.get(0)), m2(project->materials.get(1));
    // The later mtlColorMode must not reach back: "m" keeps Specular, 5, and the material defined
    // afterwards gets AmbientDiffuse, 1.
    EXPECT_EQ(m->colorMode.get(), 5);
    EXPECT_EQ(m2->colorMode.get(), 1);
    // An exact comparison with a double literal. It would fail if the value passed through a float
    // on its way, since 0.3f and 0.3 differ.
    EXPECT_EQ(m->ambientColor.get(2), 0.3);
    EXPECT_EQ(m->diffuseColor.get(0), 0.4);
    EXPECT_EQ(m->specularColor.get(1), 0.8);
    EXPECT_EQ(m->emissionColor.get(2), 0.25);
    EXPECT_EQ(m->shininess.get(), 12.0);
    EXPECT_EQ(m->alpha.get(), 0.75);
}

TEST_F(GeoScriptTest, ValueKeywordTables) {
    // Each value defines its own material or texture, named after the value.
    const std::pair<const char*, int> modes[] = {{"Off", 0},     {"AmbientDiffuse", 1}, {"Ambient", 2},
                                                 {"Diffuse", 3}, {"Emission", 4},       {"Specular", 5}};
    const std::pair<const char*, int> minFilters[] = {{"Nearest", 0},
                                                      {"Linear", 1},
                                                      {"NearestMipMapNearest", 2},
                                                      {"LinearMipMapNearest", 3},
                                                      {"NearestMipMapLinear", 4},
                                                      {"LinearMipMapLinear", 5}};
    std::string text;
    for (const auto& [word, value] : modes)
        text += std::string("mtlColorMode(") + word + ") material(\"" + word + "\")\n";
    for (const auto& [word, value] : minFilters)
        text += std::string("texMinFilter(") + word + ") texture(\"" + word + "\")\n";
    compile(text);
    ASSERT_EQ(errors.getNum(), 0u);
    ASSERT_EQ(project->materials.getNum(), 6u);
    ASSERT_EQ(project->textures.getNum(), 6u);
    // Objects join the project in the order of their statements, so entry i belongs to row i of
    // the table. The two size assertions above keep get(i) in range.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(RefT<Material>(project->materials.get(i))->colorMode.get(), modes[i].second) << modes[i].first;
        EXPECT_EQ(RefT<Texture>(project->textures.get(i))->minFilter.get(), minFilters[i].second)
            << minFilters[i].first;
    }
}

// A unit cube with one texture-mapped face per side, its material, texture
// and graphics state, as a user would write it.
const char* const cubeScript = R"(# unit cube
mtlColorMode(AmbientDiffuse)
mtlDiffuseColor(0.8, 0.2, 0.2)
mtlShininess(20)
material("paint")
texFilePath("textures/crate.png") texWrapS(Repeat) texWrapT(ClampToEdge)
texMinFilter(LinearMipMapLinear) texMagFilter(Linear)
texture("crate")
gsFrontMaterial("paint"); gsBackMaterial("paint"); gsTexture("crate")
gsFront(True) gsBack(False) gsLighting(True)
gState("crate")
primType(Triangles)
vertexType(True, False, True)
)";

// Writes the cube's vertices as script text, corner by corner without sharing any: 6 faces of 6
// vertex statements make 36. Merging the repeated corners is left to the builder, which is what
// the test checks.
std::string cubeFaces() {
    // Each face: normal, four corners in counter-clockwise order, two
    // triangles (0 1 2, 0 2 3).
    struct Face {
        float n[3];
        float c[4][3];
    };
    const Face faces[6] = {
        {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
        {{0, 0, -1}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}},
        {{1, 0, 0}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
        {{-1, 0, 0}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}},
        {{0, 1, 0}, {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}},
        {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
    };
    // Indexed by the same k as the corners of a face, so each corner keeps one texture coordinate
    // in both triangles. A different one would make it a separate vertex and raise the count of
    // 24.
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Cutting to int loses nothing, as the coordinates are -1, 0 or 1, and it keeps the script
    // free of decimals.
    auto num = [](float f) { return std::to_string(int(f)); };
    std::string s;
    for (const Face& f : faces) {
        s += "normal(" + num(f.n[0]) + ", " + num(f.n[1]) + ", " + num(f.n[2]) + ")\n";
        // Corners 0 and 2 lie on the diagonal and are written twice. They must come out as the
        // same indices, which gives 0 1 2 0 2 3 for the first face.
        for (int k : {0, 1, 2, 0, 2, 3})
            s += "texCoord(" + num(uv[k][0]) + "," + num(uv[k][1]) + ") vertex(" + num(f.c[k][0]) + "," +
                 num(f.c[k][1]) + "," + num(f.c[k][2]) + ");\n";
    }
    return s;
}

TEST_F(GeoScriptTest, TexturedCube) {
    // Collects the value of the innermost progress level at each update, for the order and range
    // checks at the end.
    std::vector<double> reported;
    auto pc = progress.sigUpdate.connect(
        [&](const Ko::Progress::SigUpdateData&) { reported.push_back(progress.get().back().value); });
    compile(cubeScript + cubeFaces());
    ASSERT_EQ(errors.getNum(), 0u) << (texts.empty() ? "" : texts[0]);

    // The appearance joined the project, linked as the script said.
    ASSERT_EQ(project->materials.getNum(), 1u);
    ASSERT_EQ(project->textures.getNum(), 1u);
    ASSERT_EQ(project->gStates.getNum(), 1u);
    RefT<Material> paint(project->materials.get(0));
    RefT<Texture> crate(project->textures.get(0));
    RefT<GState> gs(project->gStates.get(0));
    EXPECT_EQ(paint->name.get(), "paint");
    EXPECT_EQ(paint->colorMode.get(), Material::ColorMode(1));
    EXPECT_EQ(paint->diffuseColor.get(0), 0.8);
    EXPECT_EQ(paint->shininess.get(), 20.0);
    EXPECT_EQ(crate->name.get(), "crate");
    EXPECT_EQ(crate->filePath.get(), "textures/crate.png");
    EXPECT_EQ(crate->wrapT.get(), 2);
    EXPECT_EQ(crate->minFilter.get(), 5);
    EXPECT_EQ(crate->magFilter.get(), 1);
    EXPECT_EQ(gs->name.get(), "crate");
    EXPECT_EQ(gs->frontMaterial.get().get(), paint.get());
    EXPECT_EQ(gs->backMaterial.get().get(), paint.get());
    EXPECT_EQ(gs->texture.get().get(), crate.get());
    EXPECT_TRUE(gs->front.get());
    EXPECT_FALSE(gs->back.get());
    EXPECT_TRUE(gs->lighting.get());

    // 6 faces of 4 distinct vertices (position, normal, texture coordinate),
    // 12 triangles under the graphics state, nothing else.
    const unsigned type = Vertex::makeType(true, false, true);
    // A vertex of this type has 3 + 3 + 2 = 8 floats. The 36 written vertices shrink to 24 and not
    // to the 8 corners of a cube, because the normal differs from face to face.
    EXPECT_EQ(vertices(type).size(), 24u * 8u);
    const std::vector<unsigned>& tris = indices(BodyProto::Triangles, type, gs);
    ASSERT_EQ(tris.size(), 36u);
    EXPECT_EQ(std::vector<unsigned>(tris.begin(), tris.begin() + 6), (std::vector<unsigned>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(proto->getTriIndexBuffers().size(), 1u);
    EXPECT_TRUE(proto->getLineIndexBuffers().empty());
    EXPECT_EQ(proto->getNumTris(), 12u);
    // Every other vertex type must have no buffer at all, so nothing was filed under a wrong type.
    for (unsigned t = 0; t < Vertex::NumTypes; ++t) {
        if (t != type) {
            EXPECT_FALSE(proto->getVtxBuffer(t)) << t;
        }
    }
    // The second vertex: (1, 0, 1), normal (0, 0, 1), texture coordinate (1, 0).
    EXPECT_EQ(std::vector<float>(vertices(type).begin() + 8, vertices(type).begin() + 16),
              (std::vector<float>{1, 0, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(proto->getBBox().min, (Ko::Vector3T<float>{0, 0, 0}));
    EXPECT_EQ(proto->getBBox().max, (Ko::Vector3T<float>{1, 1, 1}));

    // Progress rises with the token characters and stays below 1, as the
    // script holds blanks and comments.
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_LT(reported.back(), 1.0);
    EXPECT_GT(reported.back(), 0.5);
}

TEST_F(GeoScriptTest, ProgressOfAnEmptyTextAndAbort) {
    std::vector<double> reported;
    auto pc = progress.sigUpdate.connect(
        [&](const Ko::Progress::SigUpdateData&) { reported.push_back(progress.get().back().value); });
    compile("");
    // An empty text still reports once, with 0, so its zero length must not lead to a division.
    EXPECT_EQ(reported, (std::vector<double>{0.0}));

    // A cancel through the progress leaves the compilation and is no error.
    auto abort = progress.sigUpdate.connect([&](const Ko::Progress::SigUpdateData&) {
        // The list already holds the 0 from the empty text, so the throw comes a few updates into
        // the second script, after compilation has begun.
        if (reported.size() > 3) throw Ko::Abort();
    });
    EXPECT_THROW(compile("vertex(0,0,0) vertex(1,0,0)"), Ko::Abort);
    EXPECT_EQ(errors.getNum(), 0u);
}

TEST_F(GeoScriptTest, OutsizedInputStaysBounded) {
    // Numbers beyond the double range read as infinity and zero; long words
    // and long strings are reported or taken whole.
    compile("vertex(1e999999999999, -1e400, 1e-99999) material(\"" + std::string(100000, 'm') + "\")");
    EXPECT_EQ(errors.getNum(), 0u);
    // The first exponent is itself too large for an int, and the others lie outside the range of a
    // double, so the sign must still decide between plus and minus infinity.
    const std::vector<float>& v = vertices(0);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_TRUE(std::isinf(v[0]) && v[0] > 0);
    EXPECT_TRUE(std::isinf(v[1]) && v[1] < 0);
    EXPECT_EQ(v[2], 0.0f);

    const std::string word(1 << 20, 'a');
    compile(word);
    ASSERT_EQ(texts.size(), 1u);
    // The message must hold the whole word of 1048576 characters, neither cut nor split into
    // several errors.
    EXPECT_EQ(texts[0].size(), word.size() + std::string("Unknown identifier ''!").size());

    // Many nested-looking brackets are only a syntax error at the second one.
    texts.clear();
    positions.clear();
    // The first bracket, at column 6, is valid and the second, at column 7, is not. The parser
    // stops there, so the other 99998 give no further errors.
    compile("vertex" + std::string(100000, '('));
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_EQ(positions[0].col, 7u);
}

} // namespace
