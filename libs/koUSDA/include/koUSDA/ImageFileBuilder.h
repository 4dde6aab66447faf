// Ko::USD::A::ImageFileBuilder: writes each distinct texture image once as a
// PNG file into a folder and hands back the file name it was written under.
//
// Images are told apart by their pixels, not by their buffer: two images of
// equal width, height, components and row bytes are one, whatever their row
// alignment or scan-line order.
#pragma once

#include <koUSDA/NameBuilder.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace Ko {
class ErrorManager;
class Progress;
} // namespace Ko

namespace Ko::Image {
class Object;
}

namespace Ko::USD::A {

class ImageFileBuilder {
public:
    /// Files go into `dir` (an empty dir: the current directory). Errors of
    /// writing PNG files go to `errors`, their progress to `progress`; both
    /// are kept for the builder's life.
    ImageFileBuilder(std::string dir, ErrorManager& errors, Progress& progress);
    ImageFileBuilder(const ImageFileBuilder&) = delete;
    ImageFileBuilder& operator=(const ImageFileBuilder&) = delete;
    /// Writes nothing; files written stay on disk.
    ~ImageFileBuilder();

    /// The PNG file's name relative to the folder. The first time `image` is
    /// seen, the name is made from the file-name part of `name` (a path with
    /// either separator; its extension dropped), unique in the builder also
    /// where case is ignored ("wood.png", then "Wood_1.png"), and the file
    /// is written;
    /// later calls return the same name and write nothing, also when the
    /// write failed (the failure went to the error manager). The image must
    /// stay alive and unchanged for the builder's life: look-ups compare
    /// against it.
    std::string make(const Image::Object& image, const std::string& name);

    const std::string& getDir() const { return dir_; }

private:
    struct Key {
        const Image::Object* image;
        std::size_t hash;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const { return key.hash; }
    };
    struct KeyEqual {
        bool operator()(const Key& a, const Key& b) const;
    };

    std::string dir_;
    ErrorManager& errors_;
    Progress& progress_;
    NameBuilder names_;
    std::unordered_map<Key, std::string, KeyHash, KeyEqual> files_;
};

} // namespace Ko::USD::A
