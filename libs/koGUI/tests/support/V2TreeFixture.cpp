/*
 * Builds rows owned by unique pointers and a view that logs its hook calls as text. The view needs
 * its root row during construction, so the row is made first from a reference to the unfinished
 * view. Hooks name rows by the derived class's own name, except on deletion, where just the base
 * part is left to read.
 */
#include "V2TreeFixture.h"

#include <koGUI/AppHelpers.h>

#include <QtCore/QMimeData>

#include <memory>
#include <stdexcept>

namespace KoTest {

V2Row::~V2Row() { name = "<destroyed>"; }

std::vector<V2Row*> V2Row::addChildren(const std::vector<std::string>& texts) {
    std::vector<V2Row*> made;
    ChildRows rows;
    for (const std::string& text : texts) {
        rows.push_back(std::make_unique<V2Row>(getView(), this, text));
        // The pointer is to the row itself, so it survives the vector's growth and the move into
        // setChildRows. It doesn't own the row and dangles once the row is destroyed.
        made.push_back(static_cast<V2Row*>(rows.back().get()));
    }
    setChildRows(std::move(rows));
    return made;
}

std::vector<V2Row*> V2Row::addChildren(std::initializer_list<const char*> texts) {
    return addChildren(std::vector<std::string>(texts.begin(), texts.end()));
}

void V2Row::onUpdate(bool show) {
    ++updates;
    if (show) ++updatesTrue;
    // Runs before the hook, which therefore already sees the lazy children and the raised
    // counters.
    if (show && !lazyChildren.empty() && getChildRows().empty()) addChildren(lazyChildren);
    if (onUpdateHook) onUpdateHook(*this, show);
}

V2IconDir::V2IconDir(bool missing) {
    Ko::GUI::setAppIconDir(missing ? KO_TEST_SOURCE_DIR "/data/none" : KO_TEST_SOURCE_DIR "/data");
}

namespace {
// Keeps the test root alive while the view's constructor takes it over.
struct V2TestRoot {
    explicit V2TestRoot(V2View& view) : root(std::make_unique<V2Row>(view)) {}
    std::unique_ptr<Ko::GUI::V2::TreeView::Row>& get() { return root; }
    std::unique_ptr<Ko::GUI::V2::TreeView::Row> root;
};
} // namespace

// The temporary root holder lives until TreeView's constructor returns. The row gets a view whose
// TreeView part isn't constructed yet, so making it must not use the view.
V2View::V2View(bool missingIcons, QWidget* parent)
    : V2IconDir(missingIcons), TreeView(V2TestRoot(*this).get(), parent) {
    sigSel.connect([this](const Ko::SigVoidData&) { ++sigSelCount; });
    resize(200, 100);
}

std::string V2View::order() {
    // Lays out first, so the walk doesn't depend on the test having done so.
    layout();
    std::string s;
    for (auto it = begin(); it; ++it) s += (s.empty() ? "" : " ") + it->getText().toStdString();
    return s;
}

namespace {
// The cast is unchecked: the row must be a live V2Row. The name is fixed at construction, so
// setText doesn't change what the log shows, and a root logs an empty name, not "-".
std::string v2Name(Ko::GUI::V2::TreeView::Row* row) { return row ? static_cast<V2Row*>(row)->name : std::string("-"); }
std::string v2Target(Ko::GUI::V2::TreeView::Row* row, size_t index) {
    return v2Name(row) + " " + (index == size_t(-1) ? std::string("onto") : std::to_string(index));
}
} // namespace

QMimeData* V2View::makeMimeData(const Rows& rows) {
    log.push_back("mime " + std::to_string(rows.size()));
    // The request is logged even when no data is made, e.g. "mime 2" for two rows.
    if (!mimeFormat) return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setData(mimeFormat, "x");
    return mime.release();
}

void V2View::onDeleteRow(Row* row) {
    // The derived row is gone: only the base row's text may be read.
    log.push_back("delete " + row->getText().toStdString());
    TreeView::onDeleteRow(row);
}

void V2View::onConfirm() { log.push_back("confirm"); }

void V2View::onRequestContextMenu(Row* row, const QPoint&) { log.push_back("menu " + v2Name(row)); }

void V2View::onEditRow(Row* row) {
    log.push_back("edit " + v2Name(row));
    if (editOnRequest) editRow(row, row->getText().toStdString());
}

void V2View::onEditRowConfirm(Row* row, const std::string& text) {
    log.push_back("commit " + v2Name(row) + " " + text);
    if (throwOnConfirm) throw std::runtime_error("refused");
}

bool V2View::onCanDrop(QDropEvent&, Row* row, size_t index) {
    log.push_back("can " + v2Target(row, index));
    return canDrop;
}

void V2View::onDrop(QDropEvent&, Row* row, size_t index) { log.push_back("drop " + v2Target(row, index)); }

} // namespace KoTest
