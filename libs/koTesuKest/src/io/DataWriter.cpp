// Data files: the writer. Blocks are written straight from the buffers, in
// the order of the project's lists.
#include <koTesuKest/io/Data.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>

#include <koUtil/Binary.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Progress.h>

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <ostream>

namespace Ko::Tesu::Kest::Data {

namespace {

using Bytes = std::vector<unsigned char>;

// Turns a project's buffers into one stream of numbered blocks. run() counts the expected blocks,
// writes the file header, then the bodies, the textures and the collision matrix, and closes with
// an empty head. The write functions for each kind of data prepare a payload and pass it to
// writeBlock, whose result is the block's number, or -1 when nothing was written. Those numbers
// are collected in `blocks_`; the stream itself doesn't say which object a block belongs to, so a
// reader depends on them.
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
                // Block 0 is a valid number, so only negative results are left out; such a texture
                // gets no entry.
                if (block >= 0) blocks_.textures[PtrT<Texture>(texture.get())] = block;
                report();
            }
        }
        // When the matrix is not due, `vcdMat` keeps the value the caller gave it.
        if ((flags_ & FlagVCDMat) && !(skip && project_.vcdMatDataFilePath.get())) blocks_.vcdMat = writeVCDMat();
        // A head of two zeros ends the file: the reader loops over blocks until it meets one.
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
    // Blocks written so far, and thereby the number of the next one. The reader counts the same
    // way, so it may grow only when a block really goes out.
    std::uint64_t written_ = 0;
    std::uint64_t estimated_ = 0;
    // Scratch space of writeHead, which clears it. A payload must not live here, as its head is
    // written first.
    Bytes buf_;

    // Gives an upper bound: objects that run() skips, null textures and empty index buffers are
    // counted too, so progress may end below 1.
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
        // Borrowed, not owned: the memory must stay valid until writeBlock returns.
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
        // All checks come before the first byte, so a refused block leaves no trace in the stream
        // and uses up no number.
        constexpr std::uint64_t HeadLimit = std::numeric_limits<std::uint32_t>::max();
        std::uint64_t size = 0;
        for (const Part& part : parts) size += part.size;
        if (!fits(n, HeadLimit) || !fits(size, HeadLimit) ||
            !fits(written_, std::uint64_t(std::numeric_limits<int>::max())))
            return -1;
        // The second field is the payload's byte size in the compact form, otherwise the element
        // size, which the reader multiplies by the count. 100 floats give (100, 4) and 400 bytes,
        // so without compression `n * elemSize` must equal the sum of the parts.
        writeHead(std::uint32_t(n), compr_ ? std::uint32_t(size) : elemSize);
        for (const Part& part : parts)
            if (part.size) os_.write(static_cast<const char*>(part.data), std::streamsize(part.size));
        return int(written_++);
    }

    int writeVtx(const BufferT<float>& b) {
        // An empty buffer gets no block. In the compact form its head would be (0, 0), which ends
        // the file.
        if (!b || b.get().empty()) return -1;
        return writeBlock(b.get().size(), 4, {{b.get().data(), b.get().size() * 4}});
    }

    int writeIndices(const BufferT<unsigned>& b) {
        static_assert(sizeof(unsigned) == 4);
        if (!b || b.get().empty()) return -1;
        if (!compr_) return writeBlock(b.get().size(), 4, {{b.get().data(), b.get().size() * 4}});
        Bytes payload;
        // Only a starting capacity; longer encodings make the vector grow.
        payload.reserve(b.get().size() * 2);
        for (unsigned v : b.get()) Binary::encodeCompr(payload, std::uint32_t(v));
        return writeBlock(b.get().size(), 4, {{payload.data(), payload.size()}});
    }

    int writeAABBs(const BufferT<VCD::AABB>& b) {
        // The structs go out as raw memory, so these offsets are the file's layout; the reader
        // asserts the same and fetches each link at byte 24 of its 32.
        static_assert(sizeof(VCD::AABB) == 32 && offsetof(VCD::AABB, extent) == 12 && offsetof(VCD::AABB, link) == 24);
        if (!b || b.get().empty()) return -1;
        return writeBlock(b.get().size(), 32, {{b.get().data(), b.get().size() * 32}});
    }

    int writeImage(const Image::Object& img) {
        constexpr std::uint64_t SideLimit = std::numeric_limits<std::uint16_t>::max();
        if (!fits(img.getWidth(), SideLimit) || !fits(img.getHeight(), SideLimit) ||
            !fits(img.getRowAlignment(), SideLimit))
            return -1;
        // Eight bytes precede the pixels: alignment (2), scanline order (1), components (1), width
        // (2), height (2). The reader expects the pixels at byte 8, so order and widths must match
        // there. An image without pixels still gets a block, of the header alone.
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
        // The current matrix comes first, the library's directly after it. The reader tells from
        // the size whether both are there: with 157 words each, the block has 2512 bytes and the
        // second matrix starts at byte 1256.
        return writeBlock(w1.size() + w2.size(), 8, {{w1.data(), w1.size() * 8}, {w2.data(), w2.size() * 8}});
    }

    void writeBodyProto(const BodyProto& proto) {
        BodyProtoBlocks& e = blocks_.bodyProtos[PtrT<BodyProto>(const_cast<BodyProto*>(&proto))];
        if (flags_ & FlagGeo) {
            // Absent layouts are stored as -1, not dropped, because the position in `vtcs` is the
            // vertex type. The entry must therefore start out empty.
            for (std::uint32_t t = 0; t < Vertex::NumTypes; ++t) e.vtcs.push_back(writeVtx(proto.getVtxBuffer(t)));
            report();
            std::vector<RefT<GPrim>>* lists[3] = {&e.points, &e.lines, &e.tris};
            for (unsigned p = 0; p < 3; ++p) {
                for (const auto& [type, buffers] : proto.getIndexBuffers(p)) {
                    for (const auto& [gState, buffer] : buffers) {
                        int block = writeIndices(buffer);
                        // The primitive is recorded even if its block is -1; the reader finds no
                        // block for it and passes over it.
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
} // namespace

// Blocks that don't fit are reported to `errorManager` while the rest is still written, so a
// normal return doesn't mean that everything was stored.
void save(const Project& project, std::ostream& os, const std::string& name, std::uint32_t flags, Blocks& blocks,
          ErrorManager& errorManager, Progress& progress) {
    Writer(os, flags, name, project, blocks, errorManager, progress).run();
}

} // namespace Ko::Tesu::Kest::Data
