#include <koTesuPly/PlyReadManager.h>

#include <koUtil/Check.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/Memory.h>
#include <koUtil/TimerPeriod.h>

#include <chrono>
#include <exception>
#include <ios>

namespace Ko::Tesu {

namespace {

/// Idle waits and the waiting hand-over's retries take at most this long.
constexpr unsigned PollMS = 50;

/// The reads time their decoding on one frame in this many.
constexpr unsigned ReadsTimingStride = 8;

/// A pacing wait longer than this comes from a frame time that no recording
/// makes (corrupt trace data): the frame is shown at once instead.
constexpr std::int64_t MaxPacingWaitNS = std::int64_t(24) * 3600 * 1000000000;

class SteadyClock final : public PlyReadManager::Clock {
public:
    Ko::Time now() const override {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
        return Ko::Time(Ko::Time::InitNS, ns.count());
    }
    void sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond, const Ko::Time& deadline,
                    const std::function<bool()>& wake) const override {
        const std::int64_t left = deadline.getTotalNS() - now().getTotalNS();
        if (left <= 0) return;
        cond.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::nanoseconds(left), wake);
    }
};

} // namespace

const PlyReadManager::Clock& PlyReadManager::getSteadyClock() {
    static const SteadyClock clock;
    return clock;
}

void PlyReadManager::Wake::notify() {
    // Taking the mutex orders the change before a waiter's test of it, so
    // that no notification falls between the test and the wait.
    { std::lock_guard lock(mutex); }
    cond.notify_all();
}

void PlyReadManager::waitForCommandEnd(const std::function<bool()>& orElse) {
    std::unique_lock lock(wake_.mutex);
    wake_.cond.wait(lock,
                    [&] { return command.load() == Command::None || state.load() >= State::Stopped || orElse(); });
}

PlyReadManager::Command PlyReadManager::CommandWord::exchange(Command value) {
    Ticket now = word_.load();
    while (!word_.compare_exchange_weak(now, after(now, value))) {}
    wake_.notify();
    return commandOf(now);
}

PlyReadManager::CommandWord::Ticket PlyReadManager::CommandWord::write(Command value) {
    Ticket now = word_.load();
    while (!word_.compare_exchange_weak(now, after(now, value))) {}
    wake_.notify();
    return after(now, value);
}

bool PlyReadManager::CommandWord::finish(Ticket read, Command value) {
    if (!word_.compare_exchange_strong(read, after(read, value))) return false;
    wake_.notify();
    return true;
}

void PlyReadManager::AtomicTime::store(const Ko::Time& value) {
    ns_.store(value.getTotalNS());
    if (wake_) wake_->notify();
}

std::string PlyReadManager::describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Ko::Error& e) {
        return e.getFullText();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return Ko::getLocText(Ko::_ErrorUnknown);
    }
}

detail::ReleaseFreedMemoryAtEnd::~ReleaseFreedMemoryAtEnd() { Ko::releaseFreedMemory(); }

// ---- the owner's side --------------------------------------------------------------

PlyReadManager::PlyReadManager(Sim::Trace::FileReader& fileReader, bool skip, const Clock& clock, Probe* probe,
                               const Checkpointing& checkpointing)
    : clock_(clock),
      probe_(probe),
      skipFrames(skip),
      numTracks(fileReader.getNumTracks()),
      fileStamps(fileReader.getFileStamps()),
      command(wake_, Command::None),
      state(wake_, State::None),
      track(wake_, 0),
      reader_(*this, fileReader, checkpointing),
      trackRanges(*this, numTracks),
      buffer_(reader_.decoder.getSimManager(), 1),
      freeSlot_(&buffer_) {
    passDone_.store(!reader_.isPassPending());
    // Started last, so that everything the thread touches exists; it only
    // idles (and passes the tracks) until the owner gives a command.
    reader_.thread = std::thread([this] { reader_.run(); });
}

PlyReadManager::~PlyReadManager() { stopAndJoin(); }

void PlyReadManager::stopAndJoin() {
    stop(false);
    if (reader_.thread.joinable()) reader_.thread.join();
}

void PlyReadManager::releaseDecoded() {
    // The thread is gone: nothing else touches the decoder or the images.
    reader_.decoder.reset(Ko::Time());
    // The images' copies of the cell go with a refresh from the empty one.
    reader_.ownBuffer.img.update();
    buffer_.img.update();
    reader_.frameData = std::vector<unsigned char>();
}

void PlyReadManager::waitUntilCommandDone() {
    std::unique_lock lock(wake_.mutex);
    wake_.cond.wait(lock, [&] { return command.load() == Command::None || state.load() >= State::Stopped; });
}

void PlyReadManager::stop(bool failed) {
    if (state.load() < State::Stopped) command.store(Command::None);
    if (state.load() < State::Stopped) {
        std::scoped_lock both(readyMutex_, freeMutex_);
        if (state.load() < State::Stopped) state.store(failed ? State::Failed : State::Stopped);
    }
    readyCond_.notify_all();
    freeCond_.notify_all();
    wake_.notify();
}

PlyReadManager::Buffer* PlyReadManager::take() {
    Buffer* taken = nullptr;
    if (skipFrames) {
        if (bufferTaken_) return nullptr;
        std::lock_guard lock(buffer_.mutex);
        Frame frame;
        if (!copyNewest([&] { buffer_.img.update(); }, frame)) return nullptr;
        buffer_.isEnd = frame.isEnd;
        bufferTaken_ = true;
        return &buffer_;
    } else {
        std::unique_lock lock(readyMutex_);
        for (;;) {
            if (state.load() >= State::Stopped) return nullptr;
            taken = readySlot_.exchange(nullptr);
            if (taken) break;
            readyCond_.wait(lock);
        }
    }
    // A thread waiting to deliver may go on now.
    if (taken && !skipFrames) wake_.notify();
    return taken;
}

bool PlyReadManager::give(Buffer* buffer) {
    if (skipFrames) {
        if (buffer == &buffer_) bufferTaken_ = false;
        return true;
    }
    Buffer* empty = nullptr;
    bool stored;
    {
        std::lock_guard lock(freeMutex_);
        stored = freeSlot_.compare_exchange_strong(empty, buffer);
    }
    freeCond_.notify_all();
    return stored;
}

bool PlyReadManager::giveWhenFree(Buffer* buffer) {
    if (skipFrames) return give(buffer);
    bool stored = false;
    {
        std::unique_lock lock(freeMutex_);
        freeCond_.wait(lock, [&] { return freeSlot_.load() == nullptr || state.load() >= State::Stopped; });
        Buffer* empty = nullptr;
        stored = freeSlot_.compare_exchange_strong(empty, buffer);
    }
    freeCond_.notify_all();
    return stored;
}

bool PlyReadManager::updateNewest(Sim::ProjectImg& image, Frame& frame) {
    return copyNewest(
        [&] {
            // An edit of the consumer goes into the decoder's project here.
            if (image.isOverride()) edited_ = true;
            image.update();
        },
        frame);
}

bool PlyReadManager::copyNewest(const std::function<void()>& copy, Frame& frame) {
    KO_CHECK(skipFrames);
    std::lock_guard lock(frameMutex_);
    if (!holdsPublished_ || framesPublished_ == framesTaken_) return false;
    copy();
    framesTaken_ = framesPublished_;
    frame.tSim = reader_.decoder.getSimManager().tSim.get();
    frame.isEnd = frameIsEnd_;
    return true;
}

void PlyReadManager::requestSeek(const Ko::Time& target) {
    std::lock_guard lock(seekMutex_);
    if (state.load() >= State::Stopped) return;
    // A second seek before the first was served keeps the command from
    // before the first. A Step is one frame, which the seek's frame takes
    // the place of: after it the reader idles.
    if (const Command now = command.load(); now != Command::Seek)
        reader_.seekReturnCmd.store(now == Command::Step ? Command::None : now);
    queuedSteps_ = 0;
    reader_.seekTime.store(target);
    command.store(Command::Seek);
}

void PlyReadManager::requestCommand(Command c) {
    std::lock_guard lock(seekMutex_);
    if (state.load() >= State::Stopped) return;
    const CommandWord::Ticket now = command.ticket();
    if (c == Command::Step && now == lastStep_) {
        // Written again now, it would merge with the one not yet done: a
        // click faster than a frame decodes would show nothing.
        ++queuedSteps_;
        return;
    }
    if (c != Command::Step || now != CommandWord::after(lastStep_, Command::None)) queuedSteps_ = 0;
    if (CommandWord::commandOf(now) == Command::Seek)
        reader_.seekReturnCmd.store(c);
    else if (c == Command::Step)
        lastStep_ = command.write(c);
    else
        command.store(c);
}

PlyReadManager::Command PlyReadManager::standingCommand() {
    std::lock_guard lock(seekMutex_);
    const Command now = command.load();
    return now == Command::Seek ? reader_.seekReturnCmd.load() : now;
}

bool PlyReadManager::isQueuedStepDue() {
    std::lock_guard lock(seekMutex_);
    return queuedSteps_ != 0 && state.load() < State::Stopped &&
           command.ticket() == CommandWord::after(lastStep_, Command::None);
}

void PlyReadManager::serveQueuedStep() {
    std::lock_guard lock(seekMutex_);
    if (queuedSteps_ == 0) return;
    const CommandWord::Ticket now = command.ticket();
    if (now == lastStep_) return; // still running
    if (state.load() >= State::Stopped || now != CommandWord::after(lastStep_, Command::None)) {
        queuedSteps_ = 0;
        return;
    }
    --queuedSteps_;
    lastStep_ = command.write(Command::Step);
}

std::pair<double, double> PlyReadManager::TrackTable::operator[](std::size_t index) const {
    KO_CHECK(index < size_);
    const auto known = known_.find(std::uint32_t(index));
    if (known != known_.end()) return known->second;
    std::pair<double, double> range(0, 0);
    {
        std::lock_guard lock(manager_.streamMutex_);
        manager_.streamUser_ = Reader::StreamUser::Nobody;
        try {
            manager_.reader_.fileReader.readTrackStart(std::uint32_t(index), range.first, range.second);
        } catch (const Ko::Error&) {
            range = {0, 0};
        } catch (const std::ios_base::failure&) {
            range = {0, 0};
        }
    }
    known_.emplace(std::uint32_t(index), range);
    return range;
}

std::string PlyReadManager::getErrorText() const {
    std::lock_guard lock(errorMutex_);
    return errorText_;
}

std::string PlyReadManager::takeErrorText() {
    std::lock_guard lock(errorMutex_);
    return std::exchange(errorText_, std::string());
}

// ---- the thread --------------------------------------------------------------------

PlyReadManager::Reader::Reader(PlyReadManager& aManager, Sim::Trace::FileReader& aFileReader,
                               const Checkpointing& checkpointing)
    : manager(aManager),
      seekTime(&aManager.wake_),
      seekReturnCmd(aManager.wake_, Command::None),
      fileReader(std::move(aFileReader)),
      decoder(fileReader.getVersion(), fileReader.getKestObjIdMap(), 3),
      ownBuffer(decoder.getSimManager(), 0),
      curBuffer(&ownBuffer),
      checkpoints(checkpointing.budget, checkpointing.spacing),
      readsCaptureShare_(checkpointing.readsCaptureShare) {
    pass_.on = checkpointing.backgroundPass && checkpoints.isOn() && fileReader.getNumTracks() > 0;
}

void PlyReadManager::Reader::run() {
    // Nothing may leave a thread's function: it would end the process.
    try {
        loop();
    } catch (...) {
        std::string text;
        try {
            throw;
        } catch (const std::ios_base::failure& e) {
            // The trace's own stream failed (a file cut short, a read that
            // failed): said as the load says it, with the file it was.
            text = Ko::ErrorLoadFile(fileReader.getFilePath(), e.what()).getFullText();
        } catch (...) {
            text = describe(std::current_exception());
        }
        restorePublished();
        {
            std::lock_guard lock(manager.errorMutex_);
            manager.errorText_ = text;
        }
        manager.command.store(Command::None);
        // Like stop, under both hand-over mutexes, so that a waiting
        // consumer sees the final state before it waits again.
        std::scoped_lock both(manager.readyMutex_, manager.freeMutex_);
        if (manager.state.load() < State::Stopped) manager.state.store(State::Failed);
    }
    // Made on this thread, so gone on it; and what nobody will seek with
    // any more goes now rather than when the trace is closed.
    endPass(false);
    checkpoints.clear();
    noteCheckpoints();
    manager.readyCond_.notify_all();
    manager.freeCond_.notify_all();
}

void PlyReadManager::Reader::loop() {
    PlyReadManager& m = manager;
    while (m.state.load() < State::Stopped) {
        // Each command ends only itself: whatever the owner wrote while it
        // ran (a Start after a Step, a track switch, a newer seek) stands
        // and is served next.
        const CommandWord::Ticket read = m.command.ticket();
        const auto replaced = [&] { return m.state.load() >= State::Stopped || m.command.ticket() != read; };
        switch (CommandWord::commandOf(read)) {
            case Command::None:
                setState(State::Idle);
                // What came meanwhile is served first; the pass goes on
                // when the thread idles again.
                if (runPass(replaced)) break;
                waitFor(PollMS, replaced);
                break;
            case Command::Step:
                decodeFrame();
                publish();
                if (m.probe_) m.probe_->stepPublished();
                if (m.command.finish(read, Command::None)) setState(State::Idle);
                break;
            case Command::Play:
                setState(State::Running);
                if (!play(read) && m.command.finish(read, Command::None)) setState(State::Idle);
                break;
            case Command::Run:
                setState(State::Running);
                while (!replaced()) {
                    const bool more = decodeFrame();
                    publish();
                    if (!more) break;
                }
                if (!hasMore && m.command.finish(read, Command::None)) setState(State::Idle);
                break;
            case Command::Seek:
                // A seek that something newer ended shows nothing: what
                // ended it shows its own frame.
                if (seek(seekTime.load(), read)) publish();
                finishSeek(read);
                break;
            default:
                // Not a command: wait for the next without acting, rather than
                // spinning.
                waitFor(PollMS, replaced);
                break;
        }
    }
}

void PlyReadManager::Reader::setState(State s) {
    State now = manager.state.load();
    while (now < State::Stopped && now != s && !manager.state.compare_exchange_strong(now, s)) {}
}

void PlyReadManager::Reader::waitFor(unsigned ms, const std::function<bool()>& wake) {
    std::unique_lock lock(manager.wake_.mutex);
    manager.wake_.cond.wait_for(lock, std::chrono::milliseconds(ms), wake);
}

void PlyReadManager::Reader::reposition() {
    curTrack = manager.track.load();
    rewind();
}

void PlyReadManager::Reader::rewind() {
    {
        std::lock_guard lock(manager.streamMutex_);
        manager.streamUser_ = StreamUser::Nobody; // should the read fail
        fileReader.readTrackStart(curTrack, trackStart, trackEnd);
        manager.streamUser_ = StreamUser::Reads;
        nextFrame = fileReader.tellFrame();
        framesRead = 0;
        latestRead = Ko::Time();
    }
    {
        std::lock_guard lock(manager.frameMutex_);
        manager.holdsPublished_ = false;
        manager.edited_ = false;
        decoder.reset(Ko::Time(trackStart));
    }
    hasMore = true; // at the first frame of curTrack
    holdsFrame = false;
}

bool PlyReadManager::Reader::decodeFrame() {
    if (!hasMore || curTrack != manager.track.load()) reposition();
    return decodeNext();
}

bool PlyReadManager::Reader::decodeNext(bool seeking) {
    {
        std::lock_guard lock(manager.streamMutex_);
        takeStream(StreamUser::Reads);
        frameData.clear();
        hasMore = fileReader.readFrame(frameData);
        nextFrame = fileReader.tellFrame();
        ++framesRead;
    }
    {
        std::lock_guard lock(manager.frameMutex_);
        manager.holdsPublished_ = false;
        decoder.swapBuffers(frameData);
        // The reads serve someone waiting for their frames: their captures
        // take a small share of their decoding, the pass takes the rest
        // while the reader idles; a seek, which shows only its last frame,
        // takes none while the pass is still to come, and its decoding
        // earns none later. Their decoding is timed on one frame in
        // ReadsTimingStride, which stands for the frames around it: two
        // clock reads per frame would cost a share of a run through a track
        // of their own.
        const bool mayKeep = !(seeking && pass_.on);
        const bool timed = mayKeep && ++readsCounted_ % ReadsTimingStride == 0;
        std::chrono::steady_clock::time_point decodeStart;
        if (timed) decodeStart = std::chrono::steady_clock::now();
        decoder.decode();
        if (timed) readsDecoding_ += ReadsTimingStride * (std::chrono::steady_clock::now() - decodeStart);
        if (const Ko::Time t = decoder.getSimManager().tSim.get(); framesRead == 1 || latestRead < t) latestRead = t;
        // Within the frame mutex, before the consumer's edits can come in;
        // and none once an edit came: a seek shows the frame as decoded.
        if (mayKeep && !manager.edited_ && readsDecoding_ >= readsCaptureShare_ * readsCapture_ &&
            checkpoints.isDue(curTrack, framesRead)) {
            const auto captureStart = std::chrono::steady_clock::now();
            if (keepCheckpoint(decoder, curTrack, framesRead, latestRead, nextFrame, hasMore)) {
                readsCapture_ = std::chrono::steady_clock::now() - captureStart;
                readsDecoding_ = std::chrono::steady_clock::duration::zero();
            }
        }
    }
    holdsFrame = true;
    manager.time.store(decoder.getSimManager().tSim.get());
    if (manager.probe_) manager.probe_->decoded();
    return hasMore;
}

bool PlyReadManager::Reader::play(CommandWord::Ticket read) {
    PlyReadManager& m = manager;
    if (!hasMore || m.track.load() != curTrack) reposition();
    const Ko::Time wallStart = m.clock_.now();
    const Ko::Time traceStart = decoder.getSimManager().tSim.get();
    const Ko::TimerPeriod period(1);
    const auto interrupted = [&] {
        return m.state.load() >= State::Stopped || m.command.ticket() != read || m.track.load() != curTrack;
    };
    for (;;) {
        if (m.state.load() >= State::Stopped || m.command.ticket() != read) break;
        const bool more = decodeFrame();
        publish();
        if (!more) break;
        // In 64-bit nanoseconds: no time of the trace, however corrupt,
        // overflows the wait.
        const std::int64_t due = decoder.getSimManager().tSim.get().getTotalNS() - traceStart.getTotalNS();
        const std::int64_t wait = due - (m.clock_.now().getTotalNS() - wallStart.getTotalNS());
        if (wait <= 0 || wait > MaxPacingWaitNS) continue; // late, or no time to wait for
        std::unique_lock lock(m.wake_.mutex);
        m.clock_.sleepUntil(lock, m.wake_.cond, Ko::Time(Ko::Time::InitNS, wallStart.getTotalNS() + due), interrupted);
    }
    return hasMore;
}

bool PlyReadManager::Reader::seek(const Ko::Time& target, CommandWord::Ticket read) {
    PlyReadManager& m = manager;
    Sim::Manager& sim = decoder.getSimManager();
    // Nothing read yet: the seek starts where a step would.
    if (!holdsFrame && !hasMore) reposition();
    const auto ended = [&] {
        return m.state.load() >= State::Stopped || m.command.ticket() != read || m.track.load() != curTrack;
    };
    if (ended()) return false;
    // From the latest checkpoint before the target, unless the decoder
    // stands nearer to it already; back to the track's start when there is
    // none and the target lies behind.
    const PlyCheckpoints::Entry* from = checkpoints.findBefore(curTrack, target);
    if (holdsFrame && !(target < sim.tSim.get())) {
        if (from && from->frame > framesRead) restore(*from);
    } else if (from) {
        restore(*from);
    } else if (holdsFrame) {
        rewind();
    }
    // A decoder that was just reset holds no frame: it decodes at least the
    // track's first one, also for a target at or before the track's start,
    // rather than publishing an empty scene.
    while (!holdsFrame || sim.tSim.get() < target) {
        // A seek stays in its track, and a track switch or any newer
        // command ends it at once.
        if (ended()) return false;
        // Standing on the last frame already: a target beyond it stays
        // there, instead of the track starting over.
        if (holdsFrame && !hasMore) break;
        if (!decodeNext(true)) break;
    }
    m.time.store(sim.tSim.get());
    return true;
}

void PlyReadManager::Reader::finishSeek(CommandWord::Ticket read) {
    // Under the seek mutex, so that a command given meanwhile for after the
    // seek (requestCommand) is the one written back.
    std::lock_guard lock(manager.seekMutex_);
    manager.command.finish(read, seekReturnCmd.load());
}

void PlyReadManager::Reader::takeStream(StreamUser user) {
    if (manager.streamUser_ == user) return;
    // Nobody until the stream stands where `user` left it: a read that
    // fails on the way leaves it nowhere in particular.
    manager.streamUser_ = StreamUser::Nobody;
    double start = 0, end = 0;
    if (user == StreamUser::Reads) {
        fileReader.readTrackStart(curTrack, start, end);
        fileReader.seekFrame(nextFrame);
    } else {
        fileReader.readTrackStart(pass_.track, start, end);
        fileReader.seekFrame(pass_.next);
    }
    manager.streamUser_ = user;
}

void PlyReadManager::Reader::restore(const PlyCheckpoints::Entry& entry) {
    {
        std::lock_guard lock(manager.streamMutex_);
        manager.streamUser_ = StreamUser::Nobody;
        fileReader.readTrackStart(curTrack, trackStart, trackEnd);
        fileReader.seekFrame(entry.next);
        manager.streamUser_ = StreamUser::Reads;
        nextFrame = entry.next;
        framesRead = entry.frame;
        latestRead = entry.latest;
    }
    {
        std::lock_guard lock(manager.frameMutex_);
        manager.holdsPublished_ = false;
        manager.edited_ = false;
        decoder.restore(entry.state);
    }
    hasMore = entry.hasMore;
    holdsFrame = true;
}

bool PlyReadManager::Reader::keepCheckpoint(const Sim::Trace::Decoder& from, std::uint32_t ofTrack, std::uint64_t frame,
                                            const Ko::Time& latest, std::uint64_t next, bool more) {
    if (!checkpoints.isDue(ofTrack, frame)) return false;
    PlyCheckpoints::Entry entry;
    entry.frame = frame;
    entry.latest = latest;
    entry.next = next;
    entry.hasMore = more;
    if (!from.capture(entry.state)) return false;
    checkpoints.add(ofTrack, std::move(entry));
    noteCheckpoints();
    return true;
}

void PlyReadManager::Reader::noteCheckpoints() { manager.checkpointBytes_.store(checkpoints.getBytes()); }

bool PlyReadManager::Reader::runPass(const std::function<bool()>& interrupted) {
    while (pass_.on) {
        if (interrupted()) return true;
        passStep();
        if (manager.probe_) manager.probe_->passDecoded();
    }
    return false;
}

void PlyReadManager::Reader::passStep() {
    Pass& p = pass_;
    if (!checkpoints.isOn()) return endPass(true);
    if (!p.inTrack) {
        // The manager's track first, then the others in order.
        if (p.passed.empty()) p.passed.assign(manager.numTracks, false);
        const std::uint32_t wanted = manager.track.load();
        if (wanted < manager.numTracks && !p.passed[wanted]) {
            p.track = wanted;
        } else {
            while (p.firstLeft < manager.numTracks && p.passed[p.firstLeft]) ++p.firstLeft;
            if (p.firstLeft == manager.numTracks) return endPass(true);
            p.track = p.firstLeft;
        }
        if (!p.decoder)
            p.decoder = std::make_unique<Sim::Trace::Decoder>(fileReader.getVersion(), fileReader.getKestObjIdMap(), 1);
        p.inTrack = true;
        p.frames = 0;
        p.hasMore = true;
        p.latest = Ko::Time();
    }
    try {
        // From the last checkpoint of the track when it lies ahead: the
        // reads may have gone further than the pass.
        if (const PlyCheckpoints::Entry* last = checkpoints.findLast(p.track); last && last->frame > p.frames) {
            p.decoder->restore(last->state);
            p.frames = last->frame;
            p.next = last->next;
            p.latest = last->latest;
            p.hasMore = last->hasMore;
            std::lock_guard lock(manager.streamMutex_);
            if (manager.streamUser_ == StreamUser::Pass) manager.streamUser_ = StreamUser::Nobody;
        } else if (p.frames == 0) {
            double start = 0, end = 0;
            std::lock_guard lock(manager.streamMutex_);
            manager.streamUser_ = StreamUser::Nobody;
            fileReader.readTrackStart(p.track, start, end);
            manager.streamUser_ = StreamUser::Pass;
            p.next = fileReader.tellFrame();
            p.decoder->reset(Ko::Time(start));
        }
        if (!p.hasMore) {
            p.passed[p.track] = true;
            p.inTrack = false;
            return;
        }
        {
            std::lock_guard lock(manager.streamMutex_);
            takeStream(StreamUser::Pass);
            p.frameData.clear();
            p.hasMore = fileReader.readFrame(p.frameData);
            p.next = fileReader.tellFrame();
        }
        p.decoder->swapBuffers(p.frameData);
        p.decoder->decode();
        ++p.frames;
        if (const Ko::Time t = p.decoder->getSimManager().tSim.get(); p.frames == 1 || p.latest < t) p.latest = t;
        keepCheckpoint(*p.decoder, p.track, p.frames, p.latest, p.next, p.hasMore);
    } catch (const Ko::Error&) {
        passFailed();
    } catch (const std::exception&) {
        passFailed();
    }
}

void PlyReadManager::Reader::passFailed() {
    // A track the pass cannot read takes no more checkpoints; the reads
    // report its error when they get there.
    {
        std::lock_guard lock(manager.streamMutex_);
        manager.streamUser_ = StreamUser::Nobody;
    }
    pass_.passed[pass_.track] = true;
    pass_.inTrack = false;
}

void PlyReadManager::Reader::endPass(bool done) {
    const bool hadDecoder = pass_.decoder != nullptr;
    pass_.on = false;
    pass_.inTrack = false;
    pass_.decoder.reset();
    pass_.frameData = std::vector<unsigned char>();
    pass_.passed = std::vector<bool>();
    // The pass's decoder held a whole decoded cell, made on this thread and
    // so in the C library's arena of this thread, which no other thread
    // allocates from: its freed pages would stay with the process as long
    // as the trace is open. Given back before the pass is told done.
    if (hadDecoder) Ko::releaseFreedMemory();
    if (done) manager.passDone_.store(true);
}

void PlyReadManager::Reader::restorePublished() {
    PlyReadManager& m = manager;
    if (!m.skipFrames) return;
    {
        std::lock_guard lock(m.frameMutex_);
        if (m.framesPublished_ == 0 || m.holdsPublished_ || m.framesPublished_ == m.framesTaken_) return;
    }
    // The frame of a track switched to is what the consumer waits for, not
    // one of the track before.
    if (published_.track != m.track.load()) return;
    try {
        // As a seek to it: the frames before it decoded once already.
        curTrack = published_.track;
        if (const PlyCheckpoints::Entry* from = checkpoints.findBefore(curTrack, published_.time))
            restore(*from);
        else
            rewind();
        while (framesRead < published_.frame) {
            if (m.state.load() >= State::Stopped) return;
            decodeNext(true);
        }
    } catch (...) {
        return; // the trace changed under the reader: nothing good to show
    }
    std::lock_guard lock(m.frameMutex_);
    m.holdsPublished_ = true;
}

void PlyReadManager::Reader::publish() {
    PlyReadManager& m = manager;
    if (m.skipFrames) {
        // The consumer copies it when it looks next; a newer frame published
        // before that takes its place.
        std::lock_guard lock(m.frameMutex_);
        m.holdsPublished_ = true;
        ++m.framesPublished_;
        m.frameIsEnd_ = !hasMore;
        published_ = {curTrack, framesRead, decoder.getSimManager().tSim.get()};
        return;
    }
    if (!curBuffer) {
        {
            std::unique_lock lock(m.freeMutex_);
            for (;;) {
                if (m.state.load() >= State::Stopped) return;
                curBuffer = m.freeSlot_.exchange(nullptr);
                if (curBuffer) break;
                m.freeCond_.wait(lock);
            }
        }
        // The consumer may wait to give its buffer back into the mailbox
        // just emptied.
        m.freeCond_.notify_all();
    }
    {
        std::lock_guard lock(curBuffer->mutex);
        curBuffer->img.update();
        curBuffer->isEnd = !hasMore;
    }
    for (;;) {
        {
            std::unique_lock lock(m.readyMutex_);
            Buffer* empty = nullptr;
            if (m.readySlot_.compare_exchange_strong(empty, curBuffer)) {
                lock.unlock();
                m.readyCond_.notify_all();
                curBuffer = nullptr;
                return;
            }
            if (m.state.load() >= State::Stopped) return;
        }
        waitFor(PollMS, [&] { return m.state.load() >= State::Stopped || m.readySlot_.load() == nullptr; });
    }
}

} // namespace Ko::Tesu
