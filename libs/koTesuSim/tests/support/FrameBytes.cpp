/*
 * Walks the bytes of recorded frames with a decoder that moves forward through the record, so each
 * field has to be read, or skipped at its exact width, before the next one can be found.
 * splitFrames cuts a byte stream into records that keep their length prefix, and parseFrame takes
 * one such record apart. State values are not kept: skipFrameValue steps over them by type, and
 * the offset reached after each is noted.
 */
#include "FrameBytes.h"

#include <koTesuSim/core/Type.h>

namespace TraceTest {

using Ko::Tesu::Sim::TypeId;

namespace {

// Consumes as many bytes as one value of type `id` takes and drops the decoded result. Id 28 and
// ids above 30 consume nothing.
void skipFrameScalar(Ko::Binary::DecoderT<1>& d, unsigned id, bool inArray) {
    std::uint8_t b = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::string s;
    float f = 0;
    double x = 0;
    switch (id) {
        case 0:
        case 1:
        case 2: d.decode(b); break;
        case 3:
        case 4: d.decode2(); break;
        case 5:
        case 6: d.decode(u32); break;
        case 7:
        case 8: d.decode(u64); break;
        case 9: d.decode(f); break;
        // The width depends on the place: a float for a single value, a double for an array
        // element.
        case 10:
            if (inArray)
                d.decode(x);
            else
                d.decode(f);
            break;
        case 11: d.decode(s); break;
        case 12:
        case 13:
            for (int i = 0; i < 2; ++i) d.decode(f);
            break;
        case 14:
        case 15:
            for (int i = 0; i < 3; ++i) d.decode(f);
            break;
        case 16:
        case 17:
        case 18:
        case 19:
            for (int i = 0; i < 4; ++i) d.decode(f);
            break;
        case 20:
        case 21:
            for (int i = 0; i < 16; ++i) d.decode(f);
            break;
        case 28: break;
        default:
            if (id >= 22 && id <= 30) d.decode(u32);
            break;
    }
}

} // namespace

void skipFrameValue(Ko::Binary::DecoderT<1>& d, const Ko::Tesu::Sim::Type& type) {
    if (type.getId() != Ko::Tesu::Sim::TypeIdArray) {
        skipFrameScalar(d, type.getId(), false);
        return;
    }
    const auto* elem = static_cast<const Ko::Tesu::Sim::TypeArray&>(type).getElemType().get();
    // A missing element type becomes 35, which the next check handles like the other ids without
    // array data: nothing is read, not even a count.
    const unsigned id = elem ? unsigned(elem->getId()) : 35u;
    if (id == 28 || id > 30) return;
    std::uint32_t n = 0;
    d.decode(n);
    // Elements of id 0 are packed eight to a byte, rounded up: n = 11 skips (11 + 7) / 8 = 2
    // bytes.
    if (id == 0) {
        for (std::uint32_t i = 0; i < (n + 7) / 8; ++i) skipFrameScalar(d, 0, true);
        return;
    }
    for (std::uint32_t i = 0; i < n; ++i) skipFrameScalar(d, id, true);
}

FrameParts parseFrame(const std::vector<unsigned char>& record,
                      const std::function<std::vector<Ko::Tesu::Sim::State*>(std::uint32_t)>& statesOf) {
    Ko::Binary::DecoderT<1> d(record);
    FrameParts parts;
    // Steps over the u64 length that splitFrames leaves in front of the record.
    d.decode8();
    const auto time = [&d](Ko::Time& t) {
        std::int32_t s = 0, ns = 0;
        d.decode(s);
        d.decode(ns);
        t = Ko::Time(s, ns);
    };
    time(parts.tSim);
    time(parts.dtSimStep);
    time(parts.tLate);
    for (ListSection& list : parts.lists) {
        // The initializer reads the count once. A list's runs come before its new-node records.
        for (std::uint32_t r = d.decode4(); r > 0; --r) {
            std::uint32_t keep = 0, remove = 0;
            d.decode(keep);
            d.decode(remove);
            list.runs.emplace_back(keep, remove);
        }
        for (std::uint32_t n = d.decode4(); n > 0; --n) {
            NewNodeRecord rec;
            d.decode(rec.id);
            std::uint8_t classId = 0;
            d.decode(classId);
            rec.classId = classId;
            // Other classes carry neither field, so their records keep proto and snapFlags at 0.
            if (classId <= 1) {
                d.decode(rec.proto);
                std::uint8_t flags = 0;
                d.decode(flags);
                rec.snapFlags = flags;
            }
            if (classId == 1) { // the path, skipped
                float f = 0;
                for (int i = 0; i < 3; ++i) d.decode(f);
                std::uint32_t segs = 0;
                d.decode(segs);
                for (std::uint32_t i = 0; i < segs; ++i) {
                    std::uint8_t type = 0;
                    d.decode(type);
                    // Six floats for every segment plus an extra by type: type 1 takes 6 + 8 = 14,
                    // type 2 takes 9, type 3 takes 12.
                    const int floats = 6 + (type == 1 ? 8 : type == 2 ? 3 : type == 3 ? 6 : 0);
                    for (int k = 0; k < floats; ++k) d.decode(f);
                }
                d.decode(f);
            }
            for (std::uint16_t defs = d.decode2(); defs > 0; --defs) {
                std::uint8_t type = 0;
                std::string name;
                d.decode(type);
                d.decode(name);
                rec.defs.emplace_back(type, name);
            }
            list.records.push_back(rec);
        }
    }
    if (!statesOf) return parts;
    for (std::uint32_t u = d.decode4(); u > 0; --u) {
        UpdateRecord rec;
        d.decode(rec.id);
        // An entry gives an index into this list and no type, so the list must have the order used
        // for encoding. An index past its end makes at() throw.
        const std::vector<Ko::Tesu::Sim::State*> states = statesOf(rec.id);
        for (std::uint16_t k = d.decode2(); k > 0; --k) {
            const unsigned index = d.decode2();
            rec.indices.push_back(index);
            skipFrameValue(d, states.at(index)->getType());
            rec.ends.push_back(d.getOffs());
        }
        parts.updates.push_back(rec);
    }
    return parts;
}

std::vector<std::vector<unsigned char>> splitFrames(const std::vector<unsigned char>& bytes) {
    std::vector<std::vector<unsigned char>> frames;
    std::uint64_t offset = 0;
    while (offset < bytes.size()) {
        std::uint64_t size = 0;
        // `body` is where the payload starts, so body + size is the next frame's offset. The copy
        // starts at `offset` to keep the prefix that parseFrame reads first: a frame at 0 with
        // size 20 has body 8, covers bytes 0 to 27, and the next starts at 28.
        const std::uint64_t body = Ko::Binary::decode(bytes, offset, size);
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(body + size));
        offset = body + size;
    }
    return frames;
}

} // namespace TraceTest
