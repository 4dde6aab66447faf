// The trace writer: the container (header, inventories, data and track
// blocks) and the geometry block's object records.
#include <koTesuSim/trace/Writer.h>

#include "trace/DebugNumber.h"
#include "trace/Header.h"
#include "trace/ViewPosCopy.h"

#include <koKest/MFieldT.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Material.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/model/Project.h>
#include <koTesuKest/model/ViewPos.h>
#include <koTesuSim/project/Modify.h>
#include <koTesuTrace/Project.h>
#include <koTesuTrace/Track.h>
#include <koTesuTrace/ViewPos.h>
#include <koUtil/BinaryEncoder.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/LocText.h>
#include <koUtil/Log.h>
#include <koUtil/Path.h>
#include <koUtil/Progress.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <iostream>

// Writes a trace as a stream of blocks, each an id byte, an eight-byte size and a payload, and
// lists the top-level ones in chained inventory blocks. The constructor lays down the header, the
// data file name, the first inventory, the optional data block and the geometry block in that
// order, since later steps use offsets and indices gained by earlier ones. Frames then come in
// batches: the first opens a track, whose size and end time are filled in when it closes. Frame
// bytes gather in a staging buffer, which tell, seek and writeBytes drain before they touch the
// stream.
static_assert(std::endian::native == std::endian::little, "trace fields are copied in the machine's byte order");

namespace Ko::Tesu::Sim {

constinit const char* const _ErrorTraceNoDataFile =
    "[Ko::Tesu::Sim::ErrorTraceNoDataFile]No valid Tesu Data file available!";
constinit const char* const _ErrorTraceDataBlock = "[Ko::Tesu::Sim::ErrorTraceDataBlock]Embedding of Tesu data failed!";

namespace Trace {

namespace {

using Ko::Tesu::Kest::Data::Blocks;
using Ko::Tesu::Kest::Data::BodyProtoBlocks;
using TraceViewPos = Ko::Tesu::Trace::Kest::ViewPos;

/// The head of a block (or record) of `type` and `size` into `head`.
void formatBlockHead(BlockType type, std::uint64_t size, char (&head)[BlockHeadSize]) {
    head[0] = BlockIDs[static_cast<unsigned>(type)];
    // The size starts at an odd address behind the id byte, so it is copied bytewise instead of
    // stored through a pointer.
    std::memcpy(head + 1, &size, sizeof size);
}

/// The flags of the embedded data: the compact format, geometry, textures.
constexpr std::uint32_t dataFlags =
    Ko::Tesu::Kest::Data::FlagCompr | Ko::Tesu::Kest::Data::FlagGeo | Ko::Tesu::Kest::Data::FlagTextures;

/// The geometry block's payload, record by record. Each record is built
/// whole, so its size is known before its head is written: the bytes are
/// those of a head written with size 0 and patched afterwards.
class GeometryEncoder : public Ko::Binary::EncoderT<1> {
public:
    // Keeps references to the map and the blocks, so both must outlive the encoder. The blocks are
    // consulted only when embed is set.
    GeometryEncoder(KestObjMap& objMap, bool embed, const Blocks& blocks)
        : objMap_(objMap), embed_(embed), blocks_(blocks) {}

    template <class T>
    void writeList(const Ko::Tesu::Kest::MFieldRefDblLinkT<T>& list) {
        // The count includes null entries. Each of those still gets a record, an all-zero head
        // without an object id, so that the number of records matches the count.
        encode(static_cast<std::uint32_t>(list.getNum()));
        for (std::uint64_t i = 0; i < list.getNum(); ++i) {
            if (const RefT<T> obj = list.get(i))
                writeObject(*obj);
            else
                writeEmpty();
        }
    }

private:
    void writeEmpty() { buf_.insert(buf_.end(), BlockHeadSize, 0); }

    /// The head of a record with size 0 and the object's id; returns the
    /// record's offset for closeRecord.
    std::uint64_t openRecord(BlockType type, const Ko::Kest::Object& obj) {
        const std::uint64_t at = getBufferSize();
        encode(static_cast<std::uint8_t>(BlockIDs[static_cast<unsigned>(type)]));
        encode8(0);
        // Gives the object its id, which writeRef later looks up for records that point to it. An
        // object must therefore be written before the records that refer to it.
        encode(objMap_.insert(&obj));
        return at;
    }
    // The object id comes after the head and counts as payload. As the offset is held by the
    // caller, records can nest: a body's record stays open while those of its primitives are
    // opened and closed inside it.
    void closeRecord(std::uint64_t at) { patch(at + 1, std::uint64_t(getBufferSize() - at - BlockHeadSize)); }

    void writeRef(const Ko::Kest::Object* obj) { encode(objMap_.find(obj)); }
    void writeReal(double v) { encode(static_cast<float>(v)); }
    void writeReals(const Ko::Kest::MFieldReals& field, unsigned n) {
        // Always writes n values: a short field is filled up with zeros and surplus values are
        // dropped. A colour holding 0.5 and 0.25 is written as 0.5, 0.25, 0.
        for (unsigned i = 0; i < n; ++i) writeReal(i < field.getNum() ? field.get(i) : 0.0);
    }
    template <class Ints>
    void writeInts(const Ints& values) {
        encode(static_cast<std::uint64_t>(values.size()));
        for (int v : values) encode(static_cast<std::int32_t>(v));
    }
    template <class Prims>
    void writePrims(const Prims& prims) {
        encode(static_cast<std::uint32_t>(prims.size()));
        for (const RefT<Ko::Tesu::Kest::GPrim>& prim : prims) {
            if (prim)
                writeObject(*prim);
            else
                writeEmpty();
        }
    }
    // Copies the linked list into a vector, nulls included, so that writePrims can take the
    // model's own lists and the lists from the data block in the same way.
    static std::vector<RefT<Ko::Tesu::Kest::GPrim>> primsOf(
        const Ko::Tesu::Kest::MFieldRefDblLinkT<Ko::Tesu::Kest::GPrim>& list) {
        std::vector<RefT<Ko::Tesu::Kest::GPrim>> prims;
        prims.reserve(list.getNum());
        for (std::uint64_t i = 0; i < list.getNum(); ++i) prims.push_back(list.get(i));
        return prims;
    }

    void writeObject(const Ko::Tesu::Kest::Material& m) {
        const std::uint64_t at = openRecord(BlockType::Material, m);
        encode(static_cast<std::int32_t>(m.colorMode.get()));
        for (const Ko::Kest::MFieldReals* color :
             {&m.ambientColor, &m.diffuseColor, &m.specularColor, &m.emissionColor})
            writeReals(*color, 3);
        writeReal(m.shininess.get());
        writeReal(m.alpha.get());
        closeRecord(at);
    }

    void writeObject(const Ko::Tesu::Kest::Texture& t) {
        const std::uint64_t at = openRecord(BlockType::Texture, t);
        for (const Ko::Kest::FieldInt* field : {&t.wrapS, &t.wrapR, &t.wrapT, &t.minFilter, &t.magFilter})
            encode(static_cast<std::int32_t>(field->get()));
        // Without embedding, the texture's own image number is written. With it, the number comes
        // from the map that saving the data block filled, or is -1 if the texture has no entry
        // there.
        int img = t.img.get();
        if (embed_) {
            auto it = blocks_.textures.find(PtrT<Ko::Tesu::Kest::Texture>(const_cast<Ko::Tesu::Kest::Texture*>(&t)));
            img = it == blocks_.textures.end() ? -1 : it->second;
        }
        encode(static_cast<std::int32_t>(img));
        closeRecord(at);
    }

    void writeObject(const Ko::Tesu::Kest::GState& s) {
        const std::uint64_t at = openRecord(BlockType::GState, s);
        writeRef(s.frontMaterial.get().get());
        writeRef(s.backMaterial.get().get());
        writeRef(s.texture.get().get());
        // One bit each for front, back and lighting: a state with front and lighting on but back
        // off gives 1 | 4 = 5.
        encode(
            static_cast<std::uint8_t>((s.front.get() ? 1 : 0) | (s.back.get() ? 2 : 0) | (s.lighting.get() ? 4 : 0)));
        closeRecord(at);
    }

    void writeObject(const Ko::Tesu::Kest::GPrim& p) {
        const std::uint64_t at = openRecord(BlockType::GPrim, p);
        encode(static_cast<std::int32_t>(p.type.get()));
        writeRef(p.gState.get().get());
        encode(static_cast<std::int32_t>(p.data.get()));
        closeRecord(at);
    }

    void writeObject(const Ko::Tesu::Kest::BodyProto& b) {
        const std::uint64_t at = openRecord(BlockType::BodyProto, b);
        // An embedded trace describes the body by the vertex and primitive lists recorded while
        // the data block was saved, not by the lists of the model object.
        if (embed_) {
            auto it =
                blocks_.bodyProtos.find(PtrT<Ko::Tesu::Kest::BodyProto>(const_cast<Ko::Tesu::Kest::BodyProto*>(&b)));
            if (it == blocks_.bodyProtos.end()) {
                // Four empty lists.
                buf_.insert(buf_.end(), 4, 0);
            } else {
                const BodyProtoBlocks& rec = it->second;
                writeInts(rec.vtcs);
                writePrims(rec.points);
                writePrims(rec.lines);
                writePrims(rec.tris);
            }
        } else {
            writeInts(b.vtcs.get());
            writePrims(primsOf(b.points));
            writePrims(primsOf(b.lines));
            writePrims(primsOf(b.tris));
        }
        closeRecord(at);
    }

    KestObjMap& objMap_;
    bool embed_;
    const Blocks& blocks_;
};

} // namespace

Writer::Writer(std::ostream& os, Version version, bool embed, const std::string& dataFilePath,
               const Ko::Tesu::Kest::Project& project, const KestObjMap& objMap)
    : version_(version), os_(os), project_(project), objMap_(objMap) {
    // From here on a failed write or seek throws, so the methods below don't test the stream after
    // each call.
    os_.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    unsigned char header[HeaderSize];
    detail::formatHeader(version_, header);
    writeBytes(header, sizeof header);
    std::string name;
    // Only a trace without embedded data names its data file, and it stores the file name without
    // the directory. An embedded trace writes the name field too, but empty, so the layout stays
    // the same.
    if (!embed) {
        std::string dir;
        splitFilePath(dataFilePath.c_str(), dir, name);
        if (name.empty()) throw Ko::Error(getLocText(_ErrorTraceNoDataFile));
    }
    Ko::Binary::EncoderT<1> text;
    text.encode(name);
    writeBytes(text.getBuffer().data(), text.getBuffer().size());
    // The first inventory must exist before any writeNewBlock, which patches an entry into it.
    inventory_ = writeInventoryBlock();
    inventoryUsed_ = 0;
    Blocks blocks;
    // Saving fills the block maps that the geometry block reads, so the data block has to come
    // first.
    if (embed) writeDataBlock(blocks);
    writeGeometryBlock(embed, blocks);
}

Writer::~Writer() {
    try {
        // An exception that left the destructor would end the program, so it is caught here.
        // Callers who need to know about a failure call closeTrack themselves.
        closeTrackBlock();
    } catch (...) {
        // A stream that fails here has failed before: its exception told.
    }
}

std::uint64_t Writer::tell() {
    drain();
    return static_cast<std::uint64_t>(os_.tellp());
}

void Writer::seek(std::uint64_t offset) {
    drain();
    os_.seekp(static_cast<std::streamoff>(offset));
}

void Writer::writeBytes(const void* data, std::size_t size) {
    drain();
    os_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void Writer::stage(const void* bytes, std::size_t size) {
    const auto* data = static_cast<const unsigned char*>(bytes);
    // At most one piece waits: reserved once, it keeps its room.
    if (staged_.capacity() < FramePiece) staged_.reserve(FramePiece);
    while (size > 0) {
        // Pieces end at file offsets that are multiples of FramePiece. If it were 100, with
        // stagedAt_ 250 and 20 bytes waiting, the piece would end at 300 and have room for 30. Of
        // 50 new bytes, 30 fill it, drain writes 50 bytes and moves stagedAt_ to 300, and the
        // other 20 wait. A full piece is drained at once, so room is never zero here.
        const std::uint64_t pieceEnd = (stagedAt_ / FramePiece + 1) * FramePiece;
        const std::size_t room = std::size_t(pieceEnd - stagedAt_) - staged_.size();
        const std::size_t n = std::min(size, room);
        staged_.insert(staged_.end(), data, data + n);
        data += n;
        size -= n;
        if (n == room) drain();
    }
}

void Writer::drain() {
    if (staged_.empty()) return;
    const std::size_t n = staged_.size();
    try {
        os_.write(reinterpret_cast<const char*>(staged_.data()), static_cast<std::streamsize>(n));
    } catch (...) {
        // The stream failed: nothing waits any more, and nothing is offered
        // to it again.
        staged_.clear();
        throw;
    }
    staged_.clear();
    stagedAt_ += n;
}

void Writer::endBatch() {
    // With keepFrames_ set, an unfinished piece stays in memory until later frames fill it or
    // another operation drains it.
    if (keepFrames_) return;
    drain();
    os_.flush();
}

void Writer::writeHeader(BlockType type, std::uint64_t size) {
    char head[BlockHeadSize];
    formatBlockHead(type, size, head);
    writeBytes(head, sizeof head);
}

std::uint64_t Writer::writeNewBlock(BlockType type, std::uint64_t size) {
    // An open track has to be closed first, because its size is measured up to the current end of
    // the stream.
    closeTrackBlock();
    // The last entry of an inventory is kept for the link to the next one. With 4 entries, three
    // blocks fill entries 0 to 2, and the fourth block first appends a new inventory and links it
    // from entry 3.
    if (inventoryUsed_ + 1 >= InventoryEntries) {
        const std::uint64_t next = writeInventoryBlock();
        patchInventoryEntry(inventory_, InventoryEntries - 1, BlockType::Inventory, next);
        inventory_ = next;
        inventoryUsed_ = 0;
    }
    // Taken after a possible new inventory has been appended; taken earlier, the offset would
    // point at that inventory instead of the block.
    const std::uint64_t p = tell();
    patchInventoryEntry(inventory_, inventoryUsed_++, type, p);
    writeHeader(type, size);
    return p;
}

std::uint64_t Writer::writeInventoryBlock() {
    const std::uint64_t p = tell();
    // The entries start as zeros and are patched one by one as blocks are added.
    char block[BlockHeadSize + InventorySize] = {};
    block[0] = BlockIDs[static_cast<unsigned>(BlockType::Inventory)];
    std::memcpy(block + 1, &InventorySize, sizeof InventorySize);
    writeBytes(block, sizeof block);
    return p;
}

void Writer::patchInventoryEntry(std::uint64_t inventory, unsigned index, BlockType type, std::uint64_t offset) {
    const std::uint64_t back = tell();
    // An entry has the shape of a block head, with the block's offset in place of the size, so
    // writeHeader can write it. Index 2 lies three head lengths behind the inventory's start.
    // Afterwards the stream returns to where it was, as blocks are appended there.
    seek(inventory + BlockHeadSize + BlockHeadSize * index);
    writeHeader(type, offset);
    seek(back);
}

void Writer::closeBlock(std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t back = tell();
    seek(offset + 1);
    writeBytes(&size, sizeof size);
    seek(back);
}

void Writer::closeTrackBlock() {
    // Offset 0 stands for no open track; the file header lies there, so no block can.
    if (track_ == 0) return;
    const std::uint64_t t = track_;
    // No track stays open after a failed patch: the destructor would try it
    // again on a failed stream.
    track_ = 0;
    const std::uint64_t p = tell();
    // The size spans both times and all frame blocks up to the end of the stream. A track at 1000
    // with the stream at 1500 gets 500 minus the head length.
    const std::uint64_t size = p - t - BlockHeadSize;
    seek(t + 1);
    writeBytes(&size, sizeof size);
    const double end = end_.get();
    seek(t + BlockHeadSize + sizeof(double));
    writeBytes(&end, sizeof end);
    seek(p);
}

void Writer::writeDataBlock(Blocks& blocks) {
    const std::uint64_t p = writeNewBlock(BlockType::Data, 0);
    Ko::Log log;
    Ko::ErrorManager errors(log);
    Ko::Progress progress;
    Ko::connectStreamToLog(log, std::cerr);
    // Saving writes straight to the stream, past the staging buffer, which writeNewBlock has
    // already drained. The size is unknown until it is done, hence the 0 above and the patch
    // below.
    Ko::Tesu::Kest::Data::save(project_, os_, "Tesu Data", dataFlags, blocks, errors, progress);
    if (errors.getNum() != 0) throw Ko::Error(getLocText(_ErrorTraceDataBlock));
    closeBlock(p, tell() - p - BlockHeadSize);
}

void Writer::writeGeometryBlock(bool embed, const Blocks& blocks) {
    GeometryEncoder geo(objMap_, embed, blocks);
    // Materials and textures come before the graphic states that refer to them, and those before
    // the bodies whose primitives refer to the states, so the ids are assigned by the time they
    // are looked up.
    geo.writeList(project_.materials);
    geo.writeList(project_.textures);
    geo.writeList(project_.gStates);
    geo.writeList(project_.bodyProtos);
    writeNewBlock(BlockType::Geometry, geo.getBufferSize());
    writeBytes(geo.getBuffer().data(), geo.getBuffer().size());
}

void Writer::writeTrack(const Ko::Time& start, const RefT<TraceViewPos>& viewPos) {
    track_ = writeNewBlock(BlockType::Track, 0);
    const double t = start.get();
    writeBytes(&t, sizeof t);
    getDebugStream() << "DEBUG: Ko::Tesu::Sim::Trace::Writer::writeTrack():\n  tSimBegin: " +
                            detail::streamDefaultText(t) + "\n";
    // Holds the place of the end time until closeTrackBlock overwrites it.
    writeBytes(&t, sizeof t);
    RefT<TraceViewPos> copy;
    if (viewPos) {
        // The track and viewPoses_ share this one copy, so it appears in the finished project both
        // as the track's view and in the project's list.
        copy = RefT<TraceViewPos>(new TraceViewPos(*viewPos));
        viewPoses_.push_back(copy);
    }
    const std::uint32_t index = static_cast<std::uint32_t>(tracks_.size());
    tracks_.emplace_back(new Ko::Tesu::Trace::Kest::Track(compose(getLocText(Ko::Tesu::Trace::_Track_1), index + 1),
                                                          std::string(), index, copy));
}

void Writer::writeFrames(const std::vector<unsigned char>& frames, const Ko::Time& start, const Ko::Time& end,
                         const RefT<TraceViewPos>& viewPos) {
    if (frames.empty()) return;
    if (track_ == 0) writeTrack(start, viewPos);
    end_ = end;
    // With nothing waiting, other writes may have moved the stream since the last drain, so the
    // offset is read afresh.
    if (staged_.empty()) stagedAt_ = static_cast<std::uint64_t>(os_.tellp());
    const std::uint64_t size = frames.size();
    std::uint64_t a = 0;
    while (a < size) {
        // The batch is a run of eight-byte lengths, each followed by that many bytes. In a batch
        // of 20 bytes whose first length is 8, the second length would start at 16 with only 4
        // bytes left, so the error carries 16. The frames before it are still handed on by
        // endBatch.
        if (size - a < sizeof(std::uint64_t)) {
            endBatch();
            throw Ko::ErrorBinaryDecode(a);
        }
        std::uint64_t length = 0;
        std::memcpy(&length, frames.data() + a, sizeof length);
        const std::uint64_t q = a + sizeof length;
        // Compared with the bytes left rather than as q + length, which could wrap around for a
        // huge length.
        if (length > size - q) {
            endBatch();
            throw Ko::ErrorBinaryDecode(q);
        }
        char head[BlockHeadSize];
        formatBlockHead(BlockType::Frame, length, head);
        stage(head, sizeof head);
        stage(frames.data() + q, std::size_t(length));
        a = q + length;
    }
    // A reader of the growing file finds the whole batch.
    endBatch();
}

void Writer::closeTrack() { closeTrackBlock(); }

RefT<Ko::Tesu::Trace::Kest::Project> Writer::makeTraceProject() const {
    RefT<Ko::Tesu::Trace::Kest::Project> trace(new Ko::Tesu::Trace::Kest::Project());
    // The copies made for the tracks come first, then the model's view positions; null entries of
    // the model are left out.
    std::vector<RefT<Ko::Kest::Object>> viewPoses(viewPoses_.begin(), viewPoses_.end());
    if (const PtrT<Ko::Kest::MFieldRefs> field = project_.findField<Ko::Kest::MFieldRefs>("viewPoses")) {
        for (std::uint64_t i = 0; i < field->getNum(); ++i) {
            const RefT<Ko::Tesu::Kest::ViewPos> pos(field->get(i));
            if (!pos) continue;
            viewPoses.push_back(detail::makeTraceViewPos(*pos));
        }
    }
    trace->viewPoses.set(viewPoses);
    trace->tracks.set(std::vector<RefT<Ko::Kest::Object>>(tracks_.begin(), tracks_.end()));
    return trace;
}

} // namespace Trace
} // namespace Ko::Tesu::Sim
