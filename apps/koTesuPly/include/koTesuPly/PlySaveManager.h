// Writing the open trace again through a trace exporter, track by track as
// the annotation project lists them, each with its annotation track's view
// position, without disturbing playback: the trace is opened a second time.
//
// Three threads: the read manager's reader decodes every frame of the track
// being exported, the encoder records each into the exporter's context, the
// writer lets the context write what was recorded. At most maxBacklog frames
// wait for the writer: then the encoder, and through it the reader, waits
// for the writer's next swap, so that a slow disk holds the replay back
// instead of piling up a whole track in memory. The owner's timer calls
// update, which moves on from track to track, reports progress and errors,
// and follows the reader's state into saveState; the owner's wake, when it
// gave one, asks for that call as soon as the writer has closed a track, so
// that an export of many short tracks does not wait a tick for each.
//
// An export that ends before every track was written (a cancel, an error)
// abandons the context instead of its last stop.
//
// In the player's own trace format the new trace takes the output's place
// only once every track was written, with the annotations of the tracks it
// holds beside it: a cancelled or failed export leaves the files there as
// they were.
#pragma once

#include <koTesuPly/PlyReadManager.h>
#include <koTesuPly/TraceFileReader.h>
#include <koTesuSim/trace/Exporter.h>
#include <koTesuSim/trace/FileExporter.h>
#include <koTesuTrace/Project.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Progress.h>
#include <koUtil/Prop.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Ko::Tesu {

/// Created, updated and destroyed on the owner's (GUI) thread. The exporter
/// context is never called from that thread once the threads run, except
/// for start between tracks, under ctxMutex. The owner's calls never wait
/// for the disk: the writer writes, closes and commits without that lock.
class PlySaveManager : public Ko::Object, private TraceFileReader, public PlyReadManager {
public:
    /// What the export's threads tell a test about their work, on the
    /// thread, with no lock held. The defaults do nothing.
    class ExportProbe {
    public:
        virtual ~ExportProbe() = default;
        /// The encoder holds a frame that it records only after the
        /// writer's next swap (or not at all, when the export ends first):
        /// maxBacklog frames wait for the writer.
        virtual void encoderWaits() {}
    };

    /// The most frames recorded since the writer's last swap. Each frame
    /// holds a sample of every body, so that the frames waiting for the
    /// writer stay within a bound that the model sets, not the track's
    /// length.
    static constexpr unsigned maxBacklog = 64;

    /// Opens the trace at `tracePath` and starts the reader thread; when the
    /// annotation project lists tracks, also the encoder and writer threads,
    /// exporting into `outPath` through `exporter`. Errors of the export go
    /// to `saveErrors`, progress to `saveProgress`; both outlive the manager.
    /// Without tracks the export ends at once as Failed. What opening the
    /// trace or the exporter's context throws propagates, and no thread
    /// remains then. The annotations of the tracks are taken as they are
    /// now: later changes of `project` do not reach the export. With
    /// `opened` (the playback's fileStamps), a file at `tracePath`, or a
    /// data file beside it, that is no longer the one played, as it was
    /// opened, is refused with Ko::ErrorLoadFile: the export would write its
    /// frames under the tracks and objects the player shows. `probe`, when
    /// given, must outlive the manager. `wake`, when given, is called on the
    /// writer's thread each time it has closed a track, and once as it ends:
    /// the owner should call update soon, from its own thread (the wake must
    /// not call it itself); without it update waits for the owner's timer.
    PlySaveManager(const std::string& tracePath, const Trace::Kest::Project& project, const std::string& outPath,
                   Sim::Trace::Exporter& exporter, Ko::ErrorManager& saveErrors, Ko::Progress& saveProgress,
                   const Sim::Trace::FileStamps* opened = nullptr, ExportProbe* probe = nullptr,
                   std::function<void()> wake = {});
    /// Finishes as not failed and joins all three threads before anything
    /// they use goes.
    ~PlySaveManager() override;

    /// The owner's timer tick: reports what the threads collected, moves on
    /// to the next track when the last one was written, follows the reader's
    /// state into saveState and updates the progress. A Ko::Abort of the
    /// progress (the user cancelled) ends the export as Failed. The tick
    /// that shows the end first joins the threads, drops the context and
    /// gives the heap's freed pages back to the system.
    void update();
    /// Ends the export as Failed, as a cancel of the progress does; the
    /// writer abandons the context (Exporter::Context::abandon), so that
    /// the tracks written whole stay. saveState follows on a later update.
    void cancel() { finish(true); }

    /// The wake is called no more: once this returns (on the owner's
    /// thread), it is not running either.
    void dropWake();

    /// The reader's state as update last saw it. A final state is shown
    /// only once the writer has ended, so that every error it stored was
    /// reported before; an export whose files could not take their places
    /// at the end shows Failed.
    Ko::PropT<State> saveState;

    /// Number of tracks to export (annotation tracks, in list order).
    std::size_t getNumEntries() const noexcept { return trackIndices_.size(); }

private:
    struct TraceEncoder {
        Buffer* buffer = nullptr; //!< a buffer that could not be given back yet
        std::thread thread;
    };
    struct TraceWriter {
        std::thread thread;
        /// The context's track after the writer's last step.
        std::atomic<std::int32_t> track{0};
    };

    void startEntry();
    void finish(bool failed);
    void encode();
    /// The encoder's wait while maxBacklog frames wait for the writer; it
    /// ends at the writer's swap or once the export ended.
    void waitForWriter();
    void writeLoop();
    /// Stores the text of the exception in flight unless one is stored.
    void storeSaveError();
    void storeTrack();
    /// Calls the owner's wake, if any (writer thread).
    void wakeOwner();
    /// Finishes (as `failed`) and joins the encoder and the writer.
    void joinThreads(bool failed);
    /// Once the export ended and its writer returned: joins all three
    /// threads, drops the context and gives the heap's freed pages back.
    void dropEndedExport();

    Ko::ErrorManager* saveErrors_;
    Ko::Progress* saveProgress_;
    ExportProbe* const probe_;
    RefT<Sim::Trace::Exporter> exporter_;
    std::vector<std::uint32_t> trackIndices_;
    std::vector<RefT<Trace::Kest::ViewPos>> viewPoses_;

    std::mutex ctxMutex_;
    /// Something was recorded, the writer took the backlog, or the export
    /// ended.
    std::condition_variable ctxCond_;
    bool isTrackEnd_ = false; //!< under ctxMutex_
    unsigned backlog_ = 0;    //!< frames recorded since the writer's last swap; under ctxMutex_
    /// The writer left its loop: it alone uses the context from then on,
    /// without the lock. Under ctxMutex_.
    bool ctxEnded_ = false;
    /// Dropped once update shows the end of the export.
    RefT<Sim::Trace::Exporter::Context> context_;
    /// The context when it writes the player's own traces, which take their
    /// places at commit; null for other formats.
    Sim::Trace::FileExporter::Context* fileContext_ = nullptr;
    /// For fileContext_: the annotations of the tracks to export, as the new
    /// trace numbers them. Made on the owner's thread, then used only by the
    /// writer's commit until the threads are joined.
    RefT<Trace::Kest::Project> annotations_;
    /// update saw the last track written and ended the export as not
    /// failed: the writer may commit.
    std::atomic<bool> complete_{false};
    /// The writer's last stop or the commit failed, perhaps after the
    /// export had ended as not failed; its error was stored.
    std::atomic<bool> lastStepFailed_{false};

    std::uint64_t entry_ = 0;
    std::int32_t startedTrack_ = -1;
    /// The context's track as the GUI thread may know it without calling
    /// the context: start's result, then the writer's track after each step.
    std::atomic<std::int32_t> ctxTrack_{-1};
    std::unique_ptr<Ko::Progress::Push> push_;

    TraceEncoder encoder_;
    TraceWriter writer_;
    /// The writer thread has returned (or never ran).
    std::atomic<bool> writerEnded_{true};

    std::mutex saveErrorMutex_;
    std::string saveErrorText_;

    /// startEntry's count; the writer waits for the reader's end of the
    /// track it closed only until the next one started.
    std::atomic<std::uint64_t> entriesStarted_{0};
    /// Guards wake_: dropWake waits for a wake that runs.
    std::mutex wakeMutex_;
    std::function<void()> wake_;
};

} // namespace Ko::Tesu
