// The USD trace exporter ("TesuSimTraceUSD", extension "usda"): records a
// replayed trace frame by frame and writes it through a
// Ko::Tesu::Sim::Trace::USD::Writer, one trace layer per recorded track.
//
// Each recorded body gets an index, counted per track from 1; an index is a
// slot of one body prototype: when bodies disappear, their indexes go to
// later bodies of the same prototype, most recently freed first, and only a
// newly drawn index is announced to the writer (NewBody).
#pragma once

#include <koTesuSimTraceUSD/Frame.h>
#include <koTesuSimTraceUSD/Writer.h>

#include <koMath3d/Matrix4x4.h>
#include <koTesuSim/trace/Exporter.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Ko::Tesu::Kest {
class BodyProto;
class Project;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim::Trace::USD {

/// "Ko::Tesu Sim. USD Trace".
extern const char* const _ExporterTitle;

class Exporter : public Ko::Tesu::Sim::Trace::Exporter {
public:
    class Context;

    Exporter() = default;
    ~Exporter() override;

    const char* getName() const override;                  //!< "TesuSimTraceUSD"
    std::string getTitle() const override;                 //!< translated _ExporterTitle
    std::vector<std::string> getFileExts() const override; //!< "usda"
    bool canTracks() const override;                       //!< true
    RefT<Ko::Tesu::Sim::Trace::Exporter::Context> open(const Ko::Tesu::Kest::Project& project) override;
};

/// One export run. record and swapBuffers run under one mutex of the
/// caller; write and stop on the writing thread may overlap record, as the
/// two frame vectors form a double buffer. start overlaps nothing.
class Exporter::Context : public Ko::Tesu::Sim::Trace::Exporter::Context {
public:
    /// A body recorded in the previous frame.
    struct TrackedBody {
        const void* key = nullptr; //!< the body's image origin key
        std::uint32_t index = 0;
        Matrix4x4T<double> mat; //!< transform recorded last
        const Ko::Tesu::Kest::BodyProto* proto = nullptr;
    };

    /// The recording of the current track.
    struct Recorder {
        std::uint32_t lastIndex = 0;
        /// Freed indexes per prototype, freed last on top.
        std::unordered_map<const Ko::Tesu::Kest::BodyProto*, std::vector<std::uint32_t>> freeIndexes;
        std::vector<TrackedBody> bodies;
        /// Indexes whose body disappeared in the frame being recorded, with
        /// its last transform; ordered, so that equal runs write equal files.
        std::map<std::uint32_t, Matrix4x4T<double>> hidden;
        std::vector<Frame> frames;
        bool firstFrame = true;

        /// Empties everything of one track; the prototypes' entries stay.
        void resetTrack();
    };

    /// "TesuUSDTracer", based on the trace exporter context's record.
    static const Ko::Kest::ClassInfo classInfo;

    /// `project` must outlive the context.
    Context(Exporter& exporter, const Ko::Tesu::Kest::Project& project);
    /// Discards a trace layer left open; a cancelled export leaves the
    /// files of an earlier one as they were.
    ~Context() override;

    const Ko::Kest::ClassInfo& getClassInfo() const override;

    /// Whether "filePath" holds a path.
    bool canStart() const override;
    using Ko::Tesu::Sim::Trace::Exporter::Context::start;
    /// Prepares a track: 1 for a new path (the writer of the old one is
    /// dropped), one more than the last track for the same path. The view
    /// position is not used.
    int start(const RefT<Ko::Tesu::Trace::Kest::ViewPos>& viewPos) override;
    /// Writes what is left and closes the track's layer; a stop with no
    /// layer open (the save manager's last) saves the main layer whole
    /// (Writer::commitMain). Nothing when no write made a writer since the
    /// path was taken.
    void stop() override;
    /// Drops the layer of a track still open, with its frames not yet
    /// written, and saves what the closed tracks need of the main layer
    /// (Writer::commitMain): a cut track leaves no layer that passes for a
    /// whole one, and a run cut short in its first track leaves an earlier
    /// export's files as they were. Nothing when no write made a writer.
    void abandon() override;
    /// Records the bodies of `project` with a role of a product or resource
    /// and a prototype. `tLate` is not used.
    void record(const Time& tSim, const Time& dtSimStep, const Time& tLate,
                const Ko::Tesu::Sim::Project& project) override;
    bool swapBuffers() override;
    /// Makes the writer on first use (writing the prototype and materials
    /// layers), then hands it the frames of the last swapBuffers. Writer
    /// errors pass on as Ko::Error; a writer that failed to be made is not
    /// kept.
    void write() override;
    int getTrack() const override { return track_.load(); }

    const Recorder& getRecorder() const { return recorder_; }
    /// The writer of the current path; null before the first write.
    const Writer* getWriter() const { return writer_.get(); }

private:
    void freeIndex(const TrackedBody& body);

    const Ko::Tesu::Kest::Project& project_;
    std::unordered_set<const Ko::Tesu::Kest::BodyProto*> bodyProtos_;
    std::string path_;
    Recorder recorder_;
    std::vector<Frame> writeFrames_;
    std::unique_ptr<Writer> writer_;
    /// Read by the player's GUI thread while the writing thread's stop
    /// changes it.
    std::atomic<int> track_{0};
};

} // namespace Ko::Tesu::Sim::Trace::USD
