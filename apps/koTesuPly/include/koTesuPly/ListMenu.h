// A menu whose entries live in an ordered list of its own and are handed to
// Qt's action list of the menu only when something can look at them.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <cstddef>
#include <memory>
#include <vector>

namespace Ko::Tesu {

namespace detail {

/// The entries of a ListMenu, a base of its own so that they outlive the
/// QMenu part: the widget's destructor drops its whole action list at once,
/// whereas an entry deleted while it is still in the list would remove
/// itself with a scan of the list, one scan per entry.
struct ListMenuEntries {
    struct Entry {
        std::unique_ptr<QAction> action;
        bool inMenu = false; //!< already in the widget's action list
    };
    std::vector<Entry> entries_;
    std::size_t numPending_ = 0; //!< entries not yet in the widget's list
};

} // namespace detail

/// A QMenu of entries in a list of their own. Qt's `QWidget::insertAction`
/// scans the widget's whole action list at every insert, so a menu that
/// grows one entry at a time costs the square of its size. Here a change of
/// the entries costs what the list's own insert or erase costs, and the new
/// entries reach the widget's action list when the menu is about to show or
/// its actions are read through `actions()`: a hidden menu lays nothing out,
/// so thousands of entries added in one go pay Qt's scans only when the
/// user opens the menu. A removed entry's action is deleted at once and so
/// leaves the widget's list at once.
///
/// The entries are changed only through `replaceEntries` and
/// `clearEntries`: QMenu's own addAction, insertAction and clear do not know
/// them. The menu owns its entries; they have no QObject parent, whose
/// children list an entry's deletion would scan.
class ListMenu : private detail::ListMenuEntries, public QMenu {
public:
    using Actions = std::vector<std::unique_ptr<QAction>>;

    ListMenu();
    ~ListMenu() override;
    ListMenu(const ListMenu&) = delete;
    ListMenu& operator=(const ListMenu&) = delete;

    /// Replaces `numOld` entries from `pos` by `fresh`, in their order.
    /// Both are clamped to the entries there are; the removed entries are
    /// deleted, the last first.
    void replaceEntries(std::size_t pos, std::size_t numOld, Actions fresh);
    /// Deletes every entry.
    void clearEntries();

    std::size_t numEntries() const { return entries_.size(); }
    QAction& entry(std::size_t i) const { return *entries_[i].action; }

    /// The widget's action list with every entry in it, in their order.
    /// Hides `QWidget::actions`, which reads the list as it stands: the
    /// entries are what the menu holds, the widget's list follows them.
    QList<QAction*> actions() const;

    /// Hands the entries that are not yet in the widget's action list to
    /// it, each before the entry that follows it.
    void syncEntries() const;
};

} // namespace Ko::Tesu
