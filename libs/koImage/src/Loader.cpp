/*
 * Gives a decoder checked access to its input stream and its target image. The constructor rejects
 * a stream that is not good; read and seek then turn stream failures into exceptions that carry
 * the path. setImg checks the dimensions from a header before the image allocates its buffer.
 */
#include <koImage/Loader.h>

#include <koImage/Error.h>

#include <koUtil/Error.h>

#include <cerrno>
#include <limits>
#include <sstream>

namespace Ko::Image {

Loader::Loader(Importer::Context& ctx, Object& img, std::istream& in, const std::string& filePath, ErrorManager& errors,
               Progress& progress)
    : ctx_(ctx),
      img_(img),
      in_(in),
      errors_(errors),
      progress_(progress),
      filePos_(RefT<FilePath>(new FilePath(filePath)), 0, 0) {
    if (!in_.good()) throw ErrorOpenFile(filePath, CheckErrNo);
}

namespace {

const std::string& pathOf(const FilePos& pos) {
    static const std::string none;
    return pos.file ? pos.file->path : none;
}

} // namespace

std::uint64_t Loader::read(std::uint8_t* dst, std::uint64_t n) {
    // A short read sets eof but still returns its count, so the end is raised on the next call:
    // with 4 bytes left, n = 10 returns 4, then throws.
    if (in_.eof()) throw ErrorFilePrematureEOF(filePos_);
    errno = 0;
    constexpr auto maxCount = static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max());
    in_.read(reinterpret_cast<char*>(dst), static_cast<std::streamsize>(n < maxCount ? n : maxCount));
    if ((in_.fail() || in_.bad()) && !in_.eof()) throw ErrorLoadFile(pathOf(filePos_), CheckErrNo);
    return static_cast<std::uint64_t>(in_.gcount());
}

// Returns the unread bytes as a view, without a copy, when the stream sits on a string buffer, and
// moves the stream to the end. The view is valid only while that buffer lives unchanged.
std::string_view Loader::takeRest() noexcept {
    auto* buffer = dynamic_cast<std::stringbuf*>(in_.rdbuf());
    if (!buffer || !in_.good()) return {};
    const std::streamoff pos = in_.tellg();
    const std::string_view all = buffer->view();
    if (pos < 0 || static_cast<std::uint64_t>(pos) > all.size()) return {};
    in_.seekg(0, std::ios_base::end);
    if (in_.fail()) return {};
    return all.substr(static_cast<std::size_t>(pos));
}

std::int64_t Loader::seek(std::int64_t offset, std::ios_base::seekdir direction) {
    // A read that met the end of the file left the stream failed; moving
    // elsewhere is still allowed, as on a fresh stream.
    if (in_.eof()) in_.clear();
    errno = 0;
    in_.seekg(offset, direction);
    if (in_.fail() || in_.bad()) throw ErrorLoadFile(pathOf(filePos_), CheckErrNo);
    return static_cast<std::int64_t>(in_.tellg());
}

void Loader::setImg(unsigned width, unsigned height, Components type) {
    const std::uint64_t size = Object::makeSize(width, height, type, img_.getRowAlignment());
    // The row length is checked as well because a height of 0 makes the size 0 for any width.
    if (size > Object::MaxSize || Object::makeBytesPerRow(width, type, img_.getRowAlignment()) > Object::MaxSize)
        throw ErrorFile(filePos_, compose(getLocText(_ErrorWrongFormat_1),
                                          compose(getLocText(_Error_1_OutOfRange_2_3), size, 0, Object::MaxSize)));
    img_.set(width, height, type, nullptr);
}

} // namespace Ko::Image
