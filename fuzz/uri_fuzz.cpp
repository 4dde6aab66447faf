// Splits any byte text as a URI and converts it between file path and URI
// path; checks that the parts are pieces of the text and that no NUL byte
// reaches a file path.
#include <koUtil/Uri.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string scheme, authority, path, query, fragment;
    const uint32_t found = Ko::URI::parse(text, scheme, authority, path, query, fragment);
    const size_t total = scheme.size() + authority.size() + path.size() + query.size() + fragment.size();
    if (total > text.size()) std::abort();
    for (const std::string* part : {&scheme, &authority, &path, &query, &fragment})
        if (!part->empty() && text.find(*part) == std::string::npos) std::abort();
    if (found == 0 && !(scheme.empty() && authority.empty() && path.empty() && query.empty() && fragment.empty()))
        std::abort();
    if (!text.empty() && found == 0 && text.find('\n', text.find('#')) == std::string::npos) std::abort();

    std::string filePath;
    Ko::uriToFilePath(text, filePath);
    if (filePath.find('\0') != std::string::npos && text.find('\0') == std::string::npos) std::abort();

    // A file path (up to its first NUL) survives the trip through its URI,
    // with '\' turned into '/'.
    const std::string cPath(text.c_str());
    std::string uri, back;
    Ko::filePathToURI(cPath.c_str(), uri);
    Ko::uriToFilePath(uri, back);
    std::string expected = cPath;
    for (char& c : expected)
        if (c == '\\') c = '/';
    const bool drive = expected.size() >= 3 && expected[0] == '/' &&
                       ((expected[1] | 0x20) >= 'a' && (expected[1] | 0x20) <= 'z') && expected[2] == ':';
    if (drive) expected.erase(0, 1);
    if (back != expected) std::abort();
    Ko::URI const a(text), b(uri);
    (void)(a < b);
    return 0;
}
