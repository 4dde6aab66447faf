// The line of a row as the shared-rows and the owned-rows tree views measure
// and paint it: the branch indicator's place, the icon and the text, the
// text centred in the line's height.
#pragma once

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFontMetrics>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Ko::GUI::detail {

/// The first of a row's children whose block reaches down to `top` (block
/// coordinates of the row): the children's blocks lie one below the other,
/// so those before it all end above `top` and a paint of the rows from
/// `top` down passes them over, as it passes over those that start below
/// its area. `block(child)` is a child's block, or null while the child
/// waits for its layout (it is painted then).
template <class Children, class Block>
size_t firstChildReaching(const Children& children, int top, Block block) {
    const auto it = std::partition_point(children.begin(), children.end(), [&](const auto& child) {
        const QRect* r = block(child);
        return r && r->bottom() < top;
    });
    return size_t(it - children.begin());
}

/// The layout flags of the rows of both views.
inline constexpr uint8_t RowNeedIconLayout = 0x10;
inline constexpr uint8_t RowNeedTextLayout = 0x20;
inline constexpr uint8_t RowNeedCustomLayout = 0x40;

/// The view's part in a row line: its spacing and the branch indicator's and
/// the icon's rectangles (at the line's top).
struct RowLineView {
    int spaceWidth;
    QRect openRect;
    QRect iconRect;
};

/// Measures what the flags mark of a row line: the text's left edge after
/// the icon (or the indicator without one), the text's size from the
/// font's bounding rectangle, then the line (up to the text's right edge and
/// the spacing, as tall as the tallest of text, indicator and icon) and the
/// text centred in it. The caller then reports the line and clears
/// RowNeedCustomLayout.
inline void measureRowLine(uint8_t& flags, QRect& textRect, QRect& rowRect, const QIcon& icon, const QString& text,
                           const RowLineView& view, const QFontMetrics& metrics) {
    if (flags & RowNeedIconLayout) {
        textRect.moveLeft(view.spaceWidth + 1 + (icon.isNull() ? view.openRect.right() : view.iconRect.right()));
        flags &= uint8_t(~RowNeedIconLayout);
    }
    if (flags & RowNeedTextLayout) {
        textRect.setSize(metrics.boundingRect(text).size());
        flags &= uint8_t(~RowNeedTextLayout);
    }
    const int h = std::max({textRect.height(), view.openRect.height(), view.iconRect.height()});
    rowRect = QRect(0, 0, textRect.right() + view.spaceWidth + 1, h);
    textRect.moveTop((h - textRect.height()) / 2);
}

/// The colours a row line is painted in.
struct RowLineColors {
    QColor text;
    QColor sel;     //!< background of a selected row
    QColor selText; //!< text of a selected row
};

/// Paints a row line whose line rectangle starts at (x, y) into an area of
/// the size given: the icon centred vertically, the selection from the text
/// to the right edge, the text; parts outside the area are passed over.
inline void paintRowLine(QPainter& painter, int x, int y, const QSize& size, const QRect& rowRect,
                         const QRect& textRect, const QIcon& icon, const QRect& iconRect, const QString& text, bool sel,
                         const RowLineColors& colors) {
    const int bottom = y + rowRect.height() - 1;
    if (!icon.isNull()) {
        const QRect r = iconRect.translated(x, y + (rowRect.height() - iconRect.height()) / 2);
        if (r.right() >= 0 && r.left() <= size.width()) {
            const QPixmap pixmap = icon.pixmap(iconRect.size(), QIcon::Normal, QIcon::Off);
            if (!pixmap.isNull()) painter.drawPixmap(r, pixmap);
        }
    }
    const QRect t = textRect.translated(x, y);
    if (sel && t.left() < size.width())
        painter.fillRect(QRect(QPoint(t.left() - 1, y), QPoint(size.width(), bottom)), colors.sel);
    if (t.right() >= 0 && t.left() <= size.width()) {
        painter.setPen(sel ? colors.selText : colors.text);
        painter.drawText(t, Qt::AlignLeft | Qt::AlignTop, text);
    }
}

} // namespace Ko::GUI::detail
