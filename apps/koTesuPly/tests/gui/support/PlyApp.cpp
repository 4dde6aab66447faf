#include "PlyApp.h"

#include <koTest/QtApp.h>
#include <koTest/ScratchFile.h>
#include <koUtilGUI/ProgressLogDialog.h>

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

namespace PlyTest {

namespace {

/// The Modals and ModalAnswers that live: while one does, a dialog is the
/// test's to answer, however long that takes (a step may leave the dialog
/// up until the work it waits for ends).
int answerersLive = 0;
/// The dialog that a Modals noted with no step left for it and nothing for
/// the others: no one answers it.
QWidget* passedOver = nullptr;

/// What a modal dialog shows: a message box's text, another dialog's title
/// and the lines of its log.
std::string shownBy(QWidget* modal) {
    if (const auto* box = qobject_cast<QMessageBox*>(modal)) return box->text().toStdString();
    std::string shown = "'" + modal->windowTitle().toStdString() + "'";
    if (const auto* dialog = dynamic_cast<const Ko::GUI::ProgressLogDialog*>(modal))
        for (const auto& msg : dialog->getLogMsgs()) shown += "\n" + msg->text;
    return shown;
}

} // namespace

/// Watches for a modal dialog that stays up unanswered: seen on one tick,
/// still up on the next without having finished in between (any answer
/// finishes it, also one that shows it again at once), while no Modals or
/// ModalAnswers lives or one passed it over.
class UnansweredModals {
public:
    UnansweredModals() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        // Long beside an answer, which comes with the first events the
        // dialog lets through; short beside ctest's timeout.
        timer_.start(200);
    }

private:
    void tick() {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (!dialog || (answerersLive != 0 && dialog != passedOver)) {
            watch(nullptr);
            return;
        }
        if (dialog != seen_ || finished_) {
            watch(dialog);
            return;
        }
        ADD_FAILURE() << "a modal dialog that the test does not answer (a PlyTest::Modals or ModalAnswers "
                         "answers it): "
                      << shownBy(dialog);
        watch(nullptr);
        dialog->reject();
    }

    void watch(QDialog* dialog) {
        QObject::disconnect(finishedConn_);
        seen_ = dialog;
        finished_ = false;
        if (dialog) finishedConn_ = QObject::connect(dialog, &QDialog::finished, [this] { finished_ = true; });
    }

    QTimer timer_;
    QDialog* seen_ = nullptr;
    bool finished_ = false;
    QMetaObject::Connection finishedConn_;
};

std::string samplePath() { return std::string(KO_BIN_DIR) + "/samples/sample.tesu.trace"; }

std::string copySample(const ScratchDir& dir, const std::string& name) {
    const std::string path = dir / name;
    std::filesystem::copy_file(samplePath(), path);
    return path;
}

void writePrefix(const std::string& from, const std::string& to, std::size_t size) {
    std::string bytes = KoTest::readFile(from);
    bytes.resize(std::min(size, bytes.size()));
    std::ofstream(to, std::ios::binary) << bytes;
}

App::App(const std::string& filePath, bool start, const std::string& appDataDir,
         const std::function<void(Ko::Config&)>& prepareConfig) {
    // The context makes the application before the harness would: the
    // harness's rule, offscreen unless the environment names a platform.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    log.sigAdd.connect([this](const Ko::Log::SigAddData& data) {
        if (data.msg.level <= Ko::LogLevelError) errors.push_back(data.msg.text);
    });
    if (prepareConfig) prepareConfig(config);
    // The context makes an application of its own. One that an earlier test
    // of the program made through the harness goes first: two at once lose
    // what the first one's colour map holds, which the leak check reports
    // when the program runs its tests in one process.
    if (QCoreApplication* earlier = QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        KoTest::keepDRIDriversLoaded();
        delete earlier;
    }
    ctx = std::make_unique<Ko::Tesu::AppContext>(KoTest::appArgc(), KoTest::appArgv(), "test-build", log, config,
                                                 appDataDir, filePath, start);
    KoTest::qtApp(); // the harness's style and font
    unanswered_ = std::make_unique<UnansweredModals>();
}

App::~App() { close(); }

void App::close() {
    // Its timer goes before the application.
    unanswered_.reset();
    if (!ctx) return;
    // The context takes the application with it.
    KoTest::keepDRIDriversLoaded();
    ctx.reset();
}

bool spinUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool spinUntilRunning(Ko::Tesu::AppContext& ctx) {
    using State = Ko::Tesu::PlyReadManager::State;
    const auto running = [&] {
        const Ko::RefT<Ko::Tesu::PlySimManager> m = ctx.simManager.get();
        return m && m->simState.get() == State::Running;
    };
    const auto ended = [&] {
        const Ko::RefT<Ko::Tesu::PlySimManager> m = ctx.simManager.get();
        return m && m->simState.get() == State::Idle && m->simTime.get() >= m->timeEnd.get();
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!spinUntil([&] { return running() || ended(); })) return false;
        if (running()) return true;
        // A Start given while the seek is served follows it.
        const Ko::RefT<Ko::Tesu::PlySimManager> m = ctx.simManager.get();
        m->simTime.set(m->timeBegin.get());
        ctx.actStart.trigger();
    }
    return false;
}

struct ModalAnswers::Impl {
    QDialog* dialog;
    std::vector<int> results;
    std::function<void()> onAnswer;
    std::size_t given = 0;
    QTimer timer;
};

ModalAnswers::ModalAnswers(QDialog& dialog, std::vector<int> results, std::function<void()> onAnswer)
    : impl_(std::make_unique<Impl>()) {
    impl_->dialog = &dialog;
    impl_->results = std::move(results);
    impl_->onAnswer = std::move(onAnswer);
    QObject::connect(&impl_->timer, &QTimer::timeout, [impl = impl_.get()] {
        if (impl->given >= impl->results.size()) return;
        if (QApplication::activeModalWidget() != impl->dialog) return;
        if (impl->onAnswer) impl->onAnswer();
        impl->dialog->done(impl->results[impl->given++]);
    });
    impl_->timer.start(10);
    ++answerersLive;
}

ModalAnswers::~ModalAnswers() { --answerersLive; }

std::size_t ModalAnswers::given() const { return impl_->given; }

Modals::Modals(std::vector<Step> steps, Step others) : steps_(std::move(steps)), others_(std::move(others)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_) return;
        last_ = modal;
        const auto* box = qobject_cast<QMessageBox*>(modal);
        seen.push_back(box ? box->text().toStdString() : modal->windowTitle().toStdString());
        if (next_ < steps_.size())
            steps_[next_++](modal);
        else if (others_)
            others_(modal);
        else
            passedOver = modal;
        // The same widget may come up again later.
        if (QApplication::activeModalWidget() != modal) last_ = nullptr;
    });
    timer_.start(0);
    ++answerersLive;
}

Modals::~Modals() {
    --answerersLive;
    passedOver = nullptr;
}

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

} // namespace PlyTest
