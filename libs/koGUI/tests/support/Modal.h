// Answering the modal dialogs that the code under test runs.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <functional>
#include <utility>

namespace KoGUITest {

/// Arms a zero-delay timer that hands the active modal widget to `answer`,
/// which closes it. Call right before the code that runs the dialog.
inline void answerModal(std::function<void(QWidget*)> answer) {
    QTimer::singleShot(0, qApp, [answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr) << "no modal dialog to answer";
        answer(modal);
    });
}

} // namespace KoGUITest
