/*
 * Turns the text of an XML document into an object graph: an element names an object's class, the
 * elements inside it name its fields, and their content gives the values. Control runs from
 * readFile or readText through readDocument to readObject, whose loop hands field elements to
 * readField and owned elements to readOwnedElement. Open objects and reference fields are kept as
 * entries of frames_, and the open objects also in reading_, where refuseCycle looks for ownership
 * loops. References that can't be resolved yet are registered with the context. Most content
 * errors are added to the error manager and reading goes on; a double id or a field type mismatch
 * throws and ends the read.
 */
#include "xml/Parser.h"

#include "xml/Ownership.h"

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koUtil/Binary.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>
#include <koUtil/Uri.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

namespace Ko::Kest::Xml {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// An empty text counts as blank.
bool isAllBlank(std::string_view text) {
    for (char c : text)
        if (!isBlank(c)) return false;
    return true;
}

std::string trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return std::string(text.substr(b, e - b));
}

// Changes ASCII capitals only and leaves other bytes as they are, so the result doesn't depend on
// the locale.
void lowerAscii(std::string& text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// The letters go on past f, up to 35 for z, and any other character gives 99. That is above every
// base in use, so a caller needs just one test, digitValue(c) < base.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// None leaves both the pointer and the value alone, Ok sets both, and Overflow moves the pointer
// past the digits but leaves the value alone.
enum class IntScan { None, Ok, Overflow };

/// One integer of a list: "0x" before a hexadecimal digit selects base 16,
/// another leading 0 base 8, else base 10; then a sign and the digits. Values
/// outside the 32-bit range are reported, not wrapped.
IntScan scanListInt(const char*& p, const char* end, std::int32_t& value) {
    const char* q = p;
    int base = 10;
    if (q < end && *q == '0') {
        // The digit after the x is part of the condition, so "0x" with nothing usable behind it is
        // read as the octal number 0 and the scan stops at the x.
        if (q + 2 < end && (q[1] == 'x' || q[1] == 'X') && digitValue(q[2]) < 16) {
            base = 16;
            q += 2;
        } else {
            // The zero isn't skipped here: it has to count as a digit, or a plain "0" would look
            // like no number at all. "010" gives 8, while "08" gives 0 and stops at the 8.
            base = 8;
        }
    }
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-')) {
        negative = *q == '-';
        ++q;
    }
    // The magnitude is collected without its sign, and the negative side reaches one further:
    // -2147483648 is accepted, 2147483648 is an overflow.
    const std::uint64_t limit = negative ? 0x80000000u : 0x7fffffffu;
    std::uint64_t v = 0;
    bool overflow = false;
    const char* digits = q;
    while (q < end && digitValue(*q) < base) {
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(digitValue(*q));
        if (v > limit) {
            overflow = true;
            // Clamping keeps the next multiplication far inside 64 bits however many digits
            // follow. The loop still consumes them all, so the caller finds the pointer behind the
            // whole number.
            v = limit;
        }
        ++q;
    }
    if (q == digits) return IntScan::None;
    p = q;
    if (overflow) return IntScan::Overflow;
    // Negated in 64 bits, because the magnitude 2147483648 has no positive 32-bit counterpart.
    value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::int32_t>(v);
    return IntScan::Ok;
}

/// Number of the lines of a text: 1 plus the line ends, where a line feed,
/// a carriage return with a line feed and a lone carriage return each end
/// one line. Line feeds are counted eight bytes at a time.
std::int64_t countLines(const char* text, std::size_t size) {
    // An empty text has one line, so the result is never 0 and can be divided by. "a\r\nb\rc"
    // gives 3: 1 to start with, 1 for the line feed and 1 for the lone carriage return.
    std::int64_t lines = 1;
    std::size_t i = 0;
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fu;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, as the text may start at any address.
        std::memcpy(&word, text + i, 8);
        // The exclusive or makes each line feed a zero byte. Such a byte ends up as 0x80 in t and
        // as 1 after the shift by 7; the multiplication adds the eight ones into the top byte,
        // which holds at most 8 and can't overflow.
        const std::uint64_t v = word ^ (ones * '\n');
        // A byte of t has its top bit set exactly where v has a zero byte.
        const std::uint64_t t = ~(((v & low7) + low7) | v | low7);
        // The bytes' low bits summed by one multiplication (no popcount
        // instruction on the baseline target).
        lines += static_cast<std::int64_t>(((t >> 7) * ones) >> 56);
    }
    for (; i < size; ++i) lines += text[i] == '\n';
    // Carriage returns are rare: each one not followed by a line feed ends a
    // line of its own.
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\r', size - (p - text)))); ++p)
        if (p + 1 == text + size || p[1] != '\n') ++lines;
    return lines;
}

/// The type ids of the `type` attribute; the empty text is 0, an unknown
/// text -1.
int lookupType(const std::string& text) {
    // The numbers are compared directly with Field::Type in readField, so they must stay equal to
    // that enumeration. 0 means that no type was given and the one of an existing field applies.
    static const std::pair<const char*, int> types[] = {
        {"", 0},     {"bool", 1},  {"bools", 7}, {"int", 2},   {"ints", 8},   {"ptr", 5},      {"ptrs", 11},
        {"real", 3}, {"reals", 9}, {"ref", 6},   {"refs", 12}, {"string", 4}, {"strings", 10},
    };
    for (const auto& [name, id] : types)
        if (text == name) return id;
    return -1;
}

// The cast is unchecked: the caller must already know that the field has this type. readField
// makes sure of it before it calls one of the read methods for the single types. The same holds
// for mtyped and the list types.
template <class FT>
FieldBaseT<FT>& typed(Field& field) {
    return static_cast<FieldBaseT<FT>&>(field);
}

template <class FT>
MFieldBaseT<FT>& mtyped(Field& field) {
    return static_cast<MFieldBaseT<FT>&>(field);
}

/// A dynamic field of the type, registered at the end of the object's list.
Field& makeField(Object& obj, int type, const char* name, std::uint32_t flags, std::uint64_t num) {
    // Anything not named in a case becomes a list of references, so the type must be one of the
    // ids 1 to 12. The number of values matters to the list types only.
    switch (type) {
        case Field::TypeBool: return *new FieldBool(obj, name, flags, Bool());
        case Field::TypeInt: return *new FieldInt(obj, name, flags, 0);
        case Field::TypeReal: return *new FieldReal(obj, name, flags, 0.0);
        case Field::TypeString: return *new FieldString(obj, name, flags, std::string());
        case Field::TypePtr: return *new FieldPtr(obj, name, flags, PtrT<Object>());
        case Field::TypeRef: return *new FieldRef(obj, name, flags, RefT<Object>());
        case Field::TypeBools: return *new MFieldBools(obj, name, flags, num, Bool());
        case Field::TypeInts: return *new MFieldInts(obj, name, flags, num, 0);
        case Field::TypeReals: return *new MFieldReals(obj, name, flags, num, 0.0);
        case Field::TypeStrings: return *new MFieldStrings(obj, name, flags, num, std::string());
        case Field::TypePtrs: return *new MFieldPtrs(obj, name, flags, num, PtrT<Object>());
        default: return *new MFieldRefs(obj, name, flags, num, RefT<Object>());
    }
}

} // namespace

// lastClass_ starts at the end of the map, which stands for "no class looked up yet", so it needs
// nameNewObjMap_ to be initialised before it.
Parser::Parser(Importer::Context& context, const RefT<FilePath>& file, ErrorManager& errorManager, Progress& progress)
    : context_(context),
      file_(file),
      errorManager_(errorManager),
      progress_(progress),
      nameNewObjMap_(context.getXmlImporter().getNameNewObjMap()),
      lastClass_(nameNewObjMap_.end()) {}

RefT<Object> Parser::readFile(RefT<Object> rootSlot) {
    if (!file_) throw ErrorOpenFile(std::string());
    const std::string& path = file_->path;
    std::string bytes;
    // Only regular files are read, decided on the opened file: a FIFO or a
    // device could block the load or never end.
    if (!readRegularFile(path.c_str(), TextReader::MaxSize, bytes)) {
        // errno is copied at once, since later calls could change it, and put back right before
        // the error that is built with CheckErrNo. A file that is too large gives the same
        // ErrorLoadFile that readText raises for a text beyond the limit.
        const int err = errno;
        if (err == EINVAL) throw ErrorOpenFile(path);
        if (err == EFBIG) throw ErrorLoadFile(path);
        errno = err;
        throw ErrorOpenFile(path, CheckErrNo);
    }
    // An empty file is no error: the result is an empty reference, even when the caller passed a
    // root object to fill.
    if (bytes.empty()) return RefT<Object>();
    return readText(bytes.data(), bytes.size(), std::move(rootSlot));
}

RefT<Object> Parser::readText(const char* text, std::size_t size, RefT<Object> rootSlot) {
    if (size == 0) return RefT<Object>();
    if (size > TextReader::MaxSize) throw ErrorLoadFile(file_ ? file_->path : std::string());
    RefT<Object> root;
    try {
        root = readDocument(text, size, std::move(rootSlot));
    } catch (...) {
        // The reader is dropped on both ways out, so none outlives the text it was made for. The
        // fields ignored so far are logged even when the read fails.
        reader_.reset();
        try {
            logIgnoredFields();
        } catch (...) {
            // The error that ended the read is the one to report.
        }
        throw;
    }
    reader_.reset();
    logIgnoredFields();
    return root;
}

RefT<Object> Parser::readDocument(const char* text, std::size_t size, RefT<Object> rootSlot) {
    docSize_ = size;
    // Counted up front for openObject, which divides the current line by this total to report
    // progress. A count beyond the 32-bit range is cut to its maximum. docSize_ later limits the
    // length a list may ask for in readField.
    const std::int64_t lines = countLines(text, size);
    numLines_ = static_cast<std::int32_t>(std::min<std::int64_t>(lines, std::numeric_limits<std::int32_t>::max()));

    const std::string& path = file_->path;
    std::string uri;
    filePathToURI(filePathExpand(path).c_str(), uri);
    reader_ = std::make_unique<TextReader>(text, size, uri, path);

    // A root object passed in is filled in place; with an empty slot, openObject creates the
    // object from the element's name.
    RefT<Object> result = std::move(rootSlot);
    while (reader_->read()) {
        const int type = reader_->nodeType();
        if (type == NodeDocType) {
            reader_->checkDocType();
        } else if (type == NodeElement) {
            readObject(result);
        } else if (isTextNode() && !isAllBlank(nodeText())) {
            errorManager_.add(ErrorXml(pos(), getLocText(_ErrorXmlUnexpectedText)));
        }
    }
    return result;
}

void Parser::logIgnoredFields() {
    if (numIgnoredFields_ == 0) return;
    const std::uint32_t num = numIgnoredFields_;
    // Reset before logging, so the same fields are not reported a second time by a later call.
    numIgnoredFields_ = 0;
    ErrorXml warning(file_, compose(getLocText(_WarnXml_1_FieldsIgnored), num));
    warning.log(errorManager_.getLog(), LogLevelWarn);
}

// Follows the reader: once content has been read, this is the position of a later node. Code that
// reports on the start of an element must take the position before it reads on.
FilePos Parser::pos() const { return FilePos(file_, reader_->line(), 0); }

// Reads up to the end tag of the current element and hands each node before it to the callback. A
// callback that gets an element must consume it to its end, otherwise the nodes inside are handed
// over as if they were direct content. An empty element delivers no end tag, so without the early
// return the loop would run on into the parent's content.
template <class OnNode>
void Parser::readContent(OnNode&& onNode) {
    if (reader_->isEmptyElement()) return;
    const int depth = reader_->depth();
    while (reader_->read()) {
        const int type = reader_->nodeType();
        if (type == NodeEndElement && reader_->depth() == depth) return;
        onNode(type);
    }
}

// Leaves the reader on the end tag, or on the element itself when it is empty, so the next read()
// delivers what follows it. The depth comparison keeps an inner element of the same name from
// ending the skip early.
void Parser::skipElement() {
    if (reader_->isEmptyElement()) return;
    const int depth = reader_->depth();
    while (reader_->read()) {
        if (reader_->nodeType() == NodeEndElement && reader_->depth() == depth) return;
    }
}

// Blanks and comments are accepted; text and child elements are reported and passed over. The tag
// is copied first because the reader's name changes as soon as it reads on.
void Parser::expectEmptyElement() {
    const std::string tag(reader_->name());
    readContent([&](int type) {
        if (type == NodeElement) {
            errorManager_.add(
                ErrorXml(pos(), compose(getLocText(_ErrorXmlTag_1_UnexpectedTag_2), tag, reader_->name())));
            skipElement();
        } else if (isTextNode()) {
            errorManager_.add(ErrorXml(pos(), compose(getLocText(_ErrorXmlTag_1_UnexpectedText), tag)));
        }
    });
}

bool Parser::isTextNode() const {
    // CDATA sections are text like any other: their content is the value.
    const int type = reader_->nodeType();
    return type == NodeText || type == NodeCData || type == NodeEntityRef;
}

// The view may point into entityText_, cdataText_ or the reader's own value, so use or copy it
// before the next call and before the reader moves. In a CDATA section "a\r\nb\rc" becomes
// "a\nb\nc": a pair gives one line feed, as does a lone carriage return.
std::string_view Parser::nodeText() {
    if (reader_->nodeType() == NodeEntityRef) {
        entityText_ = reader_->entityText();
        return entityText_;
    }
    const std::string_view text = reader_->value();
    // The library hands a CDATA section on with its carriage returns, where
    // a text node holds the line feed that XML makes of every line end.
    if (reader_->nodeType() != NodeCData || text.find('\r') == std::string_view::npos) return text;
    cdataText_.clear();
    cdataText_.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            cdataText_ += text[i];
        } else {
            cdataText_ += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return cdataText_;
}

// Returns whether a ref attribute is present, which makes the element a reference instead of an
// object. Its text is only collected here; readRefValue takes it apart later, because relTo may
// come after it.
bool Parser::readIdentityAttrs(const FilePos& at, const std::string& tag, XmlRef& ref, std::string& refValue,
                               std::string& relTo) {
    bool isRef = false;
    if (reader_->moveToFirstAttribute()) {
        do {
            const std::string_view name = reader_->name();
            if (name == "id") {
                ref.file = file_;
                ref.id = reader_->value();
            } else if (name == "ref") {
                isRef = true;
                refValue = reader_->value();
            } else if (name == "relTo") {
                relTo = reader_->value();
            } else {
                errorManager_.add(ErrorXml(at, compose(getLocText(_ErrorXmlTag_1_UnexpectedAttr_2), tag, name)));
            }
        } while (reader_->moveToNextAttribute());
        // The reader must stand on the element again, since the callers go on to ask for its depth
        // and whether it is empty.
        reader_->moveToElement();
    }
    return isRef;
}

Importer::IdObjMap::iterator Parser::findIdPlace(Importer::IdObjMap& ids, const std::string& id) {
    // A writer numbers its objects "1", "2", ... in document order, and each
    // such id sorts right after the one before it among those already read
    // (only where the digits grow it does not): two comparisons instead of a
    // search down the map. The entry kept stays valid, as entries are only
    // ever added to the map while a document is read.
    if (lastIds_ == &ids) {
        // With "1" and "2" read, "3" is greater than "2" and nothing follows, so the end is its
        // place at once. For "10" after "9" the test fails, as "10" sorts before "2". An id equal
        // to a neighbour fails too and goes to the search, so the shortcut can't hide a double id.
        const Importer::IdObjMap::iterator next = afterLastId_;
        if ((next == ids.end() || id < next->first) && (next == ids.begin() || std::prev(next)->first < id))
            return next;
    }
    return ids.lower_bound(id);
}

// Starts one object element. With `open` true, a frame has been pushed, the content is still to be
// read and the returned reference is empty, because the frame holds the real one. With `open`
// false, the element is finished: `slot` holds the object, or is empty if it is unknown or not
// read yet, and the returned reference tells which one was meant.
XmlRef Parser::openObject(RefT<Object>& slot, bool& open) {
    open = false;
    const std::uint32_t line = reader_->line();
    // Updates progress once per new line rather than per object.
    if (line > highestLine_) {
        highestLine_ = line;
        progress_.update(static_cast<double>(line) / static_cast<double>(numLines_));
    }
    XmlRef ref(pos(), file_);
    // Copied only when the element turns out to be a reference.
    const FilePos* here = &ref.pos;
    FilePos elementPos;
    const std::string tag(reader_->name());
    lastWasRef_ = false;
    // An object passed in must be of the class the element names. Otherwise the element is
    // reported and skipped, and the object stays as it was.
    if (slot && tag != slot->getClassInfo().name) {
        errorManager_.add(ErrorXmlInvalidTag(*here, *slot, tag));
        skipElement();
        return ref;
    }

    std::string refValue, relTo;
    const bool isRef = readIdentityAttrs(*here, tag, ref, refValue, relTo);
    if (isRef) {
        elementPos = ref.pos;
        here = &elementPos;
        readRefValue(ref, refValue, relTo, tag);
    }

    if (isRef) {
        if (slot) errorManager_.add(ErrorXmlInvalidRef(*here, tag, ref));
        // readRefValue has already reported a value without '#'. Without a file or an id there is
        // nothing to look up, now or later.
        if (!ref.file || ref.id.empty()) {
            skipElement();
            return ref;
        }
        // Tells refuseCycle that the object comes from a reference. If it has been read already,
        // it is found here; otherwise the slot stays as it is and deliver registers the reference
        // for later.
        lastWasRef_ = true;
        if (Importer::IdObjMap* ids = context_.findIds(ref.file))
            if (const PtrT<Object>* obj = context_.findId(*ids, ref.id)) slot = RefT<Object>(*obj);
        expectEmptyElement();
        return ref;
    }

    // The id map of this document, and where the id goes in it.
    Importer::IdObjMap* ids = ref.id.empty() ? nullptr : context_.findIds(ref.file);
    Importer::IdObjMap::iterator at;
    if (ids) {
        at = findIdPlace(*ids, ref.id);
        // Checked before the factory runs, so no second object is made for an id that is already
        // taken.
        if (at != ids->end() && at->first == ref.id) throw ErrorXmlDoubleId(*here, tag, ref.id);
    }
    if (!slot) {
        // Neighbouring elements often have the same class, so the last entry found is tried before
        // the map is searched. A failed search leaves the end here, which makes the next element
        // search again.
        if (lastClass_ == nameNewObjMap_.end() || lastClass_->first != tag) lastClass_ = nameNewObjMap_.find(tag);
        const NameNewObjMap::const_iterator factory = lastClass_;
        if (factory != nameNewObjMap_.end() && factory->second)
            slot = factory->second(*here);
        else
            errorManager_.add(ErrorXml(*here, compose(getLocText(_ErrorXmlInvalidTag_1), tag)));
    }
    // Catches an unknown class, which has just been reported, as well as a factory that returned
    // no object.
    if (!slot) {
        skipElement();
        return ref;
    }
    if (ids) {
        // Registered before its content is read, so a reference inside the object can already find
        // it. For an owning reference this is what lets refuseCycle see the loop.
        const Importer::IdObjMap::iterator placed = ids->emplace_hint(at, ref.id, PtrT<Object>(slot));
        lastIds_ = ids;
        afterLastId_ = std::next(placed);
        context_.indexId(*ids, placed);
    } else if (!ref.id.empty())
        context_.registerObject(ref, slot);
    Object* obj = static_cast<Object*>(slot.getClass());
    // From here to its end tag the object counts as open. Each push needs its pop: here for an
    // empty element, else in readObject at the end tag.
    reading_.push_back(obj);
    lastWasRef_ = false;
    if (reader_->isEmptyElement()) {
        reading_.pop_back();
        return ref;
    }
    open = true;
    Frame frame(Frame::ObjectContent, reader_->depth());
    frame.obj = obj;
    frame.slot = slot;
    // Kept as the registrations keep it: the frame moves as the stack grows,
    // and its reference goes on into a registration.
    frame.ref = context_.keep(std::move(ref));
    frames_.push_back(std::move(frame));
    return XmlRef();
}

XmlRef Parser::readObject(RefT<Object>& slot) {
    bool open = false;
    XmlRef ref = openObject(slot, open);
    if (!open) return ref;
    // The objects inside are read here, one frame per open element on a
    // stack of their own: the depth of a document costs heap, not stack.
    const std::size_t base = frames_.size() - 1;
    // Take an object A with a reference field that holds an object B with content. The frames grow
    // to A, field, B; B's end tag pops B and delivers it to the field, the field's end tag pops
    // the field, and A's end tag brings the stack back to `base` and ends the loop.
    for (;;) {
        if (!reader_->read()) return XmlRef(); // the reader has raised for a truncated document
        const int type = reader_->nodeType();
        // Valid only until a frame is added or removed. The calls in the switch below may push
        // one, so nothing uses `top` after them.
        Frame& top = frames_.back();
        if (type == NodeEndElement && reader_->depth() == top.depth) {
            // A field's end tag has nothing to hand over: its objects were delivered as each of
            // them was finished.
            if (top.kind != Frame::ObjectContent) {
                frames_.pop_back();
                continue;
            }
            // The object is complete: hand it to the field that holds it.
            reading_.pop_back();
            lastWasRef_ = false;
            // Object and reference are moved out first, because pop_back destroys the frame that
            // holds them. The outermost object is already in the caller's slot, so only its
            // reference is returned.
            RefT<Object> done = std::move(top.slot);
            Importer::Context::KeptRef doneRef = std::move(top.ref);
            frames_.pop_back();
            if (frames_.size() == base) return context_.refOf(doneRef);
            // With the object's frame gone, the top of the stack is the field frame it was opened
            // from, as deliver requires.
            deliver(done, doneRef);
            continue;
        }
        switch (top.kind) {
            case Frame::ObjectContent:
                if (type == NodeElement)
                    readField(*top.obj);
                else if (isTextNode() && !isAllBlank(nodeText()))
                    errorManager_.add(ErrorXml(
                        pos(), compose(getLocText(_ErrorXmlTag_1_UnexpectedText), top.obj->getClassInfo().name)));
                break;
            case Frame::RefField:
            case Frame::RefsField:
                if (type == NodeElement)
                    readOwnedElement(top);
                else if (isTextNode())
                    strayTextError(top.field->getName());
                break;
        }
    }
}

void Parser::readOwnedElement(Frame& frame) {
    // `frame` is not used once an object frame may have been added.
    if (reader_->name() == "null") {
        // A single field is emptied at once. A list gets an entry without file, id and object, so
        // that the values after it keep their places.
        if (frame.kind == Frame::RefField)
            typed<FieldTypeRef>(*frame.field).set(RefT<Object>());
        else
            context_.addMFieldRefRef(frame.reg, XmlRef(pos(), RefT<FilePath>()), RefT<Object>());
        skipElement();
        return;
    }
    // Kept in the frame because deliver may run much later, when the reader stands on the object's
    // end tag.
    frame.here = pos();
    RefT<Object> slot;
    bool open = false;
    XmlRef ref = openObject(slot, open);
    if (open) return;
    Importer::Context::KeptRef kept = context_.keep(std::move(ref));
    deliver(slot, kept);
}

// Hands a finished object or a resolved reference to the field on top of the stack, which must be
// a field frame. Called from readOwnedElement for elements that are complete at once and from
// readObject for objects with content.
void Parser::deliver(RefT<Object>& slot, Importer::Context::KeptRef& ref) {
    Frame& frame = frames_.back();
    if (frame.kind == Frame::RefField) {
        auto& f = typed<FieldTypeRef>(*frame.field);
        if (refuseCycle(slot, ref)) return;
        f.set(slot);
        // The object hasn't been read yet: the context gets the field and the reference together,
        // with the line of the element for messages.
        if (!slot && !ref.id.empty()) context_.registerFieldRef(frame.here, f, std::move(ref));
    } else {
        // A refused reference still adds an entry, now without id or object, so the positions of
        // the later values don't shift.
        if (refuseCycle(slot, ref)) ref.id.clear();
        context_.addMFieldRefRef(frame.reg, std::move(ref), slot);
    }
}

// Splits a reference at its first '#': "part.xml#12" is the object "12" of part.xml, and "#12" the
// object "12" of this document. An id attribute read from the same element is discarded. Without a
// '#' the reference is reported and left with neither file nor id.
void Parser::readRefValue(XmlRef& ref, const std::string& value, const std::string& relTo, const std::string& tag) {
    // The reader stands on the element that carries the value: its position
    // is the reference's.
    ref.id.clear();
    const std::size_t hash = value.find('#');
    if (hash == std::string::npos) {
        ref.file.reset();
        errorManager_.add(ErrorXmlInvalidRef(ref.pos, tag, value + "#"));
        return;
    }
    if (hash == 0) {
        ref.file = file_;
    } else {
        std::string base;
        if (!relTo.empty()) {
            // relTo names one of the context's base directories. An unknown name is reported, and
            // the path is then registered with an empty base. Without relTo, the path is relative
            // to the directory of this document.
            const auto& dirs = context_.getBaseDirs();
            auto dir = dirs.find(relTo);
            if (dir != dirs.end())
                base = dir->second;
            else
                errorManager_.add(ErrorXmlInvalidRelTo(ref.pos, tag, relTo));
        } else {
            std::string name;
            splitFilePath(file_->path.c_str(), base, name);
        }
        ref.file = context_.registerFilePath(base, value.substr(0, hash));
    }
    // Takes everything after the '#'. For a value that ends there the id is empty.
    ref.id.assign(value, hash + 1);
}

// Reads an element that must be a reference, as pointers do not own and so can't contain an
// object. A missing ref attribute throws, while a malformed value is reported and comes back
// without an id. The reader ends up behind the element's content.
XmlRef Parser::readRefElement() {
    XmlRef ref(pos(), file_);
    const std::string tag(reader_->name());
    std::string refValue, relTo;
    const bool isRef = readIdentityAttrs(ref.pos, tag, ref, refValue, relTo);
    if (!isRef) throw ErrorXmlInvalidRef(ref.pos, tag, ref);
    readRefValue(ref, refValue, relTo, tag);
    expectEmptyElement();
    return ref;
}

// Objects written in place need no check when they are delivered: the references inside them went
// through here while their owners were still in reading_. Suppose object "1" contains "2", and a
// reference field of "2" names "#1": both are open, so the reference is refused and the slot is
// emptied.
bool Parser::refuseCycle(RefT<Object>& slot, const Importer::Context::KeptRef& ref) {
    if (!slot || !lastWasRef_) return false;
    // The search starts with the object itself, so it covers a direct reference to an open object
    // as well as a finished object that owns one at some depth. It may visit everything the object
    // owns.
    const bool cycle = ownsAny(*slot, [this](const Object* obj) {
        return std::find(reading_.begin(), reading_.end(), obj) != reading_.end();
    });
    if (!cycle) {
        ++context_.numRefsByRef_;
        return false;
    }
    errorManager_.add(
        ErrorXml(context_.posOf(ref.pos), compose(getLocText(_ErrorXmlOwnerCycle_1), context_.refOf(ref).getText())));
    slot.reset();
    return true;
}

// A field ignored for a class is ignored for the classes derived from it too, since the search
// climbs from the object's class through its bases.
bool Parser::isIgnoredField(const Object& obj, const std::string& name) const {
    const Importer::IgnoreFields& ignored = context_.getIgnoreFields();
    if (ignored.empty()) return false;
    for (const ClassInfo* info = &obj.getClassInfo(); info; info = info->base) {
        auto it = ignored.find(std::string_view(info->name));
        if (it != ignored.end() && it->second.count(name)) return true;
    }
    return false;
}

// Collects the attributes, then finds the field or creates it, and finally reads the value by
// type. For the reference types the call returns with the content still unread: readRef and
// readRefs only push a frame, and the loop in readObject takes over.
void Parser::readField(Object& obj) {
    std::string name(reader_->name());
    std::string typeText;
    int type = 0;
    std::uint32_t index = 0, num = 0, flags = 0;
    bool fix = false, numGiven = false;
    if (reader_->moveToFirstAttribute()) {
        do {
            // The attributes may come in any order, so they are only stored here and judged after
            // the loop. Unknown ones are passed over without a message. A name attribute replaces
            // the element's own name.
            const std::string_view attr = reader_->name();
            const std::string_view value = reader_->value();
            if (attr == "type") {
                typeText = value;
                type = lookupType(typeText);
            } else if (attr == "name") {
                name = value;
            } else if (attr == "i") {
                index = strToU(std::string(value).c_str(), nullptr, 0);
            } else if (attr == "fix") {
                fix = strToB(std::string(value).c_str());
            } else if (attr == "n") {
                num = strToU(std::string(value).c_str(), nullptr, 0);
                numGiven = true;
            } else if (attr == "flags") {
                flags = strToU(std::string(value).c_str(), nullptr, 0);
            }
        } while (reader_->moveToNextAttribute());
        reader_->moveToElement();
    }

    Field* field = nullptr;
    // Fields may share a name; `i` tells how many of them to pass over. With fields a, b, a and
    // i="1", the first a lowers the counter to 0 and the last one is taken.
    std::uint32_t skip = index;
    for (const RefT<Field>& ref : obj.getFields()) {
        // The list holds fields only: no checked cast is needed.
        Field* f = static_cast<Field*>(ref.getClass());
        if (f->getName() != name) continue;
        if (skip-- == 0) {
            field = f;
            break;
        }
    }

    if (field) {
        const Field::Type fieldType = field->getType();
        // Without a type attribute the field's own type is used. An unknown type text is -1 here,
        // matches no field and therefore throws.
        if (type == 0) type = fieldType;
        if (type != fieldType) throw ErrorXmlFieldMismatch(pos(), *field, typeText);
        // A list that the document calls fixed must be fixed in the object too, with the same
        // length. Without the fix attribute this isn't compared, and setValues deals with a
        // differing count.
        if (fieldType >= Field::TypeBools && fix) {
            const auto& mfield = static_cast<const MField&>(*field);
            if (!mfield.isFix() || mfield.getNum() != num) throw ErrorXmlFieldMismatch(pos(), *field, typeText);
        }
    } else if (type > 0) {
        // A dynamic list starts with n values; a count no document of this
        // size could fill is refused rather than allocated.
        if (numGiven && num > docSize_ + 4096) {
            errorManager_.add(ErrorXml(
                pos(), compose(getLocText(_ErrorXmlTag_1_Attr_2_UnexpectedValue_3), name, "n", uintToStr(num))));
            skipElement();
            return;
        }
        if (type >= Field::TypeBools && fix) flags |= Field::FlagFix;
        // Single fields get 0 for the count, whatever the n attribute says.
        field = &makeField(obj, type, name.c_str(), flags, type >= Field::TypeBools ? num : 0);
    } else {
        // Ignored fields are merely counted; logIgnoredFields turns them into one warning at the
        // end of the read.
        if (isIgnoredField(obj, name))
            ++numIgnoredFields_;
        else
            errorManager_.add(ErrorXml(pos(), compose(getLocText(_ErrorXmlTag_1_UnknownType_2), name, typeText)));
        skipElement();
        return;
    }

    switch (type) {
        case Field::TypeBool: readBool(*field); break;
        case Field::TypeInt: readInt(*field); break;
        case Field::TypeReal: readReal(*field); break;
        case Field::TypeString: readString(*field); break;
        case Field::TypePtr: readPtr(*field); break;
        case Field::TypeRef: readRef(*field); break;
        case Field::TypeBools: readBools(*field); break;
        case Field::TypeInts: readInts(*field); break;
        case Field::TypeReals: readReals(*field); break;
        case Field::TypeStrings: readStrings(*field); break;
        case Field::TypePtrs: readPtrs(*field); break;
        case Field::TypeRefs: readRefs(*field); break;
    }
}

// Reports first and skips afterwards, because position and name are those of the current node.
// Skipping also consumes the element, as readContent demands of its callbacks.
void Parser::childElementError(const std::string& field) {
    errorManager_.add(ErrorXml(pos(), compose(getLocText(_ErrorXmlTag_1_UnexpectedTag_2), field, reader_->name())));
    skipElement();
}

void Parser::strayTextError(const std::string& field) {
    errorManager_.add(ErrorXml(pos(), compose(getLocText(_ErrorXmlTag_1_UnexpectedText), field)));
}

void Parser::wrongTextError(const std::string& field) {
    errorManager_.add(ErrorXml(pos(), compose(getLocText(_ErrorXmlTag_1_WrongText), field)));
}

// Appends to the text, so the caller must pass it empty. The blanks between nodes are kept because
// they separate values: the CDATA sections "1" and "2" with a space between them give "1 2", not
// "12".
void Parser::readValueText(const Field& field, std::string& text) {
    // Every text node of the element, entity texts in their places and the
    // blanks between them, makes the one text.
    readContent([&](int type) {
        if (type == NodeElement) return childElementError(field.getName());
        if (isTextNode())
            text += nodeText();
        else if (type == NodeWhitespace || type == NodeSignificantWhitespace)
            text += reader_->value();
    });
}

std::string Parser::readSingleText(const Field& field) {
    std::string text;
    readValueText(field, text);
    return trim(text);
}

void Parser::readBool(Field& field) {
    auto& f = typed<FieldTypeBool>(field);
    std::string text = readSingleText(field);
    // An element without a value leaves the field as it is. readInt and readReal do the same.
    if (text.empty()) return;
    lowerAscii(text);
    if (text == "true")
        f.set(Bool(true));
    else if (text == "false")
        f.set(Bool(false));
    else
        wrongTextError(field.getName());
}

void Parser::readInt(Field& field) {
    auto& f = typed<FieldTypeInt>(field);
    const std::string text = readSingleText(field);
    if (text.empty()) return;
    const char* end = text.c_str();
    const std::int64_t value = strToI64(text.c_str(), &end, 0);
    if (end == text.c_str()) return wrongTextError(field.getName());
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
        // Out of range is reported, never wrapped into the field.
        errorManager_.add(
            ErrorXml(pos(), compose(getLocText(_Error_1_OutOfRange_2_3), text, std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max())));
        return;
    }
    // The number at the start is kept even when something follows it: "12 x" sets 12 and reports
    // the wrong text as well. readReal behaves alike.
    f.set(static_cast<std::int32_t>(value));
    if (*end) wrongTextError(field.getName());
}

void Parser::readReal(Field& field) {
    auto& f = typed<FieldTypeReal>(field);
    const std::string text = readSingleText(field);
    if (text.empty()) return;
    const char* end = text.c_str();
    const double value = strToD(text.c_str(), &end);
    if (end == text.c_str()) return wrongTextError(field.getName());
    f.set(value);
    if (*end) wrongTextError(field.getName());
}

// The value is either direct text or a text child element, whichever comes first; the other kind
// is then reported and not used. An empty element sets an empty string, whereas readBool, readInt
// and readReal keep the old value.
void Parser::readString(Field& field) {
    auto& f = typed<FieldTypeString>(field);
    std::string value;
    bool textRead = false, textChild = false;
    readContent([&](int type) {
        if (type == NodeElement) {
            // After direct text, a text element is an unexpected child. After another text element
            // it is read and replaces the earlier value.
            if (!textRead && reader_->name() == "text") {
                value = readTextElement();
                textChild = true;
            } else {
                childElementError(field.getName());
            }
        } else if (isTextNode()) {
            if (textChild) return strayTextError(field.getName());
            value += nodeText();
            textRead = true;
        } else if (type == NodeSignificantWhitespace && !textChild) {
            value += reader_->value();
        }
    });
    f.set(value);
}

// Used by string fields and string lists. Unlike a number, the text isn't trimmed. An unknown
// encoding is reported, and the text is then taken as it stands.
std::string Parser::readTextElement() {
    static const char* const tag = "text";
    bool base64 = false;
    if (reader_->moveToFirstAttribute()) {
        do {
            const std::string_view attr = reader_->name();
            const std::string_view value = reader_->value();
            if (attr == "encode") {
                if (value == "Base64")
                    base64 = true;
                else if (!value.empty())
                    errorManager_.add(ErrorXml(
                        pos(), compose(getLocText(_ErrorXmlTag_1_Attr_2_UnexpectedValue_3), tag, "encode", value)));
            } else {
                errorManager_.add(ErrorXml(pos(), compose(getLocText(_ErrorXmlTag_1_UnexpectedAttr_2), tag, attr)));
            }
        } while (reader_->moveToNextAttribute());
        reader_->moveToElement();
    }
    std::string text;
    readContent([&](int type) {
        if (type == NodeElement) {
            errorManager_.add(
                ErrorXml(pos(), compose(getLocText(_ErrorXmlTag_1_UnexpectedTag_2), tag, reader_->name())));
            skipElement();
        } else if (isTextNode()) {
            text += nodeText();
        } else if (type == NodeSignificantWhitespace) {
            text += reader_->value();
        }
    });
    if (base64) {
        // Blanks are squeezed out first, so encoded text may be wrapped over several lines. The
        // decoder then writes into the buffer it reads from, which fits because four encoded
        // characters give at most three bytes.
        std::size_t n = 0;
        for (char c : text)
            if (!isBlank(c)) text[n++] = c;
        text.resize(n);
        const char* end = nullptr;
        const std::size_t size =
            fromBase64(text.data(), text.size(), reinterpret_cast<unsigned char*>(text.data()), end);
        // Unless the decoder reached the end of the text, the value is dropped as a whole and the
        // result is empty, rather than the part decoded so far.
        if (end != text.data() + text.size()) {
            errorManager_.add(ErrorXml(pos(), getLocText(_ErrorXmlTagTextWrongBase64)));
            text.clear();
        } else {
            text.resize(size);
        }
    }
    return text;
}

// The target is not looked up here: the reference goes to the context with the field, so it may
// name an object that comes later in the document.
void Parser::readPtr(Field& field) {
    auto& f = typed<FieldTypePtr>(field);
    readContent([&](int type) {
        if (type == NodeElement) {
            if (reader_->name() == "null") {
                // The writer's empty pointer: the field must read back empty
                // even when its default is not.
                skipElement();
                f.set(PtrT<Object>());
                return;
            }
            XmlRef ref = readRefElement();
            context_.registerFieldPtr(ref.pos, f, ref);
        } else if (isTextNode()) {
            strayTextError(field.getName());
        }
    });
}

// An empty element leaves the field as it was. Otherwise the frame makes the loop in readObject
// treat the following elements as owned objects, up to the end tag at this depth.
void Parser::readRef(Field& field) {
    if (reader_->isEmptyElement()) return;
    Frame frame(Frame::RefField, reader_->depth());
    frame.field = &field;
    frames_.push_back(std::move(frame));
}

// A list that isn't fixed takes the values as they are, even none. A fixed list of 3 given 5
// values reports an error and gets the first 3; given 2 it logs a warning and is passed only those
// 2.
template <class FT>
void Parser::setValues(Field& field, const std::vector<typename FT::Value>& values) {
    auto& f = mtyped<FT>(field);
    if (!f.isFix()) {
        f.set(values);
        return;
    }
    const std::uint64_t size = f.getNum();
    const std::uint64_t count = values.size();
    if (count > size) {
        errorManager_.add(
            ErrorXml(pos(), compose(getLocText(_ErrorXmlFixMField_1_2_TooManyValues_3), field.getName(), size, count)));
        f.set(size, values.data());
    } else if (count < size) {
        FileLogMsg warning(LogLevelWarn, pos(),
                           compose(getLocText(_WarnXmlFixMField_1_2_TooLessValues_3), field.getName(), size, count));
        errorManager_.getLog().add(warning);
        if (count) f.set(count, values.data());
    } else {
        f.set(values);
    }
}

// Calls readOne at the start of each value, with blanks already passed. readOne must advance the
// pointer past what it took, or return false after reporting. The values collected before such a
// stop stay with the caller.
template <class ReadOne>
void Parser::readListText(Field& field, ReadOne&& readOne) {
    // A value may run on from one text node into the next (an entity, a
    // comment or a CDATA section inside it): the values are read from the
    // text of all the nodes together.
    std::string& text = listText_;
    // readValueText only appends, so the text of the previous list has to go; its memory is kept
    // for reuse.
    text.clear();
    readValueText(field, text);
    // The text ends with a zero byte, where every number stops.
    const char* p = text.c_str();
    const char* end = p + text.size();
    for (;;) {
        while (p < end && isBlank(*p)) ++p;
        if (p == end || !readOne(p, end)) break;
    }
}

void Parser::readBools(Field& field) {
    std::vector<Bool>& values = boolsScratch_;
    values.clear();
    std::string word;
    readListText(field, [&](const char*& p, const char* end) {
        if (!isIdentStart(*p)) {
            wrongTextError(field.getName());
            return false;
        }
        // The whole word is taken before it is compared, so "true1" is a wrong text and not true
        // followed by a stray 1.
        const char* start = p;
        while (p < end && isIdentChar(*p)) ++p;
        word.assign(start, p);
        lowerAscii(word);
        if (word == "true")
            values.push_back(Bool(true));
        else if (word == "false")
            values.push_back(Bool(false));
        else {
            wrongTextError(field.getName());
            return false;
        }
        return true;
    });
    setValues<FieldTypeBools>(field, values);
}

// Values needn't be followed by a blank: "12abc" stores 12, and the next call then finds no digit
// at the a and reports it. The 12 is still set.
void Parser::readInts(Field& field) {
    std::vector<std::int32_t>& values = intsScratch_;
    values.clear();
    readListText(field, [&](const char*& p, const char* end) {
        const char* start = p;
        std::int32_t value = 0;
        switch (scanListInt(p, end, value)) {
            case IntScan::None: wrongTextError(field.getName()); return false;
            case IntScan::Overflow: {
                // Extends the message to the next blank, so that it shows the number as written.
                // Reading stops there, and the values before it are kept.
                const char* stop = p;
                while (stop < end && !isBlank(*stop)) ++stop;
                errorManager_.add(ErrorXml(pos(), compose(getLocText(_Error_1_OutOfRange_2_3), std::string(start, stop),
                                                          std::numeric_limits<std::int32_t>::min(),
                                                          std::numeric_limits<std::int32_t>::max())));
                return false;
            }
            case IntScan::Ok: values.push_back(value); break;
        }
        return true;
    });
    setValues<FieldTypeInts>(field, values);
}

void Parser::readReals(Field& field) {
    std::vector<double>& values = realsScratch_;
    values.clear();
    readListText(field, [&](const char*& p, const char*) {
        const char* next = p;
        const double value = strToD(p, &next);
        if (next == p) {
            wrongTextError(field.getName());
            return false;
        }
        values.push_back(value);
        p = next;
        return true;
    });
    // Set even after an error, with the values read up to that point, as for the other lists.
    setValues<FieldTypeReals>(field, values);
}

// Each text child makes one value, and direct text is reported without becoming one.
void Parser::readStrings(Field& field) {
    std::vector<std::string> values;
    readContent([&](int type) {
        if (type == NodeElement) {
            if (reader_->name() == "text")
                values.push_back(readTextElement());
            else
                childElementError(field.getName());
        } else if (isTextNode()) {
            strayTextError(field.getName());
        }
    });
    setValues<FieldTypeStrings>(field, values);
}

// A fixed list isn't cleared, since its length must not change. Each child adds one entry to the
// registration in document order, and a null element adds one without an id, so the positions in
// the list match those in the document.
void Parser::readPtrs(Field& field) {
    auto& f = mtyped<FieldTypePtrs>(field);
    if (!f.isFix()) f.clear();
    const std::size_t reg = context_.registerMFieldPtr(pos(), f);
    readContent([&](int type) {
        if (type == NodeElement) {
            if (reader_->name() == "null") {
                context_.addMFieldPtrRef(reg, XmlRef(pos(), file_));
                skipElement();
            } else {
                context_.addMFieldPtrRef(reg, readRefElement());
            }
        } else if (isTextNode()) {
            strayTextError(field.getName());
        }
    });
}

// Registered before the test for an empty element, so a list without content is cleared and
// registered too. The registration number travels in the frame, and deliver uses it to add each
// object or unresolved reference in document order.
void Parser::readRefs(Field& field) {
    auto& f = mtyped<FieldTypeRefs>(field);
    if (!f.isFix()) f.clear();
    const std::size_t reg = context_.registerMFieldRef(pos(), f);
    if (reader_->isEmptyElement()) return;
    Frame frame(Frame::RefsField, reader_->depth());
    frame.field = &field;
    frame.reg = reg;
    frames_.push_back(std::move(frame));
}

} // namespace Ko::Kest::Xml
