// A reading and writing fixture for the XML tests: an importer and exporter
// over the test classes, and a record of every error and warning.
#pragma once

#include <koTest/KestXmlClasses.h>
#include <koTest/ScratchFile.h>

#include <koKest/XmlExporter.h>
#include <koKest/XmlImporter.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <string>
#include <vector>

namespace KestXmlTest {

/// One reported problem: its level, text and line (0 when none).
struct Report {
    LogLevel level;
    std::string text;
    std::uint32_t line;
};

inline const char* const xmlExts[] = {"xml", nullptr};

class XmlIo {
public:
    Log log;
    ErrorManager errors{log};
    Progress progress;
    NameNewObjMap classes = makeClassMap();
    RefT<Xml::Importer> importer{new Xml::Importer("xml", "XML", xmlExts, classes)};
    RefT<Xml::Exporter> exporter{new Xml::Exporter("xml", "XML", xmlExts, classes)};
    std::vector<Report> reports;

    XmlIo() {
        errors.sigAdd.connect([this](const ErrorManager::SigAddData& d) {
            const auto* file = dynamic_cast<const ErrorFile*>(&d.error);
            reports.push_back(Report{LogLevelError, d.error.text, file ? file->pos.line : 0});
        });
        log.sigAdd.connect([this](const Log::SigAddData& d) {
            if (d.msg.level != LogLevelWarn) return;
            const auto* file = dynamic_cast<const FileLogMsg*>(&d.msg);
            reports.push_back(Report{LogLevelWarn, d.msg.text, file ? file->pos.line : 0});
        });
    }

    /// Reads a document held in memory, as if it were the file `path`.
    RefT<Object> read(const std::string& text, const std::string& path = "/tmp/kestxml/mem.xml",
                      const RefT<Object>& root = RefT<Object>()) {
        RefT<Kest::Importer::Context> ctx = root ? importer->open(root) : importer->open();
        return ctx->read(text.data(), text.size(), path, errors, progress);
    }

    RefT<Object> load(const std::string& path) { return importer->open()->load(path, errors, progress); }

    std::string save(const RefT<Object>& root, bool noDefaultFields = true) {
        RefT<Kest::Exporter::Context> ctx = exporter->open(root);
        if (!noDefaultFields) ctx->setConfig("noDefaultFields", "0", errors);
        std::string text;
        ctx->save(text, "mem.xml", errors, progress);
        return text;
    }

    void saveFile(const RefT<Object>& root, const std::string& path) {
        exporter->open(root)->save(path, errors, progress);
    }
};

} // namespace KestXmlTest
