// Data files: the binary bulk data of a project (vertex and index buffers,
// collision trees, texture images and the collision matrices), stored as a
// 32-byte header followed by numbered blocks. The project file names a block
// by its number and the file by a FilePath.
#pragma once

#include <koTesuKest/model/Class.h>

#include <koUtil/Ptr.h>

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Ko {
class ErrorManager;
struct FileStamp;
class Progress;
} // namespace Ko

namespace Ko::Tesu::Kest {

class BodyProto;
class FilePath;
class GPrim;
class Project;
class Texture;

/// "Ko::Tesu::data V1.0\n" followed by 12 zero bytes.
extern const char dataFileHeader[32];
/// "Ko::Tesu::data".
extern const char* const dataFileMagicCode;
/// The collision matrix block does not fit the project's body count.
extern const char* const _ErrorWrongVCDMatrixSize;

namespace Data {

/// Switches of writing and of Blocks::apply.
enum Flags : std::uint32_t {
    FlagCompr = 0x01,      //!< the compact format (varint indices, payload sizes in the heads)
    FlagGeo = 0x02,        //!< vertex and primitive index buffers of body prototypes
    FlagVCDGeo = 0x04,     //!< collision trees and collision triangle lists
    FlagTextures = 0x08,   //!< texture images
    FlagVCDMat = 0x10,     //!< the collision matrix pair
    FlagSkipStored = 0x20, //!< leave out what already lies in a data file
};

/// The blocks written for one body prototype.
struct BodyProtoBlocks {
    std::vector<int> vtcs;           //!< one block per vertex type, -1 none
    std::vector<RefT<GPrim>> points; //!< records of the point index buffers
    std::vector<RefT<GPrim>> lines;  //!< records of the line index buffers
    std::vector<RefT<GPrim>> tris;   //!< records of the triangle index buffers
    int aabbs = -1;                  //!< collision tree block
    int triIndices = -1;             //!< collision triangle list block

    /// Stores the numbers into `proto`: "vtcs" and the primitive records
    /// with FlagGeo, "aabbs" and "triIndices" with FlagVCDGeo.
    void apply(BodyProto& proto, std::uint32_t flags) const;
};

/// What one run of save() wrote.
struct Blocks {
    std::map<PtrT<BodyProto>, BodyProtoBlocks> bodyProtos;
    std::map<PtrT<Texture>, int> textures;
    int vcdMat = -1;

    /// Stores the numbers into the project's objects and points them to the
    /// last entry of "dataFilePaths" (the file just written); nothing
    /// happens when the project has no data file.
    void apply(Project& project, std::uint32_t flags) const;
};

/// Writes the project's data at the stream's current position and records
/// the block numbers in `blocks`. The compact format needs a stream that can
/// be repositioned. Stream failures follow the stream's exception settings.
/// What the file cannot hold (a count or payload beyond 32 bits, an image
/// side or row alignment beyond 65535) is not written: Ko::ErrorSaveFile for
/// `name` goes to the error manager, the buffer's number is -1 and the
/// texture gets no entry.
void save(const Project& project, std::ostream& os, const std::string& name, std::uint32_t flags, Blocks& blocks,
          ErrorManager& errorManager, Progress& progress);

} // namespace Data

/// Reads the data file at `path` (UTF-8) and fills every object whose block
/// number names a block. ErrorOpenFile when it cannot be opened,
/// ErrorLoadFile for a short or unreadable file, ErrorBinaryDecode for a
/// block that does not hold what its owner expects. `opened` is called
/// with the file's stamp right after it was opened, before anything of it
/// is read: what it throws ends the load (a caller that must read the file
/// it read before refuses another one put in its place).
void loadData(Project& project, const std::string& path, ErrorManager& errorManager, Progress& progress,
              const std::function<void(const Ko::FileStamp&)>& opened = {});
/// As above for the file of `filePath`, filling only the objects whose data
/// file is `filePath`.
void loadData(Project& project, const RefT<FilePath>& filePath, ErrorManager& errorManager, Progress& progress);
/// Reads from the stream's current position; `compr` selects the compact
/// format. `name` is used in messages.
void loadData(Project& project, std::istream& is, const std::string& name, bool compr, ErrorManager& errorManager,
              Progress& progress);

} // namespace Ko::Tesu::Kest
