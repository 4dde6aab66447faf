// The graph view's objects, visibility, selection, settings and link-field
// registries.
#include <koKestGUI/ObjectGraphView.h>

#include <koKestGUI/ObjectIconDB.h>
#include <koKestGUI/ObjectMimeData.h>

#include <koKest/XmlExporter.h>

#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>

namespace Ko::Kest::GUI {

// remove(), clear() and onPtrClassSigDelete() simply erase the entry; disconnecting here keeps the
// object's sigDelete from calling back later with an iterator to an erased entry.
ObjectGraphView::NodeEntry::~NodeEntry() { deleteConnection.disconnect(); }

ObjectGraphView::ObjectGraphView(const RefT<Exporter>& exporter_, QWidget* parent)
    : QAbstractScrollArea(parent), exporter(exporter_) {
    iconSize = style()->pixelMetric(QStyle::PM_ListViewIconSize);
    // Both timers tick every 50 ms, but their handlers work from the time elapsed since animStart
    // or scrollStart, so a late tick makes a bigger step and does not stretch the animation.
    qTimerAnim.setInterval(50);
    scrollQTimerAnim.setInterval(50);
    colorBg0 = QColor(255, 248, 200);
    colorBg1 = QColor(255, 255, 255);
    QWidget::setAcceptDrops(true);
    setupDefaultNodePaletteColors();
    QObject::connect(&qTimerAnim, &QTimer::timeout, this, [this] { onQTimerAnimSigTimeout(); });
    QObject::connect(&scrollQTimerAnim, &QTimer::timeout, this, [this] { onScrollQTimerAnimSigTimeout(); });
    tooltipConnection = tooltip.sigSet.connect(*this, &ObjectGraphView::onTooltipSigSet);
    // Tracking makes Qt send mouse moves with no button held, which mouseMoveEvent() needs to
    // update the tooltip.
    QWidget::setMouseTracking(true);
}

ObjectGraphView::~ObjectGraphView() {
    // Cut first, so that an object deleted during the steps below can't erase its entry from
    // nodeMap through onPtrClassSigDelete().
    for (auto& entry : nodeMap) entry.second.deleteConnection.disconnect();
    QWidget::setMouseTracking(false);
    tooltipConnection.disconnect();
    objIconDBConnection.disconnect();
    withdrawObjs(dragCopies);
    withdrawObjs(dragObjs);
    // The nodes unlink themselves while the view's members still stand.
    nodeMap.clear();
}

void ObjectGraphView::setupDefaultNodePaletteColors() {
    nodePalette.base = QColor(255, 255, 255);
    nodePalette.text = QColor(0, 0, 0);
    nodePalette.sel = QColor(192, 224, 255);
    nodePalette.rect = QColor(0, 0, 0);
    nodePalette.rectSel = QColor(0, 0, 0);
}

ObjectGraphView::AddedNodes ObjectGraphView::add(const ObjList& objs, bool show) {
    return add(objs.size(), objs.data(), show);
}

// Null objects are skipped, and duplicates find the entry made before. With show set, the nodes
// are returned sorted into visible and hidden, but nothing is made visible here: that is left to
// the caller, as in dropEvent(). Without show both sets come back empty.
ObjectGraphView::AddedNodes ObjectGraphView::add(std::size_t count, const RefT<Kest::Object>* objs, bool show) {
    AddedNodes added;
    bool created = false;
    for (std::size_t i = 0; i < count; ++i) {
        const RefT<Kest::Object>& obj = objs[i];
        if (!obj) continue;
        const auto it = nodeMap.try_emplace(PtrT<Kest::Object>(obj)).first;
        NodeEntry& entry = it->second;
        if (!entry.node) {
            // The entry stays put until it is erased, which disconnects this.
            entry.deleteConnection =
                obj->sigDelete.connect([this, it](const SigVoidData&) { onPtrClassSigDelete(it); });
            entry.node = NodeRef(new Node(*this, obj));
            created = true;
        }
        if (show) (entry.node->visible ? added.visible : added.hidden).insert(entry.node);
    }
    // Done once after the loop: the links of the whole view are rebuilt, so new nodes get linked
    // to each other and fields of older nodes that refer to a new object now find its node.
    if (created) updateLinks();
    if (show) refresh(true);
    return added;
}

void ObjectGraphView::remove(const ObjList& objs) { remove(objs.size(), objs.data()); }

// Objects that are null or have no node are skipped. SigRemoveNode reports just the nodes that
// were visible, and is emitted after the loop, when they are already gone from nodeMap.
void ObjectGraphView::remove(std::size_t count, const RefT<Kest::Object>* objs) {
    ObjList removed;
    bool anyVisible = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!objs[i]) continue;
        const auto it = nodeMap.find(PtrT<Kest::Object>(objs[i]));
        if (it == nodeMap.end()) continue;
        if (it->second.node->visible) {
            removed.emplace_back(it->second.node->object);
            anyVisible = true;
        }
        nodeMap.erase(it);
    }
    emitSigRemoveNode(removed);
    if (anyVisible) refresh(true);
}

void ObjectGraphView::clear() {
    nodeMap.clear();
    refresh(true);
}

// Sets the flag without repainting or emitting. Callers such as setVisible() and dropEvent()
// follow up with the layout or refresh and with the signals.
void ObjectGraphView::setNodeVisible(Node& node, bool visible) {
    if (node.visible == visible) return;
    if (visible) {
        if (node.labelChanged) geometryStale = true;
    } else {
        node.unsplitAll();
    }
    node.visible = visible;
    updatePending = true;
}

void ObjectGraphView::setVisible(const ObjList& objs, bool visible) { setVisible(objs.size(), objs.data(), visible); }

// Collects the nodes whose flag really changes; an object listed twice counts once, because the
// second pass finds the flag already set. SigSel follows the insert or remove signal when a
// selected node was among them.
void ObjectGraphView::setVisible(std::size_t count, const RefT<Kest::Object>* objs, bool visible) {
    ObjList changed;
    NodeRef last;
    bool selChanged = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!objs[i]) continue;
        const auto it = nodeMap.find(PtrT<Kest::Object>(objs[i]));
        if (it == nodeMap.end()) continue;
        Node& node = *it->second.node;
        if (node.visible != visible) {
            changed.emplace_back(node.object);
            last = it->second.node;
            if (node.selected) selChanged = true;
        }
        setNodeVisible(node, visible);
    }
    // Newly shown nodes need positions, so a layout runs with the last of them as its anchor;
    // hiding, or a call that changed nothing, needs a repaint and no layout.
    if (visible && !changed.empty())
        layout(last);
    else
        refresh(true);
    if (changed.empty()) return;
    visible ? emitSigInsertNode(changed) : emitSigRemoveNode(changed);
    if (selChanged) {
        SigVoidData sig;
        SigSel.emit(sig);
    }
}

void ObjectGraphView::layout() { layout(NodeRef()); }

// Replaces the whole selection; an empty list clears it. SigSel is not emitted here, so a caller
// that wants listeners told emits it afterwards, as keyPressEvent() does.
void ObjectGraphView::setSel(const ObjList& objs) {
    bool anyVisible = false;
    for (auto& entry : nodeMap) {
        entry.second.node->selected = false;
        anyVisible = anyVisible || entry.second.node->visible;
    }
    for (const RefT<Kest::Object>& obj : objs) {
        if (!obj) continue;
        const auto it = nodeMap.find(PtrT<Kest::Object>(obj));
        if (it == nodeMap.end()) continue;
        it->second.node->selected = true;
        anyVisible = anyVisible || it->second.node->visible;
    }
    if (anyVisible) refresh(false);
}

namespace {

struct NodeBox {
    int64_t left, top, right, bottom;
};

// x and y are the node's centre, and an odd size puts the extra pixel right or below: x = 10 and w
// = 5 give left 8 and right 13 before the spacing widens the box on both sides.
NodeBox getBox(const detail::GraphNode& node, int64_t spacingX, int64_t spacingY) {
    const int64_t left = int64_t(node.x) - node.w / 2;
    const int64_t top = int64_t(node.y) - node.h / 2;
    return {left - spacingX, top - spacingY, left + node.w + spacingX, top + node.h + spacingY};
}

/// Where one axis scrolls to so that lo ... hi shows in a view of size at
/// value.
int64_t getTarget(int64_t lo, int64_t hi, int64_t value, int64_t size) {
    // A range too big for the view is centred: lo = 100, hi = 500 and size = 300 give 150, which
    // shows 150 to 450.
    if (hi - lo > size) return lo + (hi - lo - size) / 2;
    // Otherwise the view moves no further than needed: with value = 100 and size = 300, the range
    // 50 to 120 gives 50, and 350 to 450 gives 150.
    if (lo < value) return lo;
    if (hi > value + size) return hi - size;
    return value;
}

int toInt(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX)); }

} // namespace

// Repeated calls step through the visible selected nodes. showSelIndex keeps the place where the
// next search starts; from there the first node not fully in view is found and scrolled to. With
// nothing selected, or all of it in view, nothing moves.
void ObjectGraphView::showSel() {
    std::vector<NodeRef> sel;
    for (const auto& entry : nodeMap)
        if (entry.second.node->visible && entry.second.node->selected) sel.push_back(entry.second.node);
    if (sel.empty()) return;
    // Top to bottom, then left to right. Target positions keep this order steady while an
    // animation changes x and y.
    std::stable_sort(sel.begin(), sel.end(), [](const NodeRef& a, const NodeRef& b) {
        return a->targetY != b->targetY ? a->targetY < b->targetY : a->targetX < b->targetX;
    });
    const std::size_t n = sel.size();
    // The selection may have shrunk since the last call; the modulo brings the index back into
    // range, such as 5 with n = 3 to 2.
    showSelIndex %= n;
    std::size_t i = showSelIndex;
    const int64_t H = horizontalScrollBar()->value();
    const int64_t V = verticalScrollBar()->value();
    const int64_t W = viewport()->width();
    const int64_t Ht = viewport()->height();
    for (;;) {
        const NodeBox box = getBox(*sel[i], 0, 0);
        if (!(H <= box.left && box.right <= H + W && V <= box.top && box.bottom <= V + Ht)) break;
        i = (i + 1) % n;
        if (i == showSelIndex) return;
    }
    NodeBox frame = getBox(*sel[i], spacingX, spacingY);
    if (i != showSelIndex) {
        // Nodes join the frame in order until one would make it larger than the viewport or the
        // round closes. With three nodes, showSelIndex 0 and node 0 in view, i starts at 1; if 1
        // and 2 fit together, i wraps to 0 and stops. If 2 does not fit, the next call starts
        // there.
        while (i != showSelIndex) {
            const NodeBox box = getBox(*sel[i], spacingX, spacingY);
            const int64_t l = std::min(frame.left, box.left);
            const int64_t r = std::max(frame.right, box.right);
            if (r - l > W) break;
            const int64_t t = std::min(frame.top, box.top);
            const int64_t b = std::max(frame.bottom, box.bottom);
            if (b - t > Ht) break;
            frame = {l, t, r, b};
            i = (i + 1) % n;
        }
    }
    showSelIndex = i;
    scrollFromH = toInt(H);
    scrollFromV = toInt(V);
    scrollToH = toInt(getTarget(frame.left, frame.right, H, W));
    scrollToV = toInt(getTarget(frame.top, frame.bottom, V, Ht));
    scrollStart = getNow();
    scrollQTimerAnim.start();
}

// Gives the position as drawn now, which during an animation is not yet the target. On false x and
// y are left untouched.
bool ObjectGraphView::getPos(const PtrT<Kest::Object>& obj, int& x, int& y) const {
    const NodeRef node = getNode(obj);
    if (!node) return false;
    x = node->x;
    y = node->y;
    return true;
}

bool ObjectGraphView::setPos(const PtrT<Kest::Object>& obj, int x, int y, bool animate) {
    const NodeRef node = getNode(obj);
    if (!node) return false;
    animate ? move(node, x, y) : place(node, x, y);
    return true;
}

ObjectGraphView::NodeRef ObjectGraphView::getNode(const PtrT<Kest::Object>& obj) const {
    if (!obj) return {};
    const auto it = nodeMap.find(obj);
    return it == nodeMap.end() ? NodeRef() : it->second.node;
}

// A null db is allowed and leaves the view without one; the deletion of the current database takes
// this same path through onRefObjIconDBSigDelete().
void ObjectGraphView::setObjIconDB(const RefT<ObjectIconDB>& db) {
    objIconDBConnection.disconnect();
    objIconDB = db;
    if (db)
        objIconDBConnection = db->sigDelete.connect([this](const SigVoidData& sig) { onRefObjIconDBSigDelete(sig); });
    refresh(false);
}

void ObjectGraphView::onRefObjIconDBSigDelete(const SigVoidData&) { setObjIconDB(RefT<ObjectIconDB>()); }

void ObjectGraphView::setFieldName(const std::string& name) {
    if (name == fieldName) return;
    fieldName = name;
    for (auto& entry : nodeMap) entry.second.node->updateLabel();
    refresh(false);
}

void ObjectGraphView::setTypeName(bool flag) {
    if (flag == typeName) return;
    typeName = flag;
    for (auto& entry : nodeMap) entry.second.node->updateLabel();
    refresh(false);
}

void ObjectGraphView::addOutLinkField(const std::string& className, const std::string& name) {
    addLinkField(true, className, name);
}

void ObjectGraphView::addInLinkField(const std::string& className, const std::string& name) {
    addLinkField(false, className, name);
}

void ObjectGraphView::removeOutLinkField(const std::string& className, const std::string& name) {
    removeLinkField(true, className, name);
}

void ObjectGraphView::removeInLinkField(const std::string& className, const std::string& name) {
    removeLinkField(false, className, name);
}

// An empty className stands for objects of any class. The name is entered in the registry first,
// then matching fields of the nodes that already exist are watched. A pair registered before
// returns at once.
void ObjectGraphView::addLinkField(bool out, const std::string& className, const std::string& name) {
    if (name.empty()) return;
    if (!(out ? outLinkFields : inLinkFields)[className].insert(name).second) return;
    RefreshGuard guard(*this);
    for (auto& [key, entry] : nodeMap) {
        const RefT<Kest::Object> obj(key);
        if (!obj) continue;
        if (!className.empty() && !obj->getClassInfo().isType(className)) continue;
        const std::uint64_t index = obj->findFieldIndex(std::string_view(name));
        // An index at or past the field count means that the object has no field of that name.
        if (index >= obj->getNumFields()) continue;
        const RefT<Field>& field = obj->getField(index);
        Node& node = *entry.node;
        // A field another registration already covers would count its
        // references twice.
        if ((out ? node.watches.outFields : node.watches.inFields).count(PtrT<Field>(field))) continue;
        switch (field->getType()) {
            case Field::TypePtr:
                out ? node.watchOutLinkField(RefT<FieldPtr>(field)) : node.watchInLinkField(RefT<FieldPtr>(field));
                break;
            case Field::TypeRef:
                out ? node.watchOutLinkField(RefT<FieldRef>(field)) : node.watchInLinkField(RefT<FieldRef>(field));
                break;
            case Field::TypePtrs:
                out ? node.watchOutLinkField(RefT<MFieldPtrs>(field)) : node.watchInLinkField(RefT<MFieldPtrs>(field));
                break;
            case Field::TypeRefs:
                out ? node.watchOutLinkField(RefT<MFieldRefs>(field)) : node.watchInLinkField(RefT<MFieldRefs>(field));
                break;
            default: break;
        }
    }
}

// A field stays watched while another registration covers it: dropping a name for a derived class
// changes nothing for a field that is also registered for a base class or for the empty class
// name.
void ObjectGraphView::removeLinkField(bool out, const std::string& className, const std::string& name) {
    LinkFieldMap& registry = out ? outLinkFields : inLinkFields;
    if (name.empty()) return;
    const auto it = registry.find(className);
    if (it == registry.end() || !it->second.erase(name)) return;
    if (it->second.empty()) registry.erase(it);
    for (auto& entry : nodeMap) {
        Node& node = *entry.second.node;
        // Copied out first, because unwatching may change the map being read.
        std::vector<RefT<Field>> fields;
        for (const auto& watch : out ? node.watches.outFields : node.watches.inFields)
            if (watch.first) fields.emplace_back(watch.first);
        for (const RefT<Field>& field : fields)
            if (!isLinkField(registry, field)) out ? node.unwatchOutLinkField(field) : node.unwatchInLinkField(field);
    }
}

// The nodes made here have no object and are not entered in nodeMap, so getNode(), find() and the
// loops over nodeMap do not meet them.
std::vector<ObjectGraphView::NodeRef> ObjectGraphView::split(Node& from, Node& to, unsigned n) {
    const std::vector<detail::GraphNodeRef> made = detail::splitNodeLink(
        from, to, n, [this] { return detail::GraphNodeRef(NodeRef(new Node(*this, RefT<Kest::Object>()))); });
    std::vector<NodeRef> nodes;
    nodes.reserve(made.size());
    for (const detail::GraphNodeRef& node : made) nodes.emplace_back(static_cast<Node*>(node.get()));
    return nodes;
}

void ObjectGraphView::unsplit(Node& from, Node& to) { detail::unsplitNodeLink(from, to); }

// onPaintNodeIcon() draws first, so what listeners of the signal draw comes on top.
void ObjectGraphView::paintNodeIcon(const PtrT<Kest::Object>& obj, QPainter& painter, int x, int y, int w, int h) {
    onPaintNodeIcon(obj, painter, x, y, w, h);
    SigPaintNodeIconData sig;
    sig.obj = &obj;
    sig.painter = &painter;
    sig.x = x;
    sig.y = y;
    sig.w = w;
    sig.h = h;
    SigPaintNodeIcon.emit(sig);
}

void ObjectGraphView::onPaintNodeIcon(const PtrT<Kest::Object>&, QPainter&, int, int, int, int) {}

// The iterator is taken by value, since erasing the entry disconnects the very lambda that
// captured it.
void ObjectGraphView::onPtrClassSigDelete(NodeMap::iterator entry) { nodeMap.erase(entry); }

void ObjectGraphView::onTooltipSigSet(const PropT<bool>::SigSetData&) {
    // mouseMoveEvent() sets no more texts once tooltip is off, so the last one has to be cleared
    // here.
    if (!tooltip.get()) setToolTip(QString());
    update();
}

void ObjectGraphView::emitSigInsertNode(const ObjList& objs) {
    if (objs.empty()) return;
    SigNodeData sig;
    // The signal carries a pointer to the caller's list, so a listener that needs the objects
    // later has to copy them.
    sig.objs = &objs;
    SigInsertNode.emit(sig);
}

void ObjectGraphView::emitSigRemoveNode(const ObjList& objs) {
    if (objs.empty()) return;
    SigNodeData sig;
    sig.objs = &objs;
    SigRemoveNode.emit(sig);
}

} // namespace Ko::Kest::GUI
