// A combo box sized "adjusted to its contents" that does not measure every
// entry again at each size hint: QComboBox measures all its labels whenever
// its hint was dropped (any entry added, removed or relabelled), so a box of
// many entries costs a pass over all of them per rename.
#pragma once

#include <QtWidgets/QComboBox>

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemModel;
class QFontMetrics;

namespace Ko::GUI {

namespace detail {
class ComboTextModel;
class LabelWidths;
} // namespace detail

/// With the size-adjust policy AdjustToContents, sizeHint() is the one
/// QComboBox computes, from widths measured once per entry as the entry is
/// added or changed (and again after a change of font or style) and a count
/// of each width, whose largest is found in log time. A label of printable
/// ASCII is measured from its font's glyphs kept per character, without
/// being shaped (see detail::LabelWidths), to the width that Qt gives.
/// QComboBox keeps its hint until an entry, the font, the style, the icon
/// size or the policy changes; this one follows a change of the frame or of
/// the editability at once as well. Under any other policy, with a minimum
/// contents length, a placeholder text, a root index or another model
/// column, the hint is QComboBox's own. minimumSizeHint() stays QComboBox's: Qt keeps it from
/// its first computation until the style changes.
class ContentsComboBox : public QComboBox {
public:
    explicit ContentsComboBox(QWidget* parent = nullptr);
    ~ContentsComboBox() override;

    QSize sizeHint() const override;

    /// Holds the entries as plain texts in UTF-8, about 40 bytes each with
    /// the kept width instead of a QStandardItem's 150 or so: for a box of
    /// many entries (the tracks of a trace). Icons and data of other roles
    /// are not kept. Called while the box is empty; again it does nothing.
    void useTextModel();

protected:
    void changeEvent(QEvent* e) override;
    /// QComboBox::insertItems of these labels (UTF-8) at `at`; into the
    /// text model of useTextModel in one insertion of rows with their texts
    /// (QComboBox would insert empty rows and then set each text).
    void insertTexts(int at, std::vector<std::string> texts);

private:
    /// The entry's measured width, or the icon width added once when it has
    /// an icon (iconSize() may change without a word).
    struct Width {
        int text = 0;
        bool icon = false;
    };

    void watch(QAbstractItemModel* model);
    /// The measure of labels in font(), made again for another font.
    detail::LabelWidths& labelWidths() const;
    /// Whether the rows are read from the text model's own texts.
    bool readsTexts() const;
    Width measure(detail::LabelWidths& labels, bool texts, int row) const;
    void add(const Width& w) const;
    void drop(const Width& w) const;
    void onRowsInserted(int first, int last);
    void onRowsAboutToBeRemoved(int first, int last);
    void onDataChanged(int first, int last);
    /// Measures every entry at the next hint.
    void forget();
    void measureAll() const;
    bool keepsWidths() const;

    QAbstractItemModel* watched_ = nullptr;                    //!< the model whose rows `widths_` follows
    detail::ComboTextModel* textModel_ = nullptr;              //!< from useTextModel, owned by the box
    std::vector<QMetaObject::Connection> conns_;               //!< to `watched_`
    mutable bool stale_ = true;                                //!< `widths_` measured with another font or style
    mutable std::vector<Width> widths_;                        //!< one per row, in row order
    mutable std::map<int, std::size_t> plainCounts_;           //!< entries without icon by text width
    mutable std::map<int, std::size_t> iconCounts_;            //!< entries with an icon by text width
    mutable std::unique_ptr<detail::LabelWidths> labelWidths_; //!< of the last measure's font
};

} // namespace Ko::GUI
