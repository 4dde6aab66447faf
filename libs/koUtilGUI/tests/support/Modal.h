// Answers the modal dialogs that a tested command opens: each answer waits
// in the event loop until a modal widget of its class is active.
#pragma once

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <functional>

namespace KoUtilGUITest {

/// Calls `answer` once, with the first visible active modal widget that is
/// a `T`, from the event loop of whatever dialog runs then.
template <class T>
void answerModal(std::function<void(T*)> answer) {
    // A child of the application: one that is never answered goes with it.
    auto* timer = new QTimer(qApp);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, answer = std::move(answer)] {
        T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(modal);
    });
    timer->start();
}

} // namespace KoUtilGUITest
