/*
 * Lets a tree view run its drags itself, with a picture of the dragged items under the cursor.
 * When the intern flag is set, startDrag gathers the selected draggable indexes, asks the model
 * for their mime data, paints the visible ones into a pixmap and runs the drag; otherwise Qt's own
 * startDrag does the work. The left press position is kept from mousePressEvent, since the hot
 * spot is worked out from it. The painting goes through the view's delegates, so each style option
 * must be filled in as the view would do it, including the place of the cell among the visible
 * columns.
 */
#include <koGUI/V1TreeView.h>

#include <koGUI/Drag.h>

#include <QtCore/QAbstractItemModel>
#include <QtCore/QItemSelectionModel>
#include <QtCore/QMimeData>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QWindow>
#include <QtWidgets/QAbstractItemDelegate>
#include <QtWidgets/QHeaderView>

#include <cmath>
#include <memory>

namespace Ko::GUI::V1 {

TreeView::TreeView(QWidget* parent) : QTreeView(parent) {}

TreeView::~TreeView() = default;

// The intern flag only picks which startDrag runs; whether dragging is possible at all is still up
// to the base class.
void TreeView::setDragEnabled(bool enable, bool intern) {
    dragIntern_ = intern;
    QTreeView::setDragEnabled(enable);
}

void TreeView::mousePressEvent(QMouseEvent* event) {
    // The position is in viewport coordinates, as are the rectangles from visualRect, so startDrag
    // can subtract one from the other.
    if (event->button() == Qt::LeftButton) pressPos_ = event->pos();
    QTreeView::mousePressEvent(event);
}

QModelIndexList TreeView::selectedDraggableIndices() const {
    QModelIndexList indexes = selectedIndexes();
    const QAbstractItemModel* m = model();
    for (auto it = indexes.begin(); it != indexes.end();) {
        if (m->flags(*it) & Qt::ItemIsDragEnabled)
            ++it;
        else
            it = indexes.erase(it);
    }
    return indexes;
}

void TreeView::startDrag(Qt::DropActions supportedActions) {
    if (!dragIntern_) {
        QTreeView::startDrag(supportedActions);
        return;
    }
    const QModelIndexList indexes = selectedDraggableIndices();
    if (indexes.isEmpty()) return;
    // The caller owns what mimeData returns. The unique_ptr frees it on an early return, and
    // release() below gives it up to the drag. A null result means there is nothing to drag.
    std::unique_ptr<QMimeData> mime(model()->mimeData(indexes));
    if (!mime) return;
    QRect r;
    const QPixmap pixmap = renderToPixmap(indexes, r);
    // The view's default action wins if the source supports it, then copy, except in InternalMove
    // mode. If neither fits, IgnoreAction stays as the default.
    Qt::DropAction action = Qt::IgnoreAction;
    if (defaultDropAction() != Qt::IgnoreAction && (supportedActions & defaultDropAction()))
        action = defaultDropAction();
    else if ((supportedActions & Qt::CopyAction) && dragDropMode() != QAbstractItemView::InternalMove)
        action = Qt::CopyAction;
    Drag drag(this);
    drag.setPixmap(pixmap);
    drag.setMimeData(mime.release());
    // Keeps the picture where the items were grabbed: a press at (50, 30) with r starting at (20,
    // 24) gives the hot spot (30, 6).
    drag.setHotSpot(pressPos_ - r.topLeft());
    // The view removes no items after a move: the model's drop does.
    drag.exec(supportedActions, action);
}

// Sets r to the joined rectangle of the items in view, cut to the viewport. The pairs keep their
// uncut rectangles, so a partly scrolled-out item is painted at its full layout and clipped by the
// pixmap. Items out of view are left out of the picture but stay in the mime data.
std::vector<TreeView::ItemViewPaintPair> TreeView::draggablePaintPairs(const QModelIndexList& indexes, QRect& r) const {
    const QRect area = viewport()->rect();
    std::vector<ItemViewPaintPair> pairs;
    r = QRect();
    for (const QModelIndex& index : indexes) {
        const QRect rect = visualRect(index);
        if (!rect.intersects(area)) continue;
        pairs.push_back({rect, index});
        r |= rect;
    }
    r &= area;
    return pairs;
}

QPixmap TreeView::renderToPixmap(const QModelIndexList& indexes, QRect& r) const {
    const std::vector<ItemViewPaintPair> pairs = draggablePaintPairs(indexes, r);
    if (pairs.empty()) return QPixmap();
    // A child widget normally has no window handle of its own, so the top-level window's is used.
    const QWindow* window =
        windowHandle() ? windowHandle() : (this->window() ? this->window()->windowHandle() : nullptr);
    const qreal ratio = window ? window->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels but painted in logical ones: 100 by 20 at a ratio of
    // 1.5 makes 150 by 30 pixels.
    QPixmap pixmap(int(std::lround(r.width() * ratio)), int(std::lround(r.height() * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, and gaps between items that are not adjacent must show
    // through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionViewItem option = viewOptions();
    option.state |= QStyle::State_Selected;
    for (const ItemViewPaintPair& pair : pairs) {
        option.rect = pair.rect.translated(-r.topLeft());
        adjustViewOptionsForIndex(option, pair.index);
        itemDelegate(pair.index)->paint(&painter, option, pair.index);
    }
    return pixmap;
}

void TreeView::adjustViewOptionsForIndex(QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (isExpanded(index)) option.state |= QStyle::State_Open;
    if (model()->hasChildren(index)) option.state |= QStyle::State_Children;
    if (selectionBehavior() & QAbstractItemView::SelectRows) option.showDecorationSelected = true;
    int left = 0;
    int right = header()->count() - 1;
    // A spanned row has just the one cell, so the range shrinks to the visual place of logical
    // column 0.
    if (isFirstColumnSpanned(index.row(), index.parent())) left = right = header()->visualIndex(0);
    // Remains Invalid if the index's column is hidden or outside the range.
    option.viewItemPosition = QStyleOptionViewItem::Invalid;
    for (const LogicalColumn& column : makeLogicalIndices(left, right))
        if (column.logical == index.column()) option.viewItemPosition = column.position;
}

// Takes a range of visual columns and gives its visible ones, in visual order, with their place in
// the row. The nearest visible columns outside the range, before and after, also count as
// neighbours, so an edge of the range is not taken for an edge of the row; -1 stands for no
// neighbour. With the columns 0, 1, 2 in order and the tree in column 0 the result is Beginning,
// Middle, End.
std::vector<TreeView::LogicalColumn> TreeView::makeLogicalIndices(int left, int right) const {
    const QHeaderView& head = *header();
    int before = -1;
    for (int v = left - 1; v >= 0; --v) {
        const int logical = head.logicalIndex(v);
        if (!head.isSectionHidden(logical)) {
            before = logical;
            break;
        }
    }
    std::vector<int> columns;
    int after = -1;
    for (int v = left; v < head.count(); ++v) {
        const int logical = head.logicalIndex(v);
        if (head.isSectionHidden(logical)) continue;
        // Past the range the loop runs on only to find the next visible column.
        if (v > right) {
            after = logical;
            break;
        }
        columns.push_back(logical);
    }
    const int treeColumn = treePosition() < 0 ? 0 : treePosition();
    std::vector<LogicalColumn> result;
    result.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const int c = columns[i];
        const int next = i + 1 < columns.size() ? columns[i + 1] : after;
        const int prev = i > 0 ? columns[i - 1] : before;
        QStyleOptionViewItem::ViewItemPosition pos;
        // The order of these tests matters: with the columns moved to 1, 0, 2, column 1 has
        // nothing before it and column 0 after it, so it is OnlyOne and never reaches the
        // Beginning test.
        if (head.count() == 1 || (next == 0 && prev == -1) || (c == 0 && next == -1))
            pos = QStyleOptionViewItem::OnlyOne;
        else if (c == treeColumn)
            pos = QStyleOptionViewItem::Beginning;
        else if (next == 0)
            pos = QStyleOptionViewItem::End;
        else if (prev == -1)
            pos = QStyleOptionViewItem::Beginning;
        else if (next == -1)
            pos = QStyleOptionViewItem::End;
        else
            pos = QStyleOptionViewItem::Middle;
        result.push_back({c, pos});
    }
    return result;
}

} // namespace Ko::GUI::V1
