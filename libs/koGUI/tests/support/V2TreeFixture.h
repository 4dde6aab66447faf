// Rows and a view for the second tree view's tests: rows count their
// onUpdate calls, can supply children lazily and mark themselves destroyed;
// the view records its hooks.
#pragma once

#include <koGUI/V2TreeView.h>
#include <koTest/QtApp.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace KoTest {

class V2Row : public Ko::GUI::V2::TreeView::Row {
public:
    using View = Ko::GUI::V2::TreeView;

    V2Row(View& view, Row* parent, const std::string& text) : Row(view, parent, text), name(text) {}
    /// A root, made before its view is constructed: it repaints nothing.
    explicit V2Row(View& view) : Row(view, nullptr) {}
    /// Overwrites the name: a hook reading a dying row through the derived
    /// class sees "<destroyed>" (or, once freed, ASan does).
    ~V2Row() override;

    std::string name;
    int updates = 0;     //!< onUpdate calls
    int updatesTrue = 0; //!< of them with true
    /// Texts of the children supplied by the first onUpdate(true).
    std::vector<std::string> lazyChildren;
    /// Runs inside every onUpdate, after the lazy children.
    std::function<void(V2Row&, bool)> onUpdateHook;

    using Row::getNumNonHiddenChildRows;
    using Row::releaseChildRows;
    using Row::setChildRows;
    using Row::setIcon;
    using Row::setNumChildRows;
    using Row::setText;
    using Row::setUpToDate;
    using Row::wantUpdate;

    /// Makes children with these texts and installs them.
    std::vector<V2Row*> addChildren(const std::vector<std::string>& texts);
    std::vector<V2Row*> addChildren(std::initializer_list<const char*> texts);
    V2Row& child(size_t i) const { return static_cast<V2Row&>(*getChildRows()[i]); }

protected:
    void onUpdate(bool show) override;
};

/// Points the icon folder at the test data before the view loads its icons;
/// `missing` points it at a folder without them.
struct V2IconDir {
    explicit V2IconDir(bool missing);
};

class V2View : private V2IconDir, public Ko::GUI::V2::TreeView {
public:
    std::vector<std::string> log; //!< hook calls, e.g. "delete a"
    int sigSelCount = 0;
    bool editOnRequest = false;       //!< onEditRow opens the editor with the row's text
    bool throwOnConfirm = false;      //!< onEditRowConfirm throws after logging
    bool canDrop = true;              //!< onCanDrop's answer
    const char* mimeFormat = nullptr; //!< makeMimeData's format; null makes no data

    explicit V2View(bool missingIcons = false, QWidget* parent = nullptr);

    V2Row& root() { return static_cast<V2Row&>(*getRoot()); }
    /// The texts of the displayed rows from begin() to end().
    std::string order();

    using TreeView::Batch;
    using TreeView::dragEnterEvent;
    using TreeView::dragMoveEvent;
    using TreeView::dropEvent;
    using TreeView::getDropFormats;
    using TreeView::getNumRows;
    using TreeView::layout;

protected:
    QMimeData* makeMimeData(const Rows& rows) override;
    void onDeleteRow(Row* row) override;
    void onConfirm() override;
    void onRequestContextMenu(Row* row, const QPoint& pos) override;
    void onEditRow(Row* row) override;
    void onEditRowConfirm(Row* row, const std::string& text) override;
    bool onCanDrop(QDropEvent& event, Row* row, size_t index) override;
    void onDrop(QDropEvent& event, Row* row, size_t index) override;
};

/// A view on the test application.
struct V2Tree {
    QApplication& app = KoTest::qtApp();
    V2View view;
    V2Row& root = view.root();
};

} // namespace KoTest
