/*
 * Copies the nodes of both readers into two lists, then compares them index by index. The first
 * unequal pair decides the result; only when the common part agrees do the list lengths and the
 * way each read ended count. A fast reader that stops early is no difference in itself, as its
 * nodes up to there are still compared.
 */
#include "xml/ReaderCheck.h"

#include "xml/FastReader.h"
#include "xml/LibxmlReader.h"

#include <koUtil/Error.h>

#include <string_view>
#include <vector>

namespace Ko::Kest::Xml {

namespace {

struct Node {
    int type = 0;
    int depth = 0;
    bool empty = false;
    std::string name;
    std::string value;
    std::string attrs;
    std::uint32_t line = 0;

    std::string text() const {
        return "line " + std::to_string(line) + " " + std::to_string(type) + "@" + std::to_string(depth) +
               (empty ? "/" : "") + " <" + name + attrs + "> '" + value + "'";
    }
};

// Attributes are joined in the order delivered, so the same ones in another order count as a
// difference.
void appendAttr(std::string& attrs, std::string_view name, std::string_view value) {
    attrs += ' ';
    attrs += name;
    attrs += "=\"";
    attrs += value;
    attrs += '"';
}

// The lines libxml2 keeps: those of comments and instructions are not asked
// for, and an end tag past line 65535 gets a neighbour's.
bool comparesLine(const Node& n) {
    if (n.type == NodeComment || n.type == NodeProcessingInstruction) return false;
    return !(n.type == NodeEndElement && n.line >= 65535);
}

} // namespace

std::string compareReaders(const char* bytes, std::size_t size) {
    std::vector<Node> fastNodes;
    FastReader fast(bytes, size);
    FastReader::Step step;
    while ((step = fast.next()) == FastReader::Step::Node) {
        Node n;
        n.type = fast.type();
        n.depth = fast.depth();
        n.empty = fast.isEmptyElement();
        n.name = fast.name();
        n.value = fast.value();
        for (std::size_t i = 0; i < fast.numAttrs(); ++i) appendAttr(n.attrs, fast.attrName(i), fast.attrValue(i));
        n.line = fast.line();
        fastNodes.push_back(std::move(n));
    }
    // Step::Stop leaves this false, which turns off both checks on a complete read below.
    const bool fastEnded = step == FastReader::Step::End;

    std::vector<Node> libNodes;
    bool libEnded = false;
    std::string libError;
    try {
        LibxmlReader lib(bytes, size, "file:///check.xml", "/check.xml");
        while (lib.read()) {
            Node n;
            n.type = lib.nodeType();
            n.depth = lib.depth();
            n.empty = n.type == NodeElement && lib.isEmptyElement();
            n.name = lib.name();
            // The name is taken before the attribute walk, during which name() and value() are the
            // attribute's.
            n.value = n.type == NodeElement || n.type == NodeEndElement ? "" : lib.value();
            if (n.type == NodeElement && lib.moveToFirstAttribute()) {
                do appendAttr(n.attrs, lib.name(), lib.value());
                while (lib.moveToNextAttribute());
                lib.moveToElement();
            }
            n.line = lib.line();
            libNodes.push_back(std::move(n));
        }
        // Reached only without an error; nodes read before one stay in the list and are compared.
        libEnded = true;
    } catch (const Ko::Error& e) {
        libError = e.text;
    }

    const std::size_t common = std::min(fastNodes.size(), libNodes.size());
    for (std::size_t i = 0; i < common; ++i) {
        const Node& a = fastNodes[i];
        const Node& b = libNodes[i];
        const bool same = a.type == b.type && a.depth == b.depth && a.empty == b.empty && a.name == b.name &&
                          a.value == b.value && a.attrs == b.attrs && (!comparesLine(b) || a.line == b.line);
        if (!same) return "node " + std::to_string(i) + ": library " + b.text() + ", fast " + a.text();
    }
    // With 7 fast nodes against 5 before a library error, nothing is reported here; the next check
    // does so if the fast reader reached its end.
    if (fastNodes.size() > libNodes.size() && libEnded)
        return "the fast reader delivers " + std::to_string(fastNodes.size() - libNodes.size()) + " nodes more";
    if (fastEnded && !libEnded) return "the fast reader accepts what the library refuses: " + libError;
    // The library has ended too by now and the fast list is not longer, so the subtraction cannot
    // wrap.
    if (fastEnded && fastNodes.size() != libNodes.size())
        return "the library delivers " + std::to_string(libNodes.size() - fastNodes.size()) + " nodes more";
    return std::string();
}

} // namespace Ko::Kest::Xml
