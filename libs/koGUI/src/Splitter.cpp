// A splitter that distributes its children by relative sizes.
#include "koGUI/Splitter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

namespace Ko::GUI {

Splitter::Splitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}

void Splitter::setSizes(const QList<int>& sizes) { QSplitter::setSizes(sizes); }

void Splitter::setSizes(const std::vector<double>& divs) { setSizes(std::vector<double>(divs)); }

void Splitter::setSizes(std::vector<double>&& divs) {
    divs_ = std::move(divs);
    if (!divs_.empty()) update();
}

void Splitter::paintEvent(QPaintEvent* event) {
    applyDivs();
    QSplitter::paintEvent(event);
}

void Splitter::applyDivs() {
    if (divs_.empty()) return;
    QList<int> sizes = QSplitter::sizes();
    const int n = static_cast<int>(std::min<std::size_t>(std::size_t(sizes.size()), divs_.size()));
    // A relative size that is not finite weighs nothing.
    const auto weight = [](double div) { return std::isfinite(div) ? std::fabs(div) : 0.0; };
    std::int64_t pixels = 0;
    double total = 0;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (!widget(i)->isVisible()) continue;
        pixels += sizes[i];
        total += weight(divs_[std::size_t(i)]);
        last = i;
    }
    if (last < 0 || pixels <= 0) return;
    if (!(total > 0)) {
        // Nothing to share by: the sizes stay, the values are spent.
        divs_.clear();
        return;
    }
    const int all = static_cast<int>(std::min<std::int64_t>(pixels, INT_MAX));
    sizes[last] = all;
    for (int j = 0; j < last; ++j) {
        if (!widget(j)->isVisible()) continue;
        // Truncated toward zero and kept in [0, all] also when the weights'
        // sum overflowed to infinity.
        const double share = weight(divs_[std::size_t(j)]) * all / total;
        const int pixelsOfJ = share > 0 ? static_cast<int>(std::min<double>(share, all)) : 0;
        sizes[j] = pixelsOfJ;
        sizes[last] -= pixelsOfJ;
    }
    sizes[last] = std::max(sizes[last], 0);
    QSplitter::setSizes(sizes);
    divs_.clear();
}

} // namespace Ko::GUI
