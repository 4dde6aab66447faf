/*
 * Builds trees of counting rows and a view that turns its hook calls into lines of text for tests
 * to compare. Rows are owned by shared pointers and can create their children on demand inside
 * onUpdate. The hooks append to one shared log in call order, while public flags of the view
 * decide what they answer, throw or open.
 */
#include "TreeFixture.h"

#include <koGUI/AppHelpers.h>

#include <QtCore/QMimeData>

#include <memory>
#include <stdexcept>

namespace KoTest {

std::shared_ptr<TestRow> makeRow(Ko::GUI::TreeView& view, const std::shared_ptr<Ko::GUI::TreeViewRow>& parent,
                                 const std::string& text) {
    return std::make_shared<Ko::MakeShared::ClassT<TestRow>>(view, parent, text);
}

std::vector<std::shared_ptr<TestRow>> TestRow::addChildren(const std::vector<std::string>& texts) {
    std::vector<std::shared_ptr<TestRow>> made;
    Rows rows;
    for (const std::string& text : texts) {
        // The row must already be owned by a shared pointer here, because shared_from_this() hands
        // it to the child as parent.
        made.push_back(makeRow(*getTreeView(), shared_from_this(), text));
        rows.push_back(made.back());
    }
    setChildRows(std::move(rows));
    return made;
}

std::vector<std::shared_ptr<TestRow>> TestRow::addChildren(std::initializer_list<const char*> texts) {
    return addChildren(std::vector<std::string>(texts.begin(), texts.end()));
}

void TestRow::onUpdate(bool needChildren) {
    ++updates;
    if (needChildren) ++updatesTrue;
    // Tests for present children rather than a flag, so a row whose children were released makes
    // them anew on the next call with true.
    if (needChildren && !lazyChildren.empty() && getChildRows().empty()) addChildren(lazyChildren);
    if (onUpdateHook) onUpdateHook(*this, needChildren);
}

IconDir::IconDir(bool missing) {
    Ko::GUI::setAppIconDir(missing ? KO_TEST_SOURCE_DIR "/data/none" : KO_TEST_SOURCE_DIR "/data");
}

// IconDir is the first base in the class, so the icon folder is set before TreeView's constructor
// runs.
TestView::TestView(bool missingIcons, QWidget* parent) : IconDir(missingIcons), TreeView(parent) {
    sigSel.connect([this](const Ko::SigVoidData&) { ++sigSelCount; });
    resize(200, 100);
}

std::shared_ptr<TestRow> TestView::testRoot() {
    auto root = makeRow(*this, nullptr, "");
    root->setHidden(true);
    setRoot(root);
    return root;
}

std::string TestView::order() {
    std::string s;
    for (auto it = begin(); it; ++it) {
        if (!s.empty()) s += ' ';
        s += it->getText().toStdString();
    }
    return s;
}

void TestView::onDeleteRow(Ko::GUI::TreeViewRow& row) {
    log.push_back("delete " + row.getText().toStdString());
    TreeView::onDeleteRow(row);
}

void TestView::onConfirm() { log.push_back("confirm"); }

void TestView::onRequestContextMenu(const RowPtr& row, const QPoint&) {
    log.push_back("menu " + (row ? row->getText().toStdString() : std::string("-")));
}

void TestView::onEditRow(Ko::GUI::TreeViewRow& row) {
    log.push_back("edit " + row.getText().toStdString());
    if (editOnRequest) editRow(row.shared_from_this(), row.getText().toStdString());
}

void TestView::onEditRowConfirm(Ko::GUI::TreeViewRow& row, const std::string& text) {
    log.push_back("commit " + row.getText().toStdString() + " " + text);
    // Thrown after the log entry, so a refused commit still shows in the log.
    if (throwOnConfirm) throw std::runtime_error("refused");
}

namespace {
// Renders a drop place: row "a" with index 2 gives "a 2", index size_t(-1) gives "a onto", and a
// null row with index 0 gives "- 0".
std::string target(const TestView::RowPtr& row, size_t index) {
    return (row ? row->getText().toStdString() : std::string("-")) + " " +
           (index == size_t(-1) ? std::string("onto") : std::to_string(index));
}
} // namespace

QMimeData* TestView::makeMimeData(const Rows& rows) {
    log.push_back("mime " + std::to_string(rows.size()));
    if (!mimeFormat) return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setData(mimeFormat, "x");
    // The caller receives a raw pointer; until then the unique_ptr frees the data if setData
    // throws.
    return mime.release();
}

bool TestView::onCanDrop(QDropEvent&, const RowPtr& row, size_t index) {
    log.push_back("can " + target(row, index));
    return canDrop;
}

void TestView::onDrop(QDropEvent&, const RowPtr& row, size_t index) { log.push_back("drop " + target(row, index)); }

} // namespace KoTest
