// Rows of the second tree view: state, children, measuring, hit testing and
// painting.
#include <koGUI/V2TreeView.h>

#include "TreeRowLine.h"

#include <koUtil/TryCatch.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>
#include <utility>

namespace Ko::GUI::V2 {

// Sets only the link upwards. The parent does not know the row until setChildRows takes it in,
// which also sets index_.
TreeView::Row::Row(TreeView& view, Row* parent) : view_(&view), parentRow_(parent) {}

TreeView::Row::Row(TreeView& view, Row* parent, const std::string& text) : Row(view, parent) { setText(text); }

// A row reports its own death before its children report theirs. onDeleteRow gets only the base
// part of the row, as derived parts are destroyed by now.
TreeView::Row::~Row() {
    // Also when a derived view's onDeleteRow leaves out the base's.
    ++view_->orderChanges_;
    // Handlers run from here (sigDeleteRow, sigSel): nothing they throw may
    // leave a destructor.
    Ko::tryCatch("Ko::GUI::V2::TreeView::Row", [&] { view_->onDeleteRow(this); });
    // The children leave this row before they die, so that a handler walking
    // the tree never meets a dying entry.
    ChildRows children = std::move(childRows_);
    childRows_.clear();
    children.clear();
}

QRect TreeView::Row::getIconRect() const {
    QRect r = view_->iconRect_;
    r.moveTop((rowRect_.height() - r.height()) / 2);
    return r;
}

// Marks this row and the ancestors whose size depends on it. The climb ends at a row already
// marked and below a closed parent, whose block does not include its children; setOpen marks that
// parent when it opens. A hidden parent counts as open, because its children are shown in its
// place.
void TreeView::Row::markLayoutChain() {
    for (Row* row = this; row && !(row->flags_ & NeedLayout);) {
        row->flags_ |= NeedLayout;
        Row* parent = row->parentRow_;
        row = parent && (parent->flags_ & (Open | Hidden)) ? parent : nullptr;
    }
}

void TreeView::Row::invalidateLayout() { markLayoutChain(); }

// Tells the ancestors that a paint has to look for updates below them. Unlike the layout marks
// this passes closed rows as well, and it stops at the first row whose flag is already down.
void TreeView::Row::wantChildrenUpdate() {
    for (Row* row = this; row && (row->updateFlags_ & ChildrenUpToDate); row = row->parentRow_)
        row->updateFlags_ &= uint8_t(~ChildrenUpToDate);
}

void TreeView::Row::wantUpdate() {
    updateFlags_ &= uint8_t(~UpToDate);
    if (parentRow_) parentRow_->wantChildrenUpdate();
}

void TreeView::Row::invalidateLine(uint8_t bit) {
    if (flags_ & bit) return;
    flags_ |= bit;
    // A hidden row has no line to measure; the bit stays set and is served once the row is shown
    // and laid out again.
    if (flags_ & (Hidden | NeedLayout)) return;
    flags_ |= NeedLayout;
    if (parentRow_ && (parentRow_->flags_ & (Open | Hidden))) parentRow_->markLayoutChain();
}

void TreeView::Row::invalidateIconLayout() { invalidateLine(NeedIconLayout); }
void TreeView::Row::invalidateTextLayout() { invalidateLine(NeedTextLayout); }
void TreeView::Row::invalidateCustomLayout() { invalidateLine(NeedCustomLayout); }

void TreeView::Row::setOpen(bool open) {
    const bool changed = open != isOpen();
    flags_ = open ? (flags_ | Open) : (flags_ & ~Open);
    // The display order follows the children present, announced or not.
    if (changed) {
        ++view_->orderChanges_;
        // What onUpdate does and which children a paint walks follow the
        // open state.
        wantUpdate();
        wantChildrenUpdate();
    }
    if (changed && numChildRows_ != 0) {
        markLayoutChain();
        view_->update();
    }
}

void TreeView::Row::open(bool open) {
    setOpen(open);
    onUpdate(open);
    for (size_t i = 0; i < childRows_.size(); ++i) {
        // onUpdate may replace the children: index anew each round.
        Row& child = *childRows_[i];
        // Only hidden children are followed: their own children are shown as if they were this
        // row's, so opening this row has to open them too. Visible children keep their state.
        if (child.isHidden()) child.open(open);
    }
}

// False for a row constructed with a parent but not yet taken in, or released again. setHidden
// relies on it to leave numHiddenChildren_ alone for such rows; setChildRows counts them on entry.
bool TreeView::Row::isInParent() const {
    return parentRow_ && index_ < parentRow_->childRows_.size() && parentRow_->childRows_[index_].get() == this;
}

void TreeView::Row::setHidden(bool hidden) {
    const bool changed = hidden != isHidden();
    flags_ = hidden ? (flags_ | Hidden) : (flags_ & ~Hidden);
    if (changed) {
        ++view_->orderChanges_;
        wantUpdate();
        wantChildrenUpdate();
        if (isInParent()) hidden ? ++parentRow_->numHiddenChildren_ : --parentRow_->numHiddenChildren_;
        markLayoutChain();
        view_->update();
    }
}

void TreeView::Row::setSel(bool sel) {
    const bool changed = sel != isSel();
    flags_ = sel ? (flags_ | Sel) : (flags_ & ~Sel);
    if (changed && !isHidden()) view_->update();
}

void TreeView::Row::setIcon(const QIcon& icon) {
    const bool wasNull = icon_.isNull();
    icon_ = icon;
    if (wasNull == icon_.isNull()) return;
    flags_ |= NeedIconLayout;
    if (isHidden()) return;
    markLayoutChain();
    view_->update();
}

void TreeView::Row::setText(const std::string& text) {
    text_ = QString::fromStdString(text);
    flags_ |= NeedTextLayout;
    markLayoutChain();
    view_->update();
}

void TreeView::Row::setChildRows(ChildRows&& rows) {
    // The old children are deleted only once the tree no longer reaches
    // them: handlers of their deaths may walk the tree.
    ChildRows old;
    // When childRows_ itself is passed, nothing is moved or deleted, and only the numbering and
    // counts below are redone.
    if (&rows != &childRows_) {
        old = std::exchange(childRows_, std::move(rows));
        rows.clear();
    }
    numHiddenChildren_ = 0;
    for (size_t i = 0; i < childRows_.size(); ++i) {
        // index_ has to match the position, since isInParent and findDropRow rely on it.
        // parentRow_ is not touched: the rows must have been constructed with this row as their
        // parent.
        childRows_[i]->index_ = i;
        if (childRows_[i]->isHidden()) ++numHiddenChildren_;
    }
    numChildRows_ = childRows_.size();
    ++view_->orderChanges_;
    wantChildrenUpdate();
    markLayoutChain();
}

// Hands the children over alive. They still carry this row as parentRow_ and their old index_, but
// isInParent is false for them from now on.
TreeView::Row::ChildRows TreeView::Row::releaseChildRows() {
    ChildRows rows = std::move(childRows_);
    childRows_.clear();
    numHiddenChildren_ = 0;
    ++view_->orderChanges_;
    wantChildrenUpdate();
    const bool had = numChildRows_ != 0;
    numChildRows_ = 0;
    if (had) markLayoutChain();
    return rows;
}

size_t TreeView::Row::getNumNonHiddenChildRows(bool) {
    onUpdate(true);
    return countShownChildRows();
}

size_t TreeView::Row::countShownChildRows() {
    // Starts from the announced count and replaces each hidden child by its own shown children: 5
    // children, one of them hidden with 3 shown below it, give 5 + 3 - 1 = 7. A hidden child with
    // none takes off 1; the unsigned wrap in between evens out.
    size_t n = numChildRows_;
    if (numHiddenChildren_ == 0) return n;
    for (size_t i = 0; i < childRows_.size(); ++i) {
        Row& child = *childRows_[i];
        if (child.isHidden()) n += child.getNumNonHiddenChildRows() - 1;
    }
    return n;
}

// The argument says whether the children are wanted. An override may replace them, so callers read
// childRows_ only afterwards and by index.
void TreeView::Row::onUpdate(bool) {}

// --- Layout -----------------------------------------------------------------

QSize TreeView::Row::onLayout() {
    TreeView& view = *view_;
    // Comes before the test of NeedLayout, because an override may change children or text and so
    // raise that flag.
    onUpdate(flags_ & (Open | Hidden));
    if (!(flags_ & NeedLayout)) return rect_.size();

    static_assert(NeedIconLayout == detail::RowNeedIconLayout && NeedTextLayout == detail::RowNeedTextLayout &&
                  NeedCustomLayout == detail::RowNeedCustomLayout);
    if (!isHidden() && (flags_ & (NeedIconLayout | NeedTextLayout | NeedCustomLayout))) {
        detail::measureRowLine(flags_, textRect_, rowRect_, icon_, text_,
                               {view.spaceWidth_, view.openRect_, view.iconRect_}, view.fontMetrics());
        // Handlers get a pointer to rowRect_ and may change the line's size, from which the block
        // below is built.
        view.sigLayoutRow.emit(SigLayoutRowData(this, &rowRect_));
        flags_ &= ~NeedCustomLayout;
    }

    if (isHidden())
        rect_.setSize(QSize(0, 0));
    else
        rect_.setSize(QSize(rowRect_.right() + 1, rowRect_.height()));

    if (flags_ & (Open | Hidden)) {
        QPoint origin = isHidden() ? QPoint(0, 0) : QPoint(view.indent_, rowRect_.height());
        // A QRect of height 0 has its bottom one above its top. With a line of 20 the bound starts
        // at bottom 19; children of 20 and 30 bring it to 69, and setBottom then makes the block
        // 70 high, line and children together.
        QRect bound(origin, QSize(0, 0));
        for (size_t i = 0; i < childRows_.size(); ++i) {
            Row& child = *childRows_[i];
            child.rect_.moveTopLeft(origin);
            const QSize s = child.onLayout();
            origin.ry() += s.height();
            if (bound.width() < s.width()) bound.setWidth(s.width());
            bound.setBottom(bound.bottom() + s.height());
        }
        rect_.setWidth(std::max(rect_.width(), bound.right() + 1));
        rect_.setBottom(rect_.top() + bound.bottom());
    }
    flags_ &= ~NeedLayout;
    return rect_.size();
}

// p comes in the coordinates of the parent's block and is, on a hit, relative to the row's line
// afterwards. Only y decides about the row: a point right of the text still finds it, with
// ElemNone. Rows waiting for a layout are skipped, since their rectangles are stale.
TreeView::Row* TreeView::Row::find(QPoint& p, Element& elem) {
    if (needLayout()) return nullptr;
    if (p.y() < rect_.top() || p.y() > rect_.bottom()) return nullptr;
    p -= rect_.topLeft();
    const TreeView& view = *view_;
    if (!isHidden() && p.y() >= 0 && p.y() < rowRect_.height()) {
        p -= rowRect_.topLeft();
        if (numChildRows_ != 0 && view.openRect_.contains(p))
            elem = ElemOpen;
        else if (!icon_.isNull() && view.iconRect_.contains(p))
            elem = ElemIcon;
        else if (!(flags_ & NeedTextLayout) && textRect_.contains(p))
            elem = ElemText;
        else
            elem = ElemNone;
        return this;
    }
    if (numChildRows_ != 0 && (flags_ & (Open | Hidden))) {
        // The children's blocks lie one below the other: the first whose
        // bottom reaches p is the only one that can hold it.
        const auto it = std::partition_point(childRows_.begin(), childRows_.end(), [&](const std::unique_ptr<Row>& c) {
            return !c->needLayout() && c->rect_.bottom() < p.y();
        });
        for (auto c = it; c != childRows_.end(); ++c)
            if (Row* row = (*c)->find(p, elem)) return row;
    }
    return nullptr;
}

// --- Painting ---------------------------------------------------------------

namespace {

/// Asks for the first lines of the row some places ahead of `i`: the walk
/// over a long list of rows, each a block of its own, would wait for each
/// in turn.
void askAheadForRow(const TreeView::Row::ChildRows& rows, size_t i) {
    constexpr size_t Ahead = 8;
    if (i + Ahead >= rows.size()) return;
    const char* row = reinterpret_cast<const char*>(rows[i + Ahead].get());
    for (int line = 0; line < 4; ++line) __builtin_prefetch(row + 64 * line);
}

} // namespace

void TreeView::Row::onPaint(PaintContext& ctx) {
    onUpdate(true);
    const size_t n = countShownChildRows();
    const QPoint saved = ctx.offset;
    ctx.offset += rect_.topLeft();
    if (!isHidden()) {
        ++*ctx.numRows;
        const int top = ctx.offset.y() + rowRect_.top();
        const int height = rowRect_.height();
        if (top + height - 1 >= 0 && top < ctx.size.height()) {
            if (n != 0) {
                const QRect& openRect = view_->openRect_;
                const QRect r =
                    openRect.translated(ctx.offset.x() + rowRect_.left(), top + (height - openRect.height()) / 2);
                if (r.right() >= 0 && r.left() <= ctx.size.width()) {
                    const QPixmap& pixmap = isOpen() ? ctx.pixmapOpen : ctx.pixmapClosed;
                    if (!pixmap.isNull()) {
                        ctx.painter->drawPixmap(r.topLeft(), pixmap);
                    } else {
                        ctx.painter->setPen(ctx.colors[1]);
                        ctx.painter->drawText(r, Qt::AlignCenter, isOpen() ? QStringLiteral("-") : QStringLiteral("+"));
                    }
                }
            }
            paint(QPoint(0, 0), ctx);
        }
    }
    if ((flags_ & (Open | Hidden)) && n != 0) {
        // Only the children whose blocks reach into the painted area.
        const int bottom = ctx.size.height() - ctx.offset.y();
        const auto block = [](const std::unique_ptr<Row>& c) { return c->needLayout() ? nullptr : &c->rect_; };
        const size_t first = detail::firstChildReaching(childRows_, -ctx.offset.y(), block);
        // Children that are all up to date are not visited outside the area.
        const bool walk = !(updateFlags_ & ChildrenUpToDate);
        // Children above and below the area still get their onUpdate, only without painting.
        bool upToDate = !walk || updateUnpaintedChildren(0, first);
        size_t i = first;
        for (; i < childRows_.size(); ++i) {
            Row& child = *childRows_[i];
            if (!child.needLayout() && child.rect_.top() >= bottom) break;
            child.onPaint(ctx);
            upToDate = child.isSubtreeUpToDate() && upToDate;
        }
        if (walk) upToDate = updateUnpaintedChildren(i, childRows_.size()) && upToDate;
        setChildrenUpToDate(upToDate);
    } else {
        // Closed or without shown children there is nothing to visit; setOpen and setChildRows
        // lower the flag again.
        setChildrenUpToDate(true);
    }
    ctx.offset = saved;
}

void TreeView::Row::setChildrenUpToDate(bool upToDate) {
    updateFlags_ = upToDate ? (updateFlags_ | ChildrenUpToDate) : (updateFlags_ & uint8_t(~ChildrenUpToDate));
}

// Returns whether nothing is left to do in the subtree. On false the parent's flag stays down, and
// the next paint comes by again.
bool TreeView::Row::updateUnpainted() {
    if (isSubtreeUpToDate()) return true;
    if (!(updateFlags_ & UpToDate)) onUpdate(true);
    if ((flags_ & (Open | Hidden)) && countShownChildRows() != 0) {
        if (!(updateFlags_ & ChildrenUpToDate)) setChildrenUpToDate(updateUnpaintedChildren(0, childRows_.size()));
    } else {
        // A paint walks no children of this row.
        setChildrenUpToDate(true);
    }
    return isSubtreeUpToDate();
}

bool TreeView::Row::updateUnpaintedChildren(size_t from, size_t to) {
    bool upToDate = true;
    for (size_t i = from; i < to && i < childRows_.size(); ++i) {
        askAheadForRow(childRows_, i);
        // The call stands left of && so that each child is updated even after one has reported
        // false.
        upToDate = childRows_[i]->updateUnpainted() && upToDate;
    }
    return upToDate;
}

QSize TreeView::Row::paint(const QPoint& pos, PaintContext& ctx) {
    detail::paintRowLine(*ctx.painter, ctx.offset.x() + pos.x() + rowRect_.left(),
                         ctx.offset.y() + pos.y() + rowRect_.top(), ctx.size, rowRect_, textRect_, icon_,
                         view_->iconRect_, text_, isSel(), {ctx.colors[1], ctx.colors[2], ctx.colors[3]});
    // Sent after the line is drawn, so handlers paint over it.
    view_->sigPaintRow.emit(SigPaintRowData(this, &pos, &ctx));
    return rowRect_.size();
}

} // namespace Ko::GUI::V2
