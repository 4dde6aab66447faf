// A combo box sized to its contents from kept widths gives the size hints of
// a plain QComboBox of the same entries, font and style, on an X server, as
// entries are added, relabelled, removed and cleared and as the font changes;
// with its entries as plain texts too, the same entries, texts and current
// entry.
#include <koGUI/ContentsComboBox.h>

#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleFactory>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Pixmaps need a running application, so this may be called only after KoTest::qtApp(). A new
// QPixmap has undefined contents until fill gives it a colour.
QIcon solidIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkGreen);
    return QIcon(pixmap);
}

/// The box with its insertion of UTF-8 texts in reach.
struct KeptBox : Ko::GUI::ContentsComboBox {
    using Ko::GUI::ContentsComboBox::insertTexts;
};

/// The box under test and a plain QComboBox, given the same of everything.
struct Pair {
    KeptBox kept;
    QComboBox plain;

    // The text model goes in before the first entry does. The plain box keeps Qt's item model
    // either way, so with `texts` the checks compare two different models.
    explicit Pair(bool texts = false) {
        if (texts) kept.useTextModel();
        kept.setSizeAdjustPolicy(QComboBox::AdjustToContents);
        plain.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    }
    // `change` runs twice, first on the kept box and then on the plain one. It must work from the
    // box it is handed and carry no state from the first call to the second.
    void both(const std::function<void(QComboBox&)>& change) {
        change(kept);
        change(plain);
    }
    // Both hints are asked for at every step, so the next edit meets a box whose hints were
    // already computed, and a width left over from before the edit shows as a difference. The
    // count is an ASSERT because the loop reads both boxes by the same index; it leaves this
    // function only, and the test goes on.
    void expectSame(const std::string& step) {
        EXPECT_EQ(kept.sizeHint(), plain.sizeHint()) << step;
        EXPECT_EQ(kept.minimumSizeHint(), plain.minimumSizeHint()) << step;
        ASSERT_EQ(kept.count(), plain.count()) << step;
        for (int i = 0; i < kept.count(); ++i) EXPECT_EQ(kept.itemText(i), plain.itemText(i)) << step << ", " << i;
        EXPECT_EQ(kept.currentIndex(), plain.currentIndex()) << step;
        EXPECT_EQ(kept.currentText(), plain.currentText()) << step;
    }
};

struct Entry {
    QString text;
    bool icon = false;
};

// An empty `font` function makes fill leave the font alone. It is a function and not a QFont so
// that the font is made when the boxes are filled.
struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::function<QFont()> font; //!< the boxes' font, or the application's
};

// Starts from the application's font, so the application must exist by the time it is called.
QFont italic() {
    QFont f = QApplication::font();
    f.setItalic(true);
    f.setPointSize(13);
    return f;
}

// Where this family is not installed Qt picks a substitute, which does not upset the comparison:
// both boxes get the same one.
QFont boldSerif() {
    QFont f(QStringLiteral("DejaVu Serif"), 11);
    f.setBold(true);
    return f;
}

// Built during static initialisation, before there is an application. A QString allows that; a
// QFont or QPixmap would not.
const QString longName =
    QStringLiteral("Track of the long-running arm cycle at the east press, second shift, re-recorded");

// The entries are chosen for what the edits do to them. In "equal widths twice" the first "Track
// 1" is removed while its twin stays, so the width they share must still count. In "short and
// long" the middle entry is the widest and is renamed to "x", so the hint must fall back to that
// of "Track 3".
std::vector<Case> cases() {
    return {
        {"no entries", {}, nullptr},
        {"one empty label", {{""}}, nullptr},
        {"short and long", {{"A"}, {longName}, {"Track 3"}}, nullptr},
        {"equal widths twice", {{"Track 1"}, {"Track 2"}, {"Track 1"}}, nullptr},
        {"kerned pairs and ligatures", {{"AVAT To LT P."}, {"office fluff"}, {"Track 100000"}}, nullptr},
        {"spaces at the ends", {{"  padded  "}, {"padded"}, {" "}}, nullptr},
        {"non-ASCII", {{"Größe über Maß"}, {"Ærø — ŝ ĳ"}, {"日本語のトラック"}}, nullptr},
        {"right to left", {{"מסלול ראשון"}, {"مسار ثان طويل"}, {"Mixed מסלול 12"}}, nullptr},
        {"overhangs in italics", {{"fff"}, {"Wiff"}, {"jjj"}}, italic},
        {"bold serif", {{"Track 10"}, {longName}, {"W"}}, boldSerif},
        {"icons", {{"with icon", true}, {"a much longer label without"}, {"", true}}, nullptr},
        {"icon on the widest", {{"short"}, {longName, true}}, nullptr},
    };
}

bool hasIcons(const Case& c) {
    return std::any_of(c.entries.begin(), c.entries.end(), [](const Entry& e) { return e.icon; });
}

/// The entries, through the box's insertion of UTF-8 texts when `texts`.
void fill(Pair& pair, const Case& c, bool texts = false) {
    // The font is set before the entries go in. On a refill it also undoes the enlargement made by
    // the test: 13 points became 18 and are 13 again. Cases without a font of their own keep the
    // larger one.
    if (c.font) pair.both([&](QComboBox& b) { b.setFont(c.font()); });
    QStringList labels;
    std::vector<std::string> utf8;
    for (const Entry& e : c.entries) {
        labels.push_back(e.text);
        utf8.push_back(e.text.toStdString());
    }
    pair.both([&](QComboBox& b) {
        // Comparing addresses tells which of the two boxes `both` has passed in; the plain box has
        // no insertTexts and takes the same labels as QStrings.
        if (texts && &b == &pair.kept)
            pair.kept.insertTexts(0, utf8);
        else
            b.insertItems(0, labels);
        // Insertion at 0 puts the new entries in rows 0 to size - 1 even when the box already held
        // some, so `i` is the row as well as the index into the case.
        for (int i = 0; i < int(c.entries.size()); ++i)
            if (c.entries[std::size_t(i)].icon) b.setItemIcon(i, solidIcon());
    });
}

TEST(ContentsComboBox, HintsAreQtsThroughEdits) {
    KoTest::qtApp();
    for (const bool texts : {false, true})
        for (const Case& c : cases()) {
            // The text model keeps no icons.
            if (texts && hasIcons(c)) continue;
            SCOPED_TRACE(std::string(c.name) + (texts ? ", plain texts" : ""));
            Pair pair(texts);
            pair.expectSame("empty");
            fill(pair, c, texts);
            pair.expectSame("filled");
            const int n = int(c.entries.size());
            if (n > 0) {
                // With three entries n / 2 is row 1, with two also row 1, with one row 0, so the
                // row exists whenever n > 0.
                pair.both([&](QComboBox& b) { b.setItemText(n / 2, b.itemText(n / 2) + QStringLiteral(" renamed")); });
                pair.expectSame("last-but-middle renamed longer");
                pair.both([&](QComboBox& b) { b.setItemText(n / 2, QStringLiteral("x")); });
                pair.expectSame("renamed short");
                if (!texts) {
                    // The toggle reads the icon from the box it was handed, so the second call is
                    // not misled by what the first one changed.
                    pair.both([&](QComboBox& b) { b.setItemIcon(0, b.itemIcon(0).isNull() ? solidIcon() : QIcon()); });
                    pair.expectSame("first entry's icon toggled");
                }
                // The text contains longName and more, which makes it the widest entry in each
                // case. Its removal in the next step must therefore bring the hint back down.
                pair.both([&](QComboBox& b) { b.insertItem(1, QStringLiteral("inserted in between ") + longName); });
                pair.expectSame("inserted at 1");
                pair.both([&](QComboBox& b) { b.removeItem(1); });
                pair.expectSame("removed again");
                // Row 0 has been current since the first insertion, so the box must choose another
                // current entry, or have none where there was a single one.
                pair.both([&](QComboBox& b) { b.removeItem(0); });
                pair.expectSame("first removed");
            }
            pair.both([&](QComboBox& b) { b.setIconSize(QSize(40, 30)); });
            pair.expectSame("larger icons");
            // Widths measured in the old font no longer hold for the entries still in the box. The
            // entry added next is measured in the new font, and the two must not be mixed.
            pair.both([](QComboBox& b) {
                QFont f = b.font();
                f.setPointSize(f.pointSize() + 5);
                b.setFont(f);
            });
            pair.expectSame("larger font");
            pair.both([&](QComboBox& b) { b.addItem(QStringLiteral("after the font")); });
            pair.expectSame("added after the font");
            pair.both([](QComboBox& b) { b.clear(); });
            pair.expectSame("cleared");
            // Texts appended at the end of a filled box.
            fill(pair, c, texts);
            // The second round goes in front of the first, so the current entry moves from row 0
            // to row n, for three entries to row 3.
            fill(pair, c, texts);
            pair.expectSame("filled twice");
            // In the case without entries the index is -1, which selects nothing, and the renaming
            // that follows finds no entry to change.
            pair.both([](QComboBox& b) { b.setCurrentIndex(b.count() - 1); });
            pair.both([](QComboBox& b) { b.setItemText(b.count() - 1, QStringLiteral("current renamed")); });
            pair.expectSame("current renamed");
        }
}

TEST(ContentsComboBox, TextsPastTheMaximumCountAreLeftOutAsQtLeavesThem) {
    KoTest::qtApp();
    Pair pair(true);
    pair.both([](QComboBox& b) { b.setMaxCount(3); });
    pair.kept.insertTexts(0, {"one", "two"});
    pair.plain.insertItems(0, {QStringLiteral("one"), QStringLiteral("two")});
    // Two entries of at most three leave room for one, so only "a" goes in and the plain box holds
    // "one", "a", "two".
    pair.kept.insertTexts(1, {"a", "b", "c"});
    pair.plain.insertItems(1, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    pair.expectSame("past the maximum");
    // Qt takes a negative index as 0, but the plain box is at its maximum and stays as it was.
    pair.kept.insertTexts(-4, {"front"});
    pair.plain.insertItems(-4, {QStringLiteral("front")});
    pair.expectSame("before the start");
}

// Qt keeps a minimum hint from its first computation; a box asked for it
// before its entries came keeps the empty box's.
TEST(ContentsComboBox, MinimumHintKeptAsQtKeepsIt) {
    KoTest::qtApp();
    Pair pair;
    // The order matters: this asks for the minimum hint while the box is still empty, which is the
    // value Qt then keeps.
    pair.expectSame("empty");
    pair.both([](QComboBox& b) { b.addItems({QStringLiteral("one"), longName}); });
    pair.expectSame("filled");
    pair.both([](QComboBox& b) { b.setItemText(1, QStringLiteral("two")); });
    pair.expectSame("renamed");
}

// The hint of a box in a tool bar's style and font, whatever the policy:
// boxes of other policies keep Qt's hint.
TEST(ContentsComboBox, OtherPoliciesAndSettingsKeepQtsHint) {
    KoTest::qtApp();
    struct Setting {
        const char* name;
        std::function<void(QComboBox&)> apply;
    };
    // Pair has already chosen AdjustToContents; the first two settings replace that policy, the
    // others are tried on top of it.
    const std::vector<Setting> settings = {
        {"on first show", [](QComboBox& b) { b.setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow); }},
        {"minimum length and icon",
         [](QComboBox& b) { b.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon); }},
        {"contents length 12", [](QComboBox& b) { b.setMinimumContentsLength(12); }},
        {"placeholder", [](QComboBox& b) { b.setPlaceholderText(QStringLiteral("Choose a track of the cell")); }},
        {"editable", [](QComboBox& b) { b.setEditable(true); }},
        {"no frame", [](QComboBox& b) { b.setFrame(false); }},
        {"windows style", [](QComboBox& b) { b.setStyle(QStyleFactory::create(QStringLiteral("Windows"))); }},
    };
    // Declared outside the loop so that the styles outlive the Pair of each round. The style
    // setting creates one for each box; with the others the boxes report the application's style,
    // which must not be taken into this list.
    std::vector<std::unique_ptr<QStyle>> styles;
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        Pair pair;
        pair.both(s.apply);
        pair.both([](QComboBox& b) { b.addItems({QStringLiteral("one"), longName, QStringLiteral("three")}); });
        pair.expectSame("filled");
        pair.both([](QComboBox& b) { b.setItemText(1, QStringLiteral("two")); });
        pair.expectSame("renamed");
        // A style set on a widget is not the widget's: it must outlive it.
        if (QStyle* style = pair.kept.style(); style != QApplication::style()) styles.emplace_back(style);
        if (QStyle* style = pair.plain.style(); style != QApplication::style()) styles.emplace_back(style);
        // Puts the boxes back on the application's style before they are destroyed.
        pair.both([](QComboBox& b) { b.setStyle(nullptr); });
    }
}

} // namespace
