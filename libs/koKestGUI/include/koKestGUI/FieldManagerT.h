// Watches one named field in every object of a list, tells its owner the
// common value (or that the values differ) and writes a value into all of
// them.
#pragma once

#include <koKestGUI/ObjsManager.h>

#include <koKest/FieldT.h>
#include <koKest/Object.h>
#include <koKest/ScopedConnection.h>
#include <koUtil/Prop.h>
#include <koUtil/Signal.h>

#include <cstddef>
#include <string>
#include <vector>

namespace Ko::Kest::GUI {

/// F is a field class (FieldReal, FieldPtr, ..., or a multi-value field
/// such as MFieldReals, whose whole vector is the value); its stored type is
/// the value. Fields are watched only while bound (connectObjs): each object's
/// field of the name and class, or, lacking one, the arrival of such a
/// field. Nothing here raises to the caller. GUI thread only.
template <class F>
class FieldManagerT : public ObjsManager {
public:
    using Value = typename F::Stored;

    struct SigModifyData : SigVoidData {
        SigModifyData(std::size_t n, bool m, const Value& v) : num(n), mixed(m), value(v) {}
        std::size_t num;    //!< watched fields alive
        bool mixed;         //!< their values differ
        const Value& value; //!< of the first of them; a default value when num is 0
    };

    /// Shares the list in use of `objs`.
    FieldManagerT(ObjsManager& objs, const std::string& field) : ObjsManager(objs), name_(field) {}
    ~FieldManagerT() override = default;

    const std::string& getField() const { return name_; }
    /// Rebinds when bound.
    void setField(const std::string& name);

    bool isBound() const { return bound_; }
    /// The flag alone; connectObjs and disconnectObjs do the watching.
    void setBound(bool bound) { bound_ = bound; }
    /// Entries whose field is watched; an object that died still counts
    /// until the next rebind.
    std::size_t getNumBound() const { return numBound_; }

    /// Emits sigModify with the common value; nothing while it or set runs.
    void update();
    /// Writes the value into every watched field (a refusal is dropped) and,
    /// with createOnDemand, creates the field on the objects lacking it;
    /// then one update.
    void set(const Value& value, bool createOnDemand);
    /// True with the value when at least one watched field is alive and all
    /// alive ones hold equal values; `value` is untouched otherwise.
    bool getValue(Value& value) const;
    /// Calls fn(i, field) for every list position i, `field` the watched
    /// field (null when none), with update held off meanwhile; no update
    /// follows.
    template <class Fn>
    void forEachField(Fn&& fn) {
        LockBool lock(updating_);
        for (std::size_t i = 0; i < fields_.size(); ++i) fn(i, dynamic_cast<F*>(fields_[i].get()));
    }

    void connectObjs();
    void disconnectObjs();

    SignalT<SigModifyData> sigModify;

protected:
    /// Rebinds when bound.
    void onSetObjs() override;

private:
    /// The common value: the number of alive fields, whether they differ.
    std::size_t collect(Value& value, bool& mixed) const;
    void watchField(std::size_t i, Object& obj, F& field);
    void watchAdd(std::size_t i, Object& obj);
    void onObjSigAddField(std::size_t i, Object& obj, const Object::SigAddFieldData& data);
    void onObjSigRemoveField(std::size_t i, Object& obj, const Object::SigRemoveFieldData& data);

    std::string name_;
    bool bound_ = false;
    std::vector<PtrT<Field>> fields_;
    std::size_t numBound_ = 0;
    bool updating_ = false;
    std::vector<ScopedConnection> addConnections_;
    std::vector<ScopedConnection> removeConnections_;
    std::vector<ScopedConnection> setConnections_;
    /// Pointer and reference fields: the death of the object shown.
    std::vector<ScopedConnection> lostConnections_;
};

template <class F>
void FieldManagerT<F>::setField(const std::string& name) {
    if (name == name_) return;
    if (bound_) disconnectObjs();
    name_ = name;
    if (bound_ && !getObjs().empty() && !name_.empty()) connectObjs();
    update();
}

template <class F>
void FieldManagerT<F>::onSetObjs() {
    if (!bound_) return;
    disconnectObjs();
    if (!getObjs().empty() && !name_.empty()) connectObjs();
    update();
}

template <class F>
std::size_t FieldManagerT<F>::collect(Value& value, bool& mixed) const {
    std::size_t num = 0;
    mixed = false;
    for (const PtrT<Field>& entry : fields_) {
        const F* field = dynamic_cast<const F*>(entry.get());
        if (!field) continue;
        if (num == 0)
            value = field->get();
        else if (!(value == field->get()))
            mixed = true;
        ++num;
    }
    return num;
}

template <class F>
void FieldManagerT<F>::update() {
    if (updating_) return;
    LockBool lock(updating_);
    Value value{};
    bool mixed = false;
    const std::size_t num = collect(value, mixed);
    sigModify.emit(SigModifyData(num, mixed, value));
}

template <class F>
bool FieldManagerT<F>::getValue(Value& value) const {
    Value common{};
    bool mixed = false;
    if (collect(common, mixed) == 0 || mixed) return false;
    value = common;
    return true;
}

template <class F>
void FieldManagerT<F>::set(const Value& value, bool createOnDemand) {
    {
        LockBool lock(updating_);
        const Objs& objs = getObjs();
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (F* field = dynamic_cast<F*>(fields_[i].get())) {
                try {
                    field->set(value);
                } catch (...) {
                    // A refusal leaves this object as it was.
                }
            } else if (createOnDemand && i < objs.size() && objs[i] && !name_.empty()) {
                try {
                    // The owner's field list takes the new field over.
                    PtrT<Field>(new F(*objs[i], name_.c_str(), 0, value));
                } catch (...) {}
            }
        }
    }
    update();
}

template <class F>
void FieldManagerT<F>::connectObjs() {
    const Objs& objs = getObjs();
    const std::size_t n = objs.size();
    fields_.assign(n, PtrT<Field>());
    addConnections_.resize(n);
    removeConnections_.resize(n);
    setConnections_.resize(n);
    lostConnections_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Object* obj = objs[i].get();
        if (!obj) continue;
        if (F* field = dynamic_cast<F*>(obj->findField(name_).get()))
            watchField(i, *obj, *field);
        else
            watchAdd(i, *obj);
    }
}

template <class F>
void FieldManagerT<F>::disconnectObjs() {
    addConnections_.clear();
    removeConnections_.clear();
    setConnections_.clear();
    lostConnections_.clear();
    fields_.clear();
    numBound_ = 0;
}

template <class F>
void FieldManagerT<F>::watchField(std::size_t i, Object& obj, F& field) {
    fields_[i] = PtrT<Field>(&field);
    removeConnections_[i] = obj.sigRemoveField.connect(
        [this, i, &obj](const Object::SigRemoveFieldData& data) { onObjSigRemoveField(i, obj, data); });
    if constexpr (requires { field.sigReplace; })
        setConnections_[i] = field.sigReplace.connect([this](const typename F::SigReplaceData&) { update(); });
    else
        setConnections_[i] = field.sigSet.connect([this](const typename F::SigSetData&) { update(); });
    if constexpr (requires { field.sigLost; })
        lostConnections_[i] = field.sigLost.connect([this](const auto&) { update(); });
    ++numBound_;
}

template <class F>
void FieldManagerT<F>::watchAdd(std::size_t i, Object& obj) {
    addConnections_[i] = obj.sigAddField.connect(
        [this, i, &obj](const Object::SigAddFieldData& data) { onObjSigAddField(i, obj, data); });
}

template <class F>
void FieldManagerT<F>::onObjSigAddField(std::size_t i, Object& obj, const Object::SigAddFieldData& data) {
    if (data.index >= obj.getNumFields()) return;
    Field& added = *obj.getField(data.index);
    F* field = dynamic_cast<F*>(&added);
    if (!field || added.getName() != name_) return;
    addConnections_[i].disconnect();
    watchField(i, obj, *field);
    update();
}

template <class F>
void FieldManagerT<F>::onObjSigRemoveField(std::size_t i, Object& obj, const Object::SigRemoveFieldData& data) {
    if (data.field.get() != fields_[i].get()) return;
    setConnections_[i].disconnect();
    lostConnections_[i].disconnect();
    removeConnections_[i].disconnect();
    fields_[i] = PtrT<Field>();
    --numBound_;
    update();
    watchAdd(i, obj);
}

extern template class FieldManagerT<FieldReal>;

} // namespace Ko::Kest::GUI
