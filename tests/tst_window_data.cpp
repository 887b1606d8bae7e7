#include "app/data_window.h"
#include "app/main_window.h"
#include "tests/support/operations_rig.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_bytes.h"
#include "tests/support/window_driver.h"
#include "texts/user_texts.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The data window as the main window drives it: opened on a chip just read, edited bytes that a
// Write puts on the chip, edits saved or let go as the person answers, and every difference a full
// Compare finds. The device is the simulator on a pseudo-terminal, reached as COM1.
class tst_WindowData : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readChipThenSeeIt();
    void editWrittenToTheChip();
    void editsSavedAndLoadedAgain();
    void unsavedEditsAskedOnce_data();
    void unsavedEditsAskedOnce();
    void everyDifferenceAfterACompare();
    void editsLockedWhileBusy();
    void openedDuringARead();
    void editsSavedWhenClosingDuringAWrite();

private:
    void pick(QComboBox *box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // The chip "24 (I2C)" "02" selected and the file chosen in binary format.
    void chooseFile(const QString &path) {
        pick(form1->ComboBox2, 0);
        pick(form1->ComboBox3, 1);
        pick(form1->ComboBox4, 1);
        dialogs->fileNames = {path};
        QTest::mouseClick(form1->Button1, Qt::LeftButton);
    }
    // Opens the data window with its key, as the person would.
    DataWindow *openData() {
        form1->activateWindow();
        QTest::keyClick(form1, Qt::Key_F3);
        return dataWindowOf(form1);
    }
    QTableView *view() const { return dataWindowOf(form1)->findChild<QTableView *>("hexView"); }
    QString cell(int address, bool text = false) const {
        const QAbstractItemModel *model = view()->model();
        return model->data(model->index(address / 16, address % 16 + (text ? 16 : 0))).toString();
    }
    QString line(const char *name) const { return dataWindowOf(form1)->findChild<QLabel *>(name)->text(); }
    // Types over the bytes from `address` on in the hex half, two digits a byte.
    void type(int address, const QString &digits) {
        view()->setFocus();
        view()->setCurrentIndex(view()->model()->index(address / 16, address % 16));
        QTest::keyClicks(view(), digits);
    }
    QByteArray image(int count) const {
        return QByteArray(reinterpret_cast<const char *>(form1->Memory.Image.data()), count);
    }

    std::unique_ptr<QTemporaryDir> dir;
    RecordingDialogs *dialogs = nullptr;
    TForm1 *form1 = nullptr;
};

namespace {

// A chip that holds a mileage line in Windows-1251 at 0x10, a pattern in its upper half and erased
// bytes between: 256 bytes, as a "24 (I2C)" "02".
QByteArray knownChip() {
    QByteArray chip(256, char(0xFF));
    const QByteArray text = QByteArray::fromHex("cff0eee1e5e32031323334353620eaec2c20cfc8cd2034333231");
    chip.replace(0x10, text.size(), text);
    for (int i = 0x80; i < 0x100; ++i)
        chip[i] = char((i * 29 + 7) & 0xFF);
    return chip;
}

} // namespace

void tst_WindowData::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
}

void tst_WindowData::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    dialogs = new RecordingDialogs;
    form1 = new TForm1(dialogs);
    form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(form1));
}

void tst_WindowData::cleanup() {
    delete form1;
    delete dialogs;
    dir.reset();
}

// A chip read into a new file shows in the data window: its bytes, its text in Windows-1251, its
// figures as zlib, hashlib and a byte sum give them, and a search for a word of its text.
void tst_WindowData::readChipThenSeeIt() {
    SimulatorProcess device({"--chip", "24:02"});
    device.setMemory(knownChip());
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QVERIFY(!openData()->Modified()); // opened before anything was read: nothing to show
    chooseFile(dir->filePath("chip.bin"));
    QVERIFY(clickAndWait(form1, form1->Button6));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox(MsgDone())});

    DataWindow *data = dataWindowOf(form1);
    QVERIFY(data->isVisible());
    QCOMPARE(view()->model()->rowCount(), 16);
    QCOMPARE(cell(0x10), QString("CF"));
    QCOMPARE(cell(0xFF), QString::asprintf("%02X", (0xFF * 29 + 7) & 0xFF));
    QString text;
    for (int address = 0x10; address < 0x10 + 26; ++address)
        text += cell(address, true);
    QCOMPARE(text, QString("Пробег 123456 км, ПИН 4321"));
    // python3: zlib.crc32, hashlib.sha256, sum() of the same 256 bytes.
    QVERIFY2(line("checksumsLine").contains("CRC-32: 87836059"), qPrintable(line("checksumsLine")));
    QVERIFY(line("checksumsLine").contains("0x15"));
    QVERIFY(line("checksumsLine").contains("0xB215"));
    QVERIFY(!line("checksumsLine").contains("чистая"));
    QVERIFY2(line("sha256Line")
                 .contains("d0dcb42bb61c3cee44b160fc35f8f86398dbdbbceb6b52d40ba683ec072eb20a",
                           Qt::CaseInsensitive),
             qPrintable(line("sha256Line")));

    auto *find = data->findChild<QLineEdit *>("findEdit");
    auto *mode = data->findChild<QComboBox *>("findMode");
    mode->setCurrentIndex(1); // text
    find->setText("ПИН");
    QTest::mouseClick(data->findChild<QAbstractButton *>("findForward"), Qt::LeftButton);
    QVERIFY2(line("selectionLine").contains("0x0022") && line("selectionLine").contains("3 байт"),
             qPrintable(line("selectionLine")));
}

// A byte typed in the data window is in the image the Write takes: the chip holds it, and the
// undo takes it back out of the image and the title.
void tst_WindowData::editWrittenToTheChip() {
    SimulatorProcess device({"--chip", "24:02"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    const QByteArray file = pattern(256, 3);
    QVERIFY(writeFile(dir->filePath("data.bin"), file));
    chooseFile(dir->filePath("data.bin"));
    DataWindow *data = openData();
    QCOMPARE(cell(0x05), QString::asprintf("%02X", std::uint8_t(file[5])));

    type(0x05, "A55A");
    QByteArray edited = file;
    edited[5] = char(0xA5);
    edited[6] = char(0x5A);
    QCOMPARE(image(256), edited);
    QVERIFY(data->Modified());
    QCOMPARE(form1->windowTitle(), MainWindowTitleModified());

    QVERIFY(clickAndWait(form1, form1->Button3));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox(MsgDone())});
    device.stop();
    QCOMPARE(device.chipDump(), edited);
    QCOMPARE(readFile(dir->filePath("data.bin")), file); // the file is as it was: only saving writes it

    data->findChild<QAction *>("undo")->trigger();
    data->findChild<QAction *>("undo")->trigger();
    QCOMPARE(image(256), file);
    QVERIFY(!data->Modified());
    QCOMPARE(form1->windowTitle(), MainWindowTitle());
}

// An edit saved goes into the file in the file's own format, and the file loaded again holds it.
void tst_WindowData::editsSavedAndLoadedAgain() {
    const QString path = dir->filePath("data.hex");
    QVERIFY(writeFile(path, ":0400000001020304F2\r\n:00000001FF\r\n"));
    pick(form1->ComboBox4, 0); // Intel HEX
    dialogs->fileNames = {path};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    DataWindow *data = openData();
    type(0x02, "EE");
    QVERIFY(data->Save());
    // objcopy -I binary -O ihex of 01 02 EE 04.
    QCOMPARE(readFile(path), QByteArray(":040000000102EE0407\r\n:00000001FF\r\n"));
    QVERIFY(!data->Modified());
    QCOMPARE(form1->windowTitle(), MainWindowTitle());

    std::fill(form1->Memory.Image.begin(), form1->Memory.Image.end(), 0);
    dialogs->fileNames = {path};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QCOMPARE(image(4), QByteArray::fromHex("0102EE04"));
    QCOMPARE(cell(0x02), QString("EE"));
    QVERIFY(dialogs->shown.isEmpty());
}

void tst_WindowData::unsavedEditsAskedOnce_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("save");
    QTest::newRow("closing, saved") << "close" << true;
    QTest::newRow("closing, let go") << "close" << false;
    QTest::newRow("another file, saved") << "choose" << true;
    QTest::newRow("another file, let go") << "choose" << false;
}

// Edits not saved are asked about once before they would be lost: Yes saves them into the file,
// No lets them go and leaves the file as it was.
void tst_WindowData::unsavedEditsAskedOnce() {
    QFETCH(QString, action);
    QFETCH(bool, save);
    const QByteArray file = pattern(64, 5);
    const QString path = dir->filePath("data.bin");
    QVERIFY(writeFile(path, file));
    QVERIFY(writeFile(dir->filePath("other.bin"), QByteArray(32, 0x11)));
    chooseFile(path);
    openData();
    type(0x00, "00");
    dialogs->confirmAnswers = {save ? MsgDlgResult::Yes : MsgDlgResult::No};

    if (action == "close") {
        QVERIFY(form1->close());
        QVERIFY(!form1->isVisible());
        QVERIFY(!dataWindowOf(form1)->isVisible());
    } else {
        dialogs->fileNames = {dir->filePath("other.bin")};
        QTest::mouseClick(form1->Button1, Qt::LeftButton);
        QCOMPARE(image(32), QByteArray(32, 0x11));
        QCOMPARE(cell(0x00), QString("11"));
        QVERIFY(!dataWindowOf(form1)->Modified());
    }
    QCOMPARE(dialogs->shown, QList<ShownMessage>{confirmBox(MsgUnsavedEdits())});
    QByteArray saved = file;
    saved[0] = 0;
    QCOMPARE(readFile(path), save ? saved : file);
}

// After a Compare that found a difference (its box as always), the data window asks for every
// difference: one more Compare reads the whole chip, puts no second box up, and the window lists
// and counts the three bytes.
void tst_WindowData::everyDifferenceAfterACompare() {
    const QByteArray chip = pattern(256, 7);
    QByteArray file = chip;
    for (const int address : {0x03, 0x80, 0xFF})
        file[address] = char(~file[address]);
    SimulatorProcess device({"--chip", "24:02"});
    device.setMemory(chip);
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QVERIFY(writeFile(dir->filePath("data.bin"), file));
    chooseFile(dir->filePath("data.bin"));
    QVERIFY(clickAndWait(form1, form1->Button5));
    const ShownMessage first =
        errorBox(QString::asprintf("Несовпадение по адресу 0x0003, ожидалось: 0x%02x, получено: 0x%02x",
                                   std::uint8_t(file[3]), std::uint8_t(chip[3])));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{first});

    DataWindow *data = openData();
    const int before = device.requests().size();
    QVERIFY(clickAndWait(form1, data->findChild<QAbstractButton *>("differencesButton")));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{first});
    // The select, eight blocks of 32 and the deselect.
    QCOMPARE(device.requests().size() - before, 10);
    QVERIFY2(line("differenceCount").contains("3"), qPrintable(line("differenceCount")));
    auto *list = data->findChild<QListWidget *>("differenceList");
    QVERIFY(list);
    QCOMPARE(list->count(), 3);
    QVERIFY(list->item(0)->text().contains("0003"));
    QVERIFY(list->item(1)->text().contains("0080"));
    QVERIFY(list->item(2)->text().contains("00FF", Qt::CaseInsensitive));
    QVERIFY(view()->model()->data(view()->model()->index(0x80 / 16, 0), Qt::BackgroundRole).isValid());
    QVERIFY(!view()->model()->data(view()->model()->index(0x81 / 16, 1), Qt::BackgroundRole).isValid());
}

// While an operation runs, typing changes nothing of the image the session is writing.
void tst_WindowData::editsLockedWhileBusy() {
    SimulatorProcess device({"--chip", "24:512", "--baud", "115200"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    const QByteArray file = pattern(4096, 9);
    QVERIFY(writeFile(dir->filePath("data.bin"), file));
    pick(form1->ComboBox3, 9);
    pick(form1->ComboBox4, 1);
    dialogs->fileNames = {dir->filePath("data.bin")};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    DataWindow *data = openData();
    QTest::mouseClick(form1->Button3, Qt::LeftButton);
    QVERIFY(operationRunning(form1));
    type(0x00, "00");
    QCOMPARE(image(4096), file);
    QVERIFY(!data->Modified());
    QVERIFY(QTest::qWaitFor([this] { return !operationRunning(form1); }, 60000));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox(MsgDone())});
    type(0x00, "00");
    QCOMPARE(image(1), QByteArray(1, 0));
}

// Opened for the first time while a Read runs, the data window waits for it and shows the chip.
void tst_WindowData::openedDuringARead() {
    SimulatorProcess device({"--chip", "24:02", "--baud", "115200"});
    device.setMemory(knownChip());
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    chooseFile(dir->filePath("chip.bin"));
    QTest::mouseClick(form1->Button6, Qt::LeftButton);
    QVERIFY(operationRunning(form1));
    openData();
    QVERIFY(QTest::qWaitFor([this] { return !operationRunning(form1); }, 30000));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox(MsgDone())});
    QCOMPARE(view()->model()->rowCount(), 16);
    QCOMPARE(cell(0x10), QString("CF"));
}

// The window closed in the middle of a Write with edits not saved: the question comes first, the
// edits go into the file, then the Write winds down with its deselect.
void tst_WindowData::editsSavedWhenClosingDuringAWrite() {
    SimulatorProcess device({"--chip", "24:512", "--baud", "115200"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    const QByteArray file = pattern(8192, 4);
    const QString path = dir->filePath("data.bin");
    QVERIFY(writeFile(path, file));
    pick(form1->ComboBox3, 9);
    pick(form1->ComboBox4, 1);
    dialogs->fileNames = {path};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    openData();
    type(0x10, "C0DE");
    QTest::mouseClick(form1->Button3, Qt::LeftButton);
    QVERIFY(operationRunning(form1));
    dialogs->confirmAnswers = {MsgDlgResult::Yes};
    QVERIFY(form1->close());
    QVERIFY(QTest::qWaitFor([this] { return !operationRunning(form1); }, 5000));

    QCOMPARE(dialogs->shown, QList<ShownMessage>{confirmBox(MsgUnsavedEdits())});
    QByteArray saved = file;
    saved[0x10] = char(0xC0);
    saved[0x11] = char(0xDE);
    QCOMPARE(readFile(path), saved);
    QTRY_COMPARE(device.lastRequest(), QByteArray::fromHex("3C1000000DB1")); // the deselect
}

QTEST_MAIN(tst_WindowData)
#include "tst_window_data.moc"
