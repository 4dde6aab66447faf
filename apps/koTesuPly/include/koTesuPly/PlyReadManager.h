// Reading one opened trace on a thread of its own: the frames of one track
// are decoded into the decoder's simulation project and handed to a consumer
// on another thread.
//
// Owner and thread meet in a few atomic words (command, state, track, time,
// seek target) and an error text under a mutex; seek requests and the end of
// a seek take a mutex of their own. Every write of a command, a track, a seek
// target or a state wakes the thread at once, so that no wait of the thread
// (idle, pacing or hand-over) delays a stop, a pause, a seek or a track change
// by more than one decoded frame.
//
// Frames reach the consumer in one of two ways, chosen at construction:
// - every frame (a consumer that needs them all, such as an export): the
//   thread copies each decoded frame into one of two buffers and passes it
//   through two one-place mailboxes (take, give); it waits for the consumer;
// - the newest frame (a viewer): the thread copies nothing. It marks each
//   frame it publishes, and the consumer copies the newest marked frame from
//   the decoder's project into an image of its own (updateNewest), under the
//   frame mutex, which the thread holds while it changes that project. So
//   a shown frame is copied once, and a frame that nobody shows is not
//   copied at all; the thread waits at most for one such copy, and the
//   consumer at most for the decoding of one frame. A frame that fails to
//   decode leaves the project half changed: when the consumer had not yet
//   copied the frame published before it, the ending thread decodes that
//   frame again (from the latest checkpoint before it), so that the consumer
//   still finds the newest good frame once it sees the failure.
//
// Seeking: the thread keeps checkpoints of the decoded project in memory
// (PlyCheckpoints, within a budget), taken after every so many frames of a
// track while it reads them anyway (at a small share of their decoding
// time, since someone waits for those frames), and, while it idles, in a background
// pass that decodes the tracks of the freshly opened trace with a decoder of
// its own, the manager's track first. A seek restores the latest checkpoint
// of its track before its target and decodes on from there, and so shows
// the frame that decoding the track from its start shows. The pass gives
// way to any command before its next frame and goes on from where it stood
// when the thread idles again; it ends once every track was passed, and
// with it its decoder. The checkpoints go with the thread.
#pragma once

#include <koTesuPly/PlyCheckpoints.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/trace/Decoder.h>
#include <koTesuSim/trace/Reader.h>
#include <koUtil/Time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ko::Tesu {

namespace detail {

/// Gives the heap's freed pages back to the system when it goes: the base
/// of a read manager, so that it goes after all of the manager's members.
/// What the reader thread decoded lies in that thread's arena of the C
/// library's allocator, which no other thread allocates from: a closed
/// trace of a large cell would stay resident until the next trace's
/// reader thread filled the same arena.
struct ReleaseFreedMemoryAtEnd {
    ReleaseFreedMemoryAtEnd() = default;
    ReleaseFreedMemoryAtEnd(const ReleaseFreedMemoryAtEnd&) = delete;
    ReleaseFreedMemoryAtEnd& operator=(const ReleaseFreedMemoryAtEnd&) = delete;
    ~ReleaseFreedMemoryAtEnd();
};

} // namespace detail

/// Neither copyable nor movable. The thread starts with the constructor and
/// only idles until a command comes; the destructor stops and joins it.
class PlyReadManager : private detail::ReleaseFreedMemoryAtEnd {
public:
    /// What the owner asks of the thread; the values of `command`.
    enum class Command : std::int32_t {
        None = 0, //!< idle
        Step = 1, //!< decode and publish one frame, then back to None
        Play = 2, //!< play the track in real time, paced by trace time
        Run = 3,  //!< decode and publish as fast as the hand-over allows
        Seek = 4, //!< decode up to the seek target, publish, then the return command
    };

    /// Where the thread is; the values of `state`. 3 and 4 are final: the
    /// manager is alive while its state is below Stopped.
    enum class State : std::int32_t {
        None = 0,    //!< constructed; the thread has not yet passed its loop
        Idle = 1,    //!< waiting for a command
        Running = 2, //!< executing Play or Run
        Stopped = 3, //!< stopped by the owner
        Failed = 4,  //!< ended by an error, or stopped as failed
    };

    /// The unit of hand-over of every frame. Owned by one party at a time:
    /// the thread, a mailbox or the consumer; `mutex` is held around every
    /// write and read of the image all the same. In the newest-frame mode
    /// the second buffer serves take: the consumer's own, filled by it.
    struct Buffer {
        Buffer(Sim::Manager& manager, unsigned index) : img(manager, index) {}

        std::mutex mutex;
        Sim::ManagerImg img;
        bool isEnd = false; //!< the frame in img is the last of its track
    };

    /// The time base of the pacing of Play: monotonic, never the wall clock.
    /// Tests replace it to see the pacing without waiting for it.
    class Clock {
    public:
        virtual ~Clock() = default;
        /// The current time, from an arbitrary origin.
        virtual Ko::Time now() const = 0;
        /// Waits on `cond` (with `lock` held on its mutex) until now()
        /// reaches `deadline` or `wake` returns true.
        virtual void sleepUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cond,
                                const Ko::Time& deadline, const std::function<bool()>& wake) const = 0;
    };
    /// std::chrono::steady_clock.
    static const Clock& getSteadyClock();

    /// The mutex and condition that every wait of the thread sleeps on.
    struct Wake {
        std::mutex mutex;
        std::condition_variable cond;
        /// Wakes every waiter, after the caller changed what it waits for.
        void notify();
    };

    /// An atomic word whose every store wakes the thread.
    template <class T>
    class WakeAtomic {
    public:
        WakeAtomic(Wake& wake, T value) : wake_(wake), value_(value) {}
        WakeAtomic(const WakeAtomic&) = delete;
        WakeAtomic& operator=(const WakeAtomic&) = delete;

        T load() const noexcept { return value_.load(); }
        operator T() const noexcept { return value_.load(); }
        void store(T value) {
            value_.store(value);
            wake_.notify();
        }
        T exchange(T value) {
            const T old = value_.exchange(value);
            wake_.notify();
            return old;
        }
        bool compare_exchange_strong(T& expected, T desired) {
            if (!value_.compare_exchange_strong(expected, desired)) return false;
            wake_.notify();
            return true;
        }

    private:
        Wake& wake_;
        std::atomic<T> value_;
    };

    /// The command word: the command, and beside it in the same 64-bit
    /// word the count of its writes, so that the thread can end the command
    /// it served without undoing a write that came meanwhile, even of the
    /// same value (a Step written while a Step runs, a track switch's Step).
    /// Every write wakes the thread.
    class CommandWord {
    public:
        /// The word as read: the command and its write count.
        using Ticket = std::uint64_t;

        CommandWord(Wake& wake, Command value) : wake_(wake), word_(std::uint32_t(value)) {}
        CommandWord(const CommandWord&) = delete;
        CommandWord& operator=(const CommandWord&) = delete;

        Command load() const noexcept { return commandOf(word_.load()); }
        operator Command() const noexcept { return load(); }
        Ticket ticket() const noexcept { return word_.load(); }
        static Command commandOf(Ticket ticket) noexcept { return Command(std::int32_t(std::uint32_t(ticket))); }

        void store(Command value) { exchange(value); }
        Command exchange(Command value);
        /// Writes `value` and returns the ticket written.
        Ticket write(Command value);
        /// Writes `value` only if the word is still `read`: no write came
        /// since it was read. Returns whether it wrote.
        bool finish(Ticket read, Command value);

        /// The ticket of the write of `value` that follows `ticket`.
        static Ticket after(Ticket ticket, Command value) noexcept {
            return ((ticket >> 32) + 1) << 32 | std::uint32_t(value);
        }

    private:
        Wake& wake_;
        std::atomic<std::uint64_t> word_;
    };

    /// What the thread tells a test about its work, on the thread, with no
    /// lock held: a test holds the thread in a call to order its own writes
    /// against the thread's. The defaults do nothing.
    class Probe {
    public:
        virtual ~Probe() = default;
        /// A frame was decoded, in a step, a run, a play or a seek.
        virtual void decoded() {}
        /// A step's frame was published; the step is not yet finished.
        virtual void stepPublished() {}
        /// A frame of the background pass was decoded (and, when one was
        /// due, its checkpoint kept); the pass has not yet looked for a
        /// command.
        virtual void passDecoded() {}
    };

    /// The checkpoints the thread keeps for seeking.
    using Checkpointing = PlyCheckpointing;

    /// A Ko::Time kept as one 64-bit word of nanoseconds; stores wake the
    /// thread when a Wake is given.
    class AtomicTime {
    public:
        explicit AtomicTime(Wake* wake = nullptr) : wake_(wake) {}
        AtomicTime(const AtomicTime&) = delete;
        AtomicTime& operator=(const AtomicTime&) = delete;

        Ko::Time load() const noexcept { return Ko::Time(Ko::Time::InitNS, ns_.load()); }
        void store(const Ko::Time& value);

    private:
        Wake* wake_;
        std::atomic<std::int64_t> ns_{0};
    };

    /// Start and end (seconds) of the trace's tracks, by index. A track's
    /// are read from the trace when first asked for, and kept: opening a
    /// trace of many tracks reads none of them. The owner's thread only.
    class TrackTable {
    public:
        TrackTable(const TrackTable&) = delete;
        TrackTable& operator=(const TrackTable&) = delete;

        std::size_t size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }
        /// The start and end of track `index`, which is below size(); (0, 0)
        /// when its block cannot be read (the reader thread reports that
        /// error when it goes there). Takes the stream from the thread for
        /// one read; the thread finds its place again before its next frame.
        std::pair<double, double> operator[](std::size_t index) const;

    private:
        friend class PlyReadManager;
        TrackTable(PlyReadManager& manager, std::size_t size) : manager_(manager), size_(size) {}

        PlyReadManager& manager_;
        std::size_t size_;
        mutable std::unordered_map<std::uint32_t, std::pair<double, double>> known_;
    };

    /// The thread with everything that only it touches.
    class Reader {
    public:
        Reader(PlyReadManager& manager, Sim::Trace::FileReader& fileReader, const Checkpointing& checkpointing);
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;

        PlyReadManager& manager;
        AtomicTime seekTime;                  //!< target of the next Seek
        WakeAtomic<Command> seekReturnCmd;    //!< written back into command after a seek
        Sim::Trace::FileReader fileReader;    //!< the opened trace
        double trackStart = 0, trackEnd = 0;  //!< of the track the thread is positioned in
        std::uint32_t curTrack = 0;           //!< that track
        bool hasMore = false;                 //!< frames follow the last one read in curTrack
        bool holdsFrame = false;              //!< a frame was decoded since the decoder's last reset
        std::uint64_t framesRead = 0;         //!< since curTrack's start was read
        std::uint64_t nextFrame = 0;          //!< file offset of the frame after them
        Ko::Time latestRead;                  //!< the latest time among them
        std::vector<unsigned char> frameData; //!< the frame being decoded; keeps its capacity
        Sim::Trace::Decoder decoder;          //!< for 3 images: the two buffers and the GUI's
        Buffer ownBuffer;                     //!< image index 0
        Buffer* curBuffer = nullptr;          //!< the buffer filled next; null while none is owned
        PlyCheckpoints checkpoints;           //!< of every track, taken by the reads and the pass
        std::thread thread;

        void run();
        /// Whether a background pass is to come or under way.
        bool isPassPending() const noexcept { return pass_.on; }

        /// Whom the trace's stream stands for: the frames of the thread's
        /// reads, those of its pass, or nobody (moved by the owner, or by
        /// an error of the pass).
        enum class StreamUser { Nobody, Reads, Pass };

    private:
        /// The background pass: where it stands, and its own decoder, made
        /// on the thread when the pass starts and gone when it ends.
        struct Pass {
            bool on = false;      //!< there is a track left to pass
            bool inTrack = false; //!< positioned in `track`
            std::uint32_t track = 0;
            bool hasMore = false;        //!< frames follow in `track`
            std::uint64_t frames = 0;    //!< read from the track's start
            std::uint64_t next = 0;      //!< file offset of the next
            Ko::Time latest;             //!< the latest time among them
            std::uint32_t firstLeft = 0; //!< no track before it is left to pass
            std::vector<bool> passed;    //!< by track
            std::vector<unsigned char> frameData;
            std::unique_ptr<Sim::Trace::Decoder> decoder;
        };

        /// Under streamMutex_: positions the stream for `user` where it
        /// left it, when another moved it since.
        void takeStream(StreamUser user);
        void loop();
        /// Restarts at the first frame of the manager's track.
        void reposition();
        /// Restarts at the first frame of the thread's own track.
        void rewind();
        /// The next frame of the track the thread stands in, after
        /// repositioning when the manager's track is another or the last
        /// frame was read.
        bool decodeFrame();
        /// The next frame of the thread's own track, which has one; for a
        /// seek, which someone waits for, the checkpoints that the pass will
        /// take are left to it.
        bool decodeNext(bool seeking = false);
        /// Plays until the track ends (false) or the command `read` is
        /// replaced (true).
        bool play(CommandWord::Ticket read);
        /// Decodes in the thread's own track up to `target`; false when a
        /// newer command than `read` or another track ended it first.
        bool seek(const Ko::Time& target, CommandWord::Ticket read);
        /// Hands `command` back to the owner after the seek `read`, unless
        /// another command (a newer seek among them) came meanwhile.
        void finishSeek(CommandWord::Ticket read);
        void publish();
        /// Sets `state` unless it is final already.
        void setState(State state);
        /// Sleeps up to `ms` milliseconds, or until `wake` is true.
        void waitFor(unsigned ms, const std::function<bool()>& wake);
        /// Brings the decoder to checkpoint `entry` of curTrack and the
        /// stream to the frame after it.
        void restore(const PlyCheckpoints::Entry& entry);
        /// Keeps a checkpoint of `from` after the `frame`-th frame of
        /// `ofTrack` when one is due there; returns whether it kept one.
        bool keepCheckpoint(const Sim::Trace::Decoder& from, std::uint32_t ofTrack, std::uint64_t frame,
                            const Ko::Time& latest, std::uint64_t next, bool more);
        /// Runs the background pass until `interrupted` or its end; false
        /// when it ended (or has nothing to do).
        bool runPass(const std::function<bool()>& interrupted);
        /// One frame of the pass, or its move to the next track.
        void passStep();
        /// Leaves the pass's track, which it could not read, as passed.
        void passFailed();
        /// Ends the pass: its decoder and buffers go; `done` when every track
        /// was passed.
        void endPass(bool done);
        /// Publishes the checkpoints' memory for getCheckpointBytes.
        void noteCheckpoints();
        /// After an error, in the newest-frame mode: decodes the frame last
        /// published again when the decoder no longer holds it and the
        /// consumer has not copied it, unless another track was asked for
        /// since, the manager was stopped, or the frames up to it fail now.
        void restorePublished();

        Pass pass_;
        /// The newest-frame mode's frame last published: its track, its
        /// place in it (framesRead) and its time.
        struct Published {
            std::uint32_t track = 0;
            std::uint64_t frame = 0;
            Ko::Time time;
        } published_;
        const unsigned readsCaptureShare_;
        /// The reads' decoding since their last checkpoint (estimated from
        /// the frames timed), and what that checkpoint's capture took.
        std::uint64_t readsCounted_ = 0; //!< the frames that might have been timed
        std::chrono::steady_clock::duration readsDecoding_{};
        std::chrono::steady_clock::duration readsCapture_{};
    };

    /// Takes the opened trace over (it is moved in) and starts the thread.
    /// `clock` paces Play and must outlive the manager.
    /// `probe`, when given, must outlive the manager.
    /// `checkpointing` says how the thread keeps checkpoints for seeking.
    PlyReadManager(Sim::Trace::FileReader& fileReader, bool skipFrames, const Clock& clock = getSteadyClock(),
                   Probe* probe = nullptr, const Checkpointing& checkpointing = Checkpointing());
    PlyReadManager(const PlyReadManager&) = delete;
    PlyReadManager& operator=(const PlyReadManager&) = delete;
    /// Stops as not failed and joins the thread.
    ~PlyReadManager();

    /// Ends the thread's work for good: `state` becomes Failed when
    /// `failed`, else Stopped, unless it is final already. Waiters in
    /// publish and take wake up.
    void stop(bool failed);
    /// The newest published buffer, or null. With skipFrames it fills the
    /// consumer's buffer with the newest frame through updateNewest (null
    /// when no frame came since, or while the consumer holds that buffer);
    /// otherwise it waits for a buffer and returns null once the state is
    /// final.
    Buffer* take();
    /// Gives a taken buffer back; false when the free mailbox is occupied
    /// (the consumer keeps it and tries again later).
    bool give(Buffer* buffer);
    /// Gives a taken buffer back as give does, waiting while the free
    /// mailbox is occupied (the thread has not taken its other buffer yet,
    /// between two tracks for as long as the owner lets it idle); false
    /// only when the state turned final first, and the consumer keeps it.
    bool giveWhenFree(Buffer* buffer);

    /// What the consumer learns of the frame it copied.
    struct Frame {
        Ko::Time tSim;      //!< its simulation time
        bool isEnd = false; //!< it is the last frame of its track
    };
    /// The newest-frame mode, consumer side (one thread): when the thread
    /// published a frame since the last call, brings `image` (an image of
    /// getDecoderManager() at an index of the consumer's own) up to it,
    /// describes it in `frame` and returns true; otherwise changes nothing
    /// and returns false. Overrides that the consumer marked in the image
    /// go into the decoder's project on the way. Holds the thread between
    /// two frames while it copies, and waits at most for the decoding of
    /// one frame; an error of the copy reaches the caller.
    bool updateNewest(Sim::ProjectImg& image, Frame& frame);
    /// The text of the error that ended the thread; empty while there is
    /// none. Not cleared.
    std::string getErrorText() const;
    /// The same, and clears it.
    std::string takeErrorText();

    /// Asks for a seek to `target`. Asked again while a seek is pending or
    /// being served, it replaces the target (a running seek ends and the
    /// newest target is served from where it stood) and keeps the command
    /// from before the first, which the thread writes back once the newest
    /// target is reached. A Step before the seek is done by it: the seek
    /// shows its target and idles.
    void requestSeek(const Ko::Time& target);
    /// Gives a playback command. While a seek is pending or being served it
    /// becomes the command that follows the seek: a Pause given during a
    /// long seek stays a Pause, and the seek still ends on its target. A
    /// Step given while the Step written last is not yet done waits in a
    /// queue for serveQueuedStep, so that each one shows a frame of its
    /// own; any other command, a seek, and any write of `command` but the
    /// thread's end of that Step drop the queue.
    void requestCommand(Command command);
    /// The playback command that stands, as the thread will serve it: the
    /// command, or during a seek the one that follows it. It moves as soon
    /// as a command is given, while `state` follows only once the thread
    /// takes the command up.
    Command standingCommand();
    /// Whether a queued Step is due: the Step written last is done, and
    /// nothing was written since. Owner only.
    bool isQueuedStepDue();
    /// Gives the next queued Step when it is due (the owner's tick, after
    /// it took the frame of the last one), or drops the queue when another
    /// write came in between. Owner only.
    void serveQueuedStep();

    /// Blocks the calling thread (the owner) while `command` is not None and
    /// the manager is alive: until a Step or a Seek was served, or the
    /// thread stopped. Woken by every change of either.
    void waitUntilCommandDone();

    /// The bytes the thread's checkpoints hold now; any thread.
    std::size_t getCheckpointBytes() const noexcept { return checkpointBytes_.load(); }
    /// Whether the background pass has passed every track (or there was none
    /// to make); any thread.
    bool isPassDone() const noexcept { return passDone_.load(); }

    /// The thread's text of whatever ended it: a Ko::Error's full text, a
    /// standard exception's message, "Unspecific system error!" for anything
    /// else.
    static std::string describe(const std::exception_ptr& error);

protected:
    /// Stops as not failed and joins the thread; for a derived destructor
    /// that releases what the thread's images share before the base goes.
    void stopAndJoin();
    /// Once stopAndJoin returned: lets go of the decoded cell, the images of
    /// it and the frame bytes read last, so that a manager kept after its
    /// end (to report it) holds no more than its tracks' table and state.
    /// Nothing can be decoded or taken afterwards.
    void releaseDecoded();
    /// Waits until the thread has ended the command it serves (the command
    /// reads None), the state is final, or `orElse` holds; `orElse` is
    /// tested again at every write of the command word.
    void waitForCommandEnd(const std::function<bool()>& orElse);

    // The members below are in construction order: the wake condition
    // first, as every atomic word notifies it; the second buffer after the
    // reader, whose decoder its image mirrors, so that it goes first.
private:
    Wake wake_;
    const Clock& clock_;
    Probe* const probe_;

public:
    const bool skipFrames;                   //!< consumer sees only the newest frame; the thread never waits for it
    const std::uint32_t numTracks;           //!< of the trace
    const Sim::Trace::FileStamps fileStamps; //!< the trace's files as they were opened
    CommandWord command;                     //!< written by the owner, stop and the thread
    WakeAtomic<State> state;                 //!< written by the thread and stop
    WakeAtomic<std::uint32_t> track;         //!< the track the thread is to read
    AtomicTime time;                         //!< simulation time of the last decoded frame

private:
    Reader reader_;

public:
    /// Start and end (seconds) of every track, by track index.
    TrackTable trackRanges;

    /// Target of the next Seek and the command after it; written through
    /// requestSeek and requestCommand, read by tests.
    AtomicTime& seekTime() noexcept { return reader_.seekTime; }
    WakeAtomic<Command>& seekReturnCmd() noexcept { return reader_.seekReturnCmd; }
    /// The decoder's simulation manager, for images of one's own (index 2
    /// is free for the consumer).
    Sim::Manager& getDecoderManager() noexcept { return reader_.decoder.getSimManager(); }

private:
    /// The work of updateNewest: `copy` runs under the frame mutex.
    bool copyNewest(const std::function<void()>& copy, Frame& frame);

    Buffer buffer_;            //!< image index 1
    bool bufferTaken_ = false; //!< the newest-frame mode's consumer holds buffer_
    /// The newest-frame mode's hand-over: held by the thread while it changes
    /// the decoder's project, by the consumer while it copies from it.
    std::mutex frameMutex_;
    std::uint64_t framesPublished_ = 0; //!< under frameMutex_
    bool holdsPublished_ = false;       //!< under frameMutex_: the decoder holds the frame last published
    /// Under frameMutex_: a consumer's edit went into the decoder's project
    /// since the track's start or the last checkpoint restored, so that the
    /// reads keep no checkpoint of it.
    bool edited_ = false;
    bool frameIsEnd_ = false;       //!< under frameMutex_: that frame ends its track
    std::uint64_t framesTaken_ = 0; //!< the consumer's: framesPublished_ at its last copy
    std::atomic<Buffer*> readySlot_{nullptr};
    std::mutex readyMutex_;
    std::condition_variable readyCond_;
    std::atomic<Buffer*> freeSlot_;
    std::mutex freeMutex_;
    std::condition_variable freeCond_;
    /// Held around every write of the seek target, of the command that
    /// follows a seek, and of Seek into or out of `command`, so that the
    /// thread's write-back after a seek never replaces a newer request.
    /// Taken before the wake mutex, never after it.
    std::mutex seekMutex_;
    /// Steps asked for while the Step of ticket lastStep_ was not yet done;
    /// the owner's, under seekMutex_. Before the first Step a ticket the
    /// word never holds (no command has its value).
    std::uint32_t queuedSteps_ = 0;
    CommandWord::Ticket lastStep_ = ~CommandWord::Ticket(0) << 1;
    /// Guards the trace's stream, which the thread reads its frames and its
    /// pass's frames from and the owner a track's range (TrackTable), and
    /// the reader's note of whom the stream stands for (which the owner
    /// clears when it moves the stream). Taken before the frame mutex, never
    /// after it.
    std::mutex streamMutex_;
    Reader::StreamUser streamUser_ = Reader::StreamUser::Nobody; //!< under streamMutex_
    /// Written by the thread, read by any.
    std::atomic<std::size_t> checkpointBytes_{0};
    std::atomic<bool> passDone_{false};
    mutable std::mutex errorMutex_;
    std::string errorText_;
};

} // namespace Ko::Tesu
