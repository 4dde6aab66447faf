#include "xml/LibxmlReader.h"

#include <koKest/XmlError.h>
#include <koUtil/Error.h>
#include <koUtil/LocText.h>

#include <libxml++/exceptions/exception.h>
#include <libxml++/parsers/textreader.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Ko::Kest::Xml {

namespace {

// What the refusing loader was asked for on this thread, empty when nothing.
thread_local std::string refusedResource;
// Whether the loader was asked anything at all, so that a read need not
// look at the thread's own record every time.
std::atomic<bool> anyRefused{false};

xmlParserInputPtr refuseExternalEntity(const char* url, const char* id, xmlParserCtxtPtr) {
    if (refusedResource.empty()) refusedResource = url ? url : (id ? id : "?");
    anyRefused.store(true, std::memory_order_relaxed);
    return nullptr;
}

/// Keeps the refusing loader installed while any reader lives, and gives the
/// program's own loader back afterwards.
class LoaderGuard {
public:
    static void acquire() {
        std::lock_guard<std::mutex> lock(mutex());
        if (users()++ == 0) {
            saved() = xmlGetExternalEntityLoader();
            xmlSetExternalEntityLoader(refuseExternalEntity);
        }
    }
    static void release() noexcept {
        std::lock_guard<std::mutex> lock(mutex());
        if (--users() == 0) xmlSetExternalEntityLoader(saved());
    }

private:
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static int& users() {
        static int n = 0;
        return n;
    }
    static xmlExternalEntityLoader& saved() {
        static xmlExternalEntityLoader loader = nullptr;
        return loader;
    }
};

// Messages that bypass the reader's own handler; the reader reports the
// failure itself.
void ignoreMessage(void*, const char*, ...) {}

std::string trimMessage(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

struct ExternalScan {
    const xmlChar* name = nullptr;
};

void scanEntity(void* payload, void* data, const xmlChar*) {
    auto* entity = static_cast<xmlEntityPtr>(payload);
    auto* scan = static_cast<ExternalScan*>(data);
    if (scan->name || !entity) return;
    switch (entity->etype) {
        case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
        case XML_EXTERNAL_PARAMETER_ENTITY: scan->name = entity->name; break;
        default: break;
    }
}

const char* text(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

} // namespace

ElementLines::ElementLines(const char* bytes, std::size_t size) : p_(bytes), end_(bytes + size) {
    // Only encodings in which markup is ASCII can be counted byte by byte.
    if (size >= 2 && (static_cast<unsigned char>(bytes[0]) == 0xfe || static_cast<unsigned char>(bytes[0]) == 0xff ||
                      bytes[0] == 0 || bytes[1] == 0))
        p_ = end_ = nullptr;
}

bool ElementLines::skipTo(std::string_view stop) {
    // The stops hold no line feed.
    for (;;) {
        const char* hit = static_cast<const char*>(std::memchr(p_, stop[0], static_cast<std::size_t>(end_ - p_)));
        const char* to = hit ? hit : end_;
        line_ += static_cast<std::uint32_t>(std::count(p_, to, '\n'));
        p_ = to;
        if (!hit) return false;
        if (static_cast<std::size_t>(end_ - p_) >= stop.size() && std::memcmp(p_, stop.data(), stop.size()) == 0) {
            p_ += stop.size();
            return true;
        }
        ++p_;
    }
}

void ElementLines::skipQuoted() {
    const char quote = *p_++;
    const char* hit = static_cast<const char*>(std::memchr(p_, quote, static_cast<std::size_t>(end_ - p_)));
    const char* to = hit ? hit : end_;
    line_ += static_cast<std::uint32_t>(std::count(p_, to, '\n'));
    p_ = hit ? hit + 1 : end_;
}

std::uint32_t ElementLines::lineOfElement(std::uint64_t n) {
    if (n < count_ || !p_) return 0;
    while (count_ < n) {
        if (!skipTo("<")) return 0;
        if (p_ == end_) return 0;
        if (std::string_view(p_, std::min<std::size_t>(3, end_ - p_)) == "!--") {
            if (!skipTo("-->")) return 0;
        } else if (std::string_view(p_, std::min<std::size_t>(8, end_ - p_)) == "![CDATA[") {
            if (!skipTo("]]>")) return 0;
        } else if (*p_ == '?') {
            if (!skipTo("?>")) return 0;
        } else if (*p_ == '!') {
            // The document type: quoted texts and the internal subset may hold
            // any markup.
            int brackets = 0;
            while (p_ < end_ && !(*p_ == '>' && brackets == 0)) {
                if (*p_ == '"' || *p_ == '\'') {
                    skipQuoted();
                    continue;
                }
                if (*p_ == '<' && std::string_view(p_, std::min<std::size_t>(4, end_ - p_)) == "<!--") {
                    if (!skipTo("-->")) return 0;
                    continue;
                }
                brackets += (*p_ == '[') - (*p_ == ']');
                line_ += *p_++ == '\n';
            }
        } else if (*p_ != '/') {
            // A start tag: its line is where it ends, as for the library.
            while (p_ < end_ && *p_ != '>') {
                if (*p_ == '"' || *p_ == '\'')
                    skipQuoted();
                else
                    line_ += *p_++ == '\n';
            }
            ++count_;
        }
    }
    return line_;
}

LibxmlReader::LibxmlReader(const char* bytes, std::size_t size, const std::string& baseUri, const std::string& path)
    : path_(path), entityBudget_(size * 10 + (1u << 20)), lines_(bytes, size) {
    if (size > MaxSize) throw ErrorLoadFile(path);
    xmlInitParser();
    // The line of a failure comes from the library's last error: not one of
    // an earlier document.
    xmlResetLastError();
    // Substituting entities and loading the external subset stay off: the
    // parser expands internal entities itself, within its own budget, and
    // nothing outside the document is fetched. Everything the writer writes
    // must load: no limits on the length of a text or on the depth beyond
    // those of the parser and the size of the document.
    const int options = XML_PARSE_DTDATTR | XML_PARSE_BIG_LINES | XML_PARSE_NONET | XML_PARSE_HUGE;
    LoaderGuard::acquire();
    refusedResource.clear();
    savedErrorFunc_ = xmlGenericError;
    savedErrorContext_ = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, ignoreMessage);
    raw_ = xmlReaderForMemory(bytes, static_cast<int>(size), baseUri.c_str(), nullptr, options);
    if (!raw_) {
        xmlSetGenericErrorFunc(savedErrorContext_, savedErrorFunc_);
        LoaderGuard::release();
        throw ErrorLoadFile(path);
    }
    try {
        reader_ = std::make_unique<xmlpp::TextReader>(raw_);
    } catch (...) {
        xmlFreeTextReader(raw_);
        xmlSetGenericErrorFunc(savedErrorContext_, savedErrorFunc_);
        LoaderGuard::release();
        throw ErrorLoadFile(path);
    }
}

LibxmlReader::~LibxmlReader() {
    reader_.reset();
    xmlSetGenericErrorFunc(savedErrorContext_, savedErrorFunc_);
    LoaderGuard::release();
}

void LibxmlReader::fail(const std::string& message) const {
    // Where the library went wrong: its own error's line, else where its
    // parser stands.
    const xmlError* last = xmlGetLastError();
    const bool libraryError = last && last->code != XML_ERR_OK && last->level >= XML_ERR_ERROR && last->line > 0;
    const int at = libraryError ? last->line : xmlTextReaderGetParserLineNumber(raw_);
    failAt(message, at > 0 ? static_cast<std::uint32_t>(at) : 0);
}

void LibxmlReader::failAt(const std::string& message, std::uint32_t at) const {
    // A hand-written document is thousands of lines long: the message alone
    // does not tell where to look.
    std::string text = message;
    if (at != 0) text += (text.empty() ? "" : "\n") + compose(getLocText(_InfoXmlLine_1), at);
    if (text.empty()) throw ErrorLoadFile(path_);
    throw ErrorLoadFile(path_, text);
}

bool LibxmlReader::read() {
    attr_ = nullptr;
    if (!walk_.empty() || treeNode_) {
        if (stepTree()) return true;
        treeNode_ = nullptr;
    }
    bool more = false;
    try {
        more = reader_->read();
    } catch (const xmlpp::exception& e) {
        fail(trimMessage(e.what()));
    }
    if (anyRefused.load(std::memory_order_relaxed) && !refusedResource.empty())
        // The library asks for it where its parser happens to stand, no line
        // of the document's.
        failAt(compose(getLocText(_ErrorXmlExternalResource_1), refusedResource), 0);
    if (!more && xmlTextReaderReadState(raw_) == XML_TEXTREADER_MODE_ERROR) fail(std::string());
    nodeType_ = more ? xmlTextReaderNodeType(raw_) : 0;
    if (!more) return false;
    if (nodeType_ == NodeElement) ++numElements_;
    if (nodeType_ == NodeEntityRef) {
        // An entity whose text holds markup reads as if its text stood here.
        xmlNodePtr ref = xmlTextReaderCurrentNode(raw_);
        if (ref && ref->children && hasMarkup(ref->children)) {
            treeLine_ = line();
            treeBaseDepth_ = xmlTextReaderDepth(raw_);
            walk_.push_back(TreeFrame{nullptr, nullptr});
            treeNext_ = ref->children->children;
            treeNode_ = ref;
            if (stepTree()) return true;
            treeNode_ = nullptr;
            return read();
        }
    }
    return true;
}

bool LibxmlReader::hasMarkup(const void* entity) {
    auto* decl = static_cast<xmlNodePtr>(const_cast<void*>(entity));
    auto known = markup_.find(decl);
    if (known != markup_.end()) return known->second;
    // Through nested entities, each looked at once.
    bool found = false;
    std::vector<xmlNodePtr> todo{decl->children};
    std::vector<const void*> seen{decl};
    while (!todo.empty() && !found) {
        xmlNodePtr node = todo.back();
        todo.pop_back();
        for (; node && !found; node = node->next) {
            if (node->type == XML_ELEMENT_NODE) {
                found = true;
            } else if (node->type == XML_ENTITY_REF_NODE && node->children) {
                auto nested = markup_.find(node->children);
                if (nested != markup_.end()) {
                    found = nested->second;
                } else if (std::find(seen.begin(), seen.end(), node->children) == seen.end()) {
                    seen.push_back(node->children);
                    todo.push_back(node->children->children);
                }
            }
        }
    }
    markup_[decl] = found;
    return found;
}

bool LibxmlReader::stepTree() {
    for (;;) {
        // Each node costs the budget of entity expansion: an entity used
        // many times, or inside other entities, cannot multiply without end.
        if (entityBudget_ < 16) failAt(getLocText(_ErrorXmlEntityExpansion), treeLine_);
        entityBudget_ -= 16;
        auto* node = static_cast<xmlNodePtr>(treeNext_);
        if (!node) {
            if (walk_.empty()) return false;
            const TreeFrame frame = walk_.back();
            walk_.pop_back();
            treeNext_ = frame.next;
            if (!frame.element) {
                if (walk_.empty()) return false; // the entity of the document is complete
                continue;
            }
            --treeDepth_;
            treeNode_ = frame.element;
            nodeType_ = NodeEndElement;
            nodeDepth_ = treeBaseDepth_ + treeDepth_;
            return true;
        }
        treeNext_ = node->next;
        switch (node->type) {
            case XML_ELEMENT_NODE:
                treeNode_ = node;
                nodeType_ = NodeElement;
                nodeDepth_ = treeBaseDepth_ + treeDepth_;
                if (node->children) {
                    walk_.push_back(TreeFrame{node, node->next});
                    treeNext_ = node->children;
                    ++treeDepth_;
                }
                return true;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                treeNode_ = node;
                nodeType_ = node->type == XML_TEXT_NODE ? NodeText : NodeCData;
                nodeDepth_ = treeBaseDepth_ + treeDepth_;
                return true;
            case XML_ENTITY_REF_NODE:
                if (node->children && hasMarkup(node->children)) {
                    walk_.push_back(TreeFrame{nullptr, node->next});
                    treeNext_ = node->children->children;
                    continue;
                }
                treeNode_ = node;
                nodeType_ = NodeEntityRef;
                nodeDepth_ = treeBaseDepth_ + treeDepth_;
                return true;
            default: break;
        }
    }
}

int LibxmlReader::depth() const { return treeNode_ ? nodeDepth_ : xmlTextReaderDepth(raw_); }

bool LibxmlReader::isEmptyElement() const {
    if (treeNode_) return nodeType_ == NodeElement && !static_cast<xmlNodePtr>(treeNode_)->children;
    return xmlTextReaderIsEmptyElement(raw_) == 1;
}

const char* LibxmlReader::name() const {
    if (attr_) return text(static_cast<xmlAttrPtr>(attr_)->name);
    if (treeNode_) {
        auto* node = static_cast<xmlNodePtr>(treeNode_);
        return node->type == XML_TEXT_NODE            ? "#text"
               : node->type == XML_CDATA_SECTION_NODE ? "#cdata-section"
                                                      : text(node->name);
    }
    return text(xmlTextReaderConstName(raw_));
}

const char* LibxmlReader::value() const {
    if (attr_) return attrValue_.c_str();
    if (treeNode_) {
        auto* node = static_cast<xmlNodePtr>(treeNode_);
        return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE ? text(node->content) : "";
    }
    return text(xmlTextReaderConstValue(raw_));
}

std::uint32_t LibxmlReader::line() const {
    // What an entity holds is where it is used.
    if (treeNode_) return treeLine_;
    xmlNodePtr node = xmlTextReaderCurrentNode(raw_);
    if (!node) return 0;
    // From line 65535 on the library keeps no line for elements (and
    // xmlGetLineNo takes that of a neighbour): the element's line is then
    // counted in the document itself.
    if (node->type == XML_ELEMENT_NODE && node->line == 65535 && nodeType_ == NodeElement) {
        const std::uint32_t counted = lines_.lineOfElement(numElements_);
        if (counted != 0) return counted;
    }
    const long line = xmlGetLineNo(node);
    return line > 0 ? static_cast<std::uint32_t>(line) : 0;
}

bool LibxmlReader::moveToFirstAttribute() {
    if (treeNode_) {
        auto* node = static_cast<xmlNodePtr>(treeNode_);
        return nodeType_ == NodeElement && setAttr(node->properties);
    }
    return xmlTextReaderMoveToFirstAttribute(raw_) == 1;
}

bool LibxmlReader::setAttr(void* attr) {
    attr_ = attr;
    if (!attr) return false;
    xmlChar* content = xmlNodeGetContent(static_cast<xmlNodePtr>(attr));
    attrValue_ = text(content);
    xmlFree(content);
    return true;
}

bool LibxmlReader::moveToNextAttribute() {
    if (treeNode_) return attr_ && setAttr(static_cast<xmlAttrPtr>(attr_)->next);
    return xmlTextReaderMoveToNextAttribute(raw_) == 1;
}

void LibxmlReader::moveToElement() {
    if (treeNode_) {
        attr_ = nullptr;
        return;
    }
    xmlTextReaderMoveToElement(raw_);
}

namespace {

/// Appends the text of the nodes from `node` on (entity references expanded)
/// to `out`, at most `budget` bytes in all; false when the text would not
/// fit. Nested references go on a stack of their own, never recursion.
bool appendEntityText(xmlNodePtr node, std::string& out, std::size_t& budget) {
    std::vector<xmlNodePtr> pending;
    for (;;) {
        while (!node && !pending.empty()) {
            node = pending.back();
            pending.pop_back();
        }
        if (!node) return true;
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE: {
                const std::size_t n = node->content ? std::strlen(reinterpret_cast<const char*>(node->content)) : 0;
                if (n > budget) return false;
                budget -= n;
                out.append(text(node->content), n);
                break;
            }
            case XML_ENTITY_REF_NODE:
            case XML_ELEMENT_NODE: {
                xmlNodePtr inner = node->type == XML_ENTITY_REF_NODE ? node->children : node;
                // The entity (or element) node itself: its children are the text.
                if (inner && inner->children) {
                    // An entity nested in itself has been refused by the parser;
                    // the depth is still bounded by the budget of one byte a level.
                    if (budget == 0) return false;
                    --budget;
                    pending.push_back(node->next);
                    node = inner->children;
                    continue;
                }
                break;
            }
            default: break;
        }
        node = node->next;
    }
}

} // namespace

std::string LibxmlReader::entityText() {
    xmlNodePtr node = treeNode_ ? static_cast<xmlNodePtr>(treeNode_) : xmlTextReaderCurrentNode(raw_);
    std::string result;
    if (!node || node->type != XML_ENTITY_REF_NODE || !node->children) return result;
    // The budget bounds a large entity referenced many times and nested
    // entities that multiply their text, before any of it is made.
    if (!appendEntityText(node->children->children, result, entityBudget_))
        failAt(getLocText(_ErrorXmlEntityExpansion), line());
    return result;
}

void LibxmlReader::checkDocType() {
    // The node of the declaration is the internal subset itself. (Asking the
    // reader for its document would hand the document over to the caller.)
    xmlNodePtr node = xmlTextReaderCurrentNode(raw_);
    if (!node || node->type != XML_DTD_NODE) return;
    auto* dtd = reinterpret_cast<xmlDtdPtr>(node);
    ExternalScan scan;
    if (dtd->entities) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), scanEntity, &scan);
    if (!scan.name && dtd->pentities) xmlHashScan(static_cast<xmlHashTablePtr>(dtd->pentities), scanEntity, &scan);
    if (scan.name) failAt(compose(getLocText(_ErrorXmlExternalResource_1), text(scan.name)), 0);
}

} // namespace Ko::Kest::Xml
