// Feeds arbitrary bytes to the annotation file's `load`, as the player's
// importer would read them from beside a trace: every input must end in a
// project, an empty result or an error of the system, without a crash, a
// leak or a hang.
#include <koTesuTrace/AnnotationFile.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Progress.h>

#include <koTest/Sink.h>

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace Ko::Tesu::Trace::Kest;

/// The file that `load` reads, in the process's scratch folder.
const std::string& inputPath() {
    static const std::string path = koFuzz::scratchDir("annotation_fuzz") + "/run.tesu.trace.a";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Ko::Kest::NameNewObjMap classes;
    static Ko::Kest::Xml::Importer importer(xmlImporterName, "Annotations", xmlImporterFileExts, classes);
    static const bool ready = (init(importer), true);
    (void)ready;

    const std::string& path = inputPath();
    // A scratch file of the fuzzer's own, written plainly: syncing it would
    // only slow every run down. A new file each time, as truncating one
    // makes some file systems flush it on close.
    ::unlink(path.c_str());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
    KoTest::Sink sink;
    Ko::ErrorManager& errors = sink.errors;
    Ko::Progress& progress = sink.progress;
    try {
        Ko::RefT<Project> project = load(importer, path, errors, progress);
        if (!project) return 0;
        // Whatever was read holds together: every list entry is of its
        // class or empty, and a view position keeps its sixteen values.
        for (const Ko::RefT<Ko::Kest::Object>& t : project->tracks.get())
            if (t && !Ko::RefT<Track>(t)) std::abort();
        for (std::uint64_t i = 0; i < project->viewPoses.getNum(); ++i) {
            if (!project->viewPoses.get(i)) continue;
            Ko::RefT<ViewPos> viewPos = project->viewPoses.getRef(i);
            if (!viewPos || viewPos->mat.getNum() != ViewPos::NumMat) std::abort();
        }
        // What loads must save, and what was saved must load again.
        static Ko::Kest::Xml::Exporter exporter(xmlImporterName, "Annotations", xmlImporterFileExts, classes);
        std::string text;
        exporter.open(Ko::RefT<Ko::Kest::Object>(project))->save(text, path, errors, progress);
        project.reset();
        try {
            Ko::RefT<Ko::Kest::Object> again = importer.open()->read(text.data(), text.size(), path, errors, progress);
            if (!Ko::RefT<Project>(again)) std::abort();
            // ...and saves the same text again.
            std::string second;
            exporter.open(again)->save(second, path, errors, progress);
            if (second != text) std::abort();
        } catch (const Ko::Error&) {
            std::abort();
        }
    } catch (const Ko::Error&) {
        // Refused files end here.
    }
    return 0;
}
