// The run statistics overlay of the simulation view: a ring of the timings
// of the last 200 simulation steps, drawn as up to eight curves over a
// scale, and the frame-rate counter. The ring follows the manager image's
// statistics at every tick of the view; taking new steps allocates nothing.
// Everything here runs on the GUI thread.
#pragma once

#include <koMath3d/Vector.h>
#include <koTesuSim/manager/ManagerImg.h>
#include <koTesuSim/manager/Ring.h>
#include <koUtil/Time.h>

#include <QtCore/QPointF>
#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtGui/QColor>

#include <array>
#include <cstdint>

class QFontMetrics;
class QPainter;

namespace Ko::Tesu::Sim::GUI {

/// The eight durations of one step, by graph: actions, material flow,
/// kinematics, collision detection, sensors, data transfer, complete step
/// (step plus transfer), repeat rate (time since the previous step began).
struct StatsSample {
    static constexpr unsigned NumGraphs = 8;
    std::array<Time, NumGraphs> times{};
};

/// The statistics record of the view.
class StatsPlot {
public:
    static constexpr unsigned Capacity = 200;
    static constexpr unsigned NumGraphs = StatsSample::NumGraphs;
    static constexpr unsigned NumLabels = 11;

    /// An empty ring of room for Capacity samples, no step taken yet, the
    /// curve colours and the translated legend texts.
    StatsPlot();

    RingT<StatsSample> ring;
    std::uint32_t lastStep = 0xFFFFFFFFu; //!< the newest step taken
    Time maxTime;                         //!< longest complete step or repeat time in the ring
    std::array<QString, NumLabels> labels;
    std::array<QColor, NumGraphs> colors;
    std::array<QString, NumGraphs> names;
    std::array<QVector<QPointF>, NumGraphs> points; //!< keep their capacity between paints
};

/// Takes the steps of `stats` that are new since the last call (at most the
/// newest Capacity of them); an empty step ring empties the plot's ring and
/// keeps lastStep and maxTime.
void updateStats(StatsPlot& plot, const ManagerImg::Stats& stats);

/// The full scale of the diagram in seconds: the nice number at or above
/// maxTime, never below 0.01.
double getStatsRange(const StatsPlot& plot);

/// Where the diagram goes in a widget `width` pixels wide, measured with the
/// painter's font.
struct StatsLayout {
    int xW = 0; //!< extent of "x"
    int labelHeight = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int bottom = 0;
    std::array<int, StatsPlot::NumGraphs> legendX{};
    int legendY = 0; //!< legend baseline
};
/// Rebuilds the scale texts for `range` and lays the diagram out.
StatsLayout layoutStats(StatsPlot& plot, const QFontMetrics& metrics, double range, int width);

/// Draws frame, scale and grid in `color` (RGBA, 0 to 1), then, with two
/// samples or more, the curves of the bits of `graphs` and their legend.
/// Nothing for `graphs` 0 is the caller's choice.
void paintStats(StatsPlot& plot, QPainter& painter, int width, std::uint32_t graphs, const Vector4T<float>& color);

/// Counts one paint at `now` into the frame-rate window starting at `start`:
/// a window older than one second closes first, its count becoming `fps`.
void countFrame(const Time& now, Time& start, std::uint32_t& frames, std::uint32_t& fps);

/// `color`'s components (0 to 1) as a QColor.
QColor toQColor(const Vector4T<float>& color);

} // namespace Ko::Tesu::Sim::GUI
