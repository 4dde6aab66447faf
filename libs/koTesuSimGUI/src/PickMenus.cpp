// Node menus: entries from simulation nodes, and the lists that the menu
// constructors build.
#include <koTesuSimGUI/PickMenus.h>

#include <koKestGUI/ObjectIconDB.h>
#include <koTesuKestGUI/View3d.h>
#include <koTesuSim/core/SrcRef.h>
#include <koTesuSim/flow/Buffer.h>

namespace Ko::Tesu::Sim::GUI {

namespace {

using Items = std::vector<RefT<Ko::Tesu::Kest::GUI::PickMenuItem>>;

// Gives a null icon when the node, the icon database or the node's source object is absent. The
// node is tested first because getSrcRef() is called through it.
QIcon nodeIcon(const Ko::Tesu::Kest::GUI::View3d& view, const RefT<Sim::Node>& node) {
    const RefT<Ko::Kest::GUI::ObjectIconDB>& db = view.getObjIconDB();
    if (!node || !db || !node->getSrcRef().object) return QIcon();
    return db->find(node->getSrcRef().object);
}

QString nodeText(const RefT<Sim::Node>& node) {
    if (!node) return QString();
    const std::string& name = node->getStateName().getValue();
    return QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}

/// One entry per element that `make` turns into one, in order.
template <class In, class Make>
Items makeItems(const std::vector<In>& in, Make make) {
    Items items;
    // An upper bound: empty results are skipped below, so entry positions can differ from input
    // positions. Three nodes with an empty one in the middle give two entries.
    items.reserve(in.size());
    for (const In& element : in)
        if (auto item = make(element)) items.emplace_back(item);
    return items;
}

// A vector of derived references does not convert to a vector of base references, so the entries
// are copied one by one; empty ones drop out on the way.
Items entriesOf(const std::vector<RefT<PickMenuItemNode>>& in) {
    return makeItems(in, [](const RefT<PickMenuItemNode>& item) { return item; });
}

} // namespace

// Icon and name are read from the node once, here. An empty node gives an entry with neither.
PickMenuItemNode::PickMenuItemNode(Ko::Tesu::Kest::GUI::View3d& view, const RefT<Sim::Node>& aNode)
    : PickMenuItem(view, nodeIcon(view, aNode), nodeText(aNode), true, false), node(aNode) {}

PickMenuItemNode::~PickMenuItemNode() = default;

DropMenuItemBuffer::DropMenuItemBuffer(Ko::Tesu::Kest::GUI::View3d& view, const RefT<Sim::Buffer>& buffer)
    : PickMenuItemNode(view, RefT<Sim::Node>(buffer)) {
    // An occupied buffer keeps its entry, but disabled. Occupancy is read only at this moment, so
    // a menu built earlier does not follow a buffer that fills or empties later.
    setEnabled(!buffer || !buffer->isOccupied());
}

DropMenuItemBuffer::~DropMenuItemBuffer() = default;

PickMenuNodes::PickMenuNodes(Ko::Tesu::Kest::GUI::View3d& view, const std::vector<RefT<PickMenuItemNode>>& items,
                             const QPoint& pos)
    : PickMenu(view, entriesOf(items), pos, true) {}

PickMenuNodes::PickMenuNodes(Ko::Tesu::Kest::GUI::View3d& view, const std::vector<RefT<Node>>& nodes, const QPoint& pos)
    : PickMenu(view,
               makeItems(nodes,
                         [&view](const RefT<Node>& n) {
                             // The test must come before getSimNode(), and the empty reference
                             // makes makeItems() skip the element. Both branches name the same
                             // type because the conditional needs a common one. Capturing `view`
                             // by reference is enough, as the lambda is used only during this
                             // constructor call.
                             return n ? RefT<PickMenuItemNode>(new PickMenuItemNode(view, n->getSimNode()))
                                      : RefT<PickMenuItemNode>();
                         }),
               pos, true) {}

PickMenuNodes::PickMenuNodes(Ko::Tesu::Kest::GUI::View3d& view, const std::vector<RefT<Sim::Node>>& nodes,
                             const QPoint& pos)
    : PickMenu(view,
               makeItems(nodes,
                         [&view](const RefT<Sim::Node>& n) {
                             // Works like the constructor for scene nodes, except that the
                             // simulation nodes go into the entries directly.
                             return n ? RefT<PickMenuItemNode>(new PickMenuItemNode(view, n))
                                      : RefT<PickMenuItemNode>();
                         }),
               pos, true) {}

PickMenuNodes::~PickMenuNodes() = default;

namespace {

// Filters the nodes down to buffers, in order. Other nodes and empty references get no entry, so
// the result may be empty.
std::vector<RefT<PickMenuItemNode>> bufferEntries(Ko::Tesu::Kest::GUI::View3d& view,
                                                  const std::vector<RefT<Sim::Node>>& nodes) {
    std::vector<RefT<PickMenuItemNode>> items;
    items.reserve(nodes.size());
    for (const RefT<Sim::Node>& n : nodes) {
        RefT<Sim::Buffer> buffer(n); // empty unless a buffer
        if (buffer) items.emplace_back(new DropMenuItemBuffer(view, buffer));
    }
    return items;
}

} // namespace

// The entries come from a free function because they are needed before the base class is
// constructed, when no member may be used yet. They pass through entriesOf() in the PickMenuNodes
// constructor.
DropMenuBuffers::DropMenuBuffers(Ko::Tesu::Kest::GUI::View3d& view, const std::vector<RefT<Sim::Node>>& nodes,
                                 const QPoint& pos)
    : PickMenuNodes(view, bufferEntries(view, nodes), pos) {}

DropMenuBuffers::~DropMenuBuffers() = default;

} // namespace Ko::Tesu::Sim::GUI
