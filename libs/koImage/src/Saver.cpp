/*
 * Passes an exporter's bytes to its output stream and turns a stream failure, at construction or
 * on a write, into an exception that carries the path.
 */
#include <koImage/Saver.h>

#include <koUtil/Error.h>

#include <cerrno>
#include <limits>

namespace Ko::Image {

Saver::Saver(Exporter::Context& ctx, const Object& img, std::ostream& out, const std::string& filePath,
             ErrorManager& errors, Progress& progress)
    : ctx_(ctx), img_(img), out_(out), filePath_(filePath), errors_(errors), progress_(progress) {
    if (!out_.good()) throw ErrorOpenFile(filePath_, CheckErrNo);
}

void Saver::write(const std::uint8_t* src, std::uint64_t n) {
    // Cleared first so that the error text does not come from an earlier, unrelated failure.
    errno = 0;
    constexpr auto maxCount = static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max());
    out_.write(reinterpret_cast<const char*>(src), static_cast<std::streamsize>(n < maxCount ? n : maxCount));
    if (out_.fail() || out_.bad()) throw ErrorSaveFile(filePath_, CheckErrNo);
}

} // namespace Ko::Image
