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
    case Field::TypeBools: return equalValues(mtyped<FieldTypeBools>(f).get(), mtyped<FieldTypeBools>(g).get(), same);
    case Field::TypeInts: return equalValues(mtyped<FieldTypeInts>(f).get(), mtyped<FieldTypeInts>(g).get(), same);
    case Field::TypeReals:
        return equalValues(mtyped<FieldTypeReals>(f).get(), mtyped<FieldTypeReals>(g).get(), equalReal);
    case Field::TypeStrings:
        return equalValues(mtyped<FieldTypeStrings>(f).get(), mtyped<FieldTypeStrings>(g).get(), same);
    case Field::TypePtrs: return equalValues(mtyped<FieldTypePtrs>(f).get(), mtyped<FieldTypePtrs>(g).get(), sameObj);
    case Field::TypeRefs: return equalValues(mtyped<FieldTypeRefs>(f).get(), mtyped<FieldTypeRefs>(g).get(), sameObj);
    }
    return false;
}

bool isMulti(Field::Type type) { return type >= Field::TypeBools; }

/// The object of a pointer or reference without the checked cast of get():
/// the values of object fields are model objects.
Object* objOf(const Ptr& ptr) { return static_cast<Object*>(ptr.getClass()); }

/// The field of an object's field list, likewise without the checked cast.
const Field& fieldOf(const RefT<Field>& ref) { return *static_cast<const Field*>(ref.getClass()); }

/// As Ko::doubleToStr with precision 0: 17 significant digits in the
/// general notation, "nan", "inf" and "-inf".
std::string_view realText(char (&buf)[32], double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 17);
    return std::string_view(buf, static_cast<std::size_t>(res.ptr - buf));
}

/// Whether a text can be written as it is: printable ASCII without the five
/// markup characters (everything else goes through Ko::utf8ToXml).
bool isPlain(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e || c == '<' || c == '>' || c == '&' || c == '\'' || c == '"') return false;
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
    static const char* const names[] = {"",           FieldBoolName,  FieldIntName,     FieldRealName, FieldStringName,
                                        FieldPtrName, FieldRefName,   MFieldBoolName,   MFieldIntName, MFieldRealName,
                                        MFieldStringName, MFieldPtrName, MFieldRefName};
    return type >= 1 && type <= 12 ? names[type] : "";
}

bool Writer::Output::flush() {
    if (sink_ && !failed_ && !buf_.empty()) failed_ = !sink_(buf_);
    if (sink_) {
        buf_.clear();
        buf_.reserve(FlushSize + 4096);
    }
    return !failed_;
}

Writer::Writer(Exporter::Context& context, Output& out, Progress& progress, bool noDefaultFields)
    : context_(context), out_(out), progress_(progress), noDefaultFields_(noDefaultFields) {}

void Writer::saveFile(Exporter::Context& context, const RefT<Object>& rootObj, const std::string& path,
                      ErrorManager&, Progress& progress, bool copyIds, ObjIdMap& idMap, bool noDefaultFields,
                      std::uint32_t step, std::uint32_t start) {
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

Writer::ObjEntry& Writer::enter(Object& obj, bool written) {
    held_.emplace_back(&obj);
    return objs_.emplace(&obj, ObjEntry{written, newXmlId()}).first->second;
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
            if (!target || objs_.count(target)) continue;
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
    auto it = objs_.find(&obj);
    ObjEntry* entry = nullptr;
    if (it == objs_.end()) {
        entry = &enter(obj, true);
    } else if (it->second.written) {
        writeAttrRef("ref", it->second.id);
        writeEndElement(name);
        return;
    } else {
        entry = &it->second;
        entry->written = true;
    }
    writeAttr("id", entry->id);

    RefT<Object> defaultObj;
    if (noDefaultFields_) {
        const NameNewObjMap& map = context_.getXmlExporter().getNameNewObjMap();
        auto factory = map.find(std::string_view(name));
        if (factory != map.end() && factory->second) defaultObj = factory->second(FilePos());
    }
    const Object::Fields& fields = obj.getFields();
    for (std::size_t k = 0; k < fields.size(); ++k) {
        const Field* defaultField = nullptr;
        if (defaultObj && defaultObj->getNumFields() > k) {
            const Field& g = fieldOf(defaultObj->getField(k));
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

    const char* element = isXmlTag(name.c_str(), false) ? name.c_str() : "Field";
    writeStartElement(element);
    if (name != element) writeAttr("name", std::string_view(name));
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
    char buf[32];
    writePlainText(realText(buf, typed<FieldTypeReal>(field).get()));
}

void Writer::writeFieldString(const Field& field) {
    const std::string& value = typed<FieldTypeString>(field).get();
    if (isGoodXmlValue(value)) {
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
        if (!first) writePlainText(" ");
        first = false;
        writePlainText(value ? "TRUE" : "FALSE");
    }
}

void Writer::writeMFieldInt(const Field& field) {
    const auto& f = mtyped<FieldTypeInts>(field);
    writeFix(f);
    char buf[16];
    bool first = true;
    for (std::int32_t value : f.get()) {
        if (!first) writePlainText(" ");
        first = false;
        writePlainText(intText(buf, value));
    }
}

void Writer::writeMFieldReal(const Field& field) {
    const auto& f = mtyped<FieldTypeReals>(field);
    writeFix(f);
    char buf[32];
    bool first = true;
    for (double value : f.get()) {
        if (!first) writePlainText(" ");
        first = false;
        writePlainText(realText(buf, value));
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
    if (isGoodXmlValue(value)) {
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
    auto it = objs_.find(obj);
    // An object first met here keeps its definition for a later owner.
    const std::uint32_t id = it != objs_.end() ? it->second.id : enter(*obj, false).id;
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

void Writer::writePlainText(std::string_view text) {
    if (tagOpen_) {
        out_.put('>');
        tagOpen_ = atLineStart_ = false;
    }
    out_.put(text);
    if (!text.empty()) atLineStart_ = false;
}

void Writer::writeEscaped(std::string_view text) {
    if (isPlain(text)) {
        out_.put(text);
        return;
    }
    const char* end = nullptr;
    out_.put(utf8ToXml(text.data(), text.size(), end));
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
    for (const RefT<Object>& obj : held_) idMap[PtrT<Object>(obj)] = uintToStr(objs_.at(obj.get()).id);
}

} // namespace Ko::Kest::Xml
