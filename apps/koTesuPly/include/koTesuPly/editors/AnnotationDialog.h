// The frame of the annotation dialogs: an editor above one Close button.
// Every edit reaches the model at once, so there is nothing to accept or
// cancel; Close empties the editor's list and hides the dialog.
#pragma once

#include <koGUI/Dialog.h>
#include <koKestGUI/ObjsManager.h>

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QVBoxLayout>

class QLayout;

namespace Ko::Tesu::Trace::Kest::GUI {

/// Holds the dialog's list; a derived dialog builds its editor on it and
/// calls init.
class AnnotationDialog : public Ko::GUI::Dialog, public Ko::Kest::GUI::ObjsManager {
public:
    explicit AnnotationDialog(QWidget* parent);
    ~AnnotationDialog() override;

    /// Empties the list (the editor unbinds and shows nothing), then hides.
    void onClose();

protected:
    /// `editor` is the editor's grid and `editorObjs` its list manager, which
    /// shares the dialog's list; `title` is the edited class's record name,
    /// shown untranslated.
    void init(QLayout& editor, Ko::Kest::GUI::ObjsManager& editorObjs, const char* title);
    /// Re-targets the editor.
    void onSetObjs() override;

public:
    QVBoxLayout layout;
    QDialogButtonBox buttons;

private:
    Ko::Kest::GUI::ObjsManager* editor_ = nullptr;
};

/// The dialog around an editor E, built on the dialog's list.
template <class E>
class AnnotationDialogT : public AnnotationDialog {
public:
    /// `title`: the edited class's record name.
    AnnotationDialogT(QWidget* parent, const char* title) : AnnotationDialog(parent), editor(*this) {
        init(editor, editor, title);
    }
    ~AnnotationDialogT() override = default;

    E editor;
};

} // namespace Ko::Tesu::Trace::Kest::GUI
