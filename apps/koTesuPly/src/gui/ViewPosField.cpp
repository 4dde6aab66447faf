// The view-position row of the annotation editors.
#include "koTesuPly/editors/ViewPosField.h"

#include "LocText.h"

#include <koTesuPly/editors/ObjClipboard.h>

#include <koGUI/AppHelpers.h>

#include <QtCore/QList>

namespace Ko::Tesu::Trace::Kest::GUI {

// Here the two actions are built without a manager, while view still gets the editor. ViewTime
// uses this form when it has no owner.
ViewPosField::ViewPosField(Ko::Kest::GUI::ObjsManager& editor, const QString& labelText)
    : label(labelText),
      view(editor, nullptr),
      actCopy(copyObj, Ko::GUI::loadAppIcon("edit-copy.svg"), Ko::GUI::detail::locText(Ko::GUI::_CmdCopy),
              Ko::GUI::detail::locText(Ko::GUI::_CmdCopyTooltip), nullptr),
      actPaste(pasteObj, Ko::GUI::loadAppIcon("edit-paste.svg"), Ko::GUI::detail::locText(Ko::GUI::_CmdPaste),
               Ko::GUI::detail::locText(Ko::GUI::_CmdPasteTooltip), nullptr) {
    init();
}

// The unnamed SharedActions parameter carries no data and only selects this overload, which also
// passes the editor to both actions. ViewTime uses it when it is built with an owner.
ViewPosField::ViewPosField(Ko::Kest::GUI::ObjsManager& editor, SharedActions, const QString& labelText)
    : label(labelText),
      view(editor, nullptr),
      actCopy(copyObj, editor, Ko::GUI::loadAppIcon("edit-copy.svg"), Ko::GUI::detail::locText(Ko::GUI::_CmdCopy),
              Ko::GUI::detail::locText(Ko::GUI::_CmdCopyTooltip), nullptr),
      actPaste(pasteObj, editor, Ko::GUI::loadAppIcon("edit-paste.svg"), Ko::GUI::detail::locText(Ko::GUI::_CmdPaste),
               Ko::GUI::detail::locText(Ko::GUI::_CmdPasteTooltip), nullptr) {
    init();
}

ViewPosField::~ViewPosField() = default;

void ViewPosField::init() {
    view.setField(Kest::ViewTime::FieldViewPos);
    // This field belongs to the view position being referred to, whereas FieldViewPos above
    // belongs to the view time being edited.
    view.setFieldName(Kest::ViewPos::FieldName);
    view.setTypeName(false);
    view.setDragEnabled(true, false);
    view.setAcceptDrops(true);
    view.setDropActions(Qt::LinkAction);
    view.setDefaultDropAction(Qt::LinkAction);
    layout.addWidget(&view, 1);
    actCopy.setField(Kest::ViewTime::FieldViewPos);
    actPaste.setField(Kest::ViewTime::FieldViewPos);
    menu.addAction(&actCopy);
    menu.addAction(&actPaste);
    button.setMenu(&menu);
    layout.addWidget(&button, 0);
}

// The row and its two actions must get the same objects, or Copy and Paste would work on others
// than the row shows. ViewTime::onSetObjs calls this.
void ViewPosField::setObjs(const Ko::Kest::GUI::ObjsManager::Objs& objs) {
    view.setObjs(objs);
    actCopy.setObjs(objs);
    actPaste.setObjs(objs);
}

void ViewPosField::insertViewPosAction(QAction* action, int index) {
    const QList<QAction*> actions = menu.actions();
    // The index counts the menu's present entries. After init these are Copy at 0 and Paste at 1,
    // so 0 inserts above Copy, 1 between the two, and 2 or -1 appends. The check also keeps
    // actions[index] within the list. The menu does not take ownership of the action.
    if (index >= 0 && index < actions.size())
        menu.insertAction(actions[index], action);
    else
        menu.addAction(action);
}

} // namespace Ko::Tesu::Trace::Kest::GUI
