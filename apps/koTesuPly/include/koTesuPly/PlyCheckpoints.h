// The checkpoints of a read manager: decoded states of frames of a trace's
// tracks, kept in memory so that a seek starts from the nearest one before
// its target instead of from the track's start.
//
// A checkpoint is due after every `spacing`-th frame of a track. Their
// memory is bounded by a budget: when one more would exceed it, the spacing
// doubles and the checkpoints off the new spacing go, in every track, as
// often as needed; a checkpoint larger than the whole budget ends the
// checkpointing (seeks then decode from the track's start, as without
// checkpoints). So the checkpoints take at most the budget, and at most the
// decoded size of one frame in `spacing` frames.
//
// Used by one thread at a time; takes no locks.
#pragma once

#include <koTesuSim/trace/Decoder.h>
#include <koUtil/Time.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace Ko::Tesu {

/// How a read manager keeps checkpoints for seeking.
struct PlyCheckpointing {
    /// The bytes they may take at most; 0 keeps none.
    std::size_t budget = std::size_t(64) << 20;
    /// The frames between two checkpoints of a track while they fit.
    std::uint64_t spacing = 128;
    /// Whether the idle reader passes the tracks to take them.
    bool backgroundPass = true;
    /// The reads, which someone waits for, take a checkpoint that is due
    /// only once they decoded this many times as long as their last capture
    /// took since it; 0 takes every one that is due. A seek's reads take
    /// none while the background pass is still to come.
    unsigned readsCaptureShare = 64;

    /// No checkpoints and no pass: for a reader that never seeks.
    static PlyCheckpointing none() { return {0, 1, false, 0}; }
};

class PlyCheckpoints {
public:
    /// One decoded frame of a track and where the track goes on after it.
    struct Entry {
        std::uint64_t frame = 0; //!< the frames from the track's start up to and with this one
        Ko::Time latest;         //!< the latest time among those frames
        std::uint64_t next = 0;  //!< the file offset of the frame after it (Reader::tellFrame)
        bool hasMore = false;    //!< a frame follows it in its track
        Sim::Trace::Decoder::Checkpoint state;
    };

    /// Checkpoints every `spacing` frames (at least 1) at first, in at most
    /// `budget` bytes; a budget of 0 keeps none.
    PlyCheckpoints(std::size_t budget, std::uint64_t spacing);
    PlyCheckpoints(const PlyCheckpoints&) = delete;
    PlyCheckpoints& operator=(const PlyCheckpoints&) = delete;

    std::size_t getBudget() const noexcept { return budget_; }
    /// The frames between two checkpoints of a track now.
    std::uint64_t getSpacing() const noexcept { return spacing_; }
    /// The bytes the checkpoints hold: their states and the storage of the
    /// entries.
    std::size_t getBytes() const noexcept { return bytes_; }
    /// How many there are, in all tracks.
    std::size_t size() const noexcept { return count_; }
    /// False once a checkpoint was larger than the budget.
    bool isOn() const noexcept { return on_; }

    /// Whether a checkpoint after the `frame`-th frame of `track` is due: it
    /// lies on the spacing and there is none yet.
    bool isDue(std::uint32_t track, std::uint64_t frame) const;
    /// Keeps `entry` as the checkpoint after its frame of `track`, which
    /// isDue; thins the checkpoints first when it would exceed the budget
    /// (`entry` then goes too when it is off the new spacing).
    void add(std::uint32_t track, Entry&& entry);
    /// The latest checkpoint of `track` whose frames, its own included, are
    /// all earlier than `target`: the frames after it decode to the first
    /// frame at or after `target` exactly as from the track's start. Null
    /// for none.
    const Entry* findBefore(std::uint32_t track, const Ko::Time& target) const;
    /// The checkpoint of `track` after the most frames; null for none.
    const Entry* findLast(std::uint32_t track) const;
    /// Forgets every checkpoint and its memory.
    void clear();

private:
    /// The bytes one more entry of `track` takes beyond its state: the
    /// growth of the track's vector, and its place in the map when new.
    std::size_t roomFor(std::uint32_t track) const;
    /// Doubles the spacing and drops what is off it.
    void thin();

    const std::size_t budget_;
    std::uint64_t spacing_;
    bool on_;
    std::size_t bytes_ = 0;
    std::size_t count_ = 0;
    /// Per track its checkpoints by frame; only tracks that have some.
    std::map<std::uint32_t, std::vector<Entry>> tracks_;
};

} // namespace Ko::Tesu
