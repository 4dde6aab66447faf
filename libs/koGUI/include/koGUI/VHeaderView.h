// A header whose section titles are drawn turned by -90 degrees (reading
// from bottom to top), with the measured section sizes transposed to match.
#pragma once

#include <QtWidgets/QHeaderView>

namespace Ko::GUI {

class VHeaderView : public QHeaderView {
public:
    explicit VHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~VHeaderView() override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    /// A size hint of the model is taken as it is; a measured size is
    /// transposed.
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

} // namespace Ko::GUI
