/*
 * Maps images to PNG file names through a hash table keyed by pixel content. make hashes the
 * pixels, looks the image up, and only for a new entry derives a name through names_ and saves the
 * file. The hash narrows the search and KeyEqual decides, so both must go by the same inputs:
 * size, components and the pixel bytes of the rows. Keys hold pointers to the callers' images,
 * whose pixels later look-ups read again.
 */
#include <koUSDA/ImageFileBuilder.h>

#include <koImage/Object.h>
#include <koImagePNG/Save.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace Ko::USD::A {

namespace {

constexpr std::uint64_t FnvBasis = 2166136261u;
constexpr std::uint64_t FnvPrime = 16777619u;

void fnvBytes(std::uint64_t& hash, const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        hash *= FnvPrime;
        hash ^= bytes[i];
    }
}

void fnvUInt32(std::uint64_t& hash, std::uint32_t value) {
    const std::uint8_t bytes[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                                   std::uint8_t(value >> 24)};
    fnvBytes(hash, bytes, 4);
}

// The value of the components enumerator serves as bytes per pixel, so a row of 3 pixels with 3
// components is 9 bytes. Row padding stays out, as it would tell equal images apart.
std::size_t rowBytes(const Image::Object& image) {
    return std::size_t(image.getWidth()) * std::size_t(image.getType());
}

std::size_t hashImage(const Image::Object& image) {
    std::uint64_t hash = FnvBasis;
    fnvUInt32(hash, image.getWidth());
    fnvUInt32(hash, image.getHeight());
    fnvUInt32(hash, std::uint32_t(image.getType()));
    const std::size_t bytes = rowBytes(image);
    // Rows without data add nothing to the hash; KeyEqual still tells them from rows that have
    // data.
    for (unsigned row = 0; row < image.getHeight(); ++row)
        if (const std::uint8_t* data = image.getData(row)) fnvBytes(hash, data, bytes);
    return std::size_t(hash);
}

} // namespace

bool ImageFileBuilder::KeyEqual::operator()(const Key& a, const Key& b) const {
    const Image::Object& x = *a.image;
    const Image::Object& y = *b.image;
    if (&x == &y) return true;
    if (a.hash != b.hash || x.getWidth() != y.getWidth() || x.getHeight() != y.getHeight() ||
        x.getType() != y.getType())
        return false;
    const std::size_t bytes = rowBytes(x);
    for (unsigned row = 0; row < x.getHeight(); ++row) {
        const std::uint8_t* rx = x.getData(row);
        const std::uint8_t* ry = y.getData(row);
        // A missing row equals only another missing row, and memcmp must not be given a null
        // pointer.
        if (rx == nullptr || ry == nullptr) {
            if (rx != ry) return false;
            continue;
        }
        if (bytes != 0 && std::memcmp(rx, ry, bytes) != 0) return false;
    }
    return true;
}

ImageFileBuilder::ImageFileBuilder(std::string dir, ErrorManager& errors, Progress& progress)
    : dir_(std::move(dir)),
      errors_(errors),
      progress_(progress),
      // The names become file names with ".png" appended.
      names_("image", NameBuilder::Case::Insensitive, NameBuilder::FileNameMax - 4) {}

ImageFileBuilder::~ImageFileBuilder() = default;

std::string ImageFileBuilder::make(const Image::Object& image, const std::string& name) {
    // An existing entry is left alone, so its key keeps pointing at the first image seen with
    // these pixels.
    const auto it = files_.try_emplace(Key{&image, hashImage(image)}).first;
    // An empty name marks a new entry, since finished names end in ".png".
    if (it->second.empty()) {
        std::string folder;
        std::string fileName;
        splitFilePath(name.c_str(), folder, fileName);
        // Stored before the save, so a failed save leaves the name in place and is not tried
        // again.
        it->second = names_.make(fileNameReplaceExt(fileName, "")) + ".png";
        const std::string path = catFilePaths(dir_, it->second);
        Progress::Push push(progress_, path, false);
        Image::PNG::save(image, path, errors_, progress_);
    }
    return it->second;
}

} // namespace Ko::USD::A
