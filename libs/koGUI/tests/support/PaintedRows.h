// The rows a paint of either tree view paints, against the displayed rows
// whose lines meet its viewport.
#pragma once

#include <QtCore/QRect>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <vector>

namespace KoTest {

/// Scrolls the view to each of `places` in turn, paints it (`paint`) and
/// expects `painted` (which the view's paint signal fills) to hold exactly
/// the displayed rows whose lines meet the viewport, in display order.
template <class View, class Row, class Paint>
void expectPaintedRowsInViewport(View& view, std::vector<const Row*>& painted, const std::vector<int>& places,
                                 Paint paint) {
    QScrollBar& bar = *view.verticalScrollBar();
    const int height = view.viewport()->height();
    for (const int at : places) {
        bar.setValue(at);
        painted.clear();
        paint();
        std::vector<const Row*> expected;
        for (auto it = view.begin(); it; it = it.next()) {
            const QRect line = view.getRowRowRect(*it.getRow());
            if (line.bottom() >= bar.value() && line.top() < bar.value() + height) expected.push_back(&*it.getRow());
        }
        EXPECT_FALSE(expected.empty()) << at;
        EXPECT_EQ(painted, expected) << at;
    }
}

} // namespace KoTest
