// The application clipboard: objects and field values.
#include <koKestGUI/Clipboard.h>

#include "ValueMimeDetail.h"

#include <koKestGUI/ObjectMimeData.h>
#include <koKestGUI/ValueMimeData.h>

#include <koGUI/MimeFormatsSnapshot.h>
#include <koKest/XmlFrames.h>
#include <koMath3d/Matrix4x4.h>
#include <koUtil/Process.h>
#include <koUtil/String.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>
#include <QtCore/QObject>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

#include <cstdint>
#include <cstring>
#include <memory>

namespace Ko::Kest::GUI {

namespace {

/// The objects last copied, alive while the clipboard offers them.
struct ClipboardObjs {
    std::vector<RefT<Object>> objs;
    QMetaObject::Connection changed;
    QMetaObject::Connection destroyed;

    // Takes the handlers down before anything else, so that nothing done here can enter them
    // again. The list is cleared last because withdrawObjs still needs its entries. A repeated
    // call is harmless: it finds dead connections and an empty list.
    void release() {
        QObject::disconnect(changed);
        QObject::disconnect(destroyed);
        withdrawObjs(objs);
        objs.clear();
    }
};

/// Made on first use and never destroyed; emptied when the clipboard goes
/// with the application, before static destruction.
ClipboardObjs& clipboardObjs() {
    static auto* objs = new ClipboardObjs;
    return *objs;
}

const QMimeData* clipboardData() { return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard); }

/// Runs `read` over what the clipboard offers, its formats listed once for
/// the many that a value's readers test; false when it offers nothing.
template <class Read>
bool readClipboard(Read read) {
    const QMimeData* mimeData = clipboardData();
    // The snapshot is a temporary that lives until `read` returns, so a reader must copy what it
    // wants to keep and hold no reference to its argument.
    return mimeData && read(Ko::GUI::MimeFormatsSnapshot(*mimeData));
}

/// On every change of the clipboard: while it offers objects of this
/// process (the signal of copyObjs's own write among them) the list stays;
/// otherwise it is released.
void checkClipboardObjs() {
    // The signal also fires for the other clipboard modes, such as the mouse selection. Asking for
    // the Clipboard mode here keeps the list alive when just the selection has changed.
    if (const QMimeData* mimeData = clipboardData(); mimeData && mimeData->hasFormat(TargetObjRef)) {
        const QByteArray bytes = mimeData->data(TargetObjRef);
        std::int32_t pid = 0;
        // The process id is the first four of the 16 bytes. The size test keeps memcpy inside the
        // array, and a payload of another length counts as foreign.
        if (bytes.size() == 16) std::memcpy(&pid, bytes.constData(), sizeof pid);
        if (bytes.size() == 16 && pid == getProcessId()) return;
    }
    clipboardObjs().release();
}

// QClipboard takes ownership of the data it is given, hence release() and not get(). Any write
// without TargetObjRef, such as a copied number, leads through the change signal to the release of
// the copied objects.
void setClipboardData(std::unique_ptr<QMimeData> mimeData) {
    QGuiApplication::clipboard()->setMimeData(mimeData.release(), QClipboard::Clipboard);
}

// Stores the bytes of `value` as they lie in memory, plus a text form for other programs. T must
// therefore be a plain type of fixed size without pointers; callers convert to such a type first.
template <class T>
void copyValue(const char* format, const T& value, const std::string& text) {
    auto mimeData = std::make_unique<QMimeData>();
    mimeData->setData(format, QByteArray(reinterpret_cast<const char*>(&value), int(sizeof value)));
    mimeData->setText(QString::fromUtf8(text.data(), int(text.size())));
    setClipboardData(std::move(mimeData));
}

} // namespace

// Keeps its own list of the objects, since the caller's vector may be gone long before the
// clipboard is pasted from.
void Clipboard::copyObjs(const RefT<Exporter>& exporter, const std::vector<RefT<Object>>& objs) {
    ClipboardObjs& clip = clipboardObjs();
    // The handlers of an earlier copy go first; otherwise each further copy would leave one more
    // connection behind.
    QObject::disconnect(clip.changed);
    QObject::disconnect(clip.destroyed);
    clip.objs = objs;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Connected before the write below, so the write's own signal may already run the check. The
    // check then finds this process's id and keeps the list.
    clip.changed = QObject::connect(clipboard, &QClipboard::changed, clipboard, [] { checkClipboardObjs(); });
    clip.destroyed = QObject::connect(clipboard, &QObject::destroyed, [] { clipboardObjs().release(); });
    // The mime data receives the address of the lasting list, not of the parameter.
    setClipboardData(std::unique_ptr<QMimeData>(createMimeData(exporter, &clip.objs)));
}

bool Clipboard::pasteObjs(std::vector<RefT<Object>>& objs) {
    return readClipboard([&](const QMimeData& mimeData) { return getFromMimeData(mimeData, objs); });
}

bool Clipboard::pasteObjs(std::vector<RefT<Object>>& objs, Xml::Importer& importer) {
    return readClipboard([&](const QMimeData& mimeData) { return getFromMimeData(mimeData, importer, objs); });
}

void Clipboard::copy(Bool value) {
    // Narrowed to one byte holding 0 or 1, so the format does not depend on how Bool is stored.
    const std::uint8_t byte = value ? 1 : 0;
    copyValue(TargetBool, byte, value ? "true" : "false");
}

void Clipboard::copy(int value) { copyValue(TargetInt, std::int32_t(value), intToStr(value)); }

void Clipboard::copy(const double& value) { copyValue(TargetReal, value, doubleToStr(value, 0, false)); }

// A string has no format of its own, just text. Pasting a string accepts any text, so a copied int
// 5 can be pasted as "5".
void Clipboard::copy(const std::string& value) {
    auto mimeData = std::make_unique<QMimeData>();
    mimeData->setText(QString::fromUtf8(value.data(), int(value.size())));
    setClipboardData(std::move(mimeData));
}

// Takes n bytes from `values`, which holds as long as a Bool occupies exactly one byte.
void Clipboard::copy(std::size_t n, const Bool* values) {
    auto mimeData = std::make_unique<QMimeData>();
    detail::setArrayFormats(*mimeData, TargetMBool, TargetMBool_1, n,
                            QByteArray(reinterpret_cast<const char*>(values), int(n)), detail::joinValues(n, values));
    setClipboardData(std::move(mimeData));
}

void Clipboard::copy(std::size_t n, const int* values) {
    setClipboardData(std::unique_ptr<QMimeData>(createMimeData(n, values)));
}

void Clipboard::copy(std::size_t n, const double* values) {
    setClipboardData(std::unique_ptr<QMimeData>(createMimeData(n, values)));
}

void Clipboard::copy(std::size_t n, const std::string* values) {
    setClipboardData(std::unique_ptr<QMimeData>(createMimeData(n, values)));
}

void Clipboard::copyMat(const Matrix4x4T<double>& mat) {
    // 16 doubles of 8 bytes each. The format is the raw array, so a change of element type or
    // padding must stop the build here.
    static_assert(sizeof mat.m == 128);
    auto mimeData = std::make_unique<QMimeData>();
    mimeData->setData(TargetMatrix4x4D, QByteArray(reinterpret_cast<const char*>(mat.m), int(sizeof mat.m)));
    const std::string text = "Mat4x4( " + detail::joinValues(16, mat.m) + ")";
    mimeData->setText(QString::fromUtf8(text.data(), int(text.size())));
    setClipboardData(std::move(mimeData));
}

bool Clipboard::paste(Bool& value) {
    return readClipboard([&](const QMimeData& mimeData) { return detail::readValue(mimeData, value); });
}

bool Clipboard::paste(int& value) {
    return readClipboard([&](const QMimeData& mimeData) { return detail::readValue(mimeData, value); });
}

bool Clipboard::paste(double& value) {
    return readClipboard([&](const QMimeData& mimeData) { return detail::readValue(mimeData, value); });
}

bool Clipboard::paste(std::string& value) {
    return readClipboard([&](const QMimeData& mimeData) {
        // Without text the caller's value stays as it was.
        if (!mimeData.hasText()) return false;
        value = detail::readText(mimeData);
        return true;
    });
}

bool Clipboard::paste(std::vector<Bool>& values) {
    return readClipboard([&](const QMimeData& mimeData) { return detail::readValues(mimeData, values); });
}

bool Clipboard::paste(std::vector<int>& values) {
    return readClipboard([&](const QMimeData& mimeData) { return getFromMimeData(mimeData, values); });
}

bool Clipboard::paste(std::vector<double>& values) {
    return readClipboard([&](const QMimeData& mimeData) { return getFromMimeData(mimeData, values); });
}

bool Clipboard::paste(std::vector<std::string>& values) {
    return readClipboard([&](const QMimeData& mimeData) { return detail::readStrings(mimeData, values); });
}

} // namespace Ko::Kest::GUI
