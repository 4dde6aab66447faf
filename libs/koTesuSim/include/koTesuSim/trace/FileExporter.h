// The built-in exporter: the system's own trace files, first in the
// exporter registry. Its runs encode each step into a frame and append the
// frames, batch by batch, to a trace file.
#pragma once

#include <koTesuSim/trace/Encoder.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuSim/trace/Format.h>
#include <koTesuSim/trace/KestObjMap.h>

#include <memory>
#include <string>
#include <vector>

namespace Ko::Tesu::Trace::Kest {
class Project;
} // namespace Ko::Tesu::Trace::Kest

namespace Ko::Tesu::Sim::Trace {

class FileWriter;

class FileExporter : public Exporter {
public:
    /// A run over one project: `record` encodes on the encoding thread,
    /// `swapBuffers` hands the frames over under the caller's mutex, and
    /// `write` and `stop` append them to the file on the writing thread.
    /// Recording never waits for the disk, and both buffers keep their
    /// capacity, so steady recording allocates nothing. A file that cannot
    /// be written makes write, stop and commit throw Ko::ErrorSaveFile for
    /// "filePath" with the system's reason (Ko::ErrorOpenFile when it cannot
    /// be created).
    class Context : public Exporter::Context {
    public:
        /// Element name "FileTracer" below "TesuTracer".
        static const Ko::Kest::ClassInfo classInfo;
        /// "flags": the name of the field of the recorded lists.
        static const char* const FieldFlags;

        /// The body prototypes of `project` get the object ids 1, 2, 3 …
        Context(FileExporter& exporter, const Ko::Tesu::Kest::Project& project);
        /// Closes an open track block and the file; no annotation file is
        /// written then.
        ~Context() override;

        const Ko::Kest::ClassInfo& getClassInfo() const override;

        /// A path is set and the low 8 bits of "flags" select some list.
        bool canStart() const override;
        using Exporter::Context::start;
        /// A new path drops the open file and restarts the counter at 1.
        int start(const RefT<Ko::Tesu::Trace::Kest::ViewPos>& viewPos) override;
        void stop() override;
        void record(const Ko::Time& tSim, const Ko::Time& dtSimStep, const Ko::Time& tLate,
                    const Ko::Tesu::Sim::Project& project) override;
        bool swapBuffers() override;
        /// Creates the file on the first call after a start.
        void write() override;
        int getTrack() const override { return track_; }

        /// Makes the run a save that replaces its files only once it is
        /// complete; called before the first write. The trace then goes into
        /// a temporary beside "filePath", and only commit puts it and its
        /// annotation file in place: a run dropped without commit, or
        /// started on another path, leaves the files that were there as they
        /// were and no temporary. Without it the trace takes its place once
        /// its geometry is written and grows there, and each stopped track
        /// rewrites the annotation file, so that a recording cut short stays
        /// readable.
        void setPlaceAtCommit() { placeAtCommit_ = true; }
        /// Ends a run made by setPlaceAtCommit: writes what was handed
        /// over, closes an open track block (the counter stays) and puts the
        /// trace in the place of "filePath", with the annotation file of
        /// `annotations` beside it (track i of its list annotating the i-th
        /// track written) or, when that is empty, of the tracks written. A
        /// run that wrote nothing yet writes a trace without tracks; nothing
        /// happens before the first start. Writing side, like write. When it
        /// fails, the old files stay (the annotation file could still be the
        /// old one beside a new trace, should its last rename fail).
        void commit(const RefT<Ko::Tesu::Trace::Kest::Project>& annotations);
        /// Ends a run made by setPlaceAtCommit without commit: its
        /// temporary goes at once, not only with the context, and the files
        /// that were there stay. Writing side, like write.
        void discard() noexcept;

        FileExporter& getExporter() const { return static_cast<FileExporter&>(Exporter::Context::getExporter()); }

        /// The lists that frames record (Encoder::Flags); 1, the bodies, at
        /// first.
        Ko::Kest::FieldInt flags;

    private:
        /// write, with the stream's failures as they come.
        void writeOnFile();

        const Ko::Tesu::Kest::Project& project_;
        KestObjMap objMap_;
        std::string outPath_;
        unsigned encoderFlags_ = 0xFF;
        RefT<Ko::Tesu::Trace::Kest::ViewPos> viewPos_;
        Encoder encoder_;
        std::vector<unsigned char> writeBuffer_;
        std::unique_ptr<FileWriter> writer_;
        int track_ = 0;
        bool placeAtCommit_ = false;
    };

    explicit FileExporter(Version version);
    ~FileExporter() override;

    Version getVersion() const noexcept { return version_; }
    /// "TesuSimTrace V1.1" for V1_1.
    const char* getName() const override { return name_.c_str(); }
    /// "Ko::Tesu Sim. File Trace V1.1" for V1_1, from the catalogue.
    std::string getTitle() const override;
    /// "tesu.trace".
    std::vector<std::string> getFileExts() const override;
    bool canTracks() const override { return true; }
    RefT<Exporter::Context> open(const Ko::Tesu::Kest::Project& project) override;

private:
    Version version_;
    std::string name_;
};

} // namespace Ko::Tesu::Sim::Trace
