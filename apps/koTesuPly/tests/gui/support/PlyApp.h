// The player's application context in a test: its log and configuration,
// the sample trace and copies of it, waiting with the event loop running and
// answering modal dialogs.
#pragma once

#include <koTesuPly/AppContext.h>

#include <koTest/ScratchDir.h>

#include <QtCore/QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace PlyTest {

/// The trace that the build records for the player (two tracks, 10 s and
/// 6 s, with its annotation file).
std::string samplePath();

/// A copy of the sample trace without its annotation file, in `dir`.
std::string copySample(const ScratchDir& dir, const std::string& name);

/// The first `size` bytes of `from` written to `to`.
void writePrefix(const std::string& from, const std::string& to, std::size_t size);

class UnansweredModals;

/// An application context with the log and configuration that main would
/// give it; messages of level Error are kept in `errors`. The context makes
/// its own application: one made before (by KoTest::qtApp in an earlier
/// test of the program) is destroyed first. While it lives, a modal dialog
/// that nothing answers (no Modals, ModalAnswers or other code of the test)
/// fails the test with what it shows and is rejected, so that the test goes
/// on instead of waiting for ctest's timeout.
struct App {
    /// `prepareConfig` (may be empty) fills the configuration before the
    /// context reads it.
    explicit App(const std::string& filePath = std::string(), bool start = false,
                 const std::string& appDataDir = KO_BIN_DIR,
                 const std::function<void(Ko::Config&)>& prepareConfig = {});
    ~App();
    /// Destroys the context (and with it the application) as main does.
    void close();
    Ko::Log log;
    Ko::Config config;
    std::vector<std::string> errors;
    std::unique_ptr<Ko::Tesu::AppContext> ctx;

private:
    std::unique_ptr<UnansweredModals> unanswered_;
};

/// Runs the event loop until `done` holds or a generous bound of real time
/// passed; returns whether it holds. The bound only keeps a broken test
/// from hanging: no result depends on it.
bool spinUntil(const std::function<bool()>& done);

/// Runs the event loop until the reader of `ctx`'s trace, which was told to
/// play, is seen running; returns whether it was. The track plays in real
/// time, and on a loaded machine the window may take no tick for longer
/// than the whole track (its first frame compiles the shaders): a track
/// that played to its end unseen is played again from its start, as a user
/// would, a few times.
bool spinUntilRunning(Ko::Tesu::AppContext& ctx);

/// Ends `dialog` with the next of `results` each time it runs modally;
/// `onAnswer` (may be empty) runs before each answer. Lives until the
/// returned object goes.
class ModalAnswers {
public:
    ModalAnswers(QDialog& dialog, std::vector<int> results, std::function<void()> onAnswer = {});
    ~ModalAnswers();
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;
    /// How many answers were given.
    std::size_t given() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// Acts on each modal widget that comes up, in turn, while it lives: a
/// zero-delay timer polls for it. Widgets beyond the steps are noted and
/// given to `others` when there is one, else only noted. A dialog that
/// its work ends (the save dialog that waits for an export) takes a step
/// too, one that leaves it up: only noted, it fails the test once that
/// work keeps it up beyond the watcher's ticks, as it may on a loaded
/// machine. The timer waits behind the events that such work posts, so the
/// work may also end the dialog before it is seen: a test that expects to
/// see it holds the work until its step.
class Modals {
public:
    using Step = std::function<void(QWidget*)>;

    explicit Modals(std::vector<Step> steps = {}, Step others = {});
    ~Modals();
    Modals(const Modals&) = delete;
    Modals& operator=(const Modals&) = delete;

    /// Message-box texts and other dialogs' titles, in the order they came.
    std::vector<std::string> seen;

private:
    std::vector<Step> steps_;
    Step others_;
    std::size_t next_ = 0;
    QWidget* last_ = nullptr;
    QTimer timer_;
};

/// The number of threads of this process.
std::size_t threadCount();

} // namespace PlyTest
