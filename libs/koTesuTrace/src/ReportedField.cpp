#include <koTesuTrace/ReportedField.h>

#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewTime.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Ko::Tesu::Trace::Kest {

namespace {

/// The listeners of one thread. A listener that leaves during a report
/// leaves an empty entry, which the outermost report closes.
struct Listeners {
    std::vector<ChangeListener*> list;
    unsigned reporting = 0;
    bool holes = false;
};

Listeners& listenersOfThread() {
    thread_local Listeners listeners;
    return listeners;
}

template <class Call>
void tellListeners(const Call& call) {
    Listeners& ls = listenersOfThread();
    if (ls.list.empty()) return;
    // Those that came during the report hear the next one.
    const std::size_t num = ls.list.size();
    ++ls.reporting;
    struct Leave {
        Listeners& ls;
        ~Leave() {
            if (--ls.reporting == 0 && ls.holes) {
                std::erase(ls.list, nullptr);
                ls.holes = false;
            }
        }
    } leave{ls};
    for (std::size_t i = 0; i < num; ++i)
        if (ChangeListener* listener = ls.list[i]) call(*listener);
}

} // namespace

void listen(ChangeListener& listener) {
    Listeners& ls = listenersOfThread();
    if (std::find(ls.list.begin(), ls.list.end(), &listener) == ls.list.end()) ls.list.push_back(&listener);
}

void unlisten(ChangeListener& listener) noexcept {
    Listeners& ls = listenersOfThread();
    const auto it = std::find(ls.list.begin(), ls.list.end(), &listener);
    if (it == ls.list.end()) return;
    if (ls.reporting > 0) {
        *it = nullptr;
        ls.holes = true;
    } else {
        ls.list.erase(it);
    }
}

bool reportsItself(const Ko::Kest::Field& field) {
    const Ko::Kest::Object& obj = field.getObj();
    const Ko::Kest::ClassInfo& info = obj.getClassInfo();
    if (info.isType(Track::classInfo)) {
        const auto& t = static_cast<const Track&>(obj);
        return &field == &t.name || &field == &t.comment || &field == &t.index || &field == &t.viewPos ||
               &field == &t.viewTimes;
    }
    if (info.isType(ViewTime::classInfo)) {
        const auto& t = static_cast<const ViewTime&>(obj);
        return &field == &t.name || &field == &t.time || &field == &t.comment || &field == &t.viewPos;
    }
    return false;
}

void detail::reportSet(Ko::Kest::Field& field) {
    tellListeners([&](ChangeListener& listener) { listener.onMemberSet(field); });
}

void detail::reportReplace(Ko::Kest::MFieldRefs& field, const Ko::Kest::MFieldRefs::SigReplaceData& data) {
    tellListeners([&](ChangeListener& listener) { listener.onMemberReplace(field, data); });
}

} // namespace Ko::Tesu::Trace::Kest
