#include <koKest/FieldT.h>

namespace Ko::Kest {

template class FieldBaseT<FieldTypeBool>;
template class FieldBaseT<FieldTypeInt>;
template class FieldBaseT<FieldTypeReal>;
template class FieldBaseT<FieldTypeString>;
template class FieldBaseT<FieldTypePtr>;
template class FieldBaseT<FieldTypeRef>;
template class FieldT<FieldTypeBool>;
template class FieldT<FieldTypeInt>;
template class FieldT<FieldTypeReal>;
template class FieldT<FieldTypeString>;
template class FieldT<FieldTypePtr>;
template class FieldT<FieldTypeRef>;

} // namespace Ko::Kest
