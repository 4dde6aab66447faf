// Message texts: message-key literals, their translation through the
// catalogue database, and the filling of %1..%9 placeholders.
//
// Every user-visible text is written in the code as one literal of the form
// "[Ns::Key]Default text". The whole literal is the catalogue's source text;
// without a translation the text after the key is shown.
#pragma once

#include <charconv>
#include <concepts>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace Ko {

/// Texts shared by several libraries, exported so that every user takes the
/// same key.
extern const char* const _List_1_2;                //!< "%1, %2"
extern const char* const _NullPtr;                 //!< "none"
extern const char* const _NiceTimeS_1;             //!< "%1 s"
extern const char* const _NiceTimeM_1_S_2;         //!< "%1 min, %2 s"
extern const char* const _NiceTimeH_1_M_2_S_3;     //!< "%1 hrs, %2 min, %3 s"
extern const char* const _NiceTimeD_1_H_2_M_3_S_4; //!< "%1 days, %2 hrs, %3 min, %4 s"
extern const char* const _TextMatchExact;          //!< "Exact"
extern const char* const _TextMatchGlob;           //!< "Glob Style"
extern const char* const _TextMatchBRE;            //!< "Basic Reg. Expr."
extern const char* const _TextMatchERE;            //!< "Ext. Reg. Expr."

/// The text to show for a message-key literal (never null): the catalogue's
/// translation of the whole literal, else the default text after the key.
/// The result points into the catalogue database (valid until the program
/// ends) or into `text`. A text that starts with "[" but has no closing "]"
/// is returned whole.
const char* getLocText(const char* text);

/// `fmt` with "%%" turned into "%" and "%d" (d = 1..9, d <= n) replaced by
/// args[d - 1]. Any other "%" stays as it is, so "%3" with two arguments
/// remains "%3" and "%10" is argument 1 followed by "0".
std::string _compose(const char* fmt, unsigned n, const char* const* args);

/// The process-wide catalogue database: source text (msgid) -> translation
/// (msgstr), compared bytewise.
///
/// Created on first use and never destroyed, so texts handed out stay valid
/// during static destruction too. Not locked: catalogues are added once at
/// start-up before other threads run; afterwards it is only read.
class LocTextDB {
public:
    LocTextDB(const LocTextDB&) = delete;
    LocTextDB& operator=(const LocTextDB&) = delete;

    /// The stored translation of exactly `text`, or `text` itself when there
    /// is none. An empty translation yields the empty text.
    static const char* getTranslation(const char* text);

    /// Adds one catalogue entry. When `msgid` is already present the earlier
    /// translation stays; returns whether the entry was added. Both strings
    /// may hold any bytes, zero bytes included. This is what catalogue
    /// readers fill the database with.
    static bool addTranslation(std::string_view msgid, std::string_view msgstr);

    /// Drops every entry. Texts returned by earlier lookups become invalid,
    /// so this is for tests and for start-up code that runs before any text
    /// was looked up.
    static void clear();

    /// Number of entries held.
    static std::size_t size();

    /// Reads one MO catalogue file into the database; true when it was read.
    /// Defined together with the catalogue-file reader.
    static bool readMOFile(std::string path);

private:
    LocTextDB() = default;
    ~LocTextDB() = default;
};

namespace detail {

/// What a classic-locale text stream writes for the value (six significant
/// digits).
std::string composeReal(long double value);

/// What a classic-locale text stream writes for the value, given as an
/// object and the function that writes it; keeps the streams out of this
/// header.
std::string composeStreamed(const void* value, void (*write)(std::ostream&, const void*));

/// Text of one compose() argument: integers as plain decimal digits, strings
/// as they are, anything else as a classic-locale text stream writes it.
template <class T>
std::string composeArg(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "1" : "0";
    } else if constexpr (std::is_same_v<T, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_integral_v<T>) {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, value);
        return std::string(buf, res.ptr);
    } else if constexpr (std::is_floating_point_v<T>) {
        return composeReal(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else {
        return composeStreamed(&value, [](std::ostream& os, const void* v) { os << *static_cast<const T*>(v); });
    }
}

inline std::string composeArg(const char* value) { return value ? std::string(value) : std::string(); }
inline std::string composeArg(char* value) { return composeArg(static_cast<const char*>(value)); }

} // namespace detail

/// Fills the placeholders of `fmt` with one to five arguments of any type a
/// text stream can write (integers without grouping, whatever the locale).
/// `fmt` is used as given: translate a literal with getLocText() first.
template <class... Args>
requires(sizeof...(Args) >= 1 && sizeof...(Args) <= 5) std::string compose(const char* fmt, const Args&... args) {
    const std::string texts[] = {detail::composeArg(args)...};
    const char* ptrs[sizeof...(Args)];
    for (std::size_t i = 0; i < sizeof...(Args); ++i) ptrs[i] = texts[i].c_str();
    return _compose(fmt, static_cast<unsigned>(sizeof...(Args)), ptrs);
}

} // namespace Ko
