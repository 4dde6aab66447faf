// The file path edit, with a scratch folder as the current directory and
// its file dialogs answered from a timer.
#include "support/Modal.h"

#include <koGUI/FilePathEdit.h>

#include <koTest/QtApp.h>
#include <koTest/ScratchDir.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>

#include <filesystem>
#include <string>

namespace {

// <scratch>/work (the current directory), <scratch>/work/data/sky and
// <scratch>/other.
struct PathFixture {
    // Members are built in this order, and it matters: the application before the widget, the
    // scratch folder before the paths made from it, and `previous` before the constructor body
    // changes the current directory.
    QApplication& app = KoTest::qtApp();
    ScratchDir dir;
    QString previous = QDir::currentPath();
    std::string work = dir / "work";
    std::string sky = dir / "work/data/sky";
    std::string other = dir / "other";
    Ko::GUI::FilePathEdit edit{"Pick", "/"};
    int confirms = 0;

    PathFixture() {
        // Creates work and work/data on the way to sky; work must exist before it can become the
        // current directory.
        std::filesystem::create_directories(sky);
        std::filesystem::create_directories(other);
        QDir::setCurrent(QString::fromStdString(work));
        edit.sigConfirm.connect([this](const Ko::SigVoidData&) { ++confirms; });
    }
    // The body runs before the members are destroyed, so the process has left the work folder by
    // the time `dir` goes.
    ~PathFixture() { QDir::setCurrent(previous); }

    // Resolves symbolic links, since the scratch folder may itself be reached through one. A path
    // that does not exist gives an empty string.
    static std::string canonical(const std::string& path) {
        return QFileInfo(QString::fromStdString(path)).canonicalFilePath().toStdString();
    }
    // Imitates a user's edit. QLineEdit::setText clears the modified flag and does not emit
    // editingFinished, so the flag is set after the text and the signal is emitted by hand.
    void type(const char* text) {
        edit.guiLineEdit.setText(QString::fromLatin1(text));
        edit.guiLineEdit.setModified(true);
        Q_EMIT edit.guiLineEdit.editingFinished();
    }
    /// Clicks the browse button; the dialog picks `path` (empty: cancels).
    void browse(const std::string& path) {
        // The answer is arranged before the click, because the dialog runs its own event loop
        // inside it.
        KoGUITest::answerModal([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (path.empty()) {
                dialog->reject();
                return;
            }
            dialog->selectFile(QString::fromStdString(path));
            // QFileDialog::accept is protected, so the slot is invoked by name.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        edit.qBtn.click();
    }
};

} // namespace

TEST(FilePathEdit, PickedDirectoryWithBothPaths) {
    PathFixture f;
    f.edit.setMode(Ko::GUI::FilePathEdit::ModeDir);
    f.edit.manageBothPaths(true);
    f.browse(f.canonical(f.sky));
    EXPECT_EQ(f.confirms, 1);
    // With both paths managed, one pick sets the two forms: the text relative to the current
    // directory, work/data/sky seen from work, and the absolute path.
    EXPECT_EQ(f.edit.getFilePath(), "data/sky");
    EXPECT_EQ(f.edit.getAbsFilePath(), f.canonical(f.sky));
    EXPECT_FALSE(f.edit.guiLineEdit.isModified());
    // A cancelled dialog changes nothing and does not confirm.
    f.browse("");
    EXPECT_EQ(f.confirms, 1);
    EXPECT_EQ(f.edit.getFilePath(), "data/sky");
}

TEST(FilePathEdit, TypedPathWithBothPaths) {
    PathFixture f;
    f.edit.manageBothPaths(true);
    f.type("../other");
    EXPECT_EQ(f.confirms, 1);
    EXPECT_EQ(f.edit.getAbsFilePath(), f.canonical(f.other));
    EXPECT_EQ(f.edit.getFilePath(), "../other");
    // Nothing exists at that place, so the absolute path becomes empty, yet the edit still
    // confirms.
    f.type("../missing");
    EXPECT_EQ(f.confirms, 2);
    EXPECT_EQ(f.edit.getAbsFilePath(), "");
    // An absolute text ignores the current directory.
    f.edit.setFilePath(f.sky);
    EXPECT_EQ(f.edit.getAbsFilePath(), f.canonical(f.sky));
    EXPECT_EQ(f.confirms, 2);
    f.edit.setAbsFilePath(f.canonical(f.other));
    EXPECT_EQ(f.edit.getFilePath(), "../other");
}

TEST(FilePathEdit, WithoutBothPathsTheFormsAreApart) {
    PathFixture f;
    f.edit.setMode(Ko::GUI::FilePathEdit::ModeDir);
    f.edit.setValue(std::string("typed"));
    // Here the dialog changes only the absolute path, and typing further down changes only the
    // text; both still confirm.
    f.browse(f.canonical(f.sky));
    EXPECT_EQ(f.confirms, 1);
    EXPECT_EQ(f.edit.getFilePath(), "typed");
    EXPECT_EQ(f.edit.getAbsFilePath(), f.canonical(f.sky));
    f.type("../other");
    EXPECT_EQ(f.confirms, 2);
    EXPECT_EQ(f.edit.getAbsFilePath(), f.canonical(f.sky));
}

TEST(FilePathEdit, OtherModesOpenNoDialog) {
    PathFixture f;
    f.edit.setMode(Ko::GUI::FilePathEdit::Mode(3));
    // A dialog would run its own loop, in which this timer closes it.
    QWidget* dialog = nullptr;
    // If a dialog opened, the timer would fire within its loop, note it and close it, so the test
    // would fail and not hang. Otherwise the timer waits for processEvents below and finds no
    // modal widget.
    QTimer::singleShot(0, qApp, [&] {
        dialog = QApplication::activeModalWidget();
        if (dialog) dialog->close();
    });
    f.edit.qBtn.click();
    EXPECT_EQ(f.confirms, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog, nullptr);
}

TEST(FilePathEdit, FiltersJoined) {
    PathFixture f;
    // The second call adds to the first and does not replace it; the dialog lists the filters in
    // the order of the calls.
    f.edit.setFilters(std::string("Images (*.png)"));
    f.edit.setFilters(QStringLiteral("All (*)"));
    QStringList filters;
    QString title;
    KoGUITest::answerModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        // Copied out while the dialog is open, for the checks after the click.
        filters = dialog->nameFilters();
        title = dialog->windowTitle();
        dialog->reject();
    });
    f.edit.qBtn.click();
    EXPECT_EQ(filters, (QStringList{"Images (*.png)", "All (*)"}));
    EXPECT_EQ(title, "Pick");
    EXPECT_EQ(f.confirms, 0);
}

TEST(FilePathEdit, SetValueAndClearKeepTheAbsolutePath) {
    PathFixture f;
    f.edit.manageBothPaths(true);
    f.edit.setAbsFilePath(f.canonical(f.sky));
    EXPECT_EQ(f.edit.getFilePath(), "data/sky");
    // Even with both paths managed, setValue and clear touch only the text: the absolute path
    // still names sky after each, and none of these calls confirms.
    f.edit.setValue(QStringLiteral("elsewhere"));
    std::string text;
    EXPECT_TRUE(f.edit.getValue(text));
    EXPECT_EQ(text, "elsewhere");
    EXPECT_EQ(f.edit.getAbsFilePath(), f.canonical(f.sky));
    f.edit.clear();
    EXPECT_EQ(f.edit.getFilePath(), "");
    EXPECT_EQ(f.edit.getAbsFilePath(), f.canonical(f.sky));
    EXPECT_EQ(f.confirms, 0);
    EXPECT_FALSE(f.edit.qBtn.icon().isNull());
    EXPECT_TRUE(f.edit.qBtn.text().isEmpty());
}
