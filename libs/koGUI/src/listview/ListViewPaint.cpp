// The list view's colours and painting.
#include <koGUI/AppHelpers.h>
#include <koGUI/ListView.h>

#include <QtGui/QCursor>
#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace Ko::GUI {

// Fills one colour set for each widget state. The order of the groups is fixed by colorsInUse,
// which takes set 0 with focus, set 1 when disabled and set 2 otherwise.
void ListView::setupDefaultPaletteColors() {
    const QPalette pal = palette();
    const QPalette::ColorGroup groups[3] = {QPalette::Active, QPalette::Disabled, QPalette::Inactive};
    for (int g = 0; g < 3; ++g) {
        const QColor base = pal.color(groups[g], QPalette::Base);
        const QColor text = pal.color(groups[g], QPalette::Text);
        colors_[g][0] = base;
        colors_[g][1] = text;
        // Header text and grid are mixed from base and text, so they suit light and dark palettes
        // alike.
        colors_[g][5] = Ko::lerp(base, text, 0.75f);
        colors_[g][6] = Ko::lerp(base, text, 0.15f);
        colors_[g][2] = g == 0 ? QColor(0xCC, 0xE8, 0xFF) : QColor(0xD9, 0xD9, 0xD9);
        colors_[g][3] = QColor(0, 0, 0);
    }
    // The focus frame needs the focus, so only the active set has one.
    colors_[0][4] = QColor(0x99, 0xD1, 0xFF);
}

void ListView::setColorBase(const QColor& color) {
    for (auto& set : colors_) set[0] = color;
}
void ListView::setColorText(const QColor& color) {
    // Entry 3 is set together with the normal text colour, replacing the black that the defaults
    // give it.
    for (auto& set : colors_) set[1] = set[3] = color;
}
void ListView::setColorSel(const QColor& color) { colors_[0][2] = color; }
// Sets 1 and 2 share this colour, so a disabled view and one without focus show their selection
// alike.
void ListView::setColorSelInactive(const QColor& color) { colors_[1][2] = colors_[2][2] = color; }
void ListView::setColorFocus(const QColor& color) {
    for (auto& set : colors_) set[4] = color;
}
void ListView::setColorHeader(const QColor& color) { colors_[0][5] = colors_[2][5] = color; }
void ListView::setColorHeaderDisabled(const QColor& color) { colors_[1][5] = color; }
void ListView::setColorGrid(const QColor& color) {
    for (auto& set : colors_) set[6] = color;
}

void ListView::changeEvent(QEvent* event) {
    // A style change reads the palette again and so replaces colours given through the setters.
    // With an application style sheet in place the present colours are kept.
    if (event->type() == QEvent::StyleChange && qApp->styleSheet().isEmpty()) setupDefaultPaletteColors();
    QWidget::changeEvent(event);
}

// The disabled state is tested before the focus. The result points into colors_, so it belongs to
// the view and shows later colour changes.
const QColor* ListView::colorsInUse() const {
    if (!isEnabled()) return colors_[1];
    return hasFocus() ? colors_[0] : colors_[2];
}

QPoint ListView::cursorInViewport() const { return viewport()->mapFromGlobal(QCursor::pos()); }

// Paints from the first visible row and column on. The offset is the negated scroll position and
// turns content into viewport coordinates; area is the viewport without the headers. The layout
// must be current, since the loops stop at the first row or column beyond the edge and rely on
// rising positions.
void ListView::paintCells(QPainter& painter, const QPoint& offset, const QRect& area, const QColor* colors,
                          int firstCol, size_t firstPos, QPaintEvent* event) {
    const int contentWidth = getSize().width();
    const int vh = viewport()->height();
    const size_t numCols = getNumCols();
    for (size_t p = firstPos; p < order_.size(); ++p) {
        const size_t r = order_[p];
        const Row& row = rows_[r];
        const int top = row.top + offset.y();
        if (top >= vh - 1) break;
        const int h = row.height();
        // The whole row is filled before its cells, so the gaps between the cells are coloured
        // too.
        if (row.sel)
            painter.fillRect(area.left(), top, std::min(contentWidth - area.left(), area.width()), h, colors[2]);
        for (size_t c = size_t(firstCol); c < numCols; ++c) {
            ItemView* view = cells_[r * numCols_ + c];
            if (!view) continue;
            const Column& col = columns_[c];
            const int left = col.left + offset.x();
            if (left > area.right()) break;
            const QRect cell(left, top, col.width, h);
            if (col.sel || view->isSel()) painter.fillRect(cell, colors[2]);
            const QRect inner = cell.adjusted(marginLeft_, marginTop_, -marginRight_, -marginBottom_);
            // Margins can use up a small cell completely; its background is painted, but the item
            // is not asked to draw.
            if (inner.width() < 1 || inner.height() < 1) continue;
            // The item paints as selected while its row or column is; its
            // own selection is given back afterwards.
            const unsigned own = view->getSel();
            writeSel(*view, (row.sel || col.sel || own) ? 1 : 0);
            // The context points to local objects and to the painter of this paint event, so it is
            // valid only during the call.
            ItemView::PaintContext ctx{event, &painter, inner, &area, colors};
            paint(*view, ctx);
            // The value read before is written back as it was, not reduced to 0 or 1.
            writeSel(*view, own);
        }
    }
    // The grid comes after all cells, so neither backgrounds nor items can cover it.
    if (!grid_) return;
    painter.setPen(colors[6]);
    const int contentHeight = getSize().height();
    for (size_t p = firstPos; p < order_.size(); ++p) {
        const Row& row = rows_[order_[p]];
        // The line lies on the first pixel below the row: a row at 20 with height 20, scrolled by
        // 10, has it at 30.
        const int y = row.top + offset.y() + row.height();
        if (y > area.bottom()) break;
        painter.drawLine(area.left(), y, std::min(contentWidth - 1, area.right()), y);
    }
    for (size_t c = size_t(firstCol); c < numCols; ++c) {
        const int x = columns_[c].left + offset.x() + columns_[c].width;
        if (x > area.right()) break;
        painter.drawLine(x, area.top(), x, std::min(contentHeight - 1, area.bottom()));
    }
}

// Must run after paintCells. Rows and columns that are partly scrolled out reach under the
// headers, and the fills here cover those parts.
void ListView::paintHeaders(QPainter& painter, const QPoint& offset, const QRect& area, const QColor* colors,
                            int firstCol, size_t firstPos) {
    const int w0 = getRowHeaderWidth();
    const int h0 = getColHeaderHeight();
    const QSize content = getSize();
    if (colHeadersVisible_) {
        painter.fillRect(w0, 0, area.width(), h0, colors[0]);
        for (size_t c = size_t(firstCol); c < getNumCols(); ++c) {
            const Column& col = columns_[c];
            const int x = col.left + offset.x();
            if (x > area.right()) break;
            if (c == sortCol_ && sortMode_ != SortNone) {
                const QIcon& icon = sortMode_ == SortAscending ? iconSortUp_ : iconSortDown_;
                // The stored rect is relative to its column, so only the horizontal position is
                // added; column headers do not scroll vertically.
                const QRect r = col.sortIconRect.translated(x, 0);
                if (!icon.isNull() && r.right() >= area.left() && r.left() <= area.right()) {
                    const QPixmap pixmap = icon.pixmap(r.size(), QIcon::Normal, QIcon::Off);
                    // The source width cuts the icon at the column's right edge. In a column 10
                    // wide, an icon of 16 starts at -3, so 13 pixels are drawn and end at 10.
                    if (!pixmap.isNull())
                        painter.drawPixmap(r.topLeft(), pixmap,
                                           QRect(0, 0, std::min(16, col.width - col.sortIconRect.left()), 8));
                }
            }
            const QRect textRect = col.headerTextRect.translated(x, 0);
            if (textRect.width() > 0 && textRect.height() > 0) {
                painter.setPen(colors[5]);
                painter.drawText(textRect, col.headerFlags, col.headerText);
            }
        }
        if (grid_) {
            painter.setPen(colors[6]);
            painter.drawLine(w0, colHeaderHeight_, std::min(content.width() - 1, area.right()), colHeaderHeight_);
            for (size_t c = size_t(firstCol); c < getNumCols(); ++c) {
                const int x = columns_[c].left + offset.x() + columns_[c].width;
                if (x > area.right()) break;
                painter.drawLine(x, 0, x, colHeaderHeight_);
            }
        }
    }
    if (rowHeadersVisible_) {
        painter.fillRect(0, h0, w0, area.height(), colors[0]);
        for (size_t p = firstPos; p < order_.size(); ++p) {
            const Row& row = rows_[order_[p]];
            const int y = row.top + offset.y();
            if (y > area.bottom()) break;
            // The row header text moves with the rows vertically and keeps its horizontal place.
            const QRect textRect = row.headerTextRect.translated(0, y);
            if (textRect.width() > 0 && textRect.height() > 0) {
                painter.setPen(colors[5]);
                painter.drawText(textRect, row.headerFlags, row.headerText);
            }
        }
        if (grid_) {
            painter.setPen(colors[6]);
            painter.drawLine(rowHeaderWidth_, h0, rowHeaderWidth_, std::min(content.height() - 1, area.bottom()));
            for (size_t p = firstPos; p < order_.size(); ++p) {
                const Row& row = rows_[order_[p]];
                const int y = row.top + offset.y() + row.height();
                if (y > area.bottom()) break;
                painter.drawLine(0, y, rowHeaderWidth_, y);
            }
        }
    }
    // The corner is painted last, because header texts of partly scrolled rows and columns can
    // reach into it.
    if (colHeadersVisible_ && rowHeadersVisible_) {
        painter.fillRect(0, 0, w0, h0, colors[0]);
        if (grid_) {
            painter.setPen(colors[6]);
            painter.drawLine(0, colHeaderHeight_, rowHeaderWidth_, colHeaderHeight_);
            painter.drawLine(rowHeaderWidth_, 0, rowHeaderWidth_, colHeaderHeight_);
        }
    }
}

void ListView::paintEvent(QPaintEvent* event) {
    // Everything below reads positions and scroll values, so pending layout work has to be done
    // first.
    layout();
    const int w0 = getRowHeaderWidth();
    const int h0 = getColHeaderHeight();
    const QSize vs = viewport()->size();
    // Both corner points belong to the rect, hence the -1.
    const QRect area(QPoint(w0, h0), QPoint(vs.width() - 1, vs.height() - 1));
    const QPoint offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QColor* colors = colorsInUse();
    QPainter painter(viewport());

    // The extra of -1 makes the search look at a column's last pixel. Scrolled by 100 with a row
    // header of 30, the search starts at 130: a column at 110 with width 20 ends at 129 and is
    // skipped, one with width 21 is painted.
    const int firstCol = int(firstColReaching(w0 - offset.x(), -1));
    const size_t firstPos = firstPosReaching(h0 - offset.y(), -1);
    paintCells(painter, offset, area, colors, firstCol, firstPos, event);

    // The focus frame is drawn over the cells but before the headers, which then hide the part
    // that has scrolled under them.
    if (hasFocus() && isValid(current_)) {
        const QRect r = getCellRect(current_).translated(offset);
        if (r.intersects(area)) {
            painter.setPen(colors_[0][4]);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r);
        }
    }
    paintHeaders(painter, offset, area, colors, firstCol, firstPos);

    if ((pointerState_ == 2 && pressCell_.col < getNumCols()) ||
        (pointerState_ == 3 && pressCell_.row < getNumRows())) {
        // The pointer is asked for its present place, so each repaint puts the line where the
        // pointer is now.
        const QPoint cursor = cursorInViewport();
        painter.setPen(colors[1]);
        if (pointerState_ == 2) {
            const Column& col = columns_[pressCell_.col];
            // The new width is the old one plus the way moved in content coordinates. With width
            // 80, a press at 180 and the pointer at 150 in a view scrolled by 50, it is 80 + 200 -
            // 180 = 100. The limit of 0 keeps the line from passing the column's left edge.
            const int w = std::max(0, col.width + cursor.x() - offset.x() - pressPos_.x());
            const int x = col.left + offset.x() + w;
            painter.drawLine(x, 0, x, colHeaderHeight_);
        } else {
            const Row& row = rows_[pressCell_.row];
            const int h = std::max(0, row.height() + cursor.y() - offset.y() - pressPos_.y());
            const int y = row.top + offset.y() + h;
            painter.drawLine(0, y, rowHeaderWidth_, y);
        }
    }
    paintDropIndicator(painter);
    // Painting on the viewport ends before the editor widget is moved, resized or closed.
    painter.end();

    if (editor_.editor) {
        // The editor is a widget of its own and does not scroll with the painted cells, so each
        // paint puts it back over its cell. When the edited item has no valid place in the list
        // any more, the edit is closed.
        if (editItem_ && isValid(editItem_->getIndices())) {
            const Indices cell = editItem_->getIndices();
            editor_.editor->move(getColLeft(cell.col) + offset.x(), getRowTop(cell.row) + offset.y());
            editor_.editor->resize(getColWidth(cell.col), getRowHeight(cell.row));
        } else {
            closeEdit();
        }
    }
}

} // namespace Ko::GUI
