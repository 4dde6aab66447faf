#include <koTesuPly/PlySaveManager.h>

#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/Memory.h>

#include <algorithm>
#include <map>
#include <utility>

namespace Ko::Tesu {

namespace {

/// Copies of annotation objects, each made once, so that what two objects
/// of the source share stays shared among the copies.
class AnnotationCopies {
public:
    explicit AnnotationCopies(Trace::Kest::Project& target) : target_(target) {}

    /// The copy of a view position; a view position that the source
    /// project does not list is listed by the target all the same, which
    /// owns what its tracks point to.
    RefT<Trace::Kest::ViewPos> viewPos(const Trace::Kest::ViewPos* pos) {
        if (!pos) return RefT<Trace::Kest::ViewPos>();
        RefT<Trace::Kest::ViewPos>& copy = viewPoses_[pos];
        if (!copy) {
            copy = RefT<Trace::Kest::ViewPos>(pos->clone());
            target_.viewPoses.add(copy);
        }
        return copy;
    }

    RefT<Trace::Kest::ViewTime> viewTime(const Trace::Kest::ViewTime& time) {
        RefT<Trace::Kest::ViewTime>& copy = viewTimes_[&time];
        if (!copy) {
            copy = RefT<Trace::Kest::ViewTime>(time.clone());
            copy->viewPos.set(PtrT<Ko::Kest::Object>(viewPos(time.viewPos.get().get())));
        }
        return copy;
    }

private:
    Trace::Kest::Project& target_;
    std::map<const Trace::Kest::ViewPos*, RefT<Trace::Kest::ViewPos>> viewPoses_;
    std::map<const Trace::Kest::ViewTime*, RefT<Trace::Kest::ViewTime>> viewTimes_;
};

/// The annotations of a new trace made of `tracks` of `project`, in that
/// order: each track with its name, comment, view position and view times,
/// numbered as the new trace numbers them, and every view position of the
/// project. Copies throughout, fields added at run time included.
RefT<Trace::Kest::Project> annotationsOfExport(const Trace::Kest::Project& project,
                                               const std::vector<RefT<Trace::Kest::Track>>& tracks) {
    RefT<Trace::Kest::Project> target(new Trace::Kest::Project());
    AnnotationCopies copies(*target);
    for (std::uint64_t i = 0; i < project.viewPoses.getNum(); ++i)
        if (const RefT<Trace::Kest::ViewPos> pos = project.viewPoses.getRef(i)) copies.viewPos(pos.get());
    std::vector<RefT<Ko::Kest::Object>> newTracks;
    for (const RefT<Trace::Kest::Track>& track : tracks) {
        RefT<Trace::Kest::Track> copy(track->clone());
        copy->index.set(std::int32_t(newTracks.size()));
        copy->viewPos.set(PtrT<Ko::Kest::Object>(copies.viewPos(track->viewPos.get().get())));
        std::vector<RefT<Ko::Kest::Object>> times;
        for (std::uint64_t k = 0; k < track->viewTimes.getNum(); ++k)
            if (const RefT<Trace::Kest::ViewTime> time = track->viewTimes.getRef(k))
                times.emplace_back(copies.viewTime(*time));
        copy->viewTimes.set(times);
        newTracks.emplace_back(copy);
    }
    target->tracks.set(newTracks);
    return target;
}

} // namespace

PlySaveManager::PlySaveManager(const std::string& tracePath, const Trace::Kest::Project& project,
                               const std::string& outPath, Sim::Trace::Exporter& exporter, Ko::ErrorManager& saveErrors,
                               Ko::Progress& saveProgress, const Sim::Trace::FileStamps* opened, ExportProbe* probe,
                               std::function<void()> wake)
    : TraceFileReader(tracePath, opened),
      // An export reads every frame once, in order: nothing to seek with.
      PlyReadManager(fileReader, false, getSteadyClock(), nullptr, Checkpointing::none()),
      saveState(*this, state.load()),
      saveErrors_(&saveErrors),
      saveProgress_(&saveProgress),
      probe_(probe),
      exporter_(&exporter),
      wake_(std::move(wake)) {
    std::vector<RefT<Trace::Kest::Track>> exported;
    for (std::uint64_t i = 0; i < project.tracks.getNum(); ++i) {
        const RefT<Trace::Kest::Track> annotation = project.tracks.getRef(i);
        if (!annotation) continue;
        // A track that annotates no recorded track (-1) keeps all bits set:
        // the reader reports it as out of range.
        trackIndices_.push_back(static_cast<std::uint32_t>(annotation->index.get()));
        viewPoses_.emplace_back(annotation->viewPos.get());
        exported.push_back(annotation);
    }
    context_ = exporter.open(*kestProject);
    fileContext_ = dynamic_cast<Sim::Trace::FileExporter::Context*>(context_.get());
    if (fileContext_) {
        fileContext_->setPlaceAtCommit();
        // Every list that frames carry: a new context records the bodies
        // alone, and the copy of a recording would lose its joints,
        // sensors, buffers and controllers. What the trace does not hold
        // stays empty, and its frames as they were.
        fileContext_->flags.set(0xFF);
        annotations_ = annotationsOfExport(project, exported);
    }
    if (trackIndices_.empty()) {
        finish(true);
        return;
    }
    context_->filePath.set(outPath);
    context_->start(RefT<Trace::Kest::ViewPos>());
    try {
        writerEnded_.store(false);
        encoder_.thread = std::thread(&PlySaveManager::encode, this);
        writer_.thread = std::thread(&PlySaveManager::writeLoop, this);
        startEntry();
    } catch (...) {
        joinThreads(true);
        throw;
    }
}

PlySaveManager::~PlySaveManager() {
    joinThreads(false);
    // The reader goes before the context that recorded its images.
    stopAndJoin();
}

void PlySaveManager::joinThreads(bool failed) {
    finish(failed);
    if (writer_.thread.joinable()) writer_.thread.join();
    if (encoder_.thread.joinable()) encoder_.thread.join();
    writerEnded_.store(true);
}

void PlySaveManager::dropEndedExport() {
    // The state is final and the writer has returned: each thread leaves
    // its loop without waiting for anything more.
    if (writer_.thread.joinable()) writer_.thread.join();
    if (encoder_.thread.joinable()) encoder_.thread.join();
    stopAndJoin();
    // The frames the context recorded were made on the encoder's thread,
    // its texts on the writer's, the decoded cell on the reader's: in arenas
    // of the C library's allocator that this thread never allocates from,
    // whose freed pages would stay with the process until the next export
    // filled the same arenas.
    fileContext_ = nullptr;
    context_ = RefT<Sim::Trace::Exporter::Context>();
    annotations_ = RefT<Trace::Kest::Project>();
    // The decoded cell is of no use to an ended export, which the player
    // may keep for as long as its dialog shows the log.
    releaseDecoded();
    Ko::releaseFreedMemory();
}

void PlySaveManager::startEntry() {
    const std::uint32_t traceTrack = trackIndices_[entry_];
    track.store(traceTrack);
    {
        std::lock_guard lock(ctxMutex_);
        // The export ended meanwhile (an error of another thread), and the
        // writer may be closing its last track: nothing more is started.
        if (!ctxEnded_) {
            startedTrack_ = context_->start(viewPoses_[entry_]);
            ctxTrack_.store(startedTrack_);
        }
    }
    ctxCond_.notify_all();
    const double n = double(trackIndices_.size());
    push_.reset();
    saveProgress_->update(double(entry_) / n);
    push_ = std::make_unique<Ko::Progress::Push>(*saveProgress_, double(entry_) / n, double(entry_ + 1) / n,
                                                 Ko::compose(Ko::getLocText(Trace::_Track_1), traceTrack));
    // Before the command, whose write wakes a writer that waits for the
    // reader's end of the entry before.
    ++entriesStarted_;
    if (state.load() < State::Stopped) command.store(Command::Run);
}

void PlySaveManager::finish(bool failed) {
    if (state.load() < State::Stopped) command.store(Command::None);
    {
        std::lock_guard lock(ctxMutex_);
        isTrackEnd_ = true;
        stop(failed);
    }
    ctxCond_.notify_all();
}

void PlySaveManager::storeSaveError() {
    const std::string text = describe(std::current_exception());
    std::lock_guard lock(saveErrorMutex_);
    // The first error ended the export; what follows from it is not news.
    if (saveErrorText_.empty()) saveErrorText_ = text;
}

void PlySaveManager::storeTrack() {
    const std::int32_t now = context_->getTrack();
    writer_.track.store(now);
    ctxTrack_.store(now);
}

void PlySaveManager::encode() {
    try {
        while (state.load() < State::Stopped) {
            if (encoder_.buffer) {
                // Until the reader has taken its other buffer: between two
                // tracks that lasts until the owner's next tick, and a
                // thread that tried again meanwhile would keep a core busy
                // for all of a long export.
                if (!giveWhenFree(encoder_.buffer)) continue;
                encoder_.buffer = nullptr;
            }
            Buffer* buffer = take();
            if (!buffer) continue;
            encoder_.buffer = buffer;
            // With no lock held: a slow writer holds back this thread alone,
            // and the reader only through the buffer kept here.
            waitForWriter();
            {
                std::lock_guard bufferLock(buffer->mutex);
                std::lock_guard ctxLock(ctxMutex_);
                // A frame taken before the export ended would land after
                // the writer's last stop: the state turns final under
                // ctxMutex_ (finish) or before the writer, leaving its
                // loop, takes it once more.
                if (state.load() < State::Stopped) {
                    const Sim::ManagerImg& img = buffer->img;
                    context_->record(img.getTSim(), img.getDTSimStep(), img.getTLate(), img.getProject());
                    isTrackEnd_ = buffer->isEnd;
                    ++backlog_;
                }
            }
            ctxCond_.notify_all();
            if (give(buffer)) encoder_.buffer = nullptr;
        }
    } catch (...) {
        storeSaveError();
        finish(true);
    }
}

void PlySaveManager::waitForWriter() {
    const auto hasRoom = [this] { return backlog_ < maxBacklog || state.load() >= State::Stopped; };
    std::unique_lock lock(ctxMutex_);
    if (hasRoom()) return;
    if (probe_) {
        lock.unlock();
        probe_->encoderWaits();
        lock.lock();
    }
    ctxCond_.wait(lock, hasRoom);
}

void PlySaveManager::writeLoop() {
    while (state.load() < State::Stopped) {
        try {
            bool trackEnd = false;
            {
                std::unique_lock lock(ctxMutex_);
                backlog_ = 0;
                if (!context_->swapBuffers()) {
                    ctxCond_.wait(lock, [this] { return backlog_ != 0 || state.load() >= State::Stopped; });
                    continue;
                }
                trackEnd = isTrackEnd_;
            }
            // The encoder may wait for room.
            ctxCond_.notify_all();
            context_->write();
            // Until the track is stored as closed, the owner starts no
            // other entry.
            const std::uint64_t entry = entriesStarted_.load();
            if (trackEnd) context_->stop();
            storeTrack();
            if (trackEnd) {
                // The reader has handed over the track's last frame, and
                // ends its command next: the update that the wake brings
                // finds both done and starts the next track. An update of
                // the owner's own may have started it already, which needs
                // this thread.
                waitForCommandEnd([&] { return entriesStarted_.load() != entry; });
                wakeOwner();
            }
        } catch (...) {
            storeSaveError();
            finish(true);
            try {
                storeTrack();
            } catch (...) {
                storeSaveError();
            }
        }
    }
    // From here on the context is this thread's alone: the owner calls
    // start no more, and an encoder that takes the lock after this sees the
    // end (it was final before). The last stop and the commit then run
    // without the lock, so that a slow disk holds this thread back and not
    // the owner's, which takes the lock at each tick and at a cancel.
    {
        std::lock_guard lock(ctxMutex_);
        ctxEnded_ = true;
    }
    // Only an export that wrote every track ends with a last stop and takes
    // the place of the files there; Stopped then comes from update, which
    // saw that. Any other is abandoned: a track it cut short passes for no
    // whole one, and no temporary stays while the owner still shows it.
    const bool whole = complete_.load() && state.load() == State::Stopped;
    try {
        if (whole)
            context_->stop();
        else
            context_->abandon();
        if (fileContext_) {
            if (whole)
                fileContext_->commit(annotations_);
            else
                fileContext_->discard();
        }
        writer_.track.store(context_->getTrack());
        ctxTrack_.store(writer_.track.load());
    } catch (...) {
        storeSaveError();
        // The export may have ended as not failed already.
        lastStepFailed_.store(true);
        finish(true);
        if (fileContext_) fileContext_->discard();
    }
    // An encoder that waits for room sees the end that the reader made on
    // its own (it was final before the lock above).
    ctxCond_.notify_all();
    writerEnded_.store(true);
    // The end shows at the next update.
    wakeOwner();
}

void PlySaveManager::dropWake() {
    std::lock_guard lock(wakeMutex_);
    wake_ = nullptr;
}

void PlySaveManager::wakeOwner() {
    std::lock_guard lock(wakeMutex_);
    try {
        if (wake_) wake_();
    } catch (...) {
        // The owner's timer calls update all the same.
    }
}

void PlySaveManager::update() {
    const RefT<PlySaveManager> self(this);
    // Read first: once the writer has ended, every error it stored is taken
    // below.
    const bool writerDone = writerEnded_.load();

    reportLogMsgs(*saveErrors_);
    if (const std::string text = takeErrorText(); !text.empty()) saveErrors_->add(Ko::Error(text));
    std::string writerText;
    {
        std::lock_guard lock(saveErrorMutex_);
        writerText.swap(saveErrorText_);
    }
    if (!writerText.empty()) saveErrors_->add(Ko::Error(writerText));

    const std::uint64_t n = trackIndices_.size();
    try {
        if (command.load() == Command::None && ctxTrack_.load() != startedTrack_ &&
            writer_.track.load() != startedTrack_) {
            push_.reset();
            if (entry_ < n) ++entry_;
            // An export that ended already starts nothing more: the writer
            // may be closing its last track.
            if (exporter_->canTracks() && entry_ < n && state.load() < State::Stopped) {
                startEntry();
            } else {
                complete_.store(true);
                finish(false);
            }
        }
    } catch (const Ko::Abort&) {
        finish(true);
    } catch (const Ko::Error& e) {
        saveErrors_->add(e);
        finish(true);
    }

    State now = state.load();
    if (now >= State::Stopped && !writerDone) {
        // The writer may wait for records that no longer come (the reader
        // failed on its own); it ends on the next tick.
        { std::lock_guard lock(ctxMutex_); }
        ctxCond_.notify_all();
        now = saveState.get();
    }
    if (now == State::Stopped && lastStepFailed_.load()) now = State::Failed;
    // Given back before the end is shown: the player may hold the ended
    // export for as long as its dialog shows the log.
    if (now >= State::Stopped && saveState.get() < State::Stopped) dropEndedExport();
    if (now != saveState.get()) saveState.set(now);

    if (saveState.get() < State::Stopped) {
        double value = 1;
        if (entry_ < n) {
            value = 0;
            const std::uint32_t traceTrack = trackIndices_[entry_];
            if (traceTrack < trackRanges.size()) {
                const auto [start, end] = trackRanges[traceTrack];
                const Ko::Time t = time.load();
                const double seconds = double(t.getS()) + double(t.getNS()) * 1e-9;
                // The reader's time may still be that of the track before.
                if (end > start) value = std::clamp((seconds - start) / (end - start), 0.0, 1.0);
            }
        }
        try {
            saveProgress_->update(value);
        } catch (const Ko::Abort&) {
            finish(true);
        }
    }
}

} // namespace Ko::Tesu
