#include <koKest/MFieldT.h>

namespace Ko::Kest {

template class MFieldBaseT<FieldTypeBools>;
template class MFieldBaseT<FieldTypeInts>;
template class MFieldBaseT<FieldTypeReals>;
template class MFieldBaseT<FieldTypeStrings>;
template class MFieldBaseT<FieldTypePtrs>;
template class MFieldBaseT<FieldTypeRefs>;
template class MFieldT<FieldTypeBools>;
template class MFieldT<FieldTypeInts>;
template class MFieldT<FieldTypeReals>;
template class MFieldT<FieldTypeStrings>;
template class MFieldT<FieldTypePtrs>;
template class MFieldT<FieldTypeRefs>;

} // namespace Ko::Kest
