// The log, error manager and progress that every loader and saver reports
// to, bundled for tests, fuzz targets and benchmarks, with a record of the
// errors given to the manager.
//
//     KoTest::Sink sink;
//     config.load(path, sink.errors, sink.progress);
//     EXPECT_EQ(sink.reported.size(), 1u);
#pragma once

#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace KoTest {

/// One error given to the error manager: its text and, for an error in a
/// file, its line and column (0 otherwise).
struct Reported {
    std::uint32_t line = 0;
    std::uint32_t col = 0;
    std::string text;
    bool operator==(const Reported&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Reported& r) {
    return os << "(" << r.line << ", " << r.col << ": " << r.text << ")";
}

/// A log, an error manager writing into it and a progress; records every
/// error the manager is given, in order.
struct Sink {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
    std::vector<Reported> reported;
    std::vector<std::string> fullTexts; //!< getFullText() of each reported error

    Sink() {
        errors.sigAdd.connect([this](const Ko::ErrorManager::SigAddData& d) {
            Reported r;
            r.text = d.error.text;
            if (const auto* file = dynamic_cast<const Ko::ErrorFile*>(&d.error)) {
                r.line = file->pos.line;
                r.col = file->pos.col;
            }
            reported.push_back(std::move(r));
            fullTexts.push_back(d.error.getFullText());
        });
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
};

} // namespace KoTest
