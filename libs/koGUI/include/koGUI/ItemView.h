// Item views: light objects (not widgets) that show one cell of a view which
// lays out and paints its cells itself. Each measures itself for the space it
// is given, paints with a painter, may consume an input event of its cell and
// may supply an in-place editor. GUI thread only.
#pragma once

#include <koUtil/Signal.h>

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QIcon>

#include <cstddef>
#include <functional>
#include <vector>

class QEvent;
class QPainter;
class QPaintEvent;
class QWidget;

namespace Ko::GUI {

class ItemViewManager;

class ItemView {
public:
    struct Indices {
        size_t row = 0;
        size_t col = 0;
        bool operator==(const Indices& other) const { return row == other.row && col == other.col; }
        bool operator!=(const Indices& other) const { return !(*this == other); }
    };

    /// An in-place editor and how to dispose of it. Destroying a RefEditor
    /// that holds an editor passes the editor to `release`.
    struct RefEditor {
        RefEditor() = default;
        RefEditor(QWidget* e, std::function<void(QWidget*)> r) : editor(e), release(std::move(r)) {}
        RefEditor(RefEditor&& other) noexcept;
        RefEditor& operator=(RefEditor&& other) noexcept;
        RefEditor(const RefEditor&) = delete;
        RefEditor& operator=(const RefEditor&) = delete;
        ~RefEditor() { reset(); }
        /// Releases the editor now; the RefEditor is empty afterwards.
        void reset();

        QWidget* editor = nullptr;
        std::function<void(QWidget*)> release;
    };

    /// Filled by the owning view for every cell it paints.
    struct PaintContext {
        QPaintEvent* event = nullptr; //!< null outside a paint event (drag images)
        QPainter* painter = nullptr;
        QRect rect;                        //!< the cell's rectangle
        const QRect* rectUpdate = nullptr; //!< the part repainted, same coordinates
        const QColor* colors = nullptr;    //!< the owner's colour set in use (seven entries)
    };

    ItemView() = default;
    ItemView(const ItemView&) = delete;
    ItemView& operator=(const ItemView&) = delete;
    /// Leaves its manager (and its cell) when still managed.
    virtual ~ItemView();

    ItemViewManager* getManager() const { return manager_; }
    Indices getIndices() const { return {row_, col_}; }
    size_t getRowIndex() const { return row_; }
    size_t getColIndex() const { return col_; }

    bool isSel() const { return sel_ != 0; }
    unsigned getSel() const { return sel_; }
    /// Stores the value without repainting or signalling; true when the view
    /// went from unselected to selected or back.
    bool setSel(unsigned sel);

    /// The result of the last layout; (-1, -1) before the first.
    QSize getSize() const { return size_; }
    void paint(PaintContext& ctx) { onPaint(ctx); }
    /// Marks the view for layout and, when managed, its manager.
    void invalidateLayout();
    void setFuncMakeEditor(std::function<RefEditor()> func) { funcMakeEditor_ = std::move(func); }

protected:
    virtual void onManage() {}
    virtual void onUnmanage() {}
    virtual void onSetIconSize() {}
    /// The size the view needs in the given space (negative: as much as it
    /// needs). Only called while managed.
    virtual QSize onLayout(int width, int height, bool force) = 0;
    virtual void onPaint(PaintContext& ctx) = 0;
    /// An input event of the cell; true when consumed.
    virtual bool onEvent(QEvent& event);
    /// funcMakeEditor's result when set, else no editor.
    virtual RefEditor onMakeEditor();

private:
    friend class ItemViewManager;

    void setRowIndex(size_t row) { row_ = row; }
    void setColIndex(size_t col) { col_ = col; }
    void setIndices(size_t row, size_t col) {
        row_ = row;
        col_ = col;
    }
    void manage(ItemViewManager& manager);
    void unmanage(ItemViewManager& manager);
    QSize layout(int width, int height, bool force);

    ItemViewManager* manager_ = nullptr;
    size_t index_ = size_t(-1);
    size_t row_ = 0;
    size_t col_ = 0;
    QSize size_;
    std::function<RefEditor()> funcMakeEditor_;
    unsigned sel_ = 0;
    bool layoutInvalid_ = false;
};

/// A text, measured and drawn with the same alignment and text flags.
class TextItemView : public ItemView {
public:
    /// 129: Qt::AlignLeft | Qt::AlignVCenter.
    explicit TextItemView(const QString& text = QString(), int flags = 129);

    const QString& getText() const { return text_; }
    int getFlags() const { return flags_; }
    /// Lays out again, also for an equal text.
    void setText(const QString& text);
    /// A box of the view's size placed in r by the alignment flags.
    QRect alignRect(QRect r) const;

protected:
    QSize onLayout(int width, int height, bool force) override;
    void onPaint(PaintContext& ctx) override;
    /// The pen of the text: selected or not.
    void setTextPen(PaintContext& ctx) const;

private:
    QString text_;
    int flags_;
};

/// "✔" or "✗", or nothing without a value. Space or a double-click toggles an
/// editable value and confirms in any case.
class BoolItemView : public TextItemView {
public:
    explicit BoolItemView(int flags = 129);
    BoolItemView(bool value, int flags);

    bool getValue() const { return value_; }
    /// Writes the stored value; false when there is none.
    bool getValue(bool& out) const {
        out = value_;
        return valid_;
    }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    void setValue(bool value);
    /// No value; the stored one stays readable.
    void clear();
    /// onConfirm, then sigConfirm.
    void confirm();
    /// Views of this class first, then those with a value, false before true.
    static bool less(const ItemView& a, const ItemView& b);

    Ko::SignalT<Ko::SigVoidData> sigConfirm;

protected:
    bool onEvent(QEvent& event) override;
    virtual void onConfirm() {}

private:
    bool value_ = false;
    bool valid_ = false;
    bool editable_ = false;
};

/// A double as text: "NaN", "+∞", "-∞", else 17 significant digits with
/// precision 0 or that many decimals.
class DoubleItemView : public TextItemView {
public:
    DoubleItemView();
    /// The start value is an int.
    explicit DoubleItemView(int value, unsigned prec = 0, int flags = 129);

    double getValue() const { return value_; }
    bool getValue(double& out) const {
        out = value_;
        return valid_;
    }
    void setValue(double value);
    void setValue(double value, unsigned prec);
    unsigned getPrec() const { return prec_; }
    /// Shows the value again only while there is one.
    void setPrec(unsigned prec);
    void clear();
    /// Views of this class first, then those with a value; NaN after every
    /// number, two NaNs equal.
    static bool less(const ItemView& a, const ItemView& b);

private:
    void showValue();

    double value_ = 0.0;
    unsigned prec_ = 0;
    bool valid_ = false;
};

/// An int as text in a base from 2 to 36 (capital letters above 9).
class IntItemView : public TextItemView {
public:
    IntItemView();
    /// A base outside 2 to 36 gives 10.
    explicit IntItemView(int value, unsigned base = 10, int flags = 129);

    int getValue() const { return value_; }
    bool getValue(int& out) const {
        out = value_;
        return valid_;
    }
    void setValue(int value);
    /// A base outside 2 to 36 keeps the previous one.
    void setValue(int value, unsigned base);
    unsigned getBase() const { return base_; }
    /// Refuses a base outside 2 to 36; shows the value again only while
    /// there is one.
    void setBase(unsigned base);
    void clear();
    /// Views of this class first, then those with a value, then by value.
    static bool less(const ItemView& a, const ItemView& b);

private:
    void showValue();

    int value_ = 0;
    unsigned base_ = 10;
    bool valid_ = false;
};

/// An icon of the manager's icon size before the text.
class IconTextItemView : public TextItemView {
public:
    explicit IconTextItemView(const QIcon& icon = QIcon(), const QString& text = QString(), int flags = 129);

    const QIcon& getIcon() const { return icon_; }
    QPoint getIconPos() const { return iconPos_; }
    /// Lays out again only when the icon comes or goes.
    void setIcon(const QIcon& icon);

protected:
    void onSetIconSize() override;
    QSize onLayout(int width, int height, bool force) override;
    void onPaint(PaintContext& ctx) override;
    /// The item's box in the cell rectangle.
    QRect boxIn(const QRect& rect) const { return alignRect(rect); }

private:
    QIcon icon_;
    QPoint iconPos_;
    QRect textRect_;
};

/// Further icons, over the main icon or in a row after the text.
class IconTextIconsItemView : public IconTextItemView {
public:
    enum LayoutIcons { Overlay = 0, Row = 1 };

    explicit IconTextIconsItemView(const QIcon& icon = QIcon(), const QString& text = QString(),
                                   const std::vector<QIcon>& icons = {}, LayoutIcons layoutIcons = Overlay,
                                   int flags = 129);

    const std::vector<QIcon>& getIcons() const { return icons_; }
    void setIcons(const std::vector<QIcon>& icons);
    void setIcons(std::vector<QIcon>&& icons);
    LayoutIcons getLayoutIcons() const { return layoutIcons_; }
    void setLayoutIcons(LayoutIcons layoutIcons);

protected:
    void onSetIconSize() override;
    QSize onLayout(int width, int height, bool force) override;
    void onPaint(PaintContext& ctx) override;

private:
    void invalidateIconsLayout();

    std::vector<QIcon> icons_;
    LayoutIcons layoutIcons_;
    QRect iconsRect_;
    bool iconsLayoutInvalid_ = false;
};

} // namespace Ko::GUI
