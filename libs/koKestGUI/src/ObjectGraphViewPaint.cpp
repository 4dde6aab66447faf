// The graph view's painting, keys, mouse, drag and drop, and the widget's
// side of scrolling and the show-linked rows.
#include <koKestGUI/ObjectGraphView.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectMimeData.h>

#include "graph/LayoutDriver.h"

#include <koUtil/TryCatch.h>

#include <QtGui/QDrag>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

namespace Ko::Kest::GUI {

void ObjectGraphView::paintEvent(QPaintEvent*) {
    // Geometry is brought up to date here and not at the change itself, so many changes between
    // two paints cost one update. It comes before the scroll values are read, since new ranges can
    // shift them.
    if (geometryStale) {
        for (auto& entry : nodeMap)
            if (entry.second.node->visible) entry.second.node->updateGeometry();
        updateScrollbars();
        geometryStale = false;
    }
    QPainter painter(viewport());
    const int H = horizontalScrollBar()->value();
    const int V = verticalScrollBar()->value();
    const int W = width();
    const int Ht = height();
    QLinearGradient gradient(0, 0, 0, Ht);
    gradient.setColorAt(0, isEnabled() ? colorBg0 : palette().color(QPalette::Window));
    gradient.setColorAt(1, colorBg1);
    painter.fillRect(0, 0, W, Ht, gradient);
    // Links are drawn in a pass of their own, so that they lie beneath the nodes and not just
    // beneath their own ends.
    for (auto& entry : nodeMap)
        if (entry.second.node->visible) entry.second.node->paintLinks(painter, H, V);
    for (auto& entry : nodeMap)
        if (entry.second.node->visible) entry.second.node->paint(painter, H, V, W, Ht);
}

ObjectGraphView::ObjList ObjectGraphView::getVisibleObjs(bool selectedOnly) const {
    ObjList objs;
    for (const auto& entry : nodeMap) {
        const Node& node = *entry.second.node;
        if (!node.visible || (selectedOnly && !node.selected)) continue;
        // A node whose object is gone yields no entry.
        if (RefT<Kest::Object> obj{node.object}) objs.push_back(std::move(obj));
    }
    return objs;
}

void ObjectGraphView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_A) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (!(event->modifiers() & Qt::ControlModifier)) return;
    // Ctrl+A selects the visible nodes, and with Shift added the empty list clears the selection.
    setSel(event->modifiers() & Qt::ShiftModifier ? ObjList() : getVisibleObjs(false));
    refresh(false);
    SigVoidData sig;
    SigSel.emit(sig);
    event->accept();
}

// Records where the press happened and on what; the selection changes on release, or in
// mouseMoveEvent() when a drag starts. The position includes the scroll values, so it stays right
// if the view scrolls in between.
void ObjectGraphView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressPos = event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    std::tie(pressNode, pressHit) = find(pressPos);
}

void ObjectGraphView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint content = event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (event->buttons() != Qt::NoButton && pressNode && pressHit == HitNode) {
        // Short movements belong to a click, so the drag waits for the distance that Qt sets for
        // the platform.
        if ((pressPos - content).manhattanLength() < QApplication::startDragDistance()) return;
        // Dragging a node outside the selection makes it the selection, so that dragObjs below
        // holds what was grabbed.
        if (!pressNode->selected) setSel(ObjList{RefT<Kest::Object>(pressNode->object)});
        // What an earlier drag left behind is withdrawn before its lists are filled anew.
        withdrawObjs(dragCopies);
        withdrawObjs(dragObjs);
        dragCopies.clear();
        dragObjs = getVisibleObjs(true);
        tryCatch("Ko::Kest::GUI::ObjectGraphView::mouseMoveEvent()", [&] { dragCopies = makeObjCopies(dragObjs); });
        QMimeData* mime = nullptr;
        tryCatch("Ko::Kest::GUI::ObjectGraphView::mouseMoveEvent()",
                 [&] { mime = createMimeData(exporter, &dragObjs, &dragCopies); });
        // mime stays null when createMimeData() does not deliver, and then no drag starts.
        if (mime) runDrag(mime, makeDragPixmap());
        return;
    }
    if (!tooltip.get()) return;
    const auto [node, hit] = find(content);
    QString text;
    if (hit == HitNode) {
        if (const RefT<Kest::Object> obj{node->object}) {
            const PtrT<Field> field = obj->findField(fieldTooltip);
            // The type is tested before the cast, so a field of another type gives no text. An
            // empty text also goes to setToolTip(), which removes the one from the node left
            // before.
            if (field && field->getType() == Field::TypeString)
                text = QString::fromStdString(static_cast<const FieldString&>(*field).get());
        }
    }
    setToolTip(text);
}

void ObjectGraphView::runDrag(QMimeData* mime, const QPixmap& pixmap) {
    // Qt takes care of the drag's lifetime, and the drag takes over the MIME data, so neither is
    // deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(pixmap);
    drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::LinkAction);
}

void ObjectGraphView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint content = event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    SigVoidData sig;
    if (event->button() == Qt::LeftButton) {
        const auto [node, hit] = find(content);
        switch (hit) {
            case HitNone:
                setSel(ObjList());
                SigSel.emit(sig);
                break;
            case HitNode:
                if (!(event->modifiers() & Qt::ControlModifier)) setSel(ObjList());
                // Without Ctrl the selection was just cleared, so the toggle selects the node even
                // if it was selected before. With Ctrl it flips this node and leaves the others
                // alone.
                node->selected = !node->selected;
                refresh(false);
                SigSel.emit(sig);
                break;
            case HitLinkedIn: showLinkedIn(node); break;
            case HitLinkedOut: showLinkedOut(node); break;
        }
    } else if (event->button() == Qt::RightButton) {
        const auto [node, hit] = find(content);
        // A right click on a selected node keeps the whole selection for the menu; on another node
        // it selects that one alone.
        if (hit == HitNode && !node->selected) setSel(ObjList{RefT<Kest::Object>(node->object)});
        SigPopupMenuData menu;
        // The menu position is relative to the viewport, without the scroll values that content
        // carries.
        menu.x = event->pos().x();
        menu.y = event->pos().y();
        SigPopupMenu.emit(menu);
    }
}

// Serves both entering and moving. A drop is welcome when at least one of its objects has a node
// in this view, and the action is then set to a link whatever the source proposed.
void ObjectGraphView::acceptDrop(QDragMoveEvent& event) const {
    if (!event.mimeData() || getDropObjs(*event.mimeData()).empty()) {
        event.ignore();
        return;
    }
    event.setDropAction(Qt::LinkAction);
    event.accept();
}

void ObjectGraphView::dragEnterEvent(QDragEnterEvent* event) { acceptDrop(*event); }

void ObjectGraphView::dragMoveEvent(QDragMoveEvent* event) { acceptDrop(*event); }

void ObjectGraphView::dropEvent(QDropEvent* event) {
    const ObjList objs = event->mimeData() ? getDropObjs(*event->mimeData()) : ObjList();
    if (objs.empty()) {
        event->ignore();
        return;
    }
    // getDropObjs() kept only objects that have a node, so add() makes none here; it is called to
    // sort them into visible and hidden.
    AddedNodes added = add(objs, true);
    if (!added.hidden.empty()) {
        NodeSet starts;
        collectIsolatedVisibleGraphs(starts);
        // The hidden nodes are starts too. A start that is itself a target lands in routes, so a
        // dropped node is shown even when nothing links it to a visible graph.
        starts.insert(added.hidden.begin(), added.hidden.end());
        NodeSet routes;
        NodeSet path;
        // Finds the nodes that connect the visible graphs with the dropped ones, so that those in
        // between are shown as well. hidden serves as the targets and is whole again after each
        // call, which the code below relies on.
        for (const NodeRef& start : starts) findAllRoutes(start, added.hidden, path, routes);
        const QPoint p = event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        ObjList shown;
        for (const NodeRef& node : routes) {
            if (node->visible) continue;
            shown.emplace_back(node->object);
            setNodeVisible(*node, true);
            // New nodes start at the drop point, and the layout then moves them from there to
            // their places.
            place(node, p.x(), p.y());
        }
        emitSigInsertNode(shown);
        layout(*added.hidden.begin());
        // showSel() at the end then begins with the first node of the new selection.
        showSelIndex = 0;
    }
    ObjList sel;
    for (const NodeRef& node : added.hidden) sel.emplace_back(node->object);
    for (const NodeRef& node : added.visible) sel.emplace_back(node->object);
    setSel(sel);
    SigVoidData sig;
    SigSel.emit(sig);
    showSel();
}

void ObjectGraphView::changeEvent(QEvent* event) {
    if (event->type() != QEvent::StyleChange) {
        QAbstractScrollArea::changeEvent(event);
        return;
    }
    // With an application style sheet set, the colours are left as they are.
    if (qApp->styleSheet().isEmpty()) {
        colorBg0 = QColor(255, 248, 200);
        colorBg1 = QColor(255, 255, 255);
        setupDefaultNodePaletteColors();
    }
}

void ObjectGraphView::resizeEvent(QResizeEvent*) { updateScrollbars(); }

void ObjectGraphView::updateScrollbars() {
    int left = 0, top = 0, right = 0, bottom = 0;
    getVisibleBound(left, top, right, bottom);
    const int fullW = width();
    const int fullH = height();
    int W = fullW;
    int Ht = fullH;
    // One bar takes room from the other direction, so the test repeats until nothing changes. With
    // content 395 by 410, a view of 400 by 400 and bars of 15, the vertical bar comes first and
    // leaves 385 in width, so the second pass adds the horizontal one. Comparing with the full
    // size keeps a bar from being subtracted twice.
    for (bool changed = true; changed;) {
        changed = false;
        if (right - left > W && Ht == fullH) {
            Ht -= horizontalScrollBar()->sizeHint().height();
            changed = true;
        }
        if (bottom - top > Ht && W == fullW) {
            W -= verticalScrollBar()->sizeHint().width();
            changed = true;
        }
    }
    // The range is in content coordinates, so values can be negative. When the content is smaller
    // than the view the maximum falls below the minimum, and Qt then allows just the minimum: 0 to
    // 200 at W = 400 stays at 0.
    horizontalScrollBar()->setRange(left, right - W);
    horizontalScrollBar()->setPageStep(W);
    verticalScrollBar()->setRange(top, bottom - Ht);
    verticalScrollBar()->setPageStep(Ht);
}

void ObjectGraphView::scrollTo(const std::vector<NodeRef>& nodes) {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!getVisibleBound(nodes, left, top, right, bottom)) return;
    const int H = horizontalScrollBar()->value();
    const int V = verticalScrollBar()->value();
    const int dx = detail::getScrollStep(left, right, H, width());
    const int dy = detail::getScrollStep(top, bottom, V, height());
    // Nothing to scroll on either axis, so a scroll that is already running is left alone.
    if (dx == 0 && dy == 0) return;
    scrollFromH = H;
    scrollFromV = V;
    scrollToH = H + dx;
    scrollToV = V + dy;
    scrollStart = getNow();
    scrollQTimerAnim.start();
}

void ObjectGraphView::showLinkedIn(const NodeRef& node) { showLinked(node, true); }

void ObjectGraphView::showLinkedOut(const NodeRef& node) { showLinked(node, false); }

// Lines up the linked nodes in a row, sources above the node and targets below it. Those already
// visible move there, hidden ones are shown in place, and the view then scrolls to the row.
void ObjectGraphView::showLinked(const NodeRef& node, bool in) {
    std::vector<NodeRef> others;
    for (const auto& entry : in ? node->inLinks : node->outLinks)
        if (entry.first) others.emplace_back(static_cast<Node*>(entry.first.get()));
    std::vector<int32_t> widths;
    int maxH = 0;
    for (const NodeRef& other : others) {
        // paintEvent() updates visible nodes only, so a hidden one may have an outdated size, and
        // the row is built from w and h.
        if (!other->visible) other->updateGeometry();
        widths.push_back(other->w);
        maxH = std::max(maxH, other->h);
    }
    const std::vector<int32_t> centres = detail::getRowCentres(widths, spacingX, in ? node->x : node->targetX);
    // The highest node of the row keeps spacingY to the node. With y = 100, h = 20, spacingY = 10
    // and maxH = 30 the row above is centred at 65 and spans 50 to 80, while the node begins at
    // 90. The + 1 terms round up the lower halves of odd heights.
    const int rowY = in ? node->y - node->h / 2 - spacingY - (maxH + 1) / 2
                        : node->targetY + (node->h + 1) / 2 + spacingY + maxH / 2;
    ObjList shown;
    for (std::size_t i = 0; i < others.size(); ++i) {
        const NodeRef& other = others[i];
        if (other->visible) {
            move(other, centres[i], rowY);
        } else {
            // Set directly and not through setNodeVisible(); the refresh(true) after the loop
            // covers the repaint and geometry.
            other->visible = true;
            place(other, centres[i], rowY);
            shown.emplace_back(other->object);
        }
    }
    emitSigInsertNode(shown);
    refresh(true);
    scrollTo(others);
}

QPixmap ObjectGraphView::makeDragPixmap() const {
    // The picture shows at most the first 16 objects, while the drag itself carries them all.
    const ObjList items(dragObjs.begin(), dragObjs.begin() + std::min<std::size_t>(16, dragObjs.size()));
    // Takes the same names, flags, margins and icon size as paintItemList() below; if they
    // differed, the list would not fit the pixmap.
    const QSize size = layoutItemList(items, fieldName, typeName, false, font(), margin, margin, iconSize);
    QPixmap pixmap(size);
    pixmap.fill(QColor::fromRgba64(0xC0C0, 0xE0E0, 0xFFFF, 0x8080));
    QPainter painter(&pixmap);
    painter.setFont(font());
    painter.setBackground(palette().window());
    painter.setPen(palette().color(QPalette::Text));
    paintItemList(painter, items, objIconDB, fieldName, typeName, false, margin, margin, iconSize);
    return pixmap;
}

ObjectGraphView::ObjList ObjectGraphView::getDropObjs(const QMimeData& mime) const {
    ObjList objs;
    if (!getFromMimeData(mime, objs)) return {};
    // Runs backwards, so that an erase does not shift the entries still to be checked. i-- > 0
    // also ends cleanly at zero with an unsigned index: three objects are visited as 2, 1, 0.
    for (std::size_t i = objs.size(); i-- > 0;)
        if (!objs[i] || !nodeMap.count(PtrT<Kest::Object>(objs[i]))) objs.erase(objs.begin() + std::ptrdiff_t(i));
    return objs;
}

} // namespace Ko::Kest::GUI
