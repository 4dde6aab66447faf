// Data files: the exported constants and the record of what a write put
// where, stored into the model.
#include <koTesuKest/io/Data.h>

#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/GState.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/model/FilePath.h>
#include <koTesuKest/model/Project.h>

namespace Ko::Tesu::Kest {

// The array is longer than the text: 20 characters are followed by 12 zero bytes, so the header
// has a fixed size of 32 bytes.
const char dataFileHeader[32] = "Ko::Tesu::data V1.0\n";
// Equal to the first 14 characters of the header, without the version.
const char* const dataFileMagicCode = "Ko::Tesu::data";
const char* const _ErrorWrongVCDMatrixSize =
    "[Ko::Tesu::Kest::ErrorWrongVCDMatrixSize]Volume Collision Detection matrix size does not match number of "
    "bodies!\n(Due to this, VCD matrix is ignored.)";

namespace Data {

// Replaces only the parts chosen by flags; the others keep their present values.
void BodyProtoBlocks::apply(BodyProto& proto, std::uint32_t flags) const {
    if (flags & FlagGeo) {
        proto.vtcs.set(vtcs);
        MFieldRefDblLinkT<GPrim>* fields[3] = {&proto.points, &proto.lines, &proto.tris};
        const std::vector<RefT<GPrim>>* lists[3] = {&points, &lines, &tris};
        for (unsigned p = 0; p < 3; ++p) {
            // Emptied first, so that applying the blocks again does not add the primitives twice.
            fields[p]->clear();
            for (const RefT<GPrim>& prim : *lists[p]) fields[p]->add(prim);
        }
    }
    if (flags & FlagVCDGeo) {
        proto.aabbs.set(aabbs);
        proto.triIndices.set(triIndices);
    }
}

// Stores the result of a write in the model. The last entry of dataFilePaths is taken as the file
// written; without an entry nothing changes.
void Blocks::apply(Project& project, std::uint32_t flags) const {
    std::uint64_t numFiles = project.dataFilePaths.getNum();
    if (!numFiles) return;
    RefT<FilePath> file = project.dataFilePaths.get(numFiles - 1);
    if (flags & (FlagGeo | FlagVCDGeo)) {
        for (std::uint64_t i = 0; i < project.bodyProtos.getNum(); ++i) {
            RefT<BodyProto> proto = project.bodyProtos.get(i);
            if (!proto) continue;
            auto it = bodyProtos.find(PtrT<BodyProto>(proto.get()));
            // A prototype without recorded blocks keeps its geometry and its link to an earlier
            // data file.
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
            // Connected after the link is set: from here on the next setImage() clears
            // dataFilePath again.
            texture->connectSigImgHandler();
        }
    }
    // -1 means that no matrix was recorded; the project then keeps its previous number and file.
    if ((flags & FlagVCDMat) && vcdMat != -1) {
        project.vcdMat.set(vcdMat);
        project.vcdMatDataFilePath.set(PtrT<FilePath>(file.get()));
    }
}

} // namespace Data

} // namespace Ko::Tesu::Kest
