// An error caught while a model object was compiled, reported at the place
// it names, or at the object's own place when it names none.
#pragma once

#include <koTesuSim/core/Error.h>
#include <koUtil/ErrorManager.h>

namespace Ko::Tesu::Sim::detail {

/// Adds `error`, caught while the element at `where` was compiled, to
/// `errors`: a simulation error or an array operation out of range at its
/// own place; one without a place (a built-in's body stands in no text) at
/// `where`, its kind kept; any other error at `where`, with its full text.
inline void addCaught(ErrorManager& errors, Ko::Error& error, const SrcRef& where) {
    if (auto* sim = dynamic_cast<Error*>(&error)) {
        if (sim->srcRef.getLocText().empty()) sim->srcRef = where;
        errors.add(*sim);
    } else if (const auto* at = dynamic_cast<const ErrorOutOfRangeAt*>(&error)) {
        errors.add(Error(at->srcRef.getLocText().empty() ? where : at->srcRef, at->text));
    } else {
        errors.add(Error(where, error.getFullText()));
    }
}

} // namespace Ko::Tesu::Sim::detail
