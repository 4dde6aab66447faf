// A scrollable picture of model objects as boxes and the references of
// chosen link fields as arrows between them. The application hands the view
// objects, shows or hides them and registers which fields count as links;
// the view keeps one node per object, turns the registered fields' values
// into counted links, lays every connected part of the shown nodes out in
// layers and animates each change of place.
//
// Nodes, links and hit tests use content coordinates (a viewport point plus
// the scroll values); a node's position is the centre of its box. Repaint
// requests are collected while refreshing is switched off.
//
// GUI thread only; the model it shows must be changed on that thread too.
// Users learn of changes through the view's own signals.
#pragma once

#include <koKestGUI/GraphNode.h>

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koKest/Object.h>

#include <koUtil/Prop.h>
#include <koUtil/Signal.h>
#include <koUtil/Time.h>

#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QAbstractScrollArea>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QMimeData;
class QPainter;
class QPixmap;

namespace Ko::Kest {
class Exporter;
}

namespace Ko::Kest::GUI {

class ObjectIconDB;

namespace detail {
class ViewLayoutHost;
}

class ObjectGraphView : public QAbstractScrollArea, public Ko::Object {
    Q_OBJECT
    Q_PROPERTY(QColor colorBg0 MEMBER colorBg0 WRITE setColorBg0)
    Q_PROPERTY(QColor colorBg1 MEMBER colorBg1 WRITE setColorBg1)
    Q_PROPERTY(QColor colorBaseNode READ colorBaseNode WRITE setColorBaseNode)
    Q_PROPERTY(QColor colorTextNode READ colorTextNode WRITE setColorTextNode)
    Q_PROPERTY(QColor colorSelNode READ colorSelNode WRITE setColorSelNode)
    Q_PROPERTY(QColor colorRectNode READ colorRectNode WRITE setColorRectNode)
    Q_PROPERTY(QColor colorRectSelNode READ colorRectSelNode WRITE setColorRectSelNode)

public:
    class Node;
    using NodeRef = RefT<Node>;
    using NodeSet = std::set<NodeRef>;
    using ObjList = std::vector<RefT<Kest::Object>>;

    enum Hit { HitNone = 0, HitNode = 1, HitLinkedIn = 2, HitLinkedOut = 3 };

    struct NodePalette {
        QColor base;    //!< fill of a node
        QColor text;    //!< its text
        QColor sel;     //!< fill of a selected node
        QColor rect;    //!< its frame
        QColor rectSel; //!< frame of a selected node
    };

    /// What add found among the given objects.
    struct AddedNodes {
        NodeSet hidden;  //!< not visible, new nodes included
        NodeSet visible; //!< already visible
    };

    struct SigPopupMenuData : SigVoidData {
        int x = 0; //!< viewport coordinates
        int y = 0;
    };
    struct SigNodeData : SigVoidData {
        const ObjList* objs = nullptr; //!< lives during the emission only
    };
    struct SigPaintNodeIconData : SigVoidData {
        const PtrT<Kest::Object>* obj = nullptr;
        QPainter* painter = nullptr;
        int x = 0; //!< the icon rectangle in viewport coordinates
        int y = 0;
        int w = 0;
        int h = 0;
    };

    /// Switches immediate repaints off for its scope; a repaint asked for
    /// meanwhile is carried out at its end when they were on before.
    class RefreshGuard {
    public:
        explicit RefreshGuard(ObjectGraphView& view) : view_(view), old_(view.setRefresh(false)) {}
        ~RefreshGuard() { view_.setRefresh(old_); }
        RefreshGuard(const RefreshGuard&) = delete;
        RefreshGuard& operator=(const RefreshGuard&) = delete;

    private:
        ObjectGraphView& view_;
        bool old_;
    };

    explicit ObjectGraphView(const RefT<Exporter>& exporter = RefT<Exporter>(), QWidget* parent = nullptr);
    ~ObjectGraphView() override;

    /// Gives every object a node; new nodes are hidden. With show, tells
    /// which of the objects' nodes are hidden and which visible.
    AddedNodes add(const ObjList& objs, bool show);
    AddedNodes add(std::size_t count, const RefT<Kest::Object>* objs, bool show);
    /// Drops the objects' nodes; emits SigRemoveNode for the visible ones.
    void remove(const ObjList& objs);
    void remove(std::size_t count, const RefT<Kest::Object>* objs);
    /// Drops every node, silently.
    void clear();
    /// Shows (laying out around the last changed node) or hides nodes and
    /// emits SigInsertNode or SigRemoveNode, then SigSel when a selected
    /// node changed.
    void setVisible(const ObjList& objs, bool visible);
    void setVisible(std::size_t count, const RefT<Kest::Object>* objs, bool visible);
    void setVisible(bool visible) override { QAbstractScrollArea::setVisible(visible); }
    /// Lays out every visible node, keeping the nodes in view steady.
    void layout();
    /// Selects exactly the nodes of these objects; emits nothing.
    void setSel(const ObjList& objs);
    /// Scrolls, animated, to the next group of selected visible nodes that
    /// is not fully in view.
    void showSel();
    /// The centre of the object's node; false, leaving x and y, without one.
    bool getPos(const PtrT<Kest::Object>& obj, int& x, int& y) const;
    bool setPos(const PtrT<Kest::Object>& obj, int x, int y, bool animate);

    /// Nodes take their icon when they are made: set the table first.
    void setObjIconDB(const RefT<ObjectIconDB>& db);
    const RefT<ObjectIconDB>& getObjIconDB() const { return objIconDB; }
    void setFieldName(const std::string& name);
    const std::string& getFieldName() const { return fieldName; }
    void setTypeName(bool flag);
    bool isTypeName() const { return typeName; }
    void setFieldTooltip(const std::string& name) { fieldTooltip = name; }
    const std::string& getFieldTooltip() const { return fieldTooltip; }
    /// Switches immediate repaints on or off; returns the previous setting.
    bool setRefresh(bool on);
    bool canRefresh() const { return refreshEnabled; }

    /// Registers a link field of a class ("": every class, a class also
    /// covers the classes derived from it) and watches it at once.
    void addOutLinkField(const std::string& className, const std::string& fieldName);
    void addInLinkField(const std::string& className, const std::string& fieldName);
    /// Ends the watches of fields no registration covers any more.
    void removeOutLinkField(const std::string& className, const std::string& fieldName);
    void removeInLinkField(const std::string& className, const std::string& fieldName);
    bool isOutLinkField(const RefT<Field>& field) const { return isLinkField(outLinkFields, field); }
    bool isInLinkField(const RefT<Field>& field) const { return isLinkField(inLinkFields, field); }

    PropT<double> animTime{*this, 2.0}; //!< seconds of node moves and scrolling
    PropT<bool> tooltip{*this, false};  //!< hovering shows the tooltip field

    SignalT<SigVoidData> SigSel;
    SignalT<SigPopupMenuData> SigPopupMenu;
    SignalT<SigNodeData> SigInsertNode;
    SignalT<SigNodeData> SigRemoveNode;
    SignalT<SigPaintNodeIconData> SigPaintNodeIcon;

protected:
    using LinkFieldMap = std::map<std::string, std::set<std::string>>;

    /// Draws the link from -> to through n new split nodes.
    std::vector<NodeRef> split(Node& from, Node& to, unsigned n);
    /// Draws the link from -> to directly again.
    void unsplit(Node& from, Node& to);
    /// Calls onPaintNodeIcon, then emits SigPaintNodeIcon.
    void paintNodeIcon(const PtrT<Kest::Object>& obj, QPainter& painter, int x, int y, int w, int h);
    virtual void onPaintNodeIcon(const PtrT<Kest::Object>& obj, QPainter& painter, int x, int y, int w, int h);
    const NodePalette& getNodePalette() const { return nodePalette; }

    // Links between nodes (the node forms take a count).
    void link(Node& a, Node& b, uint32_t n);
    void unlink(Node& a, Node& b, uint32_t n);
    void revertLink(Node& a, Node& b);
    // Object forms, count 1; nothing when the object has no node.
    void link(const RefT<Kest::Object>& obj, Node& node);
    void link(Node& node, const RefT<Kest::Object>& obj);
    void unlink(const RefT<Kest::Object>& obj, Node& node);
    void unlink(Node& node, const RefT<Kest::Object>& obj);
    void clearLinks();
    void updateLinks();
    bool isLinkField(const LinkFieldMap& registry, const RefT<Field>& field) const;
    static NodeSet findIsolatedGraphs(NodeSet& nodes);
    static NodeSet findIsolatedVisibleGraphs(NodeSet& nodes) { return findIsolatedGraphs(nodes); }
    static void findIsolatedVisibleGraph(const NodeRef& node, NodeSet& graph);
    static void removeLinkedNodes(const NodeRef& node, NodeSet& nodes);
    static void removeLinkedVisibleNodes(const NodeRef& node, NodeSet& nodes);
    /// Every node on a simple route from node to a target, links taken both
    /// ways; exponential in the worst case.
    static bool findAllRoutes(const NodeRef& node, NodeSet& targets, NodeSet& path, NodeSet& routes);
    void getVisibleNodes(NodeSet& nodes) const;
    void getVisibleNodes(std::vector<NodeRef>& nodes) const;
    void collectIsolatedVisibleGraphs(NodeSet& reps) const;
    void collectIsolatedVisibleGraphs(std::vector<NodeRef>& reps) const;

    // Refresh protocol, layout driver, placement and animation.
    void refresh(bool stale);
    void layout(const NodeRef& anchor);
    void getNodesInView(std::vector<NodeRef>& nodes) const;
    void place(const NodeRef& node, int x, int y);
    void move(const NodeRef& node, int x, int y);
    bool getVisibleBound(int& left, int& top, int& right, int& bottom) const;
    bool getVisibleBound(const std::vector<NodeRef>& nodes, int& left, int& top, int& right, int& bottom) const;
    std::pair<NodeRef, Hit> find(int x, int y) const;
    std::pair<NodeRef, Hit> find(const QPoint& point) const { return find(point.x(), point.y()); }
    void onQTimerAnimSigTimeout();
    void onScrollQTimerAnimSigTimeout();
    /// "now" of both animations: the monotonic clock.
    virtual Time getNow() const;
    void updateScrollbars();
    /// Starts the scroll animation that brings the nodes into view.
    void scrollTo(const std::vector<NodeRef>& nodes);
    /// Lines the sources of the node's in-links up above it.
    void showLinkedIn(const NodeRef& node);
    /// Lines the targets of the node's out-links up below it.
    void showLinkedOut(const NodeRef& node);
    /// The picture shown while dragging: the first 16 dragged objects.
    QPixmap makeDragPixmap() const;
    /// The dropped objects that the view holds, in their dropped order.
    ObjList getDropObjs(const QMimeData& mime) const;
    /// Runs the drag (QDrag with copy, move and link, link by default).
    virtual void runDrag(QMimeData* mime, const QPixmap& pixmap);

    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    bool isGeometryStale() const { return geometryStale; }
    std::size_t getShowSelIndex() const { return showSelIndex; }
    int getIconSize() const { return iconSize; }
    int getMargin() const { return margin; }
    /// The node of an object; empty without one.
    NodeRef getNode(const PtrT<Kest::Object>& obj) const;
    bool isAnimating() const { return qTimerAnim.isActive(); }
    bool isScrolling() const { return scrollQTimerAnim.isActive(); }

private:
    friend class detail::ViewLayoutHost;

    struct NodeEntry {
        NodeEntry() = default;
        NodeEntry(const NodeEntry&) = delete;
        NodeEntry& operator=(const NodeEntry&) = delete;
        /// Disconnects first: a dropped handle would leave the handler.
        ~NodeEntry();
        Signal::Connection deleteConnection;
        NodeRef node;
    };
    using NodeMap = std::map<PtrT<Kest::Object>, NodeEntry>;

    QColor colorBaseNode() const { return nodePalette.base; }
    QColor colorTextNode() const { return nodePalette.text; }
    QColor colorSelNode() const { return nodePalette.sel; }
    QColor colorRectNode() const { return nodePalette.rect; }
    QColor colorRectSelNode() const { return nodePalette.rectSel; }
    void setColorBg0(const QColor& c) { colorBg0 = c; }
    void setColorBg1(const QColor& c) { colorBg1 = c; }
    void setColorBaseNode(const QColor& c) { nodePalette.base = c; }
    void setColorTextNode(const QColor& c) { nodePalette.text = c; }
    void setColorSelNode(const QColor& c) { nodePalette.sel = c; }
    void setColorRectNode(const QColor& c) { nodePalette.rect = c; }
    void setColorRectSelNode(const QColor& c) { nodePalette.rectSel = c; }
    void setupDefaultNodePaletteColors();

    void addLinkField(bool out, const std::string& className, const std::string& fieldName);
    void removeLinkField(bool out, const std::string& className, const std::string& fieldName);
    void setNodeVisible(Node& node, bool visible);
    void onPtrClassSigDelete(NodeMap::iterator entry);
    void onRefObjIconDBSigDelete(const SigVoidData& data);
    void onTooltipSigSet(const PropT<bool>::SigSetData& data);
    void showLinked(const NodeRef& node, bool in);
    /// The drag-enter and drag-move answer.
    void acceptDrop(QDragMoveEvent& event) const;
    /// The objects of the visible nodes that are selected (or all).
    ObjList getVisibleObjs(bool selectedOnly) const;
    void emitSigInsertNode(const ObjList& objs);
    void emitSigRemoveNode(const ObjList& objs);

    RefT<Exporter> exporter;
    LinkFieldMap outLinkFields;
    LinkFieldMap inLinkFields;
    NodeMap nodeMap;
    NodePalette nodePalette;
    RefT<ObjectIconDB> objIconDB;
    std::string fieldName;
    bool typeName = true;
    std::string fieldTooltip;
    int iconSize = 16;
    int margin = 2;
    int spacingX = 8;
    int spacingY = 8;
    bool geometryStale = false;
    bool updatePending = false;
    bool refreshEnabled = true;
    std::size_t showSelIndex = 0;
    NodeRef pressNode;
    Hit pressHit = HitNone;
    QPoint pressPos;
    QTimer qTimerAnim;
    QColor colorBg0;
    QColor colorBg1;
    Time animStart;
    int scrollFromH = 0;
    int scrollFromV = 0;
    int scrollToH = 0;
    int scrollToV = 0;
    QTimer scrollQTimerAnim;
    Time scrollStart;
    ObjList dragObjs;
    ObjList dragCopies;
    Signal::Connection objIconDBConnection;
    Signal::Connection tooltipConnection;
};

/// One box of the view: an object's node, or a split node (no object) that
/// bends a link spanning several layers. It watches its object's link
/// fields and turns every change of their values into links.
class ObjectGraphView::Node : public detail::GraphNode {
public:
    /// Ends of a link: the split node next to this end and the count.
    using Link = detail::GraphNode::Link;

    struct FieldWatch {
        Signal::Connection changed; //!< set or replace signal
        Signal::Connection lost;
        void disconnect() {
            changed.disconnect();
            lost.disconnect();
        }
    };
    using FieldWatchMap = std::map<PtrT<Field>, FieldWatch>;

    /// The node's connections, made and torn down as one unit.
    struct Watches {
        Signal::Connection objAddField;
        Signal::Connection objRemoveField;
        Signal::Connection nameFieldSet;
        FieldWatchMap inFields;
        FieldWatchMap outFields;
    };

    /// A node with an object starts hidden; a split node visible.
    Node(ObjectGraphView& view, const RefT<Kest::Object>& object);
    ~Node() override;

    void watchOutLinkField(const RefT<FieldPtr>& field);
    void watchOutLinkField(const RefT<FieldRef>& field);
    void watchOutLinkField(const RefT<MFieldPtrs>& field);
    void watchOutLinkField(const RefT<MFieldRefs>& field);
    void watchInLinkField(const RefT<FieldPtr>& field);
    void watchInLinkField(const RefT<FieldRef>& field);
    void watchInLinkField(const RefT<MFieldPtrs>& field);
    void watchInLinkField(const RefT<MFieldRefs>& field);
    /// Ends the watch and removes the links the field made.
    void unwatchOutLinkField(const RefT<Field>& field);
    void unwatchInLinkField(const RefT<Field>& field);
    /// Drops every field watch and unlinks every link.
    void clearLinks();
    /// Draws every link of the node directly again.
    void unsplitAll();
    void updateIcon();
    void updateLabel();
    void updateGeometry() override;
    void paintLinks(QPainter& painter, int scrollX, int scrollY);
    void paint(QPainter& painter, int scrollX, int scrollY, int width, int height);
    /// Content coordinates; the button flags are those of the last paint.
    Hit hitTest(int px, int py) const;

    const PtrT<Kest::Object>& getObject() const { return object; }
    bool isSelected() const { return selected; }
    bool isLabelChanged() const { return labelChanged; }
    const QString& getText() const { return text; }
    const Watches& getWatches() const { return watches; }

    ObjectGraphView* const view;
    int iconX = 0; //!< offsets from the centre
    int iconY = 0;
    int textX = 0;
    int textY = 0;
    int textW = 0; //!< measured label size
    int textH = 0;
    int buttonX = 0;
    int linkedInY = 0;
    int linkedOutY = 0;
    /// At the last paint some in-link source (out-link target) was hidden:
    /// the linked-in (linked-out) button shows.
    bool hiddenIn = false;
    bool hiddenOut = false;

private:
    friend class ObjectGraphView;

    template <class F>
    void watchSingle(const RefT<F>& field, bool out);
    template <class F>
    void watchMulti(const RefT<F>& field, bool out);
    void unwatchLinkField(const RefT<Field>& field, bool out);
    void linkTo(bool out, const RefT<Kest::Object>& other);
    void unlinkFrom(bool out, const RefT<Kest::Object>& other);
    void onObjSigAddField(const Kest::Object::SigAddFieldData& data);
    void onObjSigRemoveField(const Kest::Object::SigRemoveFieldData& data);
    void onNameFieldSigSet(const FieldString::SigSetData& data);

    PtrT<Kest::Object> object;
    PtrT<FieldString> nameField;
    bool selected = false;
    bool labelChanged = false;
    QIcon icon;
    QString text;
    Watches watches;
};

} // namespace Ko::Kest::GUI
