// The progress view: bars and rows of nested levels, the bar scale, busy
// bars, and redraws limited by the interval of an injected clock.
#include <koUtilGUI/ProgressView.h>

#include "ProgressClock.h"

#include <koTest/QtApp.h>

#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Simulated time for the view. It stands still unless a test moves it, so a redraw between two
// reports never depends on how fast the machine runs.
Ko::Time fakeNow;
Ko::Time readFakeNow() { return fakeNow; }

// The view's clock is the fake one while a fixture lives.
struct ProgressFixture {
    QApplication& app = KoTest::qtApp();
    // Installed before the view member is built; the earlier clock is kept for the destructor.
    Ko::GUI::detail::ProgressClock old = Ko::GUI::detail::setProgressClock(&readFakeNow);
    Ko::RefT<Ko::Progress> progress{new Ko::Progress("title")};
    Ko::GUI::ProgressView view;
    ProgressFixture() { fakeNow = Ko::Time(); }
    ~ProgressFixture() { Ko::GUI::detail::setProgressClock(old); }
    // Searches anew at each call, because bars are added as levels are pushed. Index 0 is the
    // outermost level and index i the i-th nested one; i must be below the number of bars made so
    // far.
    QProgressBar* bar(int i) { return view.findChildren<QProgressBar*>()[i]; }
    QList<QLabel*> labels() { return view.findChildren<QLabel*>(); }
};

} // namespace

TEST(ProgressView, LevelsAndRows) {
    ProgressFixture f;
    f.progress->update(0.25);
    f.view.set(f.progress);
    EXPECT_EQ(f.view.findChildren<QProgressBar*>().size(), 1);
    EXPECT_EQ(f.bar(0)->value(), 250);
    EXPECT_EQ(f.bar(0)->maximum(), 1000);
    {
        Ko::Progress::Push one(*f.progress, 0.5, 1.0, "one");
        Ko::Progress::Push two(*f.progress, 0.0, 1.0, "two");
        // Reported to the innermost level and carried outwards: 0.5 of "two" is 0.5 of "one",
        // which spans 0.5 to 1.0 of the whole, so the outer bar stands at 0.5 + 0.5 * 0.5 = 0.75,
        // shown as 750.
        f.progress->update(0.5);
        f.view.update();
        const QList<QLabel*> labels = f.labels();
        ASSERT_EQ(labels.size(), 2);
        EXPECT_EQ(labels[0]->text(), "one");
        EXPECT_EQ(labels[1]->text(), "two");
        EXPECT_EQ(labels[1]->alignment(), Qt::AlignCenter);
        EXPECT_FALSE(labels[0]->isHidden());
        EXPECT_EQ(f.bar(2)->value(), 500);
        EXPECT_EQ(f.bar(1)->value(), 500);
        EXPECT_EQ(f.bar(0)->value(), 750);
    }
    f.view.update();
    const QList<QLabel*> labels = f.labels();
    ASSERT_EQ(labels.size(), 2); // hidden, not deleted
    EXPECT_TRUE(labels[0]->isHidden());
    EXPECT_TRUE(labels[1]->isHidden());
    EXPECT_TRUE(f.bar(1)->isHidden());
    {
        Ko::Progress::Push again(*f.progress, "again");
        f.view.update();
        EXPECT_EQ(f.labels().size(), 2); // row 0 reused
        EXPECT_EQ(labels[0]->text(), "again");
        EXPECT_FALSE(labels[0]->isHidden());
        EXPECT_TRUE(labels[1]->isHidden());
    }

    // Unbinding hides the rows; the old progress no longer reaches the view.
    Ko::Progress::Push last(*f.progress, "last");
    f.view.update();
    f.view.set(nullptr);
    EXPECT_TRUE(labels[0]->isHidden());
    const int shown = f.bar(0)->value();
    // Moves the clock on so that the interval can't be what holds the redraw back: an unchanged
    // bar then shows that the view is unbound.
    fakeNow = Ko::Time(100, 0);
    f.progress->update(0.0);
    EXPECT_EQ(f.bar(0)->value(), shown);
}

// The bar has 1000 steps and the value is cut off, not rounded: 0.0015 gives 1.5 and shows 1, and
// the largest double below 1.0 shows 999. A full bar therefore means exactly 1.0.
TEST(ProgressView, Scale) {
    const struct {
        double x;
        int shown;
    } cases[] = {{0.0, 0}, {0.5, 500}, {std::nextafter(1.0, 0.0), 999}, {1.0, 1000}, {0.0015, 1}};
    for (const auto& c : cases) {
        ProgressFixture f;
        f.view.set(f.progress);
        f.progress->update(c.x);
        f.view.update();
        EXPECT_EQ(f.bar(0)->value(), c.shown) << c.x;
    }
}

TEST(ProgressView, BusyBars) {
    ProgressFixture f;
    f.view.set(f.progress);
    f.progress->update(0.5);
    f.progress->setUnknown(true);
    f.view.update();
    // A QProgressBar whose minimum and maximum are both 0 draws a busy indicator.
    EXPECT_EQ(f.bar(0)->maximum(), 0);
    const int v = f.bar(0)->value();
    f.view.update();
    // While busy, the value carries no progress; each update moves it on by one to keep the bar in
    // motion.
    EXPECT_EQ(f.bar(0)->value(), v + 1);
    f.view.update();
    EXPECT_EQ(f.bar(0)->value(), v + 2);
    f.progress->setUnknown(false);
    f.view.update();
    EXPECT_EQ(f.bar(0)->maximum(), 1000);
    // The 0.5 reported before the busy phase is shown again without a new report.
    EXPECT_EQ(f.bar(0)->value(), 500);
    // A nested level's bar on its own.
    Ko::Progress::Push busy(*f.progress, "busy", true);
    f.view.update();
    EXPECT_EQ(f.bar(0)->maximum(), 1000);
    EXPECT_EQ(f.bar(1)->maximum(), 0);
}

TEST(ProgressView, RedrawsPerInterval) {
    ProgressFixture f; // the default interval, 100 ms
    f.view.set(f.progress);
    int redraws = 0;
    int last = f.bar(0)->value();
    for (int i = 1; i < 100; ++i) {
        fakeNow = Ko::Time(Ko::Time::InitMS, 10 * i);
        f.progress->update(i / 100.0);
        // Redraws are seen through the value: each report is 10 steps above the last, so any
        // redraw changes it.
        if (f.bar(0)->value() != last) ++redraws;
        last = f.bar(0)->value();
    }
    // The first report is due at once and the next ones 100 ms after each redraw, so (910 - 10) /
    // 100 + 1 = 10. The reports from 920 to 990 ms come too early.
    EXPECT_EQ(redraws, 10); // at 10, 110, ..., 910 ms
    EXPECT_EQ(last, 910);
    // Finished redraws at once.
    fakeNow = Ko::Time(Ko::Time::InitMS, 995);
    // Only 85 ms after the redraw at 910 ms, so the interval alone would leave the bar at 910.
    f.progress->update(1.0);
    EXPECT_EQ(f.bar(0)->value(), 1000);
}
