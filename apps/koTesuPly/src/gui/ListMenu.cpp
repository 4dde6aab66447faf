// A menu whose entries live in an ordered list of its own.
#include <koTesuPly/ListMenu.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace Ko::Tesu {

ListMenu::ListMenu() {
    // Filled here, the entries are laid out with the rest of the menu.
    QObject::connect(this, &QMenu::aboutToShow, this, [this] { syncEntries(); });
}

ListMenu::~ListMenu() = default;

void ListMenu::replaceEntries(std::size_t pos, std::size_t numOld, Actions fresh) {
    pos = std::min(pos, entries_.size());
    numOld = std::min(numOld, entries_.size() - pos);
    const auto first = entries_.begin() + std::ptrdiff_t(pos);
    const auto last = first + std::ptrdiff_t(numOld);
    for (auto it = last; it != first;) {
        --it;
        if (!it->inMenu) --numPending_;
        it->action.reset();
    }
    entries_.erase(first, last);

    std::vector<Entry> added;
    added.reserve(fresh.size());
    for (std::unique_ptr<QAction>& action : fresh) added.push_back(Entry{std::move(action), false});
    numPending_ += added.size();
    entries_.insert(entries_.begin() + std::ptrdiff_t(pos), std::make_move_iterator(added.begin()),
                    std::make_move_iterator(added.end()));
}

void ListMenu::clearEntries() { replaceEntries(0, entries_.size(), Actions()); }

QList<QAction*> ListMenu::actions() const {
    syncEntries();
    return QWidget::actions();
}

void ListMenu::syncEntries() const {
    if (numPending_ == 0) return;
    // The widget's list holds the entries that are in it in the entries'
    // order, so inserting from the back puts each before its successor.
    // The widget's list is a cache of the entries: filling it leaves the
    // menu as it was.
    auto& self = const_cast<ListMenu&>(*this);
    QAction* next = nullptr;
    for (std::size_t i = entries_.size(); i-- > 0;) {
        Entry& entry = self.entries_[i];
        if (!entry.inMenu) {
            self.insertAction(next, entry.action.get());
            entry.inMenu = true;
        }
        next = entry.action.get();
    }
    self.numPending_ = 0;
}

} // namespace Ko::Tesu
