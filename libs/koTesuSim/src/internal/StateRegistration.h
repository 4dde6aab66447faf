// The registration of a node class's built-in states from the list of them
// that the class keeps in its source.
#pragma once

#include "internal/StateTypeText.h"

#include <initializer_list>
#include <string>

namespace Ko::Kest {
struct ClassInfo;
}

namespace Ko::Tesu::Sim::detail {

/// One line of a node class's list of states: the state's name and the text
/// of its type.
struct StateEntry {
    /// The state held by `member`, whose type gives the text.
    template <class S, class C>
    StateEntry(const char* stateName, S C::*member) : name(stateName), type(stateTypeText<S>()) {
        (void)member;
    }
    /// A state without a member of a fixed type: `type` as the model shows it
    /// ("" for a state of any type).
    StateEntry(const char* stateName, const char* typeText) : name(stateName), type(typeText) {}

    const char* name;
    std::string type;
};

/// Runs `base` (the registration of the class's base, which registers its
/// own states once), then registers `states` under `record` in their order.
/// Returns true, so that the caller keeps it in a function-local static: a
/// registration that throws runs again at the next call.
bool registerStates(const Ko::Kest::ClassInfo& record, void (*base)(), std::initializer_list<StateEntry> states);
/// The same for a base that registers its states under every record of its
/// derived classes (Node, CondOp): it is called with `record`.
bool registerStates(const Ko::Kest::ClassInfo& record, void (*base)(const Ko::Kest::ClassInfo&),
                    std::initializer_list<StateEntry> states);

} // namespace Ko::Tesu::Sim::detail
