// Compiling a geometry script of 100k triangles (primitives per second)
// against issuing the same builder operations directly, which is what the
// script costs beyond scanning and parsing.
#include <koTesuKest/geometry/GeoBuilder.h>
#include <koTesuKest/geometry/GeoScript.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Progress.h>

#include <koTest/Sink.h>

#include "../Ratio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace Ko::Tesu::Kest;

constexpr std::size_t NumTris = 100000;

// One vertex: its normal and position.
struct Vtx {
    float n[3];
    float p[3];
};

// Built on the first call and kept, so both sides read the same values. Triangles share no
// entries: three for each make 300,000.
const std::vector<Vtx>& vertices() {
    static const std::vector<Vtx> v = [] {
        std::vector<Vtx> r;
        r.reserve(NumTris * 3);
        for (std::size_t i = 0; i < NumTris * 3; ++i) {
            // The points fill rows of 317, with i / 317 an integer division. For i = 1000 the
            // column is 49 and the row 3, giving x = 12.25 and y = 0.75.
            const float x = float(i % 317) * 0.25f, y = float(i / 317) * 0.25f, z = std::sin(x) * std::cos(y);
            r.push_back({{0, 0, 1}, {x, y, z}});
        }
        return r;
    }();
    return v;
}

// The three opening lines and the order of normal and vertex mirror buildDirectly. Change both
// together, or the ratio compares different work.
const std::string& script() {
    static const std::string s = [] {
        std::string r =
            "mtlDiffuseColor(0.8, 0.2, 0.2) material(\"paint\")\n"
            "gsFrontMaterial(\"paint\") gsLighting(True) gState(\"lit\")\n"
            "vertexType(True, False, False)\n";
        // to_string writes six decimals, so 0.25 becomes 0.250000 and the heights from sin and cos
        // are rounded in the text.
        auto num = [](float f) { return std::to_string(f); };
        for (const Vtx& v : vertices())
            r += "normal(" + num(v.n[0]) + ", " + num(v.n[1]) + ", " + num(v.n[2]) + ") vertex(" + num(v.p[0]) + ", " +
                 num(v.p[1]) + ", " + num(v.p[2]) + ")\n";
        return r;
    }();
    return s;
}

// Project, prototype and state manager are new on each run, so nothing defined by one run is
// present in the next. The builder commits and is destroyed before the state manager is finalized,
// the same order as in buildDirectly.
void compileScript() {
    Ko::RefT<Project> project(new Project());
    Ko::RefT<BodyProto> proto(new BodyProto());
    KoTest::Sink sink;
    Ko::ErrorManager& errors = sink.errors;
    Ko::Progress& progress = sink.progress;
    GStateManager gsm(*project, 0x6);
    {
        GeoBuilder b(gsm, *proto, "");
        GeoScript::compile(script(), Ko::FilePos(Ko::RefT<Ko::FilePath>(), 1, 0), b, errors, progress);
        b.commit();
    }
    gsm.finalize();
    // A script that fails to compile would yield a time for only part of the work, so the run ends
    // instead of reporting it.
    if (errors.getNum() != 0) std::abort();
}

void buildDirectly() {
    Ko::RefT<Project> project(new Project());
    Ko::RefT<BodyProto> proto(new BodyProto());
    GStateManager gsm(*project, 0x6);
    {
        GeoBuilder b(gsm, *proto, "");
        b.mtlDiffuseColor({0.8, 0.2, 0.2});
        b.material("paint");
        b.gsFrontMaterial("paint");
        b.gsLighting(true);
        b.gState("lit");
        b.vertexType(true, false, false);
        // The floats go straight to the builder, so this side pays for neither number formatting
        // nor parsing.
        for (const Vtx& v : vertices()) {
            b.normal({v.n[0], v.n[1], v.n[2]});
            b.vertex({v.p[0], v.p[1], v.p[2]});
        }
        b.commit();
    }
    gsm.finalize();
}

void BM_GeoScriptCompile(benchmark::State& state) {
    // Makes the text before the loop, so the first timed run does not pay for it.
    script();
    for (auto _ : state) compileScript();
    // An item is a triangle: 5 iterations count as 500,000 items.
    state.SetItemsProcessed(state.iterations() * std::int64_t(NumTris));
    state.counters["bytes"] = double(script().size());
}
BENCHMARK(BM_GeoScriptCompile)->Unit(benchmark::kMillisecond);

/// "ratio": compiling the script over the same builder calls made directly.
void BM_GeoScriptCompile_vs_Direct(benchmark::State& state) {
    // Making the text also fills vertices(), so neither side is timed while building its input.
    script();
    koBench::ratio(state, compileScript, buildDirectly);
    state.SetItemsProcessed(state.iterations() * std::int64_t(NumTris));
}
BENCHMARK(BM_GeoScriptCompile_vs_Direct)->Unit(benchmark::kMillisecond);

} // namespace
