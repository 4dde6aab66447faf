// The log view: command states and navigation, the export and its
// failures, icons and the notifications it passes on.
#include <koUtilGUI/LogView.h>

#include "support/Modal.h"

#include <koGUI/AppHelpers.h>
#include <koTest/QtApp.h>
#include <koTest/ScratchDir.h>
#include <koTest/ScratchFile.h>

#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr Ko::LogLevel F = Ko::LogLevelFatal, E = Ko::LogLevelError, W = Ko::LogLevelWarn, I = Ko::LogLevelInfo;

const char* const svgIcon =
    "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16'/></svg>";

// A scratch icon folder made the application's icon folder while it lives.
struct IconFolder {
    ScratchDir dir;
    std::string old = Ko::GUI::getAppIconDir();
    explicit IconFolder(std::initializer_list<const char*> files) {
        for (const char* file : files) EXPECT_TRUE(KoTest::writeFile(dir / file, svgIcon));
        Ko::GUI::setAppIconDir(dir.path().c_str());
    }
    ~IconFolder() { Ko::GUI::setAppIconDir(old.c_str()); }
};

const std::initializer_list<const char*> allIcons{
    "dialog-error.svg",  "dialog-warning.svg",  "dialog-info.svg",     "go-prev-error.svg",
    "go-next-error.svg", "go-prev-warning.svg", "go-next-Warning.svg", "export-errors-warnings.svg"};

// The log view's one text edit (the views have no meta-object of their own
// to be found by).
Ko::GUI::LogTextView* textView(Ko::GUI::LogView& view) {
    return static_cast<Ko::GUI::LogTextView*>(view.findChild<QTextEdit*>());
}

// A log view bound to a log, with its commands found by text.
struct LogFixture {
    QApplication& app = KoTest::qtApp();
    IconFolder icons;
    Ko::RefT<Ko::Log> log{new Ko::Log};
    Ko::GUI::LogView view;
    explicit LogFixture(std::initializer_list<const char*> iconFiles = allIcons) : icons(iconFiles) { view.set(log); }
    QAction* cmd(int i) { return view.getToolBar().actions()[i < 4 ? i : 5]; }
    // Enabled states of previous error, next error, previous warning, next
    // warning and export, as "10101".
    std::string states() {
        std::string s;
        for (int i = 0; i < 5; ++i) s += cmd(i)->isEnabled() ? '1' : '0';
        return s;
    }
};

} // namespace

TEST(LogView, CommandStates) {
    const struct {
        const char* name;
        std::vector<Ko::LogLevel> rows;
        std::size_t cursor; // rows.size(): the trailing block
        const char* states;
    } cases[] = {
        {"empty", {}, 0, "00000"},
        {"one error, cursor at end", {E}, 1, "10101"},
        {"one error, cursor on it", {E}, 0, "00000"},
        {"errors at 2 and 8, cursor on 5", {I, I, E, I, I, I, I, W, E, I}, 5, "11111"},
        {"errors at 2 and 8, cursor on 8", {I, I, E, I, I, I, I, W, E, I}, 8, "10101"},
        {"warnings only", {W, I, W}, 1, "00111"},
        {"fatal counts as error", {I, F, I}, 0, "01011"},
        {"infos only", {I, I, I}, 1, "00000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        for (Ko::LogLevel level : c.rows) f.log->log(level, "m");
        textView(f.view)->selectIndex(c.cursor);
        EXPECT_EQ(f.view.getSelIndex(), c.cursor);
        EXPECT_EQ(f.states(), c.states);
    }
}

TEST(LogView, Navigation) {
    LogFixture f;
    for (Ko::LogLevel level : {I, I, E, I, I, W, I, I, E, I}) f.log->log(level, "m");
    auto* text = textView(f.view);
    text->selectIndex(5);
    f.cmd(0)->trigger();
    EXPECT_EQ(f.view.getSelIndex(), 2u);
    text->selectIndex(5);
    f.cmd(1)->trigger();
    EXPECT_EQ(f.view.getSelIndex(), 8u);
    // No wrap-around, even when triggered while disabled.
    EXPECT_FALSE(f.cmd(1)->isEnabled());
    f.cmd(1)->setEnabled(true);
    f.cmd(1)->trigger();
    EXPECT_EQ(f.view.getSelIndex(), 8u);
    f.cmd(2)->trigger();
    EXPECT_EQ(f.view.getSelIndex(), 5u);
    f.cmd(2)->trigger();
    EXPECT_EQ(f.view.getSelIndex(), 2u);
    f.cmd(3)->trigger();
    EXPECT_EQ(f.view.getSelIndex(), 5u);

    // Errors only: the warning commands select errors; Info rows never.
    LogFixture g;
    for (Ko::LogLevel level : {E, I, E}) g.log->log(level, "m");
    g.cmd(2)->trigger();
    EXPECT_EQ(g.view.getSelIndex(), 2u);
    g.cmd(2)->trigger();
    EXPECT_EQ(g.view.getSelIndex(), 0u);
    g.cmd(3)->trigger();
    EXPECT_EQ(g.view.getSelIndex(), 2u);

    // The lists follow a clear and new messages.
    g.log->clear();
    EXPECT_EQ(g.states(), "00000");
    g.log->log(W, "w");
    EXPECT_EQ(g.states(), "00101");
}

TEST(LogView, Export) {
    LogFixture f;
    ScratchDir dir;
    f.log->log(I, "info");
    f.log->log(W, "w <1>");
    f.log->log(E, "e \xC3\xA9");
    const std::string path = dir / "out.txt";
    QString dialogTitle, boxText, boxTitle;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    KoUtilGUITest::answerModal<QFileDialog>([&](QFileDialog* dialog) {
        dialogTitle = dialog->windowTitle();
        dialog->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    KoUtilGUITest::answerModal<QMessageBox>([&](QMessageBox* box) {
        boxText = box->text();
        boxTitle = box->windowTitle();
        icon = box->icon();
        box->accept();
    });
    f.cmd(4)->trigger();
    EXPECT_EQ(dialogTitle, "Save Errors and Warnings");
    EXPECT_EQ(KoTest::readFile(path), "WARNING: w <1>\n\nERROR: e \xC3\xA9\n\n");
    EXPECT_EQ(boxText.toStdString(), "Errors and warnings were successfully exported to '" + path + "'");
    EXPECT_EQ(icon, QMessageBox::Information);

    // Cancelled: nothing written, nothing shown.
    const std::string other = dir / "other.txt";
    KoUtilGUITest::answerModal<QFileDialog>([&](QFileDialog* dialog) {
        dialog->selectFile(QString::fromStdString(other));
        dialog->reject();
    });
    f.cmd(4)->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(LogView, ExportFailureSaysSo) {
    ScratchDir scratch;
    const std::string dir = scratch.path();
    ASSERT_TRUE(KoTest::writeFile(dir + "/plain", "x"));
    // A missing folder, and a regular file taken for a folder (no
    // permission cases: the tests may run as root).
    const struct {
        const char* name;
        int error;
    } cases[] = {{"missing/out.txt", ENOENT}, {"plain/out.txt", ENOTDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogFixture f;
        // The system's text, in the language of the locale that the
        // application took from the environment.
        const std::string reason = std::strerror(c.error);
        f.log->log(E, "e");
        QString boxText, boxTitle;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        int boxes = 0;
        KoUtilGUITest::answerModal<QFileDialog>([&](QFileDialog* dialog) {
            dialog->setDirectory(QString::fromStdString(dir));
            dialog->selectFile(QString::fromUtf8(c.name));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        KoUtilGUITest::answerModal<QMessageBox>([&](QMessageBox* box) {
            ++boxes;
            boxText = box->text();
            boxTitle = box->windowTitle();
            icon = box->icon();
            buttons = box->standardButtons();
            box->accept();
        });
        f.cmd(4)->trigger();
        EXPECT_EQ(boxes, 1);
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_TRUE(boxTitle.isEmpty());
        EXPECT_EQ(buttons, QMessageBox::Ok);
        const std::string text = boxText.toStdString();
        EXPECT_EQ(text.rfind("Cannot save file '", 0), 0u) << text;
        EXPECT_NE(text.find(std::string(c.name) + "'!\n" + reason), std::string::npos) << text;
        EXPECT_FALSE(std::filesystem::exists(dir + "/" + c.name));
    }
}

TEST(LogView, IconsAndNotifications) {
    {
        LogFixture f({"go-next-warning.svg", "go-prev-warning.svg"});
        EXPECT_FALSE(f.cmd(2)->icon().isNull());
        EXPECT_TRUE(f.cmd(3)->icon().isNull()); // only "go-next-Warning.svg" serves
    }
    LogFixture f;
    EXPECT_FALSE(f.cmd(3)->icon().isNull());
    EXPECT_EQ(f.cmd(3)->text(), "Next Warning");
    EXPECT_EQ(f.cmd(3)->toolTip(), "Select next warning or error.");
    EXPECT_EQ(f.cmd(4)->text(), "Export errors and warnings.");

    std::vector<std::string> calls;
    f.view.sigSel.connect([&](const Ko::SigVoidData&) { calls.push_back("sel"); });
    f.view.sigConfirm.connect([&](const Ko::SigVoidData&) { calls.push_back("view"); });
    auto* text = textView(f.view);
    text->sigConfirm.connect([&](const Ko::SigVoidData&) { calls.push_back("text"); });
    f.log->log(E, "one"); // moves the cursor with each part of the row
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls, std::vector<std::string>(calls.size(), "sel"));
    calls.clear();
    text->selectIndex(0);
    EXPECT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "sel");
    calls.clear();
    text->confirm();
    // The view's handler was connected first, in its constructor.
    EXPECT_EQ(calls, (std::vector<std::string>{"view", "text"}));
}
