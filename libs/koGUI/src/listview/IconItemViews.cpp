// The item views with icons: one before the text, and further icons over it
// or in a row after the text.
#include <koGUI/ItemView.h>
#include <koGUI/ItemViewManager.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace Ko::GUI {

// The base constructor asks for a layout only if there is text; an icon alone needs one as well.
IconTextItemView::IconTextItemView(const QIcon& icon, const QString& text, int flags)
    : TextItemView(text, flags), icon_(icon) {
    if (!icon_.isNull()) invalidateLayout();
}

void IconTextItemView::setIcon(const QIcon& icon) {
    const bool had = !icon_.isNull();
    icon_ = icon;
    // Icons are drawn at the manager's icon size, so swapping one for another changes no measure.
    // Only gaining or losing the icon does.
    if (had != !icon_.isNull()) invalidateLayout();
}

void IconTextItemView::onSetIconSize() {
    if (!icon_.isNull()) invalidateLayout();
}

// Puts the icon at the left and the text after it, each centred in the height. With a 16 by 16
// icon, a space of 4 and a width of 100, the text may use 80; if it takes 50 by 12, the result is
// 70 by 16 with the text at (20, 2).
QSize IconTextItemView::onLayout(int width, int height, bool force) {
    const QSize is = getManager()->getIconSize();
    const int sp = getManager()->getSpaceWidth();
    const bool hasIcon = !icon_.isNull();
    // A negative width is handed on as it is, not reduced by the icon.
    if (width >= 0 && hasIcon) width -= is.width() + sp;
    const QSize text = TextItemView::onLayout(width, height, force);
    textRect_.setSize(text);
    const int iconPart = hasIcon ? is.width() + sp : 0;
    const int w = text.width() + iconPart;
    const int h = hasIcon ? std::max(text.height(), is.height()) : text.height();
    iconPos_ = QPoint(0, (h - is.height()) / 2);
    textRect_.moveTopLeft(QPoint(iconPart, (h - text.height()) / 2));
    return QSize(w, h);
}

void IconTextItemView::onPaint(PaintContext& ctx) {
    const QRect box = boxIn(ctx.rect);
    const QSize is = getManager()->getIconSize();
    if (!icon_.isNull()) {
        const QRect iconRect(box.topLeft() + iconPos_, is);
        if (iconRect.intersects(*ctx.rectUpdate)) {
            const QPixmap pixmap = icon_.pixmap(is, QIcon::Normal, QIcon::Off);
            // Cuts the icon at the box's right and bottom edges instead of scaling it.
            if (!pixmap.isNull())
                ctx.painter->drawPixmap(iconRect.topLeft(), pixmap,
                                        QRect(0, 0, std::min(is.width(), box.width() - iconPos_.x()),
                                              std::min(is.height(), box.height() - iconPos_.y())));
        }
    }
    // The layout keeps the text rectangle relative to the box, so it is moved to the box here and
    // held within its right and bottom edges.
    const QRect textRect(box.left() + textRect_.left(), box.top() + textRect_.top(),
                         std::min(textRect_.width(), box.width() - textRect_.left()),
                         std::min(textRect_.height(), box.height() - textRect_.top()));
    if (box.intersects(*ctx.rectUpdate)) {
        setTextPen(ctx);
        ctx.painter->drawText(textRect, getFlags(), getText());
    }
}

IconTextIconsItemView::IconTextIconsItemView(const QIcon& icon, const QString& text, const std::vector<QIcon>& icons,
                                             LayoutIcons layoutIcons, int flags)
    : IconTextItemView(icon, text, flags), icons_(icons), layoutIcons_(layoutIcons) {
    // Only a row takes up width of its own; icons laid over the first one leave the size alone.
    if (layoutIcons_ == Row && !icons_.empty()) invalidateIconsLayout();
}

// Keeps a flag apart from the general layout flag, so onLayout knows when the size of the icons'
// rectangle must be worked out again.
void IconTextIconsItemView::invalidateIconsLayout() {
    if (iconsLayoutInvalid_) return;
    iconsLayoutInvalid_ = true;
    invalidateLayout();
}

// Makes the copy and hands it to the moving overload, which holds the logic for both.
void IconTextIconsItemView::setIcons(const std::vector<QIcon>& icons) { setIcons(std::vector<QIcon>(icons)); }

void IconTextIconsItemView::setIcons(std::vector<QIcon>&& icons) {
    const size_t before = icons_.size();
    icons_ = std::move(icons);
    // The width of a row depends on the number of icons, not on which they are. With the same
    // number, or with icons laid over each other, a repaint is enough, and a view without a
    // manager has nothing to repaint.
    if (layoutIcons_ == Row && icons_.size() != before)
        invalidateIconsLayout();
    else if (ItemViewManager* manager = getManager())
        manager->updateWidget();
}

void IconTextIconsItemView::setLayoutIcons(LayoutIcons layoutIcons) {
    if (layoutIcons == layoutIcons_) return;
    layoutIcons_ = layoutIcons;
    invalidateIconsLayout();
}

void IconTextIconsItemView::onSetIconSize() {
    IconTextItemView::onSetIconSize();
    if (layoutIcons_ == Row && !icons_.empty()) invalidateIconsLayout();
}

// Adds the row to the size of icon and text. For a base width of 70, two icons of 16 and a space
// of 4, the row starts at 74, is 2 * 20 - 4 = 36 wide, and the total is 110. With no icons the
// row's width is -4, which cancels the added space, so the width stays 70.
QSize IconTextIconsItemView::onLayout(int width, int height, bool force) {
    QSize s = IconTextItemView::onLayout(width, height, force);
    const QSize is = getManager()->getIconSize();
    const int sp = getManager()->getSpaceWidth();
    const QPoint pos = getIconPos();
    if (iconsLayoutInvalid_ || force) {
        if (layoutIcons_ == Row)
            iconsRect_ = QRect(s.width() + sp, pos.y(), int(icons_.size()) * (is.width() + sp) - sp, is.height());
        else
            iconsRect_ = QRect(pos, is);
        iconsLayoutInvalid_ = false;
    }
    if (layoutIcons_ == Row) {
        // The place is set on each call, even if the row's size is kept, because the text before
        // it may have changed width.
        iconsRect_.moveTopLeft(QPoint(s.width() + sp, pos.y()));
        s.setWidth(s.width() + iconsRect_.width() + sp);
        s.setHeight(std::max(s.height(), iconsRect_.height()));
    } else {
        iconsRect_.moveTopLeft(pos);
    }
    return s;
}

void IconTextIconsItemView::onPaint(PaintContext& ctx) {
    IconTextItemView::onPaint(ctx);
    const QRect box = boxIn(ctx.rect);
    const QSize is = getManager()->getIconSize();
    const int sp = getManager()->getSpaceWidth();
    const QPoint pos = getIconPos();
    const int w = std::min(is.width(), box.width() - pos.x());
    const int h = std::min(is.height(), box.height() - pos.y());
    if (layoutIcons_ == Row) {
        const int top = box.top() + pos.y();
        // The row is painted from its last icon leftwards, ending flush with the box, so spare
        // width falls between text and row. The 1 is added because right() is the last pixel
        // inside. In a box from 0 to 109 the icons start at 94 and 74.
        int x = box.right() + 1 - is.width();
        for (auto it = icons_.rbegin(); it != icons_.rend(); ++it, x -= is.width() + sp) {
            const QPixmap pixmap = it->pixmap(is, QIcon::Normal, QIcon::Off);
            if (pixmap.isNull()) continue;
            // An icon reaching past the box's left edge is cut there.
            const int s = std::max(0, box.left() - x);
            ctx.painter->drawPixmap(QPoint(x + s, top), pixmap, QRect(s, 0, w - s, h));
        }
        return;
    }
    const QRect iconRect(box.topLeft() + pos, is);
    if (!iconRect.intersects(*ctx.rectUpdate)) return;
    // All icons share one place, so later ones in the list cover earlier ones.
    for (const QIcon& icon : icons_) {
        const QPixmap pixmap = icon.pixmap(is, QIcon::Normal, QIcon::Off);
        if (!pixmap.isNull()) ctx.painter->drawPixmap(iconRect.topLeft(), pixmap, QRect(0, 0, w, h));
    }
}

} // namespace Ko::GUI
