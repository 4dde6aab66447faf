// The object-file writer: the numbering and the writing walk of a save, and
// its two entry points (into a file, into a string).
#include <koKest/XmlWriter.h>

#include "xml/TextReader.h"
#include "xml/WriterLayouts.h"
#include "xml/WriterOutput.h"
#include "xml/WriterPrefetch.h"

#include <koUtil/Binary.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>
#include <koUtil/Xml.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ko::Kest::Xml {

const char* getName(Field::Type type) {
    static const char* const names[] = {
        "",           FieldBoolName,  FieldIntName,  FieldRealName,  FieldStringName,  FieldPtrName,
        FieldRefName, MFieldBoolName, MFieldIntName, MFieldRealName, MFieldStringName, MFieldPtrName,
        MFieldRefName};
    return type >= 1 && type <= 12 ? names[type] : "";
}

namespace detail {

namespace {

/// Reals compare as numbers, with the sign of a zero: a -0 left out over a
/// default 0 would read back as 0. A NaN never equals anything.
bool equalReal(double a, double b) { return a == b && std::signbit(a) == std::signbit(b); }

template <class Values, class Eq>
bool equalValues(const Values& a, const Values& b, Eq eq) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!eq(a[i], b[i])) return false;
    return true;
}

/// Whether two fields of the type hold equal values (objects by identity).
bool equalValue(Field::Type type, const Field& f, const Field& g) {
    auto same = [](const auto& x, const auto& y) { return x == y; };
    auto sameObj = [](const Ptr& x, const Ptr& y) { return x.getClass() == y.getClass(); };
    switch (type) {
        case Field::TypeBool: return typed<FieldTypeBool>(f).get() == typed<FieldTypeBool>(g).get();
        case Field::TypeInt: return typed<FieldTypeInt>(f).get() == typed<FieldTypeInt>(g).get();
        case Field::TypeReal: return equalReal(typed<FieldTypeReal>(f).get(), typed<FieldTypeReal>(g).get());
        case Field::TypeString: return typed<FieldTypeString>(f).get() == typed<FieldTypeString>(g).get();
        case Field::TypePtr: return sameObj(typed<FieldTypePtr>(f).get(), typed<FieldTypePtr>(g).get());
        case Field::TypeRef: return sameObj(typed<FieldTypeRef>(f).get(), typed<FieldTypeRef>(g).get());
        case Field::TypeBools:
            return equalValues(mtyped<FieldTypeBools>(f).get(), mtyped<FieldTypeBools>(g).get(), same);
        case Field::TypeInts: return equalValues(mtyped<FieldTypeInts>(f).get(), mtyped<FieldTypeInts>(g).get(), same);
        case Field::TypeReals:
            return equalValues(mtyped<FieldTypeReals>(f).get(), mtyped<FieldTypeReals>(g).get(), equalReal);
        case Field::TypeStrings:
            return equalValues(mtyped<FieldTypeStrings>(f).get(), mtyped<FieldTypeStrings>(g).get(), same);
        case Field::TypePtrs:
            return equalValues(mtyped<FieldTypePtrs>(f).get(), mtyped<FieldTypePtrs>(g).get(), sameObj);
        case Field::TypeRefs:
            return equalValues(mtyped<FieldTypeRefs>(f).get(), mtyped<FieldTypeRefs>(g).get(), sameObj);
    }
    return false;
}

bool isMulti(Field::Type type) { return type >= Field::TypeBools; }

/// a == b for the short names of fields, inline: each object of a planned
/// layout has every field's name compared with the plan's.
bool sameName(const std::string& a, const std::string& b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    auto same = [](const char* p, const char* q, auto word) {
        std::memcpy(&word, p, sizeof word);
        decltype(word) other;
        std::memcpy(&other, q, sizeof other);
        return word == other;
    };
    if (n > 16) return std::memcmp(x, y, n) == 0;
    if (n >= 8) return same(x, y, std::uint64_t()) && same(x + n - 8, y + n - 8, std::uint64_t());
    if (n >= 4) return same(x, y, std::uint32_t()) && same(x + n - 4, y + n - 4, std::uint32_t());
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

bool isAsciiText(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

/// How a byte stands in XML text, as bits: none as it is, EntityByte as an
/// entity, OtherByte (not printable ASCII) as Ko::utf8ToXml writes it.
constexpr unsigned char EntityByte = 1, OtherByte = 2;
constexpr auto byteKinds = [] {
    std::array<unsigned char, 256> kinds{};
    for (int c = 0; c < 256; ++c) kinds[c] = c >= 0x20 && c <= 0x7e ? 0 : OtherByte;
    for (unsigned char c : {'"', '&', '\'', '<', '>'}) kinds[c] = EntityByte;
    return kinds;
}();

#if defined(__SSE2__)

/// The bytes of `x` that are not printable ASCII (as a mask of bytes) in
/// `other`, those that XML reserves in `entity`, joined into what was there.
[[gnu::always_inline]] inline void classifyBytes(__m128i x, __m128i& other, __m128i& entity) {
    // Signed: the control characters and every byte from 0x80 on.
    other = _mm_or_si128(other,
                         _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7f))));
    const auto is = [x](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    entity = _mm_or_si128(
        entity, _mm_or_si128(_mm_or_si128(is('"'), is('&')), _mm_or_si128(_mm_or_si128(is('\''), is('<')), is('>'))));
}

#endif

/// The kinds of the bytes of a text, joined: 0 for text written as it is
/// (most strings). Sixteen bytes at a time, a short text as two words that
/// may overlap: the bytes are only classified, so a byte seen twice changes
/// nothing.
unsigned textKind(std::string_view text) {
    const char* const p = text.data();
    const std::size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 4) {
        __m128i other = _mm_setzero_si128(), entity = _mm_setzero_si128();
        if (n >= 16) {
            for (std::size_t at = 0; at + 16 < n; at += 16)
                classifyBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), other, entity);
            classifyBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), other, entity);
        } else if (n >= 8) {
            std::uint64_t first = 0, last = 0;
            std::memcpy(&first, p, 8);
            std::memcpy(&last, p + n - 8, 8);
            classifyBytes(_mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first)), other, entity);
        } else {
            std::uint32_t first = 0, last = 0;
            std::memcpy(&first, p, 4);
            std::memcpy(&last, p + n - 4, 4);
            // The lanes past the two words hold letters, which count as nothing.
            constexpr int Letters = 0x61616161;
            classifyBytes(_mm_set_epi32(Letters, Letters, static_cast<int>(last), static_cast<int>(first)), other,
                          entity);
        }
        return (_mm_movemask_epi8(other) != 0 ? OtherByte : 0u) | (_mm_movemask_epi8(entity) != 0 ? EntityByte : 0u);
    }
#endif
    unsigned kind = 0;
    for (std::size_t i = 0; i < n; ++i) kind |= byteKinds[static_cast<unsigned char>(p[i])];
    return kind;
}

/// Hands printable ASCII text to put(piece) in pieces, with the five
/// characters that XML reserves as entities, as Ko::utf8ToXml escapes them.
template <class Put>
void escapeAscii(std::string_view text, Put&& put) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (byteKinds[static_cast<unsigned char>(text[i])] == 0) continue;
        std::string_view entity;
        switch (text[i]) {
            case '"': entity = "&quot;"; break;
            case '&': entity = "&amp;"; break;
            case '\'': entity = "&apos;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            default: continue;
        }
        put(text.substr(from, i - from));
        put(entity);
        from = i + 1;
    }
    put(text.substr(from));
}

/// The entities of the five characters that XML reserves, by character,
/// each padded to eight bytes so that it is stored by one fixed-size copy.
struct EntityText {
    char text[8];
    unsigned char size;
};
constexpr auto entityTexts = [] {
    std::array<EntityText, 128> texts{};
    const auto set = [&texts](char c, std::string_view entity) {
        EntityText& e = texts[static_cast<unsigned char>(c)];
        for (std::size_t i = 0; i < entity.size(); ++i) e.text[i] = entity[i];
        e.size = static_cast<unsigned char>(entity.size());
    };
    set('"', "&quot;");
    set('&', "&amp;");
    set('\'', "&apos;");
    set('<', "&lt;");
    set('>', "&gt;");
    return texts;
}();

/// The longest printable ASCII text that is escaped in place: its escaped
/// form, six bytes a character at most and the padding of the last entity,
/// fits the room the output gives at once.
constexpr std::size_t MaxInPlaceEscape = 40;

/// Printable ASCII text made at `at` with the characters that XML reserves
/// as entities, in room for six bytes a character and eight more; returns
/// the end of what was made.
char* escapeInto(char* at, std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (byteKinds[u] == 0) {
            *at++ = c;
            continue;
        }
        std::memcpy(at, entityTexts[u].text, 8);
        at += entityTexts[u].size;
    }
    return at;
}

/// Text as XML escapes it: printable ASCII here, anything else through
/// Ko::utf8ToXml.
template <class Put>
void escapeText(std::string_view text, Put&& put) {
    if (!(textKind(text) & OtherByte)) {
        escapeAscii(text, put);
        return;
    }
    const char* end = nullptr;
    put(utf8ToXml(text.data(), text.size(), end));
}

/// Ko::isGoodXmlValue, with printable ASCII, tab and line ends (by far the
/// most common strings) accepted without decoding.
bool isGoodValue(std::string_view text) {
    for (unsigned char c : text) {
        if (!isAsciiText(c) && c != '\t' && c != '\n' && c != '\r') return isGoodXmlValue(text.data(), text.size());
    }
    return true;
}

/// Ko::isXmlTag with colons refused, decided here for ASCII names.
bool isElementName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c == 0 || c >= 0x80) return isXmlTag(name.c_str(), false);
    }
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (name.size() >= 3 && lower(name[0]) == 'x' && lower(name[1]) == 'm' && lower(name[2]) == 'l') return false;
    auto isStart = [](char c) { return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!isStart(name[0])) return false;
    for (std::size_t i = 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!isStart(c) && c != '-' && c != '.' && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string_view intText(char (&buf)[16], std::int32_t value) {
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

std::string_view uintText(char (&buf)[16], std::uint32_t value) {
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

/// text copied to `at`, in room asked for; returns the end.
[[gnu::always_inline]] inline char* copyOut(char* at, std::string_view text) {
    copyText(at, text.data(), text.size());
    return at + text.size();
}

/// The most bytes of an unsigned 32-bit number in decimal.
constexpr std::size_t UintDigits = 10;
/// The room of ` id="n"` and of ` ref="#n`.
constexpr std::size_t IdAttrSize = 6 + UintDigits, RefAttrSize = 7 + UintDigits;

/// value in decimal at `at`, in room for UintDigits bytes; returns the end.
char* uintOut(char* at, std::uint32_t value) { return std::to_chars(at, at + UintDigits, value).ptr; }

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    toBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data());
    return text;
}

} // namespace

/// The tags of a field as the writer writes them.
struct FieldTags {
    std::string start;       //!< "<name" with the attributes the field always has
    std::string end;         //!< "</name>\n"
    std::size_t elementSize; //!< of the element name, which follows the '<' of `start`
    std::string_view element() const { return std::string_view(start).substr(1, elementSize); }
};

/// What the writer writes for the fields of the objects of one layout,
/// made from the first of them: valid for another object whose fields have
/// the same names.
struct WritePlan {
    /// The names of the fields as the fields hold them: the fields of a
    /// layout are member fields, whose names are kept until the process
    /// ends, one copy of each name, so that a field of the same address has
    /// the same name.
    std::vector<const std::string*> names;
    std::vector<Field::Type> types;
    std::vector<FieldTags> tags;
};

/// What the writer keeps of a class: the start tag of its element and its
/// default object.
struct ClassRecord {
    const ClassInfo* info = nullptr;
    std::string start; //!< "<name"
    bool defaultsMade = false;
    RefT<Object> defaults;                       //!< empty when none was made
    const FieldLayout* defaultsLayout = nullptr; //!< of `defaults`
    std::string_view element() const { return std::string_view(start).substr(1); }
};

/// One save: the numbering walk, then the writing walk, both without
/// recursion, so that the depth of a graph costs heap, not stack.
class XmlSaver {
public:
    XmlSaver(Exporter::Context& context, Output& out, Progress& progress, bool noDefaultFields)
        : context_(context), out_(out), progress_(progress), noDefaultFields_(noDefaultFields) {}
    XmlSaver(const XmlSaver&) = delete;
    XmlSaver& operator=(const XmlSaver&) = delete;

    void save(const RefT<Object>& rootObj, std::uint32_t step, std::uint32_t start);
    void copyTo(ObjIdMap& idMap) const;

private:
    /// Indentation grows with the depth up to this many levels and stays
    /// there: deeper graphs would otherwise take space with the square of
    /// their depth. Readers ignore the blanks.
    static constexpr std::uint64_t MaxIndentLevels = 64;

    /// An object whose element is open.
    struct Frame {
        Object* obj;
        std::string_view name;
        /// The fields of the class's default object; none when it has none.
        std::span<const RefT<Field>> defaults;
        const WritePlan* plan;      //!< the tags of its fields, or null to make them field by field
        bool sameLayoutDefaults;    //!< the default object has the plan's layout
        std::size_t field = 0;      //!< the field being written or next
        std::size_t entry = 0;      //!< the next entry of the owning field being written
        std::string_view element{}; //!< element of the owning field being written, empty when none
        /// The owned objects of that field: after a large owned object the
        /// field's own lines are long gone from the cache.
        std::span<const RefT<Object>> owned = {};
    };

    std::uint32_t newXmlId() { return ++lastId_; }
    ObjEntry& enter(Object& obj, std::uint32_t kind, bool written) {
        return objs_.insert(ObjEntry{&obj, newXmlId(), kind, written});
    }
    /// What the breadth-first discovery of the numbering found: the
    /// objects in the order found, their kinds, and the places in that
    /// order of each object's targets, object after object.
    struct Discovery {
        std::vector<Object*> objs;
        std::vector<std::uint32_t> kinds;
        std::vector<std::uint32_t> firstTarget; //!< per object, where its targets start
        std::vector<std::uint32_t> targets;
    };
    void countObjs(Object& root);
    void discover(Discovery& found, Object* target);
    template <class Values>
    void discoverAll(Discovery& found, const Values& values);
    /// What the table notes of an object: its class and field layout.
    struct Kind {
        ClassRecord* record;
        const FieldLayout* layout; //!< null when the object has none
    };
    /// The writer's number of the kind of an object of that class and
    /// layout, made with the class's record at the first call.
    std::uint32_t kindOf(const ClassInfo& info, const FieldLayout* layout);
    /// The record when the class has a default object, made at its first
    /// object in the save, or null.
    const ClassRecord* defaultsOf(ClassRecord& record);
    /// The plan of obj's layout, or null when obj has none or its field
    /// names differ from the plan's.
    const WritePlan* planOf(const Object& obj, const FieldLayout* layout);
    /// The tags of a field whose name is `same` times among the fields
    /// before it.
    static void makeTags(FieldTags& tags, const Field& field, std::uint32_t same);
    /// Starts an object reached through an owning field (or the root): its
    /// definition opens a frame, a second visit writes a reference.
    void beginObject(Object& obj);
    void endObject(const Frame& frame);
    /// Writes the field at `frame.field`, or starts it when it owns objects.
    void writeField(Frame& frame);
    /// The field of the default object that field k of the frame's object,
    /// of that type, is compared with; null when none.
    const Field* defaultOf(const Frame& frame, std::size_t k, Field::Type type) const {
        if (k >= frame.defaults.size()) return nullptr;
        const Field& g = fieldOf(frame.defaults[k]);
        // With the object's own layout the default field is a member field
        // of the same type.
        if (frame.sameLayoutDefaults || (!g.isAllocated() && g.getType() == type)) return &g;
        return nullptr;
    }
    /// The tags of field k of the frame's object.
    const FieldTags& tagsOf(const Frame& frame, std::size_t k, const Field& field);
    /// The next entry of the owning field of the top frame, or its end.
    void continueOwningField(Frame& frame);

    void writeFieldString(const FieldTags& tags, const Field& field);
    void writeMFieldBool(const Field& field);
    void writeMFieldInt(const Field& field);
    void writeMFieldReal(const Field& field);
    void writeMFieldString(const Field& field);
    void writeMFieldPtr(const Field& field);
    void writeFix(const MField& field);

    void writePtr(Object* obj);
    void writeNull();
    /// Starts a child element "text" (holding a string value).
    void writeStartTextElement();
    /// The content of a "text" element: the escaped string, or its Base64
    /// form when the string may not stand in XML.
    void writeTextValue(const std::string& value);

    std::uint64_t indentation() const { return indentationAt(level_); }
    std::uint64_t indentationAt(std::uint64_t level) const { return start_ + step_ * std::min(level, MaxIndentLevels); }
    /// Where an element that starts a line goes, with room for `size` bytes
    /// after the line's indentation: closes the open start tag of the element
    /// around it and writes the indentation, as writeStartElement does. Null,
    /// with nothing written, when the indentation or the element is too long
    /// to be made in one piece of the output. The caller writes the element
    /// and ends with endLine or endStartTag.
    [[gnu::always_inline]] char* beginLine(std::size_t size) {
        const std::size_t close = tagOpen_ ? 2 : 0;
        const std::uint64_t indent = tagOpen_ || atLineStart_ ? indentationAt(level_ + (tagOpen_ ? 1 : 0)) : 0;
        if (indent > Output::ShortBlanks || close + Output::ShortBlanks + size > Output::MaxRoom) return nullptr;
        char* at = out_.room(close + Output::ShortBlanks + size);
        if (tagOpen_) {
            at[0] = '>';
            at[1] = '\n';
            ++level_;
            tagOpen_ = false;
        }
        Output::blanksAt(at + close);
        return at + close + indent;
    }
    /// After beginLine: the element made up to `end` ends its line.
    void endLine(const char* end) {
        out_.advanceTo(end);
        atLineStart_ = true;
    }
    /// After beginLine: the start tag made up to `end` waits for more
    /// attributes, as after writeStartElement.
    void endStartTag(const char* end) {
        out_.advanceTo(end);
        tagOpen_ = true;
        atLineStart_ = false;
    }
    /// A field element with a value that needs no escaping, on a line of
    /// its own.
    void writeValueElement(const FieldTags& tags, std::string_view value);
    void writeIntElement(const FieldTags& tags, std::int32_t value);
    void writeRealElement(const FieldTags& tags, double value);
    /// `<Class ref="#id"/>` on a line of its own.
    void writeRefElement(const ClassRecord& record, std::uint32_t id);
    void openTag() {
        if (tagOpen_) {
            out_.put(">\n");
            ++level_;
            atLineStart_ = true;
        }
        if (atLineStart_) out_.blanks(indentation());
    }
    /// Opens an element with its start tag up to the attributes written later
    /// ("<name" and those it always has).
    void writeStartElement(std::string_view startTag) {
        if (char* at = beginLine(startTag.size())) {
            endStartTag(copyOut(at, startTag));
            return;
        }
        openTag();
        out_.put(startTag);
        tagOpen_ = true;
        atLineStart_ = false;
    }
    /// Closes the element that `endTag` ("</name>\n") ends.
    void writeEndTag(std::string_view endTag) {
        if (closesEmpty()) return;
        out_.put(endTag);
        atLineStart_ = true;
    }
    /// Closes the element of that name.
    void writeEndElement(std::string_view name) {
        if (closesEmpty()) return;
        out_.put("</");
        out_.put(name);
        out_.put(">\n");
        atLineStart_ = true;
    }
    /// Before an end tag: closes an element without content as an empty
    /// element (true), or indents the end tag on a line of its own.
    bool closesEmpty() {
        if (tagOpen_) {
            out_.put("/>\n");
            tagOpen_ = false;
            atLineStart_ = true;
            return true;
        }
        if (atLineStart_) {
            --level_;
            out_.blanks(indentation());
        }
        return false;
    }
    /// Text whose textKind is `kind` (not 0), escaped.
    void writeText(std::string_view text, unsigned kind);
    /// Text known to need no escaping (numbers, words).
    void writePlainText(std::string_view text);
    /// Before a value of a list: closes the start tag before the first one,
    /// writes the separating blank before the others.
    void separate(bool& first);
    /// ` name="value"`; `nameIs` is ` name="`.
    void writeAttr(std::string_view nameIs, std::uint32_t value);
    void writeAttrPlain(std::string_view nameIs, std::string_view value);
    void writeAttrRef(std::uint32_t id);
    void writeEscaped(std::string_view text, unsigned kind);

    Exporter::Context& context_;
    Output& out_;
    Progress& progress_;
    bool noDefaultFields_;
    std::uint64_t step_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t level_ = 0;
    std::uint32_t numObjsCounted_ = 0;
    std::uint32_t numObjsWritten_ = 0;
    /// The number of objects written at which the size of the text is
    /// told to the output (none: 0).
    std::uint32_t expectAt_ = 0;
    std::uint32_t lastId_ = 0;
    ObjTable objs_;
    FieldLayouts layouts_;
    std::vector<Frame> stack_;
    /// By class, and by the writer's numbers of the kinds.
    std::unordered_map<const ClassInfo*, ClassRecord> classes_;
    std::vector<Kind> kinds_;
    std::map<std::pair<const ClassInfo*, const FieldLayout*>, std::uint32_t> kindNumbers_;
    const ClassInfo* lastClass_ = nullptr;
    const FieldLayout* lastLayout_ = nullptr;
    std::uint32_t lastKind_ = 0;
    /// The plans by layout (FieldLayout::index); null until a plan is made.
    std::vector<std::unique_ptr<WritePlan>> plans_;
    /// The tags of the field being written when its object has no plan.
    FieldTags scratchTags_;
    bool atLineStart_ = true;
    bool tagOpen_ = false;
};

void XmlSaver::save(const RefT<Object>& rootObj, std::uint32_t step, std::uint32_t start) {
    out_.put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    if (!rootObj) return;
    Object& root = *objOf(rootObj);
    countObjs(root);
    step_ = step;
    start_ = start;
    level_ = 0;
    atLineStart_ = true;
    beginObject(root);
    while (!stack_.empty()) {
        Frame& frame = stack_.back();
        if (!frame.element.empty()) {
            continueOwningField(frame);
        } else if (frame.field < frame.obj->getFields().size()) {
            writeField(frame);
        } else {
            endObject(frame);
            stack_.pop_back();
        }
    }
}

void XmlSaver::countObjs(Object& root) {
    // The ids are the order of a depth-first walk over the pointer and
    // reference fields. Done on the graph itself, that walk chases one
    // pointer at a time through a graph far larger than the cache. So the
    // objects are first found breadth-first, where the objects to visit are
    // known well ahead and their memory is asked for several visits before
    // it is read, and each object's targets are noted in field and entry
    // order; the depth-first walk then runs over those notes alone.
    Discovery found;
    found.objs.push_back(&root);
    objs_.insert(ObjEntry{&root, 0, 0, 0});
    DiscoveryPrefetch prefetch(layouts_);
    for (std::size_t i = 0; i < found.objs.size(); ++i) {
        prefetch.ahead(found.objs, i, objs_);
        Object& obj = *found.objs[i];
        const FieldLayout* layout = prefetch.layoutOf(found.objs, i);
        found.kinds.push_back(kindOf(obj.getClassInfo(), layout));
        found.firstTarget.push_back(static_cast<std::uint32_t>(found.targets.size()));
        forEachObjectField(obj, layout, [&](const Field& field, Field::Type type) {
            switch (type) {
                case Field::TypePtr: discover(found, objOf(typed<FieldTypePtr>(field).get())); break;
                case Field::TypeRef: discover(found, objOf(typed<FieldTypeRef>(field).get())); break;
                case Field::TypePtrs: discoverAll(found, mtyped<FieldTypePtrs>(field).get()); break;
                case Field::TypeRefs: discoverAll(found, mtyped<FieldTypeRefs>(field).get()); break;
                default: break;
            }
        });
    }
    const std::size_t n = found.objs.size();
    found.firstTarget.push_back(static_cast<std::uint32_t>(found.targets.size()));
    numObjsCounted_ = static_cast<std::uint32_t>(n);
    // An eighth of a large graph tells the size of its text well.
    expectAt_ = numObjsCounted_ >= 1024 ? numObjsCounted_ / 8 : 0;

    // Depth-first over the notes: an object's id is its place in that walk.
    std::vector<std::uint32_t> ids(n, 0);
    struct Step {
        std::uint32_t obj;
        std::uint32_t next; //!< the next of its targets
    };
    std::vector<Step> stack{Step{0, found.firstTarget[0]}};
    ids[0] = newXmlId();
    while (!stack.empty()) {
        Step& top = stack.back();
        if (top.next == found.firstTarget[top.obj + 1]) {
            stack.pop_back();
            continue;
        }
        const std::uint32_t target = found.targets[top.next++];
        if (ids[target] != 0) continue;
        ids[target] = newXmlId();
        stack.push_back(Step{target, found.firstTarget[target]});
    }
    // Until now an entry held the object's place in the discovery.
    objs_.forEachMutable([&](ObjEntry& entry) {
        entry.kind = found.kinds[entry.id];
        entry.id = ids[entry.id];
    });
}

void XmlSaver::discover(Discovery& found, Object* target) {
    if (!target) return;
    const auto [entry, isNew] = objs_.findOrInsert(target);
    if (isNew) {
        entry->id = static_cast<std::uint32_t>(found.objs.size());
        found.objs.push_back(target);
    }
    found.targets.push_back(entry->id);
}

template <class Values>
void XmlSaver::discoverAll(Discovery& found, const Values& values) {
    // Long lists: their entries and the table lines of their objects are
    // asked for a few entries ahead.
    constexpr std::size_t Ahead = 8;
    const std::size_t size = values.size();
    // The entries of an owning list are objects of their own, met here
    // first but for the few that a pointer reached before: the table grows
    // once for the whole list instead of doubling step by step, each step
    // clearing and filling a table larger than the last. A list of pointers
    // may name few objects many times, and takes its room as it goes.
    if constexpr (std::is_same_v<Values, std::vector<RefT<Object>>>) objs_.reserve(objs_.size() + size);
    for (std::size_t k = 0; k < std::min(size, Ahead); ++k) objs_.prefetch(objOf(values[k]));
    for (std::size_t k = 0; k < size; ++k) {
        if (k + Ahead < size) objs_.prefetch(objOf(values[k + Ahead]));
        if (k + 2 * Ahead < size) __builtin_prefetch(&values[k + 2 * Ahead]);
        discover(found, objOf(values[k]));
    }
}

std::uint32_t XmlSaver::kindOf(const ClassInfo& info, const FieldLayout* layout) {
    if (&info == lastClass_ && layout == lastLayout_) return lastKind_;
    auto [it, isNew] = kindNumbers_.try_emplace({&info, layout}, static_cast<std::uint32_t>(kinds_.size()));
    if (isNew) {
        auto [record, isNewClass] = classes_.try_emplace(&info);
        if (isNewClass) {
            record->second.info = &info;
            record->second.start.assign("<").append(info.name);
        }
        kinds_.push_back(Kind{&record->second, layout});
    }
    lastClass_ = &info;
    lastLayout_ = layout;
    lastKind_ = it->second;
    return it->second;
}

const ClassRecord* XmlSaver::defaultsOf(ClassRecord& record) {
    if (!noDefaultFields_) return nullptr;
    if (!record.defaultsMade) {
        // Made once per class and save: the objects of a class all compare
        // with the same fresh object. A factory that raises raises here, at
        // the first object of its class.
        const NameNewObjMap& map = context_.getXmlExporter().getNameNewObjMap();
        auto factory = map.find(std::string_view(record.info->name));
        if (factory != map.end() && factory->second) record.defaults = factory->second(FilePos());
        if (record.defaults) record.defaultsLayout = layouts_.find(*objOf(record.defaults));
        record.defaultsMade = true;
    }
    // The reference's own test casts the object: this runs for every object.
    return objOf(record.defaults) ? &record : nullptr;
}

void XmlSaver::makeTags(FieldTags& tags, const Field& field, std::uint32_t same) {
    const std::string& name = field.getName();
    const bool isTag = isElementName(name);
    // (A name with a zero byte is cut short in the element name.)
    const std::string_view element = isTag ? std::string_view(name.c_str()) : std::string_view("Field");
    std::string& start = tags.start;
    start.assign("<").append(element);
    tags.elementSize = element.size();
    if (!isTag || name.size() != element.size()) {
        start += " name=\"";
        escapeText(name, [&start](std::string_view text) { start += text; });
        start += '"';
    }
    char buf[16];
    if (same != 0) start.append(" i=\"").append(uintText(buf, same)).append("\"");
    if (field.isAllocated()) {
        const Field::Type type = field.getType();
        start.append(" type=\"").append(getName(type)).append("\"");
        std::uint32_t flags = field.getFlags();
        if (isMulti(type)) flags &= ~std::uint32_t(Field::FlagFix);
        if (flags != 0) start.append(" flags=\"").append(uintText(buf, flags)).append("\"");
    }
    tags.end.assign("</").append(element).append(">\n");
}

const WritePlan* XmlSaver::planOf(const Object& obj, const FieldLayout* layout) {
    if (!layout) return nullptr;
    const Object::Fields& fields = obj.getFields();
    if (plans_.size() <= layout->index) plans_.resize(layout->index + 1);
    std::unique_ptr<WritePlan>& plan = plans_[layout->index];
    if (!plan) {
        // Fields of one name are told apart by their number among the
        // fields of that name before them, written or not.
        auto made = std::make_unique<WritePlan>();
        made->names.reserve(fields.size());
        made->types = layout->types;
        made->tags.resize(fields.size());
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const std::string& name = fieldOf(fields[k]).getName();
            const auto same = static_cast<std::uint32_t>(std::count_if(
                made->names.begin(), made->names.end(), [&name](const std::string* other) { return *other == name; }));
            makeTags(made->tags[k], fieldOf(fields[k]), same);
            made->names.push_back(&name);
        }
        plan = std::move(made);
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const std::string& name = fieldOf(fields[k]).getName();
        if (&name != plan->names[k] && !sameName(name, *plan->names[k])) return nullptr;
    }
    return plan.get();
}

void XmlSaver::beginObject(Object& obj) {
    ObjEntry* entry = objs_.find(&obj);
    const std::uint32_t kind = entry ? entry->kind : kindOf(obj.getClassInfo(), layouts_.find(obj));
    ClassRecord& record = *kinds_[kind].record;
    // Entries move when the table grows: only the id is kept.
    std::uint32_t id = 0;
    if (entry) {
        if (entry->written) {
            writeRefElement(record, entry->id);
            return;
        }
        entry->written = true;
        id = entry->id;
    } else {
        id = enter(obj, kind, true).id;
    }
    if (char* at = beginLine(record.start.size() + IdAttrSize)) {
        at = copyOut(at, record.start);
        at = copyOut(at, " id=\"");
        at = uintOut(at, id);
        *at++ = '"';
        endStartTag(at);
    } else {
        writeStartElement(record.start);
        writeAttr(" id=\"", id);
    }
    prefetchFields(obj);
    const ClassRecord* defaults = defaultsOf(record);
    const FieldLayout* layout = kinds_[kind].layout;
    const WritePlan* plan = planOf(obj, layout);
    std::span<const RefT<Field>> defaultFields;
    if (defaults) defaultFields = objOf(defaults->defaults)->getFields();
    stack_.push_back(
        Frame{&obj, record.element(), defaultFields, plan, plan && defaults && defaults->defaultsLayout == layout});
}

void XmlSaver::endObject(const Frame& frame) {
    writeEndElement(frame.name);
    progress_.update(static_cast<double>(numObjsWritten_) / static_cast<double>(numObjsCounted_));
    ++numObjsWritten_;
    if (numObjsWritten_ == expectAt_ && stack_.size() * 64 < numObjsWritten_) {
        // The objects written so far tell the size of the text, with a
        // little more for objects larger than those, unless many are still
        // open (a deep chain), whose start tags make that guess too large.
        const double share = static_cast<double>(numObjsCounted_) / static_cast<double>(numObjsWritten_);
        out_.expectSize(static_cast<std::size_t>(static_cast<double>(out_.size()) * share * 1.05));
    }
}

const FieldTags& XmlSaver::tagsOf(const Frame& frame, std::size_t k, const Field& field) {
    if (frame.plan) return frame.plan->tags[k];
    const Object::Fields& fields = frame.obj->getFields();
    const std::string& name = field.getName();
    std::uint32_t same = 0;
    for (std::size_t j = 0; j < k; ++j) same += fieldOf(fields[j]).getName() == name;
    makeTags(scratchTags_, field, same);
    return scratchTags_;
}

void XmlSaver::writeField(Frame& frame) {
    const Object::Fields& fields = frame.obj->getFields();
    const std::size_t k = frame.field;
    const Field& field = fieldOf(fields[k]);
    if (field.isTransient()) {
        ++frame.field;
        return;
    }
    const Field::Type type = frame.plan ? frame.plan->types[k] : field.getType();
    const Field* const defaultField = defaultOf(frame, k, type);
    // The single values, most fields, are compared with the default and
    // written from one read.
    switch (type) {
        case Field::TypeBool: {
            const auto value = typed<FieldTypeBool>(field).get();
            if (!defaultField || !(typed<FieldTypeBool>(*defaultField).get() == value))
                writeValueElement(tagsOf(frame, k, field), value ? "TRUE" : "FALSE");
            ++frame.field;
            return;
        }
        case Field::TypeInt: {
            const std::int32_t value = typed<FieldTypeInt>(field).get();
            if (!defaultField || typed<FieldTypeInt>(*defaultField).get() != value)
                writeIntElement(tagsOf(frame, k, field), value);
            ++frame.field;
            return;
        }
        case Field::TypeReal: {
            const double value = typed<FieldTypeReal>(field).get();
            if (!defaultField || !equalReal(value, typed<FieldTypeReal>(*defaultField).get()))
                writeRealElement(tagsOf(frame, k, field), value);
            ++frame.field;
            return;
        }
        default: break;
    }
    if (defaultField && equalValue(type, field, *defaultField)) {
        ++frame.field;
        return;
    }
    const FieldTags& tags = tagsOf(frame, k, field);
    if (type == Field::TypeString) {
        writeFieldString(tags, field);
        ++frame.field;
        return;
    }
    writeStartElement(tags.start);
    switch (type) {
        case Field::TypePtr: writePtr(objOf(typed<FieldTypePtr>(field).get())); break;
        case Field::TypeBools: writeMFieldBool(field); break;
        case Field::TypeInts: writeMFieldInt(field); break;
        case Field::TypeReals: writeMFieldReal(field); break;
        case Field::TypeStrings: writeMFieldString(field); break;
        case Field::TypePtrs: writeMFieldPtr(field); break;
        case Field::TypeRefs:
        case Field::TypeRef:
            if (type == Field::TypeRefs) {
                writeFix(mtyped<FieldTypeRefs>(field));
                frame.owned = mtyped<FieldTypeRefs>(field).get();
            } else {
                frame.owned = std::span<const RefT<Object>>(&typed<FieldTypeRef>(field).get(), 1);
            }
            // The owned objects follow one by one from the main loop. The
            // element's name outlives the scratch tags: it is the field's
            // own name, a plan's or the literal.
            frame.element = tags.element();
            if (!frame.plan) {
                const std::string_view own = std::string_view(field.getName()).substr(0, tags.elementSize);
                frame.element = own == frame.element ? own : std::string_view("Field");
            }
            frame.entry = 0;
            return;
        default: break;
    }
    writeEndTag(tags.end);
    ++frame.field;
}

void XmlSaver::writeValueElement(const FieldTags& tags, std::string_view value) {
    if (char* at = beginLine(tags.start.size() + 1 + value.size() + tags.end.size())) {
        at = copyOut(at, tags.start);
        *at++ = '>';
        at = copyOut(at, value);
        endLine(copyOut(at, tags.end));
        return;
    }
    writeStartElement(tags.start);
    writePlainText(value);
    writeEndTag(tags.end);
}

void XmlSaver::writeIntElement(const FieldTags& tags, std::int32_t value) {
    char buf[16];
    writeValueElement(tags, intText(buf, value));
}

void XmlSaver::writeRealElement(const FieldTags& tags, double value) {
    // The number is made in place: its room is that of the longest.
    if (char* at = beginLine(tags.start.size() + 1 + DoubleTextSize + tags.end.size())) {
        at = copyOut(at, tags.start);
        *at++ = '>';
        at += writeDouble17(at, value);
        endLine(copyOut(at, tags.end));
        return;
    }
    writeStartElement(tags.start);
    bool first = true;
    separate(first);
    out_.advance(writeDouble17(out_.room(DoubleTextSize), value));
    writeEndTag(tags.end);
}

void XmlSaver::writeRefElement(const ClassRecord& record, std::uint32_t id) {
    if (char* at = beginLine(record.start.size() + RefAttrSize + 4)) {
        at = copyOut(at, record.start);
        at = copyOut(at, " ref=\"#");
        at = uintOut(at, id);
        endLine(copyOut(at, "\"/>\n"));
        return;
    }
    writeStartElement(record.start);
    writeAttrRef(id);
    writeEndElement(record.element());
}

void XmlSaver::continueOwningField(Frame& frame) {
    const std::span<const RefT<Object>> owned = frame.owned;
    if (frame.entry == owned.size()) {
        writeEndElement(frame.element);
        frame.element = {};
        ++frame.field;
        return;
    }
    if (owned.size() > 1) prefetchAhead(owned, frame.entry, objs_);
    Object* target = objOf(owned[frame.entry++]);
    // `frame` is not used past this point: a new frame may move it.
    if (target)
        beginObject(*target);
    else
        writeNull();
}

void XmlSaver::writeFieldString(const FieldTags& tags, const Field& field) {
    const std::string& value = typed<FieldTypeString>(field).get();
    const unsigned kind = textKind(value);
    if (kind == 0) {
        writeValueElement(tags, value);
        return;
    }
    if (kind == EntityByte && value.size() <= MaxInPlaceEscape) {
        if (char* at = beginLine(tags.start.size() + 1 + 6 * value.size() + 8 + tags.end.size())) {
            at = copyOut(at, tags.start);
            *at++ = '>';
            at = escapeInto(at, value);
            endLine(copyOut(at, tags.end));
            return;
        }
    }
    writeStartElement(tags.start);
    if (kind == EntityByte || isGoodValue(value)) {
        writeText(value, kind);
    } else {
        writeStartTextElement();
        writeAttrPlain(" encode=\"", "Base64");
        writePlainText(base64(value));
        writeEndTag("</text>\n");
    }
    writeEndTag(tags.end);
}

void XmlSaver::writeFix(const MField& field) {
    if (!field.isFix()) return;
    writeAttrPlain(" fix=\"", "yes");
    writeAttr(" n=\"", static_cast<std::uint32_t>(field.getNum()));
}

void XmlSaver::writeMFieldBool(const Field& field) {
    const auto& f = mtyped<FieldTypeBools>(field);
    writeFix(f);
    bool first = true;
    for (Bool value : f.get()) {
        separate(first);
        out_.put(value ? std::string_view("TRUE") : std::string_view("FALSE"));
    }
}

void XmlSaver::writeMFieldInt(const Field& field) {
    const auto& f = mtyped<FieldTypeInts>(field);
    writeFix(f);
    const auto& values = f.get();
    if (values.empty()) return;
    bool first = true;
    separate(first);
    // As the reals below.
    char* at = out_.room(16);
    out_.advance(static_cast<std::size_t>(std::to_chars(at, at + 16, values[0]).ptr - at));
    for (std::size_t k = 1; k < values.size(); ++k) {
        at = out_.room(17);
        *at = ' ';
        out_.advance(static_cast<std::size_t>(std::to_chars(at + 1, at + 17, values[k]).ptr - at));
    }
}

void XmlSaver::writeMFieldReal(const Field& field) {
    const auto& f = mtyped<FieldTypeReals>(field);
    writeFix(f);
    const auto& values = f.get();
    if (values.empty()) return;
    bool first = true;
    separate(first);
    // Each number is made in place, behind the blank that separates it
    // from the one before.
    out_.advance(writeDouble17(out_.room(DoubleTextSize), values[0]));
    for (std::size_t k = 1; k < values.size(); ++k) {
        char* at = out_.room(DoubleTextSize + 1);
        *at = ' ';
        out_.advance(1 + writeDouble17(at + 1, values[k]));
    }
}

void XmlSaver::writeMFieldString(const Field& field) {
    const auto& f = mtyped<FieldTypeStrings>(field);
    writeFix(f);
    for (const std::string& value : f.get()) {
        writeStartTextElement();
        writeTextValue(value);
        out_.put("</text>\n");
        atLineStart_ = true;
    }
}

void XmlSaver::writeMFieldPtr(const Field& field) {
    const auto& f = mtyped<FieldTypePtrs>(field);
    writeFix(f);
    for (const PtrT<Object>& value : f.get()) writePtr(objOf(value));
}

void XmlSaver::writeTextValue(const std::string& value) {
    const unsigned kind = textKind(value);
    if (kind == 0) {
        out_.put('>');
        out_.put(value);
    } else if (kind == EntityByte || isGoodValue(value)) {
        out_.put('>');
        writeEscaped(value, kind);
    } else {
        writeAttrPlain(" encode=\"", "Base64");
        out_.put('>');
        out_.put(base64(value));
    }
    tagOpen_ = false;
}

void XmlSaver::writeStartTextElement() { writeStartElement("<text"); }

void XmlSaver::writePtr(Object* obj) {
    if (!obj) {
        writeNull();
        return;
    }
    ObjEntry* found = objs_.find(obj);
    // An object first met here keeps its definition for a later owner.
    if (!found) found = &enter(*obj, kindOf(obj->getClassInfo(), layouts_.find(*obj)), false);
    writeRefElement(*kinds_[found->kind].record, found->id);
}

void XmlSaver::writeNull() {
    if (char* at = beginLine(8)) {
        endLine(copyOut(at, "<null/>\n"));
        return;
    }
    writeStartElement("<null");
    writeEndElement("null");
}

void XmlSaver::writeText(std::string_view text, unsigned kind) {
    if (tagOpen_) {
        out_.put('>');
        tagOpen_ = atLineStart_ = false;
    }
    writeEscaped(text, kind);
    if (!text.empty()) atLineStart_ = false;
}

void XmlSaver::separate(bool& first) {
    if (!first) {
        out_.put(' ');
        return;
    }
    // The first value closes the start tag; every value is text that is
    // not empty, so the line holds text from here on.
    first = false;
    if (tagOpen_) {
        out_.put('>');
        tagOpen_ = false;
    }
    atLineStart_ = false;
}

void XmlSaver::writePlainText(std::string_view text) {
    if (tagOpen_) {
        out_.put('>');
        tagOpen_ = atLineStart_ = false;
    }
    out_.put(text);
    if (!text.empty()) atLineStart_ = false;
}

void XmlSaver::writeEscaped(std::string_view text, unsigned kind) {
    if (kind == EntityByte && text.size() <= MaxInPlaceEscape) {
        // Short printable ASCII (names, labels): made in place byte by byte,
        // without a put for every piece between the entities.
        static_assert(6 * MaxInPlaceEscape + 8 <= Output::MaxRoom);
        out_.advanceTo(escapeInto(out_.room(6 * text.size() + 8), text));
        return;
    }
    escapeText(text, [this](std::string_view piece) { out_.put(piece); });
}

void XmlSaver::writeAttr(std::string_view nameIs, std::uint32_t value) {
    char buf[16];
    writeAttrPlain(nameIs, uintText(buf, value));
}

void XmlSaver::writeAttrPlain(std::string_view nameIs, std::string_view value) {
    out_.put(nameIs);
    out_.put(value);
    out_.put('"');
}

void XmlSaver::writeAttrRef(std::uint32_t id) {
    char buf[16];
    out_.put(" ref=\"#");
    out_.put(uintText(buf, id));
    out_.put('"');
}

void XmlSaver::copyTo(ObjIdMap& idMap) const {
    objs_.forEach([&idMap](const ObjEntry& e) { idMap[PtrT<Object>(e.obj)] = uintToStr(e.id); });
}

} // namespace detail

void Writer::saveFile(Exporter::Context& context, const RefT<Object>& rootObj, const std::string& path, ErrorManager&,
                      Progress& progress, bool copyIds, ObjIdMap& idMap, bool noDefaultFields, std::uint32_t step,
                      std::uint32_t start) {
    // The old file is replaced only once the new one is complete, so a
    // failed save never destroys what the user had.
    AtomicFile file;
    errno = 0;
    if (!file.open(getLocFilePath(path))) throw ErrorOpenFile(path, CheckErrNo);
    idMap.clear();
    // Written by the saving thread itself, piece by piece as the text is
    // made. A thread of its own for the writes was slower in real time on a
    // busy machine: without an idle core each piece waits until the writer
    // gets one, and the end of the save waits for the last.
    detail::Output out([&file](std::string_view bytes) { return file.write(bytes); }, TextReader::MaxSize);
    detail::XmlSaver saver(context, out, progress, noDefaultFields);
    try {
        saver.save(rootObj, step, start);
        out.finish();
    } catch (const Ko::Error& error) {
        file.discard();
        throw ErrorSaveFile(path, error.text);
    } catch (const detail::OutputStopped& stop) {
        file.discard();
        errno = stop.errNo;
        throw ErrorSaveFile(path, CheckErrNo);
    }
    const bool ok = file.commit();
    if (copyIds) saver.copyTo(idMap);
    if (!ok) {
        errno = file.getErrNo();
        throw ErrorSaveFile(path, CheckErrNo);
    }
}

void Writer::saveText(Exporter::Context& context, const RefT<Object>& rootObj, std::string& text,
                      const std::string& path, ErrorManager&, Progress& progress, bool copyIds, ObjIdMap& idMap,
                      bool noDefaultFields, std::uint32_t step, std::uint32_t start) {
    idMap.clear();
    std::string result;
    detail::Output out(result, TextReader::MaxSize);
    detail::XmlSaver saver(context, out, progress, noDefaultFields);
    try {
        saver.save(rootObj, step, start);
        out.finish();
    } catch (const Ko::Error& error) {
        throw ErrorSaveFile(path, error.text);
    } catch (const detail::OutputStopped& stop) {
        errno = stop.errNo;
        throw ErrorSaveFile(path, CheckErrNo);
    }
    if (copyIds) saver.copyTo(idMap);
    text.swap(result);
}

} // namespace Ko::Kest::Xml
