// A list of plain function callbacks with an untyped argument, for code that
// cannot use the typed signals (Signal.h). Entries are called in the order
// they were added; an entry may remove itself or any other entry while the
// list is being called. A list is used on one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace Ko {

class Callback {
public:
    using Function = void (*)(void* data);

    Callback() = default;
    ~Callback() = default;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    /// Adds an entry; returns its id. The first id of a list is 0.
    uint32_t add(Function function, void* data);
    /// Removes the entry with that id, if present.
    void remove(uint32_t id);
    /// Removes the first entry (in id order) with that function and pointer, if any.
    void remove(Function function, void* data);

    /// Calls every entry in id order. When an entry raises, the remaining
    /// entries are not called and the exception propagates; the list stays
    /// usable. A call made from inside an entry runs every entry and ends the
    /// outer call after the entry that made it.
    void call();

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    /// Number of call runs under way (non-zero while call runs).
    uint32_t isCalled() const { return callDepth; }

private:
    struct Entry {
        Function function;
        void* data;
    };
    using Entries = std::map<uint32_t, Entry>;

    void erase(Entries::iterator it);

    uint32_t nextId = 0;
    Entries entries;
    Entries::iterator cursor = entries.end();
    uint32_t callDepth = 0;
};

} // namespace Ko
