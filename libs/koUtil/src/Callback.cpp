/*
 * Keeps functions with their data under numeric ids and calls them in turn, sharing one cursor
 * with removal so callbacks may remove entries.
 */
#include <koUtil/Callback.h>

namespace Ko {

uint32_t Callback::add(Function function, void* data) {
    const uint32_t id = nextId;
    entries.insert_or_assign(id, Entry{function, data});
    ++nextId;
    return id;
}

void Callback::erase(Entries::iterator it) {
    // The running call goes on with the entry after the removed one.
    if (it == cursor) ++cursor;
    entries.erase(it);
}

void Callback::remove(uint32_t id) {
    auto it = entries.find(id);
    if (it != entries.end()) erase(it);
}

// Takes out the first match only: a pair added twice needs two calls.
void Callback::remove(Function function, void* data) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->second.function == function && it->second.data == data) {
            erase(it);
            return;
        }
    }
}

void Callback::call() {
    ++callDepth;
    cursor = entries.begin();
    try {
        while (cursor != entries.end()) {
            // Copied and stepped past first, since the function may remove its own entry.
            const Entry entry = (cursor++)->second;
            if (entry.function) entry.function(entry.data);
        }
    } catch (...) {
        --callDepth;
        // Leaves the cursor where a finished loop does, matching no entry in erase.
        cursor = entries.end();
        throw;
    }
    --callDepth;
}

} // namespace Ko
