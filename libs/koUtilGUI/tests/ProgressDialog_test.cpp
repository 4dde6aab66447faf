// The progress dialogs: an abort pressed while an operation runs, the
// modes of the progress-and-log dialog and the notifications it passes on.
#include <koUtilGUI/ProgressLogDialog.h>

#include "ProgressClock.h"

#include <koTest/QtApp.h>
#include <koUtil/Error.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The time the dialog's redraws go by. A plain function serves as the clock and can capture
// nothing, so its value lives at namespace scope and each fixture sets it back to the default
// time.
Ko::Time dialogNow;
Ko::Time readDialogNow() { return dialogNow; }

// Without a meta-object of their own, the views are not found by class:
// the dialog hands them out.
struct TestDialog : Ko::GUI::ProgressLogDialog {
    using ProgressDialog::getAbortButton;
    using ProgressDialog::getProgressView;
};

// Binds a dialog to a hand-driven clock. The order of the members matters: the application must
// exist before the widget is built, and the clock is exchanged before the dialog is made. The
// destructor puts the earlier clock back, so that later tests in the same process don't read this
// one.
struct DialogFixture {
    QApplication& app = KoTest::qtApp();
    Ko::GUI::detail::ProgressClock old = Ko::GUI::detail::setProgressClock(&readDialogNow);
    Ko::RefT<Ko::Progress> progress{new Ko::Progress};
    Ko::RefT<Ko::Log> log{new Ko::Log};
    TestDialog dialog;
    DialogFixture() { dialogNow = Ko::Time(); }
    ~DialogFixture() { Ko::GUI::detail::setProgressClock(old); }
    QAbstractButton* abortButton() { return dialog.getAbortButton(); }
    /// Reports 100 steps 10 ms apart; the number of Ko::Abort caught.
    int run(int& steps) {
        int aborts = 0;
        steps = 0;
        try {
            for (int i = 1; i <= 100; ++i) {
                // The clock moves before each report, so report i is made at 10 * i ms.
                dialogNow = dialogNow + Ko::Time(Ko::Time::InitMS, 10);
                progress->update(i / 100.0);
                // Comes after the update so that an abort skips it: steps counts the reports that
                // returned. Thrown out of report i, Ko::Abort leaves i - 1, thus 0 for the first
                // one.
                ++steps;
            }
        } catch (const Ko::Abort&) {
            ++aborts;
        }
        return aborts;
    }
};

} // namespace

TEST(ProgressDialog, AbortWhileRunning) {
    DialogFixture f;
    f.dialog.set(f.progress, f.log);
    f.dialog.show();
    // The press is handled in the event loop that the view runs inside a
    // report; the dialog's handler then throws out of that report.
    QTimer::singleShot(0, f.abortButton(), [&] { f.abortButton()->click(); });
    int steps = 0;
    EXPECT_EQ(f.run(steps), 1);
    EXPECT_EQ(steps, 0); // the first report was due and ran the loop
    EXPECT_FALSE(f.dialog.isVisible());

    // A later operation runs through.
    Ko::RefT<Ko::Progress> next(new Ko::Progress);
    // run() reports through f.progress, so the new object has to replace the old one there as well
    // as in the dialog.
    f.progress = next;
    f.dialog.set(f.progress, f.log);
    // Fails if the earlier press were still pending after set().
    EXPECT_EQ(f.run(steps), 0);
    EXPECT_EQ(steps, 100);
}

// Here the button is pressed while nothing is being reported, so the press has to wait for a later
// report. Two presses before a report still make one abort, and reset() or set() in between drops
// the waiting press, even when set() binds the same progress again.
TEST(ProgressDialog, OnePressOneAbort) {
    const struct {
        const char* name;
        int presses;
        // A function pointer is enough, as the lambdas in the table capture nothing.
        void (*after)(Ko::GUI::ProgressLogDialog&, Ko::Progress&);
        int aborts;
    } cases[] = {
        {"once", 1, [](Ko::GUI::ProgressLogDialog&, Ko::Progress&) {}, 1},
        {"twice", 2, [](Ko::GUI::ProgressLogDialog&, Ko::Progress&) {}, 1},
        {"then reset", 1, [](Ko::GUI::ProgressLogDialog& d, Ko::Progress&) { d.reset(); }, 0},
        {"then set", 1, [](Ko::GUI::ProgressLogDialog& d, Ko::Progress& p) { d.set(&p); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f;
        f.dialog.set(f.progress, f.log);
        for (int i = 0; i < c.presses; ++i) f.abortButton()->click();
        c.after(f.dialog, *f.progress);
        int aborts = 0;
        // Several reports, so that a press thrown more than once would be counted too: "once"
        // expects 1 abort from 3 reports, "then reset" expects 0.
        for (int i = 0; i < 3; ++i) {
            try {
                f.progress->update(0.5);
            } catch (const Ko::Abort& e) {
                ++aborts;
                EXPECT_EQ(e.text, "User abort.");
            }
        }
        EXPECT_EQ(aborts, c.aborts);
    }
}

TEST(ProgressDialog, Modes) {
    DialogFixture f;
    QPushButton* retry = f.dialog.addButton(QDialogButtonBox::Retry);
    QPushButton* ignore = f.dialog.addButton(QDialogButtonBox::Ignore);
    Ko::GUI::ProgressView* view = &f.dialog.getProgressView();
    Ko::GUI::LogView* logView = &f.dialog.getLogView();
    EXPECT_EQ(f.abortButton(), f.dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Abort));
    EXPECT_TRUE(f.dialog.getProgressMode());
    // The expected columns follow from the first two: the view shows when mode is set, Abort when
    // mode or showAbort is set, and the other buttons when mode is not set. For {false, true} that
    // gives no view, but Abort beside Retry and Ignore.
    const struct {
        bool mode, showAbort;
        bool view, abort, others;
    } cases[] = {
        {false, false, false, false, true},
        {true, false, true, true, false},
        {false, true, false, true, true},
        {true, true, true, true, false},
    };
    f.dialog.set(f.progress, f.log);
    f.log->log(Ko::LogLevelWarn, "kept");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + std::to_string(c.showAbort));
        f.dialog.setProgressMode(c.mode, c.showAbort);
        EXPECT_EQ(f.dialog.getProgressMode(), c.mode);
        // The dialog is not shown in this test, so isVisible() would be false for its children in
        // every case; isHidden() tells each widget's own state.
        EXPECT_EQ(view->isHidden(), !c.view);
        EXPECT_EQ(f.abortButton()->isHidden(), !c.abort);
        EXPECT_EQ(retry->isHidden(), !c.others);
        EXPECT_EQ(ignore->isHidden(), !c.others);
        EXPECT_FALSE(logView->isHidden());
        // The message logged before the loop must outlast each change of mode.
        EXPECT_EQ(f.dialog.getLogMsgs().size(), 1u);
    }
    f.dialog.removeButton(ignore);
    // removeButton takes the button out of the box without destroying it, so the test deletes it.
    delete ignore;
    // Abort and Retry are left of the three.
    EXPECT_EQ(f.dialog.findChild<QDialogButtonBox*>()->buttons().size(), 2);

    // clear empties the log only.
    f.dialog.setProgressMode(false, false);
    f.dialog.clear();
    EXPECT_TRUE(f.dialog.getLogMsgs().empty());
    EXPECT_FALSE(f.dialog.getProgressMode());
    EXPECT_EQ(f.dialog.getProgress().get(), f.progress.get());
    EXPECT_EQ(f.dialog.get().get(), f.progress.get());
    EXPECT_EQ(f.dialog.getLog().get(), f.log.get());
    EXPECT_EQ(f.dialog.windowTitle(), "");
}

TEST(ProgressDialog, LogNotifications) {
    DialogFixture f;
    f.dialog.set(f.progress, f.log);
    int sels = 0, confirms = 0;
    f.dialog.sigLogSel.connect([&](const Ko::SigVoidData&) { ++sels; });
    f.dialog.sigLogConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });
    f.log->log(Ko::LogLevelError, "e");
    // Only some notification is required, as the number sent per logged message is not part of the
    // test.
    EXPECT_GT(sels, 0);
    // With a single message at index 0, index 1 lies just past it.
    EXPECT_EQ(f.dialog.getLogSelIndex(), 1u);
    // The log's text view is looked up by its Qt base class and cast down. This holds only while
    // it is the first QTextEdit found in the dialog.
    auto* text = static_cast<Ko::GUI::LogTextView*>(f.dialog.findChild<QTextEdit*>());
    text->selectIndex(0);
    EXPECT_EQ(f.dialog.getLogSelIndex(), 0u);
    text->confirm();
    EXPECT_EQ(confirms, 1);
    // The second way to the same signal: once through the text view, once through the dialog, so
    // the count goes from 1 to 2.
    f.dialog.confirmLog();
    EXPECT_EQ(confirms, 2);
}
