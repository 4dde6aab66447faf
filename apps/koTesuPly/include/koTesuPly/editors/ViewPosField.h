// The view-position field of the track and view-time editors: the object
// view of "viewPos" with a menu button whose menu copies and pastes the
// view position.
#pragma once

#include <koTesuPly/editors/FieldActionT.h>
#include <koTesuPly/editors/MenuButton.h>

#include <koGUI/Action.h>
#include <koKest/FieldT.h>
#include <koKestGUI/FieldWidgetT.h>
#include <koKestGUI/ObjectView.h>
#include <koKestGUI/ObjsManager.h>
#include <koTesuTrace/ViewPos.h>
#include <koTesuTrace/ViewTime.h>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

namespace Ko::Tesu::Trace::Kest::GUI {

/// The members of an editor's view-position row, in their order. The view
/// always shares the editor's list; the two actions share it too, or hold
/// a copy of their own (editors with a list of their own give their
/// actions one as well). The editor puts `label` and `layout` into its grid.
class ViewPosField {
public:
    using ViewPosView = Ko::Kest::GUI::FieldWidgetT<Ko::Kest::GUI::ObjectView, Ko::Kest::FieldPtr>;
    using CopyAction = Ko::Kest::GUI::FieldCopyActionT<Ko::Kest::FieldPtr>;
    using PasteAction = Ko::Kest::GUI::FieldPasteActionT<Ko::Kest::FieldPtr>;

    /// Tag of the constructor whose actions share the editor's list.
    struct SharedActions {};

    /// `editor` is the editor's list, `label` the row's label text. The
    /// actions hold a list of their own.
    ViewPosField(Ko::Kest::GUI::ObjsManager& editor, const QString& label);
    /// The actions share the editor's list.
    ViewPosField(Ko::Kest::GUI::ObjsManager& editor, SharedActions, const QString& label);
    ~ViewPosField();
    ViewPosField(const ViewPosField&) = delete;
    ViewPosField& operator=(const ViewPosField&) = delete;

    /// The editor's list changed: re-targets the view and both actions, in
    /// this order (an action's own list receives a copy).
    void setObjs(const Ko::Kest::GUI::ObjsManager::Objs& objs);
    /// Inserts into the menu before entry `index`, or appends when there is
    /// no such entry.
    void insertViewPosAction(QAction* action, int index);

private:
    void init();

public:
    QLabel label;
    QHBoxLayout layout;
    ViewPosView view;
    Ko::GUI::MenuButton button;
    QMenu menu;
    CopyAction actCopy;
    PasteAction actPaste;
};

} // namespace Ko::Tesu::Trace::Kest::GUI
