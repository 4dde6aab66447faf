/*
 * Makes the binary data file that a sample cell's text refers to. The text is loaded first, then
 * each prototype's bounding box is turned into triangles and a collision tree, the textures get a
 * small image, and the first two bodies get an entry in the collision matrix. All of it is saved
 * to a temporary file, and the save reports the block number it gave each buffer. The text already
 * holds block numbers of its own, so the two sets are compared before the temporary takes the data
 * file's place.
 */
#include <koTesuRecord/SampleCell.h>

#include <koTesuRecord/Recorder.h>

#include <koImage/Object.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/GeoBuilder.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/model/FieldConv.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/FileSystem.h>
#include <koUtil/Path.h>
#include <koUtil/String.h>

#include <cerrno>
#include <fstream>
#include <vector>

namespace Ko::Tesu::Record {

namespace K = Ko::Tesu::Kest;

namespace {

std::string nameOf(const K::BodyProto& proto) { return "prototype '" + proto.name.get() + "'"; }

/// The box from `lo` to `hi` as the prototype's only geometry: four vertices
/// per face, each with the face's outward normal, two triangles per face
/// turning counter-clockwise seen from outside.
void makeBox(K::BodyProto& proto, const Vector3T<float>& lo, const Vector3T<float>& hi, const RefT<K::GState>& gState) {
    // Each vertex is six floats, the position and then the normal. Corners are not shared between
    // faces because their normals differ, so a box takes 24 vertices and 36 indices.
    constexpr Vertex::Type Type = Vertex::TypeNormal;
    K::GeoManager geo(proto, false, proto.uuidGeo.get());
    std::vector<unsigned>& tris = geo.getTriIndices()[Type][gState];
    for (unsigned a = 0; a < 3; ++a) {
        // u × v = a, so that the corners below turn around +a.
        const unsigned u = (a + 1) % 3, v = (a + 2) % 3;
        for (const bool high : {false, true}) {
            const int corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            unsigned idcs[4];
            for (unsigned c = 0; c < 4; ++c) {
                // The low face turns the other way round.
                const int* uv = corners[high ? c : (4 - c) % 4];
                float vtx[6] = {};
                vtx[a] = high ? hi[a] : lo[a];
                vtx[u] = uv[0] ? hi[u] : lo[u];
                vtx[v] = uv[1] ? hi[v] : lo[v];
                vtx[3 + a] = high ? 1.0f : -1.0f;
                idcs[c] = geo.addVertex(Type, vtx);
            }
            // Splits the face along the diagonal from corner 0 to corner 2; both triangles keep
            // the turn of the corners.
            tris.insert(tris.end(), {idcs[0], idcs[1], idcs[2], idcs[0], idcs[2], idcs[3]});
        }
    }
    geo.commit();
}

// Checks that the text describes what makeBox can produce, one triangle buffer under one graphics
// state, and then builds it. expectBlocks later reads the first triangle record without a check
// and relies on this one.
void fillProto(K::BodyProto& proto) {
    if (proto.tris.getNum() != 1 || proto.points.getNum() || proto.lines.getNum())
        throw Ko::Error("The sample cell's " + nameOf(proto) + " has not one triangle record alone.");
    const RefT<K::GPrim> record = proto.tris.get(0);
    if (!record || record->type.get() != int(Vertex::TypeNormal))
        throw Ko::Error("The triangles of the sample cell's " + nameOf(proto) + " are not of vertices with normals.");
    const Vector3T<float> lo = K::getVec3F(proto.bBoxMin), hi = K::getVec3F(proto.bBoxMax);
    // The negated comparison refuses NaN as well as a flat or inverted box: lo 1 and hi 1 fails,
    // as does a NaN on either side.
    for (unsigned c = 0; c < 3; ++c)
        if (!(lo[c] < hi[c])) throw Ko::Error("The box of the sample cell's " + nameOf(proto) + " is empty.");
    // The state comes from the text's own record, so the box draws with the material given there.
    // The tree is made afterwards because it needs the box's triangles.
    makeBox(proto, lo, hi, RefT<K::GState>(record->gState.get().get()));
    proto.makeAABBBuffer();
}

/// Ko::Error unless the text names `written` as the block of `what`.
void expectBlock(int named, int written, const std::string& what) {
    // A value of -1 stands for no block, so a buffer absent on both sides passes and one present
    // on a single side is refused.
    if (named != written)
        throw Ko::Error("The sample cell names block " + Ko::intToStr(named) + " for the " + what +
                        ", but its data file holds it in block " + Ko::intToStr(written) + ".");
}

// Must run after the save, which fills `blocks`; the cell's own fields still have to hold the
// numbers read from the text.
void expectBlocks(const K::Project& cell, const K::Data::Blocks& blocks) {
    for (std::uint64_t i = 0; i < cell.bodyProtos.getNum(); ++i) {
        const RefT<K::BodyProto> proto = cell.bodyProtos.get(i);
        if (!proto) continue;
        const K::Data::BodyProtoBlocks& b = blocks.bodyProtos.at(PtrT<K::BodyProto>(proto.get()));
        // Goes through every vertex type, also those past the end of the text's list, which count
        // as -1. A block written for a type that the text leaves out is thus found too.
        for (unsigned t = 0; t < Vertex::NumTypes; ++t)
            expectBlock(t < proto->vtcs.getNum() ? proto->vtcs.get(t) : -1, b.vtcs.at(t),
                        "vertices of type " + Ko::uintToStr(t) + " of " + nameOf(*proto));
        // fillProto made the one triangle buffer under the record's state.
        expectBlock(proto->tris.get(0)->data.get(), b.tris.at(0)->data.get(), "triangles of " + nameOf(*proto));
        expectBlock(proto->aabbs.get(), b.aabbs, "collision tree of " + nameOf(*proto));
        expectBlock(proto->triIndices.get(), b.triIndices, "collision triangles of " + nameOf(*proto));
    }
    for (std::uint64_t i = 0; i < cell.textures.getNum(); ++i) {
        const RefT<K::Texture> texture = cell.textures.get(i);
        if (!texture) continue;
        // A texture that the save wrote no block for counts as -1.
        const auto written = blocks.textures.find(PtrT<K::Texture>(texture.get()));
        expectBlock(texture->img.get(), written == blocks.textures.end() ? -1 : written->second,
                    "image of texture " + Ko::uintToStr(unsigned(i + 1)));
    }
    expectBlock(cell.vcdMat.get(), blocks.vcdMat, "collision matrix");
}

} // namespace

void makeSampleCellData(const std::string& cellPath, Ko::ErrorManager& errors, Ko::Progress& progress) {
    // Errors are judged by the growth of this count, so those that the caller's manager held
    // before do not fail the run.
    const std::uint32_t errorsBefore = errors.getNum();
    RefT<K::Project> cell = loadCellText(cellPath, errors, progress);
    if (errors.getNum() != errorsBefore) throw Ko::ErrorLoadFile(cellPath);
    if (cell->dataFilePaths.getNum() != 1 || !cell->dataFilePaths.get(0))
        throw Ko::Error("The sample cell " + cellPath + " names not one data file.");
    const std::string dataPath = cell->dataFilePaths.get(0)->absFilePath.get();

    for (std::uint64_t i = 0; i < cell->bodyProtos.getNum(); ++i)
        if (const RefT<K::BodyProto> proto = cell->bodyProtos.get(i)) fillProto(*proto);
    // Two pixels, for the texture path of the trace and the player.
    const std::uint8_t pixels[6] = {230, 230, 230, 120, 120, 120};
    Image::Object image;
    // Two pixels by one in RGB take the six bytes above.
    image.set(2, 1, Image::Components::RGB, pixels);
    for (std::uint64_t i = 0; i < cell->textures.getNum(); ++i)
        if (const RefT<K::Texture> texture = cell->textures.get(i)) texture->setImage(image);
    // The entry set is for bodies 0 and 1, so a cell with fewer than two bodies has no such pair.
    if (cell->bodies.getNum() >= 2) {
        K::VCDMatrixManager matrix(*cell);
        matrix.set(0, 1, true);
        matrix.commit();
    }

    // Through a temporary beside it: a build killed while it writes leaves
    // no cut data file that a later build would take as made.
    errno = 0;
    const std::string tempPath = Ko::createTempFile(dataPath);
    // errno was cleared before the call, so an error left by earlier work is not taken for the
    // cause.
    if (tempPath.empty()) throw Ko::ErrorOpenFile(dataPath, Ko::CheckErrNo);
    try {
        K::Data::Blocks blocks;
        std::ofstream os;
        // With these exceptions on, a failed open, write or close throws. The close stays inside
        // the inner try because buffered bytes may fail to reach the disk only then.
        os.exceptions(std::ios::failbit | std::ios::badbit);
        try {
            os.open(tempPath, std::ios::binary | std::ios::trunc);
            K::Data::save(*cell, os, dataPath,
                          K::Data::FlagGeo | K::Data::FlagVCDGeo | K::Data::FlagTextures | K::Data::FlagVCDMat, blocks,
                          errors, progress);
            os.close();
        } catch (const std::ios_base::failure&) {
            throw Ko::ErrorSaveFile(dataPath);
        }
        // The save can report an error without throwing, so the count is checked again before the
        // result is used.
        if (errors.getNum() != errorsBefore) throw Ko::ErrorSaveFile(dataPath);
        // Comes before the replacement, so a mismatch leaves an existing data file as it was.
        expectBlocks(*cell, blocks);
        if (!Ko::replaceByTempFile(tempPath, dataPath)) throw Ko::ErrorSaveFile(dataPath, Ko::CheckErrNo);
    } catch (...) {
        // The stream is declared inside the try block, so it is already closed when its file is
        // removed here.
        Ko::unlinkFile(tempPath.c_str());
        throw;
    }
}

} // namespace Ko::Tesu::Record
