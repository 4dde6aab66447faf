// The list view's mouse and keyboard.
#include <koGUI/AppHelpers.h>
#include <koGUI/ListView.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI {

// Kinds sent by keyMove: 0 for Up, 1 for Down, 2 for PageUp, 3 for PageDown, 4 for Ctrl+Home and 5
// for Ctrl+End. They go out before the current cell moves, and also when it is already at the end
// and cannot move.
void ListView::emitSigUpdate(int kind) {
    SigUpdateData record;
    record.kind = kind;
    sigUpdate.emit(record);
}

// ---- mouse ----

bool ListView::pressSelect(Qt::KeyboardModifiers modifiers) {
    // Applies a left press to the selection. True means that further movement extends the
    // selection, and pressLeft then enters state 4; false leaves state 0, from which a move may
    // start a drag and a release counts as a click.
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    Batch batch(*this, false);
    const bool currentValid = isValid(current_);
    switch (selMode_) {
        case SelSingle:
            if (control && currentValid && isSel(current_))
                clearSel();
            else
                setSel(current_);
            return false;
        case SelMulti:
            if (shift) {
                // Shift selects from the anchor to the current cell. A missing anchor starts here,
                // and Ctrl in addition keeps what was selected before.
                if (!isValid(anchor_)) anchor_ = current_;
                if (!control) clearSel();
                select(anchor_, current_, true);
                return true;
            }
            if (control) {
                if (currentValid) select(current_, !isSel(current_));
                anchor_ = current_;
                return true;
            }
            if (currentValid && !isSel(current_)) {
                // A press on a selected cell keeps the selection, so that it
                // can be dragged.
                setSel(current_);
                anchor_ = current_;
                return true;
            }
            return false;
        case SelNone: break;
    }
    return false;
}

void ListView::pressLeft(QMouseEvent& event) {
    // The press is stored in content coordinates, so scrolling before the next move or the release
    // does not falsify the distance.
    pressPos_ = event.pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // Values of pointerState_: 0 at rest or pressed without a decision, 1 column header pressed, 2
    // column separator and 3 row separator being dragged, 4 selecting, 5 drag and drop, 6 after a
    // double click.
    pointerState_ = 0;
    Batch batch(*this);
    Element elem;
    pressCell_ = find(event.pos(), elem);
    switch (elem) {
        case ElemColHeader:
            // Another click on the sort column steps its mode on; a different column starts
            // ascending. Sorting can move the current cell out of sight, hence the scroll that
            // follows.
            setSortCol(pressCell_.col, pressCell_.col == sortCol_ ? inc(sortMode_) : SortAscending);
            scrollTo(current_);
            pointerState_ = 1;
            return;
        case ElemColSep: pointerState_ = 2; return;
        case ElemRowSep: pointerState_ = 3; return;
        case ElemRowHeader: return;
        case ElemCell:
        case ElemGap: current_ = pressCell_; break;
        case ElemNone: break;
    }
    if (isValid(pressCell_) && pressSelect(event.modifiers())) pointerState_ = 4;
}

void ListView::pressRight(QMouseEvent& event) {
    const bool wasOn = updatesEnabled();
    if (wasOn) setUpdatesEnabled(false);
    const Indices c = find(event.pos());
    // A right press moves the current cell and the anchor but leaves the selection alone. The menu
    // is requested even when the point hits no valid cell.
    if (isValid(c)) current_ = anchor_ = c;
    requestContextMenu(c, event.pos());
    if (wasOn) setUpdatesEnabled(true);
}

void ListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressLeft(*event);
    else if (event->button() == Qt::RightButton)
        pressRight(*event);
}

void ListView::mouseMoveEvent(QMouseEvent* event) {
    Element elem;
    const Indices c = find(event->pos(), elem);
    // Without the left button this is hovering: the view under the pointer may handle the event,
    // and separators show a resize cursor.
    if (!(event->buttons() & Qt::LeftButton)) {
        if (elem == ElemCell) {
            viewport()->unsetCursor();
            if (ItemView* view = getItemView(c)) handleEvent(*view, *event);
        } else if (elem == ElemRowSep) {
            viewport()->setCursor(makeCursorMoveGridVert());
        } else if (elem == ElemColSep) {
            viewport()->setCursor(makeCursorMoveGridHor());
        } else {
            viewport()->unsetCursor();
        }
        return;
    }
    switch (pointerState_) {
        case 0: {
            if (!isValid(c)) return;
            const QPoint at = event->pos() + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
            // Below the drag distance the state stays 0, so a slightly shaky click is still
            // handled as a click on release.
            if ((pressPos_ - at).manhattanLength() < QApplication::startDragDistance()) return;
            if (dragEnabled_) {
                if (!isValid(pressCell_)) return;
                // Outside SelMulti the pressed cell becomes the whole selection before the drag.
                // In SelMulti the existing selection is what gets dragged. The batch ends with
                // this block, so a sigSel it held back goes out before startDrag().
                if (selMode_ != SelMulti) {
                    Batch batch(*this, false);
                    clearSel();
                    select(pressCell_, true);
                }
                // The state has to be set before the drag begins, because auto-scrolling depends
                // on it while the drag is over this list.
                pointerState_ = 5;
                startDrag();
                return;
            }
            break;
        }
        case 4:
            if (!isValid(c)) return;
            break;
        case 2:
        // Moving a separator just repaints; the new size is set on release.
        case 3: update(); return;
        default: return;
    }
    // The mouse selects.
    {
        Batch batch(*this, false);
        const bool control = event->modifiers() & Qt::ControlModifier;
        if (selMode_ == SelSingle) {
            clearSel();
            anchor_ = c;
            select(c, true);
        } else if (selMode_ == SelMulti && control) {
            // Every newly entered cell is toggled once.
            if (c != current_) select(c, !isSel(c));
        } else if (selMode_ == SelMulti) {
            // The first move out of state 0 sets the anchor, later ones keep it. Clearing before
            // each range lets it shrink: from anchor row 2 down to row 5 and back to row 3 leaves
            // rows 2 and 3.
            if (pointerState_ != 4) anchor_ = c;
            clearSel();
            select(c, anchor_, true);
        }
    }
    // Set last, because the toggling above compares with the previous cell to tell whether a new
    // one was entered.
    current_ = c;
    pointerState_ = 4;
}

void ListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Joins the clearing and the new selection into one sigSel.
        Batch batch(*this);
        const Indices c = find(event->pos());
        const QPoint cursor = cursorInViewport();
        switch (pointerState_) {
            case 0:
                // A click in a multiple selection keeps only the clicked cell;
                // on empty space it clears the selection.
                if (selMode_ == SelMulti) {
                    clearSel();
                    if (isValid(c)) {
                        select(c, true);
                        anchor_ = current_;
                    }
                }
                break;
            case 2:
                // The column may have been removed since the press, hence the check. Width 80,
                // pressed at 100 and released at 130, becomes 110; released at 10 it would be -10
                // and is raised to 0, since a negative value would switch to automatic width.
                if (pressCell_.col < getNumCols())
                    setColWidth(pressCell_.col, std::max(0, getColWidth(pressCell_.col) + cursor.x() +
                                                                horizontalScrollBar()->value() - pressPos_.x()));
                break;
            case 3:
                if (pressCell_.row < getNumRows())
                    setRowHeight(pressCell_.row, std::max(0, getRowHeight(pressCell_.row) + cursor.y() +
                                                                 verticalScrollBar()->value() - pressPos_.y()));
                break;
            default: break;
        }
    }
    pointerState_ = 0;
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    Element elem;
    const Indices c = find(event->pos(), elem);
    switch (elem) {
        case ElemCell:
        case ElemGap: {
            current_ = c;
            ItemView* view = getItemView(c);
            // The view gets the event first; if it handles it, neither an edit nor a confirmation
            // follows. Otherwise confirm() steps in where edit() opened no editor.
            if (view && handleEvent(*view, *event)) break;
            edit(c);
            if (!editor_.editor) confirm();
            break;
        }
        case ElemRowSep: setRowHeight(c.row, -1); break;
        case ElemColSep: setColWidth(c.col, -1); break;
        default: break;
    }
    // The release that follows a double click finds no case for state 6. Left at 0, it would
    // reduce a multiple selection.
    pointerState_ = 6;
}

// ---- keyboard ----

void ListView::keySpace(Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool control = modifiers & Qt::ControlModifier;
    closeEdit();
    Batch batch(*this, false);
    switch (selMode_) {
        case SelSingle:
            anchor_ = current_;
            if (control && isSel(current_))
                clearSel();
            else
                select(current_, true);
            break;
        case SelMulti:
            if (shift) {
                // As Shift with a press or a navigation key.
                if (!isValid(anchor_)) anchor_ = current_;
                if (!control) clearSel();
                select(anchor_, current_, true);
            } else {
                anchor_ = current_;
                // Plain Space selects the cell and adds it to the selection. With Ctrl it toggles:
                // a selected cell gives false, an unselected one true.
                select(current_, !(control && isSel(current_)));
            }
            break;
        case SelNone: break;
    }
}

bool ListView::keySelectAll(Qt::KeyboardModifiers modifiers) {
    const bool shift = modifiers & Qt::ShiftModifier;
    // Ctrl+A selects all and needs SelMulti; Ctrl+Shift+A deselects all in any mode.
    if (!(modifiers & Qt::ControlModifier) || !(shift || selMode_ == SelMulti)) return false;
    if (getNumRows() == 0 || getNumCols() == 0) return false;
    layout();
    // The range runs between the first and last rows as displayed, so in a sorted list it still
    // covers every row.
    select(order_.front(), 0, order_.back(), getNumCols() - 1, !shift);
    return true;
}

void ListView::keyMove(QKeyEvent& event) {
    const bool control = event.modifiers() & Qt::ControlModifier;
    closeEdit();
    layout();
    const size_t numRows = getNumRows();
    const size_t numCols = getNumCols();
    if (!isValid(current_)) {
        // Without a valid current cell the key just leads to the first displayed cell. In a list
        // without rows or columns that is invalid too, and the method ends at the check after the
        // switch.
        current_ = numRows ? Indices{order_.front(), 0} : Indices{0, 0};
    } else {
        // Vertical movement goes by display position, while current_ holds a row number; rowPos_
        // and order_ translate between the two.
        const size_t pos = rowPos_[current_.row];
        switch (event.key()) {
            case Qt::Key_Home:
                if (control) {
                    emitSigUpdate(4);
                    current_ = {order_.front(), 0};
                } else {
                    current_.col = 0;
                }
                break;
            case Qt::Key_End:
                if (control) {
                    emitSigUpdate(5);
                    current_ = {order_.back(), numCols - 1};
                } else {
                    current_.col = numCols - 1;
                }
                break;
            case Qt::Key_Left:
                if (current_.col > 0) --current_.col;
                break;
            case Qt::Key_Right:
                if (current_.col + 1 < numCols) ++current_.col;
                break;
            case Qt::Key_Up:
                emitSigUpdate(0);
                if (pos > 0) current_.row = order_[pos - 1];
                break;
            case Qt::Key_Down:
                emitSigUpdate(1);
                if (pos + 1 < numRows) current_.row = order_[pos + 1];
                break;
            case Qt::Key_PageUp: {
                emitSigUpdate(2);
                const int h = getRowHeight(current_.row);
                const int t = getRowTop(current_.row);
                const int v = viewport()->height() - getColHeaderHeight();
                // Walks up in display order and keeps the last row reached before the limit, which
                // lies about one visible height above and leaves some overlap between pages. v is
                // the height below the column headers.
                for (size_t p = pos; p-- > 0;) {
                    if (getRowBottom(order_[p]) <= t + 2 * h - v - 1) break;
                    current_.row = order_[p];
                }
                break;
            }
            case Qt::Key_PageDown: {
                emitSigUpdate(3);
                const int h = getRowHeight(current_.row);
                const int t = getRowTop(current_.row);
                const int v = viewport()->height() - getColHeaderHeight();
                // With rows of 20, a visible height of 100 and the current top at 200, the limit
                // is 200 - 20 + 100 = 280: the walk accepts tops 220, 240 and 260 and stops at
                // 280.
                for (size_t p = pos; p < numRows; ++p) {
                    if (getRowTop(order_[p]) >= t - h + v) break;
                    current_.row = order_[p];
                }
                break;
            }
            default: break;
        }
    }
    if (!isValid(current_)) return;
    // Started after the sigUpdate emits, so it covers just the scrolling and the selection change
    // below.
    Batch batch(*this);
    scrollTo(current_);
    const bool shift = event.modifiers() & Qt::ShiftModifier;
    if (selMode_ == SelSingle) {
        anchor_ = current_;
        clearSel();
        select(anchor_, true);
    } else if (selMode_ == SelMulti && !control) {
        clearSel();
        if (shift) {
            select(anchor_, current_, true);
        } else {
            anchor_ = current_;
            select(anchor_, true);
        }
    }
}

void ListView::keyPressEvent(QKeyEvent* event) {
    // The current view sees each key first and can keep it from the list by handling it.
    if (ItemView* view = getCurrent())
        if (handleEvent(*view, *event)) return;
    switch (event->key()) {
        case Qt::Key_Space:
            if (isValid(current_)) keySpace(event->modifiers());
            return;
        case Qt::Key_A:
            if (keySelectAll(event->modifiers())) return;
            keyMove(*event);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (isValid(current_)) confirm();
            return;
        case Qt::Key_F2:
            if (isValid(current_)) edit(current_);
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: keyMove(*event); return;
        default: QAbstractScrollArea::keyPressEvent(event);
    }
}

} // namespace Ko::GUI
