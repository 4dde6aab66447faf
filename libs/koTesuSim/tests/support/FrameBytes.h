// Reading the frame records of the trace tests back into their parts:
// times, list sections with their runs and new-node records, and the
// update records as the indices of their entries.
#pragma once

#include <koTesuSim/core/StateArrayT.h>
#include <koTesuSim/core/TypeArray.h>
#include <koTesuSim/trace/Frame.h>
#include <koUtil/BinaryDecoder.h>
#include <koUtil/Time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TraceTest {

struct NewNodeRecord {
    std::uint32_t id = 0;
    unsigned classId = 0;
    std::uint32_t proto = 0;
    unsigned snapFlags = 0;
    std::vector<std::pair<unsigned, std::string>> defs; //!< type byte, name
};

struct ListSection {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs; //!< keep, remove
    std::vector<NewNodeRecord> records;
};

struct UpdateRecord {
    std::uint32_t id = 0;
    std::vector<unsigned> indices;
    std::vector<std::uint64_t> ends; //!< the offset after each entry's value
};

struct FrameParts {
    Ko::Time tSim, dtSimStep, tLate;
    ListSection lists[Ko::Tesu::Sim::Trace::NumNodeLists];
    std::vector<UpdateRecord> updates;
};

/// Skips the value of a state of type `type` (a scalar's or an array's).
void skipFrameValue(Ko::Binary::DecoderT<1>& d, const Ko::Tesu::Sim::Type& type);

/// Parses the frame record at the start of `record` (no track records);
/// `statesOf` gives the transmitted states of a node by its id, so that the
/// values of its updates can be skipped; without it the update records
/// are not read.
FrameParts parseFrame(const std::vector<unsigned char>& record,
                      const std::function<std::vector<Ko::Tesu::Sim::State*>(std::uint32_t)>& statesOf);

/// The frame records of `bytes`, each with its u64 length.
std::vector<std::vector<unsigned char>> splitFrames(const std::vector<unsigned char>& bytes);

} // namespace TraceTest
