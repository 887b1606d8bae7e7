#include "app/help_window.h"
#include "app/main_window.h"
#include "simulator/simulator_process.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/window_driver.h"
#include "texts/user_texts.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

// The "i" button end to end: the window, the port layer and the simulated device.
class tst_Identification : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void showsVersionAndSerial_data();
    void showsVersionAndSerial();
    void noDevice();
    void portThatDoesNotExist();
    void clickWhileBusyDoesNothing();

private:
    // Qt Test runs init and cleanup around each test function and each data row, also when a check
    // has returned early, so both objects live for exactly one run.
    RecordingDialogs *dialogs = nullptr;
    TForm1 *form1 = nullptr;
};

namespace {
const QByteArray Identify = QByteArray::fromHex("3C029171");
const QByteArray Release = QByteArray::fromHex("3C01D170");
} // namespace

void tst_Identification::init() {
    dialogs = new RecordingDialogs;
    form1 = new TForm1(dialogs);
    form1->show();
}

void tst_Identification::cleanup() {
    // The window was given the recorder's pointer, so it goes first and the recorder outlives it.
    delete form1;
    delete dialogs;
}

void tst_Identification::showsVersionAndSerial_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("text");
    // The version is shown as given, so 2.10 keeps its zero, while the serial turns into
    // lower-case pairs: FF000A10 reads ff 00 0a 10.
    QTest::newRow("1.a") << "1.a"
                         << "001A2B3C"
                         << "Ормис-24\n\nВерсия: 1.a\n\nСерийный номер: 00 1a 2b 3c";
    QTest::newRow("2.10") << "2.10"
                          << "FF000A10"
                          << "Ормис-24\n\nВерсия: 2.10\n\nСерийный номер: ff 00 0a 10";
    QTest::newRow("0.0") << "0.0"
                         << "00000000"
                         << "Ормис-24\n\nВерсия: 0.0\n\nСерийный номер: 00 00 00 00";
}

void tst_Identification::showsVersionAndSerial() {
    QFETCH(QString, version);
    QFETCH(QString, serial);
    QFETCH(QString, text);
    SimulatorProcess device({"--device-version", version, "--serial", serial});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    // The device is released only after the box has been closed.
    bool portOpenWhileShown = false;
    dialogs->whileShown = [&](const ShownMessage &) { portOpenWhileShown = form1->ApdComPort1.Open(); };

    QVERIFY(clickAndWait(form1, form1->Button2));

    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox(text)});
    QVERIFY(portOpenWhileShown);
    QVERIFY(!form1->ApdComPort1.Open());
    QVERIFY(!form1->Busy());
    QCOMPARE(device.requests(), (QList<QByteArray>{Identify, Release}));
    // The identification leaves the buttons as they were.
    QVERIFY(form1->Button2->isEnabled());
    QVERIFY(!form1->Button6->isEnabled());
}

void tst_Identification::noDevice() {
    SimulatorProcess device({"--silent"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(clickAndWait(form1, form1->Button2));
    QVERIFY(clock.elapsed() >= 1980); // a second for the identity, a second for the release
    QCOMPARE(dialogs->shown, QList<ShownMessage>{errorBox(MsgNoConnection())});
    // The release is sent even though the identification went unanswered, which is why the wait
    // above covers two timeouts, with 20 ms of slack.
    QCOMPARE(device.requests(), (QList<QByteArray>{Identify, Release}));
    QVERIFY(!form1->ApdComPort1.Open());
    QVERIFY(!form1->Busy());
}

void tst_Identification::portThatDoesNotExist() {
    const ScopedEnvironment mapping("ORMIS24_COM2", "/nonexistent/ormis-com2");
    form1->ComboBox1->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a user's choice, so
    // the test emits it itself.
    emit form1->ComboBox1->activated(1);
    QVERIFY(clickAndWait(form1, form1->Button2));
    // Checked before first() is called, which must not be used on an empty list.
    QCOMPARE(dialogs->shown.size(), 1);
    const ShownMessage shown = dialogs->shown.first();
    QCOMPARE(shown.type, MsgDlgType::Error);
    QVERIFY2(shown.text.contains("COM2") && shown.text.contains("/nonexistent/ormis-com2") &&
                 shown.text.contains("устройство не найдено"),
             qPrintable(shown.text));
    QVERIFY(!form1->Busy());
    QVERIFY(!form1->ApdComPort1.Open());
}

void tst_Identification::clickWhileBusyDoesNothing() {
    SimulatorProcess device;
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    // While the first identification shows its box, the user presses "i" again.
    int nested = 0;
    dialogs->whileShown = [&](const ShownMessage &) {
        // Only the first box triggers a click, so a second box would raise the count to 2 and fail
        // the test instead of nesting without end.
        if (nested++ == 0)
            QTest::mouseClick(form1->Button2, Qt::LeftButton);
    };
    QVERIFY(clickAndWait(form1, form1->Button2));
    QCOMPARE(nested, 1);
    QCOMPARE(dialogs->shown.size(), 1);
    QCOMPARE(device.requests(), (QList<QByteArray>{Identify, Release}));
    QVERIFY(!form1->Busy());
}

QTEST_MAIN(tst_Identification)
#include "texts/user_texts.h"
#include "tst_identification.moc"
