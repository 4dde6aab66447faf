// The container of a trace file: its format versions, the types of its
// blocks and their id bytes.
//
// A trace file is a 32-byte header ("Ko::Tesu::Trace V1.1\n" and zeros), the
// file name of its project data file (empty when the data are embedded),
// the first inventory and then blocks, each a 9-byte head (id byte, u64 size
// of what follows) and its bytes. Inventories list the data, geometry and
// track blocks in 31 entries each and chain through their 32nd; a track
// block holds its start and end time and one frame block per recorded step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Ko::Tesu::Sim::Trace {

/// Major number in the top 8 bits, minor number in the low 24.
enum Version : std::uint32_t {
    V1_0 = 0x01000000,
    V1_1 = 0x01000001, //!< adds the body state "clickable" to frames
};

/// A block's type: the index of its id byte in BlockIDs.
enum class BlockType : std::uint8_t {
    None,      //!< 0x00: an empty inventory slot or object record
    Inventory, //!< "I"
    Data,      //!< "D": the embedded project data file
    Geometry,  //!< "O": the object records of the geometry
    Track,     //!< "T": start and end time, then frame blocks
    Material,  //!< "M": object record
    Texture,   //!< "X": object record
    GState,    //!< "S": object record
    GPrim,     //!< "P": object record inside a body prototype's
    BodyProto, //!< "B": object record
    Frame,     //!< "F": one frame record inside a track block
};

/// The id bytes of the block types: 0x00 followed by "IDOTMXSPBF".
extern const char BlockIDs[11];

/// Bytes of the header at the start of a file.
inline constexpr std::size_t HeaderSize = 32;
/// Bytes of a block head: the id byte and the u64 size.
inline constexpr std::size_t BlockHeadSize = 9;
/// Entries of an inventory; the last one links the next inventory.
inline constexpr unsigned InventoryEntries = 32;
/// The size field of an inventory block.
inline constexpr std::uint64_t InventorySize = InventoryEntries * BlockHeadSize;

} // namespace Ko::Tesu::Sim::Trace
