// Data files: writer, block records and reader.
#include <koTesuKest/io/Data.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>

#include <koUtil/Binary.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/Uuid.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <istream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace Ko::Tesu::Kest {

const char dataFileHeader[32] = "Ko::Tesu::data V1.0\n";
const char* const dataFileMagicCode = "Ko::Tesu::data";
const char* const _ErrorWrongVCDMatrixSize =
    "[Ko::Tesu::Kest::ErrorWrongVCDMatrixSize]Volume Collision Detection matrix size does not match number of "
    "bodies!\n(Due to this, VCD matrix is ignored.)";

namespace Data {

namespace {

using Bytes = std::vector<unsigned char>;

class Writer {
public:
    Writer(std::ostream& os, std::uint32_t flags, const std::string& name, const Project& project, Blocks& blocks,
           ErrorManager& errorManager, Progress& progress)
        : os_(os),
          flags_(flags),
          compr_(flags & FlagCompr),
          name_(name),
          project_(project),
          blocks_(blocks),
          errorManager_(errorManager),
          progress_(progress) {}

    void run() {
        estimate();
        os_.write(dataFileHeader, sizeof dataFileHeader);
        bool skip = flags_ & FlagSkipStored;
        for (std::uint64_t i = 0; i < project_.bodyProtos.getNum(); ++i) {
            RefT<BodyProto> proto = project_.bodyProtos.get(i);
            if (!proto || (skip && proto->dataFilePath.get())) continue;
            writeBodyProto(*proto);
        }
        for (std::uint64_t i = 0; i < project_.textures.getNum(); ++i) {
            RefT<Texture> texture = project_.textures.get(i);
            if (!texture || (skip && texture->dataFilePath.get())) continue;
            if (flags_ & FlagTextures) {
                const int block = writeImage(texture->getImage());
                if (block >= 0) blocks_.textures[PtrT<Texture>(texture.get())] = block;
                report();
            }
        }
        if ((flags_ & FlagVCDMat) && !(skip && project_.vcdMatDataFilePath.get())) blocks_.vcdMat = writeVCDMat();
        writeHead(0, 0);
    }

private:
    std::ostream& os_;
    std::uint32_t flags_;
    bool compr_;
    const std::string& name_;
    const Project& project_;
    Blocks& blocks_;
    ErrorManager& errorManager_;
    Progress& progress_;
    std::uint64_t written_ = 0;
    std::uint64_t estimated_ = 0;
    Bytes buf_;

    void estimate() {
        for (std::uint64_t i = 0; i < project_.bodyProtos.getNum(); ++i) {
            RefT<BodyProto> proto = project_.bodyProtos.get(i);
            if (!proto) continue;
            if (flags_ & FlagGeo) {
                for (const BufferT<float>& b : proto->getVtxBuffers())
                    if (b && !b.get().empty()) ++estimated_;
                for (const BodyProto::IndexBuffers& map : proto->getIndexBuffers())
                    for (const auto& [type, buffers] : map) estimated_ += buffers.size();
            }
            if (flags_ & FlagVCDGeo) estimated_ += 2;
        }
        if (flags_ & FlagTextures) estimated_ += project_.textures.getNum();
        if (flags_ & FlagVCDMat) ++estimated_;
    }

    void report() {
        // The estimate never undercounts, but a file of nothing has none.
        progress_.update(estimated_ ? std::min(1.0, double(written_) / double(estimated_)) : 1.0);
    }

    void writeHead(std::uint32_t n, std::uint32_t s) {
        buf_.clear();
        Binary::encode(buf_, n);
        Binary::encode(buf_, s);
        os_.write(reinterpret_cast<const char*>(buf_.data()), std::streamsize(buf_.size()));
    }

    /// One piece of a payload.
    struct Part {
        const void* data;
        std::uint64_t size;
    };

    /// Whether `value` fits a field of the file whose largest value is
    /// `limit`; what does not fit is reported and not written.
    bool fits(std::uint64_t value, std::uint64_t limit) {
        if (value <= limit) return true;
        errorManager_.add(ErrorSaveFile(name_, ErrorOutOfRange(value, 0, limit).text));
        return false;
    }

    // Values are stored little-endian, as the machine holds them: a payload
    // is written from the buffers themselves, without a copy. A block whose
    // count or size the head cannot hold, or that would get a number beyond
    // the model's block numbers, is left out (-1).
    int writeBlock(std::uint64_t n, std::uint32_t elemSize, std::initializer_list<Part> parts) {
        constexpr std::uint64_t HeadLimit = std::numeric_limits<std::uint32_t>::max();
        std::uint64_t size = 0;
        for (const Part& part : parts) size += part.size;
        if (!fits(n, HeadLimit) || !fits(size, HeadLimit) ||
            !fits(written_, std::uint64_t(std::numeric_limits<int>::max())))
            return -1;
        writeHead(std::uint32_t(n), compr_ ? std::uint32_t(size) : elemSize);
        for (const Part& part : parts)
            if (part.size) os_.write(static_cast<const char*>(part.data), std::streamsize(part.size));
        return int(written_++);
    }

    int writeVtx(const BufferT<float>& b) {
        if (!b || b.get().empty()) return -1;
        return writeBlock(b.get().size(), 4, {{b.get().data(), b.get().size() * 4}});
    }

    int writeIndices(const BufferT<unsigned>& b) {
        static_assert(sizeof(unsigned) == 4);
        if (!b || b.get().empty()) return -1;
        if (!compr_) return writeBlock(b.get().size(), 4, {{b.get().data(), b.get().size() * 4}});
        Bytes payload;
        payload.reserve(b.get().size() * 2);
        for (unsigned v : b.get()) Binary::encodeCompr(payload, std::uint32_t(v));
        return writeBlock(b.get().size(), 4, {{payload.data(), payload.size()}});
    }

    int writeAABBs(const BufferT<VCD::AABB>& b) {
        static_assert(sizeof(VCD::AABB) == 32 && offsetof(VCD::AABB, extent) == 12 && offsetof(VCD::AABB, link) == 24);
        if (!b || b.get().empty()) return -1;
        return writeBlock(b.get().size(), 32, {{b.get().data(), b.get().size() * 32}});
    }

    int writeImage(const Image::Object& img) {
        constexpr std::uint64_t SideLimit = std::numeric_limits<std::uint16_t>::max();
        if (!fits(img.getWidth(), SideLimit) || !fits(img.getHeight(), SideLimit) ||
            !fits(img.getRowAlignment(), SideLimit))
            return -1;
        Bytes header;
        Binary::encode(header, std::uint16_t(img.getRowAlignment()));
        header.push_back(static_cast<unsigned char>(img.getScanlineOrder()));
        header.push_back(static_cast<unsigned char>(img.getType()));
        Binary::encode(header, std::uint16_t(img.getWidth()));
        Binary::encode(header, std::uint16_t(img.getHeight()));
        return writeBlock(header.size() + img.getSize(), 1,
                          {{header.data(), header.size()}, {img.getData(), img.getSize()}});
    }

    int writeVCDMat() {
        const auto& w1 = project_.getVCDMatrix().getWords();
        const auto& w2 = project_.getLibVCDMatrix().getWords();
        if (w1.empty() && w2.empty()) return -1;
        return writeBlock(w1.size() + w2.size(), 8, {{w1.data(), w1.size() * 8}, {w2.data(), w2.size() * 8}});
    }

    void writeBodyProto(const BodyProto& proto) {
        BodyProtoBlocks& e = blocks_.bodyProtos[PtrT<BodyProto>(const_cast<BodyProto*>(&proto))];
        if (flags_ & FlagGeo) {
            for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t) e.vtcs.push_back(writeVtx(proto.getVtxBuffer(t)));
            report();
            std::vector<RefT<GPrim>>* lists[3] = {&e.points, &e.lines, &e.tris};
            for (unsigned p = 0; p < 3; ++p) {
                for (const auto& [type, buffers] : proto.getIndexBuffers(p)) {
                    for (const auto& [gState, buffer] : buffers) {
                        int block = writeIndices(buffer);
                        lists[p]->push_back(RefT<GPrim>(new GPrim(int(type), PtrT<GState>(gState.get()), block)));
                    }
                    report();
                }
            }
        }
        if (flags_ & FlagVCDGeo) {
            e.aabbs = writeAABBs(proto.getAABBBuffer());
            report();
            e.triIndices = writeIndices(proto.getVCDTriIndexBuffer());
            report();
        }
    }
};

/// Leaves the bytes of a resized payload uninitialised: they are read over
/// at once.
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
class Input {
public:
    virtual ~Input() = default;
    /// Exactly `size` bytes or ErrorLoadFile.
    virtual void read(unsigned char* dest, std::uint64_t size) = 0;
    /// The bytes still to come, when known.
    virtual std::optional<std::uint64_t> getLeft() const { return std::nullopt; }
    /// Whether skip and readAt work.
    virtual bool canReadAt() const { return false; }
    /// Passes over `size` bytes (ErrorLoadFile when there are fewer), to be
    /// read later at the offset returned.
    virtual std::uint64_t skip(std::uint64_t /*size*/) { throw std::logic_error("Input::skip"); }
    /// Exactly `size` bytes from `offset` or ErrorLoadFile.
    virtual void readAt(std::uint64_t /*offset*/, unsigned char* /*dest*/, std::uint64_t /*size*/) {
        throw std::logic_error("Input::readAt");
    }
};

class StreamInput : public Input {
public:
    StreamInput(std::istream& is, const std::string& name) : is_(is), name_(name) {}
    void read(unsigned char* dest, std::uint64_t size) override {
        is_.read(reinterpret_cast<char*>(dest), std::streamsize(size));
        if (std::uint64_t(is_.gcount()) != size) throw ErrorLoadFile(name_);
    }

private:
    std::istream& is_;
    const std::string& name_;
};

/// A file read with few system calls: small reads come from a buffer, large
/// ones go straight to their destination.
class FileInput : public Input {
public:
    explicit FileInput(const std::string& path) : path_(path) {
        errno = 0;
        // Not blocking: a project may name a pipe, which would wait for a
        // writer; only a regular file is read.
        fd_ = ::open(getLocFilePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) {
            if (errno) throw ErrorOpenFile(path, CheckErrNo);
            throw ErrorOpenFile(path);
        }
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            throw ErrorOpenFile(path);
        }
        left_ = std::uint64_t(st.st_size);
    }
    ~FileInput() override { ::close(fd_); }
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    void read(unsigned char* dest, std::uint64_t size) override {
        // An empty block's payload has no memory yet: `dest` may be null.
        if (size == 0) return;
        if (size > left_) throw ErrorLoadFile(path_);
        left_ -= size;
        pos_ += size;
        if (const std::uint64_t buffered = std::min<std::uint64_t>(size, end_ - at_)) {
            std::memcpy(dest, buffer_.get() + at_, buffered);
            at_ += buffered;
            dest += buffered;
            size -= buffered;
            if (size == 0) return;
        }
        if (size >= BufferSize / 2) {
            readAll(dest, size);
            return;
        }
        if (!buffer_) buffer_.reset(new unsigned char[BufferSize]);
        const std::uint64_t fill = std::min<std::uint64_t>(BufferSize, size + left_);
        readAll(buffer_.get(), fill);
        std::memcpy(dest, buffer_.get(), size);
        at_ = size;
        end_ = fill;
    }
    std::optional<std::uint64_t> getLeft() const override { return left_; }
    bool canReadAt() const override { return true; }

    std::uint64_t skip(std::uint64_t size) override {
        if (size > left_) throw ErrorLoadFile(path_);
        const std::uint64_t offset = pos_;
        left_ -= size;
        pos_ += size;
        const std::uint64_t buffered = std::min<std::uint64_t>(size, end_ - at_);
        at_ += buffered;
        if (size > buffered && ::lseek(fd_, off_t(size - buffered), SEEK_CUR) < 0) throw ErrorLoadFile(path_);
        return offset;
    }

    void readAt(std::uint64_t offset, unsigned char* dest, std::uint64_t size) override {
        while (size) {
            const ssize_t n = ::pread(fd_, dest, std::size_t(std::min<std::uint64_t>(size, 1u << 30)), off_t(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw ErrorLoadFile(path_); // the file changed under us
            dest += n;
            offset += std::uint64_t(n);
            size -= std::uint64_t(n);
        }
    }

private:
    static constexpr std::uint64_t BufferSize = std::uint64_t(1) << 16;

    void readAll(unsigned char* dest, std::uint64_t size) {
        while (size) {
            const ssize_t n = ::read(fd_, dest, std::size_t(std::min<std::uint64_t>(size, 1u << 30)));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw ErrorLoadFile(path_); // the file changed under us
            dest += n;
            size -= std::uint64_t(n);
        }
    }

    const std::string& path_;
    int fd_ = -1;
    std::uint64_t left_ = 0;
    std::uint64_t pos_ = 0; // of the next byte read
    std::unique_ptr<unsigned char[]> buffer_;
    std::uint64_t at_ = 0, end_ = 0;
};

/// Sets the progress to "unknown" for the read and restores it after.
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
            errorManager_.add(ErrorFile(name_, _ErrorWrongVCDMatrixSize));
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
              const FilePath* filter) {
    FileInput input(path);
    Reader(input, path, false, project, errorManager, progress, filter).run();
}

} // namespace

void BodyProtoBlocks::apply(BodyProto& proto, std::uint32_t flags) const {
    if (flags & FlagGeo) {
        proto.vtcs.set(vtcs);
        MFieldRefDblLinkT<GPrim>* fields[3] = {&proto.points, &proto.lines, &proto.tris};
        const std::vector<RefT<GPrim>>* lists[3] = {&points, &lines, &tris};
        for (unsigned p = 0; p < 3; ++p) {
            fields[p]->clear();
            for (const RefT<GPrim>& prim : *lists[p]) fields[p]->add(prim);
        }
    }
    if (flags & FlagVCDGeo) {
        proto.aabbs.set(aabbs);
        proto.triIndices.set(triIndices);
    }
}

void Blocks::apply(Project& project, std::uint32_t flags) const {
    std::uint64_t numFiles = project.dataFilePaths.getNum();
    if (!numFiles) return;
    RefT<FilePath> file = project.dataFilePaths.get(numFiles - 1);
    if (flags & (FlagGeo | FlagVCDGeo)) {
        for (std::uint64_t i = 0; i < project.bodyProtos.getNum(); ++i) {
            RefT<BodyProto> proto = project.bodyProtos.get(i);
            if (!proto) continue;
            auto it = bodyProtos.find(PtrT<BodyProto>(proto.get()));
            if (it == bodyProtos.end()) continue;
            it->second.apply(*proto, flags);
            proto->dataFilePath.set(PtrT<FilePath>(file.get()));
            proto->connectSigGeoHandler();
        }
    }
    if (flags & FlagTextures) {
        for (std::uint64_t i = 0; i < project.textures.getNum(); ++i) {
            RefT<Texture> texture = project.textures.get(i);
            if (!texture) continue;
            auto it = textures.find(PtrT<Texture>(texture.get()));
            if (it == textures.end()) continue;
            texture->img.set(it->second);
            texture->dataFilePath.set(PtrT<FilePath>(file.get()));
            texture->connectSigImgHandler();
        }
    }
    if ((flags & FlagVCDMat) && vcdMat != -1) {
        project.vcdMat.set(vcdMat);
        project.vcdMatDataFilePath.set(PtrT<FilePath>(file.get()));
    }
}

void save(const Project& project, std::ostream& os, const std::string& name, std::uint32_t flags, Blocks& blocks,
          ErrorManager& errorManager, Progress& progress) {
    Writer(os, flags, name, project, blocks, errorManager, progress).run();
}

} // namespace Data

void loadData(Project& project, const std::string& path, ErrorManager& errorManager, Progress& progress) {
    Data::readFile(project, path, errorManager, progress, nullptr);
}

void loadData(Project& project, const RefT<FilePath>& filePath, ErrorManager& errorManager, Progress& progress) {
    Data::readFile(project, filePath->absFilePath.get(), errorManager, progress, filePath.get());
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
