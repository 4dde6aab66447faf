// The item views of typed values (bool, double, int) and their ordering.
#include <koGUI/ItemView.h>
#include <koGUI/ItemViewManager.h>
#include <koUtil/String.h>

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

#include <cmath>

namespace Ko::GUI {

namespace {
/// The common head of the typed orderings: views of the class before other
/// views, views with a value before views without. Sets `decided` when
/// that settles it.
template <class V>
bool lessHead(const ItemView& a, const ItemView& b, bool& decided, const V*& va, const V*& vb) {
    // Only the class is compared here; each less() compares the presence of values itself. A view
    // of V goes before a foreign one, and two foreign views count as equal. decided stays false
    // only when both casts succeed, so va and vb may be used after that.
    va = dynamic_cast<const V*>(&a);
    vb = dynamic_cast<const V*>(&b);
    decided = true;
    if (!vb) return va != nullptr;
    if (!va) return false;
    decided = false;
    return false;
}

// Ten digits and 26 letters make 36 the highest base.
bool validBase(unsigned base) { return base >= 2 && base <= 36; }
} // namespace

BoolItemView::BoolItemView(int flags) : TextItemView(QString(), flags) {}

BoolItemView::BoolItemView(bool value, int flags) : TextItemView(QString(), flags) { setValue(value); }

void BoolItemView::setValue(bool value) {
    value_ = value;
    valid_ = true;
    setText(value ? QStringLiteral("\u2714") : QStringLiteral("\u2717"));
}

void BoolItemView::clear() {
    valid_ = false;
    setText(QString());
}

void BoolItemView::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

// A left double click or the Space key toggles an editable view and confirms it. A view that is
// not editable is confirmed too, but the result is then false.
bool BoolItemView::onEvent(QEvent& event) {
    bool hit = false;
    if (event.type() == QEvent::MouseButtonDblClick)
        hit = static_cast<QMouseEvent&>(event).button() == Qt::LeftButton;
    else if (event.type() == QEvent::KeyPress)
        hit = static_cast<QKeyEvent&>(event).key() == Qt::Key_Space;
    if (!hit) return false;
    // A view that never had a value holds false and so becomes true.
    if (editable_) setValue(!value_);
    confirm();
    return editable_;
}

bool BoolItemView::less(const ItemView& a, const ItemView& b) {
    bool decided;
    const BoolItemView *va, *vb;
    const bool head = lessHead(a, b, decided, va, vb);
    if (decided) return head;
    // A view with a value goes before one without, and two without are equal; after that, false
    // goes before true.
    if (!vb->valid_) return va->valid_;
    if (!va->valid_) return false;
    return !va->value_ && vb->value_;
}

DoubleItemView::DoubleItemView() = default;

DoubleItemView::DoubleItemView(int value, unsigned prec, int flags) : TextItemView(QString(), flags), prec_(prec) {
    setValue(double(value));
}

void DoubleItemView::showValue() {
    QString text;
    // These cases are spelt out here, so doubleToStr and prec_ deal with finite numbers only.
    if (std::isnan(value_))
        text = QStringLiteral("NaN");
    else if (std::isinf(value_))
        text = value_ < 0 ? QStringLiteral("-\u221E") : QStringLiteral("+\u221E");
    else
        text = QString::fromStdString(Ko::doubleToStr(value_, prec_, false));
    setText(text);
}

void DoubleItemView::setValue(double value) {
    value_ = value;
    valid_ = true;
    showValue();
}

void DoubleItemView::setValue(double value, unsigned prec) {
    // prec_ has to be set first, since setValue formats the text with it.
    prec_ = prec;
    setValue(value);
}

void DoubleItemView::setPrec(unsigned prec) {
    prec_ = prec;
    // Without this test a cleared view would show its old number again, because clear() keeps
    // value_.
    if (valid_) showValue();
}

void DoubleItemView::clear() {
    valid_ = false;
    setText(QString());
}

bool DoubleItemView::less(const ItemView& a, const ItemView& b) {
    bool decided;
    const DoubleItemView *va, *vb;
    const bool head = lessHead(a, b, decided, va, vb);
    if (decided) return head;
    if (!vb->valid_) return va->valid_;
    if (!va->valid_) return false;
    // NaN compares false with everything, which would break the strict order a sort needs. So NaN
    // goes after every number, infinity included, and two NaNs are equal: for 1 and NaN the result
    // is true, while NaN and 1 fall through to a comparison that is false.
    if (std::isnan(vb->value_)) return !std::isnan(va->value_);
    return va->value_ < vb->value_;
}

IntItemView::IntItemView() = default;

// A base outside 2 to 36 becomes 10 here. In setValue it leaves the old base but the value is
// still taken, and setBase ignores the whole call.
IntItemView::IntItemView(int value, unsigned base, int flags)
    : TextItemView(QString(), flags), base_(validBase(base) ? base : 10) {
    setValue(value);
}

void IntItemView::showValue() { setText(QString::fromStdString(Ko::intToStr(value_, base_))); }

void IntItemView::setValue(int value) {
    value_ = value;
    valid_ = true;
    showValue();
}

void IntItemView::setValue(int value, unsigned base) {
    if (validBase(base)) base_ = base;
    setValue(value);
}

void IntItemView::setBase(unsigned base) {
    if (!validBase(base)) return;
    base_ = base;
    if (valid_) showValue();
}

void IntItemView::clear() {
    valid_ = false;
    setText(QString());
}

bool IntItemView::less(const ItemView& a, const ItemView& b) {
    bool decided;
    const IntItemView *va, *vb;
    const bool head = lessHead(a, b, decided, va, vb);
    if (decided) return head;
    if (!vb->valid_) return va->valid_;
    if (!va->valid_) return false;
    return va->value_ < vb->value_;
}

} // namespace Ko::GUI
