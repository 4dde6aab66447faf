// The playback side of an opened trace: a read manager that shows only the
// newest frame, and the properties that the player's widgets bind to.
// Writing the track property switches the track; writing the time property
// seeks. The owner's timer calls update, which brings the newest decoded
// frame into the manager's own project image.
#pragma once

#include <koTesuPly/PlyReadManager.h>
#include <koTesuSim/project/ProjectImg.h>
#include <koUtil/Prop.h>
#include <koUtil/Signal.h>

#include <cstdint>
#include <optional>

namespace Ko::Tesu {

/// Used on one thread (the GUI's), besides its reader thread, which it
/// reaches only through the read manager's atomic words and its newest-frame
/// hand-over: update copies the newest decoded frame straight into
/// projectImg, while the reader thread is held between two frames.
class PlySimManager : public Ko::Object, public PlyReadManager {
public:
    struct SigUpdateData : Ko::SigVoidData {};

    /// Takes the opened trace over (it is moved in) and starts the reader
    /// thread; the properties show track 0 when the trace has one. A test's
    /// `probe` sees the reader thread's work (PlyReadManager::Probe);
    /// `checkpointing` says how it keeps checkpoints for seeking.
    explicit PlySimManager(Sim::Trace::FileReader& fileReader, Probe* probe = nullptr,
                           const Checkpointing& checkpointing = Checkpointing());
    /// Stops and joins the reader thread first.
    ~PlySimManager() override;

    /// Takes the newest decoded frame, if any came since the last call:
    /// copies it into projectImg (the one copy a shown frame costs), moves
    /// simTime to its time (without seeking) and emits sigUpdate; once the
    /// reader failed, simTime stays at that time. Follows
    /// the reader's state into simState first, and gives a queued Step that
    /// was due (serveQueuedStep) last, so that each Step's frame is shown.
    void update();

    /// The reader's state as update last saw it.
    Ko::PropT<State> simState;
    /// The shown track; writing it switches the track and waits until its
    /// first frame was decoded.
    Ko::PropT<std::uint32_t> simTrack;
    Ko::PropT<double> timeBegin; //!< start of the shown track, seconds
    Ko::PropT<double> timeEnd;   //!< end of the shown track, seconds
    /// Time of the shown frame, seconds; writing it seeks.
    Ko::PropT<double> simTime;
    /// The project that the 3-D view draws, image index 2 of the decoder's
    /// manager: the GUI's own, written by update only, read by the view at
    /// any time on the GUI thread without a lock.
    Sim::ProjectImg projectImg;
    /// After every new frame.
    Ko::SignalT<SigUpdateData> sigUpdate;

private:
    void onSimTrackSigSet(const Ko::PropT<std::uint32_t>::SigSetData& data);
    void onSimTimeSigSet(const Ko::PropT<double>::SigSetData& data);

    /// Writes `t` into simTime without seeking.
    void showTime(const Ko::Time& t);

    /// While the manager itself writes simTime, which must not seek then.
    bool isUpdating_ = false;
    /// The time of the frame in projectImg; unset before the first.
    std::optional<Ko::Time> shownTime_;
};

} // namespace Ko::Tesu
