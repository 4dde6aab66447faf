// The list view's selection, confirm, context menu and in-place editing.
#include <koGUI/AppHelpers.h>
#include <koGUI/ListView.h>

#include <QtCore/QDebug>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>

namespace Ko::GUI {

// ---- selection ----

bool ListView::isSel(size_t row, size_t col) const {
    if (rows_[row].sel || columns_[col].sel) return true;
    const ItemView* view = getItemView(row, col);
    return view && view->isSel();
}

// What gets marked depends on selType_: the item view, the row or the column. Rows and columns
// keep a countSel() number rather than a plain flag, from which getSelRows and getSelCols rebuild
// the order of selection. A row or column already in the wanted state keeps its old number and
// sends no signal.
void ListView::select(size_t row, size_t col, bool sel) {
    if (!isValid({row, col})) return;
    Batch batch(*this, false);
    switch (selType_) {
        case SelItems:
            if (ItemView* view = getItemView(row, col)) ItemViewManager::setSel(*view, sel ? 1 : 0);
            break;
        case SelRows:
            if ((rows_[row].sel != 0) != sel) {
                rows_[row].sel = sel ? countSel() : 0;
                emitSigSel();
            }
            break;
        case SelCols:
            if ((columns_[col].sel != 0) != sel) {
                columns_[col].sel = sel ? countSel() : 0;
                emitSigSel();
            }
            break;
    }
    update();
}

// Selects the block between two corners, both included. Rows run in display order, so row1 and
// row2 are turned into positions with rowPos_ and back into rows with order_. The walk starts at
// the first corner, so new numbers are given in that direction: positions 5 to 2 are visited as 5,
// 4, 3, 2.
void ListView::select(size_t row1, size_t col1, size_t row2, size_t col2, bool sel) {
    if (!isValid({row1, col1}) || !isValid({row2, col2})) return;
    layout(); // the display order covers every row
    Batch batch(*this, false);
    const size_t p1 = rowPos_[row1];
    const size_t p2 = rowPos_[row2];
    const long pStep = p1 <= p2 ? 1 : -1;
    const long cStep = col1 <= col2 ? 1 : -1;
    bool changed = false;
    switch (selType_) {
        case SelRows:
            // The end test comes after the work, so the last position is included and a downward
            // walk to 0 leaves before the unsigned p could wrap.
            for (size_t p = p1;; p = size_t(long(p) + pStep)) {
                Row& row = rows_[order_[p]];
                if ((row.sel != 0) != sel) {
                    row.sel = sel ? countSel() : 0;
                    changed = true;
                }
                if (p == p2) break;
            }
            break;
        case SelCols:
            for (size_t c = col1;; c = size_t(long(c) + cStep)) {
                if ((columns_[c].sel != 0) != sel) {
                    columns_[c].sel = sel ? countSel() : 0;
                    changed = true;
                }
                if (c == col2) break;
            }
            break;
        case SelItems:
            for (size_t p = p1;; p = size_t(long(p) + pStep)) {
                for (size_t c = col1;; c = size_t(long(c) + cStep)) {
                    ItemView* view = getItemView(order_[p], c);
                    if (view && view->isSel() != sel) {
                        writeSel(*view, sel ? 1 : 0);
                        changed = true;
                    }
                    if (c == col2) break;
                }
                if (p == p2) break;
            }
            break;
    }
    if (changed) {
        update();
        emitSigSel();
    }
}

// Makes one cell, row or column the whole selection. The comparison is between numbers, not just
// on and off, so a target that stays selected under another number still counts as a change. In
// SelItems mode a cell without an item view leaves nothing selected.
void ListView::setSel(size_t row, size_t col) {
    if (!isValid({row, col})) return;
    Batch batch(*this, false);
    selCount_ = 0;
    bool changed = false;
    auto write = [&](unsigned& field, unsigned value) {
        changed = changed || field != value;
        field = value;
    };
    ItemView* target = selType_ == SelItems ? getItemView(row, col) : nullptr;
    for (const RefItemView& ref : getItemViews()) {
        unsigned s = ref.view->getSel();
        write(s, ref.view == target ? countSel() : 0);
        writeSel(*ref.view, s);
    }
    for (size_t r = 0; r < rows_.size(); ++r) write(rows_[r].sel, selType_ == SelRows && r == row ? countSel() : 0);
    for (size_t c = 0; c < columns_.size(); ++c)
        write(columns_[c].sel, selType_ == SelCols && c == col ? countSel() : 0);
    if (changed) {
        update();
        emitSigSel();
    }
}

// Clears all three kinds of selection whatever selType_ is, so no mark from another mode stays
// behind. Clearing an empty selection neither repaints nor signals.
void ListView::clearSel() {
    bool changed = false;
    for (const RefItemView& ref : getItemViews())
        if (ref.view->isSel()) {
            writeSel(*ref.view, 0);
            changed = true;
        }
    for (Row& row : rows_) {
        changed = changed || row.sel != 0;
        row.sel = 0;
    }
    for (Column& col : columns_) {
        changed = changed || col.sel != 0;
        col.sel = 0;
    }
    selCount_ = 0;
    if (changed) {
        update();
        emitSigSel();
    }
}

std::vector<ListView::Indices> ListView::getSelItems() const {
    std::vector<Indices> cells;
    // cells_ is stored row by row: with numCols_ 4, entry 9 is row 2, column 1. Only the views'
    // own marks count, so cells covered just by a selected row or column are not listed.
    for (size_t i = 0; i < cells_.size(); ++i)
        if (cells_[i] && cells_[i]->isSel()) cells.push_back({i / numCols_, i % numCols_});
    std::stable_sort(cells.begin(), cells.end(), [&](const Indices& a, const Indices& b) {
        return getItemView(a)->getSel() < getItemView(b)->getSel();
    });
    return cells;
}

namespace {
template <class Recs>
std::vector<size_t> selectedInOrder(const Recs& recs) {
    std::vector<size_t> result;
    for (size_t i = 0; i < recs.size(); ++i)
        if (recs[i].sel) result.push_back(i);
    // Zero means not selected and the rest sort by number: marks {0, 3, 1} give the indices {2,
    // 1}.
    std::stable_sort(result.begin(), result.end(), [&](size_t a, size_t b) { return recs[a].sel < recs[b].sel; });
    return result;
}
} // namespace

std::vector<size_t> ListView::getSelRows() const { return selectedInOrder(rows_); }
std::vector<size_t> ListView::getSelCols() const { return selectedInOrder(columns_); }

// ---- confirm and context menu ----

void ListView::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

void ListView::onRequestContextMenu(const Indices&, const QPoint&) {}

// A request on a cell that is already selected keeps the whole selection, so a menu can act on all
// of it. On another cell the selection is replaced, and on an invalid one it is emptied. The inner
// scope ends the batch before the hook and the signal run.
void ListView::requestContextMenu(const Indices& cell, const QPoint& pos) {
    if (selMode_ != SelNone) {
        Batch batch(*this, false);
        if (!isValid(cell) || !isSel(cell)) {
            clearSel();
            if (isValid(cell)) select(cell, true);
        }
    }
    onRequestContextMenu(cell, pos);
    SigRequestContextMenuData request;
    request.indices = cell;
    request.pos = pos;
    sigRequestContextMenu.emit(request);
}

void ListView::requestContextMenu(const Indices& cell) {
    QPoint pos;
    if (isValid(cell)) {
        // Scroll first: the scroll bar values read next turn content coordinates into viewport
        // ones, so a centre at 500 with the bar at 420 gives 80.
        scrollTo(cell);
        pos = getCellRect(cell).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value()).center();
    } else {
        pos = cursorInViewport();
        if (!viewport()->rect().contains(pos)) pos = viewport()->rect().center();
    }
    requestContextMenu(cell, pos);
}

// ---- editing ----

void ListView::edit(size_t row, size_t col) {
    // An open editor is closed before the new cell is checked, so asking for an invalid cell just
    // ends the current edit.
    closeEdit();
    if (!isValid({row, col})) return;
    ItemView* view = getItemView(row, col);
    if (!view) return;
    editor_ = makeEditor(*view);
    QWidget* widget = editor_.editor;
    if (!widget) return;
    layout();
    // The move is relative to the parent and setParent hides the widget, so both move and show
    // have to follow it.
    widget->setParent(viewport());
    widget->move(getColLeft(col) - horizontalScrollBar()->value(), getRowTop(row) - verticalScrollBar()->value());
    widget->resize(getColWidth(col), getRowHeight(row));
    widget->show();
    qDebug() << "_refQEdit->canFocus():" << (widget->focusPolicy() != Qt::NoFocus);
    setFocusIn(*widget);
    // The filter sits on the application because focus and keys may go to a child of the editor,
    // which a filter on the editor alone would not see.
    QCoreApplication::instance()->installEventFilter(&editorEventFilter_);
    editItem_ = view;
}

void ListView::closeEdit() {
    if (!editor_.editor) return;
    ItemView::RefEditor taken = std::move(editor_);
    QCoreApplication::instance()->removeEventFilter(&editorEventFilter_);
    QWidget* widget = taken.editor;
    QWidget* focus = QApplication::focusWidget();
    // The list takes the focus back only when it is inside the editor; if it has gone to another
    // widget, it stays there. This has to be asked before the widget is detached.
    if (focus && (focus == widget || widget->isAncestorOf(focus))) setFocus();
    widget->setParent(nullptr);
    taken.reset();
    editItem_ = nullptr;
}

bool ListView::onQEditEvent(QObject* obj, QEvent* event) {
    QWidget* editor = editor_.editor;
    if (!editor) {
        QCoreApplication::instance()->removeEventFilter(&editorEventFilter_);
        return false;
    }
    if (!obj || !obj->isWidgetType()) return false;
    QWidget* widget = static_cast<QWidget*>(obj);
    if (widget != editor && !editor->isAncestorOf(widget)) return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // Text editors keep these keys.
        if (QTextEdit::staticMetaObject.cast(obj) || QPlainTextEdit::staticMetaObject.cast(obj)) return false;
        // These keys end the edit, and returning true stops the event here, so Tab does not also
        // move the focus on.
        closeEdit();
        setFocus();
        return true;
    }
    if (event->type() == QEvent::FocusOut) {
        QWidget* focus = QApplication::focusWidget();
        // Focus that moves between the editor's own parts does not end the edit. When it does
        // leave, the zero timer has the list as its context and is dropped if the list dies first.
        if (focus && (focus == editor || editor->isAncestorOf(focus))) return false;
        // After the event that took the focus away.
        QTimer::singleShot(0, this, [this] { closeEdit(); });
    }
    return false;
}

} // namespace Ko::GUI
