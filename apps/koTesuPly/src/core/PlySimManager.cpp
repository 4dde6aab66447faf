#include <koTesuPly/PlySimManager.h>

namespace Ko::Tesu {

PlySimManager::PlySimManager(Sim::Trace::FileReader& fileReader, Probe* probe, const Checkpointing& checkpointing)
    : PlyReadManager(fileReader, true, getSteadyClock(), probe, checkpointing),
      simState(*this, state.load()),
      simTrack(*this, 0),
      timeBegin(*this, 0),
      timeEnd(*this, 0),
      simTime(*this, 0),
      projectImg(getDecoderManager(), 2) {
    // A trace without tracks gets no handlers: its track and time
    // properties do not reach the reader.
    if (numTracks == 0) return;
    timeBegin.set(trackRanges[0].first);
    timeEnd.set(trackRanges[0].second);
    simTime.set(trackRanges[0].first);
    simTrack.sigSet.connect(*this, &PlySimManager::onSimTrackSigSet);
    simTime.sigSet.connect(*this, &PlySimManager::onSimTimeSigSet);
}

PlySimManager::~PlySimManager() {
    // The reader's images and projectImg share the decoder's nodes: the
    // thread ends before projectImg goes.
    stopAndJoin();
}

void PlySimManager::update() {
    if (const State now = state.load(); now != simState.get()) simState.set(now);
    // Seen before the frame is taken: a Step done by now has published its
    // frame, which this tick shows before the next queued Step replaces it.
    const bool stepDue = isQueuedStepDue();
    Frame frame;
    if (updateNewest(projectImg, frame)) {
        shownTime_ = frame.tSim;
        showTime(frame.tSim);
        sigUpdate.emit(SigUpdateData());
    }
    // A seek that the reader failed on, or a time written since, shows no
    // frame of its own: the time is that of the frame still shown.
    if (shownTime_ && simState.get() == State::Failed) showTime(*shownTime_);
    if (stepDue) serveQueuedStep();
}

void PlySimManager::showTime(const Ko::Time& t) {
    if (Ko::Time(simTime.get()) == t) return;
    const Ko::LockBool updating(isUpdating_);
    simTime.set(double(t.getS()) + double(t.getNS()) * 1e-9);
}

void PlySimManager::onSimTrackSigSet(const Ko::PropT<std::uint32_t>::SigSetData& data) {
    const std::uint32_t t = simTrack.get();
    if (t == data.oldValue) return;
    if (t >= numTracks) {
        // Not a track of the trace: nothing to show, and nothing for the
        // reader to do.
        const Ko::LockBool updating(isUpdating_);
        timeBegin.set(0);
        timeEnd.set(0);
        simTime.set(0);
        return;
    }
    timeBegin.set(trackRanges[t].first);
    timeEnd.set(trackRanges[t].second);
    {
        // No seek for the start time: the step below shows the first frame.
        // A seek asked for here would run on the old track while the other
        // handlers of the time run, and the command it writes back when it
        // ends would replace the step, leaving the reader on the old track.
        const Ko::LockBool updating(isUpdating_);
        simTime.set(trackRanges[t].first);
    }
    if (state.load() < State::Stopped) command.store(Command::None);
    track.store(t);
    if (state.load() < State::Stopped) command.store(Command::Step);
    // The first frame of the new track is shown when the handler returns.
    waitUntilCommandDone();
}

void PlySimManager::onSimTimeSigSet(const Ko::PropT<double>::SigSetData& data) {
    if (simTime.get() == data.oldValue || isUpdating_) return;
    const Ko::LockBool updating(isUpdating_);
    requestSeek(Ko::Time(simTime.get()));
}

} // namespace Ko::Tesu
