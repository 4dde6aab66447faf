// The listeners of one thread for one kind of report: hooks that many
// objects of a model share instead of a slot on each, kept once per thread
// (thread_local), since a model is used by one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Ko {

/// Listeners of type L, told in the order they came. A listener may come
/// and go during a report: one that comes hears the next report, one that
/// goes leaves an empty entry, which the outermost report closes.
template <class L>
class ThreadListeners {
public:
    /// Adds `listener` once, however often called.
    void add(L& listener) {
        if (std::find(list_.begin(), list_.end(), &listener) == list_.end()) list_.push_back(&listener);
    }
    /// Takes `listener` out; nothing when it is not listening.
    void remove(L& listener) noexcept {
        const auto it = std::find(list_.begin(), list_.end(), &listener);
        if (it == list_.end()) return;
        if (reporting_ > 0) {
            *it = nullptr;
            holes_ = true;
        } else {
            list_.erase(it);
        }
    }
    bool empty() const noexcept { return list_.empty(); }

    /// Calls `call(listener)` for each listener there when the report starts.
    template <class Call>
    void tell(const Call& call) {
        if (list_.empty()) return;
        const std::size_t num = list_.size();
        ++reporting_;
        struct Leave {
            ThreadListeners& ls;
            ~Leave() {
                if (--ls.reporting_ == 0 && ls.holes_) {
                    std::erase(ls.list_, nullptr);
                    ls.holes_ = false;
                }
            }
        } leave{*this};
        for (std::size_t i = 0; i < num; ++i)
            if (L* listener = list_[i]) call(*listener);
    }

private:
    std::vector<L*> list_;
    unsigned reporting_ = 0;
    bool holes_ = false;
};

} // namespace Ko
