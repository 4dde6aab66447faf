#include <koUtil/Atom.h>

#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string_view>

namespace Ko {

namespace {

// Orders texts bytewise; a text that is a prefix of another comes first.
struct TextLess {
    using is_transparent = void;
    static bool less(std::string_view a, std::string_view b) {
        const size_t n = std::min(a.size(), b.size());
        const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
        return c < 0 || (c == 0 && a.size() < b.size());
    }
};

// One interned text. The key views the atom's own text, which stays intact
// until the atom's destructor has removed this record under the table lock.
struct Record {
    std::string_view key;
    Atom* atom;      // identity only; never used to reach a dying atom
    PtrT<Atom> weak; // promoted to hand out references
};

struct RecordLess {
    using is_transparent = void;
    bool operator()(const Record& a, const Record& b) const { return TextLess::less(a.key, b.key); }
    bool operator()(const Record& a, std::string_view b) const { return TextLess::less(a.key, b); }
    bool operator()(std::string_view a, const Record& b) const { return TextLess::less(a, b.key); }
};

using Bucket = std::set<Record, RecordLess>;

// 64 buckets chosen by the first byte / 4.
struct Table {
    std::array<Bucket, 64> buckets;

    Bucket& bucketOf(std::string_view text) { return buckets[static_cast<unsigned char>(text[0]) / 4]; }
};

// Created with the library, never destroyed: atoms held by static objects
// may die after every other static of this library.
std::mutex tableMutex;

// The table exists from the first getAtom to the end of the process. It is
// never destroyed, for the same reason as the mutex; its storage is static.
alignas(Table) unsigned char tableStorage[sizeof(Table)];
Table* table = nullptr; // guarded by tableMutex

Table& createTable() {
    if (!table) table = ::new (static_cast<void*>(tableStorage)) Table();
    return *table;
}

} // namespace

Atom::~Atom() {
    // Only this atom's record goes: a newer atom of the same text (made while
    // this one was dying) keeps its own.
    try {
        std::lock_guard<std::mutex> lock(tableMutex);
        if (table && !text.empty()) {
            Bucket& bucket = table->bucketOf(text);
            auto it = bucket.find(std::string_view(text));
            if (it != bucket.end() && it->atom == this) bucket.erase(it);
        }
    } catch (...) {
        // A destructor lets nothing out; a lock that cannot be taken leaves
        // a record whose weak pointer reads null from now on.
    }
}

RefT<Atom> getAtom(const char* text, size_t length) {
    // Declared before the lock so that, on every way out, the lock is given
    // back before a reference can be released: the last release of an atom
    // takes the lock in the atom's destructor.
    RefT<Atom> result;
    if (!text || length == 0) return result;
    std::string_view const key(text, length);
    std::lock_guard<std::mutex> lock(tableMutex);
    Bucket& bucket = createTable().bucketOf(key);
    auto it = bucket.find(key);
    if (it != bucket.end()) {
        result = it->weak; // refuses an atom whose deletion has begun
        if (result) return result;
        // That atom is dying on another thread; its destructor waits for the
        // lock. Its record goes now, so the text can name a new atom.
        bucket.erase(it);
    }
    result = new Atom(text, length);
    Atom* atom = result.get();
    bucket.insert(Record{std::string_view(atom->getText(), atom->getLength()), atom, PtrT<Atom>(atom)});
    return result;
}

PtrT<Atom> findAtom(const char* text, size_t length) {
    RefT<Atom> held; // released after the lock, as in getAtom
    if (!text || length == 0) return {};
    std::string_view const key(text, length);
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        if (!table) return {};
        Bucket& bucket = table->bucketOf(key);
        auto it = bucket.find(key);
        if (it == bucket.end()) return {};
        held = it->weak;
    }
    return PtrT<Atom>(held);
}

} // namespace Ko
