// The item view base, its editor handle and the text views.
#include <koGUI/ItemView.h>
#include <koGUI/ItemViewManager.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace Ko::GUI {

// The source loses its editor, so just one handle ever releases it; reset() on the emptied handle
// does nothing.
ItemView::RefEditor::RefEditor(RefEditor&& other) noexcept : editor(other.editor), release(std::move(other.release)) {
    other.editor = nullptr;
}

ItemView::RefEditor& ItemView::RefEditor::operator=(RefEditor&& other) noexcept {
    // Without this test, assigning a handle to itself would release its own editor.
    if (this != &other) {
        reset();
        editor = other.editor;
        release = std::move(other.release);
        other.editor = nullptr;
    }
    return *this;
}

void ItemView::RefEditor::reset() {
    QWidget* e = editor;
    // Cleared before the release call, so a reset() made from within it finds nothing to release a
    // second time.
    editor = nullptr;
    if (e && release) release(e);
}

// A view destroyed while still managed takes itself out of the manager's list.
ItemView::~ItemView() {
    if (manager_) manager_->onReleaseItemView(*this);
}

// The value is stored in any case, but only a step between zero and non-zero counts as a change: 1
// to 2 returns false.
bool ItemView::setSel(unsigned sel) {
    const bool changed = (sel_ != 0) != (sel != 0);
    sel_ = sel;
    return changed;
}

void ItemView::invalidateLayout() {
    if (layoutInvalid_) return;
    layoutInvalid_ = true;
    if (manager_) manager_->invalidateLayout();
}

bool ItemView::onEvent(QEvent&) { return false; }

ItemView::RefEditor ItemView::onMakeEditor() {
    if (funcMakeEditor_) return funcMakeEditor_();
    return RefEditor();
}

void ItemView::manage(ItemViewManager& manager) {
    manager_ = &manager;
    // An invalidation made before the view had a manager reached no one, so it is passed on now.
    if (layoutInvalid_ && !manager.layoutPending_) {
        manager.layoutPending_ = true;
        manager.widget_->update();
    }
    onManage();
}

void ItemView::unmanage(ItemViewManager&) {
    // Runs while manager_ is still set, so the hook can reach the manager.
    onUnmanage();
    manager_ = nullptr;
}

// With a valid layout and no force, the cached size is returned and the given width and height are
// ignored.
QSize ItemView::layout(int width, int height, bool force) {
    if (layoutInvalid_ || force) size_ = onLayout(width, height, force);
    layoutInvalid_ = false;
    return size_;
}

TextItemView::TextItemView(const QString& text, int flags) : text_(text), flags_(flags) {
    if (!text_.isEmpty()) invalidateLayout();
}

void TextItemView::setText(const QString& text) {
    text_ = text;
    invalidateLayout();
}

// Shrinks r to the laid-out size at the place the flags ask for. With r from 0 to 99 and a text
// width of 40, AlignHCenter gives 30 to 69. With no matching horizontal flag the full width stays,
// while the height is still cut, from the top.
QRect TextItemView::alignRect(QRect r) const {
    const int w = getSize().width();
    const int h = getSize().height();
    if (r.width() > w) {
        switch (flags_ & 0x1f) {
            case Qt::AlignLeft: r.setRight(r.left() + w - 1); break;
            case Qt::AlignRight: r.setLeft(r.right() - w + 1); break;
            case Qt::AlignHCenter:
                r.setLeft(r.left() + (r.width() - w) / 2);
                r.setRight(r.left() + w - 1);
                break;
            default: break;
        }
    }
    if (r.height() > h) {
        switch (flags_ & 0x1e0) {
            case Qt::AlignBottom: r.setTop(r.bottom() - h + 1); break;
            case Qt::AlignVCenter: r.setTop(r.top() + (r.height() - h) / 2); break;
            default: break;
        }
        r.setBottom(r.top() + h - 1);
    }
    return r;
}

QSize TextItemView::onLayout(int width, int height, bool) {
    const QFontMetrics metrics = getManager()->getWidget()->fontMetrics();
    return metrics.boundingRect(QRect(0, 0, width, height), flags_, text_).size();
}

void TextItemView::setTextPen(PaintContext& ctx) const { ctx.painter->setPen(ctx.colors[isSel() ? 3 : 1]); }

void TextItemView::onPaint(PaintContext& ctx) {
    setTextPen(ctx);
    ctx.painter->drawText(ctx.rect, flags_, text_);
}

} // namespace Ko::GUI
