// Model objects on the clipboard and in drags.
//
// Three formats, written together by addFormats:
// - "Ko::Kest::Object::Ref": the objects themselves, as a reference to a list
//   that the writer keeps alive; readable only inside the writing process.
// - "Ko::Kest::Object::Copy::Ref": the same for a list of copies made when
//   the drag started (makeObjCopies), for drops that want copies.
// - "Ko::Kest::Object::XML": the objects as model XML, wrapped in a
//   Ko::Kest::Clipboard object; the only form another process can read.
//
// The reference payload is 16 bytes, little-endian: the writer's process id
// (signed 32-bit), four zero bytes, and an 8-byte handle of the list. A
// handle is only a key: the list must have been published by addFormats and
// not withdrawn since, or a reader refuses it. Whoever owns a published list
// withdraws it (withdrawObjs) before the list goes away, and a local list at
// the end of its drag.
//
// GUI thread only; nothing here locks.
#pragma once

#include <koKest/Object.h>

#include <vector>

class QMimeData;

namespace Ko {
class ErrorManager;
}

namespace Ko::Kest {
class Exporter;
}

namespace Ko::Kest::Xml {
class Importer;
}

namespace Ko::Kest::GUI {

extern const char* const TargetObjRef;     //!< "Ko::Kest::Object::Ref"
extern const char* const TargetObjCopyRef; //!< "Ko::Kest::Object::Copy::Ref"
extern const char* const TargetObjXml;     //!< "Ko::Kest::Object::XML"

/// Publishes `objs` and sets "Ref" to it; then, when `copies` is given,
/// publishes it and sets "Copy::Ref"; then, with an exporter whose export
/// reports no error, sets "XML". Both lists must stay alive and unchanged
/// while the data can be read. Errors of the exporter leave "XML" out;
/// exceptions of the exporter reach the caller.
void addFormats(QMimeData& mimeData, const RefT<Exporter>& exporter, const std::vector<RefT<Object>>* objs,
                const std::vector<RefT<Object>>* copies = nullptr);
/// A new QMimeData with addFormats; the caller owns it.
QMimeData* createMimeData(const RefT<Exporter>& exporter, const std::vector<RefT<Object>>* objs,
                          const std::vector<RefT<Object>>* copies = nullptr);

/// Forgets a published list: readers refuse its handle from now on. Nothing
/// for a list that is not published.
void withdrawObjs(const std::vector<RefT<Object>>& objs);

/// The objects of "Ref": true, with `objs` replaced by the published list of
/// this process that the payload names; false, with `objs` unchanged, for a
/// missing or malformed payload, another process or an unknown handle.
bool getFromMimeData(const QMimeData& mimeData, std::vector<RefT<Object>>& objs);
/// The same for "Copy::Ref".
bool getCopyFromMimeData(const QMimeData& mimeData, std::vector<RefT<Object>>& objs);
/// New objects read from "XML" by the importer: true, with `objs` replaced,
/// when the text was read without error; false otherwise, `objs` unchanged.
/// The read opens no other file: a reference into another file is an
/// error. Errors are reported under the path "[Clipboard]".
bool getFromMimeData(const QMimeData& mimeData, Xml::Importer& importer, std::vector<RefT<Object>>& objs);

/// Copies of the objects in their order (one copy per object, however often
/// it stands in the list); links between the objects lead to the copies.
/// Raises what a field's can-change slot raises while links are re-pointed.
std::vector<RefT<Object>> makeObjCopies(const std::vector<RefT<Object>>& objs);

namespace detail {
/// The XML reader above with the caller's error manager.
bool getFromMimeData(const QMimeData& mimeData, Xml::Importer& importer, std::vector<RefT<Object>>& objs,
                     ErrorManager& errorManager);
} // namespace detail

} // namespace Ko::Kest::GUI
