/*
 * Gives each distinct pair of material and texture one name and lists the pairs in the order they
 * were first asked for. Without a front material the name is empty.
 */
#include <koTesuSimTraceUSD/MaterialTable.h>

#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>

namespace Ko::Tesu::Sim::Trace::USD {

MaterialTable::MaterialTable(Ko::USD::A::ImageFileBuilder& images) : images_(images), names_("mtl") {}

MaterialTable::~MaterialTable() = default;

std::string MaterialTable::get(const Ko::Tesu::Kest::GState* gState) {
    if (gState == nullptr) return std::string();
    const Ko::Tesu::Kest::Material* material = gState->frontMaterial.get().get();
    if (material == nullptr) return std::string();
    const Pair pair(material, gState->texture.get().get());
    // The value stored is the place the new entry is about to take: the third pair gets 2 and
    // becomes entries_[2].
    const auto [it, added] = index_.try_emplace(pair, entries_.size());
    if (added) entries_.push_back(Entry{pair.first, pair.second, names_.make(std::string())});
    return entries_[it->second].name;
}

} // namespace Ko::Tesu::Sim::Trace::USD
