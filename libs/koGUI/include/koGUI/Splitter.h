// A splitter that distributes its children by relative sizes.
#pragma once

#include <QtWidgets/QSplitter>

#include <vector>

namespace Ko::GUI {

class Splitter : public QSplitter {
public:
    explicit Splitter(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    /// Pixel sizes, applied at once.
    void setSizes(const QList<int>& sizes);
    /// Relative sizes, one per child in child order, by their absolute
    /// values. They wait for the next paint that finds a visible child and
    /// pixels to share; a new call replaces sizes never applied.
    void setSizes(const std::vector<double>& divs);
    void setSizes(std::vector<double>&& divs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// Shares the pixels of the visible children among them by their
    /// relative sizes; the last visible child takes the rounding remainder.
    void applyDivs();

    std::vector<double> divs_; //!< pending relative sizes
};

} // namespace Ko::GUI
