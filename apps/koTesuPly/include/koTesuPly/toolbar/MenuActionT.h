// A tool-bar action whose menu picks one value of an enumeration; the action
// shows the icon and text of the item of its current value.
#pragma once

#include <koGUI/Action.h>

#include <QtGui/QIcon>
#include <QtWidgets/QMenu>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Ko::GUI {

/// Choosing an item makes its value current, shows it and confirms;
/// triggering the action itself confirms the unchanged value. A value held
/// by several items shows the first of them; a value of no item shows an
/// empty icon and text.
template <class E>
class MenuActionT : public Action {
public:
    explicit MenuActionT(QObject* parent = nullptr) : Action(QIcon(), QString(), parent) { setMenu(&menu_); }
    ~MenuActionT() override = default;

    /// Appends an item (text in UTF-8) and returns its index.
    std::size_t addItem(const QIcon& icon, const std::string& text, const E& value) {
        const std::size_t index = items_.size();
        QAction* item = menu_.addAction(icon, QString::fromStdString(text));
        item->setCheckable(true);
        QObject::connect(item, &QAction::triggered, this, [this, index] { onItemTriggered(index); });
        items_.emplace_back(value, item);
        index_.clear();
        return index;
    }
    std::size_t getNumItems() const { return items_.size(); }
    QAction* getItem(std::size_t index) const { return items_.at(index).second; }

    /// Makes the value current and shows it; the action then holds a value.
    void setValue(const E& value) {
        value_ = value;
        showValue();
        Action::setValue(false);
    }
    /// value := the current value; returns whether the action holds one.
    bool getValue(E& value) const {
        value = value_;
        return isValid();
    }
    /// No value: empty icon and text, value 0, disabled.
    void clear() {
        value_ = E();
        setIcon(QIcon());
        setText(QString());
        for (auto& item : items_) item.second->setChecked(false);
        Action::clear();
    }
    QMenu& getMenu() { return menu_; }

private:
    /// The item of the current value: its icon and text, and the check marks.
    void showValue() {
        if (index_.empty())
            for (std::size_t i = items_.size(); i-- > 0;) index_[items_[i].first] = i;
        const auto found = index_.find(value_);
        if (found != index_.end()) {
            setIcon(items_[found->second].second->icon());
            setText(items_[found->second].second->text());
        } else {
            setIcon(QIcon());
            setText(QString());
        }
        for (auto& item : items_) item.second->setChecked(item.first == value_);
    }
    void onItemTriggered(std::size_t index) {
        value_ = items_[index].first;
        showValue();
        confirm();
    }

    E value_{};
    QMenu menu_;
    std::vector<std::pair<E, QAction*>> items_; //!< the items belong to the menu
    std::map<E, std::size_t> index_;            //!< value -> lowest item index; rebuilt when empty
};

} // namespace Ko::GUI
