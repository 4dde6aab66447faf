// XML round trips of model objects for the tests: an importer and an
// exporter over the factories a test names, with every error and warning
// collected.
#pragma once

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <string>
#include <utility>
#include <vector>

namespace TesuKestTest {

/// Adds the factory of model class T to `map`.
template <class T>
void reg(Ko::Kest::NameNewObjMap& map) {
    map[T::classInfo.name] = [](const Ko::FilePos&) { return Ko::RefT<Ko::Kest::Object>(new T()); };
}

/// Saves to text and reads text back as a ".tesu" file at `readPath`; error
/// texts and warnings land in `reports`.
struct XmlRoundTrip {
    static constexpr const char* exts[] = {"tesu", nullptr};

    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    Ko::Kest::NameNewObjMap classes;
    Ko::RefT<Ko::Kest::Xml::Importer> importer;
    Ko::RefT<Ko::Kest::Xml::Exporter> exporter;
    std::string readPath;
    std::vector<std::string> reports;

    XmlRoundTrip(Ko::Kest::NameNewObjMap factories, std::string path)
        : classes(std::move(factories)),
          importer(new Ko::Kest::Xml::Importer("tesu", "Tesu", exts, classes)),
          exporter(new Ko::Kest::Xml::Exporter("tesu", "Tesu", exts, classes)),
          readPath(std::move(path)) {
        errors.sigAdd.connect([this](const Ko::ErrorManager::SigAddData& d) { reports.push_back(d.error.text); });
        log.sigAdd.connect([this](const Ko::Log::SigAddData& d) {
            if (d.msg.level == Ko::LogLevelWarn) reports.push_back(d.msg.text);
        });
        importer->ignoreField("TesuBody", "vcdBodies");
    }
    std::string save(const Ko::RefT<Ko::Kest::Object>& root) {
        std::string text;
        exporter->open(root)->save(text, "mem.tesu", errors, progress);
        return text;
    }
    Ko::RefT<Ko::Kest::Object> read(const std::string& text) {
        return importer->open()->read(text.data(), text.size(), readPath, errors, progress);
    }
};

} // namespace TesuKestTest
