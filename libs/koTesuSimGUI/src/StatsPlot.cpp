/*
 * Keeps a history of step timings and draws it as a line chart with labels and a legend.
 * updateStats() copies the timings that are new since the last call into the plot's ring and finds
 * the longest time; getStatsRange() turns that into the height of the vertical axis, and
 * layoutStats() derives the pixel positions from it. paintStats() runs the latter two itself, so
 * callers only have to feed the plot before painting. The graph number ties everything together:
 * it indexes times, names, colours and points, and is the bit position in the mask of visible
 * graphs.
 */
#include "koTesuSimGUI/StatsPlot.h"

#include "koTesuSimGUI/Texts.h"

#include <koUtil/LocText.h>
#include <koUtil/Numeric.h>
#include <koUtil/String.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>

namespace Ko::Tesu::Sim::GUI {

namespace {

/// The extent of a text: from the origin to the right edge of its ink.
int extentOf(const QFontMetrics& metrics, const QString& text) {
    const QRect r = metrics.boundingRect(text);
    return r.width() - r.left();
}

double seconds(const Time& t) { return t.getS() + t.getNS() * 1e-9; }

} // namespace

StatsPlot::StatsPlot() : ring(Capacity) {
    colors = {QColor(Qt::green),       QColor(Qt::yellow), QColor(Qt::cyan), QColor(Qt::magenta),
              QColor(Qt::darkMagenta), QColor(Qt::blue),   QColor(Qt::red),  QColor(Qt::gray)};
    // The order must match the slots that updateStats() fills and the colours above.
    const char* const keys[NumGraphs] = {_StatsGraphActions, _StatsGraphMtlFlow, _StatsGraphKin,  _StatsGraphVCD,
                                         _StatsGraphSense,   _StatsGraphCopy,    _StatsGraphStep, _StatsGraphRepeat};
    for (unsigned g = 0; g < NumGraphs; ++g) {
        names[g] = QString::fromUtf8(getLocText(keys[g]));
        points[g].reserve(Capacity);
    }
}

void updateStats(StatsPlot& plot, const ManagerImg::Stats& stats) {
    const auto& steps = stats.timings;
    if (steps.isEmpty()) {
        plot.ring.clear();
        return;
    }
    const std::uint64_t n = steps.getCount();
    if (steps.getNewest().step == plot.lastStep) return;

    // Counts back from the newest timing to the one taken last. With steps 5 to 9 in the record
    // and lastStep 7, m becomes 2 and indices 3 and 4 are copied. If lastStep is no longer in the
    // record, m ends at n and the whole record counts as new.
    std::uint64_t m = 0;
    while (m < n && steps[n - 1 - m].step != plot.lastStep) ++m;
    // More new timings than the plot can hold replace its content, and only the latest Capacity of
    // them are used. Otherwise just enough samples are popped for m to fit.
    if (m > StatsPlot::Capacity) {
        plot.ring.clear();
        m = StatsPlot::Capacity;
    } else {
        while (StatsPlot::Capacity - plot.ring.getCount() < m) plot.ring.pop();
    }

    // The post timings run in step with the timings; a shorter ring (a
    // record put together by hand) leaves the two transfer times zero.
    const auto& post = stats.postTimings;
    const std::uint64_t numPost = post.getCount();
    for (std::uint64_t k = n - m; k < n; ++k) {
        plot.ring.push(StatsSample{});
        StatsSample& sample = plot.ring.getNewest();
        const Manager::Stats::Timing& t = steps[k];
        sample.times[0] = t.logic;
        sample.times[1] = t.operations;
        sample.times[2] = t.kinematics;
        sample.times[3] = t.collision;
        sample.times[4] = t.sensors;
        if (k < numPost) {
            sample.times[5] = post[k].update;
            sample.times[6] = post[k].total;
        }
        sample.times[7] = t.cycle;
    }
    plot.lastStep = steps.getNewest().step;

    // Searched afresh over the whole ring, because the sample that held the maximum may have been
    // popped. Only slots 6 and 7, the complete step and the cycle, decide the range.
    plot.maxTime = Time();
    for (std::uint64_t i = 0; i < plot.ring.getCount(); ++i) {
        const StatsSample& s = plot.ring[i];
        const Time& longer = std::max(s.times[6], s.times[7]);
        if (longer > plot.maxTime) plot.maxTime = longer;
    }
}

// The floor of 10 ms keeps the range above zero, which paintStats() needs as it divides by it.
double getStatsRange(const StatsPlot& plot) {
    const double range = niceNumber(seconds(plot.maxTime), false);
    return range < 0.01 ? 0.01 : range;
}

StatsLayout layoutStats(StatsPlot& plot, const QFontMetrics& metrics, double range, int width) {
    StatsLayout l;
    int labelWidth = 0;
    for (unsigned i = 0; i < StatsPlot::NumLabels; ++i) {
        plot.labels[i] = QString::fromStdString(doubleToStr(i * range / 10, 3, false));
        labelWidth = std::max(labelWidth, extentOf(metrics, plot.labels[i]));
        l.labelHeight = std::max(l.labelHeight, metrics.boundingRect(plot.labels[i]).height());
    }
    l.xW = extentOf(metrics, QStringLiteral("x"));
    // One x width of space on either side of the labels. With labels 30 wide, an x width of 6 and
    // a view 400 wide, left is 42 and the plot is 352 wide.
    l.left = labelWidth + 2 * l.xW;
    l.top = l.xW + l.labelHeight;
    l.width = width - l.left - l.xW;
    // Three label heights for each tenth of the range, so neighbouring labels cannot overlap.
    l.height = 30 * l.labelHeight;
    l.bottom = l.top + l.height;

    int nameHeight = 0;
    l.legendX[0] = l.left;
    for (unsigned g = 0; g < StatsPlot::NumGraphs; ++g) {
        // Positions are computed for hidden graphs as well, so a legend entry does not move when
        // others are switched on or off.
        if (g > 0) l.legendX[g] = l.legendX[g - 1] + extentOf(metrics, plot.names[g - 1]) + l.xW;
        nameHeight = std::max(nameHeight, metrics.boundingRect(plot.names[g]).height());
    }
    l.legendY = nameHeight + l.height + l.top + l.xW;
    return l;
}

void paintStats(StatsPlot& plot, QPainter& painter, int width, std::uint32_t graphs, const Vector4T<float>& color) {
    const double range = getStatsRange(plot);
    const StatsLayout l = layoutStats(plot, QFontMetrics(painter.font()), range, width);

    // The layout is in plain window pixels, so a transform left on the painter would shift or
    // scale the chart.
    painter.resetTransform();
    QPen pen(toQColor(color), 1, Qt::SolidLine);
    painter.setPen(pen);
    painter.drawRect(l.left, l.top, l.width, l.height);
    for (int i = 0; i < static_cast<int>(StatsPlot::NumLabels); ++i)
        painter.drawText(l.xW, l.bottom - (i * l.height) / 10, plot.labels[static_cast<unsigned>(i)]);

    pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
    // Only the inner tenths; the frame already draws 0 and 10. The lines start one x width further
    // left to serve as ticks.
    for (int i = 1; i <= 9; ++i) {
        const int y = l.bottom - (i * l.height) / 10;
        painter.drawLine(l.left - l.xW, y, l.left + l.width, y);
    }

    const std::uint64_t c = plot.ring.getCount();
    // A line needs two points, and the spacing below divides by c - 1.
    if (c < 2) return;

    const float pixelsPerSecond = static_cast<float>(l.height / range);
    for (auto& p : plot.points) p.clear();
    for (std::uint64_t k = 0; k < c; ++k) {
        // Spreads the samples over the full width, oldest at the left: with 5 samples and a width
        // of 352 they lie 88 pixels apart. Multiplying in 64 bits before dividing avoids overflow
        // and accumulated rounding.
        const double x =
            l.left + static_cast<int>((static_cast<std::int64_t>(k) * l.width) / static_cast<std::int64_t>(c - 1));
        const StatsSample& s = plot.ring[k];
        // With a range of 0.05 s and a height of 300 the scale is 6000 pixels per second, so 10 ms
        // lies 60 pixels above the bottom.
        for (unsigned g = 0; g < StatsPlot::NumGraphs; ++g)
            plot.points[g].append(QPointF(x, l.bottom - seconds(s.times[g]) * double(pixelsPerSecond)));
    }

    pen.setWidth(2);
    pen.setStyle(Qt::SolidLine);
    for (unsigned g = 0; g < StatsPlot::NumGraphs; ++g) {
        if ((graphs & (1u << g)) == 0) continue;
        pen.setColor(plot.colors[g]);
        painter.setPen(pen);
        painter.drawPolyline(plot.points[g].constData(), plot.points[g].size());
        painter.drawText(l.legendX[g], l.legendY, plot.names[g]);
    }
}

// Call once per frame. For frames every 0.25 s from a start of 0, the one at 1.0 still belongs to
// the interval; the one at 1.25 publishes 5 and opens the next interval as its first frame.
void countFrame(const Time& now, Time& start, std::uint32_t& frames, std::uint32_t& fps) {
    if (now - start > Time(1, 0)) {
        fps = frames;
        start = now;
        frames = 0;
    }
    ++frames;
}

// Components are limited to 0..1 before they reach setRgbF(): 1.5 becomes 1 and -0.2 becomes 0.
QColor toQColor(const Vector4T<float>& color) {
    // A property may hold anything; NaN counts as 0.
    const auto unit = [](float v) { return !(v > 0.0f) ? 0.0 : v > 1.0f ? 1.0 : double(v); };
    QColor c;
    c.setRgbF(unit(color[0]), unit(color[1]), unit(color[2]), unit(color[3]));
    return c;
}

} // namespace Ko::Tesu::Sim::GUI
