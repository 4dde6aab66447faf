// The graph view's refresh protocol, layout driver, placement, animation
// and hit test.
#include <koKestGUI/ObjectGraphView.h>

#include "graph/Hierarchy.h"
#include "graph/LayoutDriver.h"

#include <QtWidgets/QScrollBar>

#include <chrono>
#include <climits>

namespace Ko::Kest::GUI {

namespace detail {

/// The view's link operations and spacings for the layered layout.
class ViewLayoutHost : public LayoutHost {
public:
    explicit ViewLayoutHost(ObjectGraphView& view) : view_(view) {}
    // Links are changed through the view and not directly on the nodes, so that a change at a
    // visible node also marks the geometry stale and asks for a repaint.
    void link(GraphNode& a, GraphNode& b, uint32_t n) override { view_.link(node(a), node(b), n); }
    void unlink(GraphNode& a, GraphNode& b, uint32_t n) override { view_.unlink(node(a), node(b), n); }
    void revertLink(GraphNode& a, GraphNode& b) override { view_.revertLink(node(a), node(b)); }
    std::vector<GraphNodeRef> split(GraphNode& from, GraphNode& to, uint32_t n) override {
        const std::vector<ObjectGraphView::NodeRef> made = view_.split(node(from), node(to), n);
        return std::vector<GraphNodeRef>(made.begin(), made.end());
    }
    int32_t getSpacingX() const override { return view_.spacingX; }
    int32_t getSpacingY() const override { return view_.spacingY; }

private:
    // Every node of a view is one of its own.
    static ObjectGraphView::Node& node(GraphNode& n) { return static_cast<ObjectGraphView::Node&>(n); }

    // The host is a local of layout(), so this reference does not outlive the view.
    ObjectGraphView& view_;
};

} // namespace detail

namespace {

// Copies the references, not the nodes, so what the layout writes reaches the view's own nodes.
std::vector<detail::GraphNodeRef> toGraphNodes(const std::vector<ObjectGraphView::NodeRef>& nodes) {
    return std::vector<detail::GraphNodeRef>(nodes.begin(), nodes.end());
}

} // namespace

// The steady clock does not jump when the system time is set. Its readings have no meaning as a
// date, just as differences to animStart and scrollStart.
Time ObjectGraphView::getNow() const {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    return Time(Time::InitNS, static_cast<int64_t>(ns));
}

// stale says that positions, sizes or links changed, so paintEvent() must update the geometry and
// scroll bars first. It is recorded even while refreshing is off; the repaint itself then waits in
// updatePending.
void ObjectGraphView::refresh(bool stale) {
    if (stale) geometryStale = true;
    if (refreshEnabled) {
        viewport()->update();
        updatePending = false;
    } else {
        updatePending = true;
    }
}

// Returns the former state so that a caller can put it back. Several refreshes asked for while off
// end in one repaint when it is switched on.
bool ObjectGraphView::setRefresh(bool on) {
    const bool old = refreshEnabled;
    refreshEnabled = on;
    if (on && updatePending) {
        viewport()->update();
        updatePending = false;
    }
    return old;
}

// Without an anchor, the nodes whose centres lie in the current view serve as anchors. When
// layOutVisibleGraphs() returns false no animation starts; otherwise the timer moves the nodes
// step by step.
void ObjectGraphView::layout(const NodeRef& anchor) {
    std::vector<NodeRef> anchors;
    if (anchor)
        anchors.push_back(anchor);
    else
        getNodesInView(anchors);
    std::vector<NodeRef> visible;
    getVisibleNodes(visible);
    detail::ViewLayoutHost host(*this);
    if (!detail::layOutVisibleGraphs(host, toGraphNodes(visible), toGraphNodes(anchors))) return;
    animStart = getNow();
    qTimerAnim.start();
}

void ObjectGraphView::getNodesInView(std::vector<NodeRef>& nodes) const {
    const int64_t H = horizontalScrollBar()->value();
    const int64_t V = verticalScrollBar()->value();
    const int64_t W = width();
    const int64_t Ht = height();
    for (const auto& entry : nodeMap) {
        const Node& node = *entry.second.node;
        // Tests the node's centre, with the far edges excluded: at H = 0 and W = 400 an x of 399
        // counts and 400 does not.
        if (node.visible && H <= node.x && node.x < H + W && V <= node.y && node.y < V + Ht)
            nodes.push_back(entry.second.node);
    }
}

void ObjectGraphView::onQTimerAnimSigTimeout() {
    const double elapsed = (getNow() - animStart).get();
    const double duration = detail::clampAnimTime(animTime.get());
    std::vector<NodeRef> visible;
    getVisibleNodes(visible);
    if (detail::stepNodeAnimation(toGraphNodes(visible), elapsed, duration)) qTimerAnim.stop();
    // Positions have changed, so the bounds and scroll ranges have to be worked out again as well.
    refresh(true);
}

// Start and target are set along with the position; otherwise a running animation would pull the
// node away again.
void ObjectGraphView::place(const NodeRef& node, int x, int y) {
    node->x = node->startX = node->targetX = x;
    node->y = node->startY = node->targetY = y;
}

void ObjectGraphView::move(const NodeRef& node, int x, int y) {
    const double time = animTime.get();
    // Written as a negated test so that a time that is not a number also takes the direct way,
    // like zero or a negative one.
    if (!(time > 0)) {
        node->x = x;
        node->y = y;
    }
    // Starting from the current position lets a node that is redirected in mid-course carry on
    // from where it is drawn.
    node->startX = node->x;
    node->startY = node->y;
    node->targetX = x;
    node->targetY = y;
    if (time > 0) {
        animStart = getNow();
        qTimerAnim.start();
    }
}

bool ObjectGraphView::getVisibleBound(int& left, int& top, int& right, int& bottom) const {
    std::vector<NodeRef> visible;
    getVisibleNodes(visible);
    return getVisibleBound(visible, left, top, right, bottom);
}

bool ObjectGraphView::getVisibleBound(const std::vector<NodeRef>& nodes, int& left, int& top, int& right,
                                      int& bottom) const {
    return detail::getVisibleBound(toGraphNodes(nodes), spacingX, spacingY, left, top, right, bottom);
}

// Takes content coordinates, so callers add the scroll values to a mouse position. paintEvent()
// draws in the order of nodeMap; searching backwards finds the node drawn on top where several
// overlap.
std::pair<ObjectGraphView::NodeRef, ObjectGraphView::Hit> ObjectGraphView::find(int x, int y) const {
    for (auto it = nodeMap.rbegin(); it != nodeMap.rend(); ++it) {
        const Hit hit = it->second.node->hitTest(x, y);
        if (hit != HitNone) return {it->second.node, hit};
    }
    return {NodeRef(), HitNone};
}

void ObjectGraphView::onScrollQTimerAnimSigTimeout() {
    const double elapsed = (getNow() - scrollStart).get();
    const double duration = detail::clampAnimTime(animTime.get());
    if (elapsed >= duration) {
        scrollQTimerAnim.stop();
        // The end values are set exactly, without the rounding of the interpolation below.
        horizontalScrollBar()->setValue(scrollToH);
        verticalScrollBar()->setValue(scrollToV);
        return;
    }
    const double f = elapsed / duration;
    // Subtracting in 64 bits avoids overflow between distant values. A scroll from 100 to 300
    // stands at 150 after a quarter of the time. The division above is by a positive duration,
    // since a smaller elapsed time got past the test.
    horizontalScrollBar()->setValue(scrollFromH + static_cast<int>((int64_t(scrollToH) - scrollFromH) * f));
    verticalScrollBar()->setValue(scrollFromV + static_cast<int>((int64_t(scrollToV) - scrollFromV) * f));
}

} // namespace Ko::Kest::GUI
