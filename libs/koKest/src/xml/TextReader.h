// The streaming XML reader under the object-file parser. Documents are read
// by the fast reader of our own; where it cannot go on (a construct it leaves
// to the library, or an error) libxml2's text reader reads the document
// again, passes over the nodes already delivered and goes on from there, so
// the nodes, lines and error messages are those of libxml2's reader.
#pragma once

#include "xml/FastReader.h"
#include "xml/LibxmlReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Ko::Kest::Xml {

class TextReader {
public:
    /// Documents must be shorter than 2 GiB: the library takes a signed
    /// 32-bit length.
    static constexpr std::size_t MaxSize = LibxmlReader::MaxSize;

    /// A reader over `size` bytes (at most MaxSize) that live as long as the
    /// reader. `path` names the document in errors.
    TextReader(const char* bytes, std::size_t size, const std::string& baseUri, const std::string& path);
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    ~TextReader();

    /// Moves to the next node; false at the end of the document.
    /// Ko::ErrorLoadFile with the library's message for a malformed document
    /// or one that asks for an external resource.
    bool read() {
        if (!lib_) {
            attr_ = NoAttr;
            switch (fast_.next()) {
                case FastReader::Step::Node: return true;
                case FastReader::Step::End: return false;
                case FastReader::Step::Stop: handOver(); break;
            }
        }
        return lib_->read();
    }

    /// Whether the library reads the document (from the start or from where
    /// the fast reader stopped).
    bool isLibraryReading() const { return lib_ != nullptr; }

    /// The type of the node read last (not of an attribute).
    int nodeType() const { return lib_ ? lib_->nodeType() : fast_.type(); }
    int depth() const { return lib_ ? lib_->depth() : fast_.depth(); }
    bool isEmptyElement() const { return lib_ ? lib_->isEmptyElement() : fast_.isEmptyElement(); }
    /// The node's (or attribute's) name.
    std::string_view name() const {
        if (lib_) return lib_->name();
        return attr_ == NoAttr ? fast_.name() : fast_.attrName(attr_);
    }
    /// The node's (or attribute's) value, valid until the next call of
    /// value() or read().
    std::string_view value() {
        if (lib_) return lib_->value();
        return attr_ == NoAttr ? fast_.value() : fast_.attrValue(attr_);
    }
    /// The line of the current node (of its element when at an attribute),
    /// 0 when unknown.
    std::uint32_t line() { return lib_ ? lib_->line() : fast_.line(); }

    bool moveToFirstAttribute() {
        if (lib_) return lib_->moveToFirstAttribute();
        if (fast_.type() != NodeElement || fast_.numAttrs() == 0) return false;
        attr_ = 0;
        return true;
    }
    bool moveToNextAttribute() {
        if (lib_) return lib_->moveToNextAttribute();
        if (attr_ == NoAttr) return moveToFirstAttribute();
        if (attr_ + 1 >= fast_.numAttrs()) return false;
        ++attr_;
        return true;
    }
    void moveToElement() {
        if (lib_) return lib_->moveToElement();
        attr_ = NoAttr;
    }

    /// The replacement text of the entity reference at the reader.
    std::string entityText() { return lib_ ? lib_->entityText() : std::string(); }
    /// Refuses a document type declaration that declares external entities.
    void checkDocType() {
        if (lib_) lib_->checkDocType();
    }

private:
    static constexpr std::size_t NoAttr = static_cast<std::size_t>(-1);

    /// Lets the library go on from the node the fast reader delivered last.
    void handOver();

    const char* bytes_;
    std::size_t size_;
    std::string baseUri_;
    std::string path_;
    FastReader fast_;
    std::size_t attr_ = NoAttr; //!< the fast reader's attribute moved to
    std::unique_ptr<LibxmlReader> lib_;
};

} // namespace Ko::Kest::Xml
