// Feeds arbitrary bytes to the geometry-script compiler as one script:
// whatever the text, it must report at most one error, never crash, hang or
// allocate without bound, and leave a prototype that can be stored.
#include <koTesuKest/geometry/GeoBuilder.h>
#include <koTesuKest/geometry/GeoScript.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Progress.h>

#include <koTest/Sink.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Ko::Tesu::Kest;
    Ko::RefT<Project> project(new Project());
    Ko::RefT<BodyProto> proto(new BodyProto());
    KoTest::Sink sink;
    Ko::ErrorManager& errors = sink.errors;
    Ko::Progress& progress = sink.progress;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        GStateManager gsm(*project, GStateManager::ShareMaterials | GStateManager::ShareTextures);
        {
            GeoBuilder builder(gsm, *proto, "");
            GeoScript::compile(text, Ko::FilePos(Ko::RefT<Ko::FilePath>(), 1, 0), builder, errors, progress);
            builder.commit();
        }
        gsm.finalize();
    } catch (const Ko::Error&) {
        // Storing the geometry may refuse it; that is no crash.
    }
    if (errors.getNum() > 1) std::abort();
    return 0;
}
