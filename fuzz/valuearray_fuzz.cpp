// Value arrays from the clipboard: raw bytes under "Ko::float[n]" and
// "Ko::double[n]" and a text, read by both readers.
//
// Input: byte 0 chooses n from {0, 1, 3, 4, 16}, bytes 1 and 2 (little-endian)
// the length of the raw part, which follows; the rest is the text.
#include <koGUI/ValueArrayMime.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <class T>
void readInto(const QMimeData& data, std::size_t n) {
    // One element behind the n must stay untouched, and so must all on false.
    const T canary = T(-7.25);
    std::vector<T> values(n + 1, canary);
    const bool ok = Ko::GUI::getFromMimeData(data, n, values.data());
    if (values[n] != canary) std::abort();
    if (!ok)
        for (std::size_t i = 0; i < n; ++i)
            if (std::memcmp(&values[i], &canary, sizeof(T)) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const std::size_t counts[] = {0, 1, 3, 4, 16};
    if (size < 3) return 0;
    const std::size_t n = counts[bytes[0] % 5];
    std::size_t rawSize = std::size_t(bytes[1]) | std::size_t(bytes[2]) << 8;
    bytes += 3;
    size -= 3;
    if (rawSize > size) rawSize = size;
    const QByteArray raw(reinterpret_cast<const char*>(bytes), int(rawSize));
    const QByteArray text(reinterpret_cast<const char*>(bytes + rawSize), int(size - rawSize));

    QMimeData data;
    data.setData(QString::fromLatin1("Ko::float[%1]").arg(n), raw);
    data.setData(QString::fromLatin1("Ko::double[%1]").arg(n), raw);
    data.setData(QString::fromLatin1("text/plain"), text);
    readInto<float>(data, n);
    readInto<double>(data, n);
    return 0;
}
