// Dragging out of the list view and dropping onto it.
#include "../DragDrop.h"

#include <koGUI/ListView.h>

#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI {

void ListView::setDragEnabled(bool enabled, bool intern) {
    dragEnabled_ = enabled;
    dragIntern_ = intern;
}

void ListView::setDropActions(Qt::DropActions actions, Qt::DropAction defaultAction) {
    dropActions_ = actions;
    defaultDropAction_ = detail::defaultDropActionFor(actions, defaultAction);
}

void ListView::setDropMode(DropMode mode) {
    dropMode_ = mode;
    if (dropIndicatorShown_ && dropActive_) update();
}

void ListView::setDropIndicatorShown(bool shown) {
    dropIndicatorShown_ = shown;
    // Hiding the indicator needs a repaint as much as showing it, so the new value is not part of
    // the test.
    if (dropActive_) update();
}

QMimeData* ListView::onMakeMimeData() { return funcMakeMimeData_ ? funcMakeMimeData_() : nullptr; }

// Without a function every drop is refused, so a list accepts drops only once funcCanDrop_ is set
// or this method is overridden.
bool ListView::onCanDrop(QDropEvent& event, const Indices& cell, DropType type) {
    return funcCanDrop_ ? funcCanDrop_(event, cell, type) : false;
}

void ListView::onDrop(QDropEvent& event, const Indices& cell, DropType type) {
    if (funcDrop_) funcDrop_(event, cell, type);
}

// ---- dragging out ----

void ListView::startDrag() {
    // No mime data means no drag, which is also the result when no function for making it is set.
    QMimeData* mime = onMakeMimeData();
    if (!mime) return;
    QRect rect;
    const QPixmap image = makeDragPixmap(rect);
    const Qt::DropAction action = detail::proposedDragAction(dropActions_, defaultDropAction_);
    // makeDragPixmap puts the corner of rect at (10, 10), so the offset passed on is (-10, -10).
    // Without a picture rect is empty and the offset is (0, 0).
    detail::runDrag(*this, dragIntern_, mime, image, -rect.topLeft(), action, action);
}

namespace {
// Child widgets usually have no native window of their own, so the search climbs until a parent
// has one. Before any window exists the size is (0, 0), which makes the drag picture null.
QSize screenSizeOf(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget())
        if (const QWindow* window = widget->windowHandle())
            if (const QScreen* screen = window->screen()) return screen->size();
    return QSize(0, 0);
}

/// Sums the sizes up to and including the one that reaches the limit, and
/// caps the sum there.
template <class Size>
int sumUpTo(const std::vector<size_t>& items, int limit, Size size) {
    // With sizes 400, 500 and 300 and a limit of 800 the sum reaches 900 at the second item and
    // 800 is returned; the third is not looked at.
    int sum = 0;
    for (size_t i : items) {
        sum += size(i);
        if (sum >= limit) return limit;
    }
    return sum;
}
} // namespace

QPixmap ListView::makeDragPixmap(QRect& rect) {
    // layout() has to come first: it returns the content size, and the lefts, tops, widths and
    // heights read below are its results. The picture leaves out the headers, hence the
    // subtractions of w0 and h0, and is capped at the screen size.
    const QSize content = layout();
    const QSize screen = screenSizeOf(this);
    const int sw = screen.width();
    const int sh = screen.height();
    const int w0 = getRowHeaderWidth();
    const int h0 = getColHeaderHeight();
    const QColor background = QColor::fromRgba64(detail::dragPictureBackground());
    const QColor* colors = colors_[0];
    rect = QRect();
    auto colWidth = [&](size_t c) { return columns_[c].width; };
    auto rowHeight = [&](size_t r) { return rows_[r].height(); };

    QPixmap image;
    std::vector<size_t> selRows, selCols;
    if (selType_ == SelRows) {
        for (size_t r = 0; r < rows_.size(); ++r)
            if (rows_[r].sel) selRows.push_back(r);
        image = QPixmap(std::min(content.width() - w0, sw), sumUpTo(selRows, sh, rowHeight));
    } else if (selType_ == SelCols) {
        for (size_t c = 0; c < columns_.size(); ++c)
            if (columns_[c].sel) selCols.push_back(c);
        image = QPixmap(sumUpTo(selCols, sw, colWidth), std::min(content.height() - h0, sh));
    } else if (selType_ == SelItems) {
        // The picture is squeezed to the rows and columns that hold at least one selected view.
        // Selected cells (0, 0) and (5, 3) alone give a picture of two rows by two columns, with
        // the other two places left transparent.
        std::vector<bool> colHas(numCols_, false);
        for (size_t r = 0; r < rows_.size(); ++r) {
            bool rowHas = false;
            for (size_t c = 0; c < numCols_; ++c)
                if (const ItemView* view = cells_[r * numCols_ + c]; view && view->isSel()) rowHas = colHas[c] = true;
            if (rowHas) selRows.push_back(r);
        }
        for (size_t c = 0; c < numCols_; ++c)
            if (colHas[c]) selCols.push_back(c);
        image = QPixmap(sumUpTo(selCols, sw, colWidth), sumUpTo(selRows, sh, rowHeight));
    } else {
        return QPixmap();
    }
    // Nothing selected, or no screen size, gives a null pixmap, on which a QPainter cannot work.
    if (image.isNull()) return image;
    image.fill(selType_ == SelItems ? QColor(Qt::transparent) : background);
    const QRect update(QPoint(0, 0), image.size());
    QPainter painter(&image);
    auto paintItem = [&](ItemView& view, int x, int y, size_t r, size_t c) {
        // Column widths and row heights include the margins, so the view gets the cell's rectangle
        // less the margins.
        ItemView::PaintContext ctx{
            nullptr, &painter,
            QRect(x + marginLeft_, y + marginTop_, columns_[c].width - marginLeft_ - marginRight_,
                  rows_[r].height() - marginTop_ - marginBottom_),
            &update, colors};
        paint(view, ctx);
    };

    if (selType_ == SelRows) {
        int y = 0;
        for (size_t r : selRows) {
            if (y >= sh) break;
            for (size_t c = 0; c < numCols_; ++c) {
                ItemView* view = cells_[r * numCols_ + c];
                if (!view) continue;
                const int x = columns_[c].left - w0;
                // Columns lie left to right, so once one starts outside the picture the later ones
                // do as well.
                if (x + marginLeft_ >= image.width()) break;
                paintItem(*view, x, y, r, c);
            }
            y += rows_[r].height();
        }
    } else if (selType_ == SelCols) {
        int x = 0;
        for (size_t c : selCols) {
            if (x >= sw) break;
            // Going by display order makes the tops rise, so the first row below the picture ends
            // the loop. In row number order a sorted list could stop too early.
            for (size_t r : order_) {
                const int y = rows_[r].top - h0;
                if (y >= sh) break;
                if (ItemView* view = cells_[r * numCols_ + c]) paintItem(*view, x, y, r, c);
            }
            x += columns_[c].width;
        }
    } else {
        int y = 0;
        for (size_t r : selRows) {
            if (y >= sh) break;
            int x = 0;
            for (size_t c : selCols) {
                if (x >= sw) break;
                ItemView* view = cells_[r * numCols_ + c];
                if (view && view->isSel()) {
                    // The pixmap was filled transparent in this mode, so each selected cell brings
                    // its own background.
                    painter.fillRect(QRect(x, y, columns_[c].width, rows_[r].height()), background);
                    paintItem(*view, x, y, r, c);
                }
                // x advances past unselected cells too; otherwise the columns of different rows
                // would not line up.
                x += columns_[c].width;
            }
            y += rows_[r].height();
        }
    }
    // The painter must let go of the pixmap before it is returned; its destructor would run only
    // after that.
    painter.end();
    rect = QRect(QPoint(10, 10), image.size());
    return image;
}

// ---- dropping ----

ListView::Indices ListView::findDrop(const QPoint& p, DropType& type) {
    // Turns a viewport point into a cell and a drop type. The scroll offsets lead to content
    // coordinates, and the vertical search yields a display position that order_ translates into a
    // row. A row or column equal to the count means behind the last one, so callers must check
    // before indexing with the result.
    layout();
    type = DropNone;
    const int x = p.x() + horizontalScrollBar()->value();
    const int y = p.y() + verticalScrollBar()->value();
    const size_t numRows = getNumRows();
    const size_t numCols = getNumCols();
    const size_t c = firstColReaching(x, spacing_);
    const size_t pos = firstPosReaching(y, spacing_);
    const size_t r = pos < numRows ? order_[pos] : numRows;
    Indices result{r, c};
    const bool rValid = r < numRows;
    const bool cValid = c < numCols;
    switch (dropMode_) {
        case DropModeOn:
            // With row selection the whole area is a target: below the last row the type is still
            // DropOn, with the row equal to the row count.
            if (rValid || selType_ == SelRows || (selType_ == SelCols && cValid)) type = DropOn;
            return result;
        case DropModeOnOrBetween: {
            if (!rValid || !cValid) return result;
            const int top = rows_[r].top;
            const int h = rows_[r].height();
            const int left = columns_[c].left;
            const int w = columns_[c].width;
            // The middle half of a cell counts as on it. With top 100, height 18 and spacing 2,
            // that is y from 105 to 115. The direction that the selection type does not
            // distinguish passes unchecked.
            const bool onRow =
                selType_ == SelCols || (top + (h + spacing_) / 4 <= y && y <= top + 3 * (h + spacing_) / 4);
            const bool onCol =
                selType_ == SelRows || (left + (w + spacing_) / 4 <= x && x <= left + 3 * (w + spacing_) / 4);
            if (onRow && onCol) {
                type = DropOn;
                return result;
            }
            // A point in the outer quarters is treated as lying between cells.
            [[fallthrough]];
        }
        case DropModeBetween: {
            int dy = 0;
            if (rValid) {
                const int top = rows_[r].top;
                const int h = rows_[r].height();
                // Splits the row at its middle and measures the distance to the nearer edge. With
                // top 100, height 18 and spacing 2 the middle is 109: y = 103 stays at this row
                // with dy = 3, while y = 115 takes the next row in display order with dy = 119 -
                // 115 = 4. Behind the last position the row is numRows.
                if (y > (2 * top + h + spacing_ - 1) / 2) {
                    result.row = pos + 1 < numRows ? order_[pos + 1] : numRows;
                    dy = top + h + spacing_ - y - 1;
                } else {
                    dy = y - top;
                }
            }
            int dx = 0;
            if (cValid) {
                const int left = columns_[c].left;
                const int w = columns_[c].width;
                if (x > (2 * left + w + spacing_ - 1) / 2) {
                    result.col = c + 1;
                    dx = left + w + spacing_ - x - 1;
                } else {
                    dx = x - left;
                }
            }
            // With single cells selectable, the nearer edge decides, and a tie goes to DropAbove.
            if (selType_ == SelItems)
                type = dx < dy ? DropLeft : DropAbove;
            else
                type = selType_ == SelRows ? DropAbove : DropLeft;
            return result;
        }
    }
    return result;
}

void ListView::updateDropAction(QDropEvent& event) {
    if (!event.mimeData()) return;
    const Qt::DropAction action = detail::dropActionFor(event.keyboardModifiers(), dropActions_, defaultDropAction_);
    detail::setDropActions(event, event.type() == QEvent::DragMove ? action : defaultDropAction_, action);
}

void ListView::dragEnterEvent(QDragEnterEvent* event) {
    // An event that is not accepted here brings no further drag moves, so formats are checked
    // once, on entry. One known format among those offered is enough; an empty dropFormats_
    // refuses everything.
    if (!acceptDrops() || dropFormats_.empty() || !event->mimeData()) return;
    const QStringList formats = event->mimeData()->formats();
    const bool known = std::any_of(formats.begin(), formats.end(),
                                   [&](const QString& f) { return dropFormats_.count(f.toStdString()) != 0; });
    if (!known) return;
    dropActive_ = true;
    // State 5 is drag and drop; the auto-scroll handler does nothing in any other state.
    pointerState_ = 5;
    update();
    event->accept();
}

void ListView::dragMoveEvent(QDragMoveEvent* event) {
    // The action is set before onCanDrop, so the handler sees it and may change it. A refusal
    // afterwards overrides it with IgnoreAction, while the event itself is still accepted below.
    updateDropAction(*event);
    dropCell_ = findDrop(event->pos(), dropType_);
    dropActive_ = onCanDrop(*event, dropCell_, dropType_);
    if (!dropActive_) event->setDropAction(Qt::IgnoreAction);
    const int d = QApplication::startDragDistance();
    const QSize vs = viewport()->size();
    const QPoint p = event->pos();
    const bool nearEdge = p.x() < d || p.x() > vs.width() - d || p.y() < d || p.y() > vs.height() - d;
    // The activity check matters: start() on a running timer begins its interval again, and a
    // steady stream of moves could keep it from firing.
    if (nearEdge && !timerAutoScroll_.isActive())
        timerAutoScroll_.start();
    else if (!nearEdge && timerAutoScroll_.isActive())
        timerAutoScroll_.stop();
    update();
    event->accept();
}

void ListView::dragLeaveEvent(QDragLeaveEvent* event) {
    dropActive_ = false;
    timerAutoScroll_.stop();
    pointerState_ = 0;
    update();
    event->accept();
}

void ListView::dropEvent(QDropEvent* event) {
    updateDropAction(*event);
    // The target is worked out again from the drop position and not taken from the last move.
    // onCanDrop is not asked again, and the cell may lie behind the last row or column, so the
    // handler has to check it.
    dropCell_ = findDrop(event->pos(), dropType_);
    onDrop(*event, dropCell_, dropType_);
    dropActive_ = false;
    timerAutoScroll_.stop();
    pointerState_ = 0;
    update();
    event->accept();
}

void ListView::paintDropIndicator(QPainter& painter) {
    if (!dropIndicatorShown_ || !dropActive_) return;
    painter.setPen(colors_[0][1]);
    painter.setBrush(Qt::NoBrush);
    const int sx = horizontalScrollBar()->value();
    const int sy = verticalScrollBar()->value();
    const int w0 = getRowHeaderWidth();
    const int h0 = getColHeaderHeight();
    const QSize vs = viewport()->size();
    const QRect area(w0, h0, vs.width() - w0, vs.height() - h0);
    const QSize content = getSize();
    const bool rValid = dropCell_.row < getNumRows();
    const bool cValid = dropCell_.col < getNumCols();
    switch (dropType_) {
        case DropOn: {
            QRect r;
            if (selType_ == SelItems && rValid && cValid)
                r = getCellRect(dropCell_).translated(-sx, -sy);
            else if (selType_ == SelRows && rValid)
                r = QRect(QPoint(w0, getRowTop(dropCell_.row) - sy),
                          QPoint(vs.width() - 2, getRowBottom(dropCell_.row) - sy));
            else if (selType_ == SelCols && cValid)
                r = QRect(QPoint(getColLeft(dropCell_.col) - sx, h0),
                          QPoint(getColRight(dropCell_.col) - sx, vs.height() - 2));
            // Where no case above applied, r is still null and nothing is drawn. The intersection
            // keeps the frame off the headers.
            if (!r.isNull()) painter.drawRect(r & area);
            break;
        }
        case DropAbove: {
            // The line runs one pixel above the row: top 40 scrolled by 10 gives y = 29. For a
            // drop behind the last row it goes to the end of the content instead.
            const int y = (rValid ? getRowTop(dropCell_.row) - sy : content.height() - sy) - 1;
            if (selType_ == SelItems && cValid)
                painter.drawLine(getColLeft(dropCell_.col) - sx, y, getColRight(dropCell_.col) - sx, y);
            else if (selType_ == SelRows)
                painter.drawLine(w0, y, std::min(content.width(), vs.width()) - 1, y);
            break;
        }
        case DropLeft: {
            const int x = (cValid ? getColLeft(dropCell_.col) - sx : content.width() - sx) - 1;
            if ((selType_ == SelItems || selType_ == SelCols) && rValid)
                painter.drawLine(x, getRowTop(dropCell_.row) - sy, x, getRowBottom(dropCell_.row) - sy);
            break;
        }
        case DropNone: break;
    }
}

void ListView::onQTimerAutoScrollSigTimeout() {
    if (pointerState_ != 5) return;
    const int d = QApplication::startDragDistance();
    const QPoint p = cursorInViewport();
    const QSize vs = viewport()->size();
    QScrollBar* hBar = horizontalScrollBar();
    QScrollBar* vBar = verticalScrollBar();
    // The closer to the edge, the faster: with d = 10, a pointer at x = 3 scrolls 7 single steps
    // per tick. Outside the viewport nothing scrolls, and setValue keeps the value within the
    // bar's range.
    if (p.x() >= 0 && p.x() < d)
        hBar->setValue(hBar->value() - hBar->singleStep() * (d - p.x()));
    else if (p.x() > vs.width() - d && p.x() < vs.width())
        hBar->setValue(hBar->value() + hBar->singleStep() * (p.x() + d - vs.width()));
    if (p.y() >= 0 && p.y() < d)
        vBar->setValue(vBar->value() - vBar->singleStep() * (d - p.y()));
    else if (p.y() > vs.height() - d && p.y() < vs.height())
        vBar->setValue(vBar->value() + vBar->singleStep() * (p.y() + d - vs.height()));
}

} // namespace Ko::GUI
