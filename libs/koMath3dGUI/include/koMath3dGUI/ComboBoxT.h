// A combo box whose entries carry values of a type, with a value of its own
// that need not be one of the entries. A user's choice is reported through
// onConfirm and sigConfirm; nothing else emits.
#pragma once

#include <koGUI/ContentsComboBox.h>
#include <koUtil/Signal.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <cstddef>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Ko::GUI {

/// `T` is copied and compared with ==. With `N` = 1 a value's text form is
/// what operator<< writes (in the format of the box's own output stream);
/// with `N` = 0 every value's text form is empty. An editable box shows the
/// text form while it has the focus; typed text never becomes a value.
template <class T, int N>
class ComboBoxT : public ContentsComboBox {
public:
    /// The index of no entry.
    static constexpr std::size_t NoIndex = std::numeric_limits<std::size_t>::max();

    explicit ComboBoxT(QWidget* parent = nullptr) : ComboBoxT({}, parent) {}
    /// Entries of (label in UTF-8, value), in order.
    explicit ComboBoxT(const std::vector<std::pair<std::string, T>>& items, QWidget* parent = nullptr)
        : ContentsComboBox(parent) {
        setInsertPolicy(QComboBox::NoInsert);
        appendItems(items);
        QObject::connect(this, qOverload<int>(&QComboBox::activated), this,
                         [this](int index) { onSigActivated(index); });
    }
    ~ComboBoxT() override = default;

    /// Inserts an entry at `index` (at or past the end appends). A box
    /// without a value keeps showing no entry.
    void addItem(const std::string& label, const T& value, std::size_t index = NoIndex) {
        const std::size_t at = index < items_.size() ? index : items_.size();
        items_.insert(items_.begin() + std::ptrdiff_t(at), value);
        QComboBox::insertItem(int(at), QString::fromStdString(label));
        if (!hasValue_) setCurrentIndex(-1);
    }
    /// Appends entries of (label in UTF-8, value), in order, as addItem one
    /// by one would: a long list costs the box's model one insertion instead
    /// of one per entry.
    void appendItems(const std::vector<std::pair<std::string, T>>& items) {
        appendItems(std::vector<std::pair<std::string, T>>(items));
    }
    /// The same, the labels moved out of `items`.
    void appendItems(std::vector<std::pair<std::string, T>>&& items) {
        if (items.empty()) return;
        std::vector<std::string> labels;
        labels.reserve(items.size());
        for (auto& [label, value] : items) labels.push_back(std::move(label));
        const int at = int(items_.size());
        items_.reserve(items_.size() + items.size());
        for (const auto& [label, value] : items) items_.push_back(value);
        insertTexts(at, std::move(labels));
        if (!hasValue_) setCurrentIndex(-1);
    }
    /// Removes the entry at `index`; nothing at or past the end.
    void removeIndex(std::size_t index) {
        if (index >= items_.size()) return;
        items_.erase(items_.begin() + std::ptrdiff_t(index));
        QComboBox::removeItem(int(index));
        if (!hasValue_) setCurrentIndex(-1);
    }
    /// Removes the first entry carrying `value`, if any.
    void removeItem(const T& value) { removeIndex(getItemIndex(value)); }
    /// Removes every entry; the box's value stays.
    void clearItems() {
        items_.clear();
        QComboBox::clear();
    }
    const std::vector<T>& getItems() const { return items_; }
    /// The first entry carrying `value`, or NoIndex.
    std::size_t getItemIndex(const T& value) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == value) return i;
        return NoIndex;
    }
    std::string getLabel(std::size_t index) const { return itemText(int(index)).toStdString(); }
    /// The current entry, NoIndex when none is shown.
    std::size_t getIndex() const {
        const int i = currentIndex();
        return i < 0 ? NoIndex : std::size_t(i);
    }
    /// Shows an entry; the value is not touched.
    void setIndex(std::size_t index) { setCurrentIndex(toQtIndex(index)); }

    /// Writes the value to `out` when the box has one.
    bool getValue(T& out) const {
        if (hasValue_) out = value_;
        return hasValue_;
    }
    /// Takes the value and shows its first entry (none when unlisted).
    /// Never emits.
    void setValue(const T& v) {
        value_ = v;
        const std::size_t index = getItemIndex(v);
        setCurrentIndex(toQtIndex(index));
        if (isEditable() && (index == NoIndex || hasFocus())) setEditText(textOf(v));
        hasValue_ = true;
    }
    /// Drops the value and shows no entry.
    void clear() {
        if (isEditable()) setEditText(QString());
        setCurrentIndex(-1);
        hasValue_ = false;
    }
    void setEditable(bool editable) {
        if (editable == isEditable()) return;
        QComboBox::setEditable(editable);
        if (editable) {
            // The combo box picks the entry whose label was typed when editing
            // ends; a line edit of our own, whose handler runs first and puts
            // the value's text back, keeps typed text from choosing.
            auto* edit = new QLineEdit(this);
            edit->setPalette(palette());
            QObject::connect(edit, &QLineEdit::editingFinished, this, [this] { onQLineEditSigEditingFinished(); });
            setLineEdit(edit);
            setCompleter(nullptr);
            return;
        }
        setCurrentIndex(hasValue_ ? currentIndex() : -1);
    }
    /// onConfirm, then sigConfirm.
    void confirm() {
        onConfirm();
        sigConfirm.emit(Ko::SigVoidData());
    }

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< a user's choice, or confirm

protected:
    void focusInEvent(QFocusEvent* e) override {
        QComboBox::focusInEvent(e);
        if (!hasValue_)
            setEditText(QString());
        else if (isEditable())
            setEditText(textOf(value_));
    }
    /// A box that is not editable keeps no value past a focus loss that no
    /// entry carries.
    void focusOutEvent(QFocusEvent* e) override {
        QComboBox::focusOutEvent(e);
        if (!hasValue_) {
            if (isEditable()) setEditText(QString());
            setCurrentIndex(-1);
            return;
        }
        const std::size_t index = getItemIndex(value_);
        setCurrentIndex(toQtIndex(index));
        if (index != NoIndex)
            setEditText(itemText(int(index)));
        else if (isEditable())
            setEditText(textOf(value_));
        else
            clear();
    }
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    static int toQtIndex(std::size_t index) { return index == NoIndex ? -1 : int(index); }

    /// The value's text form (see the class).
    QString textOf(const T& v) const {
        if constexpr (N == 1) {
            std::ostringstream s;
            s.copyfmt(out_);
            s << v;
            return s ? QString::fromStdString(s.str()) : QString();
        } else {
            (void)v;
            return QString();
        }
    }

    void onSigActivated(int index) {
        if (index < 0 || std::size_t(index) >= items_.size()) return;
        value_ = items_[std::size_t(index)];
        hasValue_ = true;
        confirm();
        if (isEditable()) setEditText(textOf(value_));
    }
    /// Typed text is dropped: the edit shows the value's text form again.
    void onQLineEditSigEditingFinished() {
        if (!lineEdit()) return;
        setEditText(hasValue_ ? textOf(value_) : QString());
    }

    std::ostringstream out_; //!< the format of the text forms
    T value_{};
    bool hasValue_ = false;
    std::vector<T> items_; //!< one value per entry, in entry order
};

} // namespace Ko::GUI
