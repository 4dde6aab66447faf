// An annotation view position made from a view position of the model.
#pragma once

#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/ViewPos.h>
#include <koTesuTrace/ViewPos.h>

namespace Ko::Tesu::Sim::Trace::detail {

/// A new annotation view position with the name, camera matrix, orbit
/// centre and speed of `pos`.
inline RefT<Ko::Tesu::Trace::Kest::ViewPos> makeTraceViewPos(const Ko::Tesu::Kest::ViewPos& pos) {
    return RefT<Ko::Tesu::Trace::Kest::ViewPos>(
        new Ko::Tesu::Trace::Kest::ViewPos(pos.name.get(), Ko::Tesu::Kest::getMat(pos.mat),
                                           Ko::Tesu::Kest::getVec3(pos.centerOrbit), pos.speedPanZoom.get()));
}

} // namespace Ko::Tesu::Sim::Trace::detail
