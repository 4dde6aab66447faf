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

namespace Ko::Tesu::Sim::Trace {

class FileWriter;

class FileExporter : public Exporter {
public:
    /// A run over one project: `record` encodes on the encoding thread,
    /// `swapBuffers` hands the frames over under the caller's mutex, and
    /// `write` and `stop` append them to the file on the writing thread.
    /// Recording never waits for the disk, and both buffers keep their
    /// capacity, so steady recording allocates nothing.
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

        FileExporter& getExporter() const { return static_cast<FileExporter&>(Exporter::Context::getExporter()); }

        /// The lists that frames record (Encoder::Flags); 1, the bodies, at
        /// first.
        Ko::Kest::FieldInt flags;

    private:
        const Ko::Tesu::Kest::Project& project_;
        KestObjMap objMap_;
        std::string outPath_;
        unsigned encoderFlags_ = 0xFF;
        RefT<Ko::Tesu::Trace::Kest::ViewPos> viewPos_;
        Encoder encoder_;
        std::vector<unsigned char> writeBuffer_;
        std::unique_ptr<FileWriter> writer_;
        int track_ = 0;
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
