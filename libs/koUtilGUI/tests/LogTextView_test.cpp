// The log text view: rows, their icons and escaping, the one-block-per-
// message invariant, selection, scrolling, binding and double clicks.
#include <koUtilGUI/LogTextView.h>

#include <koGUI/AppHelpers.h>
#include <koTest/QtApp.h>
#include <koUtil/FilePos.h>

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFragment>
#include <QtGui/QTextImageFormat>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace {

// Checks the text view through its QTextDocument: each message must be one block, with an empty
// block after the last. Most checks follow from that, since block number, message index and
// getSelIndex() then agree, and the index equal to the message count stands for the end. The tests
// bind a log with set(), write to the log and read the blocks back. The guard here swaps the
// global icon folder and restores it on leaving the scope, so a changed folder does not leak into
// the next test.
struct IconDirGuard {
    std::string old = Ko::GUI::getAppIconDir();
    explicit IconDirGuard(const char* dir) { Ko::GUI::setAppIconDir(dir); }
    ~IconDirGuard() { Ko::GUI::setAppIconDir(old.c_str()); }
};

// The image that starts a block, or an empty name when the block starts
// with text.
QString imageOf(const QTextBlock& block, int* width = nullptr, int* height = nullptr) {
    // An inline image forms a fragment of its own with an image format. An empty block has no
    // valid fragment and so yields the empty name.
    const QTextFragment first = block.begin().fragment();
    if (!first.isValid() || !first.charFormat().isImageFormat()) return QString();
    const QTextImageFormat image = first.charFormat().toImageFormat();
    if (width) *width = int(image.width());
    if (height) *height = int(image.height());
    return image.name();
}

QString rowText(const QTextBlock& block) {
    QString t = block.text();
    // An image occupies one character in the block's text. Dropping it lets the same expectation
    // serve rows with and without an icon.
    if (t.startsWith(QChar::ObjectReplacementCharacter)) t.remove(0, 1);
    return t;
}

} // namespace

TEST(LogTextView, RowIconsAndText) {
    KoTest::qtApp();
    // Covers the folder spellings along with the levels: an empty folder gives the bare file name,
    // backslashes come out as forward slashes, and quotes or markup characters in the folder reach
    // the image name unchanged. Level 7 has no icon but still gets its text row.
    const struct {
        const char* dir;
        Ko::LogLevel level;
        const char* text;
        const char* image; // null: no image
    } cases[] = {
        {"/icons", Ko::LogLevelInfo, "plain", "/icons/dialog-info.svg"},
        {"/icons", Ko::LogLevelWarn, "a<b", "/icons/dialog-warning.svg"},
        {"/icons", Ko::LogLevelError, "x & y 'q' \"d\" <b>no</b>", "/icons/dialog-error.svg"},
        {"/icons", Ko::LogLevelFatal, "fatal", "/icons/dialog-error.svg"},
        {"/icons", Ko::LogLevel(7), "no level", nullptr},
        {"", Ko::LogLevelError, "bare", "dialog-error.svg"},
        {"D:\\icons", Ko::LogLevelWarn, "dos", "D:/icons/dialog-warning.svg"},
        {"/home/o'neil & <co>", Ko::LogLevelInfo, "quoted folder", "/home/o'neil & <co>/dialog-info.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Declared before the view, so the folder is in force when the row is made and is restored
        // after the view is gone.
        IconDirGuard icons(c.dir);
        Ko::RefT<Ko::Log> log(new Ko::Log);
        Ko::GUI::LogTextView view;
        view.set(log);
        log->log(c.level, c.text);
        // One message makes two blocks: its row and the empty one behind it.
        ASSERT_EQ(view.document()->blockCount(), 2);
        const QTextBlock row = view.document()->firstBlock();
        int w = 0, h = 0;
        if (c.image) {
            EXPECT_EQ(imageOf(row, &w, &h).toStdString(), c.image);
            EXPECT_EQ(w, 16);
            EXPECT_EQ(h, 16);
        } else {
            EXPECT_TRUE(imageOf(row).isEmpty());
            // Without an icon there must be no leftover placeholder character either.
            EXPECT_FALSE(row.text().startsWith(QChar::ObjectReplacementCharacter));
        }
        // The text follows a single space, with or without an icon, and markup such as <b> must
        // show up literally.
        EXPECT_EQ(rowText(row).toStdString(), std::string(" ") + c.text);
        EXPECT_TRUE(row.next().text().isEmpty());
    }
}

// Whatever bytes a message holds (they may come from files), it stays one
// row, so that row numbers name the right message.
TEST(LogTextView, OneBlockPerMessage) {
    KoTest::qtApp();
    Ko::RefT<Ko::Log> log(new Ko::Log);
    Ko::GUI::LogTextView view;
    view.set(log);
    const std::string pieces[] = {"\xE2\x80\xA9",
                                  "\xEF\xB7\x90",
                                  "\xEF\xB7\x91",
                                  "\xE2\x80\xA8",
                                  std::string(1, '\0'),
                                  "\xFF",
                                  "\xC3",
                                  "<",
                                  "\n",
                                  "\r\n",
                                  "\f",
                                  "\v",
                                  "\t",
                                  "&#x2029;",
                                  "<p>x</p>",
                                  "\xF0\x9F\x98\x80",
                                  "a"};
    // The fixed seed produces the same messages on each run, so a failure can be repeated.
    std::mt19937 rng(42);
    const int n = 1000;
    for (int i = 0; i < n; ++i) {
        std::string text;
        // Lengths run from 0 to 7 pieces, so empty messages are covered too.
        const int len = int(rng() % 8);
        for (int k = 0; k < len; ++k) {
            // About a third of the pieces are single random bytes, which also break up the
            // sequences from the table.
            if (rng() % 3 == 0)
                text += char(rng() % 256);
            else
                text += pieces[rng() % std::size(pieces)];
        }
        log->log(Ko::LogLevel(rng() % 5), text);
    }
    // If any message had split or merged blocks, the count would differ from 1000 rows plus the
    // trailing one.
    ASSERT_EQ(view.document()->blockCount(), n + 1);
    // Samples both ends and the middle, as a shift caused by one bad row shows in the rows after
    // it.
    for (int i : {0, 1, 17, 500, 998, 999}) {
        view.selectIndex(std::size_t(i));
        EXPECT_EQ(view.getSelIndex(), std::size_t(i));
        const QTextCursor c = view.textCursor();
        EXPECT_EQ(c.selectionStart(), view.document()->findBlockByNumber(i).position());
    }
}

TEST(LogTextView, SelectionAndCopies) {
    KoTest::qtApp();
    IconDirGuard icons("/icons");
    Ko::RefT<Ko::Log> log(new Ko::Log);
    Ko::GUI::LogTextView view;
    // Logged before set(), so it must not appear: the view takes up only what arrives once it is
    // bound.
    log->log(Ko::LogLevelError, "before the binding");
    view.set(log);
    log->log(Ko::LogLevelInfo, "zero");
    log->add(Ko::FileLogMsg(Ko::LogLevelWarn, Ko::FilePos(), "one"));
    log->log(Ko::LogLevelError, "two");
    // Three messages fill blocks 0 to 2, so 3 is the trailing block, where the cursor rests after
    // appending.
    EXPECT_EQ(view.getSelIndex(), 3u);
    ASSERT_EQ(view.getLogMsgs().size(), 3u);
    EXPECT_EQ(view.getLogMsgs()[0]->text, "zero");
    // The stored copy must keep its derived type and not be cut down to the base message.
    EXPECT_NE(dynamic_cast<Ko::FileLogMsg*>(view.getLogMsgs()[1].get()), nullptr);

    view.selectIndex(1);
    EXPECT_EQ(view.getSelIndex(), 1u);
    QTextCursor c = view.textCursor();
    const QTextBlock row1 = view.document()->findBlockByNumber(1);
    EXPECT_EQ(c.selectionStart(), row1.position());
    // A block's length counts its separator, so the - 1 ends the selection at the last character
    // of the row.
    EXPECT_EQ(c.selectionEnd(), row1.position() + row1.length() - 1);
    // An index at or past the message count goes to the end without selecting: with 3 messages,
    // both 3 and 99 report 3.
    for (std::size_t past : {3u, 99u}) {
        view.selectIndex(past);
        EXPECT_EQ(view.getSelIndex(), 3u);
        EXPECT_FALSE(view.textCursor().hasSelection());
        EXPECT_TRUE(view.textCursor().atEnd());
    }

    // A second log appends below; the first one's clear empties the view
    // and keeps the binding to the second.
    Ko::RefT<Ko::Log> second(new Ko::Log);
    view.set(second);
    // The first log is no longer bound, so this message must not add a row.
    log->log(Ko::LogLevelInfo, "not shown");
    second->log(Ko::LogLevelInfo, "three");
    ASSERT_EQ(view.getLogMsgs().size(), 4u);
    EXPECT_EQ(rowText(view.document()->findBlockByNumber(3)).toStdString(), " three");
    log->clear();
    // The replaced log's clear leaves all four rows standing; only the clear of the bound log
    // below empties the view.
    EXPECT_EQ(view.getLogMsgs().size(), 4u);
    second->clear();
    EXPECT_TRUE(view.getLogMsgs().empty());
    EXPECT_EQ(view.document()->blockCount(), 1);
    second->log(Ko::LogLevelInfo, "again");
    EXPECT_EQ(rowText(view.document()->firstBlock()).toStdString(), " again");

    // The copies outlive the log; the view forgets it.
    second = nullptr;
    // The view does not keep the log alive: with the last reference gone get() is null, yet the
    // copied message remains until clear().
    EXPECT_FALSE(view.get());
    EXPECT_EQ(view.getLogMsgs().size(), 1u);
    view.clear();
    EXPECT_TRUE(view.getLogMsgs().empty());
}

TEST(LogTextView, Scrolling) {
    KoTest::qtApp();
    Ko::RefT<Ko::Log> log(new Ko::Log);
    Ko::GUI::LogTextView view;
    // Small enough for 50 rows to overflow; the ASSERT_GT below makes sure that there is something
    // to scroll.
    view.resize(200, 100);
    view.show();
    view.set(log);
    for (int i = 0; i < 50; ++i) log->log(Ko::LogLevelInfo, "row " + std::to_string(i));
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Moves the cursor away from the end, after which new rows must leave both the scroll position
    // and the selection alone.
    view.selectIndex(0);
    const int kept = bar->value();
    for (int i = 0; i < 20; ++i) log->log(Ko::LogLevelInfo, "more " + std::to_string(i));
    EXPECT_EQ(bar->value(), kept);
    EXPECT_EQ(view.getSelIndex(), 0u);
}

TEST(LogTextView, DoubleClick) {
    KoTest::qtApp();
    Ko::RefT<Ko::Log> log(new Ko::Log);
    Ko::GUI::LogTextView view;
    view.resize(300, 200);
    view.show();
    view.set(log);
    for (const char* t : {"first row", "second row", "third row"}) log->log(Ko::LogLevelInfo, t);
    int confirms = 0;
    Ko::Signal::Connection conn = view.sigConfirm.connect([&](const Ko::SigVoidData&) { ++confirms; });
    const QRect second = view.cursorRect(QTextCursor(view.document()->findBlockByNumber(1)));
    // The 40 pixels move the click off the left edge and into the row, at half its height.
    const QPoint at(second.left() + 40, second.center().y());

    // Only the left button confirms; the count must stay at 0 here.
    QTest::mouseDClick(view.viewport(), Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(confirms, 0);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(confirms, 1);
    // The double click selects the whole row, icon character included, and not just the word under
    // the mouse.
    EXPECT_EQ(view.getSelIndex(), 1u);
    EXPECT_EQ(view.textCursor().selectedText(), QString(QChar::ObjectReplacementCharacter) + " second row");

    // Takes the counting slot off, leaving the throwing one as the only slot.
    conn.disconnect();
    view.sigConfirm.connect([](const Ko::SigVoidData&) { throw std::runtime_error("slot"); });
    // The mouse handler must catch the slot's exception and report it on stderr, so the output is
    // captured around the click.
    testing::internal::CaptureStderr();
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "DEBUG: LogTextView::mouseDoubleClickEvent():\n  Unhandled exception!\n");
    // confirm() lets the exception through.
    EXPECT_THROW(view.confirm(), std::runtime_error);
}
