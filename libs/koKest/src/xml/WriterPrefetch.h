// Prefetching of the object-file writer: both of its walks over the graph
// are bound by memory latency, so the memory of the objects ahead is asked
// for before the walk reaches them.
#pragma once

#include "xml/WriterLayouts.h"
#include "xml/WriterOutput.h"

#include <cstddef>
#include <span>
#include <vector>

namespace Ko::Kest::Xml::detail {

/// Asks for the fields of obj ahead of their use. Both walks are bound by
/// memory latency, and the fields of one object lie on lines of their own:
/// asked for together, their misses overlap instead of following each other.
void prefetchFields(const Object& obj);

/// Before the writing walk visits entry `next` of an owning list: the head
/// of an entry further on, the field list of the third entry from here, the
/// fields of the second and the values of the next one's fields, so that
/// each object's misses are under way well before it is reached, each step
/// after the one it reads.
void prefetchAhead(std::span<const RefT<Object>> values, std::size_t next, const ObjTable& table);

/// The objects of the numbering's breadth-first discovery, with their
/// memory asked for ahead: the object at `i` is read now; the objects after
/// it have their memory asked for one step of the chain at a time (head,
/// field list, fields, values, the entries of lists), each step once the
/// previous one has had time to arrive. The distances are in visits.
class DiscoveryPrefetch {
public:
    /// The layouts are found in `layouts`.
    explicit DiscoveryPrefetch(FieldLayouts& layouts) : layouts_(layouts) {}

    /// The layout of objs[i], found when its fields were asked for.
    const FieldLayout* layoutOf(const std::vector<Object*>& objs, std::size_t i) {
        const Known& known = known_[i % Ring];
        return known.index == i ? known.layout : layouts_.find(*objs[i]);
    }

    /// Called before objs[i] is read.
    void ahead(const std::vector<Object*>& objs, std::size_t i, const ObjTable& table);

private:
    static constexpr std::size_t Head = 16, List = 10, Fields = 6, Values = 3, Entries = 1, Ring = 32;

    struct Known {
        std::size_t index = ~std::size_t(0);
        const FieldLayout* layout = nullptr;
    };
    FieldLayouts& layouts_;
    Known known_[Ring];
};

} // namespace Ko::Kest::Xml::detail
