/*
 * Finds the text to show for a message and fills in its numbered arguments. getLocText() looks the
 * whole message up in one catalogue shared by the process and, without a translation, falls back
 * to the message minus its bracketed key. _compose() then puts the arguments in place of %1 to %9.
 * The catalogue is not locked here, so filling or clearing it must not overlap with lookups in
 * other threads.
 */
#include <koUtil/LocText.h>

#include <cstring>
#include <locale>
#include <map>
#include <sstream>

namespace Ko {

// The bracketed key is part of the msgid, so a catalogue must contain it too.
const char* const _List_1_2 = "[Ko::List_1_2]%1, %2";
const char* const _NullPtr = "[Ko::NullPtr]none";
const char* const _NiceTimeS_1 = "[Ko::NiceTimeS_1]%1 s";
const char* const _NiceTimeM_1_S_2 = "[Ko::NiceTimeM_1_S_2]%1 min, %2 s";
const char* const _NiceTimeH_1_M_2_S_3 = "[Ko::NiceTimeH_1_M_2_S_3]%1 hrs, %2 min, %3 s";
const char* const _NiceTimeD_1_H_2_M_3_S_4 = "[Ko::NiceTimeD_1_H_2_M_3_S_4]%1 days, %2 hrs, %3 min, %4 s";
const char* const _TextMatchExact = "[Ko::TextMatchExact]Exact";
const char* const _TextMatchGlob = "[Ko::TextMatchGlob]Glob Style";
const char* const _TextMatchBRE = "[Ko::TextMatchBRE]Basic Reg. Expr.";
const char* const _TextMatchERE = "[Ko::TextMatchERE]Ext. Reg. Expr.";

namespace {

using Catalogue = std::map<std::string, std::string, std::less<>>;

Catalogue& getCatalogue() {
    // Deliberately never freed: texts handed out point into the map and must
    // stay valid for errors composed during static destruction.
    static Catalogue* catalogue = new Catalogue;
    return *catalogue;
}

} // namespace

// Without a translation the very pointer passed in comes back, and getLocText() relies on that
// identity.
const char* LocTextDB::getTranslation(const char* text) {
    const Catalogue& map = getCatalogue();
    auto it = map.find(std::string_view(text));
    return it == map.end() ? text : it->second.c_str();
}

// The first translation of a msgid stays: a second one is ignored and gives false.
bool LocTextDB::addTranslation(std::string_view msgid, std::string_view msgstr) {
    return getCatalogue().emplace(std::string(msgid), std::string(msgstr)).second;
}

// Pointers handed out earlier by getTranslation() for translated texts dangle after this.
void LocTextDB::clear() { getCatalogue().clear(); }

std::size_t LocTextDB::size() { return getCatalogue().size(); }

std::string detail::composeReal(long double value) {
    std::ostringstream os;
    // The classic locale keeps the decimal point a "." whatever the global locale is. With the
    // stream's default precision, 3.14159265 becomes "3.14159".
    os.imbue(std::locale::classic());
    os << value;
    return os.str();
}

std::string detail::composeStreamed(const void* value, void (*write)(std::ostream&, const void*)) {
    std::ostringstream os;
    os.imbue(std::locale::classic());
    write(os, value);
    return os.str();
}

const char* getLocText(const char* text) {
    const char* t = LocTextDB::getTranslation(text);
    // Only an untranslated text loses its key; a translation that begins with "[" is shown whole.
    if (t == text && t[0] == '[') {
        // The scan stops at the terminating zero: a key without "]" is not
        // a key, and the text is shown as it is.
        if (const char* close = std::strchr(t, ']')) return close + 1;
    }
    return t;
}

// Inserted arguments are not scanned again, so a "%1" within one stays literal. "%%" gives "%",
// and "%3" with two arguments is copied unchanged. One digit is read: "%12" is argument 1 followed
// by "2".
std::string _compose(const char* fmt, unsigned n, const char* const* args) {
    std::string result;
    result.reserve(std::strlen(fmt));
    for (const char* p = fmt; *p; ++p) {
        if (*p == '%') {
            const char next = p[1];
            if (next == '%') {
                result += '%';
                ++p;
                continue;
            }
            if (next >= '1' && next <= '9' && static_cast<unsigned>(next - '1') < n) {
                result += args[next - '1'];
                ++p;
                continue;
            }
        }
        result += *p;
    }
    return result;
}

} // namespace Ko
