// The bars of a progress while a long operation runs on the GUI thread: one
// for the outermost level, a label and a bar for every nested level.
#pragma once

#include <koUtil/Progress.h>
#include <koUtil/Ptr.h>
#include <koUtil/Signal.h>
#include <koUtil/Time.h>

#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <vector>

class QLabel;

namespace Ko::GUI {

/// Redraws on the progress's update signal at most once per update interval
/// (and always when the progress finished), and then lets the event loop
/// process all pending events, so that the user can press buttons while the
/// operation runs. Bars run from 0 to 1000; a level of unknown extent shows
/// a busy bar. The text of the outermost level is not shown. Rows of nested
/// levels are made once and hidden while their level is absent.
class ProgressView : public QWidget {
public:
    explicit ProgressView(QWidget* parent = nullptr, const Ko::Time& updateInterval = Ko::Time(Ko::Time::InitMS, 100));
    ~ProgressView() override;

    const Ko::PtrT<Ko::Progress>& get() const { return progress_; }
    /// Binds a progress (null unbinds) and redraws at once.
    void set(const Ko::PtrT<Ko::Progress>& progress);
    /// Redraws from the progress now (hides QWidget::update).
    void update();

private:
    struct LevelRow {
        bool busy = false;
        QLabel* label = nullptr;     //!< a Qt child of the view
        QProgressBar* bar = nullptr; //!< a Qt child of the view
    };

    /// Switches `bar` between busy (range 0..0, the value stepping on every
    /// redraw) and normal, and shows `level`.
    static void showLevel(QProgressBar& bar, bool& busy, const Ko::Progress::Level& level);
    void onPtrProgressSigUpdate(const Ko::Progress::SigUpdateData& upd);

    Ko::PtrT<Ko::Progress> progress_;
    Ko::Time updateInterval_;
    bool busy_ = false;
    Ko::Time nextUpdate_; //!< the first time at which an update signal redraws
    QVBoxLayout layout_;
    QProgressBar progressBar_;
    std::vector<LevelRow> levelRows_; //!< row i shows level i + 1
    Ko::Signal::Connection connProgressUpdate_;
};

} // namespace Ko::GUI
