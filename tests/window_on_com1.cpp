#include "app/main_window.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/window_driver.h"
#include "texts/user_texts.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

// The window's Write, Compare and Read on COM1, as a Windows user clicks them: built for Windows
// only, and run under wine by tst_windows_programs, which leads COM1 to the simulator holding a
// 24 02 chip and puts the files data.bin (to write) and read.bin (to read into) in the working
// folder. That side checks the chip after the run; this one checks what the window said and the
// file its Read replaced.
class WindowOnCom1 : public QObject {
    Q_OBJECT
private slots:
    void writeCompareRead();
};

namespace {

void pick(QComboBox *box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

QByteArray contentOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

void WindowOnCom1::writeCompareRead() {
    RecordingDialogs dialogs;
    TForm1 form1(&dialogs);
    form1.show();
    QCOMPARE(form1.ComboBox1->currentText(), QStringLiteral("COM1"));
    pick(form1.ComboBox2, 0); // "24 (I2C)"
    pick(form1.ComboBox3, 1); // "02": 256 bytes
    pick(form1.ComboBox4, 1); // binary
    const QString data = QDir::current().filePath(QStringLiteral("data.bin"));
    const QString read = QDir::current().filePath(QStringLiteral("read.bin"));

    dialogs.fileNames = {data};
    QTest::mouseClick(form1.Button1, Qt::LeftButton);
    QVERIFY(clickAndWait(&form1, form1.Button3));
    QCOMPARE(dialogs.shown, QList<ShownMessage>{infoBox(MsgDone())});

    dialogs.shown.clear();
    QVERIFY(clickAndWait(&form1, form1.Button5));
    QCOMPARE(dialogs.shown, QList<ShownMessage>{infoBox(MsgDone())});

    // A Read into a file chosen that exists: the window asks, and the chip's bytes replace it.
    dialogs.shown.clear();
    dialogs.fileNames = {read};
    QTest::mouseClick(form1.Button1, Qt::LeftButton);
    dialogs.confirmAnswers = {MsgDlgResult::Yes};
    QVERIFY(clickAndWait(&form1, form1.Button6));
    QCOMPARE(dialogs.shown, (QList<ShownMessage>{confirmBox(MsgFileExists()), infoBox(MsgDone())}));
    QCOMPARE(contentOf(read), contentOf(data));

    // A Read into a new file: choosing it makes the file, and the window holds it open until the
    // Read writes the chip into it, with no question.
    dialogs.shown.clear();
    const QString made = QDir::current().filePath(QStringLiteral("new.bin"));
    dialogs.fileNames = {made};
    QTest::mouseClick(form1.Button1, Qt::LeftButton);
    QVERIFY(clickAndWait(&form1, form1.Button6));
    QCOMPARE(dialogs.shown, QList<ShownMessage>{infoBox(MsgDone())});
    QCOMPARE(contentOf(made), contentOf(data));
}

QTEST_MAIN(WindowOnCom1)
#include "window_on_com1.moc"
