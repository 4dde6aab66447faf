// The statistics ring and its drawing, without a GL view: new steps taken
// from the manager image's record, the full scale, the curves and legend
// painted into an image, and the frame-rate window.
#include <koTest/QtApp.h>
#include <koTesuSimGUI/StatsPlot.h>
#include <koUtil/String.h>

#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <cstdint>

namespace {

namespace SG = Ko::Tesu::Sim::GUI;
using Ko::Time;
using Stats = Ko::Tesu::Sim::ManagerImg::Stats;

Time ms(int v) { return Time(Time::ArgInitMS{}, v); }
Time us(int v) { return Time(Time::ArgInitNS{}, std::int64_t(v) * 1000); }

/// Steps first..last; graph 0 carries the step number in microseconds so
/// that a sample tells which step it came from.
Stats record(std::uint32_t first, std::uint32_t last, Time step = ms(3)) {
    Stats s(last - first + 1);
    for (std::uint32_t n = first; n <= last; ++n) {
        Ko::Tesu::Sim::Manager::Stats::Timing t;
        t.step = n;
        t.logic = us(static_cast<int>(n));
        t.cycle = step;
        s.timings.push(t);
        s.postTimings.push({us(1), step});
    }
    return s;
}

std::uint32_t stepOf(const SG::StatsSample& s) { return static_cast<std::uint32_t>(s.times[0].getNS() / 1000); }

TEST(StatsRing, TakesTheNewest200OfAJump) {
    SG::StatsPlot plot;
    EXPECT_EQ(plot.ring.getCapacity(), 200u);
    updateStats(plot, record(1, 300));
    ASSERT_EQ(plot.ring.getCount(), 200u);
    EXPECT_EQ(stepOf(plot.ring[0]), 101u);
    EXPECT_EQ(stepOf(plot.ring.getNewest()), 300u);
    EXPECT_EQ(plot.lastStep, 300u);
}

TEST(StatsRing, ContinuesAfterTheLastStepAndDropsTheOldest) {
    SG::StatsPlot plot;
    updateStats(plot, record(1, 150));
    updateStats(plot, record(120, 220)); // 70 new: 20 of the oldest go
    ASSERT_EQ(plot.ring.getCount(), 200u);
    EXPECT_EQ(stepOf(plot.ring[0]), 21u);
    EXPECT_EQ(stepOf(plot.ring[149 - 20]), 150u);
    EXPECT_EQ(stepOf(plot.ring.getNewest()), 220u);
    // The same newest step again changes nothing.
    const Time maxTime = plot.maxTime;
    updateStats(plot, record(200, 220, ms(400)));
    EXPECT_EQ(plot.ring.getCount(), 200u);
    EXPECT_EQ(plot.maxTime, maxTime);
}

TEST(StatsRing, EmptyRecordEmptiesTheRingAndKeepsTheRest) {
    SG::StatsPlot plot;
    updateStats(plot, record(1, 10, ms(7)));
    updateStats(plot, Stats(5));
    EXPECT_EQ(plot.ring.getCount(), 0u);
    EXPECT_EQ(plot.lastStep, 10u);
    EXPECT_EQ(plot.maxTime, ms(7));
    // A later record holding the old last step continues from it.
    updateStats(plot, record(8, 12));
    EXPECT_EQ(plot.ring.getCount(), 2u);
    EXPECT_EQ(stepOf(plot.ring[0]), 11u);
}

TEST(StatsRing, SourcesOfTheEightGraphs) {
    Stats s(1);
    Ko::Tesu::Sim::Manager::Stats::Timing t;
    t.step = 4;
    t.logic = us(1);
    t.operations = us(2);
    t.kinematics = us(3);
    t.collision = us(4);
    t.sensors = us(5);
    t.total = us(99); // not shown
    t.cycle = us(8);
    s.timings.push(t);
    s.postTimings.push({us(6), us(7)});
    SG::StatsPlot plot;
    updateStats(plot, s);
    ASSERT_EQ(plot.ring.getCount(), 1u);
    for (unsigned g = 0; g < 8; ++g) EXPECT_EQ(plot.ring[0].times[g], us(static_cast<int>(g + 1))) << g;
    EXPECT_EQ(plot.maxTime, us(8));
}

TEST(StatsScale, FullScale) {
    const struct {
        Time longest;
        double range;
    } cases[] = {{ms(3), 0.01}, {ms(230), 0.5}, {us(3200), 0.01},
                 {ms(0), 0.01}, {ms(11), 0.02}, {Time(1, 500000000), 2}};
    for (const auto& c : cases) {
        SG::StatsPlot plot;
        updateStats(plot, record(1, 5, c.longest));
        EXPECT_DOUBLE_EQ(getStatsRange(plot), c.range) << double(c.longest);
    }
}

TEST(StatsScale, LabelsRunFromZeroToTheFullScale) {
    KoTest::qtApp();
    SG::StatsPlot plot;
    updateStats(plot, record(1, 5, ms(3)));
    QImage image(100, 100, QImage::Format_ARGB32);
    QPainter painter(&image);
    layoutStats(plot, QFontMetrics(painter.font()), getStatsRange(plot), 640);
    EXPECT_EQ(plot.labels[0].toStdString(), Ko::doubleToStr(0, 3));
    EXPECT_EQ(plot.labels[5].toStdString(), Ko::doubleToStr(0.005, 3));
    EXPECT_EQ(plot.labels[10].toStdString(), Ko::doubleToStr(0.01, 3));
}

/// The plot painted in white over black into a 1200 × 640 image (room for
/// the whole legend).
struct StatsPaint : ::testing::Test {
    StatsPaint() { KoTest::qtApp(); }
    QImage image{1200, 640, QImage::Format_ARGB32};
    SG::StatsPlot plot;
    SG::StatsLayout layout;

    void paint(std::uint32_t graphs) {
        image.fill(Qt::black);
        QPainter painter(&image);
        layout = layoutStats(plot, QFontMetrics(painter.font()), getStatsRange(plot), image.width());
        paintStats(plot, painter, image.width(), graphs, Ko::Vector4T<float>(1, 1, 1, 1));
    }
    /// Pixels of exactly `color` in [x0, x1) × [y0, y1).
    int count(QColor color, int x0 = 0, int y0 = 0, int x1 = 1200, int y1 = 640) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += image.pixel(x, y) == color.rgba() ? 1 : 0;
        return n;
    }
};

TEST_F(StatsPaint, OneSampleDrawsFrameAndScaleOnly) {
    updateStats(plot, record(1, 1));
    paint(0xFF);
    EXPECT_GT(count(Qt::white), 0);
    for (const QColor& c : plot.colors) EXPECT_EQ(count(c), 0) << c.name().toStdString();
    EXPECT_EQ(image.pixel(layout.left, layout.top), QColor(Qt::white).rgba());
    EXPECT_EQ(image.pixel(layout.left + layout.width, layout.bottom), QColor(Qt::white).rgba());
}

TEST_F(StatsPaint, OnlyTheGraphsOfTheMaskWithTheirLegendPlace) {
    updateStats(plot, record(1, 50, ms(5)));
    paint(0x80);
    for (unsigned g = 0; g < 7; ++g) EXPECT_EQ(count(plot.colors[g]), 0) << g;
    // The curve lies at half the height (5 ms of 10 ms).
    const int midY = layout.bottom - layout.height / 2;
    EXPECT_GT(count(Qt::gray, layout.left + 1, midY - 2, layout.left + layout.width, midY + 3), layout.width / 2);
    // The legend stands at the eighth place; nothing left of it.
    const int y0 = layout.bottom + 2;
    const int y1 = std::min(640, layout.legendY + 4);
    EXPECT_EQ(count(Qt::gray, 0, y0, layout.legendX[7], y1), 0);
    ASSERT_LT(layout.legendX[7], image.width());
    EXPECT_GT(count(Qt::gray, layout.legendX[7], y0, image.width(), y1), 0);
    EXPECT_GT(layout.legendX[7], layout.legendX[6]);
}

TEST(FrameRate, CountsPaintsOfTheLastWindowLongerThanASecond) {
    Time start;
    std::uint32_t frames = 0;
    std::uint32_t fps = 0;
    const struct {
        int atMS;
        std::uint32_t fps;
    } paints[] = {{400, 0}, {800, 0}, {1000, 0}, {1200, 3}, {1600, 3}, {2000, 3}, {2200, 3}, {2400, 4}};
    for (const auto& p : paints) {
        SG::countFrame(ms(p.atMS), start, frames, fps);
        EXPECT_EQ(fps, p.fps) << p.atMS;
    }
    // Paints every 0.4 s: 2 shown at 1.2 s, 3 at 2.4 s.
    start = Time();
    frames = 0;
    fps = 0;
    for (int t = 400; t <= 2400; t += 400) {
        SG::countFrame(ms(t), start, frames, fps);
        if (t == 1200) {
            EXPECT_EQ(fps, 2u);
        }
    }
    EXPECT_EQ(fps, 3u);
}

} // namespace
