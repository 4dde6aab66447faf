// The trace reader: header, inventories, the geometry block's object
// records and the project data, then tracks and frames on request.
#include <koTesuSim/trace/Reader.h>

#include "trace/Header.h"

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/io/ProjectFile.h>
#include <koTesuKest/model/Project.h>
#include <koTesuSim/trace/Frame.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>
#include <koUtil/Time.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <deque>
#include <ios>
#include <set>
#include <string>
#include <utility>

static_assert(std::endian::native == std::endian::little, "trace fields are copied in the machine's byte order");

namespace Ko::Tesu::Sim::Trace {

constinit const char* const _ErrorTraceFileChanged =
    "[Ko::Tesu::Sim::ErrorTraceFileChanged]The file was replaced or changed since the trace was opened.";

namespace {

using Bytes = std::vector<unsigned char>;
using Objects = std::vector<RefT<Ko::Kest::Object>>;

/// The stream's failure for a read that the file cannot satisfy, found
/// before reading: it says so, where the stream's own would only name the
/// stream.
class PrematureEnd : public std::ios_base::failure {
public:
    PrematureEnd() : std::ios_base::failure(std::string()), text_(getLocText(Ko::_ErrorFilePrematureEOF)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

/// The block type of an id byte; false for a byte outside BlockIDs.
bool blockTypeOf(unsigned char id, BlockType& type) {
    const void* at = std::memchr(BlockIDs, id, sizeof BlockIDs);
    if (!at) return false;
    type = static_cast<BlockType>(static_cast<const char*>(at) - BlockIDs);
    return true;
}

/// Reads the geometry block's payload, held in memory. Every read stays
/// inside the record it belongs to (`end`): a field, count or size that
/// reaches past it is Ko::ErrorBinaryDecode at its file offset.
class GeometryDecoder {
public:
    GeometryDecoder(const Bytes& buf, std::uint64_t base, KestObjIdMap& ids) : buf_(buf), base_(base), ids_(ids) {}

    /// One of the four lists: its objects of class T, an empty entry for
    /// any other record (whose id is not entered).
    template <class T>
    Objects readList() {
        const std::uint64_t end = buf_.size();
        const std::uint64_t n = readRecordCount(end);
        Objects list;
        list.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            auto [id, obj] = readObject(end);
            enter<T>(list, id, obj);
        }
        return list;
    }

private:
    [[noreturn]] void fail(std::uint64_t at) const { throw Ko::ErrorBinaryDecode(base_ + at); }

    template <class T>
    void enter(Objects& list, std::uint32_t id, const RefT<Ko::Kest::Object>& obj) {
        if (obj && Ko::detail::isA<T>(obj.get())) {
            ids_.set(id, obj);
            list.push_back(obj);
        } else {
            ids_.set(0, RefT<Ko::Kest::Object>());
            list.emplace_back();
        }
    }

    std::uint8_t readByte(std::uint64_t end) {
        if (pos_ >= end) fail(pos_);
        return buf_[pos_++];
    }

    template <class T, unsigned maxBytes>
    T readVarint(std::uint64_t end) {
        const std::uint64_t at = pos_;
        T v = 0;
        for (unsigned i = 0; i < maxBytes; ++i) {
            if (pos_ >= end) fail(at);
            const T b = buf_[pos_++];
            v |= (b & 0x7F) << (7 * i); // bits beyond T are dropped
            if (b < 0x80) return v;
        }
        throw Ko::ErrorBinaryDecode(); // too long
    }
    std::uint32_t readVarint32(std::uint64_t end) { return readVarint<std::uint32_t, 5>(end); }
    std::uint64_t readVarint64(std::uint64_t end) { return readVarint<std::uint64_t, 10>(end); }
    int readInt(std::uint64_t end) {
        const std::uint32_t u = readVarint32(end);
        return static_cast<int>((u >> 1) ^ (0u - (u & 1)));
    }
    template <class T>
    T readFixed(std::uint64_t end) {
        if (end - pos_ < sizeof(T)) fail(pos_);
        T v;
        std::memcpy(&v, buf_.data() + pos_, sizeof v);
        pos_ += sizeof v;
        return v;
    }
    double readReal(std::uint64_t end) { return readFixed<float>(end); }

    /// A count of items of at least `itemBytes` bytes each, which must fit
    /// before `end`.
    template <class T, unsigned maxBytes>
    std::uint64_t readCount(std::uint64_t end, std::uint64_t itemBytes) {
        const std::uint64_t at = pos_;
        const std::uint64_t count = readVarint<T, maxBytes>(end);
        if (count > (end - pos_) / itemBytes) fail(at);
        return count;
    }
    /// A list of records: a varint32 count of records of 9 bytes at least.
    std::uint64_t readRecordCount(std::uint64_t end) { return readCount<std::uint32_t, 5>(end, BlockHeadSize); }

    /// An object's id: ids run 1, 2, 3 over records of at least 10 bytes, so
    /// none exceeds the block's size.
    std::uint32_t readId(std::uint64_t end) {
        const std::uint64_t at = pos_;
        const std::uint32_t id = readVarint32(end);
        if (id > buf_.size()) fail(at);
        return id;
    }
    RefT<Ko::Kest::Object> readRef(std::uint64_t end) { return ids_.get(readVarint32(end)); }

    /// A record head; returns the record's end.
    std::uint64_t readHead(std::uint64_t end, BlockType& type) {
        const std::uint64_t at = pos_;
        if (!blockTypeOf(readByte(end), type)) throw Ko::ErrorBinaryDecode();
        const std::uint64_t size = readFixed<std::uint64_t>(end);
        if (size > end - pos_) fail(at);
        return pos_ + size;
    }

    std::pair<std::uint32_t, RefT<Ko::Kest::Object>> readObject(std::uint64_t end) {
        BlockType type;
        const std::uint64_t recEnd = readHead(end, type);
        std::uint32_t id = 0;
        RefT<Ko::Kest::Object> obj;
        switch (type) {
            case BlockType::Material: id = readId(recEnd), obj = readMaterial(recEnd); break;
            case BlockType::Texture: id = readId(recEnd), obj = readTexture(recEnd); break;
            case BlockType::GState: id = readId(recEnd), obj = readGState(recEnd); break;
            case BlockType::GPrim: id = readId(recEnd), obj = readGPrim(recEnd); break;
            case BlockType::BodyProto: id = readId(recEnd), obj = readBodyProto(recEnd); break;
            default: break;
        }
        pos_ = recEnd;
        return {id, obj};
    }

    void readColor(std::uint64_t end, Ko::Kest::MFieldReals& field) {
        double rgb[3];
        for (double& c : rgb) c = readReal(end);
        field.set(3, rgb);
    }

    RefT<Ko::Kest::Object> readMaterial(std::uint64_t end) {
        RefT<Ko::Tesu::Kest::Material> m(new Ko::Tesu::Kest::Material());
        m->colorMode.set(readInt(end));
        for (Ko::Kest::MFieldReals* color : {&m->ambientColor, &m->diffuseColor, &m->specularColor, &m->emissionColor})
            readColor(end, *color);
        m->shininess.set(readReal(end));
        m->alpha.set(readReal(end));
        return m;
    }

    RefT<Ko::Kest::Object> readTexture(std::uint64_t end) {
        RefT<Ko::Tesu::Kest::Texture> t(new Ko::Tesu::Kest::Texture());
        for (Ko::Kest::FieldInt* field : {&t->wrapS, &t->wrapR, &t->wrapT, &t->minFilter, &t->magFilter, &t->img})
            field->set(readInt(end));
        return t;
    }

    RefT<Ko::Kest::Object> readGState(std::uint64_t end) {
        RefT<Ko::Tesu::Kest::GState> s(new Ko::Tesu::Kest::GState());
        s->frontMaterial.set(PtrT<Ko::Kest::Object>(readRef(end)));
        s->backMaterial.set(PtrT<Ko::Kest::Object>(readRef(end)));
        s->texture.set(PtrT<Ko::Kest::Object>(readRef(end)));
        const std::uint8_t flags = readByte(end);
        s->front.set((flags & 1) != 0);
        s->back.set((flags & 2) != 0);
        s->lighting.set((flags & 4) != 0);
        return s;
    }

    RefT<Ko::Kest::Object> readGPrim(std::uint64_t end) {
        RefT<Ko::Tesu::Kest::GPrim> p(new Ko::Tesu::Kest::GPrim());
        p->type.set(readInt(end));
        p->gState.set(PtrT<Ko::Kest::Object>(readRef(end)));
        p->data.set(readInt(end));
        return p;
    }

    /// A primitive list of a body prototype. Only primitive records are read:
    /// any other is skipped by its size, so that records cannot nest deeper.
    Objects readPrims(std::uint64_t end) {
        const std::uint64_t n = readRecordCount(end);
        Objects list;
        list.reserve(n);
        for (std::uint64_t i = 0; i < n; ++i) {
            if (pos_ < end && buf_[pos_] == BlockIDs[static_cast<unsigned>(BlockType::GPrim)]) {
                auto [id, obj] = readObject(end);
                enter<Ko::Tesu::Kest::GPrim>(list, id, obj);
            } else {
                BlockType type;
                pos_ = readHead(end, type);
                enter<Ko::Tesu::Kest::GPrim>(list, 0, RefT<Ko::Kest::Object>());
            }
        }
        return list;
    }

    RefT<Ko::Kest::Object> readBodyProto(std::uint64_t end) {
        RefT<Ko::Tesu::Kest::BodyProto> b(new Ko::Tesu::Kest::BodyProto());
        // Integers of one byte at least.
        const std::uint64_t n = readCount<std::uint64_t, 10>(end, 1);
        std::vector<int> vtcs(n);
        for (int& v : vtcs) v = readInt(end);
        b->vtcs.set(vtcs);
        for (auto* list : {&b->points, &b->lines, &b->tris}) list->set(readPrims(end));
        return b;
    }

    const Bytes& buf_;
    std::uint64_t base_; //!< file offset of buf_[0]
    KestObjIdMap& ids_;
    std::uint64_t pos_ = 0;
};

} // namespace

Reader::Reader(std::istream& is, const std::string& path, Ko::ErrorManager& errorManager, Ko::Progress& progress,
               const Ko::FileStamp* dataSameAs)
    : is_(is), fileBuf_(dynamic_cast<Ko::InFileBuf*>(is.rdbuf())), project_(new Ko::Tesu::Kest::Project()) {
    is_.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    const std::uint32_t errorsBefore = errorManager.getNum();
    // Offsets are absolute: the trace starts at 0 whatever the caller did.
    is_.seekg(0, std::ios_base::end);
    fileSize_ = static_cast<std::uint64_t>(is_.tellg());
    seek(0);
    unsigned char header[HeaderSize];
    readBytes(header, sizeof header);
    version_ = detail::parseHeader(header);
    std::string name;
    readName(name);
    progress.update(0.2);
    std::uint64_t data = 0, geometry = 0;
    bool cut = readInventories(pos_, data, geometry);
    if (checkLastTrack()) cut = true;
    // Told once, here: what lies before the cut reads as in the whole file.
    if (cut) Ko::ErrorFilePrematureEOF(path).log(errorManager.getLog(), Ko::LogLevelWarn);
    progress.update(0.5);
    if (geometry != 0) {
        readGeometryBlock(geometry);
        loadData(data, name, path, errorManager, progress, dataSameAs);
    }
    progress.update(1.0);
    if (errorManager.getNum() > errorsBefore) throw Ko::ErrorLoadFile(path);
}

Reader::Reader(std::istream& is, Reader&& other)
    : is_(is),
      fileBuf_(dynamic_cast<Ko::InFileBuf*>(is.rdbuf())),
      version_(other.version_),
      project_(std::move(other.project_)),
      objIdMap_(std::move(other.objIdMap_)),
      tracks_(std::move(other.tracks_)),
      trackLimits_(std::move(other.trackLimits_)),
      wholeFrames_(std::move(other.wholeFrames_)),
      trackEnd_(std::exchange(other.trackEnd_, 0)),
      fileSize_(other.fileSize_),
      pos_(other.pos_),
      dataStamp_(other.dataStamp_) {
    is_.exceptions(std::ios_base::failbit | std::ios_base::badbit);
}

Reader::~Reader() = default;

void Reader::seek(std::uint64_t offset) {
    // A place beyond the end that the file lists: it was cut short, which
    // is what the failure says (the stream's own would name no cause).
    if (offset > fileSize_) failShortRead();
    // A read that failed before leaves nothing to keep: seeking starts over.
    is_.clear();
    is_.seekg(static_cast<std::streamoff>(offset));
    pos_ = offset;
}

void Reader::readBytes(void* dest, std::size_t size) {
    if (pos_ > fileSize_ || size > fileSize_ - pos_) failShortRead();
    if (Ko::InFileBuf* buf = fileBuf()) {
        if (std::size_t(buf->sgetn(static_cast<char*>(dest), std::streamsize(size))) != size) failBufferRead();
        pos_ += size;
        return;
    }
    try {
        is_.read(static_cast<char*>(dest), static_cast<std::streamsize>(size));
    } catch (const std::ios_base::failure&) {
        // The file ends before the size it had when it was opened: another
        // program cut it meanwhile.
        if (is_.eof()) failShortRead();
        throw;
    }
    pos_ += size;
}

std::uint8_t Reader::readByte() {
    unsigned char b;
    readBytes(&b, 1);
    return b;
}

std::uint64_t Reader::readVarint64() {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 10; ++i) {
        const std::uint64_t b = readByte();
        v |= (b & 0x7F) << (7 * i);
        if (b < 0x80) return v;
    }
    throw Ko::ErrorBinaryDecode();
}

void Reader::readHeader(BlockType& type, std::uint64_t& size) {
    unsigned char head[BlockHeadSize];
    readBytes(head, sizeof head);
    if (!blockTypeOf(head[0], type)) throw Ko::ErrorBinaryDecode();
    std::memcpy(&size, head + 1, sizeof size);
}

void Reader::readName(std::string& name) {
    const std::uint64_t at = pos_;
    const std::uint64_t length = readVarint64();
    if (length > fileSize_ - pos_) throw Ko::ErrorBinaryDecode(at);
    name.resize(length);
    readBytes(name.data(), length);
}

namespace {

/// Bytes at the start of every track block: its head and its two times.
constexpr std::uint64_t trackStartSize = BlockHeadSize + 2 * sizeof(double);
constexpr std::uint64_t inventoryBlockSize = BlockHeadSize + InventorySize;

/// A block listed by an inventory, as far as it must lie alone.
struct ListedBlock {
    std::uint64_t offset;
    std::uint64_t end;
    std::uint64_t entry; //!< file offset of the entry that lists it (tracks)
    std::size_t track;   //!< index among the tracks, or notATrack for an inventory
};

constexpr std::size_t notATrack = std::size_t(-1);
/// The limit of a track that no listed block follows.
constexpr std::uint64_t noNextBlock = ~std::uint64_t(0);
/// The end of a track that was never closed and that no block follows.
constexpr std::uint64_t untilFileEnd = ~std::uint64_t(0);

} // namespace

bool Reader::readInventories(std::uint64_t first, std::uint64_t& data, std::uint64_t& geometry) {
    // Inventories never share a byte: a chain that comes back, or one that
    // overlaps another, is corrupt, so the walk ends and the track list
    // grows by at most 31 entries per inventory of the file.
    std::set<std::uint64_t> seen;
    std::deque<std::uint64_t> queue{first};
    std::vector<ListedBlock> blocks;
    bool outside = false; // an inventory or track left out, as it does not lie in the file
    // Where those left out start inside the file: a track never closed
    // before one still ends there, not in the bytes of its cut head.
    std::vector<std::uint64_t> cutStarts;
    while (!queue.empty()) {
        const std::uint64_t offset = queue.front();
        queue.pop_front();
        auto near = seen.lower_bound(offset >= inventoryBlockSize ? offset - (inventoryBlockSize - 1) : 0);
        if (near != seen.end() && (*near >= offset ? *near - offset : offset - *near) < inventoryBlockSize)
            throw Ko::ErrorBinaryDecode(offset);
        // Cut off by the end of the file: the blocks the inventories before
        // it list still read. The first one comes before every other block.
        if (offset != first && (offset > fileSize_ || fileSize_ - offset < inventoryBlockSize)) {
            outside = true;
            if (offset < fileSize_) cutStarts.push_back(offset);
            continue;
        }
        seen.insert(offset);
        seek(offset);
        BlockType type;
        std::uint64_t size;
        readHeader(type, size);
        unsigned char entries[InventorySize];
        readBytes(entries, sizeof entries);
        blocks.push_back({offset, offset + inventoryBlockSize, 0, notATrack});
        for (unsigned i = 0; i < InventoryEntries; ++i) {
            const unsigned char* entry = entries + BlockHeadSize * i;
            std::uint64_t at;
            std::memcpy(&at, entry + 1, sizeof at);
            if (!blockTypeOf(entry[0], type)) continue;
            switch (type) {
                case BlockType::Inventory: queue.push_back(at); break;
                case BlockType::Data: data = at; break;
                case BlockType::Geometry: geometry = at; break;
                case BlockType::Track: {
                    const std::uint64_t entryAt = offset + BlockHeadSize + BlockHeadSize * i;
                    // Cut off by the end of the file (a copy cut short, a
                    // full disk): left out, so that the tracks before play.
                    if (at > fileSize_ || fileSize_ - at < trackStartSize) {
                        outside = true;
                        if (at < fileSize_) cutStarts.push_back(at);
                        break;
                    }
                    blocks.push_back({at, at + trackStartSize, entryAt, tracks_.size()});
                    tracks_.push_back(at);
                    break;
                }
                default: break;
            }
        }
    }
    // No track shares a byte of its start with another track or an
    // inventory (a repeated entry among them): then every track listed
    // holds 25 bytes of the file of its own.
    std::sort(blocks.begin(), blocks.end(), [](const ListedBlock& a, const ListedBlock& b) {
        return a.offset != b.offset ? a.offset < b.offset : a.track < b.track;
    });
    const ListedBlock* reach = nullptr; // the block reaching furthest so far
    for (const ListedBlock& b : blocks) {
        if (reach && b.offset < reach->end) {
            const ListedBlock& later =
                reach->track == notATrack || (b.track != notATrack && b.track > reach->track) ? b : *reach;
            throw Ko::ErrorBinaryDecode(later.entry);
        }
        if (!reach || b.end > reach->end) reach = &b;
    }

    // Where each track must end at the latest: the next block listed.
    std::vector<std::uint64_t> starts;
    starts.reserve(blocks.size() + 2 + cutStarts.size());
    for (const ListedBlock& b : blocks) starts.push_back(b.offset);
    for (std::uint64_t at : {data, geometry})
        if (at != 0) starts.push_back(at);
    starts.insert(starts.end(), cutStarts.begin(), cutStarts.end());
    std::sort(starts.begin(), starts.end());
    trackLimits_.assign(tracks_.size(), noNextBlock);
    for (std::size_t t = 0; t < tracks_.size(); ++t) {
        auto next = std::upper_bound(starts.begin(), starts.end(), tracks_[t]);
        if (next != starts.end()) trackLimits_[t] = *next;
    }
    return outside;
}

bool Reader::checkLastTrack() {
    if (tracks_.empty()) return false;
    const std::size_t last = std::size_t(std::max_element(tracks_.begin(), tracks_.end()) - tracks_.begin());
    // Another block follows it: not the track the file's end can cut.
    if (trackLimits_[last] != noNextBlock) return false;
    try {
        seek(tracks_[last]);
        BlockType type;
        std::uint64_t size;
        readHeader(type, size);
        // Whole, or not a track.
        if (type != BlockType::Track || (size != 0 && size <= fileSize_ - pos_)) return false;
        double start = 0, end = 0;
        readTrackStart(std::uint32_t(last), start, end);
    } catch (const Ko::Error&) {
        // Corrupt: said when the track is asked for, as of any other.
        trackEnd_ = 0;
        return false;
    }
    trackEnd_ = 0; // no track is current after the construction
    if (wholeFrames_[last].count == 0) {
        // Nothing of it to play.
        tracks_.erase(tracks_.begin() + std::ptrdiff_t(last));
        trackLimits_.erase(trackLimits_.begin() + std::ptrdiff_t(last));
        wholeFrames_.erase(wholeFrames_.begin() + std::ptrdiff_t(last));
    }
    return true;
}

void Reader::readGeometryBlock(std::uint64_t offset) {
    seek(offset);
    BlockType type;
    std::uint64_t size;
    readHeader(type, size);
    if (size > fileSize_ - pos_) throw Ko::ErrorBinaryDecode(offset);
    Bytes payload(size);
    const std::uint64_t base = pos_;
    readBytes(payload.data(), payload.size());
    GeometryDecoder geo(payload, base, objIdMap_);
    Objects materials = geo.readList<Ko::Tesu::Kest::Material>();
    Objects textures = geo.readList<Ko::Tesu::Kest::Texture>();
    Objects gStates = geo.readList<Ko::Tesu::Kest::GState>();
    Objects bodyProtos = geo.readList<Ko::Tesu::Kest::BodyProto>();
    project_->materials.set(materials);
    project_->textures.set(textures);
    project_->gStates.set(gStates);
    project_->bodyProtos.set(bodyProtos);
}

void Reader::loadData(std::uint64_t data, const std::string& name, const std::string& path,
                      Ko::ErrorManager& errorManager, Ko::Progress& progress, const Ko::FileStamp* dataSameAs) {
    if (data != 0) {
        Ko::Progress::Push push(progress, compose(getLocText(Ko::Tesu::Kest::_InfoLoadFile_1), "Tesu Data"));
        progress.update(0.5);
        seek(data);
        BlockType type;
        std::uint64_t size;
        readHeader(type, size);
        Ko::Tesu::Kest::loadData(*project_, is_, "Tesu Data", true, errorManager, progress);
        pos_ = static_cast<std::uint64_t>(is_.tellg());
    } else if (!name.empty()) {
        // Beside the trace, by its file name only: a trace cannot choose
        // another file of the machine.
        std::string traceDir, traceName, nameDir, fileName;
        splitFilePath(path.c_str(), traceDir, traceName);
        splitFilePath(name.c_str(), nameDir, fileName);
        const std::string dataPath = catFilePaths(traceDir, fileName);
        Ko::Progress::Push push(progress, compose(getLocText(Ko::Tesu::Kest::_InfoLoadFile_1), dataPath));
        progress.update(0.5);
        // The project data of another cell under this trace's frames would
        // be a wrong result that nothing shows.
        Ko::Tesu::Kest::loadData(*project_, dataPath, errorManager, progress, [&](const Ko::FileStamp& opened) {
            if (dataSameAs && opened != *dataSameAs)
                throw Ko::ErrorLoadFile(dataPath, getLocText(_ErrorTraceFileChanged));
            dataStamp_ = opened;
        });
    }
}

void Reader::readTrackStart(std::uint32_t index, double& start, double& end) {
    if (index >= tracks_.size()) throw Ko::ErrorOutOfRange(index, 0, tracks_.size());
    const std::uint64_t offset = tracks_[index];
    seek(offset);
    BlockType type;
    std::uint64_t size;
    readHeader(type, size);
    if (type != BlockType::Track) throw Ko::ErrorBinaryDecode(offset);
    const std::uint64_t limit = trackLimits_[index];
    const std::uint64_t room = limit > pos_ ? limit - pos_ : 0;
    if (size == 0) {
        // Never closed: its writer stopped before it could say how long.
        // It ends at the next block, else where the file ends.
        trackEnd_ = limit == noNextBlock ? untilFileEnd : limit;
    } else {
        // It may run past the end of the file, never into another block.
        if (size > room) throw Ko::ErrorBinaryDecode(offset);
        trackEnd_ = pos_ + size;
    }
    readBytes(&start, sizeof start);
    readBytes(&end, sizeof end);
    trackBegin_ = pos_;
    // A block never closed still names the start as its end, which would
    // show a run of hours as an instant; one that the file's end cuts names
    // a time that its frames no longer reach.
    if (size == 0) {
        end = endAtLastWholeFrame(index, end);
    } else if (trackEnd_ > fileSize_) {
        end = endAtLastWholeFrame(index, start);
    }
}

double Reader::endAtLastWholeFrame(std::uint32_t index, double noted) {
    if (wholeFrames_.size() != tracks_.size()) wholeFrames_.assign(tracks_.size(), WholeFrames());
    WholeFrames& whole = wholeFrames_[index];
    if (!whole.known) {
        whole.known = true;
        whole.time = noted;
        const std::uint64_t end = std::min(trackEnd_, fileSize_);
        std::uint64_t at = trackBegin_;
        std::vector<unsigned char> head;
        bool corrupt = false;
        try {
            // The heads and times only: one seek per frame, no frame read.
            while (at < end && end - at >= BlockHeadSize) {
                seek(at);
                BlockType type;
                std::uint64_t length;
                readHeader(type, length);
                if (type != BlockType::Frame) {
                    corrupt = true;
                    break;
                }
                // Beyond the next block: corrupt; beyond the file's end: cut.
                if (length > end - pos_) {
                    corrupt = end != fileSize_;
                    break;
                }
                const std::uint64_t next = pos_ + length;
                // Its time's two varints take at most ten bytes.
                head.resize(std::min<std::uint64_t>(length, 10));
                readBytes(head.data(), head.size());
                const double time = frameStartTime(head, 0, length).get();
                whole.time = time;
                ++whole.count;
                at = next;
            }
        } catch (const Ko::Error&) {
            // A frame that is no frame: the time of the one before stands,
            // and reading the frames says what is wrong.
            corrupt = true;
        } catch (const std::ios_base::failure&) {
            // The file was cut meanwhile: so do the frames when they are read.
            corrupt = true;
        }
        // Where the file ends inside a frame, or right after one, the frame
        // before is the last; what is corrupt is left to the frames' reads.
        whole.cut = !corrupt && end == fileSize_;
        whole.end = at;
    }
    if (whole.cut) trackEnd_ = whole.end;
    seek(trackBegin_);
    return whole.time;
}

void Reader::seekFrame(std::uint64_t offset) {
    const std::uint64_t end = trackEnd_ == untilFileEnd ? fileSize_ : trackEnd_;
    if (trackEnd_ == 0 || offset < trackBegin_ || offset > end) throw Ko::ErrorOutOfRange(offset, trackBegin_, end);
    seek(offset);
}

bool Reader::readFrame(std::vector<unsigned char>& frames) {
    BlockType type;
    std::uint64_t length;
    readHeader(type, length);
    const std::uint64_t p = pos_;
    if (p > trackEnd_ || length > trackEnd_ - p) throw Ko::ErrorBinaryDecode(p);
    // Cut by the end of the file: a short read, found before allocating.
    if (p > fileSize_ || length > fileSize_ - p) failShortRead();
    const std::size_t old = frames.size();
    if (Ko::InFileBuf* buf = fileBuf()) {
        // The frame's bytes go into the vector once, not after zeros that a
        // resize would write first.
        const auto* head = reinterpret_cast<const unsigned char*>(&length);
        frames.insert(frames.end(), head, head + sizeof length);
        if (buf->appendTo(frames, std::size_t(length)) != length) {
            frames.resize(old);
            failBufferRead();
        }
        pos_ += length;
    } else {
        frames.resize(old + sizeof length + length);
        std::memcpy(frames.data() + old, &length, sizeof length);
        readBytes(frames.data() + old + sizeof length, length);
    }
    return pos_ < (trackEnd_ == untilFileEnd ? fileSize_ : trackEnd_);
}

void Reader::failShortRead() { throw PrematureEnd(); }

void Reader::failBufferRead() {
    // The file ends before the size it had when it was opened: another
    // program cut it meanwhile.
    try {
        is_.setstate(std::ios_base::eofbit | std::ios_base::failbit);
    } catch (const std::ios_base::failure&) {
        // Raised for the state just set; the failure below says why.
    }
    failShortRead();
}

detail::IFStreamHolder::IFStreamHolder(const std::string& path, const Ko::FileStamp* sameAs) : file(path) {
    if (file.isOpen()) {
        // Frames of another file read under the tracks and objects of the
        // one opened before would be a wrong result that nothing shows.
        if (sameAs && file.getStamp() != *sameAs) throw Ko::ErrorLoadFile(path, getLocText(_ErrorTraceFileChanged));
        return;
    }
    // Not regular: the system's text for EINVAL would mislead.
    if (errno == EINVAL) throw Ko::ErrorOpenFile(path);
    throw Ko::ErrorOpenFile(path, Ko::CheckErrNo);
}

FileReader::FileReader(const std::string& path, Ko::ErrorManager& errorManager, Ko::Progress& progress,
                       const FileStamps* sameAs)
    : IFStreamHolder(path, sameAs ? &sameAs->trace : nullptr),
      Reader(file, path, errorManager, progress, sameAs ? &sameAs->data : nullptr),
      path_(path) {}

FileReader::FileReader(FileReader&& other)
    : IFStreamHolder(std::move(other)), Reader(file, std::move(other)), path_(other.path_) {}

FileReader::~FileReader() = default;

void checkTraceFileUnchanged(const std::string& path, const Ko::FileStamp& opened) {
    const detail::IFStreamHolder check(path, &opened);
}

} // namespace Ko::Tesu::Sim::Trace
