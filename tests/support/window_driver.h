#pragma once

#include "app/data_window.h"
#include "app/main_window.h"

#include <QAbstractButton>
#include <QTest>

// An operation or an identification runs: the window shows the busy pointer from the click that
// started it until it has ended and been told.
inline bool operationRunning(const TForm1 *form) {
    return form->testAttribute(Qt::WA_SetCursor) && form->cursor().shape() == Qt::BusyCursor;
}

// Clicks the button as the user would and, when that started an operation, lets the window run
// until the operation has ended and its outcome has been told: the operation works on its own
// thread, and its questions and boxes come to the window's event loop meanwhile.
inline bool clickAndWait(TForm1 *form, QAbstractButton *button, int timeoutMs = 60000) {
    QTest::mouseClick(button, Qt::LeftButton);
    return QTest::qWaitFor([form] { return !operationRunning(form); }, timeoutMs);
}

// The data window, once it has been opened: the main window's own.
inline DataWindow *dataWindowOf(const TForm1 *form) {
    return form->findChild<DataWindow *>();
}
