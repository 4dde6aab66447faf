// The widths of labels' bounding boxes in one font, without shaping each
// label.
#pragma once

#include <QtGui/QFont>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class QString;

namespace Ko::GUI::detail {

/// QFontMetrics(font).boundingRect(label).width() of many labels. Shaping a
/// label is most of what Qt spends on its box (some 2 us for a short one);
/// labels of printable ASCII need none where the font gives each character
/// a glyph of its own: Qt's box of a label's glyphs is then the span of the
/// glyphs' own boxes, each at the sum of the glyph advances before it (the
/// box leaves kerning out). Each character's box and advance come from Qt's
/// boxes of the character alone and beside a partner, each pair of
/// neighbours is checked once (two glyphs, and Qt's box of the pair as the
/// two glyphs' span), and all are kept. A character the font lacks or
/// shapes into more than one glyph, a pair the font shapes into one glyph
/// or another box (a ligature, a contextual form), any other character, a
/// label of more than 4000 characters, and a font with letter or word
/// spacing or a capitalization of its own send the label to QFontMetrics.
/// GUI thread only, as the font engine that it asks.
class LabelWidths {
public:
    explicit LabelWidths(const QFont& font);

    const QFont& font() const { return font_; }

    /// The width of the bounding box of `label` in UTF-8, as
    /// QFontMetrics(font).boundingRect gives it.
    int width(std::string_view label);
    int width(const QString& label);

private:
    static constexpr char16_t First = 0x20; //!< space
    static constexpr char16_t Last = 0x7e;  //!< tilde
    static constexpr std::size_t Chars = Last - First + 1;
    /// Longer labels are left to Qt: its engine lays a long text out in
    /// items whose boxes it joins otherwise.
    static constexpr std::size_t MaxLength = 4000;

    /// One character's glyph, in 1/64 pixels as Qt's engine counts.
    struct Glyph {
        enum State : std::uint8_t { Unknown, Plain, Other };
        State state = Unknown; //!< Other: not in the font, not one glyph
        std::int32_t advance = 0;
        std::int32_t left = 0;  //!< of its box, from its origin
        std::int32_t right = 0; //!< of its box, from its origin
    };
    enum PairState : std::uint8_t { PairUnknown, PairPlain, PairOther };

    /// The width of a label of characters `at(0)` to `at(length - 1)`, or
    /// none for QFontMetrics.
    template <typename At>
    std::optional<int> fromGlyphs(std::size_t length, const At& at);
    /// The glyph of `c` (First to Last), shaped at its first use.
    const Glyph& glyph(char16_t c) {
        const Glyph& g = glyphs_[std::size_t(c - First)];
        return g.state != Glyph::Unknown ? g : shapeGlyph(c);
    }
    const Glyph& shapeGlyph(char16_t c);
    bool isPlainPair(char16_t a, char16_t b) {
        const PairState state = pairs_[std::size_t(a - First) * Chars + std::size_t(b - First)];
        return state == PairUnknown ? shapePair(a, b) : state == PairPlain;
    }
    bool shapePair(char16_t a, char16_t b);

    QFont font_;
    bool plainFont_ = false; //!< no spacing or capitalization of its own
    std::array<Glyph, Chars> glyphs_{};
    std::vector<PairState> pairs_; //!< Chars x Chars
};

} // namespace Ko::GUI::detail
