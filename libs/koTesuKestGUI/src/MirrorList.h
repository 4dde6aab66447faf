// Child mirrors kept index for index with a multi-field of model objects.
#pragma once

#include <koTesuKestGUI/DataClass.h>

#include <koUtil/Signal.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Ko::Tesu::Kest::GUI {

/// Applies one replace of `field` (index, numOld, numNew) to the mirrors and
/// their update connections: the replaced range gets the class map's mirrors
/// of the new values as M (null where a value has none), each connected to
/// `onUpdate`.
template <class M, class T, class F>
void replaceMirrors(ClassMap& map, const F* field, std::vector<RefT<M>>& mirrors,
                    std::vector<Signal::Connection>& connections, std::uint64_t index, std::uint64_t numOld,
                    std::uint64_t numNew, const std::function<void()>& onUpdate) {
    const auto i = static_cast<std::ptrdiff_t>(index);
    const auto n = static_cast<std::ptrdiff_t>(numOld);
    const auto m = static_cast<std::ptrdiff_t>(numNew);
    for (std::ptrdiff_t j = i + n - 1; j >= i; --j) connections[static_cast<std::size_t>(j)].disconnect();
    if (m < n) {
        mirrors.erase(mirrors.begin() + i + m, mirrors.begin() + i + n);
        connections.erase(connections.begin() + i + m, connections.begin() + i + n);
    } else if (m > n) {
        mirrors.insert(mirrors.begin() + i + n, static_cast<std::size_t>(m - n), RefT<M>());
        connections.insert(connections.begin() + i + n, static_cast<std::size_t>(m - n), Signal::Connection());
    }
    for (std::ptrdiff_t j = i; j < i + m; ++j) {
        const auto k = static_cast<std::size_t>(j);
        const RefT<T> object = field ? RefT<T>(field->get(k)) : RefT<T>();
        mirrors[k] = RefT<M>(map.get(RefT<Kest::DataClass>(object)));
        connections[k] = mirrors[k] ? mirrors[k]->sigUpdate.connect([onUpdate](const SigVoidData&) { onUpdate(); })
                                    : Signal::Connection();
    }
}

} // namespace Ko::Tesu::Kest::GUI
