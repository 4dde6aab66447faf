#include "platform/Locale.h"

#include <cwchar>

namespace Ko::Platform {

static_assert(sizeof(wchar_t) == sizeof(char32_t), "wide characters hold code points here");

std::u32string localeToUnicode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::mbstate_t state{};
    size_t i = 0;
    while (i < text.size() && text[i] != '\0') {
        wchar_t wc = 0;
        const size_t r = std::mbrtowc(&wc, text.data() + i, text.size() - i, &state);
        if (r == 0) // a NUL character (only in stateful encodings)
            break;
        if (r == static_cast<size_t>(-3)) { // more characters from bytes read before
            out.push_back(static_cast<char32_t>(wc));
            continue;
        }
        if (r == static_cast<size_t>(-1) || r == static_cast<size_t>(-2)) {
            // invalid or cut at the end: mark this byte and start afresh after it
            out.push_back(badLocaleByte);
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        out.push_back(static_cast<char32_t>(wc));
        i += r;
    }
    return out;
}

int collate(const std::u32string& a, const std::u32string& b) {
    std::wstring const wa(a.begin(), a.end());
    std::wstring const wb(b.begin(), b.end());
    return std::wcscoll(wa.c_str(), wb.c_str());
}

} // namespace Ko::Platform
