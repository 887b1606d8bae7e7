#pragma once

#include "app/main_window.h"

#include <QAbstractButton>
#include <QTest>

// Clicks the button as the user would and, when that started an operation, lets the window run
// until the operation has ended and its outcome has been told: the operation works on its own
// thread, and its questions and boxes come to the window's event loop meanwhile.
inline bool clickAndWait(TForm1 *form, QAbstractButton *button, int timeoutMs = 60000) {
    QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor([form] { return !form->Busy(); }, timeoutMs);
}
