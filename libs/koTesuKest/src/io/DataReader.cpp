// Data files: the reader. It reads every block first, then fills the
// objects that name them, in one pass over the project's lists.
#include <koTesuKest/io/Data.h>

#include "DataInput.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>

#include <koUtil/Binary.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Progress.h>
#include <koUtil/Uuid.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <type_traits>

namespace Ko::Tesu::Kest {

namespace Data {

namespace {

using detail::FileInput;
using detail::Input;
using detail::StreamInput;

template <class T>
struct NoInitAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

using Payload = std::vector<unsigned char, NoInitAllocator<unsigned char>>;

/// The kinds of buffer a block is decoded into; other uses of a block.
enum Kind : unsigned { KindFloats, KindIndices, KindAABBs, KindMatrix, KindOther };

/// One block as read. A block that becomes vertices or indices, and nothing
/// else, is made a buffer of the pool while its bytes are still in the
/// cache: it is then in `floats` or `indices`, without a payload.
/// The collision matrix's block is read straight into the matrices when the
/// input can read at a position: until then only its place is known.
struct Block {
    std::uint64_t count = 0;
    Payload payload;
    std::optional<std::uint64_t> later; // the payload's offset in the input
    std::uint64_t laterSize = 0;
    BufferT<float> floats;
    BufferT<unsigned> indices;
};

/// Where the reader takes its bytes from.
class UnknownProgress {
public:
    explicit UnknownProgress(Progress& progress) : progress_(progress), was_(progress.isUnknown()) {
        progress_.setUnknown(true);
    }
    ~UnknownProgress() {
        try {
            progress_.setUnknown(was_);
        } catch (...) {}
    }
    UnknownProgress(const UnknownProgress&) = delete;
    UnknownProgress& operator=(const UnknownProgress&) = delete;
    void report() { progress_.update(); }

private:
    Progress& progress_;
    bool was_;
};

class Reader {
public:
    Reader(Input& input, const std::string& name, bool compr, Project& project, ErrorManager& errorManager,
           Progress& progress, const FilePath* filter)
        : input_(input),
          name_(name),
          compr_(compr),
          project_(project),
          errorManager_(errorManager),
          progress_(progress),
          filter_(filter) {}

    void run() {
        unsigned char header[32];
        input_.read(header, sizeof header);
        readBlocks();
        for (std::uint64_t i = 0; i < project_.bodyProtos.getNum(); ++i) {
            RefT<BodyProto> proto = project_.bodyProtos.get(i);
            if (!proto || (filter_ && proto->dataFilePath.get().get() != filter_)) continue;
            fill(*proto);
        }
        progress_.report();
        for (std::uint64_t i = 0; i < project_.textures.getNum(); ++i) {
            RefT<Texture> texture = project_.textures.get(i);
            if (!texture || (filter_ && texture->dataFilePath.get().get() != filter_)) continue;
            fill(*texture);
        }
        if (filter_ && project_.vcdMatDataFilePath.get().get() != filter_) return;
        if (Block* b = find(project_.vcdMat.get())) readVCDMat(*b);
    }

private:
    Input& input_;
    const std::string& name_;
    bool compr_;
    Project& project_;
    ErrorManager& errorManager_;
    UnknownProgress progress_;
    const FilePath* filter_;
    std::vector<Block> blocks_;

    // The announced size is trusted only as far as the input is known to
    // hold it; otherwise the payload grows with what really arrives, so a
    // corrupt head cannot make us reserve more than the file holds.
    void readPayload(Payload& payload, std::uint64_t size) {
        if (const std::optional<std::uint64_t> left = input_.getLeft()) {
            if (size > *left) throw ErrorLoadFile(name_);
            payload.resize(size);
            input_.read(payload.data(), size);
            return;
        }
        constexpr std::uint64_t Chunk = std::uint64_t(1) << 20;
        while (payload.size() < size) {
            std::uint64_t at = payload.size();
            std::uint64_t step = std::min(Chunk, size - at);
            payload.resize(at + step);
            input_.read(payload.data() + at, step);
        }
    }

    // A payload made a buffer leaves its memory to the next block: the
    // blocks are read into the same cached bytes.
    void readBlocks() {
        const std::vector<Wanted> wanted = wantedKinds();
        auto nextWanted = wanted.begin();
        Payload scratch;
        for (;;) {
            unsigned char head[8];
            input_.read(head, sizeof head);
            std::uint32_t n = 0, s = 0;
            std::memcpy(&n, head, 4);
            std::memcpy(&s, head + 4, 4);
            if (n == 0 && s == 0) break;
            Block block;
            block.count = n;
            const std::uint64_t size = compr_ ? std::uint64_t(s) : std::uint64_t(n) * s;
            // Blocks arrive in number order, as the list is sorted.
            while (nextWanted != wanted.end() && nextWanted->number < blocks_.size()) ++nextWanted;
            const unsigned kinds =
                nextWanted != wanted.end() && nextWanted->number == blocks_.size() ? nextWanted->kinds : 0;
            if (kinds == 1u << KindMatrix && input_.canReadAt()) {
                block.later = input_.skip(size);
                block.laterSize = size;
                blocks_.push_back(std::move(block));
                progress_.report();
                continue;
            }
            scratch.clear();
            readPayload(scratch, size);
            bool made = false;
            if (kinds == 1u << KindFloats)
                made = makeBuffer(block.count, scratch, block.floats);
            else if (kinds == 1u << KindIndices)
                made = makeBuffer(block.count, scratch, block.indices);
            if (!made) block.payload = std::move(scratch);
            blocks_.push_back(std::move(block));
            progress_.report();
        }
    }

    /// The buffer of the first `count` elements of `bytes`, unless they do
    /// not fit (which fails when the block is decoded).
    template <class T>
    static bool makeBuffer(std::uint64_t count, const Payload& bytes, BufferT<T>& buffer) {
        if (count > bytes.size() / sizeof(T)) return false;
        buffer = fixedBuffer<T>(count, bytes);
        return true;
    }

    /// The uses that the filling will make of one block (a bit per kind).
    struct Wanted {
        std::uint64_t number;
        unsigned kinds;
    };

    /// The blocks that objects name, each once, by ascending number. Its
    /// size follows the objects, not the numbers they name.
    std::vector<Wanted> wantedKinds() {
        std::vector<Wanted> wanted;
        auto want = [&](int number, Kind kind) {
            if (number >= 0) wanted.push_back({std::uint64_t(number), 1u << kind});
        };
        for (std::uint64_t i = 0; i < project_.bodyProtos.getNum(); ++i) {
            RefT<BodyProto> proto = project_.bodyProtos.get(i);
            if (!proto || (filter_ && proto->dataFilePath.get().get() != filter_)) continue;
            const Kind indices = compr_ ? KindOther : KindIndices;
            std::uint64_t numVtcs = std::min<std::uint64_t>(proto->vtcs.getNum(), Vertex::NumTypes);
            for (std::uint64_t t = 0; t < numVtcs; ++t) want(proto->vtcs.get(t), KindFloats);
            for (const MFieldRefDblLinkT<GPrim>* list : {&proto->points, &proto->lines, &proto->tris})
                for (std::uint64_t k = 0; k < list->getNum(); ++k)
                    if (RefT<GPrim> prim = list->get(k)) want(prim->data.get(), indices);
            want(proto->aabbs.get(), KindAABBs);
            want(proto->triIndices.get(), indices);
        }
        for (std::uint64_t i = 0; i < project_.textures.getNum(); ++i)
            if (RefT<Texture> texture = project_.textures.get(i)) want(texture->img.get(), KindOther);
        want(project_.vcdMat.get(), KindMatrix);
        std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) { return a.number < b.number; });
        std::vector<Wanted> merged;
        for (const Wanted& w : wanted) {
            if (!merged.empty() && merged.back().number == w.number)
                merged.back().kinds |= w.kinds;
            else
                merged.push_back(w);
        }
        return merged;
    }

    Block* find(int number) {
        std::uint32_t k = std::uint32_t(number);
        return k < blocks_.size() ? &blocks_[k] : nullptr;
    }

    // A payload that cannot hold `count` elements of `size` bytes fails at
    // the first element that does not fit, before anything is allocated.
    static void checkFixed(const Block& b, std::uint64_t size) {
        if (b.count > b.payload.size() / size) throw ErrorBinaryDecode(b.payload.size() / size * size);
    }

    // Contents that the pool has already are taken from it without a copy.
    // Stored little-endian, as the machine holds them.
    template <class T>
    static BufferT<T> fixedBuffer(std::uint64_t count, const Payload& bytes) {
        const std::uint64_t key = BufferT<T>::keyOf(bytes.data(), std::size_t(count));
        if (BufferT<T> found = BufferT<T>::find(key, bytes.data(), std::size_t(count))) return found;
        std::vector<T> v(count);
        if (count) std::memcpy(v.data(), bytes.data(), count * sizeof(T));
        return BufferT<T>(std::move(v), key);
    }

    template <class T>
    static BufferT<T> fixedBuffer(const Block& b) {
        if constexpr (std::is_same_v<T, float>) {
            if (b.floats) return b.floats;
        } else if constexpr (std::is_same_v<T, unsigned>) {
            if (b.indices) return b.indices;
        }
        checkFixed(b, sizeof(T));
        return fixedBuffer<T>(b.count, b.payload);
    }

    static BufferT<float> decodeFloats(const Block& b) { return fixedBuffer<float>(b); }

    BufferT<unsigned> decodeIndices(const Block& b) const {
        static_assert(sizeof(unsigned) == 4);
        if (!compr_) return fixedBuffer<unsigned>(b);
        // Every varint takes at least one byte.
        if (b.count > b.payload.size()) throw ErrorBinaryDecode(b.payload.size());
        // The codec reads from its own byte vector; the compact form is for
        // data embedded in streams, not for the large files.
        const std::vector<unsigned char> bytes(b.payload.begin(), b.payload.end());
        std::vector<unsigned> v(b.count);
        std::uint64_t at = 0;
        for (std::uint64_t i = 0; i < b.count; ++i) {
            std::uint32_t x = 0;
            at = Binary::decodeCompr(bytes, at, x);
            v[i] = x;
        }
        return BufferT<unsigned>(std::move(v));
    }

    // Inner nodes must point forward to a pair of nodes inside the tree, so
    // a walk of a loaded tree always ends.
    static BufferT<VCD::AABB> decodeAABBs(const Block& b) {
        static_assert(sizeof(VCD::AABB) == 32 && offsetof(VCD::AABB, extent) == 12 && offsetof(VCD::AABB, link) == 24);
        checkFixed(b, sizeof(VCD::AABB));
        for (std::uint64_t i = 0; i < b.count; ++i) {
            std::uint64_t link = 0;
            std::memcpy(&link, b.payload.data() + i * 32 + 24, 8);
            if (!(link & VCD::AABB::LeafBit) && (link <= i || link >= b.count - 1))
                throw ErrorBinaryDecode(i * 32 + 24);
        }
        return fixedBuffer<VCD::AABB>(b);
    }

    void fill(BodyProto& proto) {
        progress_.report();
        std::string uuid = proto.uuidGeo.get();
        if (uuid.empty()) uuid = newUUID();
        BodyProto::GeoManager manager(proto, uuid);
        std::uint64_t numVtcs = std::min<std::uint64_t>(proto.vtcs.getNum(), Vertex::NumTypes);
        for (std::uint64_t t = 0; t < numVtcs; ++t) {
            if (Block* b = find(proto.vtcs.get(t))) {
                manager.getVtxBuffer(unsigned(t)) = decodeFloats(*b);
                progress_.report();
            }
        }
        const MFieldRefDblLinkT<GPrim>* lists[3] = {&proto.points, &proto.lines, &proto.tris};
        for (unsigned p = 0; p < 3; ++p) {
            for (std::uint64_t i = 0; i < lists[p]->getNum(); ++i) {
                RefT<GPrim> prim = lists[p]->get(i);
                if (!prim) continue;
                Block* b = find(prim->data.get());
                // A type outside the eight vertex layouts addresses no buffer.
                int type = prim->type.get();
                if (!b || type < 0 || std::uint32_t(type) >= Vertex::NumTypes) continue;
                manager.getIndexBuffers(p)[Vertex::Type(type)][RefT<GState>(prim->gState.get().get())] =
                    decodeIndices(*b);
            }
            progress_.report();
        }
        if (Block* b = find(proto.aabbs.get())) manager.setAABBBuffer(decodeAABBs(*b));
        if (Block* b = find(proto.triIndices.get())) manager.setVCDTriIndexBuffer(decodeIndices(*b));
        manager.commit();
    }

    void fill(Texture& texture) {
        Block* b = find(texture.img.get());
        if (!b) return;
        Payload payload = std::move(b->payload);
        b->payload.clear();
        if (payload.size() < 8) throw ErrorBinaryDecode(payload.size());
        std::uint16_t align = 0, width = 0, height = 0;
        std::memcpy(&align, payload.data(), 2);
        unsigned order = payload[2];
        unsigned comps = payload[3];
        std::memcpy(&width, payload.data() + 4, 2);
        std::memcpy(&height, payload.data() + 6, 2);
        Image::Object img(1, Image::ScanlineOrder::TopDown);
        if (std::uint64_t(width) * height * align != 0) {
            if (order > 1) throw ErrorBinaryDecode(2);
            if (comps < 1 || comps > 4) throw ErrorBinaryDecode(3);
            auto type = static_cast<Image::Components>(comps);
            std::uint64_t size = Image::Object::makeSize(width, height, type, align);
            if (payload.size() - 8 < size) throw ErrorBinaryDecode(payload.size());
            img.set(static_cast<Image::ScanlineOrder>(order), align, width, height, type, payload.data() + 8);
        }
        payload = Payload();
        texture.setImage(img);
        if (texture.uuidImg.get().empty() && img.getSize()) texture.uuidImg.set(newUUID());
    }

    void readVCDMat(Block& block) {
        const MatrixT<bool>& cur = project_.getVCDMatrix();
        const MatrixT<bool>& lib = project_.getLibVCDMatrix();
        const std::uint64_t size = block.later ? block.laterSize : std::uint64_t(block.payload.size());
        std::uint64_t b = size * 8;
        std::uint64_t n = cur.getNumRows();
        std::uint64_t c = std::uint64_t(cur.getWords().size()) * 64;
        enum { Two, One, Lower } layout;
        if (b >= 2 * c)
            layout = Two;
        else if (b >= c)
            layout = One;
        else if (b >= n * (n + 1) / 2)
            layout = Lower;
        else {
            errorManager_.add(ErrorFile(name_, getLocText(_ErrorWrongVCDMatrixSize)));
            return;
        }
        if (n == 0) return;
        // The stored words are the matrix's own (square over the bodies,
        // row-major, little-endian): taken whole, not bit by bit.
        const bool whole = layout != Lower && cur.getNumColumns() == n;
        if (block.later && !whole) {
            block.payload.resize(size);
            input_.readAt(*block.later, block.payload.data(), size);
            block.later.reset();
        }
        // Whole words from the payload, or read from the input into place.
        auto setWords = [&](std::uint64_t offset, bool toLib, VCDMatrixManager& manager) {
            if (!block.later) {
                manager.setAllBits(block.payload.data() + offset, toLib);
                return;
            }
            manager.readAllBits(
                [&](unsigned char* dest, std::size_t bytes) { input_.readAt(*block.later + offset, dest, bytes); },
                toLib);
        };
        auto bit = [&](std::uint64_t k) { return ((block.payload[k / 8] >> (k % 8)) & 1u) != 0; };
        VCDMatrixManager manager(project_);
        std::uint64_t k = 0;
        if (layout == Lower) {
            for (std::uint64_t i = 0; i < n; ++i)
                for (std::uint64_t j = 0; j <= i; ++j, ++k) {
                    manager.set(i, j, bit(k));
                    manager.set(j, i, bit(k));
                }
        } else {
            if (whole) {
                setWords(0, false, manager);
            } else {
                for (std::uint64_t r = 0; r < n; ++r)
                    for (std::uint64_t q = 0; q < n; ++q, ++k) manager.set(r, q, bit(k));
            }
            // The library matrix is read only when it has the current one's
            // shape; otherwise its bits would not fit the payload's layout.
            if (layout == Two && lib.getNumRows() == n && lib.getNumColumns() == cur.getNumColumns()) {
                if (whole) {
                    setWords(cur.getWords().size() * 8, true, manager);
                } else {
                    k = (n * n + 63) / 64 * 64;
                    for (std::uint64_t r = 0; r < n; ++r)
                        for (std::uint64_t q = 0; q < n; ++q, ++k) manager.setLib(r, q, bit(k));
                }
            }
        }
        manager.commit();
    }
};

void readFile(Project& project, const std::string& path, ErrorManager& errorManager, Progress& progress,
              const FilePath* filter, const std::function<void(const Ko::FileStamp&)>& opened) {
    FileInput input(path);
    if (opened) opened(input.getStamp());
    Reader(input, path, false, project, errorManager, progress, filter).run();
}

} // namespace

} // namespace Data

void loadData(Project& project, const std::string& path, ErrorManager& errorManager, Progress& progress,
              const std::function<void(const Ko::FileStamp&)>& opened) {
    Data::readFile(project, path, errorManager, progress, nullptr, opened);
}

void loadData(Project& project, const RefT<FilePath>& filePath, ErrorManager& errorManager, Progress& progress) {
    Data::readFile(project, filePath->absFilePath.get(), errorManager, progress, filePath.get(), {});
}

void loadData(Project& project, std::istream& is, const std::string& name, bool compr, ErrorManager& errorManager,
              Progress& progress) {
    try {
        Data::StreamInput input(is, name);
        Data::Reader(input, name, compr, project, errorManager, progress, nullptr).run();
    } catch (const std::ios_base::failure&) {
        throw ErrorLoadFile(name);
    }
}
} // namespace Ko::Tesu::Kest
