/*
 * Draws header sections turned a quarter counter-clockwise, so that their text runs from bottom to
 * top. Sizing and painting go together: sectionSizeFromContents measures an ordinary section and
 * swaps its sides, and paintSection has the style draw an ordinary section into a rectangle with
 * swapped sides under a rotated painter. Both take text, icon and other looks from the model's
 * header data on each call, and keep nothing between calls.
 */
#include <koGUI/VHeaderView.h>

#include <QtCore/QAbstractItemModel>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QPainter>
#include <QtGui/QTransform>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionHeader>

namespace Ko::GUI {

VHeaderView::VHeaderView(Qt::Orientation orientation, QWidget* parent) : QHeaderView(orientation, parent) {}

VHeaderView::~VHeaderView() = default;

namespace {
// The decoration may hold an icon or a pixmap; with neither, the result is a null icon.
QIcon headerIcon(const QVariant& decoration) {
    QIcon icon = qvariant_cast<QIcon>(decoration);
    if (icon.isNull()) icon = QIcon(qvariant_cast<QPixmap>(decoration));
    return icon;
}
} // namespace

QSize VHeaderView::sectionSizeFromContents(int logicalIndex) const {
    ensurePolished();
    const QAbstractItemModel* m = model();
    if (!m) return QSize();
    const QVariant hint = m->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
    // A size hint from the model is returned without swapping, so the model must give it for the
    // turned section.
    if (hint.isValid()) return hint.toSize();
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.section = logicalIndex;
    const QVariant fontData = m->headerData(logicalIndex, orientation(), Qt::FontRole);
    QFont fnt = fontData.isValid() && fontData.canConvert<QFont>() ? qvariant_cast<QFont>(fontData) : font();
    // Measured in bold whatever the model's font, which leaves room for a style that draws
    // highlighted sections bold.
    fnt.setBold(true);
    opt.fontMetrics = QFontMetrics(fnt);
    opt.text = m->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    opt.icon = headerIcon(m->headerData(logicalIndex, orientation(), Qt::DecorationRole));
    // Room for the arrow is kept in each section, not just the sorted one, so the size does not
    // depend on which section is sorted.
    if (isSortIndicatorShown()) opt.sortIndicator = QStyleOptionHeader::SortDown;
    const QSize s = style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), this);
    // Text that needs 80 by 20 unturned gets a section 20 wide and 80 high.
    return QSize(s.height(), s.width());
}

void VHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid()) return;
    const QAbstractItemModel* m = model();
    if (!m) return;
    const Qt::Orientation orient = orientation();
    const bool horizontal = orient == Qt::Horizontal;
    const QModelIndex root = rootIndex();
    QItemSelectionModel* sel = selectionModel();
    // Uses sel unchecked: call it only where sel is known to be set, as both places below do.
    auto wholeSelected = [&](int logical) {
        return horizontal ? sel->isColumnSelected(logical, root) : sel->isRowSelected(logical, root);
    };

    QStyleOptionHeader opt;
    initStyleOption(&opt);
    QStyle::State state = QStyle::State_None;
    if (isEnabled()) state |= QStyle::State_Enabled;
    if (window()->isActiveWindow()) state |= QStyle::State_Active;
    // On marks a section with some selected cell, Sunken one that is selected as a whole. Neither
    // is set if the header is not clickable or does not highlight.
    if (sectionsClickable() && highlightSections() && sel) {
        const bool intersects = horizontal ? sel->columnIntersectsSelection(logicalIndex, root)
                                           : sel->rowIntersectsSelection(logicalIndex, root);
        if (intersects) state |= QStyle::State_On;
        if (wholeSelected(logicalIndex)) state |= QStyle::State_Sunken;
    }
    opt.state |= state;
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == logicalIndex;
    if (sorted)
        opt.sortIndicator =
            sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortDown : QStyleOptionHeader::SortUp;

    const QVariant alignment = m->headerData(logicalIndex, orient, Qt::TextAlignmentRole);
    opt.section = logicalIndex;
    opt.textAlignment = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : defaultAlignment();
    opt.iconAlignment = Qt::AlignVCenter;
    opt.text = m->headerData(logicalIndex, orient, Qt::DisplayRole).toString();
    // The header margin counts once for each side of the text; a vertically centred sort arrow
    // stands beside the text and takes further room.
    int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
    if (sorted && (style()->styleHint(QStyle::SH_Header_ArrowAlignment, nullptr, this) & Qt::AlignVCenter))
        margin += style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, this);
    if (textElideMode() != Qt::ElideNone)
        opt.text = opt.fontMetrics.elidedText(opt.text, textElideMode(), rect.width() - margin);
    opt.icon = headerIcon(m->headerData(logicalIndex, orient, Qt::DecorationRole));

    const QPointF oldBrushOrigin = painter->brushOrigin();
    const QVariant foreground = m->headerData(logicalIndex, orient, Qt::ForegroundRole);
    // An invalid variant does not convert to a brush, so the palette keeps its own colour when the
    // model gives none.
    if (foreground.canConvert<QBrush>()) opt.palette.setBrush(QPalette::ButtonText, qvariant_cast<QBrush>(foreground));
    const QVariant background = m->headerData(logicalIndex, orient, Qt::BackgroundRole);
    if (background.canConvert<QBrush>()) {
        const QBrush brush = qvariant_cast<QBrush>(background);
        opt.palette.setBrush(QPalette::Button, brush);
        opt.palette.setBrush(QPalette::Window, brush);
        painter->setBrushOrigin(opt.rect.topLeft());
    }

    // The ends are found by visual index, because the user may have moved sections.
    const int visual = visualIndex(logicalIndex);
    if (count() == 1)
        opt.position = QStyleOptionHeader::OnlyOneSection;
    else if (visual == 0)
        opt.position = QStyleOptionHeader::Beginning;
    else if (visual == count() - 1)
        opt.position = QStyleOptionHeader::End;
    else
        opt.position = QStyleOptionHeader::Middle;
    opt.orientation = orient;
    if (sel) {
        // The neighbours are those beside the section on the header, not the next logical numbers.
        // The "this->" is needed, as the parameter hides the method of the same name.
        const bool previous = visual > 0 && wholeSelected(this->logicalIndex(visual - 1));
        const bool next = visual < count() - 1 && wholeSelected(this->logicalIndex(visual + 1));
        if (previous && next)
            opt.selectedPosition = QStyleOptionHeader::NextAndPreviousAreSelected;
        else if (previous)
            opt.selectedPosition = QStyleOptionHeader::PreviousIsSelected;
        else if (next)
            opt.selectedPosition = QStyleOptionHeader::NextIsSelected;
        else
            opt.selectedPosition = QStyleOptionHeader::NotAdjacent;
    }

    painter->save();
    QTransform turn;
    turn.rotate(-90);
    // Passing false replaces the painter's transform instead of adding to it, so the coordinates
    // below depend on the turn alone.
    painter->setWorldTransform(turn, false);
    const int cx = (rect.left() + rect.right()) / 2;
    const int cy = (rect.top() + rect.bottom()) / 2;
    QRect turned(0, 0, rect.height(), rect.width());
    // The turn maps (x, y) to (y, -x), so the centre has to be given as (-cy, cx) to land on (cx,
    // cy). A section at (40, 0) of 20 by 80 has the centre (49, 39); the 80 by 20 rectangle is
    // centred on (-39, 49) and comes out over the section.
    turned.moveCenter(QPoint(-cy, cx));
    opt.rect = turned;
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    // The origin was changed before save(), so restore() does not bring the old one back.
    painter->setBrushOrigin(oldBrushOrigin);
}

} // namespace Ko::GUI
