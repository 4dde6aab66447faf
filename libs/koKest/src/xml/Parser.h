// The element parser of the object-field XML files: reads one document for
// an importer context, creating objects through the class-name map, filling
// their fields, adding dynamic fields, recording ids and registering the
// references it cannot set at once. Most problems go to the error manager and
// the read goes on; a duplicated id, a field element of the wrong type and a
// pointer element that is no reference end the read.
#pragma once

#include "xml/TextReader.h"

#include <koKest/XmlImporter.h>
#include <koUtil/Bool.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Ko::Kest::Xml {

class Parser {
public:
    Parser(Importer::Context& context, const RefT<FilePath>& file, ErrorManager& errorManager, Progress& progress);
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    /// Reads the document held in `size` bytes into `rootSlot` (empty: the
    /// top element makes the root) and returns the root.
    RefT<Object> readText(const char* text, std::size_t size, RefT<Object> rootSlot);
    /// Reads the whole file (a regular file below 2 GiB) and continues with
    /// readText.
    RefT<Object> readFile(RefT<Object> rootSlot);

private:
    RefT<Object> readDocument(const char* text, std::size_t size, RefT<Object> rootSlot);
    void logIgnoredFields();

    FilePos pos() const;
    /// Reads the nodes inside the current element, calling `onNode` for each
    /// node at the level below it; an element child must be consumed whole by
    /// `onNode` (read or skipped).
    template <class OnNode>
    void readContent(OnNode&& onNode);
    // Reads the text of a list field value by value: readOne(p, end) reads
    // the value at p (after blanks) and moves p behind it, or reports the
    // problem and returns false, which ends the list.
    template <class ReadOne>
    void readListText(Field& field, ReadOne&& readOne);
    void skipElement();
    void expectEmptyElement();
    /// Whether the current node carries text (text, CDATA, entity reference).
    bool isTextNode() const;
    /// The text of the current text node, valid until the next node is read;
    /// a zero byte follows it.
    std::string_view nodeText();

    /// An element whose content the parser reads: an object's, or that of a
    /// field that owns objects.
    struct Frame {
        enum Kind { ObjectContent, RefField, RefsField };
        Frame(Kind k, int d) : kind(k), depth(d) {}
        Kind kind;
        int depth;                      //!< the element's depth
        Object* obj = nullptr;          //!< ObjectContent: the object read
        RefT<Object> slot;              //!< ObjectContent: the object, for its owner
        Importer::Context::KeptRef ref; //!< ObjectContent: what the element defines
        Field* field = nullptr;         //!< RefField, RefsField: the field read
        std::size_t reg = 0;            //!< RefsField: the list's registration
        FilePos here;                   //!< RefField: where the owned element started
    };

    /// Reads the object element at the reader, with every object inside it.
    XmlRef readObject(RefT<Object>& slot);
    /// Starts the object element at the reader; `open` tells whether its
    /// content follows (a frame was added), otherwise the element was read
    /// whole and the result is returned.
    XmlRef openObject(RefT<Object>& slot, bool& open);
    /// Where `id` stands or would go in `ids`: its entry, or the first one
    /// after it.
    Importer::IdObjMap::iterator findIdPlace(Importer::IdObjMap& ids, const std::string& id);
    /// An element inside a field that owns objects.
    void readOwnedElement(Frame& frame);
    /// Hands an object read for the field of the top frame to it.
    void deliver(RefT<Object>& slot, Importer::Context::KeptRef& ref);
    /// Fills the file and id of `ref` from a `ref` attribute's value.
    void readRefValue(XmlRef& ref, const std::string& value, const std::string& relTo, const std::string& tag);
    XmlRef readRefElement();
    // Reads the "id", "ref" and "relTo" attributes of an object or reference
    // element (others are reported at `at`); true when "ref" was there.
    bool readIdentityAttrs(const FilePos& at, const std::string& tag, XmlRef& ref, std::string& refValue,
                           std::string& relTo);
    void readField(Object& obj);
    bool isIgnoredField(const Object& obj, const std::string& name) const;
    /// Whether an object that a reference element names would own an object
    /// that is being read (and so itself): reported, and the slot emptied.
    bool refuseCycle(RefT<Object>& slot, const Importer::Context::KeptRef& ref);

    void childElementError(const std::string& field);
    void strayTextError(const std::string& field);
    void wrongTextError(const std::string& field);

    /// Appends the text of the element's content, from all its text nodes
    /// and the blanks between them, to `text`; child elements are reported.
    void readValueText(const Field& field, std::string& text);
    /// The trimmed text of a single value, from all its text nodes.
    std::string readSingleText(const Field& field);
    void readBool(Field& field);
    void readInt(Field& field);
    void readReal(Field& field);
    void readString(Field& field);
    void readPtr(Field& field);
    void readRef(Field& field);
    void readBools(Field& field);
    void readInts(Field& field);
    void readReals(Field& field);
    void readStrings(Field& field);
    void readPtrs(Field& field);
    void readRefs(Field& field);
    std::string readTextElement();
    /// Replaces the list's values by those read, by the rules of fixed size.
    template <class FT>
    void setValues(Field& field, const std::vector<typename FT::Value>& values);

    Importer::Context& context_;
    RefT<FilePath> file_;
    ErrorManager& errorManager_;
    Progress& progress_;
    const NameNewObjMap& nameNewObjMap_;
    /// The class found for the last new object's tag: a document lists the
    /// objects of a class one after another, and finding the tag among all
    /// classes compares it with several names. The map only ever grows or
    /// changes a class's function in place, which leaves the entry where it
    /// is.
    NameNewObjMap::const_iterator lastClass_;
    std::unique_ptr<TextReader> reader_;
    std::size_t docSize_ = 0;
    std::vector<const Object*> reading_; //!< the objects whose elements are open
    std::vector<Frame> frames_;
    bool lastWasRef_ = false; //!< the last object element was a reference
    std::string entityText_;  //!< the text of the last entity reference
    std::string cdataText_;   //!< the last CDATA section with its line ends made line feeds
    std::string listText_;    //!< the text of the list being read
    // Values of the list being read, kept to spare an allocation per list.
    std::vector<Bool> boolsScratch_;
    std::vector<std::int32_t> intsScratch_;
    std::vector<double> realsScratch_;
    std::int32_t numLines_ = 1;
    std::uint32_t highestLine_ = 0;
    std::uint32_t numIgnoredFields_ = 0;
    /// The id map that took the last id, and the entry after that id in it:
    /// where the next id of a document numbered in order mostly goes.
    Importer::IdObjMap* lastIds_ = nullptr;
    Importer::IdObjMap::iterator afterLastId_;
};

} // namespace Ko::Kest::Xml
