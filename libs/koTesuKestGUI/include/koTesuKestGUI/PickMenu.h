// The in-view pick menu of the 3-D editor view: a column of boxes, each an
// icon and a label, painted over the scene with a QPainter and activated by
// the mouse. Not a Qt popup and never shown as a widget: the tool that owns
// it paints it in its 2-D overlay, calls setActive on every mouse move and
// reads the chosen entry on release.
//
//     RefT<PickMenu> menu(new PickMenuDataClasses(view, objects, mousePos));
//     menu->paint(painter);                 // the first paint lays it out
//     PtrT<PickMenuItem> item = menu->setActive(pos);
//
// A menu opened at a point is centred there on its first paint, activates
// the entry at its top-left corner and cannot be hidden. Geometry is
// measured once; later changes only translate it. GUI thread only.
#pragma once

#include <koKest/Path.h>
#include <koUtil/Class.h>
#include <koUtil/Ptr.h>

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <vector>

class QPainter;

namespace Ko::Tesu::Kest {
class DataClass;
class Class;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Kest::GUI {

class View3d;

/// One entry. The QWidget part has no parent, is never shown and carries
/// the colour properties and the enabled state read when painting.
class PickMenuItem : public QWidget, public Ko::Class {
    Q_OBJECT
    Q_PROPERTY(QColor colorBase READ colorBase WRITE setColorBase)
    Q_PROPERTY(QColor colorText READ colorText WRITE setColorText)
    Q_PROPERTY(QColor colorSel READ colorSel WRITE setColorSel)
    Q_PROPERTY(QColor colorRect READ colorRect WRITE setColorRect)
    Q_PROPERTY(QColor colorRectSel READ colorRectSel WRITE setColorRectSel)

public:
    ~PickMenuItem() override;

    QPoint getPos() const noexcept { return pos_; }
    QSize getSize() const noexcept { return size_; }
    QRect getRect() const { return QRect(pos_, size_); }
    const QIcon& getIcon() const noexcept { return icon_; }
    const QString& getText() const noexcept { return text_; }
    int getYText() const noexcept { return yText_; }
    bool isVisible() const noexcept { return flags_ & FlagVisible; }
    bool isActive() const noexcept { return flags_ & FlagActive; }
    /// The entry's own enabled state (setEnabled), not the widget part's.
    bool isEnabled() const noexcept { return flags_ & FlagEnabled; }

    /// Hides only an entry not opened at a point; the widget part is
    /// neither shown nor hidden.
    void setVisible(bool visible) override;
    /// Disabled entries are still hit and chosen; only the text colour
    /// changes.
    void setEnabled(bool enabled);

    virtual void moveTo(const QPoint& pos);
    /// Places the entry in `rect`.
    virtual void layout(const QRect& rect);
    /// Measures the entry with the painter's font; stores and returns the
    /// size.
    virtual QSize layout(QPainter& painter);
    /// Paints when visible; lays the entry out first when it is not.
    virtual void paint(QPainter& painter);
    /// This entry when visible and `pos` lies inside it (edges included),
    /// else null; an entry never laid out is never hit.
    virtual PtrT<PickMenuItem> setActive(const QPoint& pos);
    virtual void setInactive();

    /// Each getter reads the active group; each setter writes all three.
    QColor colorBase() const { return color(QPalette::Active, Base); }
    QColor colorText() const { return color(QPalette::Active, Text); }
    QColor colorSel() const { return color(QPalette::Active, Sel); }
    QColor colorRect() const { return color(QPalette::Active, Rect); }
    QColor colorRectSel() const { return color(QPalette::Active, RectSel); }
    void setColorBase(const QColor& c) { setColor(Base, c); }
    void setColorText(const QColor& c) { setColor(Text, c); }
    void setColorSel(const QColor& c) { setColor(Sel, c); }
    void setColorRect(const QColor& c) { setColor(Rect, c); }
    void setColorRectSel(const QColor& c) { setColor(RectSel, c); }

protected:
    enum Flags : std::uint8_t { FlagVisible = 1, FlagActive = 2, FlagCentered = 4, FlagEnabled = 8 };
    enum ColorRole { Base, Text, Sel, Rect, RectSel };

    /// Opened at `pos`: visible, centred there on the first paint.
    PickMenuItem(View3d& view, const QIcon& icon, const QString& text, const QPoint& pos, bool active);
    PickMenuItem(View3d& view, const QIcon& icon, const QString& text, bool visible, bool active);

    View3d& getView() const noexcept { return view_; }
    void setFlag(Flags flag, bool on) { flags_ = on ? std::uint8_t(flags_ | flag) : std::uint8_t(flags_ & ~flag); }

private:
    void setupDefaultPaletteColors();
    QColor color(QPalette::ColorGroup group, ColorRole role) const { return colors_[group][role]; }
    void setColor(ColorRole role, const QColor& c);

    View3d& view_;
    QPoint pos_;
    QSize size_{-1, -1};
    QIcon icon_;
    QString text_;
    int yText_ = 0;
    std::uint8_t flags_ = 0;
    QColor colors_[3][5];
};

/// An entry standing for a model object.
class PickMenuItemDataClass : public PickMenuItem {
    Q_OBJECT

public:
    PickMenuItemDataClass(View3d& view, const RefT<Kest::DataClass>& object, const QPoint& pos, bool active);
    PickMenuItemDataClass(View3d& view, const RefT<Kest::DataClass>& object, bool visible, bool active);
    ~PickMenuItemDataClass() override;

    const PtrT<Kest::DataClass>& get() const noexcept { return object_; }
    /// The path of the chosen object: rooted at it (at null once it is
    /// gone).
    virtual void get(Ko::Kest::Path& path) const;

private:
    PtrT<Kest::DataClass> object_;
};

/// An entry standing for a model Class object; the base of the entry kinds.
class PickMenuItemClass : public PickMenuItemDataClass {
    Q_OBJECT

public:
    PickMenuItemClass(View3d& view, const RefT<Kest::Class>& object, const QPoint& pos, bool active);
    PickMenuItemClass(View3d& view, const RefT<Kest::Class>& object, bool visible, bool active);
    ~PickMenuItemClass() override;

    PtrT<Kest::Class> getClass() const;
    using PickMenuItemDataClass::get;
};

/// A column of entries.
class PickMenu : public Ko::Class {
public:
    ~PickMenu() override;

    QPoint getPos() const noexcept { return pos_; }
    QSize getSize() const noexcept { return size_; }
    QRect getRect() const { return QRect(pos_, size_); }
    bool isVisible() const noexcept { return flags_ & FlagVisible; }
    bool isActive() const noexcept { return flags_ & FlagActive; }
    const std::vector<RefT<PickMenuItem>>& getItems() const noexcept { return items_; }

    /// Hides only a menu not opened at a point.
    void setVisible(bool visible);
    /// Moves the menu, and its entries once it is laid out.
    virtual void moveTo(const QPoint& pos);
    /// Places the menu in `rect`, the entries stacked at the menu's width.
    virtual void layout(const QRect& rect);
    /// The widest entry by the sum of the heights; (1, 1) when empty.
    virtual QSize layout(QPainter& painter);
    virtual void paint(QPainter& painter);
    /// The first entry under `pos` (or deeper entry of an entry kind); the
    /// later entries are made inactive.
    virtual PtrT<PickMenuItem> setActive(const QPoint& pos);
    virtual void setInactive();

protected:
    enum Flags : std::uint8_t { FlagVisible = 1, FlagActive = 2, FlagCentered = 4 };

    PickMenu(View3d& view, const std::vector<RefT<PickMenuItem>>& items, const QPoint& pos, bool active);
    PickMenu(View3d& view, const std::vector<RefT<PickMenuItem>>& items, bool visible, bool active);

    View3d& getView() const noexcept { return view_; }

private:
    void setFlag(Flags flag, bool on) { flags_ = on ? std::uint8_t(flags_ | flag) : std::uint8_t(flags_ & ~flag); }

    View3d& view_;
    QPoint pos_;
    QSize size_{-1, -1};
    std::vector<RefT<PickMenuItem>> items_;
    std::uint8_t flags_ = 0;
};

/// The menu of model objects.
class PickMenuDataClasses : public PickMenu {
public:
    PickMenuDataClasses(View3d& view, const std::vector<RefT<PickMenuItemDataClass>>& items, const QPoint& pos);
    PickMenuDataClasses(View3d& view, const std::vector<RefT<PickMenuItemDataClass>>& items, bool visible);
    /// One visible, inactive entry per object (null ones included).
    PickMenuDataClasses(View3d& view, const std::vector<RefT<Kest::DataClass>>& objects, const QPoint& pos);
    ~PickMenuDataClasses() override;
};

} // namespace Ko::Tesu::Kest::GUI
