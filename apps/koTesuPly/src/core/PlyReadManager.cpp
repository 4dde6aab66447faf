#include <koTesuPly/PlyReadManager.h>

#include <koUtil/Error.h>
#include <koUtil/LocText.h>
#include <koUtil/TimerPeriod.h>

#include <chrono>
#include <exception>

namespace Ko::Tesu {

namespace {

/// Idle waits and the waiting hand-over's retries take at most this long.
constexpr unsigned PollMS = 50;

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

void PlyReadManager::AtomicTime::store(const Ko::Time& time) {
    ns_.store(time.getTotalNS());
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

// ---- the owner's side --------------------------------------------------------------

PlyReadManager::PlyReadManager(Sim::Trace::FileReader& fileReader, bool skip, const Clock& clock)
    : clock_(clock),
      skipFrames(skip),
      numTracks(fileReader.getNumTracks()),
      command(wake_, Command::None),
      state(wake_, State::None),
      track(wake_, 0),
      reader_(*this, fileReader),
      buffer_(reader_.decoder.getSimManager(), 1),
      freeSlot_(&buffer_) {
    trackRanges.resize(numTracks);
    for (std::uint32_t i = 0; i < numTracks; ++i)
        reader_.fileReader.readTrackStart(i, trackRanges[i].first, trackRanges[i].second);
    // Started last, so that everything the thread touches exists; it only
    // idles until the owner gives a command.
    reader_.thread = std::thread([this] { reader_.run(); });
}

PlyReadManager::~PlyReadManager() { stopAndJoin(); }

void PlyReadManager::stopAndJoin() {
    stop(false);
    if (reader_.thread.joinable()) reader_.thread.join();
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
        taken = readySlot_.exchange(nullptr);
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
    Buffer* empty = nullptr;
    bool stored;
    {
        std::lock_guard lock(freeMutex_);
        stored = freeSlot_.compare_exchange_strong(empty, buffer);
    }
    freeCond_.notify_all();
    return stored;
}

void PlyReadManager::requestSeek(const Ko::Time& target) {
    std::lock_guard lock(seekMutex_);
    if (state.load() >= State::Stopped) return;
    // A second seek before the first was served keeps the command from
    // before the first.
    if (const Command now = command.load(); now != Command::Seek) reader_.seekReturnCmd.store(now);
    reader_.seekTime.store(target);
    command.store(Command::Seek);
}

void PlyReadManager::requestCommand(Command c) {
    std::lock_guard lock(seekMutex_);
    if (state.load() >= State::Stopped) return;
    if (command.load() == Command::Seek)
        reader_.seekReturnCmd.store(c);
    else
        command.store(c);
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

PlyReadManager::Reader::Reader(PlyReadManager& aManager, Sim::Trace::FileReader& aFileReader)
    : manager(aManager),
      seekTime(&aManager.wake_),
      seekReturnCmd(aManager.wake_, Command::None),
      fileReader(std::move(aFileReader)),
      decoder(fileReader.getVersion(), fileReader.getKestObjIdMap(), 3),
      ownBuffer(decoder.getSimManager(), 0),
      curBuffer(&ownBuffer) {}

void PlyReadManager::Reader::run() {
    // Nothing may leave a thread's function: it would end the process.
    try {
        loop();
    } catch (...) {
        const std::string text = describe(std::current_exception());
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
    manager.readyCond_.notify_all();
    manager.freeCond_.notify_all();
}

void PlyReadManager::Reader::loop() {
    PlyReadManager& m = manager;
    while (m.state.load() < State::Stopped) {
        const Command command = m.command.load();
        switch (command) {
            case Command::None:
                setState(State::Idle);
                waitFor(PollMS, [&] { return m.state.load() >= State::Stopped || m.command.load() != Command::None; });
                break;
            case Command::Step:
                decodeFrame();
                publish();
                m.command.store(Command::None);
                setState(State::Idle);
                break;
            case Command::Play:
                setState(State::Running);
                if (!play()) {
                    m.command.store(Command::None);
                    setState(State::Idle);
                }
                break;
            case Command::Run:
                setState(State::Running);
                while (m.state.load() < State::Stopped && m.command.load() == Command::Run) {
                    const bool more = decodeFrame();
                    publish();
                    if (!more) break;
                }
                if (!hasMore) {
                    m.command.store(Command::None);
                    setState(State::Idle);
                }
                break;
            case Command::Seek: {
                const Ko::Time target = seekTime.load();
                seek(target);
                publish();
                finishSeek(target);
                break;
            }
            default:
                // Not a command: wait for the next without acting, rather than
                // spinning.
                waitFor(PollMS, [&] { return m.state.load() >= State::Stopped || m.command.load() != command; });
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
    hasMore = false;
    curTrack = manager.track.load();
    fileReader.readTrackStart(curTrack, trackStart, trackEnd);
    decoder.reset(Ko::Time(trackStart));
    holdsFrame = false;
}

bool PlyReadManager::Reader::decodeFrame() {
    if (!hasMore || curTrack != manager.track.load()) reposition();
    frameData.clear();
    hasMore = fileReader.readFrame(frameData);
    decoder.swapBuffers(frameData);
    decoder.decode();
    holdsFrame = true;
    manager.time.store(decoder.getSimManager().tSim.get());
    return hasMore;
}

bool PlyReadManager::Reader::play() {
    PlyReadManager& m = manager;
    if (!hasMore || m.track.load() != curTrack) reposition();
    const Ko::Time wallStart = m.clock_.now();
    const Ko::Time traceStart = decoder.getSimManager().tSim.get();
    const Ko::TimerPeriod period(1);
    const auto interrupted = [&] {
        return m.state.load() >= State::Stopped || m.command.load() != Command::Play || m.track.load() != curTrack;
    };
    for (;;) {
        if (m.state.load() >= State::Stopped || m.command.load() != Command::Play) break;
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

void PlyReadManager::Reader::seek(const Ko::Time& target) {
    Sim::Manager& sim = decoder.getSimManager();
    if (target < sim.tSim.get()) {
        fileReader.readTrackStart(curTrack, trackStart, trackEnd);
        decoder.reset(Ko::Time(trackStart));
        hasMore = true; // at the first frame of curTrack
        holdsFrame = false;
    }
    // A decoder that was just reset holds no frame: it decodes at least the
    // track's first one, also for a target at or before the track's start,
    // rather than publishing an empty scene.
    while (manager.state.load() < State::Stopped && (!holdsFrame || sim.tSim.get() < target)) {
        // Standing on the last frame already: a target beyond it stays
        // there, instead of the track starting over.
        if (holdsFrame && !hasMore) break;
        if (!decodeFrame()) break;
    }
    manager.time.store(sim.tSim.get());
}

void PlyReadManager::Reader::finishSeek(const Ko::Time& target) {
    std::lock_guard lock(manager.seekMutex_);
    // A newer target came while this one was decoded: the loop serves it
    // next, and the command from before both follows it.
    if (seekTime.load() != target) return;
    // Only Seek is replaced: what the owner wrote meanwhile without asking
    // for a seek (a track switch, a stop) stands.
    Command expected = Command::Seek;
    manager.command.compare_exchange_strong(expected, seekReturnCmd.load());
}

void PlyReadManager::Reader::publish() {
    PlyReadManager& m = manager;
    if (!curBuffer) {
        if (m.skipFrames) {
            curBuffer = m.freeSlot_.exchange(nullptr);
            // The consumer holds the other buffer, and the frame waiting
            // for it is older than this one: this one takes its place. Were
            // it dropped instead, the last frame of a step or a seek would
            // never be shown, the reader idling afterwards.
            if (!curBuffer) curBuffer = m.readySlot_.exchange(nullptr);
            if (!curBuffer) return;
        } else {
            std::unique_lock lock(m.freeMutex_);
            for (;;) {
                if (m.state.load() >= State::Stopped) return;
                curBuffer = m.freeSlot_.exchange(nullptr);
                if (curBuffer) break;
                m.freeCond_.wait(lock);
            }
        }
    }
    {
        std::lock_guard lock(curBuffer->mutex);
        curBuffer->img.update();
        curBuffer->isEnd = !hasMore;
    }
    if (m.skipFrames) {
        curBuffer = m.readySlot_.exchange(curBuffer);
        return;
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
