// Child drawers kept at the positions of a model list (a body's frames, the
// lists of the container drawers): the replace step they share.
#pragma once

#include <koKest/ScopedConnection.h>
#include <koTesuKestGL/ClassMap.h>
#include <koTesuKestGL/DataClass.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Ko::Tesu::Kest::GL::detail {

using Conns = std::vector<Ko::Kest::ScopedConnection>;

/// Follows a replace of `numOld` model elements at `pos` by `numNew`:
/// the old entries give back their GL use and their update connection
/// (last first), the lists shrink or grow at the end of the replaced range,
/// and each new position gets the registry's drawer of `element(i)` when it
/// is a D, with a GL use and its update signal connected to `onUpdate`.
/// Entries outside the range are left alone. A replace that does not fit
/// the list (the list out of step with the model) rebuilds the whole list
/// from the model's `numModel` elements.
template <class D, class Element, class OnUpdate>
void replaceDrawers(ClassMap& map, std::vector<RefT<D>>& drawers, Conns& conns, std::uint64_t pos, std::uint64_t numOld,
                    std::uint64_t numNew, std::uint64_t numModel, Element&& element, OnUpdate&& onUpdate) {
    if (pos > drawers.size() || numOld > drawers.size() - pos || drawers.size() - numOld + numNew != numModel) {
        pos = 0;
        numOld = drawers.size();
        numNew = numModel;
    }
    for (std::uint64_t i = pos + numOld; i-- > pos;) {
        conns[i].disconnect();
        if (drawers[i]) drawers[i]->decGLRef();
    }
    const auto at = static_cast<std::ptrdiff_t>(pos);
    if (numNew < numOld) {
        const auto from = at + static_cast<std::ptrdiff_t>(numNew), to = at + static_cast<std::ptrdiff_t>(numOld);
        drawers.erase(drawers.begin() + from, drawers.begin() + to);
        conns.erase(conns.begin() + from, conns.begin() + to);
    } else if (numNew > numOld) {
        const auto from = at + static_cast<std::ptrdiff_t>(numOld);
        drawers.insert(drawers.begin() + from, numNew - numOld, RefT<D>());
        Conns fresh(numNew - numOld);
        conns.insert(conns.begin() + from, std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
    }
    for (std::uint64_t i = pos; i < pos + numNew; ++i) {
        const RefT<Kest::DataClass> model(element(i));
        drawers[i] = model ? RefT<D>(map.get(model)) : RefT<D>();
        if (!drawers[i]) continue;
        drawers[i]->incGLRef();
        conns[i] = drawers[i]->sigUpdate.connect([onUpdate](const SigVoidData&) { onUpdate(); });
    }
}

/// The replace handler of a list `drawers` (with `conns`) that follows the
/// model field `field` of `self`'s model object: (first index, number
/// replaced, number inserted). It emits `self`'s update signal when done,
/// and connects each child's update signal to it. Nothing once the model
/// object is gone.
template <class Model, class D, class Field>
auto followList(DataClass& self, std::vector<RefT<D>>& drawers, Conns& conns, Field Model::*field) {
    return [&self, &drawers, &conns, field](std::uint64_t pos, std::uint64_t numOld, std::uint64_t numNew) {
        const RefT<Model> model(self.DataClass::get());
        if (!model) return;
        const Field& list = (*model).*field;
        replaceDrawers(
            self.getMap(), drawers, conns, pos, numOld, numNew, list.getNum(),
            [&list](std::uint64_t i) { return RefT<Kest::DataClass>(list.get(i)); },
            [&self] { self.sigUpdate.emit(SigVoidData()); });
        self.sigUpdate.emit(SigVoidData());
    };
}

/// Connects a handler made by followList to its field's replace signal.
template <class Handler, class Field>
Ko::Kest::ScopedConnection connectList(const Handler& handler, Field& field) {
    return field.sigReplace.connect([handler](const auto& d) { handler(d.index, d.numOld, d.numNew); });
}

/// Gives back the GL use of every entry (first to last).
template <class D>
void dropGLUses(const std::vector<RefT<D>>& drawers) {
    for (const RefT<D>& d : drawers)
        if (d) d->decGLRef();
}

} // namespace Ko::Tesu::Kest::GL::detail
