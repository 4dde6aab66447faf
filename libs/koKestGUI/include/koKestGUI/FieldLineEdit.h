// Line edits for one field of several objects.
#pragma once

#include <koKestGUI/FieldWidgetT.h>

#include <koGUI/LineEdit.h>

namespace Ko::Kest::GUI {

template <class F, class W = Ko::GUI::LineEdit>
class FieldLineEditT : public FieldWidgetT<W, F> {
    using Base = FieldWidgetT<W, F>;

public:
    explicit FieldLineEditT(QWidget* parent = nullptr) : Base(parent) {}
    FieldLineEditT(ObjsManager::Objs& objs, QWidget* parent) : Base(objs, parent) {}
    FieldLineEditT(ObjsManager& objs, QWidget* parent) : Base(objs, parent) {}

    /// Not editable also makes the line edit read-only.
    void setEditable(bool editable) {
        W::setReadOnly(!editable);
        Base::setEditable(editable);
    }
};

/// A real field, shown with a number of significant digits.
class FieldRealLineEdit : public FieldLineEditT<FieldReal> {
public:
    explicit FieldRealLineEdit(QWidget* parent = nullptr) : FieldLineEditT(parent) {}
    FieldRealLineEdit(ObjsManager::Objs& objs, QWidget* parent) : FieldLineEditT(objs, parent) {}
    FieldRealLineEdit(ObjsManager& objs, QWidget* parent) : FieldLineEditT(objs, parent) {}
    ~FieldRealLineEdit() override;

    /// 0 until set: the stream's own default (6).
    unsigned int getPrec() const { return prec_; }
    void setPrec(unsigned int prec);

private:
    unsigned int prec_ = 0;
};

extern template class FieldLineEditT<FieldReal>;

} // namespace Ko::Kest::GUI
