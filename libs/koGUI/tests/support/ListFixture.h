// A list view of a few rows and columns for the list view tests, with item
// views of a fixed size that count their layouts and paints.
#pragma once

#include <koGUI/AppHelpers.h>
#include <koGUI/ItemView.h>
#include <koGUI/ListView.h>
#include <koTest/QtApp.h>

#include <gtest/gtest.h>

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <memory>
#include <string>
#include <vector>

namespace KoTest {

/// An item view of a fixed size that fills its rectangle with its colour.
struct BoxView : Ko::GUI::ItemView {
    explicit BoxView(QSize s = {20, 10}, QColor c = Qt::darkGreen, std::vector<std::string>* log = nullptr,
                     std::string name = {})
        : size(s), color(c), log_(log), name_(std::move(name)) {
        invalidateLayout();
    }
    ~BoxView() override {
        if (log_) log_->push_back(name_ + " deleted");
    }
    QSize onLayout(int, int, bool) override {
        ++layouts;
        return size;
    }
    void onPaint(PaintContext& ctx) override {
        ++paints;
        paintedSel = getSel();
        ctx.painter->fillRect(ctx.rect, color);
    }
    bool onEvent(QEvent& event) override {
        events.push_back(event.type());
        return consume;
    }
    using ItemView::invalidateLayout;

    QSize size;
    QColor color;
    int layouts = 0;
    int paints = 0;
    unsigned paintedSel = 0;
    std::vector<QEvent::Type> events;
    bool consume = false;
    std::vector<std::string>* log_;
    std::string name_;
};

/// The list view with its protected parts open to the tests.
class TestList : public Ko::GUI::ListView {
public:
    using ListView::dragEnterEvent;
    using ListView::dragLeaveEvent;
    using ListView::dragMoveEvent;
    using ListView::dropEvent;
    using ListView::getDropFormats;
    using ListView::isLayout;
    int confirms = 0;
    std::vector<std::pair<Indices, QPoint>> menus;

protected:
    void onConfirm() override { ++confirms; }
    void onRequestContextMenu(const Indices& cell, const QPoint& pos) override { menus.push_back({cell, pos}); }
};

/// Makes the application and points the icon folder at the test data
/// (sort indicators) before a list view loads its icons.
struct AppFirst {
    AppFirst() {
        qtApp();
        Ko::GUI::setAppIconDir(KO_TEST_SOURCE_DIR "/data");
    }
};

/// Rows x columns of BoxViews handed over to a shown list view whose
/// scroll bars show only when needed; the viewport is `width` x `height`.
struct List : AppFirst {
    TestList view;
    int sels = 0;
    std::vector<int> updates;

    List() {
        view.sigSel.connect([this](const Ko::SigVoidData&) { ++sels; });
        view.sigUpdate.connect([this](const Ko::GUI::ListView::SigUpdateData& d) { updates.push_back(d.kind); });
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    /// Fills rows x cols cells with boxes of the size.
    void fill(size_t rows, size_t cols, QSize size = {20, 10}) {
        view.setNumCols(cols);
        view.setNumRows(rows);
        for (size_t r = 0; r < rows; ++r)
            for (size_t c = 0; c < cols; ++c) view.setItemView(r, c, std::make_unique<BoxView>(size));
    }
    void show(int width, int height) {
        view.show();
        setViewport(width, height);
    }
    void setViewport(int width, int height) {
        const int f = 2 * view.frameWidth();
        view.resize(width + f, height + f);
        QApplication::processEvents();
    }
    BoxView& box(size_t r, size_t c) { return static_cast<BoxView&>(*view.getItemView(r, c)); }
    /// The rows in display order, by their tops.
    std::vector<size_t> displayOrder() {
        view.layout();
        std::vector<size_t> rows(view.getNumRows());
        for (size_t r = 0; r < rows.size(); ++r) rows[r] = r;
        std::stable_sort(rows.begin(), rows.end(),
                         [&](size_t a, size_t b) { return view.getRowTop(a) < view.getRowTop(b); });
        return rows;
    }
};

} // namespace KoTest
