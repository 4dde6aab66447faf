// The widths of labels measured from glyphs kept per character are Qt's
// bounding-box widths, in fonts that kern, join letters into ligatures,
// overhang in italics, space letters or change their case, for labels that
// it measures itself and labels that it leaves to Qt.
#include "LabelWidths.h"

#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks LabelWidths against QFontMetrics, with Qt's own bounding-box width as the reference for
// each combination of font and label. A table of named font makers and a list of fixed and
// generated labels feed one nested loop, which measures each label twice per font, as QString and
// as UTF-8. A second test does the same for unusual byte strings. The application object has to
// exist before fonts are made or measured, so both tests create it first.
struct FontCase {
    const char* name;
    std::function<QFont()> make;
};

// Changes a copy, so the application's own font stays as it is for the next case.
QFont appFont(const std::function<void(QFont&)>& change) {
    QFont f = QApplication::font();
    change(f);
    return f;
}

// Fonts are named by family, but a missing family does no harm: Qt substitutes another, and both
// sides of the comparison use the same QFont.
std::vector<FontCase> fonts() {
    return {
        {"application", [] { return QApplication::font(); }},
        {"italic 13",
         [] {
             return appFont([](QFont& f) {
                 f.setItalic(true);
                 f.setPointSize(13);
             });
         }},
        {"bold serif 11",
         [] {
             QFont f(QStringLiteral("DejaVu Serif"), 11);
             f.setBold(true);
             return f;
         }},
        {"serif italic 20",
         [] {
             QFont f(QStringLiteral("DejaVu Serif"), 20);
             f.setItalic(true);
             return f;
         }},
        {"mono 9", [] { return QFont(QStringLiteral("DejaVu Sans Mono"), 9); }},
        {"condensed 7", [] { return QFont(QStringLiteral("DejaVu Sans Condensed"), 7); }},
        {"fractional size", [] { return appFont([](QFont& f) { f.setPointSizeF(9.37); }); }},
        {"pixel size 31", [] { return appFont([](QFont& f) { f.setPixelSize(31); }); }},
        {"no hinting", [] { return appFont([](QFont& f) { f.setHintingPreference(QFont::PreferNoHinting); }); }},
        {"full hinting", [] { return appFont([](QFont& f) { f.setHintingPreference(QFont::PreferFullHinting); }); }},
        {"no kerning", [] { return appFont([](QFont& f) { f.setKerning(false); }); }},
        {"no antialiasing", [] { return appFont([](QFont& f) { f.setStyleStrategy(QFont::NoAntialias); }); }},
        {"letter spacing", [] { return appFont([](QFont& f) { f.setLetterSpacing(QFont::PercentageSpacing, 130); }); }},
        {"absolute letter spacing",
         [] { return appFont([](QFont& f) { f.setLetterSpacing(QFont::AbsoluteSpacing, 2.5); }); }},
        {"word spacing", [] { return appFont([](QFont& f) { f.setWordSpacing(4); }); }},
        {"small caps", [] { return appFont([](QFont& f) { f.setCapitalization(QFont::SmallCaps); }); }},
        {"all uppercase", [] { return appFont([](QFont& f) { f.setCapitalization(QFont::AllUppercase); }); }},
    };
}

// The fixed labels aim at what makes a width differ from a sum of advances: kerning pairs (AVAT,
// To), ligatures (office, fluff), overhanging letters (f, j), combining marks, right-to-left text
// and control characters. Empty, blank and very long strings cover the ends of the range.
std::vector<QString> labels() {
    std::vector<QString> out = {
        QString(),
        QStringLiteral(" "),
        QStringLiteral("   "),
        QStringLiteral("Track 1"),
        QStringLiteral("Track 99999"),
        QStringLiteral("Track 100000"),
        QStringLiteral("  padded  "),
        QStringLiteral("AVAT To Ty LT P. Yo r. Wa"),
        QStringLiteral("office fluff flat fifth"),
        QStringLiteral("ff"),
        QStringLiteral("f"),
        QStringLiteral("jjj fff Wiff"),
        QStringLiteral("12 lead with digits"),
        QStringLiteral("(parenthesised) [x] {y} <z>"),
        QStringLiteral("~!@#$%^&*_+-=|\\/?,.;:'\"`"),
        QStringLiteral("tab\there"),
        QStringLiteral("line\nbreak"),
        QStringLiteral("Größe über Maß"),
        QStringLiteral("Track 1 — east"),
        QStringLiteral("מסלול ראשון"),
        QStringLiteral("Mixed מסלול 12"),
        QStringLiteral("日本語のトラック"),
        QStringLiteral("e\u0301 combining"),
        QString(4001, QLatin1Char('W')),
        QString(4000, QLatin1Char('i')),
    };
    // A fixed seed gives the same labels on each run, so a failure can be repeated.
    std::mt19937 random(22);
    for (int i = 0; i < 400; ++i) {
        QString s;
        // The remainder is 0 to 23, so lengths run from 1 to 24 and no generated label is empty.
        const int length = 1 + int(random() % 24);
        // 0x20 plus 0 to 94 ends at 0x7E, which is printable ASCII from the space to the tilde.
        for (int k = 0; k < length; ++k) s += QChar(char16_t(0x20 + random() % 95));
        out.push_back(s);
    }
    return out;
}

TEST(LabelWidths, AreQtsBoundingBoxWidths) {
    KoTest::qtApp();
    const std::vector<QString> texts = labels();
    for (const FontCase& fc : fonts()) {
        // Adds the font's name to failures inside the loop, where the label alone would not
        // identify the case.
        SCOPED_TRACE(fc.name);
        const QFont font = fc.make();
        const QFontMetrics fm(font);
        // Built anew for each font, because widths kept for one font are wrong for another. It
        // stays alive over both passes, so the second can use what the first stored.
        Ko::GUI::detail::LabelWidths widths(font);
        // Twice: the second pass reads what the first kept.
        for (int pass = 0; pass < 2; ++pass)
            for (const QString& text : texts) {
                // The bounding box and not the advance: ink that overhangs the advance, as in
                // italics, counts towards the width.
                const int qt = fm.boundingRect(text).width();
                // The message shows at most 40 characters, since two of the labels have 4000 or
                // more.
                EXPECT_EQ(widths.width(text), qt) << '"' << text.left(40).toStdString() << '"';
                // The std::string overload must agree with the QString one, also where a character
                // takes several bytes.
                EXPECT_EQ(widths.width(text.toStdString()), qt) << '"' << text.left(40).toStdString() << "\" in UTF-8";
            }
    }
}

// A label whose bytes are no UTF-8 is measured as Qt reads it.
TEST(LabelWidths, BrokenUtf8AsQtReadsIt) {
    KoTest::qtApp();
    const QFont font = QApplication::font();
    Ko::GUI::detail::LabelWidths widths(font);
    // The byte 0xFF cannot occur in UTF-8, and 0xC3 opens a two-byte sequence that is cut off
    // here. The third string is valid but holds a NUL; without the explicit length 3 it would end
    // after the a. QString::fromStdString sets the expected reading for all three.
    for (const std::string& bytes : {std::string("Track \xff"), std::string("\xc3"), std::string("a\0b", 3)})
        EXPECT_EQ(widths.width(bytes), QFontMetrics(font).boundingRect(QString::fromStdString(bytes)).width());
}

} // namespace
