// Graphs side by side around anchors, the node animation's steps, bounds,
// scroll steps and rows of linked nodes.
#include "graph/LayoutDriver.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Ko::Kest::GUI::detail {

namespace {

// Saturates at the int32_t limits, so an extreme coordinate stays at the edge instead of wrapping
// to the other side.
int32_t toInt(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

/// The anchors' average place, (0, 0) without anchors.
void getAverage(const std::vector<GraphNodeRef>& anchors, int64_t& x, int64_t& y) {
    x = y = 0;
    if (anchors.empty()) return;
    for (const GraphNodeRef& anchor : anchors) {
        x += anchor->x;
        y += anchor->y;
    }
    x /= static_cast<int64_t>(anchors.size());
    y /= static_cast<int64_t>(anchors.size());
}

/// Calls visit on the node and on every split node along its out-links.
template <class Visit>
void forNodeAndSplits(GraphNode& node, Visit visit) {
    visit(node, false);
    // A chain is followed through the first out-link of each split node only and ends at a null
    // chain or at a node without out-links.
    for (const auto& entry : node.outLinks)
        for (GraphNode* s = entry.second.chain.get(); s;
             s = s->outLinks.empty() ? nullptr : s->outLinks.begin()->second.chain.get())
            visit(*s, true);
}

} // namespace

bool layOutVisibleGraphs(LayoutHost& host, const std::vector<GraphNodeRef>& visibleNodes,
                         const std::vector<GraphNodeRef>& anchors) {
    int64_t ax0 = 0;
    int64_t ay0 = 0;
    // Taken before the layout overwrites x and y, as the place to which the anchors are brought
    // back below.
    getAverage(anchors, ax0, ay0);
    for (const GraphNodeRef& node : visibleNodes) {
        // The layout uses x and y as its working place, so the current place is kept here and put
        // back at the end.
        node->startX = node->x;
        node->startY = node->y;
        unsplitAllOf(*node);
    }
    GraphNodeSet all(visibleNodes.begin(), visibleNodes.end());
    const GraphNodeSet representatives = findIsolatedGraphs(all);
    if (representatives.empty()) return false;
    const int64_t spacingX = host.getSpacingX();
    int64_t xOffset = 0;
    for (const GraphNodeRef& representative : representatives) {
        Hierarchy hierarchy(host);
        const GraphNodeSet nodes = hierarchy.build(representative);
        hierarchy.order(nodes);
        const QRect bounds = hierarchy.position(nodes);
        for (const GraphNodeRef& node : nodes) {
            // Moves the graph's left edge to xOffset + spacingX and its top to 0, whatever origin
            // position() chose.
            node->x = toInt(node->x + xOffset - bounds.left() + spacingX);
            node->y = toInt(int64_t{node->y} - bounds.top());
        }
        // With spacing 20 and bounds from 0 to 100 the first graph fills 20 to 120, xOffset
        // becomes 121 and the next graph starts at 141.
        xOffset += int64_t{bounds.right()} - bounds.left() + spacingX + 1;
        // The turned links are recorded in this Hierarchy alone, so they must be turned back
        // before it goes out of scope.
        hierarchy.restoreLinks();
    }
    int64_t ax1 = 0;
    int64_t ay1 = 0;
    getAverage(anchors, ax1, ay1);
    // If the anchors' average was 300 and the layout put it at 120, every target shifts by 180.
    // Without anchors both averages are 0 and nothing shifts.
    const int64_t dx = ax0 - ax1;
    const int64_t dy = ay0 - ay1;
    for (const GraphNodeRef& node : visibleNodes) {
        forNodeAndSplits(*node, [&](GraphNode& n, bool) {
            n.targetX = toInt(n.x + dx);
            n.targetY = toInt(n.y + dy);
            // The new place survives only as the target; stepNodeAnimation moves the node there
            // from its start.
            n.x = n.startX;
            n.y = n.startY;
        });
    }
    return true;
}

// NaN needs its own test because it compares false with both limits and std::clamp would return it
// unchanged.
double clampAnimTime(double seconds) { return std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 60.0); }

bool stepNodeAnimation(const std::vector<GraphNodeRef>& visibleNodes, double elapsed, double duration) {
    elapsed = std::max(elapsed, 0.0);
    // A duration of 0 counts as finished at once, which also keeps the division below from
    // dividing by zero.
    const bool finished = elapsed >= duration;
    const double f = finished ? 1.0 : elapsed / duration;
    // Split nodes step in whole milliseconds, the products in 64 bits; below
    // a millisecond of duration they go straight to their targets.
    const int64_t total = static_cast<int64_t>(duration * 1000.0);
    const int64_t done = static_cast<int64_t>(elapsed * 1000.0);
    for (const GraphNodeRef& node : visibleNodes) {
        forNodeAndSplits(*node, [&](GraphNode& n, bool isSplit) {
            if (finished) {
                // Start moves to the target too, so a further step leaves the node where it is.
                n.x = n.startX = n.targetX;
                n.y = n.startY = n.targetY;
            } else if (!isSplit) {
                // The way covered is cut towards zero: from 10 to 20 at f = 0.25 it is 2.5, so x
                // becomes 12.
                n.x = toInt(n.startX + static_cast<int64_t>((double(n.targetX) - n.startX) * f));
                n.y = toInt(n.startY + static_cast<int64_t>((double(n.targetY) - n.startY) * f));
            } else if (total <= 0) {
                n.x = n.targetX;
                n.y = n.targetY;
            } else {
                // A weighted mean of target and start: 250 of 1000 ms from 10 to 20 gives (2500 +
                // 750 * 10) / 1000... = 10 at done = 0 and the target at done = total.
                n.x = toInt((done * n.targetX + (total - done) * n.startX) / total);
                n.y = toInt((done * n.targetY + (total - done) * n.startY) / total);
            }
        });
    }
    return finished;
}

bool getVisibleBound(const std::vector<GraphNodeRef>& nodes, int32_t spacingX, int32_t spacingY, int32_t& left,
                     int32_t& top, int32_t& right, int32_t& bottom) {
    bool any = false;
    for (const GraphNodeRef& node : nodes) {
        if (!node || !node->visible) continue;
        const int32_t l = node->x - node->w / 2;
        const int32_t t = node->y - node->h / 2;
        // Derived from l rather than from the centre, so an odd width keeps its full size: w = 5
        // at x = 10 spans 8 to 13.
        const int32_t r = l + node->w;
        const int32_t b = t + node->h;
        // The first node that counts replaces the values passed in, so they do not widen the
        // bound.
        if (!any) {
            left = l;
            top = t;
            right = r;
            bottom = b;
            any = true;
            continue;
        }
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
    left -= spacingX;
    right += spacingX;
    top -= spacingY;
    bottom += spacingY;
    return any;
}

int32_t getScrollStep(int32_t lo, int32_t hi, int32_t value, int32_t size) {
    const int64_t end = int64_t{value} + size;
    int64_t step = 0;
    // A range smaller than the view moves by the least step that shows it whole, and not at all
    // when it is already inside.
    if (int64_t{hi} - lo < size) {
        if (lo < value)
            step = int64_t{lo} - value;
        else if (hi > end)
            step = hi - end;
    } else if (hi <= end) {
        // The end of a large range is already in view, so the step goes back to its start.
        if (lo < value) step = int64_t{lo} - value;
    } else {
        // A large range is first brought to its start, then paged by at most one view. For 0 to
        // 250 and size 100, repeated calls from 0 step by 100, then 50, then -150 back to the
        // start.
        step = lo > value ? int64_t{lo} - value : std::min<int64_t>(hi - end, size);
    }
    return toInt(step);
}

std::vector<int32_t> getRowCentres(const std::vector<int32_t>& widths, int32_t spacing, int32_t centreX) {
    int64_t total = 0;
    // Spacing counts between boxes only, so the first box adds none.
    for (std::size_t i = 0; i < widths.size(); ++i) total += widths[i] + (i > 0 ? spacing : 0);
    int64_t left = centreX - total / 2;
    std::vector<int32_t> centres;
    centres.reserve(widths.size());
    for (int32_t width : widths) {
        // Widths {10, 20} with spacing 4 around 100 total 34, so left starts at 83 and the centres
        // are 88 and 107.
        centres.push_back(toInt(left + width / 2));
        left += int64_t{width} + spacing;
    }
    return centres;
}

} // namespace Ko::Kest::GUI::detail
