// A pop-up menu of the twelve Euler-angle orders.
#include "koMath3dGUI/EulerAngleMenu.h"

#include "EulerAngleOrders.h"

#include <koUtil/LocText.h>

#include <QtGui/QKeySequence>
#include <QtWidgets/QAction>

namespace Ko::GUI {

EulerAngleMenu::EulerAngleMenu(QWidget* parent) : QMenu(parent) { init(); }

EulerAngleMenu::EulerAngleMenu(const QString& title, QWidget* parent) : QMenu(title, parent) { init(); }

EulerAngleMenu::~EulerAngleMenu() = default;

void EulerAngleMenu::confirm() {
    onConfirm();
    sigConfirm.emit(Ko::SigVoidData());
}

// Run once by each constructor; a second call would list the orders twice.
void EulerAngleMenu::init() {
    for (const detail::EulerAngleOrder& e : detail::eulerAngleOrders) {
        QAction* action = addAction(QString::fromUtf8(Ko::getLocText(*e.text)));
        action->setShortcut(QKeySequence());
        // The lambda runs long after the loop has ended, so it captures its own copy of the order.
        const Ko::EulerAngle order = e.order;
        QObject::connect(
            action, &QAction::triggered, this,
            [this, order](bool) {
                // Stored before confirm, so that onConfirm and the receivers of sigConfirm already
                // read the new order from get.
                value_ = order;
                confirm();
            },
            Qt::DirectConnection);
    }
}

} // namespace Ko::GUI
