// The widths of labels' bounding boxes from glyphs kept per character.
#include "LabelWidths.h"

#include <QtCore/QString>
#include <QtGui/QFontMetrics>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGlyphRun>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Ko::GUI::detail {

namespace {

/// Qt's engine counts in 1/64 pixels; its reals are those counts exactly.
std::int64_t toFixed(qreal v) { return std::llround(v * 64); }

/// The number of glyphs that the font shapes `text` into.
int shapedGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int n = 0;
    for (const QGlyphRun& run : layout.glyphRuns()) n += int(run.glyphIndexes().size());
    return n;
}

/// The box's left and right, 1/64 pixels.
struct Span {
    std::int64_t left = 0;
    std::int64_t right = 0;
};

Span boxSpan(const QFontMetricsF& fm, const QString& text) {
    const QRectF box = fm.boundingRect(text);
    return Span{toFixed(box.x()), toFixed(box.x()) + toFixed(box.width())};
}

} // namespace

LabelWidths::LabelWidths(const QFont& font)
    : font_(font),
      plainFont_(font.capitalization() == QFont::MixedCase && font.letterSpacing() == 0 && font.wordSpacing() == 0),
      pairs_(Chars * Chars, PairUnknown) {}

const LabelWidths::Glyph& LabelWidths::shapeGlyph(char16_t c) {
    Glyph& g = glyphs_[std::size_t(c - First)];
    // Other until known: a partner asked below never leans on this one.
    g.state = Glyph::Other;
    const QChar ch(c);
    const QString alone(ch);
    const QFontMetricsF fm(font_);
    if (!fm.inFont(ch) || shapedGlyphs(alone, font_) != 1) return g;
    const Span own = boxSpan(fm, alone);
    // The advance is the pen's step to a partner's glyph: where Qt's box of
    // the two starts with this glyph's and ends with the partner's, past this
    // one's end, the partner's box moved by it (the character itself first).
    for (const char16_t partner : {c, u'H', u'M', u'l', u'|'}) {
        Span other = own;
        if (partner != c) {
            const Glyph& p = glyph(partner);
            if (p.state != Glyph::Plain) continue;
            other = Span{p.left, p.right};
        }
        const QString pair = alone + QChar(partner);
        if (shapedGlyphs(pair, font_) != 2) continue;
        const Span both = boxSpan(fm, pair);
        if (both.left != own.left || both.right <= own.right) continue;
        const std::int64_t advance = both.right - other.right;
        if (advance < 0 || advance > std::numeric_limits<std::int32_t>::max()) continue;
        g.advance = std::int32_t(advance);
        g.left = std::int32_t(own.left);
        g.right = std::int32_t(own.right);
        g.state = Glyph::Plain;
        break;
    }
    return g;
}

bool LabelWidths::shapePair(char16_t a, char16_t b) {
    // Both glyphs are plain: the label's walk asked for them first.
    const Glyph& first = glyph(a);
    const Glyph& second = glyph(b);
    const QString pair = QString(QChar(a)) + QChar(b);
    const Span box = boxSpan(QFontMetricsF(font_), pair);
    const std::int64_t left = std::min<std::int64_t>(first.left, first.advance + second.left);
    const std::int64_t right = std::max<std::int64_t>(first.right, first.advance + second.right);
    const bool plain = shapedGlyphs(pair, font_) == 2 && box.right - box.left == right - left;
    pairs_[std::size_t(a - First) * Chars + std::size_t(b - First)] = plain ? PairPlain : PairOther;
    return plain;
}

template <typename At>
std::optional<int> LabelWidths::fromGlyphs(std::size_t length, const At& at) {
    if (!plainFont_ || length > MaxLength) return std::nullopt;
    if (length == 0) return 0;
    std::int64_t pen = 0;
    std::int64_t left = std::numeric_limits<std::int64_t>::max();
    std::int64_t right = std::numeric_limits<std::int64_t>::min();
    char16_t before = 0;
    std::int64_t beforeAdvance = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = at(i);
        if (c < First || c > Last) return std::nullopt;
        const Glyph& g = glyph(c);
        if (g.state != Glyph::Plain) return std::nullopt;
        if (i > 0) {
            if (!isPlainPair(before, c)) return std::nullopt;
            pen += beforeAdvance;
        }
        left = std::min(left, pen + g.left);
        right = std::max(right, pen + g.right);
        before = c;
        beforeAdvance = g.advance;
    }
    // QFontMetrics rounds Qt's fixed-point width half up.
    return int((right - left + 32) >> 6);
}

int LabelWidths::width(std::string_view label) {
    if (const std::optional<int> w =
            fromGlyphs(label.size(), [&](std::size_t i) { return char16_t(static_cast<unsigned char>(label[i])); }))
        return *w;
    return QFontMetrics(font_).boundingRect(QString::fromUtf8(label.data(), int(label.size()))).width();
}

int LabelWidths::width(const QString& label) {
    if (const std::optional<int> w =
            fromGlyphs(std::size_t(label.size()), [&](std::size_t i) { return label[int(i)].unicode(); }))
        return *w;
    return QFontMetrics(font_).boundingRect(label).width();
}

} // namespace Ko::GUI::detail
