// URIs: splitting a URI text into its five components as RFC 3986 defines
// them, ordering URIs, and turning file paths into percent-encoded URI paths
// and back.
#pragma once

#include <cstdint>
#include <string>

namespace Ko {

class URI {
public:
    /// Bits of the found flags: a part's bit is set when the part is present
    /// and not empty; FoundURI whenever the text was a URI at all.
    enum : uint32_t {
        FoundScheme = 1,
        FoundAuthority = 2,
        FoundPath = 4,
        FoundQuery = 8,
        FoundFragment = 16,
        FoundURI = 32,
    };

    explicit URI(const std::string& text) { found = parse(text, scheme, authority, path, query, fragment); }
    URI(URI const&) = default;
    URI& operator=(URI const&) = default;
    ~URI() = default;

    const std::string& getScheme() const { return scheme; }
    const std::string& getAuthority() const { return authority; }
    const std::string& getPath() const { return path; }
    const std::string& getQuery() const { return query; }
    const std::string& getFragment() const { return fragment; }
    uint32_t getFound() const { return found; }

    /// Splits text as "scheme:" "//authority" "path" "?query" "#fragment"
    /// (RFC 3986, appendix B); the delimiters belong to no part. Returns the
    /// found flags; 0 for an empty text and for a fragment holding a line feed,
    /// which is no URI.
    static uint32_t parse(const std::string& text, std::string& scheme, std::string& authority, std::string& path,
                          std::string& query, std::string& fragment);

    /// By scheme, authority, path (locale collation), query, fragment; the
    /// found flags take no part.
    bool operator<(URI const& other) const;

private:
    uint32_t found = 0;
    std::string scheme;
    std::string authority;
    std::string path;
    std::string query;
    std::string fragment;
};

/// Appends the URI path of a file path: '\' becomes '/', every byte but
/// letters, digits and ! $ & ' ( ) * + , - . / : = _ ~ @ is written as %XX.
void filePathToURI(const char* path, std::string& out);

/// Appends the file path of a URI path, decoding %XX escapes. A leading '/'
/// before a drive ("/C:/x") is dropped; other paths keep their root. A '%' not
/// followed by two hexadecimal digits, and the escape "%00" (a NUL byte has no
/// place in a file path), are copied unchanged.
void uriToFilePath(const std::string& uri, std::string& out);

} // namespace Ko
