// Object formats of the clipboard and of drags, and the registry of the
// lists that reference payloads name.
#include <koKestGUI/ObjectMimeData.h>

#include <koKestGUI/ClipboardObject.h>

#include <koKest/Copy.h>
#include <koKest/XmlFrames.h>
#include <koKest/XmlImporter.h>
#include <koUtil/Error.h>
#include <koUtil/ErrorManager.h>
#include <koUtil/Log.h>
#include <koUtil/Process.h>
#include <koUtil/Progress.h>

#include <QtCore/QByteArray>
#include <QtCore/QMimeData>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace Ko::Kest::GUI {

// Puts lists of objects into a QMimeData and reads them back, by reference or as XML. A reference
// payload holds only the process id and the address of a published list; the reader looks that
// address up in the registry and copies the list. For XML the objects are wrapped in one Clipboard
// object, which is exported to text and imported again on reading. The registry keeps bare
// pointers, so a list that addFormats has published must stay at its address and be withdrawn with
// withdrawObjs before it dies.
const char* const TargetObjRef = "Ko::Kest::Object::Ref";
const char* const TargetObjCopyRef = "Ko::Kest::Object::Copy::Ref";
const char* const TargetObjXml = "Ko::Kest::Object::XML";

namespace {

using ObjList = std::vector<RefT<Object>>;

static_assert(std::endian::native == std::endian::little, "the reference payload is written as it lies in memory");

constexpr int RefPayloadSize = 16;

/// Published lists by handle. Made on first use and never destroyed, so
/// that owners dying during static destruction can still withdraw.
std::unordered_map<std::uint64_t, const ObjList*>& publishedObjs() {
    static auto* lists = new std::unordered_map<std::uint64_t, const ObjList*>;
    return *lists;
}

std::uint64_t handleOf(const ObjList& objs) { return reinterpret_cast<std::uintptr_t>(&objs); }

QByteArray refPayload(const ObjList& objs) {
    // The entry points at the list itself, so a reader gets what the list holds when it reads, not
    // when it was published. Publishing a list again just rewrites the same entry.
    publishedObjs()[handleOf(objs)] = &objs;
    char bytes[RefPayloadSize] = {}; // the padding stays zero
    const std::int32_t pid = getProcessId();
    const std::uint64_t handle = handleOf(objs);
    std::memcpy(bytes, &pid, sizeof pid);
    // The layout is the process id in bytes 0 to 3, zeros in 4 to 7 and the handle in 8 to 15,
    // which makes up the 16 bytes.
    std::memcpy(bytes + 8, &handle, sizeof handle);
    return QByteArray(bytes, RefPayloadSize);
}

bool readRefPayload(const QMimeData& mimeData, const char* format, ObjList& objs) {
    if (!mimeData.hasFormat(format)) return false;
    const QByteArray bytes = mimeData.data(format);
    // The exact size keeps both copies below within the data.
    if (bytes.size() != RefPayloadSize) return false;
    std::int32_t pid;
    std::uint64_t handle;
    std::memcpy(&pid, bytes.constData(), sizeof pid);
    std::memcpy(&handle, bytes.constData() + 8, sizeof handle);
    // An address means something only in the process that wrote it; elsewhere the same number
    // could belong to an unrelated list.
    if (pid != getProcessId()) return false;
    const auto& lists = publishedObjs();
    // The handle is used as a key and never turned back into a pointer, so a list withdrawn in the
    // meantime is just not found.
    const auto it = lists.find(handle);
    if (it == lists.end()) return false;
    objs = *it->second;
    return true;
}

std::string exportObjs(Exporter& exporter, const ObjList& objs) {
    std::string text;
    RefT<Kest::Clipboard> wrapper(new Kest::Clipboard(objs));
    RefT<Exporter::Context> context = exporter.open(RefT<Object>(wrapper));
    // Without a context the text stays empty, and addFormats then leaves the XML format out.
    if (!context) return text;
    Log log;
    ErrorManager errorManager(log);
    Progress progress(std::string(), false);
    context->save(text, std::string(), errorManager, progress);
    // Text written before an error may be incomplete, so one error drops all of it.
    if (errorManager.getNum() != 0) text.clear();
    return text;
}

} // namespace

// objs must not be null. A null exporter leaves out the XML and null copies leave out the copy
// format, whereas an empty copies list is still published.
void addFormats(QMimeData& mimeData, const RefT<Exporter>& exporter, const ObjList* objs, const ObjList* copies) {
    std::string xml;
    if (exporter) xml = exportObjs(*exporter, *objs);
    mimeData.setData(TargetObjRef, refPayload(*objs));
    if (copies) mimeData.setData(TargetObjCopyRef, refPayload(*copies));
    if (!xml.empty()) mimeData.setData(TargetObjXml, QByteArray(xml.data(), int(xml.size())));
}

QMimeData* createMimeData(const RefT<Exporter>& exporter, const ObjList* objs, const ObjList* copies) {
    // The unique_ptr frees the data if addFormats throws; after release the caller owns it.
    auto mimeData = std::make_unique<QMimeData>();
    addFormats(*mimeData, exporter, objs, copies);
    return mimeData.release();
}

void withdrawObjs(const ObjList& objs) {
    auto& lists = publishedObjs();
    const auto it = lists.find(handleOf(objs));
    // A list that was never published is ignored. Payloads still naming a withdrawn list are
    // refused by readRefPayload from here on.
    if (it != lists.end() && it->second == &objs) lists.erase(it);
}

bool getFromMimeData(const QMimeData& mimeData, ObjList& objs) { return readRefPayload(mimeData, TargetObjRef, objs); }

bool getCopyFromMimeData(const QMimeData& mimeData, ObjList& objs) {
    return readRefPayload(mimeData, TargetObjCopyRef, objs);
}

bool detail::getFromMimeData(const QMimeData& mimeData, Xml::Importer& importer, ObjList& objs,
                             ErrorManager& errorManager) {
    if (!mimeData.hasFormat(TargetObjXml)) return false;
    const QByteArray bytes = mimeData.data(TargetObjXml);
    if (bytes.isEmpty()) return false;
    RefT<Kest::Clipboard> wrapper(new Kest::Clipboard);
    RefT<Kest::Importer::Context> context = importer.open(RefT<Object>(wrapper));
    auto* xmlContext = dynamic_cast<Xml::Importer::Context*>(context.get());
    // The switch for referred files exists on the XML context, so nothing is read through any
    // other kind.
    if (!xmlContext) return false;
    // Outside text never chooses a file to read.
    xmlContext->setLoadReferredFiles(false);
    // The caller's manager may already hold errors, so only new ones count: 2 before and 2 after
    // is a success, 2 before and 3 after a refusal.
    const std::uint32_t errorsBefore = errorManager.getNum();
    Progress progress(std::string(), false);
    try {
        context->read(bytes.constData(), std::size_t(bytes.size()), "[Clipboard]", errorManager, progress);
    } catch (const Ko::Abort&) {
        // An abort is not a fault in the text, so it passes on to the caller instead of becoming a
        // refusal.
        throw;
    } catch (const Ko::Error& error) {
        // The importer raises for text that is no document at all; outside
        // data is refused like any other faulty text, not thrown into the
        // drop or paste that asked.
        errorManager.add(error);
        return false;
    }
    if (errorManager.getNum() != errorsBefore) return false;
    // objs is assigned only here, so it keeps its old content whenever the read is refused.
    objs = wrapper->objects.get();
    return true;
}

bool getFromMimeData(const QMimeData& mimeData, Xml::Importer& importer, ObjList& objs) {
    // The errors end with this local manager; the caller learns only whether the read succeeded.
    Log log;
    ErrorManager errorManager(log);
    return detail::getFromMimeData(mimeData, importer, objs, errorManager);
}

ObjList makeObjCopies(const ObjList& objs) {
    // One context copies the whole list in a single call, and it is ended before the copies are
    // handed out. Errors raised on the way reach the caller; makeDragData catches them.
    Copy::Context context;
    ObjList copies = context.copy(objs);
    context.end();
    return copies;
}

} // namespace Ko::Kest::GUI
