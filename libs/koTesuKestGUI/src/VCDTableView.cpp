// The collision-matrix table: cells, rows and columns, commands, layout,
// painting, mouse and keys.
#include <koTesuKestGUI/VCDTableView.h>

#include <koKest/FieldT.h>
#include <koKestGUI/ItemLabel.h>
#include <koKestGUI/ObjectIconDB.h>
#include <koTesuKest/geometry/BodyProto.h>
#include <koTesuKest/geometry/VCDMatrixManager.h>
#include <koTesuKest/kinematics/Body.h>
#include <koTesuKest/model/DataClass.h>
#include <koTesuKest/model/Project.h>
#include <koUtil/LocText.h>
#include <koUtil/TryCatch.h>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace Ko::Tesu::Kest::GUI {

// Shows a boolean matrix over pairs of bodies as a scrollable table and edits it through
// selections. One byte per cell holds the Applicable, On and Selected bits: updateCells derives
// the first two from the project's matrix, mouse and keys change Selected, and the commands write
// the selected cells back through a VCDMatrixManager. Closing that manager makes the project
// signal, and the signal's handler reads the new values into the cells. Changes of names, icon
// size or bodies set layoutDirty, and the next paint measures again before it draws.
const char* const _VCDTableViewCmdSet = "[Ko::Tesu::Kest::GUI::VCDTableViewCmdSet]On";
const char* const _VCDTableViewCmdUnset = "[Ko::Tesu::Kest::GUI::VCDTableViewCmdUnset]Off";
const char* const _VCDTableViewCmdToggle = "[Ko::Tesu::Kest::GUI::VCDTableViewCmdToggle]Toggle";
const char* const _VCDTableViewCmdSetTooltip =
    "[Ko::Tesu::Kest::GUI::VCDTableViewCmdSetTooltip]enables the pair(s) of bodies for volume collision detection.";
const char* const _VCDTableViewCmdUnsetTooltip =
    "[Ko::Tesu::Kest::GUI::VCDTableViewCmdUnsetTooltip]disables the pair(s) of bodies for volume collision detection.";
const char* const _VCDTableViewCmdToggleTooltip =
    "[Ko::Tesu::Kest::GUI::VCDTableViewCmdToggleTooltip]toggles the current setting for the pair(s) of bodies "
    "concerning volume collision detection.";
const char* const _VCDTableViewCellOn = "[Ko::Tesu::Kest::GUI::VCDTableViewCellOn]\u2714";
const char* const _VCDTableViewCellOff = "[Ko::Tesu::Kest::GUI::VCDTableViewCellOff]";
const char* const _VCDTableViewHeader_1 = "[Ko::Tesu::Kest::GUI::VCDTableViewHeader_1]%1";
const char* const _VCDTableViewHeader_1_Name_2 = "[Ko::Tesu::Kest::GUI::VCDTableViewHeader_1_Name_2]%1 '%2'";

namespace {

// Decodes as UTF-8 because the texts are not plain ASCII: the mark of an enabled cell is U+2714.
QString locText(const char* text) { return QString::fromUtf8(getLocText(text)); }

// posToCell gives this for a position over a header. It differs from the count, which stands for a
// position beyond the last row or column.
constexpr unsigned NoCell = static_cast<unsigned>(-1);

} // namespace

void VCDTableView::BodyConnections::disconnect() {
    name.disconnect();
    protoSet.disconnect();
    protoLost.disconnect();
}

// Holds painting back for a scope. The former state is kept, so locks can nest: an inner one puts
// back false and leaves the repaint to the outer one.
VCDTableView::LockRefresh::LockRefresh(VCDTableView& view) : view_(view), saved_(view.refreshEnabled) {
    view.refreshEnabled = false;
}

VCDTableView::LockRefresh::~LockRefresh() {
    view_.refreshEnabled = saved_;
    // However many paints were held back, one repaint makes up for them. It runs only if
    // refreshing was on before this lock.
    if (saved_ && view_.repaintPending) view_.viewport()->repaint();
}

VCDTableView::VCDTableView(QWidget* parent)
    : QAbstractScrollArea(parent),
      iconSize(style()->pixelMetric(QStyle::PM_ListViewIconSize)),
      fieldName(Kest::DataClass::FieldName),
      menu(new QMenu) {
    cellTexts[0] = locText(_VCDTableViewCellOff);
    cellTexts[1] = locText(_VCDTableViewCellOn);
    // Each action is a child of the menu and is wired to a slot that runs its command through
    // runCommand, so that an exception from the manager does not pass into Qt's event delivery.
    const auto makeAction = [this](const char* text, const char* tip, void (VCDTableView::*slot)()) {
        QAction* a = new QAction(locText(text), menu.get());
        a->setToolTip(locText(tip));
        menu->addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actSet = makeAction(_VCDTableViewCmdSet, _VCDTableViewCmdSetTooltip, &VCDTableView::onQCmdSetSigTriggered);
    actUnset = makeAction(_VCDTableViewCmdUnset, _VCDTableViewCmdUnsetTooltip, &VCDTableView::onQCmdUnsetSigTriggered);
    actToggle =
        makeAction(_VCDTableViewCmdToggle, _VCDTableViewCmdToggleTooltip, &VCDTableView::onQCmdToggleSigTriggered);
    // Without tracking, Qt reports mouse moves only while a button is held, and the hover
    // highlight would not follow the bare pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Keys reach keyPressEvent only with focus; this policy gives it by click as well as by tab.
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &VCDTableView::onSigCustomContextMenuRequested);
}

// The connected lambdas hold a bare this. Projects and bodies may live longer than the table, so
// the connections are cut before its members go.
VCDTableView::~VCDTableView() {
    projectDelete.disconnect();
    projectVCDMat.disconnect();
    for (BodyConnections& c : rowConnections) c.disconnect();
    for (BodyConnections& c : colConnections) c.disconnect();
}

// ---- project, rows and columns -------------------------------------------

void VCDTableView::setProject(const PtrT<Kest::Project>& p) {
    // The old project is let go first, so that its later signals no longer change the cells of the
    // new one.
    projectDelete.disconnect();
    projectVCDMat.disconnect();
    project = p;
    // With an empty pointer this takes Applicable from the cells, which leaves the commands
    // nothing to write.
    updateCells(0, rows.size(), 0, cols.size());
    update();
    if (Kest::Project* pr = project.get()) {
        projectDelete = pr->sigDelete.connect([this](const SigVoidData&) { onPtrProjectSigDelete(); });
        projectVCDMat = pr->sigVCDMat.connect([this](const SigVoidData&) { onPtrProjectSigVCDMat(); });
    }
}

void VCDTableView::onPtrProjectSigDelete() { setProject(PtrT<Kest::Project>()); }

void VCDTableView::onPtrProjectSigVCDMat() {
    // While our own command held the project's only manager, no element
    // outside the cells it wrote changed: those are all there is to read.
    if (std::exchange(ownChangePending, false))
        updateCells(ownChange.row, ownChange.rows, ownChange.col, ownChange.cols);
    else
        updateCells(0, rows.size(), 0, cols.size());
}

void VCDTableView::onPtrBodyFieldNameSigSet() {
    // A new name has a new width, which can change the header size and with it the place of the
    // cells. The cell bytes do not depend on names and stay.
    layoutDirty = true;
    update();
}

// Brings nr rows from r0 and nc columns from c0 in line with the project's matrix, without asking
// for a repaint. Ranges that reach past the table are cut, and an empty one does nothing.
void VCDTableView::updateCells(std::size_t r0, std::size_t nr, std::size_t c0, std::size_t nc) {
    const std::size_t rEnd = std::min(rows.size(), r0 + nr), cEnd = std::min(cols.size(), c0 + nc);
    if (r0 >= rEnd || c0 >= cEnd) return;
    Kest::Project* pr = project.get();
    const MatrixT<bool>* matrix = pr ? &pr->getVCDMatrix() : nullptr;
    // The matrix index of a body of the project, or `outside`; looked up
    // once per column, not once per cell.
    constexpr std::uint64_t outside = ~std::uint64_t(0);
    // Gives one of three answers: the index; `outside` for a null body, a body of another project
    // or no project at all; or `outside - 1` for a body of the project that the matrix does not
    // cover yet. The last kind still makes an applicable cell, which reads as off.
    const auto indexOf = [pr](const PtrT<Kest::Body>& b, std::uint64_t count) {
        const Kest::Body* body = b.get();
        if (!pr || !body || body->project.get().get() != pr) return outside;
        const std::uint64_t i = body->getI();
        return i < count ? i : outside - 1; // in the project, beyond the matrix: off
    };
    std::vector<std::uint64_t> colIndex(cEnd - c0);
    for (std::size_t c = c0; c < cEnd; ++c) colIndex[c - c0] = indexOf(cols[c], matrix ? matrix->getNumColumns() : 0);
    for (std::size_t r = r0; r < rEnd; ++r) {
        const std::uint64_t ri = indexOf(rows[r], matrix ? matrix->getNumRows() : 0);
        std::uint8_t* row = &cellAt(r, 0);
        for (std::size_t c = c0; c < cEnd; ++c) {
            std::uint8_t& cell = row[c];
            const std::uint64_t ci = colIndex[c - c0];
            if (ri == outside || ci == outside) {
                // The other bits stay as they are. Painting and the commands therefore test
                // Applicable before they look at On or Selected.
                cell &= std::uint8_t(~Applicable);
                continue;
            }
            const bool on = ri != outside - 1 && ci != outside - 1 && matrix->get(ri, ci);
            // Selected belongs to the user, not to the matrix, so it outlives every reread. After
            // a toggle the same cells are still selected and can be toggled back.
            cell = std::uint8_t((cell & Selected) | Applicable | (on ? On : 0));
        }
    }
}

void VCDTableView::connectBody(Kest::Body* body, BodyConnections& conns, bool withProto) {
    // Cutting the old connections first keeps a repeated call from connecting the same entry
    // twice.
    conns.disconnect();
    if (!body || fieldName.empty()) return;
    const PtrT<Ko::Kest::Field> field = body->findField(fieldName);
    auto* name = dynamic_cast<Ko::Kest::FieldString*>(field.get());
    if (!name) return;
    // The lambda holds no row or column index, so the entry may move within its list when replace
    // inserts or erases before it.
    conns.name = name->sigSet.connect([this](const auto&) { onPtrBodyFieldNameSigSet(); });
    if (!withProto) return;
    conns.protoSet = body->bodyProto.sigSet.connect([this](const auto&) { update(); });
    conns.protoLost = body->bodyProto.sigLost.connect([this](const SigVoidData&) { update(); });
}

// Puts `bodies` in the place of `count` entries from `index`, on one side of the table. The body
// list, headers, connections and cells are parallel and must change together. Overlapping entries
// are reused: with index 2, count 3 and two bodies, entry 4 is erased and entries 2 and 3 get the
// new bodies. If there are more bodies than entries, empty ones are inserted behind the reused
// ones and then filled.
void VCDTableView::replace(bool rowsSide, std::size_t index, std::size_t count,
                           const std::vector<PtrT<Ko::Kest::Object>>& bodies) {
    BodyList& list = rowsSide ? rows : cols;
    std::vector<Header>& headers = rowsSide ? rowHeaders : colHeaders;
    std::vector<BodyConnections>& conns = rowsSide ? rowConnections : colConnections;
    // The index is clamped before the count, since the count's limit depends on it. An index past
    // the end thus appends, and the subtraction cannot wrap.
    index = std::min(index, list.size());
    count = std::min(count, list.size() - index);
    for (std::size_t i = index; i < index + count; ++i) conns[i].disconnect();
    const std::size_t k = bodies.size();
    const std::size_t kept = std::min(k, count);
    // Taken before the list changes, because `cells` still has the old shape and its row stride is
    // nCols.
    const std::size_t nRows = rows.size(), nCols = cols.size();
    if (k < count) {
        const std::size_t from = index + kept, n = count - k;
        list.erase(list.begin() + from, list.begin() + from + n);
        headers.erase(headers.begin() + from, headers.begin() + from + n);
        conns.erase(conns.begin() + from, conns.begin() + from + n);
        if (rowsSide) {
            // Cells lie row after row, so whole rows form one block and can be cut out in one go.
            cells.erase(cells.begin() + from * nCols, cells.begin() + (from + n) * nCols);
        } else {
            // A column is spread over the rows, so the array is rebuilt without it. With 4
            // columns, from = 1 and n = 2, each row keeps its cells 0 and 3.
            std::vector<std::uint8_t> next;
            next.reserve(nRows * (nCols - n));
            for (std::size_t r = 0; r < nRows; ++r)
                for (std::size_t c = 0; c < nCols; ++c)
                    if (c < from || c >= from + n) next.push_back(cells[r * nCols + c]);
            cells.swap(next);
        }
    } else if (k > count) {
        const std::size_t at = index + kept, n = k - count;
        list.insert(list.begin() + at, n, PtrT<Kest::Body>());
        headers.insert(headers.begin() + at, n, Header());
        conns.insert(conns.begin() + at, n, BodyConnections());
        if (rowsSide) {
            cells.insert(cells.begin() + at * nCols, n * nCols, 0);
        } else {
            std::vector<std::uint8_t> next;
            next.reserve(nRows * (nCols + n));
            for (std::size_t r = 0; r < nRows; ++r) {
                // For each row: the cells before the gap, n zero bytes, then the rest. With 3
                // columns, at = 1 and n = 2, the old cells 0, 1, 2 land in columns 0, 3, 4.
                next.insert(next.end(), cells.begin() + r * nCols, cells.begin() + r * nCols + at);
                next.insert(next.end(), n, 0);
                next.insert(next.end(), cells.begin() + r * nCols + at, cells.begin() + (r + 1) * nCols);
            }
            cells.swap(next);
        }
    }
    // This covers reused and inserted entries alike, since the old connections of the reused ones
    // were cut above. It must come before updateCells, which looks up the bodies in the list.
    for (std::size_t i = 0; i < k; ++i) {
        list[index + i] = PtrT<Kest::Body>(bodies[i]);
        connectBody(list[index + i].get(), conns[index + i], true);
    }
    if (rowsSide)
        updateCells(index, k, 0, cols.size());
    else
        updateCells(0, rows.size(), index, k);
    layoutDirty = true;
    const unsigned n = static_cast<unsigned>(list.size());
    unsigned& cursorPart = rowsSide ? cursor.first : cursor.second;
    const unsigned anchorPart = rowsSide ? anchor.first : anchor.second;
    // The cursor may rest at the count, where it is no cell; keyPressEvent brings it back from
    // there. The anchor has no such way back and returns to the first cell.
    if (cursorPart >= n) cursorPart = n;
    if (anchorPart >= n) anchor = Cell(0, 0);
    update();
}

void VCDTableView::replaceRows(std::size_t index, std::size_t count,
                               const std::vector<PtrT<Ko::Kest::Object>>& bodies) {
    replace(true, index, count, bodies);
}

void VCDTableView::replaceCols(std::size_t index, std::size_t count,
                               const std::vector<PtrT<Ko::Kest::Object>>& bodies) {
    replace(false, index, count, bodies);
}

void VCDTableView::setFieldName(const std::string& name) {
    fieldName = name;
    for (std::size_t i = 0; i < rows.size(); ++i) connectBody(rows[i].get(), rowConnections[i], false);
    for (std::size_t i = 0; i < cols.size(); ++i) connectBody(cols[i].get(), colConnections[i], false);
    layoutDirty = true;
    update();
}

void VCDTableView::setTypeName(bool on) {
    typeName = on;
    layoutDirty = true;
    update();
}

// The icon size enters both header sizes and the cell size, so a repaint alone would not do.
void VCDTableView::setIconSize(int size) {
    iconSize = size;
    layoutDirty = true;
    update();
}

void VCDTableView::setObjIconDB(const RefT<Ko::Kest::GUI::ObjectIconDB>& db) { objIconDB = db; }

void VCDTableView::setElideHeader(Qt::TextElideMode mode) {
    // No new layout is needed: sizes come from the full labels, and paintHeaders elides again when
    // it sees that the mode differs from the one last used.
    elideHeader = mode;
    update();
}

// ---- commands ---------------------------------------------------------------

VCDTableView::Range VCDTableView::forEachSelected(
    const std::function<void(std::uint64_t, std::uint64_t, std::uint8_t)>& f) {
    // The bounds start inside out, lows at the counts and highs at 0, so the first visited cell
    // sets them all.
    std::size_t r0 = rows.size(), r1 = 0, c0 = cols.size(), c1 = 0;
    // Selections are blocks in a sea of unselected cells: eight cells at a
    // time are passed over while none of them is selected.
    constexpr std::uint64_t selectedBits = 0x0101010101010101ULL * Selected;
    const std::size_t n = cols.size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::uint8_t* row = n ? &cellAt(r, 0) : nullptr;
        for (std::size_t c = 0; c < n; ++c) {
            // The block test runs only while eight whole bytes remain, which keeps the copy inside
            // the row. With 20 columns and nothing selected, it steps from 0 to 8 to 16 and then
            // tests the last four cells one by one. The loop's own ++c adds the eighth step.
            if (c + 8 <= n) {
                std::uint64_t eight = 0;
                // A copy rather than a cast, because row + c need not be aligned for a 64-bit
                // read. The mask repeats the same bit in each byte, so byte order does not matter.
                std::memcpy(&eight, row + c, sizeof eight);
                if (!(eight & selectedBits)) {
                    c += 7;
                    continue;
                }
            }
            const std::uint8_t cell = row[c];
            if (!(cell & Applicable) || !(cell & Selected)) continue;
            // updateCells sets Applicable only when both bodies are in the project, so neither
            // pointer was null then. The matrix indices are asked for anew instead of being stored
            // with the cell.
            f(rows[r].get()->getI(), cols[c].get()->getI(), cell);
            r0 = std::min(r0, r);
            r1 = std::max(r1, r);
            c0 = std::min(c0, c);
            c1 = std::max(c1, c);
        }
    }
    if (r0 > r1 || c0 > c1) return Range{};
    // The box around the visited cells, which may hold unvisited ones too. Cells (2,3) and (5,4)
    // give row 2, column 3, 4 rows and 2 columns.
    return Range{unsigned(r0), unsigned(c0), unsigned(r1 - r0 + 1), unsigned(c1 - c0 + 1)};
}

// Sets each selected applicable pair to value(cell), where the cell byte is the table's copy from
// before the write. The new state comes back only through the project's signal, so `cells` is not
// written here.
void VCDTableView::writeSelected(const std::function<bool(std::uint8_t)>& value) {
    Kest::Project* pr = project.get();
    if (!pr) return;
    {
        VCDMatrixManager manager(*pr);
        ownChange = forEachSelected(
            [&](std::uint64_t i, std::uint64_t j, std::uint8_t cell) { manager.set(i, j, value(cell)); });
        // Set after the last write and before the manager closes. If a set throws, the flag is
        // still false, and a signal sent while unwinding reads the whole table.
        ownChangePending = true;
    } // the close emits the project's signal
    // If the close sent no signal, a flag left set would make the next foreign change reread only
    // ownChange and miss the rest.
    ownChangePending = false;
}

void VCDTableView::apply(bool on) {
    writeSelected([on](std::uint8_t) { return on; });
}

void VCDTableView::toggle() {
    // Each cell flips by its own state, so a mixed selection stays mixed with on and off swapped.
    writeSelected([](std::uint8_t cell) { return !(cell & On); });
}

void VCDTableView::runCommand(const std::function<void()>& command) {
    // A command raised out of Qt's event delivery would end the program;
    // the manager refuses before any element changes, so the matrix stays.
    tryCatch("VCDTableView", command);
}

void VCDTableView::onQCmdSetSigTriggered() {
    runCommand([this] { apply(true); });
}

void VCDTableView::onQCmdUnsetSigTriggered() {
    runCommand([this] { apply(false); });
}

void VCDTableView::onQCmdToggleSigTriggered() {
    runCommand([this] { toggle(); });
}

// For a scroll area Qt gives this position in viewport coordinates, so it is the viewport that
// maps it to the screen.
void VCDTableView::onSigCustomContextMenuRequested(const QPoint& pos) { menu->popup(viewport()->mapToGlobal(pos)); }

// ---- refresh, layout, geometry -------------------------------------------

bool VCDTableView::setRefresh(bool on) {
    const bool old = refreshEnabled;
    refreshEnabled = on;
    // Catches up at once on a paint that was skipped. The former state is returned so that a
    // caller can put it back.
    if (on && repaintPending) viewport()->repaint();
    return old;
}

// A scroll area paints on its viewport, so the viewport is what must be marked for repainting, not
// the frame around it.
void VCDTableView::update() { viewport()->update(); }

// Measures texts and icons and derives cell, header and content sizes. It runs from paintEvent
// when layoutDirty is set. The order matters: header passes may enlarge the cells, the padding
// comes next, and the content size and scroll bars need the final values.
void VCDTableView::layout() {
    const QFontMetrics fm = fontMetrics();
    const QRect t0 = fm.boundingRect(cellTexts[0]), t1 = fm.boundingRect(cellTexts[1]);
    cellWidth = std::max(t0.width(), t1.width());
    cellHeight = std::max(t0.height(), t1.height());
    // `extent` is the length of the longest header, `across` the thickness that the cells must
    // offer it. For rows that is the cell height. Column headers are turned, so their text height
    // counts towards the cell width.
    const auto headersOf = [&](const BodyList& list, std::vector<Header>& headers, int& extent, int& across) {
        extent = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            Header& h = headers[i];
            // The reset also drops the elided text kept in the header, so a changed label is laid
            // out again at the next paint.
            h = Header();
            Kest::Body* body = list[i].get();
            if (!body) continue;
            const RefT<Ko::Kest::Object> obj(body);
            if (objIconDB) h.icon = objIconDB->find(obj);
            RefT<Ko::Kest::FieldString> nameField;
            h.label =
                QString::fromUtf8(Ko::Kest::GUI::getItemLabel(obj, fieldName, typeName, false, nameField).c_str());
            const QRect r = fm.boundingRect(h.label);
            extent = std::max(extent, iconSize + margin + r.width());
            across = std::max(across, std::max(iconSize, r.height()));
        }
    };
    headersOf(rows, rowHeaders, rowHeaderWidth, cellHeight);
    // Long names may take at most a third of the widget before padding; paintHeaders elides what
    // does not fit. At a width of 600 a row header of 350 is cut to 200. Column headers are held
    // to a third of the height likewise.
    rowHeaderWidth = std::min(rowHeaderWidth, width() / 3);
    headersOf(cols, colHeaders, colHeaderHeight, cellWidth);
    colHeaderHeight = std::min(colHeaderHeight, height() / 3);
    const int p = border + 2 * margin;
    cellWidth += p;
    cellHeight += p;
    rowHeaderWidth += p;
    colHeaderHeight += p;
    contentWidth = static_cast<int>(cols.size()) * cellWidth + rowHeaderWidth;
    contentHeight = static_cast<int>(rows.size()) * cellHeight + colHeaderHeight;
    updateScrollbars();
}

void VCDTableView::updateScrollbars() {
    // A new range can show or hide a scroll bar. That resizes the viewport and leads through
    // resizeEvent back to this method; the lock ends the circle.
    if (scrollLock) return;
    scrollLock = true;
    const QSize vp = viewport()->size();
    // The range is what does not fit: a content width of 1000 in a viewport of 400 scrolls from 0
    // to 600. Content that fits gets the range 0 to 0.
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    verticalScrollBar()->setRange(0, std::max(0, contentHeight - vp.height()));
    verticalScrollBar()->setPageStep(vp.height());
    scrollLock = false;
}

// Turns viewport coordinates into row and column, each on its own: over a column header the row is
// NoCell while the column is real. With a header of 50, a scroll of 30 and cells of 20, position
// 75 gives (75 - 50 + 30) / 20 = 2. Callers must check the result with isCell or clamp it before
// they use it as an index.
VCDTableView::Cell VCDTableView::posToCell(int x, int y) const {
    const auto part = [](int p, int header, int scroll, int size, std::size_t count) {
        // Before the first layout a size may still be 0, and the division must not be reached
        // then.
        if (p - header < 0 || size == 0) return NoCell;
        return static_cast<unsigned>(std::min<long long>(static_cast<long long>(count), (p - header + scroll) / size));
    };
    return Cell(part(y, colHeaderHeight, verticalScrollBar()->value(), cellHeight, rows.size()),
                part(x, rowHeaderWidth, horizontalScrollBar()->value(), cellWidth, cols.size()));
}

void VCDTableView::scrollToCursor() {
    if (!isCell(cursor)) return;
    // Scrolls no further than needed to show the whole cell. `x` is its offset in the content and
    // `room` the viewport without the header. A cell of 20 at 200 in a room of 100, scrolled to 0,
    // moves the bar to 120 and ends at the far edge.
    const auto scroll = [](QScrollBar* bar, int x, int cell, int room) {
        const int h = bar->value();
        if (h > x)
            bar->setValue(x);
        else if (h + room < x + cell)
            bar->setValue(x + cell - room);
    };
    scroll(horizontalScrollBar(), static_cast<int>(cursor.second) * cellWidth, cellWidth,
           viewport()->width() - rowHeaderWidth);
    scroll(verticalScrollBar(), static_cast<int>(cursor.first) * cellHeight, cellHeight,
           viewport()->height() - colHeaderHeight);
}

void VCDTableView::updatePalette() {
    // Under an application style sheet the table's own `colors` go into the palette it paints
    // with. Without one it takes the application's palette for this class, which also undoes
    // colours set earlier.
    if (!qApp->styleSheet().isEmpty()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Highlight, colors[0]);
        pal.setColor(QPalette::HighlightedText, colors[1]);
        pal.setColor(QPalette::Mid, colors[2]);
        pal.setColor(QPalette::Window, colors[3]);
        pal.setColor(QPalette::Dark, colors[4]);
        setPalette(pal);
    } else {
        setPalette(QApplication::palette(this));
    }
}

// ---- events -------------------------------------------------------------------

void VCDTableView::showEvent(QShowEvent* e) {
    QAbstractScrollArea::showEvent(e);
    sigShow.emit(SigVoidData());
}

void VCDTableView::hideEvent(QHideEvent* e) {
    QAbstractScrollArea::hideEvent(e);
    sigHide.emit(SigVoidData());
}

void VCDTableView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // The header limits depend on the widget's size, so it must be measured again. The scroll bars
    // are adjusted right away with the content size known so far.
    layoutDirty = true;
    updateScrollbars();
}

void VCDTableView::changeEvent(QEvent* e) {
    if (e->type() == QEvent::StyleChange) updatePalette();
    e->accept();
}

void VCDTableView::paintEvent(QPaintEvent*) {
    if (!refreshEnabled) {
        // Only noted here; setRefresh or the end of a LockRefresh makes up for it.
        repaintPending = true;
        return;
    }
    repaintPending = false;
    if (layoutDirty) {
        layout();
        layoutDirty = false;
    }
    // Scrolling or a new layout moves cells under a resting pointer without a mouse event, so the
    // hover is worked out anew. While the left button is held, hoverRange may be the drag band and
    // must be left alone.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (viewport()->rect().contains(p)) {
            const Cell c = posToCell(p.x(), p.y());
            hoverRange = Range{c.first, c.second, 1, 1};
        } else {
            hoverRange = Range{NoCell, NoCell, 1, 1};
        }
    }
    QPainter painter(viewport());
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QPalette& pal = palette();
    const int h = horizontalScrollBar()->value(), v = verticalScrollBar()->value();
    const int vw = viewport()->width(), vh = viewport()->height();
    const auto visible = [](int scroll, int size, std::size_t count, int room, std::size_t& first, std::size_t& n) {
        // A scroll of 50 with cells of 20 gives first = 2, whose left edge lies 10 pixels under
        // the header (2 * 20 - 50).
        first = size > 0 ? std::min<std::size_t>(static_cast<std::size_t>(scroll / size), count) : count;
        n = room > 0 && size > 0 ? std::min<std::size_t>(count - first, static_cast<std::size_t>(room / size + 1)) : 0;
    };
    std::size_t c0, nc, r0, nr;
    visible(h, cellWidth, cols.size(), vw - rowHeaderWidth, c0, nc);
    visible(v, cellHeight, rows.size(), vh - colHeaderHeight, r0, nr);
    const int xEnd = rowHeaderWidth + static_cast<int>(c0 + nc) * cellWidth - h;
    const int yEnd = colHeaderHeight + static_cast<int>(r0 + nr) * cellHeight - v;
    const QColor highlight = pal.color(group, QPalette::Highlight), hover = highlight.lighter(150);
    const QColor text = pal.color(group, QPalette::Text), highlightedText = pal.color(group, QPalette::HighlightedText);
    const QColor window = pal.color(group, QPalette::Window);
    // The check mark drawn once per paint in each of its two colours, then
    // copied into the cells: most of a page is cells, and drawing the text
    // again in each one is what the painting would spend its time on.
    const qreal ratio = viewport()->devicePixelRatioF();
    QPixmap marks[2];
    for (int i = 0; i < 2; ++i) {
        // Sized in device pixels and marked with the ratio, so the copied mark stays sharp on
        // scaled screens while it is still placed in logical units.
        marks[i] = QPixmap(QSize(cellWidth, cellHeight) * ratio);
        marks[i].setDevicePixelRatio(ratio);
        marks[i].fill(Qt::transparent);
        QPainter mp(&marks[i]);
        mp.setFont(painter.font());
        mp.setPen(i ? highlightedText : text);
        mp.drawText(QRect(0, 0, cellWidth, cellHeight), Qt::AlignHCenter | Qt::AlignVCenter, cellTexts[1]);
    }
    const bool markless = cellTexts[1].isEmpty(), focused = hasFocus();
    const bool offText = !cellTexts[0].isEmpty(); // an off text of a changed language
    for (std::size_t r = r0; r < r0 + nr; ++r) {
        const int y = colHeaderHeight + static_cast<int>(r) * cellHeight - v;
        for (std::size_t c = c0; c < c0 + nc; ++c) {
            const QRect rect(rowHeaderWidth + static_cast<int>(c) * cellWidth - h, y, cellWidth, cellHeight);
            const std::uint8_t cell = cellAt(r, c);
            if (cell & Applicable) {
                const bool selected = cell & Selected;
                // Hover wins over selection for the background, but the mark keeps the colour of
                // the selection, so a hovered selected cell can still be told apart.
                if (hoverRange.hasRow(unsigned(r)) && hoverRange.hasCol(unsigned(c)))
                    painter.fillRect(rect, hover);
                else if (selected)
                    painter.fillRect(rect, highlight);
                if ((cell & On) && !markless) {
                    painter.drawPixmap(rect.topLeft(), marks[selected ? 1 : 0]);
                } else if (!(cell & On) && offText) {
                    painter.setPen(selected ? highlightedText : text);
                    painter.drawText(rect, Qt::AlignHCenter | Qt::AlignVCenter, cellTexts[0]);
                }
            } else {
                painter.fillRect(rect, window);
            }
            if (focused && cursor == Cell(unsigned(r), unsigned(c))) {
                painter.setPen((cell & Applicable) && (cell & Selected) ? highlightedText : text);
                QPen dotted = painter.pen();
                dotted.setDashPattern({1, 1});
                painter.setPen(dotted);
                painter.drawRect(rect.adjusted(border, border, -2 * border, -2 * border));
                // Back to a solid line, or the dash pattern would carry over into later drawing
                // with this pen.
                painter.setPen(QPen(painter.pen().color()));
            }
        }
        // The cell loop may have changed the pen, so it is set anew for each row's line.
        painter.setPen(pal.color(group, QPalette::Mid));
        painter.drawLine(rowHeaderWidth, y, xEnd, y);
    }
    painter.setPen(pal.color(group, QPalette::Mid));
    for (std::size_t c = c0; c < c0 + nc; ++c) {
        const int x = rowHeaderWidth + static_cast<int>(c) * cellWidth - h;
        painter.drawLine(x, colHeaderHeight, x, yEnd);
    }
    painter.drawLine(xEnd, colHeaderHeight, xEnd, yEnd);
    painter.drawLine(rowHeaderWidth, yEnd, xEnd, yEnd);

    // Headers come after the cells because the first visible cell may reach under them when
    // scrolled part way. The corner comes last for the same reason, as header cells can run into
    // it.
    paintHeaders(painter, true, c0, nc);
    paintHeaders(painter, false, r0, nr);

    painter.fillRect(0, 0, rowHeaderWidth, colHeaderHeight, pal.color(group, QPalette::Window));
    painter.setPen(pal.color(group, QPalette::Dark));
    painter.drawLine(0, colHeaderHeight, vw, colHeaderHeight);
    painter.drawLine(rowHeaderWidth, 0, rowHeaderWidth, vh);
}

// Paints `count` headers from `first` for either side. Both sides share the loop, with `along` as
// the place on the matrix edge and `depth` as the header's length away from it.
void VCDTableView::paintHeaders(QPainter& p, bool columns, std::size_t first, std::size_t count) {
    const QPalette& pal = palette();
    const QPalette::ColorGroup base = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const int vw = viewport()->width(), vh = viewport()->height();
    // Column headers are drawn turned: x runs up the header, y along the
    // matrix; the matrix's top edge lies at x = −colHeaderHeight.
    const int scroll = columns ? horizontalScrollBar()->value() : verticalScrollBar()->value();
    const int start = columns ? rowHeaderWidth : colHeaderHeight;
    const int size = columns ? cellWidth : cellHeight;
    const int depth = columns ? colHeaderHeight : rowHeaderWidth;
    const BodyList& list = columns ? cols : rows;
    std::vector<Header>& headers = columns ? colHeaders : rowHeaders;
    if (columns) {
        p.fillRect(rowHeaderWidth, 0, vw - rowHeaderWidth, colHeaderHeight, pal.color(base, QPalette::Base));
        p.save();
        // The matrix maps (x, y) to (y, -x): with a header height of 60, the turned point (-60,
        // 200) lands on screen at (200, 60), the edge of the cells.
        p.setWorldTransform(QTransform(0, -1, 1, 0, 0, 0));
    } else {
        p.fillRect(0, colHeaderHeight, rowHeaderWidth, vh - colHeaderHeight, pal.color(base, QPalette::Base));
    }
    // A header cell in painter coordinates: `along` is its place along the
    // matrix edge.
    const auto headerRect = [&](int along) {
        return columns ? QRect(-depth, along, depth, size) : QRect(0, along, depth, size);
    };
    // Can be negative when the header is short and the icon large, hence the limits to 0 where it
    // is used.
    const int textRoom = columns ? depth - (iconSize + 2 * margin) : depth - 2 * margin - border - iconSize;
    for (std::size_t i = first; i < first + count; ++i) {
        const int along = start + static_cast<int>(i) * size - scroll;
        const QRect rect = headerRect(along);
        Kest::Body* body = list[i].get();
        if (!body) {
            p.fillRect(rect, pal.color(base, QPalette::Window));
            continue;
        }
        // A body without a bodyProto keeps its row or column but is drawn in the disabled colours
        // with a disabled icon.
        const bool hasProto = body->bodyProto.get().get() != nullptr;
        const QPalette::ColorGroup group = hasProto ? base : QPalette::Disabled;
        const bool hovered = columns ? hoverRange.hasCol(unsigned(i)) && hoverRange.rows > 0
                                     : hoverRange.hasRow(unsigned(i)) && hoverRange.cols > 0;
        if (hovered) p.fillRect(rect, pal.color(group, QPalette::Highlight).lighter(150));
        const QIcon::Mode mode = !hasProto ? QIcon::Disabled : hovered ? QIcon::Selected : QIcon::Normal;
        Header& hd = headers[i];
        QRect iconRect, textRect;
        if (columns) {
            iconRect = QRect(-(margin + iconSize), along + (size - iconSize) / 2, iconSize, iconSize);
            textRect = QRect(-depth, along, std::max(0, textRoom), size);
        } else {
            iconRect = QRect(margin, along + (size - iconSize) / 2, iconSize, iconSize);
            textRect = QRect(iconSize + 2 * margin, along, std::max(0, textRoom), size);
        }
        if (columns) {
            // The label starts iconSize + 2·margin above the matrix and runs
            // upwards: in turned coordinates it ends there.
            textRect.moveLeft(-(iconSize + 2 * margin) - textRect.width());
        }
        hd.icon.paint(&p, iconRect, Qt::AlignCenter, mode, QIcon::Off);
        p.setPen(pal.color(group, QPalette::Text));
        // Elided and laid out once per label and room, not on every paint.
        const int room = std::max(0, textRoom);
        // The stored text depends on label, room and elide mode. The last two are compared here; a
        // changed label comes with the fresh Header that layout() makes.
        if (hd.shownRoom != room || hd.shownMode != elideHeader) {
            hd.shown.setTextFormat(Qt::PlainText);
            hd.shown.setText(p.fontMetrics().elidedText(hd.label, elideHeader, room));
            hd.shownRoom = room;
            hd.shownMode = elideHeader;
        }
        const QSizeF shown = hd.shown.size();
        // Turned labels are aligned to the right, which on screen puts their start next to the
        // icon. With depth 100, icon 16 and margin 2, the text has 80 pixels and ends at -20,
        // while the icon lies between -18 and -2.
        const double x = columns ? textRect.left() + textRect.width() - shown.width() : textRect.left();
        p.drawStaticText(QPointF(x, textRect.top() + (textRect.height() - shown.height()) / 2), hd.shown);
    }
    p.setPen(pal.color(base, QPalette::Mid));
    // One line more than there are headers, to close the last one. The extra index is used only
    // for a position, never to read the list.
    for (std::size_t i = first; i <= first + count; ++i) {
        const int along = start + static_cast<int>(i) * size - scroll;
        if (columns)
            p.drawLine(-depth, along, 0, along);
        else
            p.drawLine(0, along, depth, along);
    }
    if (columns) p.restore();
}

void VCDTableView::setHover(const Range& r) {
    // Mouse moves within one cell give the same range and cause no repaint.
    if (r == hoverRange) return;
    hoverRange = r;
    update();
}

void VCDTableView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Only the start is noted and the cursor moved. The selection waits for the release, when it
    // is clear whether this was a click or a drag.
    pressPos = e->pos();
    pressCell = posToCell(e->pos().x(), e->pos().y());
    if (isCell(pressCell) && pressCell != cursor) {
        cursor = pressCell;
        update();
    }
}

// With the left button held it grows a band from the pressed cell, kept in hoverRange; otherwise
// it follows the cell under the pointer. The selection bits do not change until the release.
void VCDTableView::mouseMoveEvent(QMouseEvent* e) {
    const Cell c = posToCell(e->pos().x(), e->pos().y());
    if (e->buttons() & Qt::LeftButton) {
        // Once the pointer has gone far enough, the drag lasts until the release, even if the
        // pointer comes back to its start.
        if (!dragging) dragging = (e->pos() - pressPos).manhattanLength() >= QApplication::startDragDistance();
        if (dragging) {
            // Over a header the band stops at the matrix edge.
            const auto clampPart = [](unsigned v, std::size_t n) {
                return v == NoCell ? 0u : std::min(v, n ? unsigned(n - 1) : 0u);
            };
            const unsigned r = clampPart(c.first, rows.size()), col = clampPart(c.second, cols.size());
            // A drag that began over a header starts at the first row or column. A press beyond
            // the last one keeps the count as its part, which selectRect clamps later: with 5
            // rows, a drag from 5 up to 3 covers rows 3 to 5 and selects 3 and 4.
            const unsigned pr = pressCell.first == NoCell ? 0 : pressCell.first;
            const unsigned pc = pressCell.second == NoCell ? 0 : pressCell.second;
            setHover(Range{std::min(r, pr), std::min(col, pc), (r > pr ? r - pr : pr - r) + 1,
                           (col > pc ? col - pc : pc - col) + 1});
            if (isCell(c) && c != cursor) {
                cursor = c;
                update();
            }
        }
    } else {
        setHover(Range{c.first, c.second, 1, 1});
    }
}

// Sets or removes Selected in the block between two corners, given in any order, after dropping
// the old selection if `clear` is set. Cells that are not applicable can be selected too; the
// commands pass over them.
void VCDTableView::selectRect(Cell a, Cell b, bool clear, bool on) {
    if (clear)
        for (std::uint8_t& cell : cells) cell &= std::uint8_t(~Selected);
    // The clamp below computes n - 1 and would wrap with an empty side.
    if (rows.empty() || cols.empty()) return;
    const auto clampPart = [](unsigned v, std::size_t n) { return std::min<std::size_t>(v, n - 1); };
    const std::size_t r0 = clampPart(std::min(a.first, b.first), rows.size());
    const std::size_t r1 = clampPart(std::max(a.first, b.first), rows.size());
    const std::size_t c0 = clampPart(std::min(a.second, b.second), cols.size());
    const std::size_t c1 = clampPart(std::max(a.second, b.second), cols.size());
    for (std::size_t r = r0; r <= r1; ++r)
        for (std::size_t c = c0; c <= c1; ++c) {
            std::uint8_t& cell = cellAt(r, c);
            cell = on ? std::uint8_t(cell | Selected) : std::uint8_t(cell & ~Selected);
        }
}

void VCDTableView::mouseReleaseEvent(QMouseEvent* e) {
    // Other buttons must not touch the selection: the context menu commands act on it as it
    // stands.
    if (e->button() != Qt::LeftButton) return;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
    const Cell c = posToCell(e->pos().x(), e->pos().y());
    if (dragging) {
        if (hoverRange.rows > 0 && hoverRange.cols > 0 && !rows.empty() && !cols.empty()) {
            const Cell a(hoverRange.row, hoverRange.col);
            const Cell b(hoverRange.row + hoverRange.rows - 1, hoverRange.col + hoverRange.cols - 1);
            // A plain drag replaces the selection, Ctrl adds the band to it, and Ctrl with Shift
            // takes the band out.
            selectRect(a, b, !ctrl, !(ctrl && shift));
        }
    } else if (isCell(c)) {
        if (ctrl) {
            cellAt(c.first, c.second) ^= Selected;
        } else if (shift) {
            // The anchor stays where it is, so further Shift clicks stretch or shrink the block
            // from the same corner.
            selectRect(anchor, c, true, true);
        } else {
            // A plain click on a selected cell toggles the whole selection in the matrix, not just
            // this cell. On an unselected cell it only selects, so a first click does not change
            // the project.
            if (cellAt(c.first, c.second) & Selected)
                runCommand([this] { toggle(); });
            else
                selectRect(c, c, true, true);
            anchor = c;
        }
    }
    // Shrinks the drag band back to the cell under the pointer, after it was used above.
    hoverRange = Range{c.first, c.second, 1, 1};
    if (isCell(c)) cursor = c;
    dragging = false;
    update();
}

void VCDTableView::leaveEvent(QEvent*) {
    // No header or cell stays highlighted once the pointer has gone.
    hoverRange = Range();
    update();
}

void VCDTableView::keyPressEvent(QKeyEvent* e) {
    // Below, the last row and column are computed as size - 1, which would wrap in an empty table.
    if (rows.empty() || cols.empty()) return;
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
    const unsigned lastRow = unsigned(rows.size() - 1), lastCol = unsigned(cols.size() - 1);
    Cell next = cursor;
    const unsigned row = cursor.first, col = cursor.second;
    // A cursor left at the count by removed rows or columns goes to the
    // last existing cell on any arrow key, so that only cells get selected.
    const bool outside = !isCell(cursor);
    const Cell last(std::min(row, lastRow), std::min(col, lastCol));
    switch (e->key()) {
        case Qt::Key_A:
            if (!ctrl) return;
            // Ctrl+A selects the whole table and Ctrl+Shift+A clears the selection. Cursor and
            // anchor stay.
            for (std::uint8_t& cell : cells)
                cell = shift ? std::uint8_t(cell & ~Selected) : std::uint8_t(cell | Selected);
            update();
            return;
        case Qt::Key_Home: next = Cell(0, 0); break;
        case Qt::Key_End: next = Cell(lastRow, lastCol); break;
        case Qt::Key_Left: next = outside ? last : Cell(row, col > 0 ? col - 1 : col); break;
        case Qt::Key_Right: next = outside ? last : Cell(row, col < lastCol ? col + 1 : col); break;
        case Qt::Key_Up: next = outside ? last : Cell(row > 0 ? row - 1 : row, col); break;
        case Qt::Key_Down: next = outside ? last : Cell(row < lastRow ? row + 1 : row, col); break;
        default: return;
    }
    // An arrow pressed at the table's edge ends here and leaves the selection alone.
    if (next == cursor) return;
    cursor = next;
    // Shift keeps the anchor, so the block grows from it: anchor (1,1) and Shift+Down from there
    // select rows 1 and 2 of column 1. Without Shift the anchor follows the cursor and the block
    // is one cell.
    if (!shift) anchor = cursor;
    // With Ctrl held the cursor travels without touching the selection.
    if (!ctrl) selectRect(anchor, cursor, true, true);
    scrollToCursor();
    update();
}

} // namespace Ko::Tesu::Kest::GUI
