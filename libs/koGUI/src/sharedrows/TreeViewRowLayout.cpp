// Measuring, hit testing and painting of tree rows.
#include <koGUI/TreeViewRow.h>

#include "TreeRowLine.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>

namespace Ko::GUI {

// Measures the row's line, stacks the children's blocks below it and returns the size of the whole
// block, or (-1, -1) once the view is gone.
QSize TreeViewRow::onLayout() {
    TreeView* view = getTreeView();
    if (!view) return QSize(-1, -1);
    // Runs before the flag is tested, because the hook may replace the children and thereby set
    // NeedLayout. The argument is true if the children are on show.
    onUpdate(flags_ & (Open | Hidden));
    if (!(flags_ & NeedLayout)) return rect_.size();

    // flags_ goes to measureRowLine() as it is, so the bits must have the same values on both
    // sides.
    static_assert(NeedIconLayout == detail::RowNeedIconLayout && NeedTextLayout == detail::RowNeedTextLayout &&
                  NeedCustomLayout == detail::RowNeedCustomLayout);
    if (!isHidden() && (flags_ & (NeedIconLayout | NeedTextLayout | NeedCustomLayout))) {
        detail::measureRowLine(flags_, textRect_, rowRect_, icon_, text_,
                               {view->getSpaceWidth(), view->getOpenRect(), view->getIconRect()}, view->fontMetrics());
        // Handlers run after the measuring and before rect_ is derived from rowRect_.
        // NeedCustomLayout is cleared once they are done.
        view->sigLayoutRow.emit(TreeView::SigLayoutRowData(*this, rowRect_));
        flags_ &= ~NeedCustomLayout;
    }

    // QRect::right() is the last pixel inside, so 1 is added: a line at x 5 that is 100 wide has
    // right 104 and needs a block 105 wide.
    if (isHidden())
        rect_.setSize(QSize(0, 0));
    else
        rect_.setSize(QSize(rowRect_.right() + 1, rowRect_.height()));

    if (flags_ & (Open | Hidden)) {
        // Children of a hidden row start at its own corner, without indent, and so take its place.
        // Those of an open row start one indent to the right and below the line.
        QPoint origin = isHidden() ? QPoint(0, 0) : QPoint(view->getIndent(), rowRect_.height());
        int width = 0;
        for (size_t i = 0; i < childRows_.size(); ++i) {
            TreeViewRow& child = *childRows_[i];
            child.rect_.moveTopLeft(origin);
            const QSize size = child.onLayout();
            origin.ry() += size.height();
            width = std::max(width, size.width());
        }
        rect_.setWidth(std::max(rect_.width(), origin.x() + width));
        rect_.setHeight(origin.y());
    }
    // Cleared last: while children are being laid out the flag still stands, so an invalidation
    // that climbs from one of them ends here.
    flags_ &= ~NeedLayout;
    return rect_.size();
}

// p comes in relative to the parent's block and leaves relative to the line of the row that was
// hit. After a miss it may have been shifted, so callers pass a copy.
std::shared_ptr<TreeViewRow> TreeViewRow::find(QPoint& p, TreeView::Element& elem) {
    TreeView* view = getTreeView();
    // The rects of a row that waits for layout are out of date, so it is not hit.
    if (!view || needLayout()) return {};
    // Only y is tested, so a click to the right of the text still finds the row, with ElemNone. An
    // empty hidden row has height 0 and matches no y.
    if (p.y() < rect_.top() || p.y() > rect_.bottom()) return {};
    p -= rect_.topLeft();
    if (!isHidden() && p.y() >= 0 && p.y() < rowRect_.height()) {
        p -= rowRect_.topLeft();
        // Without children the open area is no target, and a position in it goes on to the tests
        // below.
        if (numChildRows_ != 0 && view->getOpenRect().contains(p))
            elem = TreeView::ElemOpen;
        else if (!icon_.isNull() && view->getIconRect().contains(p))
            elem = TreeView::ElemIcon;
        else if (!(flags_ & NeedTextLayout) && textRect_.contains(p))
            elem = TreeView::ElemText;
        else
            elem = TreeView::ElemNone;
        return shared_from_this();
    }
    if (numChildRows_ != 0 && (flags_ & (Open | Hidden))) {
        for (size_t i = 0; i < childRows_.size(); ++i) {
            QPoint q = p;
            if (auto row = childRows_[i]->find(q, elem)) {
                p = q;
                return row;
            }
        }
    }
    return {};
}

void TreeViewRow::onPaint(TreeView::PaintContext& ctx) {
    TreeView* view = getTreeView();
    if (!view) return;
    // A closed row draws no children, only its open mark: a hidden list of
    // 100 000 values below it is counted, not made into rows.
    const size_t n = (flags_ & (Open | Hidden)) ? getNumNonHiddenChildRows() : size_t(hasNonHiddenChildRows());
    const QPoint saved = ctx.offset;
    ctx.offset += rect_.topLeft();
    if (!isHidden()) {
        ++*ctx.numRows;
        const int top = rowRect_.top() + ctx.offset.y();
        const int height = rowRect_.height();
        // Tests the line alone. The children are handled further down, as they may be in view when
        // the line is not.
        if (top + height - 1 >= 0 && top < ctx.size.height()) {
            if (n > 0) {
                QRect r = view->getOpenRect();
                r.moveLeft(r.left() + rowRect_.left() + ctx.offset.x());
                // Centres the mark in the line: 20 high with a mark of 10 puts it 5 below the top.
                r.moveTop(top + (height - r.height()) / 2);
                if (r.right() >= 0 && r.left() <= ctx.size.width()) {
                    const QPixmap& pixmap = isOpen() ? ctx.pixmapOpen : ctx.pixmapClosed;
                    if (!pixmap.isNull()) {
                        ctx.painter->drawPixmap(r.topLeft(), pixmap);
                    } else {
                        ctx.painter->setPen(ctx.colors.text);
                        ctx.painter->drawText(r, Qt::AlignCenter, isOpen() ? QStringLiteral("-") : QStringLiteral("+"));
                    }
                }
            }
            paint(QPoint(0, 0), ctx);
        }
    }
    if ((flags_ & (Open | Hidden)) && n > 0) {
        // Only the children whose blocks reach into the painted area: a long
        // open list costs what its visible rows cost.
        const int bottom = ctx.size.height() - ctx.offset.y();
        // A child waiting for layout has no usable rect, and null tells the search so.
        const auto block = [](const std::shared_ptr<TreeViewRow>& c) { return c->needLayout() ? nullptr : &c->rect_; };
        // The negated offset is the top of the viewport in this row's coordinates. With offset
        // -300 and a viewport 200 high, the children reaching into 300 to 500 are drawn. The list
        // size is read anew each round because the list may be replaced.
        for (size_t i = detail::firstChildReaching(childRows_, -ctx.offset.y(), block); i < childRows_.size(); ++i) {
            // A child's onUpdate may replace this row's children: hold it.
            std::shared_ptr<TreeViewRow> child = childRows_[i];
            // Blocks are stacked downwards, so the children after this one lie below the viewport
            // too.
            if (!child->needLayout() && child->rect_.top() >= bottom) break;
            child->onPaint(ctx);
        }
    }
    // Siblings share ctx and add their own corner to this offset, so it has to be put back.
    ctx.offset = saved;
}

QSize TreeViewRow::paint(const QPoint& pos, TreeView::PaintContext& ctx) {
    TreeView* view = getTreeView();
    if (!view) return QSize(-1, -1);
    detail::paintRowLine(*ctx.painter, ctx.offset.x() + pos.x() + rowRect_.left(),
                         ctx.offset.y() + pos.y() + rowRect_.top(), ctx.size, rowRect_, textRect_, icon_,
                         view->getIconRect(), text_, isSel(), {ctx.colors.text, ctx.colors.sel, ctx.colors.selText});
    // Handlers run after the line is drawn and can paint over it.
    view->sigPaintRow.emit(TreeView::SigPaintRowData(*this, pos, ctx));
    return rowRect_.size();
}

} // namespace Ko::GUI
