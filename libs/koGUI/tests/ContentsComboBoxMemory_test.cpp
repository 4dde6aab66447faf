// What a combo box of many entries holds, counted by operator new: with its
// entries as plain texts a few dozen bytes an entry, where QComboBox's own
// model holds a QStandardItem with its label and data for each.
#include <koTest/CountedNew.h>

#include <koGUI/ContentsComboBox.h>
#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <cstddef>
#include <string>
#include <vector>

namespace {

struct TextBox : Ko::GUI::ContentsComboBox {
    using Ko::GUI::ContentsComboBox::insertTexts;
};

constexpr int NumEntries = 10'000;

std::vector<std::string> labels() {
    std::vector<std::string> texts;
    for (int i = 0; i < NumEntries; ++i) texts.push_back("Track " + std::to_string(i + 1));
    return texts;
}

/// The bytes that a filled box holds beyond the empty box, per entry.
template <class Fill>
std::size_t bytesPerEntry(bool texts, const Fill& fill) {
    TextBox box;
    if (texts) box.useTextModel();
    box.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    const std::size_t before = KoTest::liveBytes();
    fill(box);
    EXPECT_EQ(box.count(), NumEntries);
    (void)box.sizeHint();
    return (KoTest::liveBytes() - before) / NumEntries;
}

TEST(ContentsComboBoxMemory, PlainTextsCostAnEntryAFewDozenBytes) {
    KoTest::qtApp();
    const std::vector<std::string> texts = labels();
    QStringList list;
    for (const std::string& t : texts) list.push_back(QString::fromStdString(t));
    // The label's string (inside it when short) and the kept width.
    EXPECT_LT(bytesPerEntry(true, [&](TextBox& b) { b.insertTexts(0, texts); }), 48u);
    // Through QComboBox's insertion as well.
    EXPECT_LT(bytesPerEntry(true, [&](TextBox& b) { b.insertItems(0, list); }), 48u);
    // QComboBox's own model: 80 through operator new (the item and the kept
    // width), its label and data in blocks of Qt's own allocator besides.
    EXPECT_GT(bytesPerEntry(false, [&](TextBox& b) { b.insertTexts(0, texts); }), 64u);
}

} // namespace
