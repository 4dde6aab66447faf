// An error sink that also records where each simulation error stands, and
// source references that tell apart by their line.
#pragma once

#include <koTesuSim/core/Error.h>

#include <koTest/Sink.h>

#include <cstdint>
#include <vector>

namespace Ko::Tesu::Sim::TestSupport {

/// A source reference known by its line alone.
inline SrcRef at(std::uint32_t line) { return SrcRef(RefT<Ko::Kest::Object>(), std::string(), FilePos({}, line, 1)); }

/// KoTest::Sink that also records the line and column of each error's
/// source reference (0 for an error that is not a simulation error),
/// whether it is a syntax error and whether a type mismatch.
struct SimSink : KoTest::Sink {
    std::vector<std::uint32_t> lines;
    std::vector<std::uint32_t> cols;
    std::vector<bool> syntax;
    /// Per report, whether it is an ErrorTypeMismatch.
    std::vector<bool> mismatches;

    SimSink() {
        errors.sigAdd.connect([this](const ErrorManager::SigAddData& d) {
            const auto* sim = dynamic_cast<const Error*>(&d.error);
            lines.push_back(sim ? sim->srcRef.line : 0);
            cols.push_back(sim ? sim->srcRef.col : 0);
            syntax.push_back(dynamic_cast<const ErrorSyntax*>(&d.error) != nullptr);
            mismatches.push_back(dynamic_cast<const ErrorTypeMismatch*>(&d.error) != nullptr);
        });
    }

    /// The texts reported so far.
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const KoTest::Reported& r : reported) t.push_back(r.text);
        return t;
    }
};

} // namespace Ko::Tesu::Sim::TestSupport
