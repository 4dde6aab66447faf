// Links between the graph view's nodes, the link-field registries' matching
// and the graph queries.
#include <koKestGUI/ObjectGraphView.h>

#include <koKest/ClassInfo.h>

namespace Ko::Kest::GUI {

namespace {

using GraphNodeSet = detail::GraphNodeSet;

ObjectGraphView::NodeSet toNodeSet(const GraphNodeSet& nodes) {
    ObjectGraphView::NodeSet out;
    // The view's sets are ordered by address, the layout's by making.
    for (const detail::GraphNodeRef& node : nodes) out.emplace(static_cast<ObjectGraphView::Node*>(node.get()));
    return out;
}

GraphNodeSet toGraphNodeSet(const ObjectGraphView::NodeSet& nodes) { return GraphNodeSet(nodes.begin(), nodes.end()); }

/// The neighbours of a node: out-link targets, then in-link sources.
std::vector<ObjectGraphView::NodeRef> getNeighbours(const detail::GraphNode& node) {
    std::vector<ObjectGraphView::NodeRef> out;
    // A node linked in both directions comes up twice in the result. The callers cope: one erases
    // visited nodes from its set, the other collects into sets.
    for (const auto& entry : node.outLinks)
        if (entry.first) out.emplace_back(static_cast<ObjectGraphView::Node*>(entry.first.get()));
    for (const auto& entry : node.inLinks)
        if (entry.first) out.emplace_back(static_cast<ObjectGraphView::Node*>(entry.first.get()));
    return out;
}

} // namespace

// One visible end is enough to ask for new geometry and a repaint; a link between two hidden nodes
// changes nothing on screen.
void ObjectGraphView::link(Node& a, Node& b, uint32_t n) {
    detail::linkNodes(a, b, n);
    if (a.visible || b.visible) refresh(true);
}

void ObjectGraphView::unlink(Node& a, Node& b, uint32_t n) {
    detail::unlinkNodes(a, b, n);
    if (a.visible || b.visible) refresh(true);
}

void ObjectGraphView::revertLink(Node& a, Node& b) { detail::revertNodeLink(a, b); }

// An object without a node gets no link here. Nothing is lost by that, because add() rebuilds the
// links through updateLinks() when it makes a node.
void ObjectGraphView::link(const RefT<Kest::Object>& obj, Node& node) {
    if (const NodeRef source = getNode(PtrT<Kest::Object>(obj))) link(*source, node, 1);
}

void ObjectGraphView::link(Node& node, const RefT<Kest::Object>& obj) {
    if (const NodeRef target = getNode(PtrT<Kest::Object>(obj))) link(node, *target, 1);
}

void ObjectGraphView::unlink(const RefT<Kest::Object>& obj, Node& node) {
    if (const NodeRef source = getNode(PtrT<Kest::Object>(obj))) unlink(*source, node, 1);
}

void ObjectGraphView::unlink(Node& node, const RefT<Kest::Object>& obj) {
    if (const NodeRef target = getNode(PtrT<Kest::Object>(obj))) unlink(node, *target, 1);
}

void ObjectGraphView::clearLinks() {
    for (auto& entry : nodeMap) entry.second.node->clearLinks();
}

// Rebuilds the links from the objects' fields. The old ones are cleared first, since linking adds
// to what is there and references would otherwise be counted twice.
void ObjectGraphView::updateLinks() {
    clearLinks();
    for (auto& [key, entry] : nodeMap) {
        const RefT<Kest::Object> obj(key);
        if (!obj) continue;
        Node& node = *entry.node;
        for (std::uint64_t i = 0; i < obj->getNumFields(); ++i) {
            const RefT<Field> field = obj->getField(i);
            // A field can be registered in both directions, so the two flags are tested separately
            // in each case below.
            const bool out = isOutLinkField(field);
            const bool in = isInLinkField(field);
            switch (field->getType()) {
                case Field::TypePtr:
                    if (out) node.watchOutLinkField(RefT<FieldPtr>(field));
                    if (in) node.watchInLinkField(RefT<FieldPtr>(field));
                    break;
                case Field::TypeRef:
                    if (out) node.watchOutLinkField(RefT<FieldRef>(field));
                    if (in) node.watchInLinkField(RefT<FieldRef>(field));
                    break;
                case Field::TypePtrs:
                    if (out) node.watchOutLinkField(RefT<MFieldPtrs>(field));
                    if (in) node.watchInLinkField(RefT<MFieldPtrs>(field));
                    break;
                case Field::TypeRefs:
                    if (out) node.watchOutLinkField(RefT<MFieldRefs>(field));
                    if (in) node.watchInLinkField(RefT<MFieldRefs>(field));
                    break;
                default: break;
            }
        }
    }
}

// Looks the field's name up under its object's class, then under each base class in turn, and last
// under the empty class name, which stands for any class. A name registered for a base class thus
// covers the same field in objects of derived classes.
bool ObjectGraphView::isLinkField(const LinkFieldMap& registry, const RefT<Field>& field) const {
    if (!field) return false;
    switch (field->getType()) {
        case Field::TypePtr:
        case Field::TypeRef:
        case Field::TypePtrs:
        case Field::TypeRefs: break;
        default: return false;
    }
    const auto holds = [&](const std::string& className) {
        const auto it = registry.find(className);
        // Uses find(), as the registry is constant and a lookup must not add a class to it.
        return it != registry.end() && it->second.count(field->getName());
    };
    for (const ClassInfo* info = &field->getObj().getClassInfo(); info; info = info->base)
        if (holds(info->name)) return true;
    return holds(std::string());
}

// Returns one representative for each group of linked nodes and leaves nodes empty, so a caller
// that still needs its set passes a copy. For a, b and c in address order with a linked to c, a
// takes c out of the working set and the result is a and b.
ObjectGraphView::NodeSet ObjectGraphView::findIsolatedGraphs(NodeSet& nodes) {
    // The view's sets go by address: the representative of each part is its
    // member of the lowest address.
    GraphNodeSet all = toGraphNodeSet(nodes);
    NodeSet representatives;
    for (const NodeRef& node : nodes) {
        // Nothing to erase means that the node already went with an earlier representative.
        if (all.erase(node) == 0) continue;
        // The nodes come in ascending order, so the end is the right place and the hint saves the
        // search.
        representatives.emplace_hint(representatives.end(), node);
        detail::removeLinkedNodes(node, all);
    }
    nodes.clear();
    return representatives;
}

// graph goes in as the candidates and comes back replaced by what the search leaves in the set.
void ObjectGraphView::findIsolatedVisibleGraph(const NodeRef& node, NodeSet& graph) {
    GraphNodeSet all = toGraphNodeSet(graph);
    detail::findIsolatedVisibleGraph(node, all);
    graph = toNodeSet(all);
}

void ObjectGraphView::removeLinkedNodes(const NodeRef& node, NodeSet& nodes) {
    GraphNodeSet all = toGraphNodeSet(nodes);
    detail::removeLinkedNodes(node, all);
    nodes = toNodeSet(all);
}

// Walks the links depth first with its own stack, so that a long chain does not use up the call
// stack. The set doubles as the record of visits: a node is followed when it is visible and could
// still be erased, which also ends cycles. Nodes outside the set are not passed through.
void ObjectGraphView::removeLinkedVisibleNodes(const NodeRef& node, NodeSet& nodes) {
    std::vector<NodeRef> stack{node};
    while (!stack.empty()) {
        const NodeRef current = stack.back();
        stack.pop_back();
        // Reversed, so that the first neighbour is visited first.
        const std::vector<NodeRef> next = getNeighbours(*current);
        for (auto it = next.rbegin(); it != next.rend(); ++it)
            if ((*it)->visible && nodes.erase(*it)) stack.push_back(*it);
    }
}

// Adds to routes the nodes lying on paths without repeats from start to the targets, and returns
// whether there was one. targets and path are changed during the search but restored on return, so
// a caller can reuse both for the next start. In a chain a, b, t with target t, t is found first,
// then b and a are added as their frames end; a dead end beside b is left out.
bool ObjectGraphView::findAllRoutes(const NodeRef& start, NodeSet& targets, NodeSet& path, NodeSet& routes) {
    struct Frame {
        NodeRef node;
        std::vector<NodeRef> neighbours;
        std::size_t next = 0;
        bool taken = false;
        bool found = false;
    };
    std::vector<Frame> stack;
    bool result = false; // of the search that returned last
    const auto enter = [&](const NodeRef& node) {
        if (targets.count(node)) {
            // With no other target left there is nothing to look for beyond this node, so its
            // links are not followed.
            if (targets.size() == 1) {
                routes.insert(node);
                result = true;
                return;
            }
            // Taken out while the search goes on beyond it, so that the remaining targets are
            // looked for; the frame counts as found from the start, since the node itself was one.
            targets.erase(node);
            stack.push_back({node, {}, 0, true, true});
        } else {
            stack.push_back({node, {}, 0, false, false});
        }
        path.insert(node);
        stack.back().neighbours = getNeighbours(*node);
    };
    enter(start);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.neighbours.size()) {
            // k is a copy, and frame is not used after enter(k): pushing a frame can move the
            // stack's storage and leave the reference dangling.
            const NodeRef k = frame.neighbours[frame.next++];
            // A node already on the current path is passed over, which keeps cycles from running
            // forever.
            if (path.count(k)) continue;
            result = false;
            const std::size_t depth = stack.size();
            enter(k);
            // A target reached last returns at once, without a frame.
            if (stack.size() == depth) stack.back().found = stack.back().found || result;
            continue;
        }
        if (frame.found) {
            routes.insert(frame.node);
            // Puts back the target that enter() took out, so that searches along other paths can
            // reach it again.
            if (frame.taken) targets.insert(frame.node);
        }
        // Off the path again, so that another route may lead through the same node.
        path.erase(frame.node);
        result = frame.found;
        stack.pop_back();
        if (!stack.empty()) stack.back().found = stack.back().found || result;
    }
    return result;
}

void ObjectGraphView::getVisibleNodes(NodeSet& nodes) const {
    for (const auto& entry : nodeMap)
        if (entry.second.node->visible) nodes.insert(entry.second.node);
}

// Appends in the order of nodeMap and does not clear nodes first.
void ObjectGraphView::getVisibleNodes(std::vector<NodeRef>& nodes) const {
    for (const auto& entry : nodeMap)
        if (entry.second.node->visible) nodes.push_back(entry.second.node);
}

// Adds to reps without clearing it. The visible nodes go into a local set because
// findIsolatedGraphs() empties the one it is given.
void ObjectGraphView::collectIsolatedVisibleGraphs(NodeSet& reps) const {
    NodeSet visible;
    getVisibleNodes(visible);
    const NodeSet found = findIsolatedGraphs(visible);
    reps.insert(found.begin(), found.end());
}

void ObjectGraphView::collectIsolatedVisibleGraphs(std::vector<NodeRef>& reps) const {
    NodeSet visible;
    getVisibleNodes(visible);
    const NodeSet found = findIsolatedGraphs(visible);
    reps.insert(reps.end(), found.begin(), found.end());
}

} // namespace Ko::Kest::GUI
