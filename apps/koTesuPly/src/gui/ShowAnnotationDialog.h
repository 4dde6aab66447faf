// Opening an annotation dialog on some objects, as the tree's Edit and the
// view-position commands do.
#pragma once

#include <koTesuPly/editors/AnnotationDialog.h>

namespace Ko::Tesu::detail {

/// The dialog edits `objs` and comes to the front.
inline void showAnnotationDialog(Trace::Kest::GUI::AnnotationDialog& dialog,
                                 const Ko::Kest::GUI::ObjsManager::Objs& objs) {
    dialog.setObjs(objs);
    dialog.show();
    dialog.raise();
}

} // namespace Ko::Tesu::detail
