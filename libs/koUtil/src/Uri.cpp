#include <koUtil/Uri.h>

#include <koUtil/String.h>

#include "Ascii.h"

#include <cstring>

namespace Ko {

namespace {

using Ascii::hexValue;

bool isUnreservedInPath(unsigned char c) {
    if (Ascii::isAlpha(char(c)) || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("!$&'()*+,-./:=_~@", c) != nullptr;
}

} // namespace

// A single left-to-right pass that gives the groups of
//   ^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?$
// without backtracking: each delimiter class excludes the characters that
// end the part before it, so the greedy choice is the only one. The one way
// to fail is a line feed after the first '#', which '.' does not match.
uint32_t URI::parse(const std::string& text, std::string& scheme, std::string& authority, std::string& path,
                    std::string& query, std::string& fragment) {
    scheme.clear();
    authority.clear();
    path.clear();
    query.clear();
    fragment.clear();
    if (text.empty()) return 0;

    const size_t n = text.size();
    const size_t hash = text.find('#');
    if (hash != std::string::npos && text.find('\n', hash + 1) != std::string::npos) return 0;

    size_t i = 0;
    const size_t stop = text.find_first_of(":/?#");
    if (stop != std::string::npos && stop > 0 && text[stop] == ':') {
        scheme.assign(text, 0, stop);
        i = stop + 1;
    }
    if (text.compare(i, 2, "//") == 0) {
        const size_t end = std::min(text.find_first_of("/?#", i + 2), n);
        authority.assign(text, i + 2, end - (i + 2));
        i = end;
    }
    const size_t pathEnd = std::min(text.find_first_of("?#", i), n);
    path.assign(text, i, pathEnd - i);
    i = pathEnd;
    if (i < n && text[i] == '?') {
        const size_t end = std::min(text.find('#', i + 1), n);
        query.assign(text, i + 1, end - (i + 1));
        i = end;
    }
    if (i < n && text[i] == '#') fragment.assign(text, i + 1, n - (i + 1));

    uint32_t found = FoundURI;
    if (!scheme.empty()) found |= FoundScheme;
    if (!authority.empty()) found |= FoundAuthority;
    if (!path.empty()) found |= FoundPath;
    if (!query.empty()) found |= FoundQuery;
    if (!fragment.empty()) found |= FoundFragment;
    return found;
}

bool URI::operator<(URI const& other) const {
    if (int c = scheme.compare(other.scheme)) return c < 0;
    if (int c = authority.compare(other.authority)) return c < 0;
    if (int c = utf8Collate(path.c_str(), other.path.c_str())) return c < 0;
    if (int c = query.compare(other.query)) return c < 0;
    return fragment.compare(other.fragment) < 0;
}

void filePathToURI(const char* path, std::string& out) {
    if (!path) return;
    static const char digits[] = "0123456789ABCDEF";
    for (const char* p = path; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p == '\\' ? '/' : *p);
        if (isUnreservedInPath(c)) {
            out += char(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
}

void uriToFilePath(const std::string& uri, std::string& out) {
    size_t i = 0;
    // "/C:/x" is the URI path of a drive path; any other leading '/' is the
    // root of an absolute path.
    if (uri.size() >= 3 && (uri[0] == '/' || uri[0] == '\\') && Ascii::isAlpha(uri[1]) && uri[2] == ':') i = 1;
    const size_t n = uri.size();
    while (i < n) {
        const char c = uri[i];
        if (c == '%' && i + 2 < n) {
            const int hi = hexValue(uri[i + 1]);
            const int lo = hexValue(uri[i + 2]);
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 3;
                continue;
            }
        }
        out += c;
        ++i;
    }
}

} // namespace Ko
