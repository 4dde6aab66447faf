// Field values on the clipboard: the bytes and texts of every format, read
// back, and string-array payloads that break off.
#include <koKestGUI/Clipboard.h>
#include <koKestGUI/ValueMimeData.h>

#include <koTest/QtApp.h>

#include <koMath3d/Matrix4x4.h>
#include <koUtil/String.h>

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ko;
namespace Clipboard = Ko::Kest::GUI::Clipboard;
namespace KG = Ko::Kest::GUI;

// A missing clipboard object records a test failure but still yields an empty QMimeData, so the
// checks after it fail one by one instead of crashing. The clipboard owns the data and may drop it
// when its contents change, so call this again after each copy and don't keep the reference.
const QMimeData& clipboardData() {
    const QMimeData* data = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    EXPECT_NE(data, nullptr);
    static const QMimeData empty;
    return data ? *data : empty;
}

// Takes unsigned values so that bytes from 0x80 up can be listed without a narrowing error; each
// is cut to one char, and zero bytes are kept.
QByteArray bytes(std::initializer_list<unsigned> values) {
    QByteArray result;
    for (unsigned v : values) result.append(char(v));
    return result;
}

class ValueMimeTest : public ::testing::Test {
protected:
    // QApplication::clipboard() needs a running application, so each test asks for it before
    // touching the clipboard.
    void SetUp() override { KoTest::qtApp(); }
};

} // namespace

TEST_F(ValueMimeTest, SingleValues) {
    Clipboard::copy(-5);
    EXPECT_EQ(clipboardData().formats(), (QStringList{KG::TargetInt, "text/plain"}));
    // -5 is 0xFFFFFFFB as a 32-bit integer, and the payload holds its low byte first.
    EXPECT_EQ(clipboardData().data(KG::TargetInt), bytes({0xFB, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(clipboardData().text(), "-5");
    int i = 0;
    EXPECT_TRUE(Clipboard::paste(i));
    EXPECT_EQ(i, -5);
    // The 7 is a marker: a refused paste must leave its target as it was.
    double d = 7;
    EXPECT_FALSE(Clipboard::paste(d)); // no real format
    EXPECT_EQ(d, 7);

    Clipboard::copy(0.1);
    const std::string text = clipboardData().text().toStdString();
    // 17 significant digits are enough to bring any double back exactly, which is why 0.1 is not
    // written in its short form.
    EXPECT_EQ(text, "0.10000000000000001");
    EXPECT_EQ(strToD(text.c_str()), 0.1);
    EXPECT_EQ(clipboardData().data(KG::TargetReal).size(), 8);
    EXPECT_TRUE(Clipboard::paste(d));
    EXPECT_EQ(d, 0.1);

    Clipboard::copy(Bool(true));
    EXPECT_EQ(clipboardData().data(KG::TargetBool), bytes({1}));
    EXPECT_EQ(clipboardData().text(), "true");
    Bool b;
    EXPECT_TRUE(Clipboard::paste(b));
    EXPECT_TRUE(b);

    // A string has its text alone, read back up to a first zero.
    Clipboard::copy(std::string("x\xC3\xA9 y"));
    EXPECT_EQ(clipboardData().formats(), QStringList{"text/plain"});
    std::string s;
    EXPECT_TRUE(Clipboard::paste(s));
    EXPECT_EQ(s, "x\xC3\xA9 y");
    EXPECT_FALSE(Clipboard::paste(i));

    // Short payloads are refused; longer ones read their first bytes.
    auto data = std::make_unique<QMimeData>();
    // Two bytes where an int needs four.
    data->setData(KG::TargetInt, bytes({1, 0}));
    // The first byte is 2, not 1, so the paste below also shows that a nonzero byte reads as true.
    data->setData(KG::TargetBool, bytes({2, 0}));
    // The clipboard takes ownership of the data, hence the release.
    QApplication::clipboard()->setMimeData(data.release());
    i = 3;
    EXPECT_FALSE(Clipboard::paste(i));
    EXPECT_EQ(i, 3);
    b = false;
    EXPECT_TRUE(Clipboard::paste(b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(Clipboard::paste(s)); // no text
}

TEST_F(ValueMimeTest, Arrays) {
    const int ints[] = {1, 2, 3};
    Clipboard::copy(3, ints);
    // The comparison covers the order too: the general array format, the one that carries the
    // count, then the text.
    EXPECT_EQ(clipboardData().formats(), (QStringList{KG::TargetMInt, "Ko::Kest::int[3]", "text/plain"}));
    EXPECT_EQ(clipboardData().data(KG::TargetMInt), bytes({1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(clipboardData().data("Ko::Kest::int[3]"), clipboardData().data(KG::TargetMInt));
    EXPECT_EQ(clipboardData().text(), "1, 2, 3");
    std::vector<int> readInts;
    EXPECT_TRUE(Clipboard::paste(readInts));
    EXPECT_EQ(readInts, (std::vector<int>{1, 2, 3}));

    // Empty arrays: zero-byte payloads and an empty text.
    Clipboard::copy(0, static_cast<const int*>(nullptr));
    EXPECT_TRUE(clipboardData().hasFormat("Ko::Kest::int[0]"));
    EXPECT_EQ(clipboardData().data(KG::TargetMInt).size(), 0);
    EXPECT_EQ(clipboardData().text(), "");
    // readInts still holds 1, 2, 3 here, so an empty result shows that the paste replaces the old
    // contents and counts as a success.
    EXPECT_TRUE(Clipboard::paste(readInts));
    EXPECT_TRUE(readInts.empty());
    Clipboard::copy(0, static_cast<const std::string*>(nullptr));
    std::vector<std::string> strings{"kept"};
    EXPECT_TRUE(Clipboard::paste(strings));
    EXPECT_TRUE(strings.empty());

    const double reals[] = {0.5, -2};
    Clipboard::copy(2, reals);
    EXPECT_EQ(clipboardData().text(), "0.5, -2");
    EXPECT_EQ(clipboardData().data("Ko::Kest::real[2]").size(), 16);
    std::vector<double> readReals;
    EXPECT_TRUE(Clipboard::paste(readReals));
    EXPECT_EQ(readReals, (std::vector<double>{0.5, -2}));
    EXPECT_FALSE(Clipboard::paste(readInts));

    const Bool bools[] = {true, false};
    Clipboard::copy(2, bools);
    EXPECT_EQ(clipboardData().data("Ko::Kest::bool[2]"), bytes({1, 0}));
    EXPECT_EQ(clipboardData().text(), "true, false");
    std::vector<Bool> readBools;
    EXPECT_TRUE(Clipboard::paste(readBools));
    EXPECT_EQ(readBools, (std::vector<Bool>{true, false}));

    // A short tail is ignored.
    QMimeData odd;
    // Five bytes make one whole int, 5, and leave one byte over.
    odd.setData(KG::TargetMInt, bytes({5, 0, 0, 0, 1}));
    EXPECT_TRUE(KG::getFromMimeData(odd, readInts));
    EXPECT_EQ(readInts, std::vector<int>{5});

    Clipboard::copyMat(Matrix4x4T<double>());
    EXPECT_EQ(clipboardData().text(), "Mat4x4( 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)");
    const QByteArray raw = clipboardData().data(KG::TargetMatrix4x4D);
    ASSERT_EQ(raw.size(), 128);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(Matrix4x4T<double>().m), 128), raw);
}

TEST_F(ValueMimeTest, StringArrays) {
    // 200 characters are chosen to push the length beyond the 127 that fit in one length byte.
    const std::string strings[] = {std::string(200, 'x'), "b\xC3\xA9"};
    std::unique_ptr<QMimeData> data(KG::createMimeData(2, strings));
    const QByteArray payload = data->data(KG::TargetMString);
    // Lengths are stored seven bits to a byte, lowest first, with the high bit set while more
    // follow: 200 = 0x48 + (1 << 7) gives 0xC8, 0x01.
    EXPECT_EQ(payload.left(2), bytes({0xC8, 0x01}));
    // A two-byte length and 200 characters, then a one-byte length and three bytes, since the
    // accented letter takes two in UTF-8.
    EXPECT_EQ(payload.size(), 2 + 200 + 1 + 3);
    EXPECT_EQ(data->data("Ko::Kest::string[2]"), payload);
    // Every string ends with a newline, the last one included, unlike the comma-separated numbers.
    EXPECT_EQ(data->text().toStdString(), strings[0] + "\n" + strings[1] + "\n");
    std::vector<std::string> read;
    EXPECT_TRUE(KG::getFromMimeData(*data, read));
    EXPECT_EQ(read, std::vector<std::string>(std::begin(strings), std::end(strings)));

    // Invalid UTF-8 keeps both raw forms and drops the text.
    const std::string bad[] = {"a", "\xFF"};
    data.reset(KG::createMimeData(2, bad));
    EXPECT_EQ(data->formats(), (QStringList{KG::TargetMString, "Ko::Kest::string[2]"}));
    EXPECT_TRUE(KG::getFromMimeData(*data, read));
    EXPECT_EQ(read, (std::vector<std::string>{"a", "\xFF"}));

    // The text fallback.
    struct Text {
        const char* text;
        std::vector<std::string> expected;
    };
    // The results match splitting at each newline, dropping empty pieces and then removing a
    // trailing carriage return. The second text splits into "a\r", "\r" and "b", so its middle
    // line survives as an empty string, while the bare blank line of the first is lost.
    const Text texts[] = {
        {"a\n\nb", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\n\na\n", {"a"}},
        {"", {}},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.text);
        QMimeData text;
        text.setText(t.text);
        // Refilled for each case, so that the empty text is seen to clear the list.
        read = {"old"};
        EXPECT_TRUE(KG::getFromMimeData(text, read));
        EXPECT_EQ(read, t.expected);
    }
    // The clipboard paste takes no text.
    Clipboard::copy(std::string("a\nb\n"));
    read = {"old"};
    EXPECT_FALSE(Clipboard::paste(read));
    EXPECT_EQ(read, std::vector<std::string>{"old"});
    QMimeData nothing;
    // With no format at all the read fails, whereas an empty text above succeeds with an empty
    // list.
    EXPECT_FALSE(KG::getFromMimeData(nothing, read));
}

TEST_F(ValueMimeTest, BrokenStringPayloads) {
    struct Case {
        const char* what;
        QByteArray payload;
    };
    // Each starts with the string "ok", which stays read.
    const QByteArray ok = bytes({2, 'o', 'k'});
    // In turn: five bytes promised and two present; both length bytes announce another that never
    // comes; a value of 1 padded to eleven bytes; and nine empty groups of seven bits before a 1,
    // which puts it at bit 63.
    const Case cases[] = {
        {"length past the end", ok + bytes({5, 'a', 'b'})},
        {"ends inside a length", ok + bytes({0x80, 0x80})},
        {"11-byte length", ok + bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
        {"length 2^63", ok + bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto data = std::make_unique<QMimeData>();
        data->setData(KG::TargetMString, c.payload);
        std::vector<std::string> read{"old"};
        EXPECT_FALSE(KG::getFromMimeData(*data, read));
        // Unlike a refused format, a payload that breaks off does change the target: "old" is gone
        // and the strings read before the break remain.
        EXPECT_EQ(read, std::vector<std::string>{"ok"});
        // The direct read has to come first, because the release leaves data empty.
        QApplication::clipboard()->setMimeData(data.release());
        read = {"old"};
        EXPECT_FALSE(Clipboard::paste(read));
        EXPECT_EQ(read, std::vector<std::string>{"ok"});
    }
}
