// A playback manager over the long trace, driven as the player's GUI thread
// drives it, but without waiting for its timer.
#pragma once

#include "LongTrace.h"

#include <koTesuPly/PlySimManager.h>
#include <koTesuSim/trace/Reader.h>

namespace koBench {

struct LongPlayer {
    /// `probe`, when given, must outlive the player.
    explicit LongPlayer(const Ko::Tesu::PlyCheckpointing& checkpointing = Ko::Tesu::PlyCheckpointing(),
                        Ko::Tesu::PlyReadManager::Probe* probe = nullptr)
        : manager(new Ko::Tesu::PlySimManager(reader, probe, checkpointing)) {}

    PlyIo io;
    Ko::Tesu::Sim::Trace::FileReader reader{longTrace().path, io.errors, io.progress};
    Ko::RefT<Ko::Tesu::PlySimManager> manager;
};

} // namespace koBench
