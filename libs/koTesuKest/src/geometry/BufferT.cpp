#include <koTesuKest/geometry/BufferT.h>

#include <koUtil/Hash.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <unordered_map>

namespace Ko::Tesu {

namespace {

constexpr std::uint64_t HashStart = 0x811C9DC5u;
constexpr std::uint64_t HashFactor = 0x01000193u;

void hashBytes(std::uint64_t& h, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h * HashFactor) ^ bytes[i];
}

bool isEqual(float a, float b) { return a == b; }
bool isEqual(unsigned a, unsigned b) { return a == b; }
bool isEqual(const Kest::VCD::AABB& a, const Kest::VCD::AABB& b) {
    for (int i = 0; i < 3; ++i)
        if (a.center[i] != b.center[i] || a.extent[i] != b.extent[i]) return false;
    return a.link == b.link;
}

// The hash runs over the elements' bytes in memory order; -0.0 hashes as
// 0.0, because the two compare equal.
std::uint32_t loadWord(const unsigned char* bytes) {
    std::uint32_t w;
    std::memcpy(&w, bytes, 4);
    return w;
}

void hashFloatBytes(std::uint64_t& h, const unsigned char* bytes, std::size_t num) {
    for (std::size_t i = 0; i < num; ++i, bytes += 4) {
        std::uint32_t w = loadWord(bytes);
        if (w == 0x80000000u) w = 0; // -0.0
        hashBytes(h, &w, 4);
    }
}

std::uint64_t hashElementBytes(float*, const unsigned char* bytes, std::size_t num) {
    std::uint64_t h = HashStart;
    hashFloatBytes(h, bytes, num);
    return h;
}

std::uint64_t hashElementBytes(unsigned*, const unsigned char* bytes, std::size_t num) {
    std::uint64_t h = HashStart;
    hashBytes(h, bytes, num * 4);
    return h;
}

std::uint64_t hashElementBytes(Kest::VCD::AABB*, const unsigned char* bytes, std::size_t num) {
    std::uint64_t h = HashStart;
    for (std::size_t i = 0; i < num; ++i, bytes += 32) {
        hashFloatBytes(h, bytes, 6);
        hashBytes(h, bytes + 24, 8);
    }
    return h;
}

template <class T>
std::uint64_t hashContents(const std::vector<T>& contents) {
    return hashElementBytes(static_cast<T*>(nullptr), reinterpret_cast<const unsigned char*>(contents.data()),
                            contents.size());
}

// The pool's key: SpookyHash of the elements' 32-bit words, -0.0 taken as
// 0.0 as in the hash above. Float words are rewritten a chunk at a time on
// the stack; the chunk holds whole elements and whole blocks of the hash.
constexpr std::uint64_t KeySeed = 0x9E3779B97F4A7C15u;

/// `isFloat(k)`: whether word k of an element of `words` words is a float.
template <std::size_t Words, class IsFloat>
std::uint64_t keyWords(const unsigned char* bytes, std::size_t num, IsFloat isFloat) {
    constexpr std::size_t ChunkWords = 384; // 16 blocks of 96 bytes, 48 collision nodes
    static_assert(ChunkWords % Words == 0 && ChunkWords * 4 % SpookyHash::blockSize == 0);
    SpookyHash spooky;
    spooky.init(KeySeed, KeySeed);
    std::uint32_t chunk[ChunkWords];
    const std::size_t total = num * Words;
    for (std::size_t at = 0; at < total; at += ChunkWords) {
        const std::size_t n = std::min(ChunkWords, total - at);
        std::memcpy(chunk, bytes + at * 4, n * 4);
        for (std::size_t k = 0; k < n; ++k)
            if (isFloat(k % Words) && chunk[k] == 0x80000000u) chunk[k] = 0;
        spooky.update(chunk, n * 4);
    }
    std::uint64_t h1 = 0, h2 = 0;
    spooky.finalize(h1, h2);
    return h1;
}

std::uint64_t keyElementBytes(float*, const unsigned char* bytes, std::size_t num) {
    return keyWords<1>(bytes, num, [](std::size_t) { return true; });
}

std::uint64_t keyElementBytes(unsigned*, const unsigned char* bytes, std::size_t num) {
    return SpookyHash::hash64(bytes, num * 4, KeySeed);
}

std::uint64_t keyElementBytes(Kest::VCD::AABB*, const unsigned char* bytes, std::size_t num) {
    return keyWords<8>(bytes, num, [](std::size_t k) { return k < 6; }); // six floats, then the link
}

template <class T>
std::uint64_t keyContents(const std::vector<T>& contents) {
    return keyElementBytes(static_cast<T*>(nullptr), reinterpret_cast<const unsigned char*>(contents.data()),
                           contents.size());
}

// A hit compares every element: in runs without an early exit inside, which
// the compiler turns into vector instructions.
template <class T>
bool isEqual(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    constexpr std::size_t Run = 64;
    std::size_t i = 0;
    for (; i + Run <= a.size(); i += Run) {
        bool same = true;
        for (std::size_t k = i; k < i + Run; ++k) same &= isEqual(a[k], b[k]);
        if (!same) return false;
    }
    for (; i < a.size(); ++i)
        if (!isEqual(a[i], b[i])) return false;
    return true;
}

/// The same comparison against elements given as their bytes.
template <class T>
bool isEqualBytes(const std::vector<T>& a, const unsigned char* bytes, std::size_t num) {
    if (a.size() != num) return false;
    if constexpr (std::is_same_v<T, unsigned>) {
        return num == 0 || std::memcmp(a.data(), bytes, num * sizeof(T)) == 0;
    } else {
        constexpr std::size_t Run = 64;
        for (std::size_t i = 0; i < num;) {
            const std::size_t end = std::min(num, i + Run);
            bool same = true;
            for (; i < end; ++i) {
                T x;
                std::memcpy(&x, bytes + i * sizeof(T), sizeof(T));
                same &= isEqual(a[i], x);
            }
            if (!same) return false;
        }
        return true;
    }
}

} // namespace

/// The entries of one element type: a list in order of creation and an index
/// by key. Constant-initialised, so buffers may be made by any static
/// initialiser. When the pool ends (the library unloads) entries that handles
/// still hold become orphans that their last handle frees; entries made
/// after that are orphans from the start.
template <class T>
class BufferT<T>::Manager {
public:
    constexpr Manager() noexcept = default;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    ~Manager() {
        for (Entry* e = first_; e;) {
            Entry* next = e->next;
            e->prev = e->next = nullptr;
            e->orphan = true;
            e = next;
        }
        first_ = last_ = nullptr;
        delete index_;
        index_ = nullptr;
        gone_ = true;
    }

    Entry* intern(std::vector<T>&& contents) { return intern(std::move(contents), keyContents(contents)); }

    Entry* intern(std::vector<T>&& contents, std::uint64_t key) {
        if (gone_) return make(key, std::move(contents), true);
        if (!index_) index_ = new Index();
        const auto range = index_->equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            if (isEqual(it->second->contents, contents)) {
                std::vector<T>().swap(contents);
                return it->second;
            }
        }
        std::unique_ptr<Entry> entry(make(key, std::move(contents), false));
        index_->emplace(key, entry.get());
        Entry* e = entry.release();
        e->prev = last_;
        (last_ ? last_->next : first_) = e;
        last_ = e;
        return e;
    }

    Entry* find(std::uint64_t key, const unsigned char* bytes, std::size_t num) const {
        if (gone_ || !index_) return nullptr;
        const auto range = index_->equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (isEqualBytes(it->second->contents, bytes, num)) return it->second;
        return nullptr;
    }

    /// Frees an entry whose count reached 0. An orphan never touches the
    /// pool, which may be gone.
    static void free(Entry* e) noexcept {
        if (!e->orphan) _manager.unlink(e);
        delete e;
    }

private:
    using Index = std::unordered_multimap<std::uint64_t, Entry*>;

    void unlink(Entry* e) noexcept {
        const auto range = index_->equal_range(e->key);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == e) {
                index_->erase(it);
                break;
            }
        }
        (e->prev ? e->prev->next : first_) = e->next;
        (e->next ? e->next->prev : last_) = e->prev;
    }

    static Entry* make(std::uint64_t key, std::vector<T>&& contents, bool orphan) {
        auto* e = new Entry();
        e->key = key;
        e->contents = std::move(contents);
        e->orphan = orphan;
        return e;
    }

    Entry* first_ = nullptr;
    Entry* last_ = nullptr;
    Index* index_ = nullptr;
    // Read after the destructor ran: a plain flag in static storage.
    bool gone_ = false;
};

template <class T>
constinit typename BufferT<T>::Manager BufferT<T>::_manager;

template <class T>
BufferT<T>::BufferT(std::vector<T>&& contents) : entry_(_manager.intern(std::move(contents))) {
    ++entry_->count;
}

template <class T>
BufferT<T>::BufferT(std::vector<T>&& contents, std::uint64_t key) : entry_(_manager.intern(std::move(contents), key)) {
    ++entry_->count;
}

template <class T>
std::uint64_t BufferT<T>::getHash() const noexcept {
    if (!entry_) return 0;
    Entry& e = *entry_;
    // Threads that race here compute and store the same value.
    if (!e.hashed.load(std::memory_order_acquire)) {
        e.hash.store(hashContents(e.contents), std::memory_order_relaxed);
        e.hashed.store(true, std::memory_order_release);
    }
    return e.hash.load(std::memory_order_relaxed);
}

template <class T>
std::uint64_t BufferT<T>::hashOf(const unsigned char* bytes, std::size_t num) noexcept {
    return hashElementBytes(static_cast<T*>(nullptr), bytes, num);
}

template <class T>
std::uint64_t BufferT<T>::keyOf(const unsigned char* bytes, std::size_t num) noexcept {
    return keyElementBytes(static_cast<T*>(nullptr), bytes, num);
}

template <class T>
BufferT<T> BufferT<T>::find(std::uint64_t key, const unsigned char* bytes, std::size_t num) {
    BufferT b;
    b.entry_ = _manager.find(key, bytes, num);
    if (b.entry_) ++b.entry_->count;
    return b;
}

template <class T>
BufferT<T>::BufferT(const BufferT& other) noexcept : entry_(other.entry_) {
    if (entry_) ++entry_->count;
}

template <class T>
BufferT<T>& BufferT<T>::operator=(const BufferT& other) noexcept {
    if (other.entry_) ++other.entry_->count;
    Entry* old = entry_;
    entry_ = other.entry_;
    if (old && --old->count == 0) Manager::free(old);
    return *this;
}

template <class T>
BufferT<T>& BufferT<T>::operator=(BufferT&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = other.entry_;
        other.entry_ = nullptr;
    }
    return *this;
}

template <class T>
void BufferT<T>::reset() noexcept {
    Entry* e = entry_;
    entry_ = nullptr;
    if (e && --e->count == 0) Manager::free(e);
}

template class BufferT<float>;
template class BufferT<unsigned>;
template class BufferT<Kest::VCD::AABB>;

} // namespace Ko::Tesu
