// Object references on the clipboard for the view-position fields.
#include "koTesuPly/editors/ObjClipboard.h"

#include <koKest/XmlFrames.h>
#include <koKestGUI/Clipboard.h>

#include <vector>

namespace Ko::Tesu::Trace::Kest::GUI {

// Puts one object reference on the clipboard and takes one back, wrapping it in the object lists
// that the shared clipboard works with.
void copyObj(const Ko::PtrT<Ko::Kest::Object>& obj) {
    const std::vector<Ko::RefT<Ko::Kest::Object>> objs{Ko::RefT<Ko::Kest::Object>(obj)};
    Ko::Kest::GUI::Clipboard::copyObjs(Ko::RefT<Ko::Kest::Exporter>(), objs);
}

bool pasteObj(Ko::PtrT<Ko::Kest::Object>& obj) {
    std::vector<Ko::RefT<Ko::Kest::Object>> objs;
    // Exactly one object is accepted; with none or several on the clipboard, `obj` keeps its old
    // value.
    if (!Ko::Kest::GUI::Clipboard::pasteObjs(objs) || objs.size() != 1) return false;
    obj = Ko::PtrT<Ko::Kest::Object>(objs[0]);
    return true;
}

} // namespace Ko::Tesu::Trace::Kest::GUI
