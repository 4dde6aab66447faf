// A check box that shows further widgets while it is checked.
#pragma once

#include <QtWidgets/QCheckBox>

#include <vector>

namespace Ko::GUI {

class CheckBoxMore : public QCheckBox {
public:
    explicit CheckBoxMore(QWidget* parent = nullptr);
    CheckBoxMore(const std::vector<QWidget*>& widgets, QWidget* parent = nullptr);

    /// The widgets shown while checked (not owned; null entries are skipped).
    /// While unchecked they are hidden at once; checked or partially checked
    /// leaves them as they are.
    void setWidgets(const std::vector<QWidget*>& widgets);
    const std::vector<QWidget*>& getWidgets() const { return widgets_; }

private:
    /// Unchecked hides the widgets, checked shows them, partially checked
    /// changes nothing.
    void onSigStateChanged(int state);

    std::vector<QWidget*> widgets_;
};

} // namespace Ko::GUI
