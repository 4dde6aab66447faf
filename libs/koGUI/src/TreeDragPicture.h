// The drag picture of the self-painting tree views: up to 16 rows one below
// the other on the drag background, and "…" below them when rows were left
// out.
#pragma once

#include "DragDrop.h"

#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cstddef>

namespace Ko::GUI::detail {

/// size(i) gives row i's picture extent (its width already less the left
/// part not shown); paint(painter, i, y) paints row i at height y and
/// returns the height it took. R, the picture's rectangle, lies at (10, 10).
template <class Size, class Paint>
QPixmap treeDragPicture(size_t numRows, const QFont& font, const QColor& moreColor, QRect& r, Size&& size,
                        Paint&& paint) {
    constexpr size_t maxRows = 16;
    const size_t n = std::min(numRows, maxRows);
    const QString more(QChar(0x2026));
    int width = 0;
    int height = 0;
    for (size_t i = 0; i < n; ++i) {
        const QSize s = size(i);
        width = std::max(width, s.width());
        height += s.height();
    }
    if (numRows > maxRows) {
        const QRect bounds = QFontMetrics(font).boundingRect(more);
        width = std::max(width, bounds.width());
        height += bounds.height();
    }
    QPixmap pixmap(std::max(width, 1), std::max(height, 1));
    pixmap.fill(QColor(dragPictureBackground()));
    {
        QPainter painter(&pixmap);
        painter.setFont(font);
        int y = 0;
        for (size_t i = 0; i < n; ++i) y += paint(painter, i, y);
        if (numRows > maxRows) {
            painter.setPen(moreColor);
            painter.drawText(QRect(0, y, pixmap.width(), pixmap.height() - y), Qt::AlignLeft | Qt::AlignTop, more);
        }
    }
    r = QRect(QPoint(10, 10), pixmap.size());
    return pixmap;
}

} // namespace Ko::GUI::detail
