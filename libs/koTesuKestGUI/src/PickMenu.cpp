// The pick menu and its entries.
#include <koTesuKestGUI/PickMenu.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koTesuKest/model/Class.h>
#include <koTesuKestGUI/View3d.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <algorithm>

namespace Ko::Tesu::Kest::GUI {

// ---- PickMenuItem ----------------------------------------------------------

PickMenuItem::PickMenuItem(View3d& view, const QIcon& icon, const QString& text, const QPoint& pos, bool active)
    : QWidget(nullptr), view_(view), pos_(pos), icon_(icon), text_(text) {
    // With FlagCentered, pos_ is the wanted centre until the first paint lays the entry out; from
    // then on it is the top left corner.
    flags_ = FlagVisible | FlagCentered | FlagEnabled;
    setFlag(FlagActive, active);
    setupDefaultPaletteColors();
}

PickMenuItem::PickMenuItem(View3d& view, const QIcon& icon, const QString& text, bool visible, bool active)
    : QWidget(nullptr), view_(view), icon_(icon), text_(text) {
    // There is no position yet: the entry waits for a menu or a parent entry to place it through
    // layout.
    flags_ = FlagEnabled;
    setFlag(FlagVisible, visible);
    setFlag(FlagActive, active);
    setupDefaultPaletteColors();
}

PickMenuItem::~PickMenuItem() = default;

void PickMenuItem::setupDefaultPaletteColors() {
    setColor(Base, QColor(255, 255, 255));
    setColor(Text, QColor(0, 0, 0));
    setColor(Sel, QColor(0xC0, 0xE0, 0xFF));
    setColor(Rect, QColor(0, 0, 0));
    setColor(RectSel, QColor(0, 0, 0));
}

void PickMenuItem::setColor(ColorRole role, const QColor& c) {
    // The same colour goes into every colour group, so a role looks alike in all widget states
    // until a group is changed on its own.
    for (auto& group : colors_) group[role] = c;
}

// A centred entry cannot be hidden: the flag stays set even for setVisible(false).
void PickMenuItem::setVisible(bool visible) { setFlag(FlagVisible, visible || (flags_ & FlagCentered)); }

void PickMenuItem::setEnabled(bool enabled) { setFlag(FlagEnabled, enabled); }

void PickMenuItem::moveTo(const QPoint& pos) { pos_ = pos; }

void PickMenuItem::layout(const QRect& rect) {
    pos_ = rect.topLeft();
    // QRect edges are inclusive, hence the + 1: left 10 and right 73 make a width of 64. yText_
    // keeps its value from the painter's layout.
    size_ = QSize(rect.right() - rect.left() + 1, rect.bottom() - rect.top() + 1);
}

// Measures the entry and stores the size without moving it. From left to right the width holds
// border, margin, icon, margin, text, margin and border, which gives three margins and two
// borders. The icon's space is reserved even when the icon is empty.
QSize PickMenuItem::layout(QPainter& painter) {
    const int b = view_.labelBorder.get();
    const int mx = view_.labelMarginX.get();
    const int my = view_.labelMarginY.get();
    const int icon = view_.labelIconSize.get();
    const QRect r = QFontMetrics(painter.font()).boundingRect(text_);
    const int h = r.bottom() - r.top() + 1;
    const int w = r.right() - r.left() + 1;
    const int height = std::max(icon, h) + 2 * my + 2 * b;
    size_ = QSize(w - r.left() + 3 * mx + 2 * b + icon, height);
    // Distance from the entry's top to the text baseline; r.top() is normally negative, as the
    // text rises above its baseline. With height 20, text height 13 and r.top() -10 this is 3 + 10
    // = 13.
    yText_ = (height - h) / 2 - r.top();
    return size_;
}

void PickMenuItem::paint(QPainter& painter) {
    if (!isVisible()) return;
    // A size below 1 means not laid out yet. The measured rectangle starts at pos_, is shifted if
    // pos_ was meant as the centre, and is then stored, so the centring happens once. A 64 by 20
    // entry centred on (100, 100) gets its top left at (69, 91).
    if (size_.width() < 1 || size_.height() < 1) {
        QRect rect(pos_, layout(painter));
        if (flags_ & FlagCentered) rect.moveCenter(pos_);
        layout(rect);
    }
    const QRect rect = getRect();
    // The rectangle is in untransformed coordinates, so a transform left on the painter would
    // displace the entry.
    painter.resetTransform();
    // The group follows the widget's own enabled and focus state; FlagEnabled decides only the
    // text colour below.
    const QPalette::ColorGroup g =
        !QWidget::isEnabled() ? QPalette::Disabled : (hasFocus() ? QPalette::Active : QPalette::Inactive);
    QColor brushColor = color(g, Base);
    QColor penColor = color(g, Rect);
    const QColor textColor =
        view_.palette().color((flags_ & FlagEnabled) ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    const int b = view_.labelBorder.get();
    const int mx = view_.labelMarginX.get();
    const int icon = view_.labelIconSize.get();
    if (isActive()) {
        brushColor = color(g, Sel);
        penColor = color(g, RectSel);
    } else {
        // An alpha of 191 out of 255 is about 75 percent, so what lies behind an inactive entry
        // shines through.
        brushColor.setAlpha(191);
    }
    QPen pen(penColor);
    pen.setWidth(isActive() ? b + 1 : b);
    painter.setPen(pen);
    painter.setBrush(QBrush(brushColor, Qt::SolidPattern));
    painter.drawRect(rect);
    const int xIcon = rect.left() + b + mx;
    icon_.paint(&painter, QRect(xIcon, rect.top() + (rect.height() - icon) / 2, icon, icon), Qt::AlignCenter,
                QIcon::Normal, QIcon::Off);
    pen.setColor(textColor);
    painter.setPen(pen);
    // drawText with a point takes the left end of the baseline, which is why yText_ and not the
    // text's top is added.
    painter.drawText(QPoint(xIcon + icon + mx, rect.top() + yText_), text_);
}

// Doubles as hit test and state change: a miss clears the active flag, so calling it with each new
// position moves the highlight along. Hidden entries are never hit and keep their flags.
PtrT<PickMenuItem> PickMenuItem::setActive(const QPoint& pos) {
    if (!isVisible()) return {};
    // An entry never laid out has no place to be hit.
    const bool hit = size_.width() >= 1 && size_.height() >= 1 && getRect().contains(pos);
    setFlag(FlagActive, hit);
    setFlag(FlagVisible, true);
    return hit ? PtrT<PickMenuItem>(this) : PtrT<PickMenuItem>();
}

// Also makes the entry visible. The unfolding entries rely on this to reveal their sub-parts
// without highlighting them.
void PickMenuItem::setInactive() {
    setFlag(FlagActive, false);
    setFlag(FlagVisible, true);
}

// ---- PickMenuItemDataClass, PickMenuItemClass ------------------------------

namespace {
QString makeText(const View3d& view, const RefT<Kest::DataClass>& object) {
    RefT<Ko::Kest::FieldString> field;
    return QString::fromStdString(Ko::Kest::GUI::getItemLabel(RefT<Ko::Kest::Object>(object), view.fieldName.get(),
                                                              view.typeName.get(), false, field));
}

QIcon makeIcon(const View3d& view, const RefT<Kest::DataClass>& object) {
    const RefT<Ko::Kest::GUI::ObjectIconDB>& db = view.getObjIconDB();
    // Without an icon database the entry gets an empty icon and still shows its text.
    return db ? db->find(RefT<Ko::Kest::Object>(object)) : QIcon();
}
} // namespace

PickMenuItemDataClass::PickMenuItemDataClass(View3d& view, const RefT<Kest::DataClass>& object, const QPoint& pos,
                                             bool active)
    : PickMenuItem(view, makeIcon(view, object), makeText(view, object), pos, active), object_(object) {}

PickMenuItemDataClass::PickMenuItemDataClass(View3d& view, const RefT<Kest::DataClass>& object, bool visible,
                                             bool active)
    : PickMenuItem(view, makeIcon(view, object), makeText(view, object), visible, active), object_(object) {}

PickMenuItemDataClass::~PickMenuItemDataClass() = default;

// The path starts at the object itself; PickMenuJoint replaces this with a path through its body.
void PickMenuItemDataClass::get(Ko::Kest::Path& path) const { path = Ko::Kest::Path(PtrT<Ko::Kest::Object>(object_)); }

PickMenuItemClass::PickMenuItemClass(View3d& view, const RefT<Kest::Class>& object, const QPoint& pos, bool active)
    : PickMenuItemDataClass(view, RefT<Kest::DataClass>(object), pos, active) {}

PickMenuItemClass::PickMenuItemClass(View3d& view, const RefT<Kest::Class>& object, bool visible, bool active)
    : PickMenuItemDataClass(view, RefT<Kest::DataClass>(object), visible, active) {}

PickMenuItemClass::~PickMenuItemClass() = default;

PtrT<Kest::Class> PickMenuItemClass::getClass() const { return PtrT<Kest::Class>(get()); }

// ---- PickMenu --------------------------------------------------------------

PickMenu::PickMenu(View3d& view, const std::vector<RefT<PickMenuItem>>& items, const QPoint& pos, bool active)
    : view_(view), pos_(pos), items_(items) {
    // As with a single entry, pos_ is the centre of the whole menu until the first paint turns it
    // into the top left corner.
    flags_ = FlagVisible | FlagCentered;
    setFlag(FlagActive, active);
}

PickMenu::PickMenu(View3d& view, const std::vector<RefT<PickMenuItem>>& items, bool visible, bool active)
    : view_(view), items_(items) {
    setFlag(FlagVisible, visible);
    setFlag(FlagActive, active);
}

PickMenu::~PickMenu() = default;

void PickMenu::setVisible(bool visible) { setFlag(FlagVisible, visible || (flags_ & FlagCentered)); }

void PickMenu::moveTo(const QPoint& pos) {
    // Entries move by the same offset as the menu: from (10, 10) to (15, 12) each shifts by (5,
    // 2). Before the first layout they have no places, so only pos_ changes and the later layout
    // does the rest.
    const QPoint offset = pos - pos_;
    pos_ = pos;
    if (size_.width() < 1 || size_.height() < 1) return;
    for (const RefT<PickMenuItem>& item : items_)
        if (item) item->moveTo(item->getPos() + offset);
}

// Entries are stacked, so the widest sets the width and the heights add up: 60 by 20 and 80 by 20
// give 80 by 40.
QSize PickMenu::layout(QPainter& painter) {
    int width = 0, height = 0;
    for (const RefT<PickMenuItem>& item : items_) {
        if (!item) continue;
        const QSize s = item->layout(painter);
        width = std::max(width, s.width());
        height += s.height();
    }
    // A menu with nothing to show still gets size 1 by 1; a smaller size would read as not laid
    // out and repeat the layout on every paint.
    size_ = width < 1 || height < 1 ? QSize(1, 1) : QSize(width, height);
    return size_;
}

// Needs the sizes measured by layout(painter). Rows advance by each entry's stored height, which
// can be smaller than the size an unfolding entry reported, and every row is stretched to the
// menu's width.
void PickMenu::layout(const QRect& rect) {
    pos_ = rect.topLeft();
    size_ = rect.size();
    int y = rect.top();
    for (const RefT<PickMenuItem>& item : items_) {
        if (!item) continue;
        const int h = item->getSize().height();
        item->layout(QRect(rect.left(), y, size_.width(), h));
        y += h;
    }
}

void PickMenu::paint(QPainter& painter) {
    if (!isVisible()) return;
    if (size_.width() < 1 || size_.height() < 1) {
        QRect rect(pos_, layout(painter));
        if (flags_ & FlagCentered) rect.moveCenter(pos_);
        layout(rect);
        // layout(rect) has just made pos_ the top left corner, so this hit test falls on the first
        // row and preselects it.
        if (flags_ & FlagCentered) setActive(pos_);
    }
    for (const RefT<PickMenuItem>& item : items_)
        if (item) item->paint(painter);
}

// The entries are asked in order and the first hit wins; later ones are only set inactive, so at
// most one branch is unfolded. The result may be a sub-part nested in an entry, since unfolding
// entries also test what they show.
PtrT<PickMenuItem> PickMenu::setActive(const QPoint& pos) {
    if (!isVisible()) return {};
    PtrT<PickMenuItem> found;
    for (const RefT<PickMenuItem>& item : items_) {
        if (!item) continue;
        if (!found)
            found = item->setActive(pos);
        else
            item->setInactive();
    }
    setFlag(FlagActive, bool(found));
    if (found) setFlag(FlagVisible, true);
    return found;
}

void PickMenu::setInactive() {
    setFlag(FlagActive, false);
    setFlag(FlagVisible, true);
    for (const RefT<PickMenuItem>& item : items_)
        if (item) item->setInactive();
}

// ---- PickMenuDataClasses ---------------------------------------------------

namespace {
template <class T>
std::vector<RefT<PickMenuItem>> toItems(const std::vector<RefT<T>>& items) {
    // Copies the references as references to the base class, because a vector of derived
    // references does not convert to the type PickMenu takes.
    return std::vector<RefT<PickMenuItem>>(items.begin(), items.end());
}

std::vector<RefT<PickMenuItem>> makeItems(View3d& view, const std::vector<RefT<Kest::DataClass>>& objects) {
    std::vector<RefT<PickMenuItem>> items;
    items.reserve(objects.size());
    for (const RefT<Kest::DataClass>& object : objects)
        items.emplace_back(new PickMenuItemDataClass(view, object, true, false));
    return items;
}
} // namespace

PickMenuDataClasses::PickMenuDataClasses(View3d& view, const std::vector<RefT<PickMenuItemDataClass>>& items,
                                         const QPoint& pos)
    : PickMenu(view, toItems(items), pos, true) {}

PickMenuDataClasses::PickMenuDataClasses(View3d& view, const std::vector<RefT<PickMenuItemDataClass>>& items,
                                         bool visible)
    : PickMenu(view, toItems(items), visible, true) {}

PickMenuDataClasses::PickMenuDataClasses(View3d& view, const std::vector<RefT<Kest::DataClass>>& objects,
                                         const QPoint& pos)
    : PickMenu(view, makeItems(view, objects), pos, true) {}

PickMenuDataClasses::~PickMenuDataClasses() = default;

} // namespace Ko::Tesu::Kest::GUI
