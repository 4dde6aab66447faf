/*
 * Shows each path as one row of icon and text cells in a scroll area and lets the mouse highlight
 * and select rows. Setting paths only marks the rows as out of date; the next paint walks the
 * paths into cells, then lays out and draws them in one pass, and finally sizes the scrollbars
 * from the content measured on the way. That pass also stores the position of each row, which the
 * mouse handlers use, so hits refer to what was last painted. Selection and highlight live in the
 * rows and are lost when these are rebuilt.
 */
#include <koKestGUI/PathListView.h>

#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>

#include <koKest/Fields.h>
#include <koUtil/LocText.h>
#include <koUtil/Prop.h>

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <limits>

namespace Ko::Kest::GUI {

namespace {

// Stands for "no row"; 0 cannot, as it is the first row.
constexpr std::size_t noPathRow = std::numeric_limits<std::size_t>::max();

// Tells whether the values of a field are objects, so that a path ending in such a value can close
// with a cell for that object.
bool isPathLinkType(Field::Type type) {
    return type == Field::TypePtr || type == Field::TypeRef || type == Field::TypePtrs || type == Field::TypeRefs;
}

} // namespace

PathListView::PathListView(QWidget* parent) : QAbstractScrollArea(parent) {
    iconSize_ = style()->pixelMetric(QStyle::PM_ListViewIconSize);
    separator_.text = separatorText_;
    const QRect box = fontMetrics().boundingRect(QString::fromStdString(separatorText_));
    // QRect::right() is left + width - 1, hence the + 1 here and for the height.
    separator_.textWidth = box.right() - box.left() + 1;
    separator_.textHeight = box.bottom() - box.top() + 1;
    // Without tracking, moves arrive only while a button is held and hovering would highlight
    // nothing.
    setMouseTracking(true);
}

PathListView::~PathListView() { iconDBConnection_.disconnect(); }

// An empty list counts as set too; pathsSet_ only tells that set() was called at all.
void PathListView::set(const std::vector<Path>& paths) {
    paths_ = paths;
    rowsOutOfDate_ = true;
    pathsSet_ = true;
    viewport()->update();
}

void PathListView::setObjIconDB(const RefT<ObjectIconDB>& iconDB) {
    // The old database must be disconnected first, or its deletion would later reset the new one.
    iconDBConnection_.disconnect();
    iconDB_ = iconDB;
    if (iconDB_)
        iconDBConnection_ =
            iconDB_->sigDelete.connect([this](const SigVoidData& deleted) { onRefObjIconDBDelete(deleted); });
}

void PathListView::onRefObjIconDBDelete(const SigVoidData&) { setObjIconDB(RefT<ObjectIconDB>()); }

// Used for measuring and for drawing alike, so both see the same string: "Lamp" with the field
// text "color[2]" gives "Lamp color[2]", or just "Lamp" when fields are hidden.
std::string PathListView::shownText(const Cell& cell) const {
    return hideFields_ ? cell.text : cell.text + ' ' + cell.fieldText;
}

PathListView::Cell PathListView::makeCell(Object* obj) const {
    Cell cell;
    const RefT<Object> ref(obj);
    RefT<FieldString> nameField;
    cell.text = getItemLabel(ref, nameField_, typeName_, false, nameField);
    const QIcon icon = iconDB_ ? iconDB_->find(ref) : QIcon();
    // The icon is turned into a pixmap once, so painting does not ask the database again.
    cell.icon = icon.pixmap(iconSize_, iconSize_, QIcon::Normal, QIcon::On);
    return cell;
}

// Call it after fieldText is complete, as the width depends on it.
void PathListView::createTextGeometry(Cell& cell, QRect& rect) {
    rect = fontMetrics().boundingRect(QString::fromStdString(shownText(cell)));
    cell.textWidth = rect.right() - rect.left() + 1;
    cell.textHeight = rect.bottom() - rect.top() + 1;
}

// Walks each path from its root object and makes one cell per step, holding the object and the
// name of the field that leads on. The next object is read from the field as it is now. A path
// from A through "kids" to value 2 gives "A kids[2]" and then a closing cell for the object found
// there.
void PathListView::collectDataFromPath() {
    rows_.clear();
    // Reset together with the rows, which carry the selected flags it counts.
    selectionCount_ = 0;
    QRect rect;
    for (const Path& path : paths_) {
        Row row;
        Object* obj = path.getRootObj().get();
        const std::uint64_t num = path.getNum();
        for (std::uint64_t i = 0; i < num; ++i) {
            Cell cell = makeCell(obj);
            Field* field = path.get(i).field.get();
            // The cell made for this step is dropped as well, since it has no field to name.
            if (!field) break;
            cell.fieldText = field->getName();
            const std::uint64_t index = path.get(i).index;
            bool last = false;
            switch (field->getType()) {
                case Field::TypePtr: obj = static_cast<FieldPtr*>(field)->get().get(); break;
                case Field::TypeRef: obj = static_cast<FieldRef*>(field)->get().get(); break;
                case Field::TypePtrs:
                case Field::TypeRefs: {
                    // The index is left out when the path ends at the field as a whole, where no
                    // single value is meant.
                    if (i + 1 < num || path.getType() == Path::TypeValue) cell.fieldText += compose("[%1]", index);
                    auto* multi = static_cast<MField*>(field);
                    if (index < multi->getNum()) {
                        if (field->getType() == Field::TypePtrs)
                            obj = static_cast<MFieldPtrs*>(field)->get(index).get();
                        else
                            obj = static_cast<MFieldRefs*>(field)->get(index).get();
                    } else {
                        // The index is past the end of the field, so there is no object to follow.
                        // The cell is still stored before the walk stops.
                        obj = nullptr;
                        last = true;
                    }
                    break;
                }
                default: obj = nullptr;
            }
            createTextGeometry(cell, rect);
            row.cells.push_back(std::move(cell));
            if (last) break;
        }
        // A path to an object or to an object value ends with a cell for that object. One that
        // ends at a field is already complete with the field's name.
        bool closing = path.getType() == Path::TypeObject;
        if (path.getType() == Path::TypeValue && num > 0) {
            const Field* field = path.getLast().field.get();
            closing = field && isPathLinkType(field->getType());
        }
        if (closing) {
            Cell cell = makeCell(obj);
            createTextGeometry(cell, rect);
            row.cells.push_back(std::move(cell));
        }
        rows_.push_back(std::move(row));
    }
    rowsOutOfDate_ = false;
}

void PathListView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    if (!pathsSet_) return;
    if (rowsOutOfDate_) collectDataFromPath();
    updateListView(painter);
    // Must follow the drawing, which computes the content size.
    updateScrollbars();
}

// Lays out and draws in one pass. Row positions include the scroll offset and are thus viewport
// coordinates that can be compared with mouse positions directly.
void PathListView::updateListView(QPainter& painter) {
    contentWidth_ = contentHeight_ = 0;
    const int scrollX = horizontalScrollBar()->value();
    int y = -verticalScrollBar()->value();
    for (Row& row : rows_) {
        int x = -scrollX;
        row.x = x;
        row.y = y;
        // Drawn before the text so that the text stays on top; the height is the one the previous
        // paint stored.
        if (row.selected) drawSelectionRect(painter, row);
        if (row.highlighted) drawSelectionRect(painter, row);
        int h = 0;
        drawRow(painter, row.cells, x, y, h);
        // Adding scrollX undoes the shift: with an offset of 30 and x ending at 170, the row is
        // 200 wide plus half the spacing.
        row.width = x + scrollX + spacing_ / 2;
        row.height = h + spacing_ / 2;
        contentWidth_ = std::max(contentWidth_, row.width);
        contentHeight_ += h + spacing_;
        // Rows lie a full spacing apart but cover only half of it: with spacing 4 and h 16, a row
        // is 18 high and the next starts 20 below.
        y += h + spacing_;
    }
}

void PathListView::drawRow(QPainter& painter, const std::vector<Cell>& cells, int& x, int& y, int& height) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) drawText(painter, separator_, x, y, height);
        drawIcon(painter, cells[i], x, y, height);
        drawText(painter, cells[i], x, y, height);
    }
}

void PathListView::drawIcon(QPainter& painter, const Cell& cell, int& x, int& y, int& height) {
    // A cell without an icon leaves no gap for one.
    if (!cell.icon.isNull()) {
        painter.drawPixmap(x, y, cell.icon);
        x += cell.icon.width() + spacing_;
    }
    height = std::max(height, cell.textHeight);
}

void PathListView::drawText(QPainter& painter, const Cell& cell, int& x, int& y, int& height) {
    painter.drawText(QRect(x, y, cell.textWidth, cell.textHeight), 0, QString::fromStdString(shownText(cell)));
    x += cell.textWidth + spacing_;
    height = std::max(height, cell.textHeight);
}

void PathListView::drawSelectionRect(QPainter& painter, const Row& row) {
    const QColor color = palette().color(QPalette::Highlight).lighter(150);
    // Spans the full width, not just the text. The bottom corner is inclusive: y 20 and height 18
    // cover 20 to 37.
    painter.fillRect(QRect(QPoint(0, row.y), QPoint(width() - 1, row.y + row.height - 1)), QBrush(color));
}

void PathListView::updateScrollbars() {
    // Setting a range can show or hide a scrollbar, which resizes the viewport and leads back here
    // through resizeEvent.
    if (inScrollbarUpdate_) return;
    const LockBool lock(inScrollbarUpdate_);
    const QSize size = viewport()->size();
    // Content 300 wide in a viewport of 200 can scroll by 100. If the content fits, the maximum is
    // negative and Qt raises it to 0.
    horizontalScrollBar()->setRange(0, contentWidth_ - size.width());
    horizontalScrollBar()->setPageStep(size.width());
    verticalScrollBar()->setRange(0, contentHeight_ - size.height());
    verticalScrollBar()->setPageStep(size.height());
}

void PathListView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollbars();
}

// Both borders count as part of the row. Positions in the gap between two rows, or below the last,
// give noPathRow.
std::size_t PathListView::posToRow(int, int y) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].y <= y && y <= rows_[i].y + rows_[i].height) return i;
    return noPathRow;
}

// The ends may come in either order, and a last row past the end is cut off.
void PathListView::selectRange(std::size_t first, std::size_t last) {
    if (first > last) std::swap(first, last);
    for (std::size_t i = first; i <= last && i < rows_.size(); ++i) {
        rows_[i].selected = true;
        ++selectionCount_;
    }
}

// Returns rows_.size() if nothing is selected; the caller has to test for that.
std::size_t PathListView::findHeadOfSelection() const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].selected) return i;
    return rows_.size();
}

std::size_t PathListView::findTailOfSelection() const {
    // Testing before the decrement lets the unsigned index reach 0 without wrapping round.
    for (std::size_t i = rows_.size(); i-- > 0;)
        if (rows_[i].selected) return i;
    return rows_.size();
}

void PathListView::clearSelected() {
    for (Row& row : rows_) row.selected = false;
    selectionCount_ = 0;
}

void PathListView::clearHighlighted() {
    for (Row& row : rows_) row.highlighted = false;
}

void PathListView::mouseMoveEvent(QMouseEvent* event) {
    // Clearing first keeps at most one row highlighted, and none when the mouse is between rows.
    clearHighlighted();
    const std::size_t row = posToRow(event->pos().x(), event->pos().y());
    if (row != noPathRow) rows_[row].highlighted = true;
    viewport()->update();
}

// Shift selects from the first selected row to the clicked one, or from row 0 if there is no
// selection. With rows 3 to 5 selected, Shift on row 1 selects 1 to 3. The repaint is left to the
// release.
void PathListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const std::size_t row = posToRow(event->pos().x(), event->pos().y());
    clearHighlighted();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier) {
        if (row == noPathRow) return;
        if (selectionCount_ == 0) {
            selectRange(0, row);
        } else {
            const std::size_t head = findHeadOfSelection();
            if (head == rows_.size()) return;
            if (selectionCount_ > 1) clearSelected();
            selectRange(head, row);
        }
        return;
    }
    // Ctrl adds the clicked row to the selection. A plain click replaces it, and one on an empty
    // spot just clears it.
    if (!(mods & Qt::ControlModifier)) clearSelected();
    if (row != noPathRow) selectRange(row, row);
}

void PathListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) viewport()->update();
}

// The selection lasts only as long as the view has the focus.
void PathListView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    clearSelected();
    clearHighlighted();
}

} // namespace Ko::Kest::GUI
