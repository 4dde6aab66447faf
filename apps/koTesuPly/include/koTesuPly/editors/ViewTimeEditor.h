// The view-time editor: name, time, view position and comment of the view
// times in its list; and the dialog around it.
#pragma once

#include <koTesuPly/editors/AnnotationDialog.h>
#include <koTesuPly/editors/ViewPosField.h>

#include <koGUI/CodeEdit.h>
#include <koGUI/LineEdit.h>
#include <koKest/FieldT.h>
#include <koKestGUI/FieldLineEdit.h>
#include <koKestGUI/ObjsManager.h>

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>

class QAction;

namespace Ko::Tesu::Trace::Kest::GUI {

/// The track editor's twin with one more row, the time in seconds. Lists
/// are shared as in the track editor. Install the grid in a widget that
/// outlives the editor.
class ViewTime : public QGridLayout, public Ko::Kest::GUI::ObjsManager {
public:
    using NameEdit = Ko::Kest::GUI::FieldLineEditT<Ko::Kest::FieldString, Ko::GUI::LineEdit>;
    using CommentEdit = Ko::Kest::GUI::FieldLineEditT<Ko::Kest::FieldString, Ko::GUI::CodeEdit>;

    /// With a list of its own (the side panel's editor).
    ViewTime();
    /// Sharing the list of `owner` (the dialog's editor).
    explicit ViewTime(Ko::Kest::GUI::ObjsManager& owner);
    ~ViewTime() override;

    /// Into the view-position menu before entry `index`, or at its end when
    /// there is no such entry.
    void insertViewPosAction(QAction* action, int index) { viewPos.insertViewPosAction(action, index); }

protected:
    /// Re-targets the name, the time, the view-position row and the comment.
    void onSetObjs() override;

private:
    void init();

public:
    QLabel nameLabel;
    NameEdit name;
    QLabel timeLabel;
    Ko::Kest::GUI::FieldRealLineEdit time; //!< its own display precision
    ViewPosField viewPos;                  //!< label, row, view, "⋮" button, menu, Copy, Paste
    QLabel commentLabel;
    CommentEdit comment;
};

/// The non-modal dialog of the view-time editor, titled
/// "TesuTraceViewTime".
class ViewTimeDialog : public AnnotationDialogT<ViewTime> {
public:
    explicit ViewTimeDialog(QWidget* parent = nullptr);
};

} // namespace Ko::Tesu::Trace::Kest::GUI
