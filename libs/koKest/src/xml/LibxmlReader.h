// libxml2's text reader, driven through libxml++: the reader of the documents
// the fast reader leaves alone (a document type, other encodings, namespaces,
// CDATA sections) and of the rest of a document it hands over.
//
// The reader never fetches anything from outside the document: an external
// entity loader that refuses every request is installed while any reader
// lives, and a document that declares an external entity or asks for an
// external resource is refused with Ko::ErrorLoadFile. Entities of the
// internal subset are not substituted by the library; the parser takes their
// text through entityText(), within a budget that stops entity bombs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xml/NodeType.h"

struct _xmlTextReader;

namespace xmlpp {
class TextReader;
}

namespace Ko::Kest::Xml {

/// Counts lines in the document itself, for the elements from line 65535 on,
/// where the library keeps no line. Walks forward only: the elements must be
/// asked for in document order.
class ElementLines {
public:
    ElementLines(const char* bytes, std::size_t size);
    /// The line on which the start tag of the `n`-th element (from 1) ends;
    /// 0 when it cannot be told (an element behind the last one asked for,
    /// a document in an encoding other than UTF-8 or ASCII).
    std::uint32_t lineOfElement(std::uint64_t n);

private:
    /// Moves past `stop`, counting lines; false at the end.
    bool skipTo(std::string_view stop);
    void skipQuoted();

    const char* p_;
    const char* end_;
    std::uint32_t line_ = 1;
    std::uint64_t count_ = 0;
};

class LibxmlReader {
public:
    /// Documents must be shorter than 2 GiB: the library takes a signed
    /// 32-bit length.
    static constexpr std::size_t MaxSize = 0x7fffffff;

    /// A reader over `size` bytes (at most MaxSize) that live as long as the
    /// reader. `path` names the document in errors; Ko::ErrorLoadFile when
    /// the library cannot make a reader.
    LibxmlReader(const char* bytes, std::size_t size, const std::string& baseUri, const std::string& path);
    LibxmlReader(const LibxmlReader&) = delete;
    LibxmlReader& operator=(const LibxmlReader&) = delete;
    ~LibxmlReader();

    /// Moves to the next node; false at the end of the document.
    /// Ko::ErrorLoadFile with the library's message for a malformed document
    /// or one that asks for an external resource.
    bool read();

    /// The type of the node read last (not of an attribute).
    int nodeType() const { return nodeType_; }
    int depth() const;
    bool isEmptyElement() const;
    /// The node's (or attribute's) name; never null.
    const char* name() const;
    /// The node's (or attribute's) value; never null.
    const char* value() const;
    /// The line of the current node, 0 when unknown.
    std::uint32_t line() const;

    bool moveToFirstAttribute();
    bool moveToNextAttribute();
    void moveToElement();

    /// The replacement text of the entity reference at the reader.
    std::string entityText();
    /// Refuses a document type declaration that declares external entities.
    void checkDocType();

private:
    /// Ko::ErrorLoadFile with `message` and the line where the library
    /// stopped.
    [[noreturn]] void fail(const std::string& message) const;
    /// The same at line `at` (0: none).
    [[noreturn]] void failAt(const std::string& message, std::uint32_t at) const;
    /// Whether an entity (its declaration) holds elements, itself or through
    /// the entities it uses.
    bool hasMarkup(const void* entity);
    /// The next node of the entities being read as document content; false
    /// when they are complete.
    bool stepTree();
    bool setAttr(void* attr);

    // Entities with markup are read from their nodes, as if they stood in
    // the document: a frame per open element (or entity, `element` null)
    // and the node that follows it.
    struct TreeFrame {
        void* element;
        void* next;
    };
    std::vector<TreeFrame> walk_;
    void* treeNode_ = nullptr; //!< the node read from an entity, null when reading the document
    void* treeNext_ = nullptr;
    int treeBaseDepth_ = 0;
    int treeDepth_ = 0;
    int nodeDepth_ = 0;
    std::uint32_t treeLine_ = 0;
    void* attr_ = nullptr; //!< the attribute of an entity's element moved to
    std::string attrValue_;
    std::unordered_map<const void*, bool> markup_;

    std::string path_;
    _xmlTextReader* raw_ = nullptr; //!< owned by reader_
    std::unique_ptr<xmlpp::TextReader> reader_;
    std::size_t entityBudget_;
    int nodeType_ = 0;
    mutable ElementLines lines_;
    std::uint64_t numElements_ = 0; //!< start tags read so far
    // The library's handler of messages that bypass the reader (encoding
    // and I/O errors), silenced while this reader lives.
    void* savedErrorContext_ = nullptr;
    void (*savedErrorFunc_)(void*, const char*, ...) = nullptr;
};

} // namespace Ko::Kest::Xml
