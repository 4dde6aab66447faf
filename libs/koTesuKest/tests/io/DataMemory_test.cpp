// What the data-file reader holds while it reads: it must grow with the
// file and the objects, not with a block number that a project file names.
// The program counts every byte that operator new hands out, so it has a
// file of its own.
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/Texture.h>
#include <koTesuKest/io/Data.h>
#include <koTesuKest/model/Project.h>

#include <koTest/CountedNew.h>
#include <koTest/Sink.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace Ko::Tesu::Kest;
using Ko::PtrT;
using Ko::RefT;

/// The most bytes held at once while `loadData` reads `file` into `p`,
/// beyond what was held before.
std::size_t peakOfRead(Project& p, const std::string& file) {
    KoTest::Sink sink;
    std::stringstream ss(file);
    return KoTest::peakBytesOf([&] { loadData(p, ss, "mem", false, sink.errors, sink.progress); });
}

// A 40-byte file (header, one float, end mark) read for objects that name
// blocks up to the largest int.
TEST(DataFileMemory, BlockNumbersDoNotSizeTheReader) {
    std::string file(dataFileHeader, 32);
    file += std::string("\x01\0\0\0\x04\0\0\0\0\0\x80\x3f", 12);
    file += std::string(8, '\0');
    for (const int number : {67108863, 0x7fffffff}) {
        RefT<Project> p(new Project());
        RefT<BodyProto> proto(new BodyProto());
        p->bodyProtos.add(PtrT<Ko::Kest::Object>(proto));
        proto->vtcs.set(std::vector<int>{0, number});
        proto->aabbs.set(number - 1);
        RefT<Texture> texture(new Texture());
        texture->img.set(number);
        p->textures.add(PtrT<Ko::Kest::Object>(texture));
        p->vcdMat.set(number);
        EXPECT_LT(peakOfRead(*p, file), std::size_t(1) << 20) << number;
        EXPECT_EQ(proto->getVtxBuffer(0).get(), std::vector<float>{1.f});
        EXPECT_FALSE(proto->getVtxBuffer(1));
    }
}

} // namespace
