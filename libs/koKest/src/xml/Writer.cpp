#include <koKest/XmlWriter.h>

#include <koKest/FieldT.h>
#include <koKest/MFieldT.h>
#include <koUtil/Binary.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/String.h>
#include <koUtil/Xml.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>

namespace Ko::Kest::Xml {

namespace {

template <class FT>
const FieldBaseT<FT>& typed(const Field& field) {
    return static_cast<const FieldBaseT<FT>&>(field);
}

template <class FT>
const MFieldBaseT<FT>& mtyped(const Field& field) {
    return static_cast<const MFieldBaseT<FT>&>(field);
}

/// Reals compare as numbers: a NaN never equals anything.
bool equalReal(double a, double b) { return a == b; }

template <class Values, class Eq>
bool equalValues(const Values& a, const Values& b, Eq eq) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!eq(a[i], b[i])) return false;
    return true;
}

bool isDefault(const Field& f, const Field& g) {
    if (f.getType() != g.getType()) return false;
    auto same = [](const auto& x, const auto& y) { return x == y; };
    auto sameObj = [](const Ptr& x, const Ptr& y) { return x.getClass() == y.getClass(); };
    switch (f.getType()) {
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

/// The object of a pointer or reference without the checked cast of get():
/// the values of object fields are model objects.
Object* objOf(const Ptr& ptr) { return static_cast<Object*>(ptr.getClass()); }

/// The field of an object's field list, likewise without the checked cast.
const Field& fieldOf(const RefT<Field>& ref) { return *static_cast<const Field*>(ref.getClass()); }

bool isAsciiText(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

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

std::string base64(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    toBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), text.data());
    return text;
}

} // namespace

const char* getName(Field::Type type) {
    static const char* const names[] = {
        "",           FieldBoolName,  FieldIntName,  FieldRealName,  FieldStringName,  FieldPtrName,
        FieldRefName, MFieldBoolName, MFieldIntName, MFieldRealName, MFieldStringName, MFieldPtrName,
        MFieldRefName};
    return type >= 1 && type <= 12 ? names[type] : "";
}

bool Writer::Output::flush() {
    if (!failed_ && pos_ != 0) failed_ = !sink_(std::string_view(buf_.get(), pos_));
    pos_ = 0;
    return !failed_;
}

void Writer::Output::putLarge(std::string_view text) {
    while (!text.empty()) {
        if (pos_ == Capacity) flush();
        const std::size_t n = std::min(text.size(), Capacity - pos_);
        std::memcpy(buf_.get() + pos_, text.data(), n);
        pos_ += n;
        text.remove_prefix(n);
    }
}

void Writer::Output::blanksLarge(std::uint32_t n) {
    while (n != 0) {
        if (pos_ == Capacity) flush();
        const std::size_t k = std::min<std::size_t>(n, Capacity - pos_);
        std::memset(buf_.get() + pos_, ' ', k);
        pos_ += k;
        n -= static_cast<std::uint32_t>(k);
    }
}

Writer::Writer(Exporter::Context& context, Output& out, Progress& progress, bool noDefaultFields)
    : context_(context), out_(out), progress_(progress), noDefaultFields_(noDefaultFields) {}

void Writer::saveFile(Exporter::Context& context, const RefT<Object>& rootObj, const std::string& path, ErrorManager&,
                      Progress& progress, bool copyIds, ObjIdMap& idMap, bool noDefaultFields, std::uint32_t step,
                      std::uint32_t start) {
    // The old file is replaced only once the new one is complete, so a
    // failed save never destroys what the user had.
    AtomicFile file;
    errno = 0;
    if (!file.open(getLocFilePath(path))) throw ErrorOpenFile(path, CheckErrNo);
    idMap.clear();
    Output out([&file](std::string_view bytes) { return file.write(bytes); });
    Writer writer(context, out, progress, noDefaultFields);
    try {
        writer.save(rootObj, step, start);
    } catch (const Ko::Error& error) {
        file.discard();
        throw ErrorSaveFile(path, error.text);
    }
    bool ok = out.flush() && file.commit();
    if (copyIds) writer.copyTo(idMap);
    if (!ok) {
        errno = file.getErrNo();
        throw ErrorSaveFile(path, CheckErrNo);
    }
}

void Writer::saveText(Exporter::Context& context, const RefT<Object>& rootObj, std::string& text,
                      const std::string& path, ErrorManager&, Progress& progress, bool copyIds, ObjIdMap& idMap,
                      bool noDefaultFields, std::uint32_t step, std::uint32_t start) {
    idMap.clear();
    // Pieces of a fixed size, joined once at the end: a growing string
    // would copy the text again at every doubling.
    std::vector<std::string> pieces;
    std::size_t size = 0;
    Output out([&pieces, &size](std::string_view bytes) {
        pieces.emplace_back(bytes);
        size += bytes.size();
        return true;
    });
    Writer writer(context, out, progress, noDefaultFields);
    try {
        writer.save(rootObj, step, start);
    } catch (const Ko::Error& error) {
        throw ErrorSaveFile(path, error.text);
    }
    out.flush();
    if (copyIds) writer.copyTo(idMap);
    std::string result;
    result.reserve(size);
    for (const std::string& piece : pieces) result += piece;
    text.swap(result);
}

void Writer::save(const RefT<Object>& rootObj, std::uint32_t step, std::uint32_t start) {
    out_.put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    write(rootObj, step, start);
}

void Writer::write(const RefT<Object>& rootObj, std::uint32_t step, std::uint32_t start) {
    if (!rootObj) return;
    countObjs(*rootObj);
    step_ = step;
    indent_ = start;
    atLineStart_ = true;
    writeObject(*rootObj);
}

std::size_t Writer::ObjTable::slotOf(const Object* obj) const {
    // Fibonacci hashing of the address; the low bits are alignment.
    const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(obj) >> 4);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

std::size_t Writer::ObjTable::locate(const Object* obj) const {
    if (!obj || slots_.empty()) return NoSlot;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(obj);; i = (i + 1) & mask) {
        if (slots_[i].obj == obj) return i;
        if (!slots_[i].obj) return NoSlot;
    }
}

Writer::ObjEntry& Writer::ObjTable::insert(const Object* obj, ObjEntry entry) {
    // At most half full, so probe runs stay short.
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slotOf(obj);
    while (slots_[i].obj) i = (i + 1) & mask;
    slots_[i] = Slot{obj, entry};
    ++size_;
    return slots_[i].entry;
}

void Writer::ObjTable::grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.obj) continue;
        std::size_t i = slotOf(slot.obj);
        while (slots_[i].obj) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

Writer::ObjEntry& Writer::enter(Object& obj, bool written) {
    held_.emplace_back(&obj);
    return objs_.insert(&obj, ObjEntry{written, newXmlId()});
}

void Writer::countObjs(Object& root) {
    // Depth first without recursion: a long chain of pointers must not
    // exhaust the stack. Each frame remembers the next field and entry.
    struct Frame {
        const Object* obj;
        std::size_t field = 0;
        std::size_t entry = 0;
    };
    ++numObjsCounted_;
    enter(root, false);
    std::vector<Frame> stack{Frame{&root}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const Object::Fields& fields = frame.obj->getFields();
        Object* next = nullptr;
        while (!next && frame.field < fields.size()) {
            const Field& field = fieldOf(fields[frame.field]);
            Object* target = nullptr;
            bool more = false;
            if (!field.isTransient()) {
                switch (field.getType()) {
                    case Field::TypePtr: target = objOf(typed<FieldTypePtr>(field).get()); break;
                    case Field::TypeRef: target = objOf(typed<FieldTypeRef>(field).get()); break;
                    case Field::TypePtrs: {
                        const auto& values = mtyped<FieldTypePtrs>(field).get();
                        if (frame.entry < values.size()) {
                            target = objOf(values[frame.entry]);
                            more = ++frame.entry < values.size();
                        }
                        break;
                    }
                    case Field::TypeRefs: {
                        const auto& values = mtyped<FieldTypeRefs>(field).get();
                        if (frame.entry < values.size()) {
                            target = objOf(values[frame.entry]);
                            more = ++frame.entry < values.size();
                        }
                        break;
                    }
                    default: break;
                }
            }
            if (!more) {
                ++frame.field;
                frame.entry = 0;
            }
            if (!target || objs_.find(target)) continue;
            ++numObjsCounted_;
            enter(*target, false);
            next = target;
        }
        if (next)
            stack.push_back(Frame{next});
        else
            stack.pop_back();
    }
}

void Writer::writeObject(Object& obj) {
    const char* name = obj.getClassInfo().name;
    writeStartElement(name);
    // Entries move when the table grows: only the id is kept.
    std::uint32_t id = 0;
    if (ObjEntry* entry = objs_.find(&obj)) {
        if (entry->written) {
            writeAttrRef("ref", entry->id);
            writeEndElement(name);
            return;
        }
        entry->written = true;
        id = entry->id;
    } else {
        id = enter(obj, true).id;
    }
    writeAttr("id", id);

    RefT<Object> defaultObj;
    if (noDefaultFields_) {
        const NameNewObjMap& map = context_.getXmlExporter().getNameNewObjMap();
        auto factory = map.find(std::string_view(name));
        if (factory != map.end() && factory->second) defaultObj = factory->second(FilePos());
    }
    const Object* defaults = objOf(defaultObj);
    const Object::Fields& fields = obj.getFields();
    const std::size_t numDefaults = defaults ? defaults->getFields().size() : 0;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Field* defaultField = nullptr;
        if (k < numDefaults) {
            const Field& g = fieldOf(defaults->getFields()[k]);
            if (!g.isAllocated()) defaultField = &g;
        }
        // Fields of one name are told apart by their number among the
        // fields of that name before them, written or not.
        const Field& field = fieldOf(fields[k]);
        const std::string& fieldName = field.getName();
        std::uint32_t same = 0;
        for (std::size_t j = 0; j < k; ++j) same += fieldOf(fields[j]).getName() == fieldName;
        writeField(field, defaultField, same);
    }
    defaultObj.reset();

    writeEndElement(name);
    progress_.update(static_cast<double>(numObjsWritten_) / static_cast<double>(numObjsCounted_));
    ++numObjsWritten_;
}

void Writer::writeField(const Field& field, const Field* defaultField, std::uint32_t k) {
    const std::string& name = field.getName();
    if (field.isTransient() || (defaultField && isDefault(field, *defaultField))) return;

    const bool isTag = isElementName(name);
    const char* element = isTag ? name.c_str() : "Field";
    writeStartElement(element);
    if (!isTag || name.size() != std::char_traits<char>::length(element)) writeAttr("name", std::string_view(name));
    if (k != 0) writeAttr("i", k);
    const Field::Type type = field.getType();
    if (field.isAllocated()) {
        writeAttrPlain("type", getName(type));
        std::uint32_t flags = field.getFlags();
        if (isMulti(type)) flags &= ~std::uint32_t(Field::FlagFix);
        if (flags != 0) writeAttr("flags", flags);
    }
    switch (type) {
        case Field::TypeBool: writeFieldBool(field); break;
        case Field::TypeInt: writeFieldInt(field); break;
        case Field::TypeReal: writeFieldReal(field); break;
        case Field::TypeString: writeFieldString(field); break;
        case Field::TypePtr: writeFieldPtr(field); break;
        case Field::TypeRef: writeFieldRef(field); break;
        case Field::TypeBools: writeMFieldBool(field); break;
        case Field::TypeInts: writeMFieldInt(field); break;
        case Field::TypeReals: writeMFieldReal(field); break;
        case Field::TypeStrings: writeMFieldString(field); break;
        case Field::TypePtrs: writeMFieldPtr(field); break;
        case Field::TypeRefs: writeMFieldRef(field); break;
    }
    writeEndElement(element);
}

void Writer::writeFieldBool(const Field& field) {
    writePlainText(typed<FieldTypeBool>(field).get() ? "TRUE" : "FALSE");
}

void Writer::writeFieldInt(const Field& field) {
    char buf[16];
    writePlainText(intText(buf, typed<FieldTypeInt>(field).get()));
}

void Writer::writeFieldReal(const Field& field) {
    char buf[DoubleTextSize];
    writePlainText(formatDouble17(buf, typed<FieldTypeReal>(field).get()));
}

void Writer::writeFieldString(const Field& field) {
    const std::string& value = typed<FieldTypeString>(field).get();
    if (isGoodValue(value)) {
        writeText(value);
        return;
    }
    writeStartTextElement();
    writeAttrPlain("encode", "Base64");
    writePlainText(base64(value));
    writeEndElement("text");
}

void Writer::writeFieldPtr(const Field& field) { writePtr(objOf(typed<FieldTypePtr>(field).get())); }

void Writer::writeFieldRef(const Field& field) { writeRef(objOf(typed<FieldTypeRef>(field).get())); }

void Writer::writeFix(const MField& field) {
    if (!field.isFix()) return;
    writeAttr("fix", true);
    writeAttr("n", static_cast<std::uint32_t>(field.getNum()));
}

void Writer::writeMFieldBool(const Field& field) {
    const auto& f = mtyped<FieldTypeBools>(field);
    writeFix(f);
    bool first = true;
    for (Bool value : f.get()) {
        separate(first);
        out_.put(value ? std::string_view("TRUE") : std::string_view("FALSE"));
    }
}

void Writer::writeMFieldInt(const Field& field) {
    const auto& f = mtyped<FieldTypeInts>(field);
    writeFix(f);
    char buf[16];
    bool first = true;
    for (std::int32_t value : f.get()) {
        separate(first);
        out_.put(intText(buf, value));
    }
}

void Writer::writeMFieldReal(const Field& field) {
    const auto& f = mtyped<FieldTypeReals>(field);
    writeFix(f);
    char buf[DoubleTextSize];
    bool first = true;
    for (double value : f.get()) {
        separate(first);
        out_.put(formatDouble17(buf, value));
    }
}

void Writer::writeMFieldString(const Field& field) {
    const auto& f = mtyped<FieldTypeStrings>(field);
    writeFix(f);
    for (const std::string& value : f.get()) {
        writeStartTextElement();
        writeTextValue(value);
        out_.put("</text>\n");
        atLineStart_ = true;
    }
}

void Writer::writeMFieldPtr(const Field& field) {
    const auto& f = mtyped<FieldTypePtrs>(field);
    writeFix(f);
    for (const PtrT<Object>& value : f.get()) writePtr(objOf(value));
}

void Writer::writeMFieldRef(const Field& field) {
    const auto& f = mtyped<FieldTypeRefs>(field);
    writeFix(f);
    for (const RefT<Object>& value : f.get()) writeRef(objOf(value));
}

void Writer::writeTextValue(const std::string& value) {
    if (isGoodValue(value)) {
        out_.put('>');
        writeEscaped(value);
    } else {
        writeAttrPlain("encode", "Base64");
        out_.put('>');
        out_.put(base64(value));
    }
    tagOpen_ = false;
}

void Writer::writeStartTextElement() {
    if (tagOpen_) {
        out_.put(">\n");
        indent_ += step_;
        atLineStart_ = true;
    }
    if (atLineStart_) out_.blanks(indent_);
    out_.put("<text");
    tagOpen_ = true;
    atLineStart_ = false;
}

void Writer::writePtr(Object* obj) {
    if (!obj) {
        writeNull();
        return;
    }
    const ObjEntry* found = objs_.find(obj);
    // An object first met here keeps its definition for a later owner.
    const std::uint32_t id = found ? found->id : enter(*obj, false).id;
    const char* name = obj->getClassInfo().name;
    writeStartElement(name);
    writeAttrRef("ref", id);
    writeEndElement(name);
}

void Writer::writeRef(Object* obj) {
    if (obj)
        writeObject(*obj);
    else
        writeNull();
}

void Writer::writeNull() {
    writeStartElement("null");
    writeEndElement("null");
}

void Writer::writeStartElement(const char* name) {
    if (tagOpen_) {
        out_.put(">\n");
        indent_ += step_;
        atLineStart_ = true;
    }
    if (atLineStart_) out_.blanks(indent_);
    out_.put('<');
    out_.put(name);
    tagOpen_ = true;
    atLineStart_ = false;
}

void Writer::writeEndElement(const char* name) {
    if (tagOpen_) {
        out_.put("/>\n");
        tagOpen_ = false;
        atLineStart_ = true;
        return;
    }
    if (atLineStart_) {
        indent_ -= step_;
        out_.blanks(indent_);
    }
    out_.put("</");
    out_.put(name);
    out_.put(">\n");
    atLineStart_ = true;
}

void Writer::writeText(std::string_view text) {
    if (tagOpen_) {
        out_.put('>');
        tagOpen_ = atLineStart_ = false;
    }
    writeEscaped(text);
    if (!text.empty()) atLineStart_ = false;
}

void Writer::separate(bool& first) {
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

void Writer::writePlainText(std::string_view text) {
    if (tagOpen_) {
        out_.put('>');
        tagOpen_ = atLineStart_ = false;
    }
    out_.put(text);
    if (!text.empty()) atLineStart_ = false;
}

void Writer::writeEscaped(std::string_view text) {
    // Printable ASCII is escaped here, in runs, as Ko::utf8ToXml would do
    // it; anything else goes through Ko::utf8ToXml.
    for (unsigned char c : text) {
        if (!isAsciiText(c)) {
            const char* end = nullptr;
            out_.put(utf8ToXml(text.data(), text.size(), end));
            return;
        }
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view entity;
        switch (text[i]) {
            case '"': entity = "&quot;"; break;
            case '&': entity = "&amp;"; break;
            case '\'': entity = "&apos;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            default: continue;
        }
        out_.put(text.substr(from, i - from));
        out_.put(entity);
        from = i + 1;
    }
    out_.put(text.substr(from));
}

void Writer::writeAttr(const char* name, std::int32_t value) {
    char buf[16];
    writeAttrPlain(name, intText(buf, value));
}

void Writer::writeAttr(const char* name, std::uint32_t value) {
    char buf[16];
    writeAttrPlain(name, uintText(buf, value));
}

void Writer::writeAttrEscaped(const char* name, std::string_view value) {
    out_.put(' ');
    out_.put(name);
    out_.put("=\"");
    writeEscaped(value);
    out_.put('"');
}

void Writer::writeAttrPlain(const char* name, std::string_view value) {
    out_.put(' ');
    out_.put(name);
    out_.put("=\"");
    out_.put(value);
    out_.put('"');
}

void Writer::writeAttrRef(const char* name, std::uint32_t id) {
    char buf[16];
    out_.put(' ');
    out_.put(name);
    out_.put("=\"#");
    out_.put(uintText(buf, id));
    out_.put('"');
}

void Writer::copyTo(ObjIdMap& idMap) const {
    for (const RefT<Object>& obj : held_) idMap[PtrT<Object>(obj)] = uintToStr(objs_.find(obj.get())->id);
}

} // namespace Ko::Kest::Xml
