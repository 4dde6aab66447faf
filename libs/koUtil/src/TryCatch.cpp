#include <koUtil/TryCatch.h>

#include <koUtil/Error.h>

#include <cstdio>
#include <exception>
#include <string>
#include <utility>

namespace Ko {

namespace {

// stdio rather than iostreams: this runs when something already went wrong,
// and must not raise itself.
void writeErr(std::string_view s) noexcept { std::fwrite(s.data(), 1, s.size(), stderr); }

void report(std::string_view title, const char* line, std::string_view message, bool withMessage) noexcept {
    writeErr("ERROR: ");
    writeErr(title);
    writeErr(":\n");
    writeErr(line);
    if (withMessage) {
        writeErr("  ");
        writeErr(message);
        writeErr("\n");
    }
    std::fflush(stderr);
}

} // namespace

bool tryCatch(std::string_view title, std::function<void()> f) noexcept {
    static constexpr const char* known = "  Unhandled exception catched!\n";
    try {
        // Moved into this scope so that f is gone before we return, whatever
        // the caller's convention for destroying arguments.
        std::function<void()> fn(std::move(f));
        fn();
        return true;
    } catch (const Error& e) {
        try {
            report(title, known, e.getFullText(), true);
        } catch (...) { // no memory for the full text: the plain one will do
            report(title, known, e.text, true);
        }
    } catch (const std::exception& e) {
        report(title, known, e.what(), true);
    } catch (...) {
        report(title, "  Unhandled unknown exception catched!\n", {}, false);
    }
    return false;
}

} // namespace Ko
