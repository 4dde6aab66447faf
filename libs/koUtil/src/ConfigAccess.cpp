// Typed access to the settings of a Ko::Config.
#include <koUtil/Config.h>

#include <koUtil/Bool.h>
#include <koUtil/Error.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>
#include <koUtil/String.h>

namespace Ko {

namespace {

// A function-local static, so getString can return a reference that stays valid after the call
// when an entry holds no value.
const std::string& emptyString() {
    static const std::string empty;
    return empty;
}

// A text converts when the parser read at least one character and stopped
// exactly at its end; a zero byte inside a value is not an end.
bool atEnd(const std::string& text, const char* end) {
    // The first test is what rejects an empty text: there the start and the end coincide, so the
    // second test alone would accept it.
    return end != text.c_str() && end == text.c_str() + text.size();
}

// Base 0 lets the prefix of the text choose the base, so "0x10" gives 16. The value is assigned
// even when the text does not convert, so a caller must look at the result before using it; getOne
// and getAll throw instead of returning it.
bool convert(const std::string& text, int& value) {
    const char* end;
    value = strToI(text.c_str(), &end, 0);
    return atEnd(text, end);
}

bool convert(const std::string& text, unsigned int& value) {
    const char* end;
    value = strToU(text.c_str(), &end, 0);
    return atEnd(text, end);
}

// Truth values are numbers: "1", "0x0", " 2"; words such as "true" are not.
bool convert(const std::string& text, Bool& value) {
    int number;
    // Going through the int overload gives truth values the same syntax and range as int. Any
    // number but zero is true, so "2" and "-1" both read as true.
    if (!convert(text, number)) return false;
    value = number != 0;
    return true;
}

// The same sign, base and range rules as int: "-010" is -8 and a number
// beyond the type's range is a mismatch, not a wrapped value.
bool convert(const std::string& text, std::int64_t& value) {
    const char* end;
    value = strToI64(text.c_str(), &end, 0);
    return atEnd(text, end);
}

bool convert(const std::string& text, std::uint64_t& value) {
    const char* end;
    value = strToU64(text.c_str(), &end, 0);
    return atEnd(text, end);
}

// The float setter writes the suffix "f" (2.5f), so the getter takes it.
bool convert(const std::string& text, float& value) {
    const char* end;
    value = strToF(text.c_str(), &end);
    // For "2.5f" the parser stops at offset 3, and stepping over the "f" brings the end to 4, the
    // size of the text. The first condition keeps a lone "f" from passing: without it the step
    // would make a text with no digits look fully read.
    if (end != text.c_str() && *end == 'f') ++end;
    return atEnd(text, end);
}

// Unlike float, no suffix is taken: "2.5f" stops at the "f" and is a mismatch when read as a
// double.
bool convert(const std::string& text, double& value) {
    const char* end;
    value = strToD(text.c_str(), &end);
    return atEnd(text, end);
}

// One overload for each number type, so that toTexts picks the formatter from its element type.
// Integers are written in base 10, without a prefix that would make the getters choose another
// base.
std::string toText(int v) { return intToStr(v, 10); }
std::string toText(unsigned int v) { return uintToStr(v, 10); }
std::string toText(std::int64_t v) { return int64ToStr(v, 10); }
std::string toText(std::uint64_t v) { return uint64ToStr(v, 10); }
std::string toText(float v) { return floatToStr(v, 0, false); }
std::string toText(double v) { return doubleToStr(v, 0, false); }

// With n == 0 the array is not touched and the result is an empty list.
template <class T>
std::vector<std::string> toTexts(const T* values, std::size_t n) {
    std::vector<std::string> texts;
    texts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) texts.push_back(toText(values[i]));
    return texts;
}

// A missing section or entry, or an entry with several values, already throws inside getString. An
// entry without values arrives here as an empty text, which converts to nothing, so numeric
// getters report a type mismatch where getString returns "".
template <class T>
T getOne(const Config& config, const char* section, const char* entry) {
    T value;
    if (!convert(config.getString(section, entry), value)) throw ErrorConfigTypeMismatch(section, entry);
    return value;
}

// One text that does not convert fails the whole call, and no partial list is returned. An entry
// without values gives an empty vector here, not an error as in getOne. T cannot be bool: the
// elements of std::vector<bool> are proxies, which do not bind to the reference that convert
// takes.
template <class T>
std::vector<T> getAll(const Config& config, const char* section, const char* entry) {
    const auto& texts = config.getStrings(section, entry);
    std::vector<T> values(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (!convert(texts[i], values[i])) throw ErrorConfigTypeMismatch(section, entry);
    return values;
}

} // namespace

// ---- setters ----------------------------------------------------------------------

PtrT<Config::Entry> Config::makeEntry(const char* section, const char* entry) {
    // The setters all reach their entry through this call and use the result without a null test.
    return makeSection(section)->makeEntry(entry);
}

// Without this overload a string literal would go to the bool setter, because the built-in
// conversion from pointer to bool is preferred over constructing a std::string. The value must not
// be null. The last argument of Entry::set is true for texts and false for numbers and truth
// values throughout the setters.
void Config::set(const char* section, const char* entry, const char* value) {
    makeEntry(section, entry)->set(std::string(value), true);
}

void Config::set(const char* section, const char* entry, const std::string& value) {
    makeEntry(section, entry)->set(value, true);
}

void Config::set(const char* section, const char* entry, const std::vector<std::string>& values) {
    makeEntry(section, entry)->set(values, true);
}

// Written as a digit and not as a word, because getBool reads truth values as numbers and would
// reject "true".
void Config::set(const char* section, const char* entry, bool value) {
    makeEntry(section, entry)->set(std::string(value ? "1" : "0"), false);
}

void Config::set(const char* section, const char* entry, int value) {
    makeEntry(section, entry)->set(toText(value), false);
}

void Config::set(const char* section, const char* entry, unsigned int value) {
    makeEntry(section, entry)->set(toText(value), false);
}

void Config::set(const char* section, const char* entry, std::int64_t value) {
    makeEntry(section, entry)->set(toText(value), false);
}

void Config::set(const char* section, const char* entry, std::uint64_t value) {
    makeEntry(section, entry)->set(toText(value), false);
}

void Config::set(const char* section, const char* entry, float value) {
    makeEntry(section, entry)->set(toText(value), false);
}

void Config::set(const char* section, const char* entry, double value) {
    makeEntry(section, entry)->set(toText(value), false);
}

// std::vector<bool> packs its elements and has no array of bool to point to, so it cannot go
// through toTexts like the number lists.
void Config::set(const char* section, const char* entry, const std::vector<bool>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const bool v : values) texts.emplace_back(v ? "1" : "0");
    makeEntry(section, entry)->set(std::move(texts), false);
}

void Config::set(const char* section, const char* entry, const std::vector<Bool>& values) {
    std::vector<std::string> texts;
    texts.reserve(values.size());
    for (const Bool v : values) texts.emplace_back(v ? "1" : "0");
    makeEntry(section, entry)->set(std::move(texts), false);
}

void Config::set(const char* section, const char* entry, const int* values, std::size_t n) {
    makeEntry(section, entry)->set(toTexts(values, n), false);
}

void Config::set(const char* section, const char* entry, const unsigned int* values, std::size_t n) {
    makeEntry(section, entry)->set(toTexts(values, n), false);
}

void Config::set(const char* section, const char* entry, const std::int64_t* values, std::size_t n) {
    makeEntry(section, entry)->set(toTexts(values, n), false);
}

void Config::set(const char* section, const char* entry, const std::uint64_t* values, std::size_t n) {
    makeEntry(section, entry)->set(toTexts(values, n), false);
}

void Config::set(const char* section, const char* entry, const float* values, std::size_t n) {
    makeEntry(section, entry)->set(toTexts(values, n), false);
}

void Config::set(const char* section, const char* entry, const double* values, std::size_t n) {
    makeEntry(section, entry)->set(toTexts(values, n), false);
}

// ---- getters ----------------------------------------------------------------------

const std::vector<std::string>& Config::getStrings(const char* section, const char* entry) const {
    // The section name must not be null, since the view measures it up to its terminator. A
    // missing section and a missing entry throw different errors, so a caller can tell them apart.
    const auto it = sections_.find(std::string_view(section));
    if (it == sections_.end()) throw ErrorConfigSection(section);
    const PtrT<Entry> found = it->second->findEntry(entry);
    if (!found) throw ErrorConfigEntry(section, entry);
    // The result is a reference, not a copy: it outlives the local pointer, but is good only while
    // the configuration keeps this entry and its values.
    return found->getValues();
}

const std::string& Config::getString(const char* section, const char* entry) const {
    const auto& values = getStrings(section, entry);
    // An entry without values reads as an empty text, while one with two or more is a mismatch
    // instead of silently yielding its first value. The single-value number getters inherit both
    // rules through getOne.
    if (values.empty()) return emptyString();
    if (values.size() > 1) throw ErrorConfigTypeMismatch(section, entry);
    return values.front();
}

// Reads as Bool because convert has no overload for bool; the result is converted on return.
bool Config::getBool(const char* section, const char* entry) const { return getOne<Bool>(*this, section, entry); }
int Config::getInt(const char* section, const char* entry) const { return getOne<int>(*this, section, entry); }
unsigned int Config::getUInt(const char* section, const char* entry) const {
    return getOne<unsigned int>(*this, section, entry);
}
std::int64_t Config::getInt64(const char* section, const char* entry) const {
    return getOne<std::int64_t>(*this, section, entry);
}
std::uint64_t Config::getUInt64(const char* section, const char* entry) const {
    return getOne<std::uint64_t>(*this, section, entry);
}
float Config::getFloat(const char* section, const char* entry) const { return getOne<float>(*this, section, entry); }
double Config::getDouble(const char* section, const char* entry) const { return getOne<double>(*this, section, entry); }

std::vector<Bool> Config::getBools(const char* section, const char* entry) const {
    return getAll<Bool>(*this, section, entry);
}
std::vector<int> Config::getInts(const char* section, const char* entry) const {
    return getAll<int>(*this, section, entry);
}
std::vector<unsigned int> Config::getUInts(const char* section, const char* entry) const {
    return getAll<unsigned int>(*this, section, entry);
}
std::vector<std::int64_t> Config::getInt64s(const char* section, const char* entry) const {
    return getAll<std::int64_t>(*this, section, entry);
}
std::vector<std::uint64_t> Config::getUInt64s(const char* section, const char* entry) const {
    return getAll<std::uint64_t>(*this, section, entry);
}
std::vector<float> Config::getFloats(const char* section, const char* entry) const {
    return getAll<float>(*this, section, entry);
}
std::vector<double> Config::getDoubles(const char* section, const char* entry) const {
    return getAll<double>(*this, section, entry);
}

// In these overloads the getter runs before the assignment, so when it throws, the caller's
// variable keeps its previous content.
void Config::get(const char* section, const char* entry, std::string& value) const {
    value = getString(section, entry);
}
void Config::get(const char* section, const char* entry, bool& value) const { value = getBool(section, entry); }
void Config::get(const char* section, const char* entry, Bool& value) const { value = getBool(section, entry); }
void Config::get(const char* section, const char* entry, int& value) const { value = getInt(section, entry); }
void Config::get(const char* section, const char* entry, double& value) const { value = getDouble(section, entry); }
void Config::get(const char* section, const char* entry, std::vector<std::string>& values) const {
    values = getStrings(section, entry);
}
void Config::get(const char* section, const char* entry, std::vector<Bool>& values) const {
    values = getBools(section, entry);
}
void Config::get(const char* section, const char* entry, std::vector<int>& values) const {
    values = getInts(section, entry);
}
void Config::get(const char* section, const char* entry, std::vector<double>& values) const {
    values = getDoubles(section, entry);
}

// ---- location ---------------------------------------------------------------------

std::string Config::makeFilePath(const std::string& fileName) {
    // The temporaries behind both c_str() calls live until the end of the full expression, so the
    // pointers stay valid while the path is joined.
    return catFilePaths(getUserConfigDir().c_str(), fileNameReplaceExt(fileName, "ini").c_str(), '/');
}

} // namespace Ko
