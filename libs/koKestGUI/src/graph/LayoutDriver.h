// The view's layout driver without the widget: laying out every isolated
// visible graph side by side around anchors, the steps of the node
// animation, the bound of a group of nodes and the scroll step that brings
// it into view, and the row of linked nodes.
#pragma once

#include "graph/GraphNode.h"
#include "graph/Hierarchy.h"

#include <cstdint>
#include <vector>

namespace Ko::Kest::GUI::detail {

/// Lays out the visible nodes (given in the view's node order) graph by
/// graph, left to right from x = spacingX with the top edges at y = 0, then
/// shifts the whole result so that the anchors' average place stays. Every
/// node ends where it stood with its new place as target; split nodes are
/// made again. Returns false, moving nothing, without a visible node.
bool layOutVisibleGraphs(LayoutHost& host, const std::vector<GraphNodeRef>& visibleNodes,
                         const std::vector<GraphNodeRef>& anchors);

/// A duration in seconds clamped to 0 ... 60; NaN counts as 0.
double clampAnimTime(double seconds);

/// One step of the node animation after elapsed of duration seconds for the
/// visible nodes and the split nodes along their out-links. Returns true
/// when the animation reached its end (every node on its target).
bool stepNodeAnimation(const std::vector<GraphNodeRef>& visibleNodes, double elapsed, double duration);

/// The boxes' bound of the visible nodes of the list, widened by the
/// spacings (also when no node counts, then around the values passed in).
/// Returns whether a node counted.
bool getVisibleBound(const std::vector<GraphNodeRef>& nodes, int32_t spacingX, int32_t spacingY, int32_t& left,
                     int32_t& top, int32_t& right, int32_t& bottom);

/// How far the scroll value must move along one axis so that lo ... hi
/// comes into a view of the given size at value.
int32_t getScrollStep(int32_t lo, int32_t hi, int32_t value, int32_t size);

/// The centres of a row of boxes of the given widths, spacing apart,
/// centred on centreX.
std::vector<int32_t> getRowCentres(const std::vector<int32_t>& widths, int32_t spacing, int32_t centreX);

} // namespace Ko::Kest::GUI::detail
