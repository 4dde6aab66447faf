/*
 * Holds the texts of the XML errors, warnings and notes, and builds the exceptions that carry
 * them. Each text starts with its key in square brackets, followed by the English wording with any
 * places for values, %1 to %3. A constructor passes the text through getLocText(), fills the
 * places with compose() in the order of the arguments, and hands the result to ErrorXml together
 * with the file position.
 */
#include <koKest/XmlError.h>

#include <koKest/Field.h>
#include <koKest/Object.h>
#include <koUtil/LocText.h>

namespace Ko::Kest {

// The numbers in a name are those of the places: Tag_1 is the first value given to compose() and
// fills %1. Name, key and text repeat them, so renumbering concerns all three and the call.
const char* const _ErrorXmlInvalidTag_1 = "[Ko::Kest::ErrorXmlInvalidTag_1]Invalid XML element <%1>!";
// The tag is %2 although it is read first. Places are filled by number, not by position, so the
// wording can move its values around without a change to the call.
const char* const _ErrorXmlInvalidTagObject_1_Tag_2 =
    "[Ko::Kest::ErrorXmlInvalidTagObject_1_Tag_2]Invalid XML element <%2> for object %1!";
const char* const _ErrorXmlInvalidIdTag_1_Id_2 =
    "[Ko::Kest::ErrorXmlInvalidIdTag_1_Id_2]Invalid ID in XML element <%1 id='%2'>!";
const char* const _ErrorXmlDoubleIdTag_1_Id_2 =
    "[Ko::Kest::ErrorXmlDoubleIdTag_1_Id_2]Duplicated ID in XML element <%1 id='%2'>!";
const char* const _ErrorXmlInvalidRefTag_1_Ref_2 =
    "[Ko::Kest::ErrorXmlInvalidRefTag_1_Ref_2]Invalid reference in XML element <%1 ref='%2'>!";
const char* const _ErrorXmlInvalidRelToTag_1_RelTo_2 =
    "[Ko::Kest::ErrorXmlInvalidRelToTag_1_RelTo_2]Invalid base dir. ID in XML element <%1 relTo='%2'>!";
const char* const _ErrorXmlFieldMismatchObject_1_Field_2_Tag_3 =
    "[Ko::Kest::ErrorXmlFieldMismatchObject_1_Field_2_Tag_3]XML element <%3> does not match type of field %1.%2!";
const char* const _ErrorXmlUnexpectedText = "[Ko::Kest::ErrorXmlUnexpectedText]Unexpected text!";
const char* const _ErrorXmlTag_1_UnexpectedText =
    "[Ko::Kest::ErrorXmlTag_1_UnexpectedText]Unexpected text in XML element <%1>!";
const char* const _ErrorXmlTag_1_UnexpectedTag_2 =
    "[Ko::Kest::ErrorXmlTag_1_UnexpectedTag_2]Unexpected XML element <%2> in XML element <%1>!";
const char* const _ErrorXmlTag_1_UnexpectedAttr_2 =
    "[Ko::Kest::ErrorXmlTag_1_UnexpectedAttr_2]Unexpected attribute %2 in XML element <%1>!";
const char* const _ErrorXmlTag_1_Attr_2_UnexpectedValue_3 =
    "[Ko::Kest::ErrorXmlTag_1_Attr_2_UnexpectedValue_3]Unexpected value '%3' in attribute %2 of XML element <%1>!";
const char* const _ErrorXmlTag_1_UnknownType_2 =
    "[Ko::Kest::ErrorXmlTag_1_UnknownType_2]Unknown field type '%2' in XML element <%1>!";
const char* const _ErrorXmlTag_1_WrongText = "[Ko::Kest::ErrorXmlTag_1_WrongText]Wrong text in XML element <%1>!";
const char* const _ErrorXmlTagTextWrongBase64 =
    "[Ko::Kest::ErrorXmlTagTextWrongBase64]Wrong Base64 encoding in <text>!";
const char* const _ErrorXmlFixMField_1_2_TooManyValues_3 =
    "[Ko::Kest::ErrorXmlFixMField_1_2_TooManyValues_3]Too many (%3) values provided for field %1[%2]!";
const char* const _ErrorXmlUnresolvableId_1 = "[Ko::Kest::ErrorXmlUnresolvableId_1]Cannot find object with ID '%1'!";
// Takes the same values as the text for too many: the field as %1[%2] and the number of values
// provided as %3.
const char* const _WarnXmlFixMField_1_2_TooLessValues_3 =
    "[Ko::Kest::WarnXmlFixMField_1_2_TooLessValues_3]Too less (%3) values provided for field %1[%2]!";
const char* const _WarnXml_1_FieldsIgnored =
    "[Ko::Kest::WarnXml_1_FieldsIgnored]Obsolete contents in file.\n(%1 obsolete fields ignored silently.)\n"
    "You may consider to save the file for an update.";
const char* const _WarnNoExporterConfigAttr_1 =
    "[Ko::Kest::WarnNoExporterConfigAttr_1]Unknown configuration attribute '%1'!";

const char* const _ErrorXmlExternalResource_1 =
    "[Ko::Kest::ErrorXmlExternalResource_1]The document asks for the external resource '%1', which is not read!";
const char* const _ErrorXmlEntityExpansion =
    "[Ko::Kest::ErrorXmlEntityExpansion]The entities of the document expand to more text than it may hold!";
const char* const _InfoXmlLine_1 = "[Ko::Kest::InfoXmlLine_1]In line %1 of the document.";
const char* const _ErrorXmlOwnerCycle_1 =
    "[Ko::Kest::ErrorXmlOwnerCycle_1]The object with ID '%1' would own itself: the reference is ignored!";
// The space that ends the first part is needed: the two parts are joined as they stand, and the
// words would otherwise run together.
const char* const _ErrorXmlLostRef_1 =
    "[Ko::Kest::ErrorXmlLostRef_1]The object with ID '%1' is held by no object of the loaded graph: the reference "
    "to it is lost!";

// Joins path and ID with a '#': the path a.xml and the ID 7 give a.xml#7. file.get() can be null,
// and the path is then left empty, so the same ID gives #7.
std::string XmlRef::getText() const {
    const FilePath* path = file.get();
    return compose("%1#%2", path ? path->path : std::string(), id);
}

ErrorXmlInvalidTag::ErrorXmlInvalidTag(const FilePos& aPos, const std::string& tag)
    : ErrorXml(aPos, compose(getLocText(_ErrorXmlInvalidTag_1), tag)) {}

ErrorXmlInvalidTag::ErrorXmlInvalidTag(const FilePos& aPos, const Object& obj, const std::string& tag)
    : ErrorXml(aPos, compose(getLocText(_ErrorXmlInvalidTagObject_1_Tag_2), obj.getClassInfo().name, tag)) {}

ErrorXmlInvalidId::ErrorXmlInvalidId(const FilePos& aPos, const std::string& tag, const std::string& id)
    : ErrorXml(aPos, compose(getLocText(_ErrorXmlInvalidIdTag_1_Id_2), tag, id)) {}

ErrorXmlDoubleId::ErrorXmlDoubleId(const FilePos& aPos, const std::string& tag, const std::string& id)
    : ErrorXml(aPos, compose(getLocText(_ErrorXmlDoubleIdTag_1_Id_2), tag, id)) {}

ErrorXmlInvalidRef::ErrorXmlInvalidRef(const FilePos& aPos, const std::string& tag, const std::string& ref)
    : ErrorXml(aPos, compose(getLocText(_ErrorXmlInvalidRefTag_1_Ref_2), tag, ref)) {}

ErrorXmlInvalidRef::ErrorXmlInvalidRef(const FilePos& aPos, const std::string& tag, const XmlRef& ref)
    : ErrorXmlInvalidRef(aPos, tag, ref.getText()) {}

ErrorXmlInvalidRelTo::ErrorXmlInvalidRelTo(const FilePos& aPos, const std::string& tag, const std::string& relTo)
    : ErrorXml(aPos, compose(getLocText(_ErrorXmlInvalidRelToTag_1_RelTo_2), tag, relTo)) {}

// The order of the values matters: a <text> element met for field i of class Test_Node is reported
// as not matching the type of field Test_Node.i.
ErrorXmlFieldMismatch::ErrorXmlFieldMismatch(const FilePos& aPos, const Field& field, const std::string& tag)
    : ErrorXml(aPos, compose(getLocText(_ErrorXmlFieldMismatchObject_1_Field_2_Tag_3),
                             field.getObj().getClassInfo().name, field.getName(), tag)) {}

} // namespace Ko::Kest
