// The materials of a USD export: one name ("mtl_1", "mtl_2", ...) for every
// pair of a graphics state's front material and texture that a mesh uses.
#pragma once

#include <koUSDA/NameBuilder.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Ko::USD::A {
class ImageFileBuilder;
}

namespace Ko::Tesu::Kest {
class GState;
class Material;
class Texture;
} // namespace Ko::Tesu::Kest

namespace Ko::Tesu::Sim::Trace::USD {

class MaterialTable {
public:
    /// One material of the export. The pointers do not own: the project
    /// holds the objects while the export's files are written.
    struct Entry {
        const Ko::Tesu::Kest::Material* material = nullptr;
        const Ko::Tesu::Kest::Texture* texture = nullptr; //!< null: not textured
        std::string name;
    };

    /// `images` writes the texture files of the materials layer.
    explicit MaterialTable(Ko::USD::A::ImageFileBuilder& images);
    MaterialTable(const MaterialTable&) = delete;
    MaterialTable& operator=(const MaterialTable&) = delete;
    ~MaterialTable();

    /// The material name of the graphics state's front material and texture,
    /// made on first use; empty when `gState` is null or has no front
    /// material (the mesh is not bound).
    std::string get(const Ko::Tesu::Kest::GState* gState);

    /// The entries in the order in which they were first used, which is the
    /// order of the materials in both materials layers (pointers would give
    /// another order on every run).
    const std::vector<Entry>& getEntries() const { return entries_; }

    Ko::USD::A::ImageFileBuilder& getImages() const { return images_; }

private:
    using Pair = std::pair<const Ko::Tesu::Kest::Material*, const Ko::Tesu::Kest::Texture*>;

    Ko::USD::A::ImageFileBuilder& images_;
    Ko::USD::A::NameBuilder names_;
    std::map<Pair, std::size_t> index_;
    std::vector<Entry> entries_;
};

} // namespace Ko::Tesu::Sim::Trace::USD
