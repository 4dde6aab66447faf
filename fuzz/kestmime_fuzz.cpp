// Objects and field values from the clipboard or a drop: one QMimeData built
// from the input, read by every reader of koKestGUI.
//
// Input: byte 0 chooses the "Ref" payload (bits 0-1) and the "Copy::Ref"
// payload (bits 2-3): 0 the record's own bytes, 1 and 3 this process's id
// with the handle of one of two published lists, 2 with the handle of a
// withdrawn list. Then records until the end: a format byte (an index into
// the formats below), a 2-byte little-endian length and that many bytes.
#include <koKestGUI/ObjectMimeData.h>
#include <koKestGUI/ValueMimeData.h>

#include "ValueMimeDetail.h"

#include <koTest/KestXmlClasses.h>

#include <koKest/XmlImporter.h>
#include <koUtil/Process.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace Ko;
using namespace Ko::Kest;
using ObjList = std::vector<RefT<Object>>;

const char* const xmlExts[] = {"xml", nullptr};

struct Fixture {
    NameNewObjMap classes = KestXmlTest::makeClassMap();
    RefT<Xml::Importer> importer{new Xml::Importer("xml", "XML", xmlExts, classes)};
    ObjList first{RefT<Object>(new KestXmlTest::A), RefT<Object>(new KestXmlTest::All)};
    ObjList second{RefT<Object>(new KestXmlTest::B)};
    ObjList withdrawn{RefT<Object>(new KestXmlTest::A)};
    ObjList sentinel{RefT<Object>(new KestXmlTest::Part)};

    Fixture() {
        QMimeData data;
        GUI::addFormats(data, RefT<Exporter>(), &first, &second);
        GUI::addFormats(data, RefT<Exporter>(), &withdrawn);
        GUI::withdrawObjs(withdrawn);
    }
};

Fixture& fixture() {
    static auto* f = new Fixture;
    return *f;
}

QByteArray refPayload(unsigned choice, const QByteArray& raw) {
    const Fixture& f = fixture();
    const ObjList* lists[] = {nullptr, &f.first, &f.withdrawn, &f.second};
    const ObjList* list = lists[choice & 3];
    if (!list) return raw;
    char bytes[16] = {};
    const std::int32_t pid = getProcessId();
    const std::uint64_t handle = reinterpret_cast<std::uintptr_t>(list);
    std::memcpy(bytes, &pid, 4);
    std::memcpy(bytes + 8, &handle, 8);
    return QByteArray(bytes, 16);
}

void check(bool condition) {
    if (!condition) std::abort();
}

void readObjects(const QMimeData& data) {
    Fixture& f = fixture();
    ObjList out = f.sentinel;
    if (GUI::getFromMimeData(data, out))
        check(out == f.first || out == f.second);
    else
        check(out == f.sentinel);
    out = f.sentinel;
    if (GUI::getCopyFromMimeData(data, out))
        check(out == f.first || out == f.second);
    else
        check(out == f.sentinel);
    out = f.sentinel;
    if (!GUI::getFromMimeData(data, *f.importer, out)) check(out == f.sentinel);
}

template <class T>
void readArray(const QMimeData& data) {
    std::vector<T> values(1);
    const std::vector<T> before = values;
    // A broken string payload keeps the strings read before it.
    if (!GUI::getFromMimeData(data, values) && !std::is_same_v<T, std::string>) check(values == before);
}

template <class T>
void readValue(const QMimeData& data) {
    T value{};
    GUI::detail::readValue(data, value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static const char* const formats[] = {
        GUI::TargetObjRef, GUI::TargetObjCopyRef, GUI::TargetObjXml, GUI::TargetBool,
        GUI::TargetInt,    GUI::TargetReal,       GUI::TargetMBool,  GUI::TargetMInt,
        GUI::TargetMReal,  GUI::TargetMString,    "text/plain",      GUI::TargetMatrix4x4D,
    };
    constexpr std::size_t numFormats = sizeof formats / sizeof formats[0];
    if (size < 1) return 0;
    const unsigned choice = bytes[0];
    std::size_t pos = 1;
    QMimeData data;
    while (size - pos >= 3) {
        const char* format = formats[bytes[pos] % numFormats];
        std::size_t length = std::size_t(bytes[pos + 1]) | std::size_t(bytes[pos + 2]) << 8;
        pos += 3;
        if (length > size - pos) length = size - pos;
        QByteArray payload(reinterpret_cast<const char*>(bytes + pos), int(length));
        pos += length;
        if (format == GUI::TargetObjRef) payload = refPayload(choice, payload);
        if (format == GUI::TargetObjCopyRef) payload = refPayload(choice >> 2, payload);
        data.setData(QString::fromLatin1(format), payload);
    }
    readObjects(data);
    readArray<int>(data);
    readArray<double>(data);
    readArray<std::string>(data);
    readValue<Bool>(data);
    readValue<int>(data);
    readValue<double>(data);
    std::vector<Bool> bools(1, Bool(true));
    if (!GUI::detail::readValues(data, bools)) check(bools.size() == 1 && bools[0]);
    std::vector<std::string> strings{"old"};
    GUI::detail::readStrings(data, strings);
    return 0;
}
