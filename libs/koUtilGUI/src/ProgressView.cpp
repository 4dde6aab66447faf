// The bars of a progress while a long operation runs on the GUI thread.
#include "koUtilGUI/ProgressView.h"

#include "ProgressClock.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QLabel>

namespace Ko::GUI {

// Shows each level of a progress as a bar and redraws from within the progress's own update
// signal. set() draws once and connects; onPtrProgressSigUpdate() then redraws when the interval
// has passed or the progress has finished, and runs the event loop so that the window repaints and
// takes input. The first level uses the fixed bar, deeper ones use rows made on demand.
ProgressView::ProgressView(QWidget* parent, const Ko::Time& updateInterval)
    : QWidget(parent), updateInterval_(updateInterval) {
    setLayout(&layout_);
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&progressBar_, 0);
    progressBar_.setRange(0, 1000);
}

ProgressView::~ProgressView() {
    layout_.removeWidget(&progressBar_);
    progressBar_.setParent(nullptr);
    connProgressUpdate_.disconnect();
}

void ProgressView::set(const Ko::PtrT<Ko::Progress>& progress) {
    connProgressUpdate_.disconnect();
    progress_ = progress;
    update();
    if (Ko::Progress* p = progress_.get()) {
        connProgressUpdate_ = p->sigUpdate.connect(*this, &ProgressView::onPtrProgressSigUpdate);
        // Overrides the time that update() has just set, so the first signal redraws without
        // waiting an interval.
        nextUpdate_ = detail::progressNow();
    }
}

void ProgressView::showLevel(QProgressBar& bar, bool& busy, const Ko::Progress::Level& level) {
    int value = 0;
    if (level.unknown) {
        if (!busy) {
            // A range of 0 to 0 is Qt's busy display. The flag limits setRange() to real changes
            // of mode.
            bar.setRange(0, 0);
            busy = true;
        }
        value = bar.value() + 1;
    } else {
        if (busy) {
            bar.setRange(0, 1000);
            busy = false;
        }
        // The bar counts in thousandths: a level value of 0.5 becomes 500.
        value = int(level.value * 1000);
    }
    bar.setValue(value);
}

void ProgressView::update() {
    std::size_t n = 1;
    if (const Ko::Progress* p = progress_.get()) {
        const std::vector<Ko::Progress::Level>& levels = p->get();
        n = levels.size();
        // Rows are only added, never deleted: three levels need two rows, and a later drop to one
        // level hides both for reuse.
        while (levelRows_.size() + 1 < n) {
            LevelRow row;
            row.bar = new QProgressBar(this);
            row.label = new QLabel(this);
            layout_.addWidget(row.label, 0);
            row.label->setAlignment(Qt::AlignCenter);
            layout_.addWidget(row.bar, 0);
            row.bar->setRange(0, 1000);
            levelRows_.push_back(row);
        }
        if (n > 0) showLevel(progressBar_, busy_, levels[0]);
        for (std::size_t k = 1; k < n; ++k) {
            LevelRow& row = levelRows_[k - 1];
            row.label->setText(QString::fromStdString(levels[k].text));
            row.label->show();
            showLevel(*row.bar, row.busy, levels[k]);
            row.bar->show();
        }
    }
    // The check keeps an empty level list from wrapping the unsigned n - 1. Without a progress n
    // stays 1, which hides all rows.
    const std::size_t keep = n > 0 ? n - 1 : 0;
    for (std::size_t i = levelRows_.size(); i > keep; --i) {
        levelRows_[i - 1].label->hide();
        levelRows_[i - 1].bar->hide();
    }
    nextUpdate_ = detail::progressNow() + updateInterval_;
}

void ProgressView::onPtrProgressSigUpdate(const Ko::Progress::SigUpdateData& upd) {
    if (!(detail::progressNow() < nextUpdate_) || upd.finished) {
        update();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace Ko::GUI
