// Walking the GL project's drawer lists.
#pragma once
#include <koTesuKestGL/DataClass.h>

namespace Ko::Tesu::Sim::GL {

/// Calls `f` on every drawer of `list`, head to tail.
template <class List, class F>
void walkList(const List& list, F&& f) {
    for (auto* node = Ko::Tesu::Kest::GL::rawOf(list.getFirst()); node;
         node = Ko::Tesu::Kest::GL::rawOf(node->getNext()))
        f(*node);
}

} // namespace Ko::Tesu::Sim::GL
