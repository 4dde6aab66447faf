// What the shared-rows and the owned-rows tree views do alike with the mouse,
// the keys, the selection and drags, written once over the view class V. V
// names the template a friend; its rows are reached through V's handles
// (RowPtr or Row*), so the code reads the same for both.
#pragma once

#include "DragDrop.h"

#include <koGUI/UpdatesOff.h>

#include <QtCore/QMimeData>
#include <QtCore/QStringList>
#include <QtGui/QDropEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace Ko::GUI::detail {

/// The row a handle of the views holds: a weak one gives its row while it
/// lives.
template <class R>
R* heldRow(R* row) {
    return row;
}
template <class R>
std::shared_ptr<R> heldRow(const std::weak_ptr<R>& row) {
    return row.lock();
}

using UpdatesOff = Ko::GUI::UpdatesOff;

/// Holds the view's repaint requests for its life (see V::update); the
/// outermost asks for the one repaint they wanted.
template <class V>
class HeldUpdates {
public:
    explicit HeldUpdates(V& view) : view_(view) { ++view_.updateHeld_; }
    ~HeldUpdates() {
        if (--view_.updateHeld_ != 0 || !view_.updateWanted_) return;
        view_.updateWanted_ = false;
        view_.update();
    }
    HeldUpdates(const HeldUpdates&) = delete;
    HeldUpdates& operator=(const HeldUpdates&) = delete;

private:
    V& view_;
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

    /// A move with the left button held: a drag once the press row may be
    /// dragged and the pointer went far enough, else drag-selecting. The
    /// owned rows end the selection's batch before the current row follows
    /// (currentInBatch false), the shared rows after.
    template <bool currentInBatch>
    static void mouseMove(V& v, QMouseEvent& event) {
        if (!(event.buttons() & Qt::LeftButton)) return;
        const QPoint p = event.pos() + QPoint(v.horizontalScrollBar()->value(), v.verticalScrollBar()->value());
        const int length = (v.pressPos_ - p).manhattanLength();
        if (v.dragEnabled_ && heldRow(v.pressRow_)) {
            // Moves that reach the view while its drag runs start no other.
            if (v.pointerState_ != 3 && length >= QApplication::startDragDistance()) {
                if (v.selMode_ != V::SelMulti) v.setSel({heldRow(v.pressRow_)});
                v.pointerState_ = 3;
                v.startDrag();
            }
            return;
        }
        if (v.pointerState_ != 2 && length < QApplication::startDragDistance()) return;
        UpdatesOff off(v);
        const auto row = v.findRow(event.pos());
        if (!row) return;
        {
            typename V::Batch batch(v);
            if (v.selMode_ == V::SelSingle) {
                v.clearSel();
                v.anchor_ = v.getIter(row);
                v.selectRow(*row);
                v.sigSelPending_ = true;
            } else if (v.selMode_ == V::SelMulti) {
                if (event.modifiers() & Qt::ControlModifier) {
                    if (row != v.current_.getRow()) row->setSel(!row->isSel());
                } else {
                    if (v.pointerState_ != 2) v.anchor_ = v.getIter(row);
                    v.clearSel();
                    v.selectRange(v.anchor_, v.getIter(row));
                }
                v.sigSelPending_ = true;
            }
            if (currentInBatch) {
                v.current_ = v.getIter(row);
                v.pointerState_ = 2;
            }
        }
        if (!currentInBatch) {
            v.current_ = v.getIter(row);
            v.pointerState_ = 2;
        }
    }

    /// A left release without a drag or branch toggle in the multiple mode
    /// selects the row alone. The owned rows suspend updates meanwhile.
    template <bool suspendUpdates>
    static void mouseRelease(V& v, QMouseEvent& event) {
        if (event.button() != Qt::LeftButton) return;
        std::optional<UpdatesOff> off;
        if (suspendUpdates) off.emplace(v);
        const auto row = v.findRow(event.pos());
        typename V::Batch batch(v);
        if (v.selMode_ == V::SelMulti && v.pointerState_ == 0) {
            v.clearSel();
            if (row) {
                v.selectRow(*row);
                v.sigSelPending_ = true;
                v.anchor_ = v.current_;
            }
        }
    }

    static void pageDown(V& v) {
        v.layout();
        const auto row = v.current_.getRow();
        if (!row) return;
        const QRect r = v.getRowRowRect(*row);
        const int limit = r.top() + v.viewport()->height() - r.height();
        for (typename V::RowIter it = v.current_; it && v.getRowRowRect(*it).top() < limit; ++it) v.current_ = it;
    }

    /// Scrolls the least that shows r (content coordinates); a rectangle
    /// larger than the viewport shows its bottom and left edges.
    static void scrollTo(V& v, const QRect& r) {
        v.layout();
        QScrollBar& hbar = *v.horizontalScrollBar();
        QScrollBar& vbar = *v.verticalScrollBar();
        const int h = hbar.value();
        const int top = vbar.value();
        const int vw = v.viewport()->width();
        const int vh = v.viewport()->height();
        if (r.top() < top) vbar.setValue(r.top());
        if (r.bottom() > top + vh - 1) vbar.setValue(r.bottom() - vh + 1);
        if (r.right() > h + vw - 1) hbar.setValue(r.right() - vw + 1);
        if (r.left() < h) hbar.setValue(r.left());
    }

    /// The scroll ranges and the vertical single step for a laid-out root
    /// block of the size given.
    static void setScrollRanges(V& v, const QSize& size) {
        const QSize viewportSize = v.viewport()->size();
        v.horizontalScrollBar()->setRange(0, std::max(0, size.width() - viewportSize.width()));
        v.verticalScrollBar()->setRange(0, std::max(0, size.height() - viewportSize.height()));
        if (v.scrollMode_ == V::ScrollPerPixel)
            v.verticalScrollBar()->setSingleStep(1);
        else
            v.verticalScrollBar()->setSingleStep(v.numRows_ ? std::max(0, size.height()) / int(v.numRows_) : 1);
    }

    /// Scrolls the row into view and shows the editor over its text with
    /// the text given, as tall as the editor wants within the viewport.
    template <class Handle>
    static void showEditor(V& v, const Handle& row, const std::string& text) {
        v.layout();
        QRect r = v.getRowRowRect(*row);
        v.scrollTo(r);
        v.guiEditRow_.setText(QString::fromStdString(text));
        v.guiEditRow_.setModified(false);
        v.guiEditRow_.show();
        const int vh = v.viewport()->height();
        r.setLeft(r.left() + row->getTextRect().left());
        r.translate(-v.horizontalScrollBar()->value(), -v.verticalScrollBar()->value());
        r.setRight(v.viewport()->width() - 1);
        r.setHeight(std::min(v.guiEditRow_.height(), vh));
        if (r.top() < 0) r.moveTop(0);
        if (r.bottom() > vh - 1) r.moveBottom(vh - 1);
        v.guiEditRow_.move(r.topLeft());
        v.guiEditRow_.resize(r.size());
        v.guiEditRow_.setFocus();
    }

    static void resize(V& v) {
        v.horizontalScrollBar()->setPageStep(v.viewport()->width());
        v.verticalScrollBar()->setPageStep(v.viewport()->height());
    }

    static void setDragEnabled(V& v, bool enabled, bool intern) {
        v.dragEnabled_ = enabled;
        v.dragIntern_ = intern;
    }

    static void setDropActions(V& v, Qt::DropActions actions, Qt::DropAction def) {
        v.dropActions_ = actions;
        v.defaultDropAction_ = defaultDropActionFor(actions, def);
    }

    /// The drop's action from the keys held, offered as the proposed one
    /// while moving.
    static void updateDropAction(V& v, QDropEvent& event) {
        if (!event.mimeData()) return;
        const Qt::DropAction action = dropActionFor(event.keyboardModifiers(), v.dropActions_, v.defaultDropAction_);
        detail::setDropActions(event, event.type() == QEvent::DragMove ? action : v.defaultDropAction_, action);
    }

    /// Drags the selected rows with their picture; run(mime, picture, hot
    /// spot) runs the drag the view's way. No drop row stays behind.
    template <class Run>
    static void startDrag(V& v, Run&& run) {
        const typename V::Rows rows = v.getSelDraggable();
        QMimeData* mime = v.makeMimeData(rows);
        if (!mime) return;
        QRect hot;
        const QPixmap pixmap = v.makeDragPixmap(rows, hot);
        v.dropRow_ = {};
        run(mime, pixmap, -hot.topLeft());
        v.dropRow_ = {};
    }

    /// Sets up the context of painting the rows into the viewport; the
    /// colours are the view's to give.
    template <class Context>
    /// The paint counts the rows it paints in `painted`; the view's count of
    /// its rows is the layout's, as a paint visits only the rows it shows.
    static void beginPaint(V& v, Context& ctx, size_t& painted, QPainter& painter, QPaintEvent* event) {
        painted = 0;
        ctx.numRows = &painted;
        ctx.event = event;
        ctx.painter = &painter;
        ctx.offset = QPoint(-v.horizontalScrollBar()->value(), -v.verticalScrollBar()->value());
        ctx.size = v.viewport()->size();
        ctx.pixmapClosed = v.iconBranchClosed_.pixmap(v.openRect_.size(), QIcon::Normal, QIcon::Off);
        ctx.pixmapOpen = v.iconBranchOpen_.pixmap(v.openRect_.size(), QIcon::Normal, QIcon::Off);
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

/// Where a drop mark is drawn on its row's selection rectangle.
enum class DropMark { Above, Around, Below };

/// The row frame of the current row or a drop mark: r, the row's selection
/// rectangle in viewport coordinates, is widened to the right edge.
inline void paintRowMark(QPainter& painter, QRect r, const QSize& size, const QColor& color, DropMark mark) {
    r.setRight(size.width() - 1);
    painter.setPen(color);
    painter.setBrush(Qt::NoBrush);
    if (mark == DropMark::Above)
        painter.drawLine(r.topLeft(), r.topRight());
    else if (mark == DropMark::Around)
        painter.drawRect(r);
    else
        painter.drawLine(r.bottomLeft(), r.bottomRight());
}

} // namespace Ko::GUI::detail
