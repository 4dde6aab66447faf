// Feeds arbitrary bytes to the data-file reader, in stream form or, when the
// first byte says so, as a file (which reads some blocks in place at their
// offsets instead). The first byte picks the format; every kind of block
// owner names one of the first
// blocks, so any block may be read as any kind. Whatever the bytes, the
// reader must throw only Ko::Error, never crash, hang or allocate without
// bound, and what it loaded must write out again.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

/// One scratch file per process, rewritten for every input.
const std::string& scratchPath() {
    static const std::string path = koFuzz::scratchDir("datafile_fuzz") + "/input";
    return path;
}

bool writeScratch(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Ko::Tesu::Kest;
    using Ko::PtrT;
    using Ko::RefT;
    if (size < 1) return 0;
    const bool compr = data[0] & 1;
    const int shift = (data[0] >> 1) & 3;
    Ko::RefT<Project> project(new Project());
    for (int i = 0; i < 3; ++i) project->bodies.add(PtrT<Ko::Kest::Object>(RefT<Body>(new Body())));
    RefT<BodyProto> proto(new BodyProto());
    project->bodyProtos.add(PtrT<Ko::Kest::Object>(proto));
    RefT<GState> gs(new GState());
    proto->vtcs.set(std::vector<int>{shift, 1, 2, 3, 4, 5, 6, 7, 0});
    MFieldRefDblLinkT<GPrim>* lists[3] = {&proto->points, &proto->lines, &proto->tris};
    for (int p = 0; p < 3; ++p) {
        lists[p]->add(RefT<GPrim>(new GPrim(p, PtrT<GState>(gs), p + shift)));
        lists[p]->add(RefT<GPrim>(new GPrim(9, PtrT<GState>(), p)));
    }
    proto->aabbs.set(shift + 1);
    proto->triIndices.set(shift + 2);
    for (int i = 0; i < 2; ++i) {
        RefT<Texture> t(new Texture());
        t->img.set(i + shift);
        project->textures.add(PtrT<Ko::Kest::Object>(t));
    }
    project->vcdMat.set(shift + 3);

    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    const bool asFile = data[0] & 8;
    if (asFile && !writeScratch(data + 1, size - 1)) return 0;
    std::stringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    try {
        if (asFile)
            loadData(*project, scratchPath(), errors, progress);
        else
            loadData(*project, in, "fuzz", compr, errors, progress);
    } catch (const Ko::Error&) {
        return 0;
    }
    std::stringstream out;
    Data::Blocks blocks;
    Data::save(
        *project, out, "fuzz",
        Data::FlagGeo | Data::FlagVCDGeo | Data::FlagTextures | Data::FlagVCDMat | (compr ? Data::FlagCompr : 0u),
        blocks, errors, progress);
    return 0;
}
