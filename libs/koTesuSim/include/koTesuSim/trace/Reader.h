// Reading a trace file: the header and inventories, the model project of the
// recorded cell rebuilt from the geometry block and the project data
// (embedded, or in the data file beside the trace), and then any track and
// its frames on request. Only block offsets are kept; the reader seeks to
// what it is asked for.
//
// A trace is outside input. Every count, size, length, offset and object id
// is checked against the bytes that can still hold it before anything is
// allocated or walked, so memory and time stay in proportion to the file's
// size: a violation is Ko::ErrorBinaryDecode, with the offending field's
// offset where there is one.
#pragma once

#include <koTesuSim/trace/Format.h>
#include <koTesuSim/trace/KestObjMap.h>
#include <koUtil/InFileStream.h>
#include <koUtil/Ptr.h>

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {
class Project;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim::Trace {

/// "The file was replaced or changed since the trace was opened."
extern const char* const _ErrorTraceFileChanged;

/// The files a reader read, as they were when it opened them.
struct FileStamps {
    Ko::FileStamp trace;
    Ko::FileStamp data; //!< the data file beside the trace; all zero when none was read

    bool operator==(const FileStamps&) const = default;
};

/// The reader over a stream of the caller. Reading errors are the stream's
/// failure exception (std::ios_base::failure): the reader makes the stream
/// raise on failbit and badbit, so a short file fails wherever it ends. A
/// read that the file's size cannot satisfy raises it before reading, with
/// what() "Premature end of file!" (translated).
///
/// A file cut short (a full disk, a killed writer, a partial copy) reads as
/// the file it was up to its last whole frame: the tracks that hold a whole
/// frame are listed, and the track that the file's end cuts ends at its last
/// whole frame, with that frame's time, as a closed track ends at its last
/// one. A track that was never closed (size 0) runs to the next listed block
/// or, the same way, to its last whole frame before the end of the file.
class Reader {
public:
    /// Reads everything up to the tracks from the start of the stream,
    /// wherever it stands. `path` is the trace's path (UTF-8): a data file
    /// named by the trace is looked for in its directory, by its file name
    /// only. Errors of loading the data go to `errorManager`, and then
    /// Ko::ErrorLoadFile for `path` ends the construction; progress goes to
    /// `progress`. Ko::ErrorBinaryDecode for a header that is not one of
    /// version 1.0 or 1.1 (at the byte reached), an unknown id byte and a
    /// corrupt structure, among it a track entry that repeats another or
    /// whose track would share bytes with another track or an inventory (at
    /// the entry). A file that ends before its last track was closed, or
    /// inside a block that it lists after its first inventory, is read as
    /// far as it is whole, with one warning (Ko::ErrorFilePrematureEOF for
    /// `path`) into the error manager's log: the inventories and tracks
    /// that do not lie in it, and a last track without a whole frame, are
    /// left out; so the tracks listed are at most one per 25 bytes of the
    /// file. With `dataSameAs`, a data file read
    /// from beside the trace must be the one of that stamp as it was then
    /// (another reader's getDataFileStamp): one put in its name's place
    /// since, or changed, is Ko::ErrorLoadFile for the data file, before
    /// anything of it is read.
    Reader(std::istream& is, const std::string& path, Ko::ErrorManager& errorManager, Ko::Progress& progress,
           const Ko::FileStamp* dataSameAs = nullptr);
    /// Works on `is` with everything `other` read; `is` stands where the
    /// other's stream stood.
    Reader(std::istream& is, Reader&& other);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    Version getVersion() const { return version_; }
    /// The rebuilt project: its materials, textures, graphics states and
    /// body prototypes, with their data. It does not change any more.
    const RefT<Ko::Tesu::Kest::Project>& getKestProject() const { return project_; }
    /// The objects of the geometry block by their ids, for frames.
    const KestObjIdMap& getKestObjIdMap() const { return objIdMap_; }
    std::uint32_t getNumTracks() const { return static_cast<std::uint32_t>(tracks_.size()); }
    /// The data file read from beside the trace as it was opened; all zero
    /// when the data are embedded or there are none.
    const Ko::FileStamp& getDataFileStamp() const { return dataStamp_; }

    /// Makes track `index` current, positions the stream at its first frame
    /// and returns its start and end time in seconds. Ko::ErrorOutOfRange
    /// for an index not below getNumTracks(); Ko::ErrorBinaryDecode at the
    /// track's offset when the block there is no track, or would reach into
    /// the next block that an inventory lists. A track that the end of the
    /// file cuts, or that was never closed (its writer stopped), ends at
    /// its last whole frame and that frame's time, found once by its
    /// frames' heads; a track never closed that holds no whole frame ends
    /// at the time its block names.
    void readTrackStart(std::uint32_t index, double& start, double& end);
    /// Appends the next frame of the current track to `frames` as one frame
    /// record (u64 length, then the frame's bytes) and returns whether the
    /// track holds more frames. The vector is not cleared. A frame that
    /// would end past its track (also without a current track, or after the
    /// last frame) is Ko::ErrorBinaryDecode at the offset after its head; a
    /// frame cut by the end of the file is the stream's failure, with
    /// nothing appended.
    bool readFrame(std::vector<unsigned char>& frames);
    /// Where the next frame of the current track starts, for seekFrame.
    std::uint64_t tellFrame() const noexcept { return pos_; }
    /// Goes back or forth to `offset` in the current track, which tellFrame
    /// gave in this track (after readTrackStart of it or one of its frames):
    /// the frames from there are read next. Ko::ErrorOutOfRange for an
    /// offset outside the current track's frames.
    void seekFrame(std::uint64_t offset);

private:
    void seek(std::uint64_t offset);
    void readBytes(void* dest, std::size_t size);
    std::uint8_t readByte();
    std::uint64_t readVarint64();
    /// A block head; Ko::ErrorBinaryDecode without offset for an id byte
    /// outside BlockIDs.
    void readHeader(BlockType& type, std::uint64_t& size);
    void readName(std::string& name);
    /// Returns whether it left out an inventory or track that does not lie
    /// in the file.
    bool readInventories(std::uint64_t first, std::uint64_t& data, std::uint64_t& geometry);
    void readGeometryBlock(std::uint64_t offset);
    /// The stream's failure for bytes that the file does not hold; the
    /// stream itself is left as it is.
    [[noreturn]] void failShortRead();
    /// The same for a read from fileBuf_ that ended early, leaving the
    /// stream failed at the end of the file as its own read would.
    [[noreturn]] void failBufferRead();
    /// The file's buffer when the stream reads from it directly and stands
    /// good: reads then skip the stream's checks per call.
    Ko::InFileBuf* fileBuf() const noexcept { return fileBuf_ && is_.good() ? fileBuf_ : nullptr; }
    /// Ends the current track, which was never closed or which the end of
    /// the file cuts, at its last whole frame, and returns that frame's
    /// time, or `noted` when it holds none; found once per track.
    double endAtLastWholeFrame(std::uint32_t index, double noted);
    /// Leaves out the last track of the file when the file's end cuts it
    /// and it holds no whole frame; returns whether the file ends before
    /// its last track was closed.
    bool checkLastTrack();
    void loadData(std::uint64_t data, const std::string& name, const std::string& path, Ko::ErrorManager& errorManager,
                  Ko::Progress& progress, const Ko::FileStamp* dataSameAs);

    std::istream& is_;
    Ko::InFileBuf* fileBuf_ = nullptr; //!< is_'s buffer where it is a file's
    Version version_ = V1_0;
    RefT<Ko::Tesu::Kest::Project> project_;
    KestObjIdMap objIdMap_;
    std::vector<std::uint64_t> tracks_; //!< offsets of the track blocks
    /// Per track, where the next listed block starts (all bits set for none).
    std::vector<std::uint64_t> trackLimits_;
    /// What endAtLastWholeFrame found of a track.
    struct WholeFrames {
        bool known = false;
        bool cut = false;        //!< the track ends at `end`, its last whole frame
        std::uint64_t end = 0;   //!< where that frame ends
        std::uint64_t count = 0; //!< the whole frames
        double time = 0;         //!< the time of the last of them, or the one noted
    };
    std::vector<WholeFrames> wholeFrames_; //!< per track, as far as known
    std::uint64_t trackEnd_ = 0;           //!< one past the current track block, 0 before any
    std::uint64_t trackBegin_ = 0;         //!< where the current track's first frame starts
    std::uint64_t fileSize_ = 0;
    std::uint64_t pos_ = 0; //!< the stream's position, kept here so that no frame asks the stream
    Ko::FileStamp dataStamp_;
};

namespace detail {

/// The file of a FileReader: a base before the reader part, so that it
/// exists before the reader uses it.
struct IFStreamHolder {
    /// Opens `path` without blocking; Ko::ErrorOpenFile when it cannot be
    /// opened or is no regular file, Ko::ErrorLoadFile when `sameAs` is
    /// given and the file opened has another stamp.
    IFStreamHolder(const std::string& path, const Ko::FileStamp* sameAs);
    IFStreamHolder(IFStreamHolder&& other) = default;

    Ko::InFileStream file;
};

} // namespace detail

/// The reader over a file that it opens itself, for binary reading, without
/// blocking: a FIFO, socket, device or folder (also through a link) is
/// refused at once.
class FileReader : private detail::IFStreamHolder, public Reader {
public:
    /// `path` (UTF-8) and the arguments of Reader after the stream.
    /// Ko::ErrorOpenFile for a file that cannot be opened (with the
    /// system's reason) or is no regular file (without). With `sameAs`, the
    /// files must be those of these stamps as they were then (another
    /// reader's getFileStamps): a file put in the name's place since, or
    /// changed, is Ko::ErrorLoadFile for `path`, before anything of it is
    /// read, and so is a data file beside it for the data file.
    FileReader(const std::string& path, Ko::ErrorManager& errorManager, Ko::Progress& progress,
               const FileStamps* sameAs = nullptr);
    /// Takes over the other's open file with its position, its reader state
    /// and a copy of its path.
    FileReader(FileReader&& other);
    ~FileReader();

    const std::string& getFilePath() const { return path_; }
    /// The opened file as it was when this reader, or the one it was moved
    /// from, opened it.
    const Ko::FileStamp& getFileStamp() const { return file.getStamp(); }
    /// The trace's and its data file's stamps, for another reader's sameAs.
    FileStamps getFileStamps() const { return {getFileStamp(), getDataFileStamp()}; }

private:
    std::string path_;
};

/// Opens `path` (UTF-8) as FileReader opens a trace and checks that it is
/// still the file of `opened` as it was then (a reader's getFileStamp):
/// Ko::ErrorOpenFile for a file that cannot be opened (with the system's
/// reason) or is no regular file, Ko::ErrorLoadFile for `path` for a file
/// put in its name's place since, or changed. For what is written beside a
/// trace and belongs to it alone.
void checkTraceFileUnchanged(const std::string& path, const Ko::FileStamp& opened);

} // namespace Ko::Tesu::Sim::Trace
