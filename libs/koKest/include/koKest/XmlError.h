// Errors of the object-field XML files.
//
// The XML importer and writer report problems of object files through these
// errors; each carries the position in the file where the problem was met and
// composes its translated text when it is made, so it never changes
// afterwards. The importer adds most of them to an error manager and goes
// on; a few end the read of a document.
#pragma once

#include <koUtil/Class.h>
#include <koUtil/Error.h>
#include <koUtil/FilePos.h>

#include <string>

namespace Ko::Kest {

class Field;
class Object;

/// Message-key literals of the XML errors and warnings.
extern const char* const _ErrorXmlInvalidTag_1;              //!< "Invalid XML element <%1>!"
extern const char* const _ErrorXmlInvalidTagObject_1_Tag_2;  //!< "Invalid XML element <%2> for object %1!"
extern const char* const _ErrorXmlInvalidIdTag_1_Id_2;       //!< "Invalid ID in XML element <%1 id='%2'>!"
extern const char* const _ErrorXmlDoubleIdTag_1_Id_2;        //!< "Duplicated ID in XML element <%1 id='%2'>!"
extern const char* const _ErrorXmlInvalidRefTag_1_Ref_2;     //!< "Invalid reference in XML element <%1 ref='%2'>!"
extern const char* const _ErrorXmlInvalidRelToTag_1_RelTo_2; //!< "Invalid base dir. ID in XML element <%1 relTo='%2'>!"
extern const char* const
    _ErrorXmlFieldMismatchObject_1_Field_2_Tag_3;         //!< "XML element <%3> does not match type of field %1.%2!"
extern const char* const _ErrorXmlUnexpectedText;         //!< "Unexpected text!"
extern const char* const _ErrorXmlTag_1_UnexpectedText;   //!< "Unexpected text in XML element <%1>!"
extern const char* const _ErrorXmlTag_1_UnexpectedTag_2;  //!< "Unexpected XML element <%2> in XML element <%1>!"
extern const char* const _ErrorXmlTag_1_UnexpectedAttr_2; //!< "Unexpected attribute %2 in XML element <%1>!"
extern const char* const
    _ErrorXmlTag_1_Attr_2_UnexpectedValue_3;           //!< "Unexpected value '%3' in attribute %2 of XML element <%1>!"
extern const char* const _ErrorXmlTag_1_UnknownType_2; //!< "Unknown field type '%2' in XML element <%1>!"
extern const char* const _ErrorXmlTag_1_WrongText;     //!< "Wrong text in XML element <%1>!"
extern const char* const _ErrorXmlTagTextWrongBase64;  //!< "Wrong Base64 encoding in <text>!"
extern const char* const _ErrorXmlFixMField_1_2_TooManyValues_3; //!< "Too many (%3) values provided for field %1[%2]!"
extern const char* const _ErrorXmlUnresolvableId_1;              //!< "Cannot find object with ID '%1'!"
extern const char* const _WarnXmlFixMField_1_2_TooLessValues_3;  //!< "Too less (%3) values provided for field %1[%2]!"
extern const char* const _WarnXml_1_FieldsIgnored;    //!< "Obsolete contents in file.\n(%1 obsolete fields ..."
extern const char* const _WarnNoExporterConfigAttr_1; //!< "Unknown configuration attribute '%1'!"
extern const char* const
    _ErrorXmlExternalResource_1; //!< "The document asks for the external resource '%1', which is not read!"
extern const char* const
    _ErrorXmlEntityExpansion;            //!< "The entities of the document expand to more text than it may hold!"
extern const char* const _InfoXmlLine_1; //!< "In line %1 of the document."
extern const char* const
    _ErrorXmlOwnerCycle_1; //!< "The object with ID '%1' would own itself: the reference is ignored!"
extern const char* const
    _ErrorXmlLostRef_1; //!< "The object with ID '%1' is held by no object of the loaded graph: the reference to it is lost!"

/// A reference read from an object file, resolved after the whole load.
struct XmlRef {
    FilePos pos;         //!< where the reference was read (column 0)
    RefT<FilePath> file; //!< the file whose objects the id belongs to; empty when none is named
    std::string id;      //!< the XML id in that file; empty for a null entry or an unreadable reference

    XmlRef() = default;
    XmlRef(FilePos aPos, const RefT<FilePath>& aFile, std::string aId = std::string())
        : pos(std::move(aPos)), file(aFile), id(std::move(aId)) {}

    /// "<file path>#<id>", the file path empty when no file is named.
    std::string getText() const;
};

/// Base of the XML errors: a problem at a position of an object file.
struct ErrorXml : ErrorFile {
    /// The text unchanged, at no position.
    explicit ErrorXml(const std::string& aText) : ErrorFile(aText) {}
    /// The text at the file as a whole (no line).
    ErrorXml(const RefT<FilePath>& file, const std::string& aText) : ErrorFile(FilePos(file), aText) {}
    ErrorXml(const FilePos& aPos, const std::string& aText) : ErrorFile(aPos, aText) {}
};

/// An element that names no known class, or not the class of the object it
/// is read into.
struct ErrorXmlInvalidTag : ErrorXml {
    ErrorXmlInvalidTag(const FilePos& pos, const std::string& tag);
    ErrorXmlInvalidTag(const FilePos& pos, const Object& obj, const std::string& tag);
};

struct ErrorXmlInvalidId : ErrorXml {
    ErrorXmlInvalidId(const FilePos& pos, const std::string& tag, const std::string& id);
};

/// A second definition with an id already defined in the same file.
struct ErrorXmlDoubleId : ErrorXml {
    ErrorXmlDoubleId(const FilePos& pos, const std::string& tag, const std::string& id);
};

struct ErrorXmlInvalidRef : ErrorXml {
    /// `ref` is shown as it is given.
    ErrorXmlInvalidRef(const FilePos& pos, const std::string& tag, const std::string& ref);
    /// The reference is shown as "<file path>#<id>".
    ErrorXmlInvalidRef(const FilePos& pos, const std::string& tag, const XmlRef& ref);
};

/// A relTo attribute that names no registered base directory.
struct ErrorXmlInvalidRelTo : ErrorXml {
    ErrorXmlInvalidRelTo(const FilePos& pos, const std::string& tag, const std::string& relTo);
};

/// A field element whose type does not match the object's field.
struct ErrorXmlFieldMismatch : ErrorXml {
    ErrorXmlFieldMismatch(const FilePos& pos, const Field& field, const std::string& tag);
};

} // namespace Ko::Kest
