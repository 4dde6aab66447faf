// In-place editing, dragging rows out and dropping onto, before or after
// rows of the second tree view.
#include <koGUI/V2TreeView.h>

#include "DragDrop.h"
#include "TreeDragPicture.h"
#include "TreeGestures.h"

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI::V2 {

// --- Editing ----------------------------------------------------------------

void TreeView::onEditRowConfirm(Row*, const std::string&) {}

// Moving to another row, or passing null, first commits the text of an editor that is still
// visible, while editedRow_ still names the old row. Null after that only closes the editor.
void TreeView::editRow(Row* row, const std::string& text) {
    if (guiEditRow_.isVisible() && editedRow_) onEditRowConfirm(editedRow_, guiEditRow_.text().toStdString());
    editedRow_ = row;
    if (!row) {
        guiEditRow_.hide();
        return;
    }
    detail::TreeGestures<TreeView>::showEditor(*this, row, text);
}

void TreeView::onGUIEditRowSigConfirm(const Ko::SigVoidData&) {
    if (Row* row = editedRow_) {
        try {
            onEditRowConfirm(row, guiEditRow_.text().toStdString());
        } catch (...) {
            // The editor closes whatever the hook says.
        }
    }
    // The hide moves the focus away, whose handler finds nothing left.
    editedRow_ = nullptr;
    guiEditRow_.hide();
}

// Losing the focus throws the text away: onEditRowConfirm is not called, unlike on the confirm
// signal or a change of row through editRow.
void TreeView::onGUIEditRowSigFocusOutEvent(const GUIEditRow::SigFocusEventData&) {
    guiEditRow_.hide();
    editedRow_ = nullptr;
}

// --- Dragging out -------------------------------------------------------------

QMimeData* TreeView::makeMimeData(const Rows&) { return nullptr; }
// With this default every move ends in IgnoreAction; a subclass that wants drops overrides this
// and onDrop. The row is null over empty space, and the index is size_t(-1) for a drop onto the
// row itself.
bool TreeView::onCanDrop(QDropEvent&, Row*, size_t) { return false; }
void TreeView::onDrop(QDropEvent&, Row*, size_t) {}

void TreeView::setDragEnabled(bool enabled, bool intern) {
    detail::TreeGestures<TreeView>::setDragEnabled(*this, enabled, intern);
}

void TreeView::setDropActions(Qt::DropActions actions, Qt::DropAction def) {
    detail::TreeGestures<TreeView>::setDropActions(*this, actions, def);
}

void TreeView::startDrag() {
    detail::TreeGestures<TreeView>::startDrag(*this, [this](QMimeData* mime, const QPixmap& pixmap, const QPoint& hot) {
        detail::runDragWith(*this, dragIntern_, mime, pixmap, hot, dropActions_, defaultDropAction_);
    });
}

QPixmap TreeView::makeDragPixmap(const Rows& rows, QRect& hot) {
    // Width of the open marker's column, which is left out of the picture: openRect_ starts at 0,
    // so a 16 pixel marker has right() 15 and s is 16. The offset moves the rows left by s and
    // each width shrinks by the same amount.
    const int s = openRect_.right() + 1;
    size_t counted = 0;
    PaintContext ctx;
    ctx.numRows = &counted;
    ctx.offset = QPoint(-s, 0);
    ctx.colors = colors_[0];
    ctx.pixmapClosed = iconBranchClosed_.pixmap(openRect_.size(), QIcon::Normal, QIcon::Off);
    ctx.pixmapOpen = iconBranchOpen_.pixmap(openRect_.size(), QIcon::Normal, QIcon::Off);
    return detail::treeDragPicture(
        rows.size(), font(), colors_[0][1], hot,
        [&](size_t i) {
            const QSize block = rows[i]->onLayout();
            return QSize(block.width() - s, block.height());
        },
        [&](QPainter& painter, size_t i, int y) {
            ctx.painter = &painter;
            ctx.size = QSize(painter.device()->width(), painter.device()->height());
            return rows[i]->paint(QPoint(0, y), ctx).height();
        });
}

// --- Dropping -----------------------------------------------------------------

void TreeView::updateDropAction(QDropEvent& event) { detail::TreeGestures<TreeView>::updateDropAction(*this, event); }

// Turns a drop place into a mark. With three children, index 1 is a line above child 1, index 3 a
// line below child 2, and size_t(-1), being greater than any count, a frame around the row itself.
void TreeView::updateDropIndicator(Row* row, size_t index) {
    const size_t count = row->childRows_.size();
    if (index > count) {
        dropRow_ = row;
        dropIndicator_ = 1;
    } else if (index == count) {
        // A row without children has no last child to draw a line under.
        dropRow_ = count ? row->childRows_.back().get() : row;
        dropIndicator_ = count ? 2 : 1;
    } else {
        dropRow_ = row->childRows_[index].get();
        dropIndicator_ = 0;
    }
    // The hidden root has no line to draw at.
    if (dropRow_ && dropRow_->isHidden()) dropRow_ = nullptr;
}

void TreeView::dragEnterEvent(QDragEnterEvent* event) {
    detail::TreeGestures<TreeView>::dragEnter(*this, *event, [this] { dropIndicatorShown_ = true; });
}

void TreeView::dragMoveEvent(QDragMoveEvent* event) {
    updateDropAction(*event);
    size_t index = 0;
    Row* row = findDropRow(event->pos(), index);
    if (onCanDrop(*event, row, index)) {
        if (row)
            updateDropIndicator(row, index);
        else
            dropRow_ = nullptr;
    } else {
        // A refusal is told through the action; the event itself is accepted below in either case.
        event->setDropAction(Qt::IgnoreAction);
    }
    update();
    event->accept();
}

void TreeView::dragLeaveEvent(QDragLeaveEvent* event) {
    // dropRow_ may stay set, since paintEvent draws the mark only while this flag is up.
    dropIndicatorShown_ = false;
    update();
    event->accept();
}

void TreeView::dropEvent(QDropEvent* event) {
    updateDropAction(*event);
    size_t index = 0;
    Row* row = findDropRow(event->pos(), index);
    // The target is worked out anew from the drop position and onCanDrop is not asked again here,
    // so an override of onDrop has to cope with a null row and with any index findDropRow gives.
    onDrop(*event, row, index);
    dropIndicatorShown_ = false;
    update();
    event->accept();
}

} // namespace Ko::GUI::V2
