// Feeds arbitrary bytes to the annotation file's `load`, as the player's
// importer would read them from beside a trace: every input must end in a
// project, an empty result or an error of the system, without a crash, a
// leak or a hang.
#include <koTesuTrace/AnnotationFile.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using namespace Ko::Tesu::Trace::Kest;

/// A directory of this process for the file that `load` reads.
const std::string& inputPath() {
    static const std::string path = [] {
        char pattern[] = "/tmp/annotation_fuzz.XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        return std::string(pattern) + "/run.tesu.trace.a";
    }();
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
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    try {
        Ko::RefT<Project> project = load(importer, path, errors, progress);
        if (project) {
            // Whatever was read holds together: every list entry is of its
            // class or empty.
            for (const Ko::RefT<Ko::Kest::Object>& t : project->tracks.get())
                if (t && !Ko::RefT<Track>(t)) std::abort();
            for (const Ko::RefT<Ko::Kest::Object>& v : project->viewPoses.get())
                if (v && (!Ko::RefT<ViewPos>(v) || Ko::RefT<ViewPos>(v)->mat.getNum() != ViewPos::NumMat)) std::abort();
        }
    } catch (const Ko::Error&) {
        // Refused files end here.
    }
    return 0;
}
