// Trace exporters, their contexts and the process-wide registry.
#include <koTesuSim/trace/Exporter.h>

#include "trace/ViewPosCopy.h"

#include <koTesuSim/trace/FileExporter.h>

#include <koUtil/Path.h>
#include <koUtil/PlugIn.h>

#include <algorithm>

namespace Ko::Tesu::Sim {

// Keeps one process-wide list of trace exporters and picks one by the extension of a path.
// initPlugIns() fills the list, the built-in exporter at its head and then what the plug-ins of a
// directory make; getPlugIns() and guess() only read it, so both come back empty until it has run.
// The base Context carries the file path of a run and plain defaults that an exporter's own
// context builds on.
constinit const char* const _TraceFileExporterTitleV_1_2 =
    "[Ko::Tesu::Sim::TraceFileExporterTitleV_1_2]Ko::Tesu Sim. File Trace V%1.%2";
constinit const char* const _ErrorTraceMkDir_1_2 =
    "[Ko::Tesu::Sim::ErrorTraceMkDir_1_2]Cannot make directory '%1'!\n%2";

namespace Trace {

namespace {

struct Registry {
    std::vector<RefT<Exporter>> exporters;
    std::vector<std::string> dirs; //!< canonical forms of the directories loaded
};

// Built on the first call, so the order in which static objects of the program are set up does not
// matter.
Registry& registry() {
    static Registry r;
    return r;
}

/// ASCII letters only: the C library's tolower follows the locale that Qt
/// sets from the environment.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The path must be longer than the extension, with a dot right before it. For "tesu.trace" (10
// characters), "a.tesu.trace" has 12, so the extension starts at 2 and the dot is found at 1;
// "atesu.trace" has an 'a' there and fails.
bool endsWithExt(const std::string& path, const std::string& ext) {
    if (path.size() <= ext.size()) return false;
    const std::size_t at = path.size() - ext.size();
    if (path[at - 1] != '.') return false;
    return std::equal(ext.begin(), ext.end(), path.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

} // namespace

constinit const Ko::Kest::ClassInfo Exporter::Context::classInfo{nullptr, "TesuTracer"};
constinit const char* const Exporter::Context::FieldFilePath = "filePath";

Exporter::Context::Context(Exporter& exporter) : filePath(*this, FieldFilePath), exporter_(exporter) {}

Exporter::Context::~Context() = default;

const Ko::Kest::ClassInfo& Exporter::Context::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> Exporter::Context::clone() const { return RefT<Ko::Kest::Object>(); }

void Exporter::Context::abandon() { stop(); }

// A null view position stays null on its way to the other overload, which reads it as no view
// given.
int Exporter::Context::start(const RefT<Ko::Tesu::Kest::ViewPos>& viewPos) {
    return start(viewPos ? detail::makeTraceViewPos(*viewPos) : RefT<Ko::Tesu::Trace::Kest::ViewPos>());
}

Exporter::~Exporter() = default;

std::vector<std::string> Exporter::getFileExts() const { return {}; }

bool Exporter::canTracks() const { return false; }

void Exporter::initPlugIns(const std::string& dir) {
    Registry& r = registry();
    // The built-in exporter comes first, whatever the plug-ins list.
    if (r.exporters.empty()) r.exporters.emplace_back(new FileExporter(V1_1));
    std::string canonical = filePathCanonize(dir);
    if (std::find(r.dirs.begin(), r.dirs.end(), canonical) != r.dirs.end()) return;
    // Noted before the loading, so a directory whose loading throws is not tried again.
    r.dirs.push_back(std::move(canonical));
    for (Ko::PlugInEntry entry : loadPlugIns(dir, "koTesuSimTrace", "koTesuSimTraceNew")) {
        // An entry that makes nothing adds nothing.
        if (Exporter* exporter = reinterpret_cast<Exporter::PlugInEntry>(entry)()) r.exporters.emplace_back(exporter);
    }
}

const std::vector<RefT<Exporter>>& Exporter::getPlugIns() { return registry().exporters; }

// The first match in list order wins: the built-in exporter goes before a plug-in that claims the
// same extension.
RefT<Exporter> Exporter::guess(const std::string& path) {
    for (const RefT<Exporter>& exporter : registry().exporters) {
        for (const std::string& ext : exporter->getFileExts())
            if (endsWithExt(path, ext)) return exporter;
    }
    return RefT<Exporter>();
}

} // namespace Trace
} // namespace Ko::Tesu::Sim
