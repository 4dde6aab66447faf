// A pull parser over a document held in memory, for the common form of the
// object files: UTF-8 (or ASCII) without a document type, elements and
// attributes without namespace prefixes, text with the predefined entities
// and character references, CDATA sections, comments and processing
// instructions.
//
// It reads the bytes once, allocates nothing per node and hands out names and
// values as views into the document; a value is decoded only when it holds a
// reference or a carriage return. The nodes, their order, names, values,
// depths and lines are those libxml2's text reader gives for the same bytes.
//
// Whatever it does not handle itself, and every error, makes it stop before
// the node concerned (Step::Stop): the caller then goes on with libxml2's
// reader from the same node, which reads such documents and reports their
// errors in its own words.
#pragma once

#include "xml/NodeType.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ko::Kest::Xml {

class FastReader {
public:
    enum class Step { Node, End, Stop };

    FastReader(const char* bytes, std::size_t size);
    FastReader(const FastReader&) = delete;
    FastReader& operator=(const FastReader&) = delete;

    /// Moves to the next node. End after the last node of a well-formed
    /// document; Stop (for good) where the reader cannot go on.
    Step next();

    /// The number of nodes delivered so far.
    std::uint64_t numNodes() const { return numNodes_; }

    int type() const { return type_; }
    int depth() const { return depth_; }
    bool isEmptyElement() const { return type_ == NodeElement && empty_; }
    /// The element's name, a processing instruction's target, "#text" or
    /// "#comment".
    std::string_view name() const { return std::string_view(name_, nameSize_); }
    /// The decoded text of a text, comment or processing instruction, valid
    /// until the next call of next(); empty for elements.
    std::string_view value();
    /// The line of the node as libxml2's reader counts it: for an element
    /// (and its end) where its start tag ends, for a text where the library
    /// makes the node.
    std::uint32_t line();

    std::size_t numAttrs() const { return attrs_.size(); }
    std::string_view attrName(std::size_t i) const { return attrs_[i].name; }
    /// The decoded value, valid until the next call of attrValue() or next().
    std::string_view attrValue(std::size_t i);

private:
    struct Attr {
        std::string_view name;
        std::string_view raw;
        bool decode; //!< holds a reference, a tab or a line end
    };
    struct Open {
        const char* name;
        std::uint32_t nameSize;
        std::uint32_t line;
    };

    Step stop() {
        stopped_ = true;
        return Step::Stop;
    }
    Step deliver(int type, int depth) {
        type_ = type;
        depth_ = depth;
        ++numNodes_;
        return Step::Node;
    }
    bool readDeclaration();
    void skipBlanks();
    Step readMarkup(int depth);
    Step readStartTag();
    Step readEndTag();
    /// Checks the character at p of a comment or instruction and moves
    /// behind it, counting line ends; false when it is none.
    bool passChar(const char*& p, std::uint32_t& lines, bool& cr) const;
    Step deliverMarkup(int type, int depth, std::string_view content, std::size_t closeSize, std::uint32_t lines,
                       bool cr);
    Step readComment(int depth);
    Step readPI(int depth);
    /// Whether a CDATA section starts at p.
    bool startsCData(const char* p) const;
    Step readCData(int depth);
    Step readText();
    /// Checks the reference at p_ (after '&'), moves behind it and tells
    /// whether its character is a blank; false when it is no valid reference.
    bool readReference(bool& blank);
    /// Checks the UTF-8 sequence at p_ (a character of the document) and
    /// moves behind it; false when it is none.
    bool readUtf8();
    bool checkDuplicates() const;
    std::uint32_t textLine() const;
    std::size_t dataEndFrom(std::size_t offset) const;
    void decodeText(std::string_view raw, std::string& out) const;
    void decodeAttr(std::string_view raw, std::string& out) const;

    const char* begin_;
    const char* p_;
    const char* end_;
    std::uint32_t line_ = 1; //!< of p_

    int type_ = 0;
    int depth_ = 0;
    bool empty_ = false;
    bool stopped_ = false;
    bool rootDone_ = false;
    bool started_ = false;
    bool decode_ = false; //!< the raw value needs decoding
    bool valueDecoded_ = false;
    std::uint64_t numNodes_ = 0;

    const char* name_ = "";
    std::size_t nameSize_ = 0;
    std::string_view raw_;       //!< text, section, comment or instruction content
    std::uint32_t nodeLine_ = 0; //!< element lines; 0 for text until asked
    std::uint32_t textStartLine_ = 0;
    std::string decoded_;
    std::string attrDecoded_;
    std::vector<Attr> attrs_;
    std::vector<Open> open_;
};

} // namespace Ko::Kest::Xml
