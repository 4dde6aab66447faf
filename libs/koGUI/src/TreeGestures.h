// What the shared-rows and the owned-rows tree views do alike with the mouse,
// the keys, the selection and drags, written once over the view class V. V
// names the template a friend; its rows are reached through V's handles
// (RowPtr or Row*), so the code reads the same for both.
#pragma once

#include <QtCore/QMimeData>
#include <QtCore/QStringList>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI::detail {

/// Switches the widget's updates off for its life when they were on.
class UpdatesOff {
public:
    explicit UpdatesOff(QWidget& widget) : widget_(widget), wasOn_(widget.updatesEnabled()) {
        if (wasOn_) widget_.setUpdatesEnabled(false);
    }
    ~UpdatesOff() {
        if (wasOn_) widget_.setUpdatesEnabled(true);
    }
    UpdatesOff(const UpdatesOff&) = delete;
    UpdatesOff& operator=(const UpdatesOff&) = delete;

private:
    QWidget& widget_;
    bool wasOn_;
};

template <class V>
struct TreeGestures {
    static void selectRow(V& v, typename V::Row& row) {
        if (!row.isSel()) v.sigSelPending_ = true;
        row.setSel(true);
    }

    static void setSel(V& v, const typename V::Rows& rows) {
        UpdatesOff off(v);
        typename V::Batch batch(v);
        v.clearSel();
        for (const auto& row : rows)
            if (row) v.selectRow(*row);
    }

    static void confirm(V& v) {
        v.onConfirm();
        v.sigConfirm.emit(Ko::SigVoidData());
    }

    static void mousePress(V& v, QMouseEvent& event) {
        if (event.button() == Qt::LeftButton)
            v.pressLeft(event);
        else if (event.button() == Qt::RightButton)
            v.pressRight(event);
    }

    static void pressRight(V& v, QMouseEvent& event) {
        UpdatesOff off(v);
        const auto row = v.findRow(event.pos());
        if (row) v.current_ = v.anchor_ = v.getIter(row);
        if (v.selMode_ != V::SelNone) {
            typename V::Batch batch(v);
            if (!row || !row->isSel()) {
                v.clearSel();
                if (row) v.selectRow(*row);
            }
        }
        v.onRequestContextMenu(row, event.pos());
    }

    static void doubleClick(V& v, QMouseEvent& event) {
        if (event.button() != Qt::LeftButton) return;
        if (v.findRow(event.pos())) v.confirm();
    }

    /// The keys of both views. The owned rows and the shared rows differ in
    /// Ctrl+A without Shift (selectAll) and in how F2 hands the current row
    /// over (edit); each view passes its own.
    template <class SelectAll, class Edit>
    static void keyPress(V& v, QKeyEvent& event, SelectAll&& selectAll, Edit&& edit) {
        const Qt::KeyboardModifiers mods = event.modifiers();
        const bool ctrl = mods & Qt::ControlModifier;
        const auto row = v.current_.getRow();
        switch (event.key()) {
            case Qt::Key_Space:
                if (!ctrl) break;
                if (row) {
                    row->setSel(!row->isSel());
                    v.sigSel.emit(Ko::SigVoidData());
                }
                return;
            case Qt::Key_Plus:
            case Qt::Key_Right:
                if (row) row->open(true);
                return;
            case Qt::Key_Minus:
            case Qt::Key_Left:
                if (row) {
                    if (ctrl)
                        v.closeAllRows(*row);
                    else
                        row->open(false);
                }
                return;
            case Qt::Key_A:
                if (!ctrl) break;
                if (mods & Qt::ShiftModifier)
                    v.clearSel();
                else
                    selectAll();
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (row) v.confirm();
                return;
            case Qt::Key_F2:
                if (row) edit(row);
                return;
            case Qt::Key_Home:
                v.layout();
                v.current_ = v.begin();
                v.moveTail(mods);
                return;
            case Qt::Key_End:
                v.layout();
                v.current_ = v.last();
                v.moveTail(mods);
                return;
            // The layout may have moved current or destroyed its row: the
            // steps start from what it left.
            case Qt::Key_Up: {
                v.layout();
                const auto now = v.current_.getRow();
                if (now && now != v.next({})) --v.current_;
                v.moveTail(mods);
                return;
            }
            case Qt::Key_Down: {
                v.layout();
                const auto now = v.current_.getRow();
                if (now && v.next(now)) ++v.current_;
                v.moveTail(mods);
                return;
            }
            case Qt::Key_PageUp:
                v.pageUp();
                v.moveTail(mods);
                return;
            case Qt::Key_PageDown:
                v.pageDown();
                v.moveTail(mods);
                return;
            default: break;
        }
        v.QAbstractScrollArea::keyPressEvent(&event);
    }

    static void pageDown(V& v) {
        v.layout();
        const auto row = v.current_.getRow();
        if (!row) return;
        const QRect r = v.getRowRowRect(*row);
        const int limit = r.top() + v.viewport()->height() - r.height();
        for (typename V::RowIter it = v.current_; it && v.getRowRowRect(*it).top() < limit; ++it) v.current_ = it;
    }

    static void resize(V& v) {
        v.horizontalScrollBar()->setPageStep(v.viewport()->width());
        v.verticalScrollBar()->setPageStep(v.viewport()->height());
    }

    static void setDragEnabled(V& v, bool enabled, bool intern) {
        v.dragEnabled_ = enabled;
        v.dragIntern_ = intern;
    }

    /// Accepts a drag that offers one of the view's drop formats, once the
    /// view took note of it (entered).
    template <class Entered>
    static void dragEnter(V& v, QDragEnterEvent& event, Entered&& entered) {
        const QMimeData* mime = event.mimeData();
        if (!v.acceptDrops() || v.dropFormats_.empty() || !mime) return;
        const QStringList formats = mime->formats();
        const bool known = std::any_of(formats.begin(), formats.end(),
                                       [&](const QString& f) { return v.dropFormats_.count(f.toStdString()) != 0; });
        if (!known) return;
        entered();
        v.update();
        event.accept();
    }
};

} // namespace Ko::GUI::detail
