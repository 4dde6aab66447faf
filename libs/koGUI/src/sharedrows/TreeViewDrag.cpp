// Dragging rows out of the tree view and dropping onto, before, after or
// into rows.
#include <koGUI/TreeView.h>

#include "DragDrop.h"
#include "TreeDragPicture.h"
#include "TreeGestures.h"
#include "TreeOrder.h"

#include <QtCore/QMimeData>
#include <QtGui/QCursor>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI {

// These defaults supply no drag data and refuse every drop, so a view takes part in dragging only
// once it gives its own answers.
QMimeData* TreeView::makeMimeData(const Rows&) { return nullptr; }
bool TreeView::onCanDrop(QDropEvent&, const RowPtr&, size_t) { return false; }
void TreeView::onDrop(QDropEvent&, const RowPtr&, size_t) {}

void TreeView::setDragEnabled(bool enabled, bool intern) {
    detail::TreeGestures<TreeView>::setDragEnabled(*this, enabled, intern);
}

void TreeView::setDropActions(Qt::DropActions actions, Qt::DropAction def) {
    detail::TreeGestures<TreeView>::setDropActions(*this, actions, def);
}

// The result has two forms. With index size_t(-1) the drop is onto the returned row, or onto no
// row if the handle is empty. Otherwise the returned row is the parent and index the place among
// its children: for a row at index 2, dropping before it gives 2 and after it gives 3.
TreeView::RowPtr TreeView::findDropRow(const QPoint& pos, size_t& index, Element& elem) {
    index = size_t(-1);
    QPoint local;
    RowPtr row = findRow(pos, local, elem);
    if (!row) return {};
    // The open mark of a closed row counts as onto at any height, which dragMoveEvent() needs in
    // order to start the automatic opening.
    if (elem == ElemOpen && !row->isOpen()) return row;
    const int h = row->getRowRect().height();
    switch (detail::dropQuarter(local.y(), h)) {
        case detail::DropQuarter::Onto: return row;
        case detail::DropQuarter::Before: index = row->getIndex(); return row->getParent();
        case detail::DropQuarter::After:
            // A rectangle taller than the row's own line means that children show beneath it. The
            // place just below the line is then before the first child, so the drop goes into this
            // row at index 0.
            if (row->getRect().height() > h) {
                index = 0;
                return row;
            }
            index = row->getIndex() + 1;
            return row->getParent();
    }
    return row;
}

TreeView::RowPtr TreeView::findDropRow(const QPoint& pos, size_t& index) {
    Element elem;
    return findDropRow(pos, index, elem);
}

// Needs a row, as its children are read at once. With three children, index 1 marks child 1 with
// state 1 (line above), index 3 marks the last child with state 3 (line below), and size_t(-1),
// larger than any child count, frames the row with state 2.
void TreeView::updateDropIndicator(const RowPtr& row, size_t index) {
    const auto& children = row->getChildRows();
    if (index > children.size()) {
        dropRow_ = row;
        dropIndicator_ = 2;
    } else if (index == children.size()) {
        if (children.empty()) {
            // Nothing to draw a line below: frame the row itself.
            dropRow_ = row;
            dropIndicator_ = 2;
        } else {
            dropRow_ = children.back();
            dropIndicator_ = 3;
        }
    } else {
        dropRow_ = children[index];
        dropIndicator_ = 1;
    }
}

void TreeView::updateDropAction(QDropEvent& event) { detail::TreeGestures<TreeView>::updateDropAction(*this, event); }

void TreeView::dragEnterEvent(QDragEnterEvent* event) {
    // State 3 means a drag is over the view; the scroll timer does nothing in any other state.
    // Leaving and dropping set it back to 0.
    detail::TreeGestures<TreeView>::dragEnter(*this, *event, [this] { pointerState_ = 3; });
}

void TreeView::dragMoveEvent(QDragMoveEvent* event) {
    // Comes first so that onCanDrop() sees the updated action, and so that the IgnoreAction set on
    // refusal is not overwritten.
    updateDropAction(*event);
    size_t index = 0;
    Element elem = ElemNone;
    RowPtr row = findDropRow(event->pos(), index, elem);
    if (onCanDrop(*event, row, index)) {
        if (row) {
            updateDropIndicator(row, index);
        } else {
            dropRow_.reset();
            dropIndicator_ = 0;
        }
    } else {
        dropIndicator_ = 0;
        event->setDropAction(Qt::IgnoreAction);
    }

    const int d = QApplication::startDragDistance();
    // True near an edge, but only if the bar can still move that way. With a drag distance of 10
    // and an extent of 200, the zones are below 10 and above 190.
    auto wanted = [&](const QScrollBar& bar, int p, int extent) {
        return bar.isVisible() &&
               ((p < d && bar.value() > bar.minimum()) || (p > extent - d && bar.value() < bar.maximum()));
    };
    const QPoint p = event->pos();
    const bool scroll = wanted(*horizontalScrollBar(), p.x(), viewport()->width()) ||
                        wanted(*verticalScrollBar(), p.y(), viewport()->height());
    if (scroll && !timerAutoScroll_.isActive())
        timerAutoScroll_.start();
    else if (!scroll && timerAutoScroll_.isActive())
        timerAutoScroll_.stop();

    // Not while scrolling, because the rows then move under the pointer and it would not rest on
    // one of them.
    if (!timerAutoScroll_.isActive() && row && elem == ElemOpen && index == size_t(-1) && !row->isOpen() &&
        row->hasNonHiddenChildRows()) {
        startAutoOpen(row);
    } else if (timerAutoOpen_.isActive()) {
        timerAutoOpen_.stop();
        autoOpenRow_.reset();
        update();
    }
    update();
    event->accept();
}

void TreeView::dragLeaveEvent(QDragLeaveEvent* event) {
    dropIndicator_ = 0;
    timerAutoScroll_.stop();
    stopAutoOpen();
    pointerState_ = 0;
    update();
    event->accept();
}

void TreeView::dropEvent(QDropEvent* event) {
    updateDropAction(*event);
    size_t index = 0;
    RowPtr row = findDropRow(event->pos(), index);
    // Runs while the drag state is still set. The clearing that follows has to be done here as
    // well, since Qt sends no leave event after a drop.
    onDrop(*event, row, index);
    timerAutoScroll_.stop();
    stopAutoOpen();
    dropIndicator_ = 0;
    pointerState_ = 0;
    update();
    event->accept();
}

void TreeView::onQTimerAutoScrollSigTimeout() {
    if (pointerState_ != 3) return;
    // A timer tick brings no event, so the pointer is asked for directly. This lets scrolling go
    // on while the mouse is held still.
    const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
    const int d = QApplication::startDragDistance();
    auto step = [&](QScrollBar& bar, int q, int extent) {
        // The closer to the edge, the faster: with d = 10, q = 2 moves 8 single steps back, and
        // with an extent of 200, q = 197 moves 7 forward. Outside the viewport nothing moves, and
        // setValue() keeps the bar within its range.
        if (q >= 0 && q < d)
            bar.setValue(bar.value() - bar.singleStep() * (d - q));
        else if (q > extent - d && q < extent)
            bar.setValue(bar.value() + bar.singleStep() * (q - (extent - d)));
    };
    step(*horizontalScrollBar(), p.x(), viewport()->width());
    step(*verticalScrollBar(), p.y(), viewport()->height());
}

void TreeView::startAutoOpen(const RowPtr& row) {
    // Moves over the same row leave the running timer alone, otherwise each small movement would
    // restart the wait. Another row stops it and begins a new one.
    if (row != autoOpenRow_.lock()) stopAutoOpen();
    if (timerAutoOpen_.isActive()) return;
    autoOpenRow_ = row;
    timerAutoOpen_.start();
    update();
}

void TreeView::stopAutoOpen() {
    if (!timerAutoOpen_.isActive()) return;
    timerAutoOpen_.stop();
    autoOpenRow_.reset();
    update();
}

void TreeView::onQTimerAutoOpenSigTimeout() {
    // The row is held weakly and may have been deleted during the wait. Stopping afterwards makes
    // the repeating timer act once per wait.
    if (RowPtr row = autoOpenRow_.lock()) row->open(true);
    stopAutoOpen();
}

// --- Dragging out -------------------------------------------------------------

void TreeView::startDrag() {
    detail::TreeGestures<TreeView>::startDrag(*this, [this](QMimeData* mime, const QPixmap& pixmap, const QPoint& hot) {
        const Qt::DropAction action = detail::proposedDragAction(dropActions_, defaultDropAction_);
        detail::runDrag(*this, dragIntern_, mime, pixmap, hot, action, defaultDropAction_);
    });
}

QPixmap TreeView::makeDragPixmap(const Rows& rows, QRect& hot) {
    size_t counted = 0;
    PaintContext ctx;
    ctx.numRows = &counted;
    // Shifts the painting left by the width of the open mark, which the picture leaves out. The
    // sizes below are reduced to match: a row 216 wide with a mark of 16 takes 200.
    ctx.offset = QPoint(-openRect_.width(), 0);
    ctx.colors = colors_[0];
    return detail::treeDragPicture(
        rows.size(), font(), colors_[0].text, hot,
        [&](size_t i) {
            // Brings the row's rectangles up to date before its size is read, as a dragged row may
            // sit in a closed parent.
            rows[i]->onLayout();
            return QSize(rows[i]->getRowRect().width() - openRect_.width(), rows[i]->getRowRect().height());
        },
        [&](QPainter& painter, size_t i, int y) {
            // The painter exists only once the picture has been sized, so these fields are filled
            // in here. The returned height belongs to the row just painted.
            ctx.painter = &painter;
            ctx.size = QSize(painter.device()->width(), painter.device()->height());
            return rows[i]->paint(QPoint(0, y), ctx).height();
        });
}

} // namespace Ko::GUI
