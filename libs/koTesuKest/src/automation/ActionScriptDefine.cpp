// Defines of action scripts. A constant define's "value" has the field type
// that its script type needs (the table below: 32-bit unsigned and 64-bit
// integers are kept as text, which an int field cannot hold), and its
// "text" is that value written as script source, with the suffixes of the
// script's literals ("u", "l", "ul") and the vector and matrix constructors.
#include <koTesuKest/automation/ActionScriptDefine.h>

#include <koKest/MFieldT.h>
#include <koTesuKest/automation/ActionScript.h>
#include <koUtil/LocText.h>
#include <koUtil/String.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace Ko::Tesu::Kest {

using Ko::Kest::Field;

const Ko::Kest::ClassInfo ActionScriptDefine::classInfo = {&DataClass::classInfo, "TesuActionScriptDefine"};
const char* const ActionScriptDefine::LeftDelim = ">>>";
const char* const ActionScriptDefine::RightDelim = "<<<";
const char* const ActionScriptDefine::FieldAction = "action";
const char* const ActionScriptDefine::FieldActionBackFields[2] = {"defines", nullptr};
const char* const ActionScriptDefine::FieldLabel = "label";

ActionScriptDefine::ActionScriptDefine()
    : action(*this, FieldAction, FieldActionBackFields, Field::FlagTransient),
      name(*this, FieldName),
      label(*this, FieldLabel),
      comment(*this, FieldComment) {}

ActionScriptDefine::ActionScriptDefine(const ActionScriptDefine& src)
    : DataClass(src),
      action(*this, FieldAction, FieldActionBackFields, Field::FlagTransient),
      name(*this, FieldName, 0, src.name.get()),
      label(*this, FieldLabel, 0, src.label.get()),
      comment(*this, FieldComment, 0, src.comment.get()) {}

ActionScriptDefine::~ActionScriptDefine() = default;

const Ko::Kest::ClassInfo& ActionScriptDefine::getClassInfo() const { return classInfo; }

RefT<DataClass> ActionScriptDefine::getProject() const {
    const RefT<ActionScript> script(action.get());
    return script ? script->getProject() : RefT<DataClass>();
}

namespace {

/// One row of the type table: the field type of "value", and for the fixed
/// reals their number.
struct ConstType {
    const char* name;
    Field::Type field;
    std::uint64_t num;
};

const ConstType constTypes[] = {
    {"bool", Field::TypeBool, 0},      {"int8", Field::TypeInt, 0},      {"int16", Field::TypeInt, 0},
    {"int32", Field::TypeInt, 0},      {"uint8", Field::TypeInt, 0},     {"uint16", Field::TypeInt, 0},
    {"uint32", Field::TypeString, 0},  {"int64", Field::TypeString, 0},  {"uint64", Field::TypeString, 0},
    {"float", Field::TypeReal, 0},     {"double", Field::TypeReal, 0},   {"string", Field::TypeString, 0},
    {"vec2f", Field::TypeReals, 2},    {"vec2", Field::TypeReals, 2},    {"vec3f", Field::TypeReals, 3},
    {"vec3", Field::TypeReals, 3},     {"vec4f", Field::TypeReals, 4},   {"vec4", Field::TypeReals, 4},
    {"mat4x4f", Field::TypeReals, 16}, {"mat4x4", Field::TypeReals, 16},
};

const ConstType* findConstType(std::string_view name) {
    for (const ConstType& t : constTypes)
        if (name == t.name) return &t;
    return nullptr;
}

bool fits(const Field& field, const ConstType& t) {
    if (field.getType() != t.field) return false;
    const bool fix = field.testFlags(Field::FlagFix);
    if (t.field != Field::TypeReals) return !fix;
    return fix && static_cast<const Ko::Kest::MField&>(field).getNum() == t.num;
}

std::string floatText(double v) { return floatToStr(static_cast<float>(v)); }
std::string doubleText(double v) { return doubleToStr(v); }

/// "Name(v0, v1, ...)" of the first `num` values; "" when there are fewer.
std::string vectorText(const char* name, const Ko::Kest::MFieldReals& f, std::uint64_t num, bool single) {
    if (f.getNum() < num) return std::string();
    std::string s(name);
    s += '(';
    for (std::uint64_t k = 0; k < num; ++k) {
        if (k) s += ", ";
        s += single ? floatText(f.get(k)) : doubleText(f.get(k));
    }
    s += ')';
    return s;
}

/// Whether `n` values at a and b are the same, -0 and 0 apart and a NaN
/// equal to itself: bit for bit.
bool sameReals(const double* a, const double* b, std::uint64_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

/// Whether a write left a scalar as it was; reals bit for bit.
template <class T>
bool sameValue(const T& before, const T& now) {
    if constexpr (std::is_same_v<T, double>)
        return sameReals(&before, &now, 1);
    else
        return before == now;
}

/// The value as script source; "" when the type has no text for the field.
std::string formatValue(const std::string& type, const Field& value) {
    switch (value.getType()) {
        case Field::TypeBool: return static_cast<const Ko::Kest::FieldBool&>(value).get() ? "true" : "false";
        case Field::TypeInt: {
            const int v = static_cast<const Ko::Kest::FieldInt&>(value).get();
            const auto u = static_cast<unsigned>(v);
            if (type == "int8") return intToStr(static_cast<std::int8_t>(static_cast<std::uint8_t>(u)));
            if (type == "int16") return intToStr(static_cast<std::int16_t>(static_cast<std::uint16_t>(u)));
            if (type == "int32") return intToStr(v);
            if (type == "uint8") return uintToStr(u & 0xffu) + "u";
            if (type == "uint16") return uintToStr(u & 0xffffu) + "u";
            return std::string();
        }
        case Field::TypeReal: {
            const double v = static_cast<const Ko::Kest::FieldReal&>(value).get();
            if (type == "float") return floatText(v);
            if (type == "double") return doubleText(v);
            return std::string();
        }
        case Field::TypeString: {
            const std::string& v = static_cast<const Ko::Kest::FieldString&>(value).get();
            if (type == "uint32") return uintToStr(strToU(v.c_str(), nullptr, 0)) + "u";
            if (type == "int64") return int64ToStr(strToI64(v.c_str(), nullptr, 0)) + "l";
            if (type == "uint64") return uint64ToStr(strToU64(v.c_str(), nullptr, 0)) + "ul";
            if (type == "string") return quoteStr(v.data(), v.size(), '"');
            return std::string();
        }
        case Field::TypeReals: {
            const auto& f = static_cast<const Ko::Kest::MFieldReals&>(value);
            struct Vec {
                const char* type;
                const char* name;
                std::uint64_t num;
                bool single;
            };
            static const Vec vecs[] = {
                {"vec2f", "Vec2F", 2, true},      {"vec2", "Vec2", 2, false},      {"vec3f", "Vec3F", 3, true},
                {"vec3", "Vec3", 3, false},       {"vec4f", "Vec4F", 4, true},     {"vec4", "Vec4", 4, false},
                {"mat4x4f", "Mat4x4F", 16, true}, {"mat4x4", "Mat4x4", 16, false},
            };
            for (const Vec& v : vecs)
                if (type == v.type) return vectorText(v.name, f, v.num, v.single);
            return std::string();
        }
        default: return std::string();
    }
}

} // namespace

const Ko::Kest::ClassInfo ActionScriptDefineConst::classInfo = {&ActionScriptDefine::classInfo,
                                                                "TesuActionScriptDefineConst"};
const char* const ActionScriptDefineConst::FieldType = "type";
const char* const ActionScriptDefineConst::FieldText = "text";
const char* const ActionScriptDefineConst::FieldValue = "value";

ActionScriptDefineConst::ActionScriptDefineConst() : type(*this, FieldType), text(*this, FieldText) { init(); }

ActionScriptDefineConst::ActionScriptDefineConst(const ActionScriptDefineConst& src)
    : ActionScriptDefine(src), type(*this, FieldType, 0, src.type.get()), text(*this, FieldText, 0, src.text.get()) {
    init();
}

ActionScriptDefineConst::~ActionScriptDefineConst() = default;

void ActionScriptDefineConst::init() {
    updateValueField();
    type.sigSet.connect([this](const Ko::Kest::FieldString::SigSetData& d) {
        if (d.oldValue != type.get()) updateValueField();
    });
}

const Ko::Kest::ClassInfo& ActionScriptDefineConst::getClassInfo() const { return classInfo; }

RefT<Ko::Kest::Object> ActionScriptDefineConst::clone() const {
    RefT<ActionScriptDefineConst> obj(new ActionScriptDefineConst(*this));
    const std::uint64_t own = obj->findFieldIndex(FieldValue);
    obj->copyFields(*this);
    // The copy made its own "value" at the default and copyFields appended
    // the source's: one of the two goes, so the clone holds the source's
    // value once (its "text" already is the source's).
    if (own != Ko::Kest::NoIndex) {
        std::uint64_t copied = Ko::Kest::NoIndex;
        for (std::uint64_t i = own + 1; i < obj->getNumFields(); ++i)
            if (obj->getField(i) && obj->getField(i)->getName() == FieldValue) {
                copied = i;
                break;
            }
        const ConstType* t = findConstType(type.get());
        if (copied != Ko::Kest::NoIndex && t && fits(*obj->getField(copied), *t)) {
            obj->valueConn_.disconnect();
            obj->removeField(own);
            obj->connectValueField();
        } else if (copied != Ko::Kest::NoIndex) {
            obj->removeField(copied);
        }
    }
    return obj;
}

ClassId ActionScriptDefineConst::getClassId() const { return ClassId::ActionScriptDefineConst; }

bool ActionScriptDefineConst::connectValueField() {
    valueConn_.disconnect();
    const ConstType* t = findConstType(type.get());
    const PtrT<Field> field = findField(FieldValue);
    if (!t || !field || !fits(*field, *t)) return false;
    // A scalar field tells whether its write changed the value from the
    // old value its signal carries.
    const auto watchScalar = [this](auto& f) {
        using Data = typename std::remove_reference_t<decltype(f)>::SigSetData;
        valueConn_ = f.sigSet.connect([this, &f](const Data& d) { onValueSigSet(!sameValue(d.oldValue, f.get())); });
    };
    switch (t->field) {
        case Field::TypeBool: watchScalar(static_cast<Ko::Kest::FieldBool&>(*field)); break;
        case Field::TypeInt: watchScalar(static_cast<Ko::Kest::FieldInt&>(*field)); break;
        case Field::TypeReal: watchScalar(static_cast<Ko::Kest::FieldReal&>(*field)); break;
        case Field::TypeString: watchScalar(static_cast<Ko::Kest::FieldString&>(*field)); break;
        default: {
            auto& f = static_cast<Ko::Kest::MFieldReals&>(*field);
            valueConn_ = f.sigReplace.connect([this, &f](const Ko::Kest::MFieldReals::SigReplaceData& d) {
                onValueSigSet(d.numOld != d.numNew || d.index + d.numNew > f.getNum() ||
                              !sameReals(d.oldValues, f.get().data() + d.index, d.numNew));
            });
            break;
        }
    }
    return true;
}

void ActionScriptDefineConst::updateValueField() {
    const ConstType* t = findConstType(type.get());
    const std::uint64_t index = findFieldIndex(FieldValue);
    if (index != Ko::Kest::NoIndex) {
        if (t && getField(index) && fits(*getField(index), *t)) {
            if (!valueConn_.isConnected()) connectValueField();
            return;
        }
        valueConn_.disconnect();
        removeField(index);
    }
    if (!t) return;
    // Heap fields are the object's dynamic fields: saved with their type,
    // copied by copyFields.
    switch (t->field) {
        case Field::TypeBool: new Ko::Kest::FieldBool(*this, FieldValue, 0, false); break;
        case Field::TypeInt: new Ko::Kest::FieldInt(*this, FieldValue, 0, 0); break;
        case Field::TypeReal: new Ko::Kest::FieldReal(*this, FieldValue, 0, 0.0); break;
        case Field::TypeString: new Ko::Kest::FieldString(*this, FieldValue, 0, std::string()); break;
        default: new Ko::Kest::MFieldReals(*this, FieldValue, Field::FlagFix, t->num, 0.0); break;
    }
    connectValueField();
}

void ActionScriptDefineConst::onValueSigSet(bool changed) {
    // A write that leaves the value as it was keeps a text of its own: a
    // file read back writes the value it holds beside a text that may have
    // been written for itself, by hand or through "text", and that text is
    // what the script runs.
    if (!changed && !text.get().empty() && text.get() != madeText_) return;
    const PtrT<Field> field = findField(FieldValue);
    madeText_ = field ? formatValue(type.get(), *field) : std::string();
    text.set(madeText_);
}

} // namespace Ko::Tesu::Kest
