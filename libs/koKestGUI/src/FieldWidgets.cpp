// The field widgets over real fields.
#include <koKestGUI/FieldLineEdit.h>

namespace Ko::Kest::GUI {

template class FieldManagerT<FieldReal>;
template class FieldWidgetT<Ko::GUI::LineEdit, FieldReal>;
template class FieldLineEditT<FieldReal>;

FieldRealLineEdit::~FieldRealLineEdit() = default;

void FieldRealLineEdit::setPrec(unsigned int prec) {
    prec_ = prec;
    outStream.precision(prec);
    update();
}

} // namespace Ko::Kest::GUI
