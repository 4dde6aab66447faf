// The field manager and actions over a multi-value field, whose whole vector
// of values is one value: the common vector shows, differing lengths or
// elements (NaN included) count as mixed.
#pragma once

#include <koTesuPly/editors/FieldActionT.h>

#include <koGUI/Action.h>
#include <koKest/Field.h>
#include <koKestGUI/FieldManagerT.h>

#include <cstddef>
#include <string>
#include <utility>

namespace Ko::Kest::GUI {

/// The single-value manager serves: comparing and writing whole vectors is
/// what it does with any stored type.
template <class F>
using MFieldManagerT = FieldManagerT<F>;
template <class A, class F>
using MFieldActionT = FieldActionT<A, F>;
template <class F, class A = Ko::GUI::Action>
using MFieldCopyActionT = FieldCopyActionT<F, A>;

/// Paste that runs the paste function once per object on that object's own
/// values, so that a part of a vector (a matrix's translation) can be
/// pasted into objects whose other values differ. A result the field
/// refuses (a wrong length, a veto) leaves that object as it was.
template <class F, class A = Ko::GUI::Action>
class MFieldPasteActionT : public FieldPasteActionT<F, A> {
public:
    using Value = typename F::Stored;

    template <class... Args>
    explicit MFieldPasteActionT(Args&&... args) : FieldPasteActionT<F, A>(std::forward<Args>(args)...) {}
    ~MFieldPasteActionT() override = default;

protected:
    /// The other widgets of the objects follow through their own bindings.
    void onConfirm() override {
        const auto& paste = this->pasteFunc();
        if (!paste) return;
        const ObjsManager::Objs& objs = this->getObjs();
        const std::string& name = this->getField();
        const bool create = this->isCreateOnDemand();
        this->field().forEachField([&](std::size_t i, F* field) {
            try {
                if (field) {
                    Value values = field->get();
                    if (paste(values)) field->set(values);
                } else if (create && i < objs.size() && objs[i] && !name.empty()) {
                    Value values;
                    // The owner's field list takes the new field over.
                    if (paste(values)) PtrT<Field>(new F(*objs[i], name.c_str(), 0, values));
                }
            } catch (...) {
                // A refusal leaves this object as it was.
            }
        });
    }
};

} // namespace Ko::Kest::GUI
