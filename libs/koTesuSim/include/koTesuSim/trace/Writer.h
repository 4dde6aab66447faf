// Writing a trace file: the geometry of a model project and then tracks of
// frames, batch by batch, in one forward pass over a seekable stream that
// goes back only to patch fixed-size fields (block sizes, inventory entries,
// a track's end time). Beside the file the writer builds the trace's
// annotations: one track per recorded track, with a copy of the view
// position it was started with.
#pragma once

#include <koTesuSim/trace/Format.h>
#include <koTesuSim/trace/KestObjMap.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Ptr.h>
#include <koUtil/Time.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace Ko::Tesu::Kest {
class Project;
namespace Data {
struct Blocks;
}
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Trace::Kest {
class Project;
class Track;
class ViewPos;
} // namespace Ko::Tesu::Trace::Kest

namespace Ko::Tesu::Sim {

/// "No valid Tesu Data file available!": a trace without embedded data was
/// given a data-file path without a file name.
extern const char* const _ErrorTraceNoDataFile;
/// "Embedding of Tesu data failed!": saving the project data into the trace
/// reported errors (printed to the standard error stream).
extern const char* const _ErrorTraceDataBlock;

namespace Trace {

/// The writer over a stream of the caller. Frames arrive as byte vectors of
/// frame records (a u64 length, then that many frame bytes; a frame starts
/// with its simulated time). Writing errors are the stream's failure
/// exception: the writer makes the stream raise on failbit and badbit.
class Writer {
public:
    /// Writes the header, the data-file name, the first inventory, the
    /// project's data when `embed` is set and the geometry block. Without
    /// embedding the trace names the file-name part of `dataFilePath`, which
    /// must have one (else Ko::Error _ErrorTraceNoDataFile). The project must
    /// outlive the writer; `objMap` is copied and extended by the objects of
    /// the geometry block. Ko::Error _ErrorTraceDataBlock when saving the
    /// data reports errors.
    Writer(std::ostream& os, Version version, bool embed, const std::string& dataFilePath,
           const Ko::Tesu::Kest::Project& project, const KestObjMap& objMap);
    /// Neither copied nor moved: the file's open blocks belong to one writer.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    /// Closes an open track block (its size and end time); no annotation
    /// file is written. Errors of the stream are swallowed here.
    ~Writer();

    /// Writes one frame block per record of `frames` into the open track,
    /// opening one at `start` seen from `viewPos` (may be empty) when none
    /// is; `end` becomes the end time the track is closed with. An empty
    /// batch does nothing. A record that runs past the batch raises
    /// Ko::ErrorBinaryDecode with the offset of its data (of its length when
    /// fewer than 8 bytes are left); the frames before it are written. The
    /// stream holds the frames and is flushed when the call returns, unless
    /// frames may wait (keepFramesBetweenBatches).
    void writeFrames(const std::vector<unsigned char>& frames, const Ko::Time& start, const Ko::Time& end,
                     const RefT<Ko::Tesu::Trace::Kest::ViewPos>& viewPos);
    /// Opens a new track block at `start` (closing an open one) and adds its
    /// annotation "Track <n>", with a copy of `viewPos` when there is one.
    /// Prints the start to the library's debug stream.
    void writeTrack(const Ko::Time& start, const RefT<Ko::Tesu::Trace::Kest::ViewPos>& viewPos);
    /// Closes the open track block; nothing when none is open.
    virtual void closeTrack();
    bool isTrackOpen() const { return track_ != 0; }

protected:
    /// A new annotation project of the tracks written so far and their view
    /// positions, followed by copies of the traced project's view positions
    /// (its multiple-reference field "viewPoses", when it has one).
    RefT<Ko::Tesu::Trace::Kest::Project> makeTraceProject() const;
    /// Patches the size and end time of the open track block.
    void closeTrackBlock();
    /// For a stream that no reader sees before the writer is done with it:
    /// the last frames of a batch may wait for those of the next ones, so
    /// that the stream gets them in pieces as large as the others.
    void keepFramesBetweenBatches() { keepFrames_ = true; }

private:
    /// Frame blocks go to the stream in pieces that end where a multiple of
    /// this many bytes of the file begins: a file written in small pieces
    /// lies in the system's cache in small blocks, and is read back several
    /// times slower than one written in large ones.
    static constexpr std::size_t FramePiece = std::size_t(1) << 20;

    std::uint64_t tell();
    void seek(std::uint64_t offset);
    void writeBytes(const void* data, std::size_t size);
    /// Adds bytes of frame blocks to what waits for the stream; hands the
    /// piece over whenever it reaches the next multiple of FramePiece.
    void stage(const void* bytes, std::size_t size);
    /// Hands every byte that waits over to the stream.
    void drain();
    /// The end of a batch, also of one cut by a bad record: the frames that
    /// arrived are in the stream, and flushed to it, unless they may wait.
    void endBatch();
    void writeHeader(BlockType type, std::uint64_t size);
    std::uint64_t writeNewBlock(BlockType type, std::uint64_t size);
    std::uint64_t writeInventoryBlock();
    void patchInventoryEntry(std::uint64_t inventory, unsigned index, BlockType type, std::uint64_t offset);
    void closeBlock(std::uint64_t offset, std::uint64_t size);
    void writeDataBlock(Ko::Tesu::Kest::Data::Blocks& blocks);
    void writeGeometryBlock(bool embed, const Ko::Tesu::Kest::Data::Blocks& blocks);

    Version version_;
    std::ostream& os_;
    std::uint64_t inventory_ = 0; //!< offset of the current inventory
    unsigned inventoryUsed_ = 0;  //!< its entries in use
    const Ko::Tesu::Kest::Project& project_;
    KestObjMap objMap_;
    std::uint64_t track_ = 0; //!< offset of the open track block, 0 for none
    Ko::Time end_;            //!< end time of the last batch
    std::vector<RefT<Ko::Tesu::Trace::Kest::ViewPos>> viewPoses_;
    std::vector<RefT<Ko::Tesu::Trace::Kest::Track>> tracks_;
    /// Frame blocks that wait for the stream, which has all bytes before
    /// them: they continue at the stream's offset `stagedAt_`. Every other
    /// step that writes, seeks or asks for the offset hands them over first.
    std::vector<unsigned char> staged_;
    std::uint64_t stagedAt_ = 0;
    bool keepFrames_ = false;
};

/// Owns the file stream of a FileWriter, so that it exists before the writer
/// part uses it, and the temporary file that stands for the trace until it
/// takes the trace's place.
class OFStreamWrapper {
public:
    OFStreamWrapper(const OFStreamWrapper&) = delete;
    OFStreamWrapper& operator=(const OFStreamWrapper&) = delete;

protected:
    /// Takes the save lock of `path`, held until the end, so that no other
    /// save of the trace (and of its annotation file) runs meanwhile
    /// (Ko::ErrorSaveFile for `path` while one does); then creates a
    /// temporary beside `path` and opens it for binary output;
    /// Ko::ErrorOpenFile for `path` when that fails.
    explicit OFStreamWrapper(const std::string& path);
    /// Closes the file; a temporary that never replaced its target is
    /// removed. errno stays as it was, for an error being reported.
    ~OFStreamWrapper();

    /// Flushes the temporary to the disk and renames it over `path`;
    /// Ko::ErrorSaveFile for `path` when that fails.
    void replaceTarget(const std::string& path);

    std::ofstream file_;

private:
    Ko::SaveLock lock_;
    std::string tempPath_; //!< empty once it replaced the target
};

/// The writer over a file of its own. Everything is written into a
/// temporary beside the file, which replaces the file once everything up to
/// the tracks is written (the tracks are then appended to it in place, and
/// each closed track rewrites the annotation file, the trace's path followed
/// by ".a") or, when so made, only at commit. A constructor that fails
/// leaves an existing file as it was.
class FileWriter final : public OFStreamWrapper, public Writer {
public:
    /// When the trace takes its file's place.
    enum class Placing {
        /// Once everything up to the tracks is written: a recording that
        /// is cut short stays readable up to its last frame.
        AfterGeometry,
        /// At commit, together with its annotation file: until then the
        /// old file and its annotation file stay as they were, and a writer
        /// that ends without commit leaves them so. No reader sees the
        /// temporary, so the last frames of a batch wait for the next.
        AtCommit,
    };

    /// `path` (UTF-8), then the arguments of Writer after the stream.
    /// Ko::ErrorOpenFile when the file cannot be created; the errors of
    /// Writer; the stream's failure exception.
    FileWriter(const std::string& path, Version version, bool embed, const std::string& dataFilePath,
               const Ko::Tesu::Kest::Project& project, const KestObjMap& objMap,
               Placing placing = Placing::AfterGeometry);
    ~FileWriter();

    /// Closes the open track block (if any). Placed after the geometry, it
    /// then saves the annotation file of all tracks so far; what the save
    /// reports is printed through a log to the standard output, and the
    /// Ko::ErrorOpenFile and Ko::ErrorSaveFile that it throws leave here,
    /// after the track block was closed.
    void closeTrack() override;

    /// Placed at commit only: closes the open track block, then puts the
    /// trace in its file's place and beside it the annotation file of
    /// `annotations`, or of the tracks written when that is empty. The
    /// annotation file is written completely before the trace takes its
    /// place and replaces the old one right after. Ko::ErrorSaveFile for the
    /// file that could not be written; the stream's failure exception. The
    /// writer is done afterwards: destroy it.
    void commit(const RefT<Ko::Tesu::Trace::Kest::Project>& annotations);

    const std::string& getFilePath() const { return path_; }

private:
    std::string path_;
    Placing placing_;
};

} // namespace Trace
} // namespace Ko::Tesu::Sim
