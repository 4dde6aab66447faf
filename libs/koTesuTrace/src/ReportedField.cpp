/*
 * Keeps one listener list per thread and passes each reported change to it; the fields' signal
 * overrides enter through `reportSet` and `reportReplace`. A change made on one thread therefore
 * never reaches a listener registered on another.
 */
#include <koTesuTrace/ReportedField.h>

#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewTime.h>
#include <koUtil/ThreadListeners.h>

namespace Ko::Tesu::Trace::Kest {

namespace {

Ko::ThreadListeners<ChangeListener>& listenersOfThread() {
    thread_local Ko::ThreadListeners<ChangeListener> listeners;
    return listeners;
}

} // namespace

void listen(ChangeListener& listener) { listenersOfThread().add(listener); }

void unlisten(ChangeListener& listener) noexcept { listenersOfThread().remove(listener); }

// Compares addresses, so a field added to a track at run time gives false although its object is a
// track. A new reporting member must be listed here, or a watcher would also connect to it and
// hear each change twice.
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
    listenersOfThread().tell([&](ChangeListener& listener) { listener.onMemberSet(field); });
}

void detail::reportReplace(Ko::Kest::MFieldRefs& field, const Ko::Kest::MFieldRefs::SigReplaceData& data) {
    listenersOfThread().tell([&](ChangeListener& listener) { listener.onMemberReplace(field, data); });
}

} // namespace Ko::Tesu::Trace::Kest
