// The long trace of the player's benchmarks: 100 turning bodies, 30,000
// frames of 20 ms in one track, made by the recorder once per program run in
// a scratch folder of its own.
#pragma once

#include "../koTesuSim/ScratchFolder.h"

#include <koTesuKest/model/Project.h>
#include <koTesuRecord/Recorder.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Progress.h>

#include <string>

namespace koBench {

constexpr unsigned LongTraceBodies = 100;
constexpr int LongTraceFrames = 30000;

/// A log, an error manager over it and a progress, for a reader or a writer.
struct PlyIo {
    Ko::Log log;
    Ko::ErrorManager errors{log};
    Ko::Progress progress;
};

struct LongTrace {
    ScratchFolder scratch{"ko_ply_bench_"};
    std::string path = scratch.path("long.tesu.trace");

    LongTrace() {
        PlyIo io;
        Ko::RefT<Ko::Tesu::Kest::Project> model = Ko::Tesu::Record::makeTurningCell(LongTraceBodies);
        Ko::Tesu::Record::Settings settings;
        settings.dtStep = Ko::Time(Ko::Time::InitMS, 20);
        settings.trackSeconds = {LongTraceFrames * 0.02};
        Ko::Tesu::Record::record(*model, path, settings, io.errors, io.progress);
    }
};

inline const LongTrace& longTrace() {
    static const LongTrace trace;
    return trace;
}

} // namespace koBench
