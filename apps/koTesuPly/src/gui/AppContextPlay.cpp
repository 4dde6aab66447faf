// Playback in the application context: the timer tick, Start, Step and Pause,
// and what is bound while a playback manager is set.
#include <koTesuPly/AppContext.h>

#include <koTesuTrace/Track.h>
#include <koUtil/LocText.h>
#include <koUtil/String.h>

namespace Ko::Tesu {

void AppContext::onTimer() {
    if (const RefT<PlySimManager> manager = simManager.get()) {
        manager->update();
        // A Play ends by itself at the end of its track, at times before
        // the state showed it running.
        if (isPlayStanding(*manager) != actionsShowPlaying_) updateActions();
    }
    updateExport();
}

void AppContext::setPlayCommand(PlyReadManager::Command command) {
    const RefT<PlySimManager> manager = simManager.get();
    // A trace without tracks has nothing to play: the reader would fail on
    // its way to a track there is not.
    if (manager && (manager->numTracks > 0 || command == PlyReadManager::Command::None))
        manager->requestCommand(command);
    // The next command may come before the reader took this one up.
    updateActions();
}

void AppContext::onCmdStart() {
    runCmd([this] { setPlayCommand(PlyReadManager::Command::Play); });
}

void AppContext::onCmdStep() {
    runCmd([this] { setPlayCommand(PlyReadManager::Command::Step); });
}

void AppContext::onCmdPause() {
    runCmd([this] { setPlayCommand(PlyReadManager::Command::None); });
}

void AppContext::onSimManagerSigSet(const Ko::PropT<Ko::RefT<PlySimManager>>::SigSetData& data) {
    const RefT<PlySimManager> manager = simManager.get();
    if (manager == data.oldValue) return;
    if (manager) {
        view3d.set(RefT<Sim::Project>(&manager->projectImg));
        view3d.sim.set(true);
        timeSlider.setProps(&manager->simTime, &manager->timeBegin, &manager->timeEnd, &manager->timeBegin);
        if (timeSlider.isVisible()) timeSlider.update();
        onCurrentTrackSigSet();
        simTimeEdit.setProp(&manager->simTime);
        refreshTimeLabels();
        // These connections end with the manager's signals.
        PlySimManager* const m = manager.get();
        m->sigUpdate.connect(
            [this](const PlySimManager::SigUpdateData&) { view3d.update(0, Sim::ManagerImg::Stats()); });
        // After the manager's own handler: the switch stopped the playback,
        // and a Start right after it is to be taken.
        m->simTrack.sigSet.connect([this](const Ko::PropT<std::uint32_t>::SigSetData&) {
            onCurrentTrackSigSet();
            updateActions();
        });
        m->simTime.sigSet.connect(*this, &AppContext::onSimTimeSigSet);
        m->simState.sigSet.connect(*this, &AppContext::onSimStateSigSet);
        m->timeBegin.sigSet.connect([this](const Ko::PropT<double>::SigSetData&) { refreshTimeLabels(); });
        m->timeEnd.sigSet.connect([this](const Ko::PropT<double>::SigSetData&) { refreshTimeLabels(); });
    } else {
        timeSlider.setProps(nullptr, nullptr, nullptr, nullptr);
        simTimeEdit.setProp(nullptr);
        view3d.set(RefT<Sim::Project>());
        onCurrentTrackSigSet();
        refreshTimeLabels();
    }
    updateTrackComboBox();
    updateTitle();
    updateActions();
    processPendingEvents();
}

void AppContext::onSimStateSigSet(const Ko::PropT<PlyReadManager::State>::SigSetData&) {
    updateActions();
    const RefT<PlySimManager> manager = simManager.get();
    if (manager && manager->simState.get() == PlyReadManager::State::Failed) showError(manager->getErrorText(), false);
}

void AppContext::refreshTimeLabels() {
    const RefT<PlySimManager> manager = simManager.get();
    lblTimeMin.setText(manager ? QString::fromStdString(Ko::doubleToStr(manager->timeBegin.get(), 3)) : QString());
    lblTimeMax.setText(manager ? QString::fromStdString(Ko::doubleToStr(manager->timeEnd.get(), 3)) : QString());
}

} // namespace Ko::Tesu
