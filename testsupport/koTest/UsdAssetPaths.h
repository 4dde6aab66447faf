// The asset paths of USD text read back as USD's text grammar reads them,
// for the tests of the USD export: "@" path "@" with no escapes, or "@@@"
// path "@@@", closed by the first run of three to five "@" (all but the
// last three of the run belong to the path), in which "\@@@" stands for
// "@@@". Neither form spans a line.
//
//     KoTest::assetPaths("references = @@@./a\\@@@b@@@</X>")  // {"./a@@@b"}
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KoTest {

/// The asset path whose opening "@" is `text[pos]`; `pos` moves past its
/// closing "@". None when a line or the text ends first.
inline std::optional<std::string> readAssetPath(const std::string& text, std::size_t& pos) {
    const auto ats = [&](std::size_t at) {
        std::size_t n = 0;
        while (at + n < text.size() && text[at + n] == '@') ++n;
        return n;
    };
    if (ats(pos) < 3) {
        const std::size_t end = text.find_first_of("@\n", pos + 1);
        if (end == std::string::npos || text[end] != '@') return std::nullopt;
        std::string path = text.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        return path;
    }
    std::string raw;
    for (std::size_t at = pos + 3; at < text.size() && text[at] != '\n';) {
        if (const std::size_t run = ats(at); run >= 3) {
            const std::size_t closing = run < 5 ? run : 5;
            raw.append(closing - 3, '@');
            pos = at + closing;
            std::string path;
            for (std::size_t i = 0; i < raw.size();) {
                if (raw.compare(i, 4, "\\@@@") == 0) {
                    path += "@@@";
                    i += 4;
                } else {
                    path += raw[i++];
                }
            }
            return path;
        }
        if (text.compare(at, 4, "\\@@@") == 0) {
            raw.append(text, at, 4);
            at += 4;
        } else {
            raw += text[at++];
        }
    }
    return std::nullopt;
}

/// Every asset path of `text` in order; text between them that is no asset
/// path is passed over.
inline std::vector<std::string> assetPaths(const std::string& text) {
    std::vector<std::string> paths;
    for (std::size_t pos = text.find('@'); pos != std::string::npos; pos = text.find('@', pos)) {
        std::size_t next = pos;
        if (auto path = readAssetPath(text, next)) {
            paths.push_back(std::move(*path));
            pos = next;
        } else {
            ++pos;
        }
    }
    return paths;
}

} // namespace KoTest
