// The pools behind BufferT, one per element type and constant-initialised:
// an index from a key of the contents to the entries, which an entry leaves
// when its last handle goes. The pool's key stays inside the process and is
// free to change; the content hash that getHash reports is another, worked
// out once per entry when first asked for.
#include <koTesuKest/geometry/BufferT.h>

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <koUtil/Hash.h>
#endif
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

#if defined(__SSE2__)

// The pool's key: a hash of the elements' 32-bit words (-0.0 taken as 0.0 as
// in the hash above) in the accumulating scheme of the xxh3 family: eight
// 64-bit lanes take 64 bytes a step, each lane adding a 32 x 32-bit product
// of its word and a secret, so steps depend on each other only through
// additions; the lanes are scrambled every 16 steps. The key never leaves
// the process, so its values are free to change.

constexpr std::size_t StripeSize = 64;
constexpr std::size_t StripesPerBlock = 16;

struct KeySecret {
    // Words 0-37 for the steps of a block, 40-47 for scrambling, 48-55 to
    // start the lanes.
    alignas(16) std::uint64_t k[56];
};

constexpr KeySecret makeKeySecret() {
    KeySecret s{};
    std::uint64_t x = 0x6A09E667F3BCC909u;
    for (std::uint64_t& k : s.k) {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        k = z ^ (z >> 31);
    }
    return s;
}

constexpr KeySecret keySecret = makeKeySecret();

constexpr std::uint64_t mix64(std::uint64_t z) {
    z = (z ^ (z >> 33)) * 0xFF51AFD7ED558CCDu;
    z = (z ^ (z >> 33)) * 0xC4CEB9FE1A85EC53u;
    return z ^ (z >> 33);
}

/// The words of an element layout that are floats.
enum class FloatWords { None, All, Node /* the six of each 32-byte collision node */ };

template <FloatWords F>
class KeyHash {
public:
    std::uint64_t run(const unsigned char* p, std::size_t size) {
        for (int i = 0; i < 4; ++i) acc_[i] = secret(48 + 2 * i);
        const std::size_t whole = size / StripeSize;
        for (std::size_t s = 0; s < whole; ++s) {
            stripe(p + s * StripeSize, s % StripesPerBlock);
            if (s % StripesPerBlock == StripesPerBlock - 1) scramble();
        }
        if (size % StripeSize) {
            alignas(16) unsigned char last[StripeSize] = {};
            std::memcpy(last, p + whole * StripeSize, size % StripeSize);
            stripe(last, whole % StripesPerBlock);
        }
        alignas(16) std::uint64_t lanes[8];
        for (int i = 0; i < 4; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 2 * i), acc_[i]);
        std::uint64_t h = mix64(std::uint64_t(size) ^ keySecret.k[0]);
        for (std::uint64_t lane : lanes) h = mix64(h ^ lane) + 0x9E3779B97F4A7C15u;
        return h;
    }

private:
    __m128i acc_[4];

    static __m128i secret(std::size_t at) { return _mm_load_si128(reinterpret_cast<const __m128i*>(keySecret.k + at)); }

    void stripe(const unsigned char* p, std::size_t s) {
        const __m128i sign = _mm_set1_epi32(std::int32_t(0x80000000u));
        const __m128i nodeFloats = _mm_set_epi32(0, 0, -1, -1); // the second 16 bytes: two floats, the link
        for (int i = 0; i < 4; ++i) {
            __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
            if constexpr (F != FloatWords::None) {
                __m128i negZero = _mm_cmpeq_epi32(w, sign);
                if constexpr (F == FloatWords::Node)
                    if (i & 1) negZero = _mm_and_si128(negZero, nodeFloats);
                w = _mm_andnot_si128(negZero, w);
            }
            const __m128i dk =
                _mm_xor_si128(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keySecret.k + 2 * (s + i))));
            acc_[i] = _mm_add_epi64(acc_[i], _mm_mul_epu32(dk, _mm_srli_epi64(dk, 32)));
            acc_[i] = _mm_add_epi64(acc_[i], _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 3, 2)));
        }
    }

    void scramble() {
        const __m128i prime = _mm_set1_epi32(std::int32_t(0x9E3779B1u));
        for (int i = 0; i < 4; ++i) {
            __m128i a = _mm_xor_si128(acc_[i], _mm_srli_epi64(acc_[i], 47));
            a = _mm_xor_si128(a, secret(40 + 2 * i));
            const __m128i lo = _mm_mul_epu32(a, prime);
            const __m128i hi = _mm_mul_epu32(_mm_srli_epi64(a, 32), prime);
            acc_[i] = _mm_add_epi64(lo, _mm_slli_epi64(hi, 32));
        }
    }
};

std::uint64_t keyElementBytes(float*, const unsigned char* bytes, std::size_t num) {
    return KeyHash<FloatWords::All>().run(bytes, num * 4);
}

std::uint64_t keyElementBytes(unsigned*, const unsigned char* bytes, std::size_t num) {
    return KeyHash<FloatWords::None>().run(bytes, num * 4);
}

std::uint64_t keyElementBytes(Kest::VCD::AABB*, const unsigned char* bytes, std::size_t num) {
    return KeyHash<FloatWords::Node>().run(bytes, num * 32);
}

#else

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

#endif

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

#if defined(__SSE2__)
__m128 loadFloats(const unsigned char* bytes) {
    return _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}
#endif

/// The same comparison against elements given as their bytes.
template <class T>
bool isEqualBytes(const std::vector<T>& a, const unsigned char* bytes, std::size_t num) {
    if (a.size() != num) return false;
    if constexpr (std::is_same_v<T, unsigned>) {
        return num == 0 || std::memcmp(a.data(), bytes, num * sizeof(T)) == 0;
#if defined(__SSE2__)
    } else if constexpr (std::is_same_v<T, float>) {
        // Sixteen floats a step, compared as numbers.
        std::size_t i = 0;
        for (; i + 16 <= num; i += 16) {
            __m128 same = _mm_cmpeq_ps(_mm_loadu_ps(a.data() + i), loadFloats(bytes + i * 4));
            for (std::size_t k = 4; k < 16; k += 4)
                same = _mm_and_ps(same, _mm_cmpeq_ps(_mm_loadu_ps(a.data() + i + k), loadFloats(bytes + (i + k) * 4)));
            if (_mm_movemask_ps(same) != 0xF) return false;
        }
        for (; i < num; ++i) {
            float x;
            std::memcpy(&x, bytes + i * 4, 4);
            if (!(a[i] == x)) return false;
        }
        return true;
#endif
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
