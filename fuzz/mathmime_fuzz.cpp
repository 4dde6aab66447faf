// 3-D math values from the clipboard: any mix of the raw, array and text
// forms, read by all six readers.
//
// Input: byte 0 chooses the tolerance; then records, each a format byte (one
// of the names below), a little-endian 16-bit length and that many bytes.
#include <koMath3dGUI/MathMimeData.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

const char* const formats[] = {
    "Ko::Vector3F",  "Ko::Vector3D",  "Ko::QuaternionF", "Ko::QuaternionD", "Ko::Matrix4x4F", "Ko::Matrix4x4D",
    "Ko::Vector4F",  "Ko::Vector4D",  "Ko::float[]",     "Ko::double[]",    "Ko::float[3]",   "Ko::float[4]",
    "Ko::float[16]", "Ko::double[3]", "Ko::double[4]",   "Ko::double[16]",  "text/plain",
};

/// Reads into a destination with a known pattern; on false it must keep it.
template <class V, class... Tol>
void readInto(const QMimeData& data, Tol... tolerance) {
    V value;
    std::memset(static_cast<void*>(&value), 0x5A, sizeof(V));
    V before;
    std::memcpy(static_cast<void*>(&before), &value, sizeof(V));
    if (!Ko::GUI::getFromMimeData(data, value, tolerance...) && std::memcmp(&value, &before, sizeof(V)) != 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const double tolerances[] = {0,
                                        1e-10,
                                        1e-3,
                                        0.1,
                                        1,
                                        1e30,
                                        -1,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity()};
    if (size < 1) return 0;
    const double tolerance = tolerances[bytes[0] % (sizeof tolerances / sizeof tolerances[0])];
    ++bytes;
    --size;
    QMimeData data;
    while (size >= 3) {
        const char* format = formats[bytes[0] % (sizeof formats / sizeof formats[0])];
        std::size_t length = std::size_t(bytes[1]) | std::size_t(bytes[2]) << 8;
        bytes += 3;
        size -= 3;
        if (length > size) length = size;
        // An exact copy: a reader must not read past it.
        data.setData(QString::fromLatin1(format), QByteArray(reinterpret_cast<const char*>(bytes), int(length)));
        bytes += length;
        size -= length;
    }
    readInto<Ko::Vector3T<float>>(data);
    readInto<Ko::Vector3T<double>>(data);
    readInto<Ko::QuaternionT<float>>(data);
    readInto<Ko::QuaternionT<double>>(data);
    readInto<Ko::Matrix4x4T<float>>(data, float(tolerance));
    readInto<Ko::Matrix4x4T<double>>(data, tolerance);
    return 0;
}
