// A file or folder path, typed or picked in a file dialog, optionally kept
// in two forms: the text relative to the current directory and the
// absolute, canonical path.
#pragma once

#include <koGUI/LineEdit.h>

#include <koUtil/Signal.h>

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>

#include <string>

namespace Ko::GUI {

/// The browse button opens a dialog for an existing file (ModeFile) or
/// directory (ModeDir); a picked path or a typed one that the user confirms
/// calls onConfirm and emits sigConfirm. With manageBothPaths the form set
/// last (the text or the absolute path) gives the other at once; without it
/// browsing sets only the absolute path and typing only the text.
class FilePathEdit : public QGroupBox {
public:
    enum Mode {
        ModeFile = 1, //!< pick an existing file
        ModeDir = 2,  //!< pick an existing directory
    };

    /// Texts in UTF-8; ModeFile, no filters, paths not managed together.
    FilePathEdit(std::string dialogTitle, std::string initialDir, QWidget* parent = nullptr);
    ~FilePathEdit() override;

    /// Any value other than ModeFile and ModeDir turns browsing off.
    void setMode(Mode mode) { mode_ = mode; }
    void manageBothPaths(bool manage) { manageBoth_ = manage; }
    void setDialogTitle(const std::string& title) { dialogTitle_ = title; }
    void setInitialDir(const std::string& dir) { initialDir_ = dir; }
    /// Appends a name filter of the file dialog ("Images (*.png)"); several
    /// are joined by ";;". There is no way to remove them.
    void setFilters(std::string filter);
    void setFilters(const QString& filter);
    /// The line edit's minimum width in characters.
    void setMinWidth(int characters) { guiLineEdit.setMinWidth(characters); }

    /// The text (UTF-8).
    std::string getFilePath() const;
    /// Sets the text (not confirmed); with both paths managed the absolute
    /// path follows (empty when it names nothing that exists).
    void setFilePath(const QString& path);
    void setFilePath(const std::string& path);
    std::string getAbsFilePath() const { return absFilePath_; }
    /// Sets the absolute path; with both paths managed the text becomes the
    /// path relative to the current directory.
    void setAbsFilePath(const QString& path);
    void setAbsFilePath(const std::string& path);

    /// The text; always true.
    bool getValue(QString& path) const;
    bool getValue(std::string& path) const;
    /// Only the text (not confirmed); the absolute path stays.
    void setValue(const QString& path);
    void setValue(const std::string& path);
    /// The empty text (not confirmed); the absolute path stays.
    void clear();
    /// onConfirm, then sigConfirm.
    void confirm();

    LineEdit guiLineEdit; //!< the path as text
    QPushButton qBtn;     //!< the browse button

    Ko::SignalT<Ko::SigVoidData> sigConfirm; //!< a path was picked or a typed path confirmed

protected:
    /// Called before sigConfirm is emitted.
    virtual void onConfirm() {}

private:
    /// Derives the other form from the one set last (both paths managed).
    void update();
    void onQBtnSigClicked(bool checked);
    void onGUILineEditSigConfirm(const Ko::SigVoidData&);

    QHBoxLayout layout_;
    Mode mode_ = ModeFile;
    std::string filters_;
    std::string dialogTitle_;
    std::string initialDir_;
    bool manageBoth_ = false;
    bool absIsCurrent_ = false;
    std::string absFilePath_;
    Ko::Signal::Connection lineEditConnection_;
    QMetaObject::Connection buttonConnection_;
};

} // namespace Ko::GUI
