// Member fields of the annotation classes that tell their changes to the
// listeners of the thread that makes them, right before the slots of their
// change signal run.
//
// A trace may have a hundred thousand tracks: a watch that kept a slot on
// every field of every track would cost each track hundreds of bytes. The
// tracks' and view times' member fields report through one list per
// thread instead, and a listener asks `reportsItself` which fields it need
// not connect to.
#pragma once

#include <koKest/Field.h>
#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>

namespace Ko::Tesu::Trace::Kest {

/// Hears of the changes of the reporting member fields made on the thread
/// that listens (see `listen`); the annotation model is used by one thread
/// at a time, and an export thread that builds annotations of its own has
/// no listener. Told before the change signal's slots, an equal value
/// included. A listener may listen, unlisten and change annotations from
/// within a report; one that starts listening then hears the next report.
class ChangeListener {
public:
    /// A single-value field changed.
    virtual void onMemberSet(Ko::Kest::Field& field) = 0;
    /// A reference list replaced values, as its replace signal tells it.
    virtual void onMemberReplace(Ko::Kest::MFieldRefs& field, const Ko::Kest::MFieldRefs::SigReplaceData& data) = 0;

protected:
    ChangeListener() = default;
    ChangeListener(const ChangeListener&) = default;
    ChangeListener& operator=(const ChangeListener&) = default;
    ~ChangeListener() = default;
};

/// Adds `listener` to this thread's listeners (once, however often called).
void listen(ChangeListener& listener);
/// Takes `listener` out of this thread's listeners; nothing when it is not
/// listening.
void unlisten(ChangeListener& listener) noexcept;

/// Whether `field` is a member field of a track or a view time (of a class
/// derived from one included), which reports its changes itself.
bool reportsItself(const Ko::Kest::Field& field);

namespace detail {
void reportSet(Ko::Kest::Field& field);
void reportReplace(Ko::Kest::MFieldRefs& field, const Ko::Kest::MFieldRefs::SigReplaceData& data);
} // namespace detail

/// A single-value field F that reports its changes. Not for owning
/// references, whose old target a listener would need.
template <class F>
class ReportedField : public F {
    static_assert(F::FieldType::id != Ko::Kest::Field::TypeRef);

public:
    using F::F;

protected:
    void onSetSignal(const typename F::SigSetData& data) override {
        F::onSetSignal(data);
        detail::reportSet(*this);
    }
};

/// A reference list of T that reports its replaces.
template <class T>
class ReportedRefs : public Ko::Kest::MFieldRefT<T> {
    using Base = Ko::Kest::MFieldRefT<T>;

public:
    using Base::Base;

protected:
    void onReplaceSignal(const typename Base::SigReplaceData& data) override {
        Base::onReplaceSignal(data);
        detail::reportReplace(*this, data);
    }
};

} // namespace Ko::Tesu::Trace::Kest
