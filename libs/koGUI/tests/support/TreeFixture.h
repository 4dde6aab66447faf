// Rows and a view for the tree view tests: rows count their onUpdate calls
// and can supply children lazily; the view records its hooks.
#pragma once

#include <koGUI/MakeShared.h>
#include <koGUI/TreeView.h>
#include <koTest/QtApp.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace KoTest {

class TestRow : public Ko::GUI::TreeViewRow {
public:
    using Rows = Ko::GUI::TreeViewRow::Rows;

    TestRow(Ko::GUI::TreeView& view, const std::shared_ptr<TreeViewRow>& parent, const std::string& text)
        : TreeViewRow(view, parent, text) {}

    int updates = 0;     //!< onUpdate calls
    int updatesTrue = 0; //!< of them with true
    /// Texts of the children supplied by the first onUpdate(true).
    std::vector<std::string> lazyChildren;
    /// Runs inside every onUpdate, after the lazy children.
    std::function<void(TestRow&, bool)> onUpdateHook;

    using TreeViewRow::find;
    using TreeViewRow::getNumNonHiddenChildRows;
    using TreeViewRow::onLayout;
    using TreeViewRow::onPaint;
    using TreeViewRow::paint;
    using TreeViewRow::releaseChildRows;
    using TreeViewRow::setChildRows;
    using TreeViewRow::setIcon;
    using TreeViewRow::setNumChildRows;
    using TreeViewRow::setText;

    /// Makes children with these texts and installs them.
    std::vector<std::shared_ptr<TestRow>> addChildren(std::initializer_list<const char*> texts);
    std::vector<std::shared_ptr<TestRow>> addChildren(const std::vector<std::string>& texts);

protected:
    void onUpdate(bool needChildren) override;
};

std::shared_ptr<TestRow> makeRow(Ko::GUI::TreeView& view, const std::shared_ptr<Ko::GUI::TreeViewRow>& parent,
                                 const std::string& text);

/// Points the icon folder at the test data (branch pictures) before the
/// view loads its icons; `missing` points it at a folder without them.
struct IconDir {
    explicit IconDir(bool missing = false);
};

class TestView : private IconDir, public Ko::GUI::TreeView {
public:
    std::vector<std::string> log; //!< hook calls, e.g. "delete a"
    int sigSelCount = 0;
    bool editOnRequest = false;       //!< onEditRow opens the editor with the row's text
    bool throwOnConfirm = false;      //!< onEditRowConfirm throws after logging
    bool canDrop = true;              //!< onCanDrop's answer
    const char* mimeFormat = nullptr; //!< makeMimeData's format; null makes no data

    explicit TestView(bool missingIcons = false, QWidget* parent = nullptr);

    using TreeView::Batch;
    using TreeView::getDropFormats;
    using TreeView::getNumRows;
    using TreeView::getRoot;
    using TreeView::layout;
    using TreeView::setRoot;

    /// A root of class TestRow, hidden like the view's own.
    std::shared_ptr<TestRow> testRoot();
    /// The texts of the visible rows from begin() to end().
    std::string order();

protected:
    void onDeleteRow(Ko::GUI::TreeViewRow& row) override;
    void onConfirm() override;
    void onRequestContextMenu(const RowPtr& row, const QPoint& pos) override;
    void onEditRow(Ko::GUI::TreeViewRow& row) override;
    void onEditRowConfirm(Ko::GUI::TreeViewRow& row, const std::string& text) override;
    QMimeData* makeMimeData(const Rows& rows) override;
    bool onCanDrop(QDropEvent& event, const RowPtr& row, size_t index) override;
    void onDrop(QDropEvent& event, const RowPtr& row, size_t index) override;
};

/// A view with a TestRow root; the application is made first.
struct Tree {
    QApplication& app = KoTest::qtApp();
    TestView view;
    std::shared_ptr<TestRow> root = view.testRoot();
};

} // namespace KoTest
