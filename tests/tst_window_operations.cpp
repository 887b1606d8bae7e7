/*
 * Drives a TForm1 through clicks, selector changes and direct calls, and checks what the user
 * would meet: enabled buttons, Label2, message boxes, tooltips, files on disk and the bytes that
 * reach a simulated chip. Qt Test runs init and cleanup around every test function and data row,
 * so the shared dir, dialogs and form1 are fresh each time. A test first queues its answers in
 * dialogs, then acts on the window, then compares what dialogs recorded. Operations run against a
 * SimulatorProcess that must be started before the click. Whatever has to happen during an
 * operation is put on a timer beforehand, since clickAndWait comes back after the operation has
 * ended.
 */
#include "app/data_window.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "tests/support/image_test_support.h"
#include "tests/support/operations_rig.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/window_driver.h"
#include "texts/language.h"
#include "texts/user_texts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <memory>

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so OperationResult has
// to be declared to it, at file scope and ahead of its first use as a column.
Q_DECLARE_METATYPE(OperationResult)

// The window's own part of the file choice and the chip operations: which buttons it enables,
// what Label2 shows, and how it behaves while an operation runs.
class tst_WindowOperations : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds its tests through the private slots: initTestCase, init and cleanup are called
    // by their reserved names, and a slot ending in _data fills the table for the slot of the same
    // name without that ending. A test function that is not declared here is not run.
    void initTestCase();
    void init();
    void cleanup();

    void fileChoice_data();
    void fileChoice();
    void givenFile_data();
    void givenFile();
    void dataWindowOpensFile_data();
    void dataWindowOpensFile();
    void pathShownAsText();
    void mendedBehaviours_data();
    void mendedBehaviours();
    void failedChoiceKeepsPendingOutput();
    void greyedButtonsSayWhy();
    void dialogOpensWithFormatFilter();
    void choiceTurnedAwayWhileBusy();
    void selectorsChangedDuringOperationCountNext();
    void closingWindowDuringRead();
    void eventLoopFreeDuringARead();
    void everyButtonWhileWriting();
    void outcomeBoxes_data();
    void outcomeBoxes();
    void outcomeBoxesInEnglish_data();
    void outcomeBoxesInEnglish();
    void mismatchBox();
    void nothingShownOnceClosing();

private:
    // Stands in for a user's choice in a combo box. setCurrentIndex does not emit activated, which
    // Qt keeps for user interaction, so the signal is emitted by hand; without it a handler
    // connected to activated would not run. It is emitted even when the index stays the same.
    void pick(QComboBox *box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Packs the state of four buttons into one string, in the fixed order Button2, Button3,
    // Button5, Button6, with a dash for a disabled one. "i--R" means that Button2 and Button6 are
    // enabled and the two between them are not. One comparison thus checks all four, and a failure
    // prints the whole picture.
    QString buttons() const {
        return QString("%1%2%3%4")
            .arg(form1->Button2->isEnabled() ? 'i' : '-')
            .arg(form1->Button3->isEnabled() ? 'W' : '-')
            .arg(form1->Button5->isEnabled() ? 'C' : '-')
            .arg(form1->Button6->isEnabled() ? 'R' : '-');
    }

    // A folder of its own for every test, so no file of one test is seen by the next.
    std::unique_ptr<QTemporaryDir> dir;
    // Owned by the fixture, not by the window that is built on it. Tests queue fileNames,
    // openAnswers or confirmAnswers here before they act, and read shown and
    // fileDialogFilterIndexes afterwards.
    RecordingDialogs *dialogs = nullptr;
    // Created by init and deleted by cleanup, so a test may close the window but must not delete
    // it.
    TForm1 *form1 = nullptr;
};

// Runs once, before the first test. closingWindowDuringRead depends on it: that test closes the
// window while clickAndWait is still waiting in an event loop.
void tst_WindowOperations::initTestCase() {
    // Closing the window in a test must not end the test's own event loops.
    QApplication::setQuitOnLastWindowClosed(false);
}

// Runs before each test function and each data row. The three files are the stock that rows refer
// to by name; a test that needs other content under the same name overwrites the file, as
// choiceTurnedAwayWhileBusy does with 100.bin.
void tst_WindowOperations::init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    writeFile(dir->filePath("100.bin"), QByteArray(100, 0x42));
    // One data record of three bytes at address 0 and an end record. The checksum brings the
    // record's sum to zero modulo 256: 03 + 01 + 02 + 03 = 09, and 100 - 09 = F7 in hex.
    writeFile(dir->filePath("good.hex"), ":03000000010203F7\r\n:00000001FF\r\n");
    writeFile(dir->filePath("bad.hex"), ":03000000010203F7\r\n:0300030001020300\r\n:00000001FF\r\n");
    dialogs = new RecordingDialogs;
    form1 = new TForm1(dialogs);
    form1->show();
}

// Runs after a failed test as well. The order matters: the window was built on dialogs, so it goes
// first, and its Memory may still hold a data file open inside the folder that dir.reset()
// removes.
void tst_WindowOperations::cleanup() {
    delete form1;
    delete dialogs;
    dir.reset();
}

// The buttons column shows the rule under test: writing and comparing need a loaded image, while
// reading needs just a file to read into. A new name therefore gives "i--R", a loaded file "iWCR",
// and a cancelled or failed choice "i---".
void tst_WindowOperations::fileChoice_data() {
    QTest::addColumn<QString>("name"); // empty: the dialog is cancelled
    QTest::addColumn<int>("format");
    // A name relative to the test's folder, like the first column; empty means that Label2 must
    // stay empty.
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("imageLength");
    QTest::newRow("cancelled") << "" << 1 << ""
                               << "i---"
                               << "" << 0;
    // There is nothing to write or compare yet, so only Read joins Button2. fileChoice has extra
    // checks for this row, tied to its file name.
    QTest::newRow("new name") << "new.bin" << 1 << "new.bin"
                              << "i--R"
                              << "" << 0;
    QTest::newRow("binary of 100 bytes") << "100.bin" << 1 << "100.bin"
                                         << "iWCR"
                                         << "" << 100;
    QTest::newRow("Intel HEX") << "good.hex" << 0 << "good.hex"
                               << "iWCR"
                               << "" << 3;
    // Unlike a file that cannot be opened, a file with bad content keeps its path in the label.
    // The image length is 3 because the first record was stored before the second one failed.
    QTest::newRow("Intel HEX with a bad checksum") << "bad.hex" << 0 << "bad.hex"
                                                   << "i---"
                                                   << "Ошибка 3 в строке 2!" << 3;
    QTest::newRow("missing folder") << "no/such/folder.bin" << 1 << ""
                                    << "i---" << MsgFileOpenFailed() << 0;
    // The path exists but is a folder, so it must end like a file that cannot be opened, with an
    // empty label.
    QTest::newRow("a folder") << "." << 1 << ""
                              << "i---" << MsgFileOpenFailed() << 0;
}

void tst_WindowOperations::fileChoice() {
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(QString, label);
    QFETCH(QString, buttons);
    QFETCH(QString, message);
    QFETCH(int, imageLength);
    // The format is picked before the click because the choice reads the file in the format
    // selected at that moment: index 0 is Intel HEX, index 1 plain binary.
    pick(form1->ComboBox4, format);
    const QString path = name.isEmpty() ? QString() : QDir::cleanPath(dir->filePath(name));
    dialogs->fileNames = {path};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);

    QCOMPARE(form1->Label2->text(), label.isEmpty() ? QString() : QDir::cleanPath(dir->filePath(label)));
    QCOMPARE(this->buttons(), buttons);
    // The whole list is compared, so a second or unexpected box fails the row just as a missing
    // one does.
    QCOMPARE(dialogs->shown,
             message.isEmpty() ? QList<ShownMessage>{} : QList<ShownMessage>{errorBox(message)});
    QCOMPARE(int(form1->Memory.ImageLength), imageLength);
    // Choosing a name that does not exist creates an empty file at once, before any Read, and the
    // image remembers that its output is still to come.
    if (name == "new.bin") {
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
        QVERIFY(form1->Memory.OutputPending());
    }
}

// The format is found from the content here, not from a selector or the file's extension, so
// several rows pair a name with content that does not match it.
void tst_WindowOperations::givenFile_data() {
    QTest::addColumn<QString>("name");
    // The null and the empty array mean different things: QByteArray() leaves the path missing,
    // while QByteArray("") creates a file of no bytes. The test tells them apart with isNull().
    QTest::addColumn<QByteArray>("content"); // none: the name is not created
    QTest::addColumn<int>("selector");       // the format selector after the choice
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<bool>("labelled");
    QTest::addColumn<QString>("message");
    // The rows that load data list one or two bytes more than the file holds. The trailing FF
    // shows that the image past the end of the data is blank.
    QTest::addColumn<QByteArray>("image"); // the image's first bytes
    const QByteArray hex(":03000000010203F7\r\n:00000001FF\r\n");
    QTest::newRow("Intel HEX by its content") << "fw.hex" << hex << 0 << "iWCR" << true << ""
                                              << QByteArray("\x01\x02\x03\xFF");
    // Neither the .bin name nor the empty line ahead of the first colon keeps the content from
    // being taken for Intel HEX.
    QTest::newRow("Intel HEX under another name") << "fw.bin" << "\r\n" + hex << 0 << "iWCR" << true << ""
                                                  << QByteArray("\x01\x02\x03\xFF");
    // The colon stands third, not first, so the bytes are plain binary. A search for a colon
    // anywhere in the file would get this row wrong.
    QTest::newRow("binary") << "fw.bin" << QByteArray("\x10\x20:") << 1 << "iWCR" << true << ""
                            << QByteArray("\x10\x20:\xFF");
    // The selector lists the window's two formats: for an S-record it stays as it stood.
    QTest::newRow("S-record") << "fw.s19" << QByteArray("S1060000010203F3\r\nS9030000FC\r\n") << 1 << "iWCR"
                              << true << "" << QByteArray("\x01\x02\x03\xFF");
    // With no content to judge by, the file counts as binary and as loaded: all four buttons are
    // enabled over a blank image.
    QTest::newRow("empty file: binary") << "empty" << QByteArray("") << 1 << "iWCR" << true << ""
                                        << QByteArray("\xFF\xFF");
    // Taken for Intel HEX by its first character, and refused as the choice of it as HEX is.
    QTest::newRow("Intel HEX with a bad checksum")
        << "bad.hex" << QByteArray(":03000000010203F7\r\n:0300030001020300\r\n:00000001FF\r\n") << 0 << "i---"
        << true << "Ошибка 3 в строке 2!" << QByteArray("\x01\x02\x03\xFF");
    QTest::newRow("S-record cut short") << "cut.s19" << QByteArray("S1060000010203F3\r\n") << 1 << "i---" << true
                                        << "Ошибка 5 в строке 2 (S-record): нет записи конца S7, S8 или S9."
                                        << QByteArray("\x01\x02\x03\xFF");
    // The %1 is filled with the path by the test, as the temporary folder's name is not known when
    // the rows are built. The selector stays at 1, where a new window has it.
    QTest::newRow("no such file") << "missing.hex" << QByteArray() << 1 << "i---" << false
                                  << "Не могу открыть файл %1: нет такого файла." << QByteArray("\x00");
    QTest::newRow("a folder") << "folder" << QByteArray() << 1 << "i---" << false
                              << "Не могу открыть файл %1: это папка." << QByteArray("\x00");
}

// `ormis24 FILE`: the file is chosen as if picked with "Выбрать" in the format its content shows,
// which the selector then shows, and what goes wrong is told as for a choice; nothing is created.
void tst_WindowOperations::givenFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, selector);
    QFETCH(QString, buttons);
    QFETCH(bool, labelled);
    QFETCH(QString, message);
    QFETCH(QByteArray, image);
    const QString path = dir->filePath(name);
    if (name == "folder")
        QVERIFY(QDir(dir->path()).mkdir(name));
    else if (!content.isNull())
        QVERIFY(writeFile(path, content));
    // A listing taken after the row's own file or folder has been made, so that the comparison at
    // the end catches anything OpenGivenFile creates, renames or removes.
    const QStringList before = QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    form1->OpenGivenFile(path);

    QCOMPARE(form1->ComboBox4->currentIndex(), selector);
    // The dialog's filters count from 1 and the selector from 0, so Intel HEX is selector 0 and
    // filter 1.
    QCOMPARE(form1->OpenDialog1.FilterIndex, selector + 1);
    QCOMPARE(this->buttons(), buttons);
    QCOMPARE(form1->Label2->text(), labelled ? path : QString());
    // The path goes into the messages that have a %1; arg() leaves the others as they are.
    QCOMPARE(dialogs->shown,
             message.isEmpty() ? QList<ShownMessage>{} : QList<ShownMessage>{errorBox(message.arg(path))});
    // Compares as many bytes as the row lists, whatever the length of the file.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(form1->Memory.Image.data()), image.size()), image);
    QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

void tst_WindowOperations::dataWindowOpensFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("imageLength");
    QTest::newRow("S-record") << "fw.s19" << 3 << "iWCR"
                              << "" << 3;
    QTest::newRow("Intel HEX") << "good.hex" << 1 << "iWCR"
                               << "" << 3;
    QTest::newRow("binary") << "100.bin" << 2 << "iWCR"
                            << "" << 100;
    QTest::newRow("HEX read as S-record")
        << "good.hex" << 3 << "i---"
        << "Ошибка 1 в строке 1 (S-record): строка не начинается с буквы S." << 0;
    // The opposite of the "new name" row of fileChoice: the data window's dialog opens existing
    // files, so a missing one is an error and must not appear on disk.
    QTest::newRow("a name that does not exist: never created") << "new.s19" << 3 << "i---" << MsgFileOpenFailed()
                                                               << 0;
}

// The data window's "Открыть…" is the choice of a file in the format of its dialog's filter: the label,
// the buttons and the image as after "Выбрать"; the selector keeps its place.
void tst_WindowOperations::dataWindowOpensFile() {
    QFETCH(QString, name);
    QFETCH(int, filterIndex);
    QFETCH(QString, buttons);
    QFETCH(QString, message);
    QFETCH(int, imageLength);
    // Ends in an S5 record, which counts the one data record before it, and has no S9. It must
    // still load, unlike the file in givenFile_data that has neither.
    writeFile(dir->filePath("fw.s19"), "S00A00006F726D6973323465\r\nS1060000010203F3\r\nS5030001FB\r\n");
    const QString path = dir->filePath(name);
    // Opens the data window, so that dataWindowOf can find it and its "open" action below.
    form1->DataButtonClick();
    dialogs->openAnswers << SaveFileAnswer{path, filterIndex};
    dataWindowOf(form1)->findChild<QAction *>("open")->trigger();

    QCOMPARE(this->buttons(), buttons);
    // The label tells two failures apart: a file that could not be opened leaves it empty, while
    // one with unreadable content leaves its path there.
    QCOMPARE(form1->Label2->text(), message == MsgFileOpenFailed() ? QString() : path);
    QCOMPARE(dialogs->shown,
             message.isEmpty() ? QList<ShownMessage>{} : QList<ShownMessage>{errorBox(message)});
    QCOMPARE(int(form1->Memory.ImageLength), imageLength);
    // The selector is still at its starting index, even in the rows that opened Intel HEX or an
    // S-record.
    QCOMPARE(form1->ComboBox4->currentIndex(), 1);
    QVERIFY(name != "new.s19" || !QFileInfo::exists(path));
    if (!message.isEmpty())
        return;
    QCOMPARE(dataWindowOf(form1)->windowTitle(), "Данные — " + name);
    // Saved again in its own format.
    form1->Memory.Image[1] = 0x22;
    dataWindowOf(form1)->ImageReplaced(path, filterIndex == 3   ? FileFormat::MotorolaSRecord
                                             : filterIndex == 1 ? FileFormat::IntelHex
                                                                : FileFormat::PlainBinary);
    QVERIFY(dataWindowOf(form1)->Save());
    // The file is read back into a separate image, so the check covers what is on disk and not
    // what the window still holds in memory.
    MemoryImage back;
    QCOMPARE(LoadDataFile(back, path, filterIndex == 3 ? FileFormat::MotorolaSRecord
                                      : filterIndex == 1 ? FileFormat::IntelHex
                                                         : FileFormat::PlainBinary)
                 .kind,
             ChoiceKind::Loaded);
    // The braces give the literal the element's own type; QCOMPARE does not accept two different
    // types here.
    QCOMPARE(back.Image[1], std::uint8_t{0x22});
}

// A file named "<b>x.bin" shows its name as it is, not the rest of it in bold.
void tst_WindowOperations::pathShownAsText() {
    const QString path = dir->filePath("<b>x.bin");
    QVERIFY(writeFile(path, "abc"));
    dialogs->fileNames = {path};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QCOMPARE(form1->Label2->text(), path);
    // QLabel::text() returns the source string even when the label draws it as rich text, so the
    // text comparison above cannot reveal bold drawing. A second label, forced to plain text in
    // the same font, gives the size the path needs when its tag is drawn as characters; hidden
    // tags would make Label2 narrower.
    QLabel plain;
    plain.setFont(form1->Label2->font());
    plain.setTextFormat(Qt::PlainText);
    plain.setText(path);
    QCOMPARE(form1->Label2->sizeHint(), plain.sizeHint());
}

// Each row runs two operations on one window, the second always a Write to a new simulated chip,
// to show what the first left behind in the image. The size indexes go with the chips: 1 with
// 24:02 (256 bytes), 8 with 24:256 (32 KiB), 9 with 24:512 (64 KiB).
void tst_WindowOperations::mendedBehaviours_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("firstChip"); // the simulator's --chip, and the window's size selector
    QTest::addColumn<int>("firstSize");
    QTest::addColumn<QStringList>("firstFaults");
    QTest::addColumn<bool>("firstIsRead");
    QTest::addColumn<QString>("secondChip");
    QTest::addColumn<int>("secondSize");
    QTest::addColumn<QByteArray>("chip"); // the second chip after the second operation, a Write

    // The Read breaks off at its fifth block (requests 6 to 9 unanswered): the image keeps the file,
    // and the Write after it writes the file, not the blocks read before the break.
    QTest::newRow("a failed Read leaves the image as it was")
        << QByteArray(100, 0x42) << "24:02" << 1 << QStringList{"--drop", "6,7,8,9"} << true << "24:02" << 1
        << QByteArray(100, 0x42) + QByteArray(156, '\xFF');
    // A 64 KiB file written to a 32 KiB chip, then to a 64 KiB one: the second gets the whole file.
    const QByteArray whole = image_test::Pattern(65536, 12345);
    // The first Write can place just 32768 of the 65536 bytes. If that limit were stored as the
    // image's own length, the second chip would receive only half of the file.
    QTest::newRow("the image's length is clamped at each operation")
        << whole << "24:256" << 8 << QStringList{} << false << "24:512" << 9 << whole;
}

void tst_WindowOperations::mendedBehaviours() {
    QFETCH(QByteArray, file);
    QFETCH(QString, firstChip);
    QFETCH(int, firstSize);
    QFETCH(QStringList, firstFaults);
    QFETCH(bool, firstIsRead);
    QFETCH(QString, secondChip);
    QFETCH(int, secondSize);
    QFETCH(QByteArray, chip);
    const QString path = dir->filePath("image.bin");
    QVERIFY(writeFile(path, file));
    dialogs->fileNames = {path};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QCOMPARE(buttons(), QString("iWCR"));
    {
        // The inner block ends the first simulator before the second one starts, while the window
        // and its image carry on.
        SimulatorProcess device(QStringList{"--chip", firstChip} + firstFaults);
        // Fills the chip with a byte that the failed Read's file does not contain, so any block
        // that leaked into the image would show up as 0x17 among the 0x42. The length is cut to
        // the chip's own size.
        device.setMemory(QByteArray(65536, 0x17).left(firstChip == "24:02" ? 256 : 32768));
        QVERIFY2(device.start(), qPrintable(device.errorString()));
        pick(form1->ComboBox3, firstSize);
        // For the row that reads: its target file exists already, so the window asks before
        // replacing it.
        dialogs->confirmAnswers = {MsgDlgResult::Yes};
        QVERIFY(clickAndWait(form1, firstIsRead ? form1->Button6 : form1->Button3));
    }
    // The image must match the file after either first operation, the broken Read as well as the
    // shortened Write.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(form1->Memory.Image.data()), file.size()), file);
    QCOMPARE(int(form1->Memory.ImageLength), int(file.size()));
    // The first operation ends in a different box in each row, and those are not the subject here.
    // Clearing them lets the check below demand exactly one box from the second operation.
    dialogs->shown.clear();

    SimulatorProcess device({"--chip", secondChip});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    pick(form1->ComboBox3, secondSize);
    QVERIFY(clickAndWait(form1, form1->Button3));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox(MsgDone())});
    QCOMPARE(device.stop(), 0);
    QCOMPARE(device.chipDump(), chip);
}

// Write, Compare and Read greyed tell in their tooltips what to do first; enabled, they say nothing.
void tst_WindowOperations::greyedButtonsSayWhy() {
    // A lambda, so that the tooltips are read afresh at each stage, in the order Write, Compare,
    // Read.
    const auto hints = [this] {
        return QStringList{form1->Button3->toolTip(), form1->Button5->toolTip(), form1->Button6->toolTip()};
    };
    // The extra parentheses keep the commas of the braced list from being taken as separators of
    // the macro's arguments.
    QCOMPARE(hints(), (QStringList{ChooseFileHint(), ChooseFileHint(), ChooseFileHint()}));
    dialogs->fileNames = {dir->filePath("new.bin")};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    // A new name enables Read, so its hint goes; Write and Compare change theirs, since the file
    // has been chosen but holds no data.
    QCOMPARE(hints(), (QStringList{NewFileHint(), NewFileHint(), QString()}));
    dialogs->fileNames = {dir->filePath("100.bin")};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QCOMPARE(hints(), (QStringList{QString(), QString(), QString()}));

    // The paced line makes the Compare last long enough for its hints to be seen while it runs.
    SimulatorProcess device({"--chip", "24:64", "--baud", "115200"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    QTest::mouseClick(form1->Button5, Qt::LeftButton);
    QVERIFY(operationRunning(form1));
    QCOMPARE(hints(), (QStringList{OperationRunningHint(), OperationRunningHint(), OperationRunningHint()}));
    QVERIFY(QTest::qWaitFor([this] { return !operationRunning(form1); }, 30000));
    QCOMPARE(hints(), (QStringList{QString(), QString(), QString()}));
}

// Two kinds of failure are told apart. A path that cannot be opened leaves the earlier choice
// fully in force; a file that opens but holds bad data replaces it.
void tst_WindowOperations::failedChoiceKeepsPendingOutput() {
    const QString pending = dir->filePath("new.bin");
    // The two clicks take these names in turn: the first creates the pending output, the second
    // fails to open.
    dialogs->fileNames = {pending, dir->filePath("no/such/folder.bin")};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QCOMPARE(dialogs->shown, QList<ShownMessage>{errorBox(MsgFileOpenFailed())});
    QCOMPARE(form1->Label2->text(), pending);
    // The dialog's remembered name has to go back to the pending file too, or it would disagree
    // with the label.
    QCOMPARE(form1->OpenDialog1.FileName, pending);
    QCOMPARE(buttons(), QString("i--R"));
    QVERIFY(form1->Memory.OutputPending());
    QVERIFY(form1->Memory.DataFile().IsOpen());

    // A HEX error after that ends the pending output: nothing is left for a Read to write into.
    pick(form1->ComboBox4, 0);
    dialogs->fileNames = {dir->filePath("bad.hex")};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QCOMPARE(buttons(), QString("i---"));
    QVERIFY(!form1->Memory.OutputPending());
    QVERIFY(!form1->Memory.ImageValid());
    QVERIFY(!form1->Memory.DataFile().IsOpen());
}

void tst_WindowOperations::dialogOpensWithFormatFilter() {
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    pick(form1->ComboBox4, 0);
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QCOMPARE(dialogs->fileDialogFilterIndexes, (QList<int>{2, 1}));
}

void tst_WindowOperations::choiceTurnedAwayWhileBusy() {
    // An identification of a silent programmer takes two seconds, its one and only box at the end.
    SimulatorProcess device({"--silent"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    // Replaces the file from init, so there is valid data to load if the choice were wrongly let
    // through.
    writeFile(dir->filePath("100.bin"), QByteArray(100, 0x21));
    dialogs->fileNames = {dir->filePath("100.bin")};
    QTest::mouseClick(form1->Button2, Qt::LeftButton);
    QVERIFY(operationRunning(form1));
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    // The click on Button1 must be dropped before any dialog opens, not after the user has picked
    // a file.
    QVERIFY(dialogs->fileDialogFilterIndexes.isEmpty());
    QCOMPARE(form1->Memory.ImageLength, 0u);
    QVERIFY(QTest::qWaitFor([&] { return !operationRunning(form1); }, 10000));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{errorBox(MsgNoConnection())});
}

void tst_WindowOperations::selectorsChangedDuringOperationCountNext() {
    // A paced line makes the write of an 8 KiB chip last long enough to change the selectors.
    SimulatorProcess device({"--chip", "24:64", "--baud", "115200"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    // 8192 bytes fill the 24:64 chip exactly, so its dump can be compared with the file without
    // any padding.
    const QByteArray content(8192, 0x37);
    writeFile(dir->filePath("8k.bin"), content);
    dialogs->fileNames = {dir->filePath("8k.bin")};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    QCOMPARE(buttons(), QString("iWCR"));

    bool busyDuringChange = false;
    // The timer is armed before clickAndWait, which does not return until the Write is over. A
    // QCOMPARE that fails inside a lambda leaves only the lambda; busyDuringChange is therefore
    // checked again outside, which also catches a timer that fired too late.
    QTimer::singleShot(150, form1, [&] {
        busyDuringChange = operationRunning(form1);
        QCOMPARE(buttons(), QString("----"));
        pick(form1->ComboBox2, 1);
        // Index 2 is COM3, the port that the second Write below must try to open.
        pick(form1->ComboBox1, 2);
    });
    QVERIFY(clickAndWait(form1, form1->Button3));
    QVERIFY(busyDuringChange);
    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox("OK!")});
    // The full content on the chip shows that the running Write kept the settings it began with.
    QCOMPARE(device.chipDump(), content);
    QCOMPARE(buttons(), QString("iWCR"));

    // The next operation takes the new port: COM3 is not the device.
    const ScopedEnvironment mapping("ORMIS24_COM3", "/nonexistent/ormis-com3");
    QVERIFY(clickAndWait(form1, form1->Button3));
    // The list was not cleared, so the first Write's box is still at index 0 and the new one is at
    // index 1.
    QCOMPARE(dialogs->shown.size(), 2);
    QVERIFY(dialogs->shown[1].text.contains("COM3"));
}

void tst_WindowOperations::closingWindowDuringRead() {
    SimulatorProcess device({"--chip", "24:512", "--baud", "115200"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    const QString path = dir->filePath("keep.bin");
    writeFile(path, "old content");
    dialogs->fileNames = {path};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    // The file exists, so the Read asks before replacing it. With Yes given, the old content
    // checked at the end can only have survived because the interrupted Read did not touch it.
    dialogs->confirmAnswers = {MsgDlgResult::Yes};

    // Armed before the Read begins, so that the close falls in the middle of it.
    QTimer::singleShot(300, form1, [&] { form1->close(); });
    QElapsedTimer clock;
    clock.start();
    QVERIFY(clickAndWait(form1, form1->Button6));

    // The read of 64 KiB would take eight seconds; closing ends it at once, without a word.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(dialogs->shown, QList<ShownMessage>{confirmBox(MsgFileExists())});
    QVERIFY(!form1->ApdComPort1.Open());
    QVERIFY(!operationRunning(form1));
    QCOMPARE(readFile(path), QByteArray("old content"));
    // The wildcard would also match a temporary file left beside the target, such as one with an
    // ending added to its name. Finding keep.bin alone shows that nothing was left over.
    QCOMPARE(QDir(dir->path()).entryList({"keep.bin*"}, QDir::Files), QStringList{"keep.bin"});
}

// The device session works on its own thread: the window's event loop stays free however long the
// waits for the device, so a timer of the window fires at its rate through a 64 KiB read on a
// paced line, some eight seconds of waits.
void tst_WindowOperations::eventLoopFreeDuringARead() {
    SimulatorProcess device({"--chip", "24:512", "--baud", "115200"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    const QString path = dir->filePath("out.bin");
    // The name is new, so no question about replacing a file comes up and no answer has to be
    // queued.
    dialogs->fileNames = {path};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    pick(form1->ComboBox3, 9); // "512": 64 KiB

    QTimer ticker;
    // Qt's default coarse timers may drift by a few percent; the precise type holds the 20 ms
    // interval that the tick count below relies on.
    ticker.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    qint64 longestGap = 0;
    qint64 last = 0;
    int ticks = 0;
    connect(&ticker, &QTimer::timeout, form1, [&] {
        const qint64 now = clock.elapsed();
        // The first gap counts from clock.start(), because last begins at 0, so a stall before the
        // first tick is measured as well.
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    ticker.start(20);
    QVERIFY(clickAndWait(form1, form1->Button6));
    ticker.stop();
    const qint64 elapsed = clock.elapsed();

    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox("OK!")});
    QCOMPARE(readFile(path).size(), 65536);
    // Guards the test itself: if the read were over quickly, a short longest gap would prove
    // nothing.
    QVERIFY2(elapsed > 5000, qPrintable(QString::number(elapsed)));
    // A window held up by the waits would see one gap as long as the read; a loaded machine may
    // delay a tick, never by seconds.
    QVERIFY2(longestGap < 1500, qPrintable(QStringLiteral("longest gap %1 ms").arg(longestGap)));
    // Asks for a quarter of the ticks that are due, to allow for a loaded machine. For 8000 ms,
    // 8000 / 20 = 400 ticks are due and more than 100 must have come.
    QVERIFY2(ticks > elapsed / 20 / 4,
             qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(elapsed)));
}

void tst_WindowOperations::everyButtonWhileWriting() {
    SimulatorProcess device({"--chip", "24:64", "--baud", "115200"});
    QVERIFY2(device.start(), qPrintable(device.errorString()));
    const QByteArray content(8192, 0x5C);
    writeFile(dir->filePath("8k.bin"), content);
    // The second name would be used up only if a dialog opened during the Write. The filter count
    // of 1 and the unchanged label below show that it was not.
    dialogs->fileNames = {dir->filePath("8k.bin"), dir->filePath("100.bin")};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    // A local object that the window refers to after setHelpWindow. It is gone when the function
    // returns, while form1 lives on until cleanup, so the reference is taken back at the end.
    TForm2 help;
    form1->setHelpWindow(&help);

    QTimer::singleShot(150, form1, [&] {
        // Disabled buttons take no clicks; their handlers, reached anyway, are turned away by Busy.
        for (QPushButton *button : {form1->Button2, form1->Button3, form1->Button5, form1->Button6})
            QTest::mouseClick(button, Qt::LeftButton);
        // Called directly, because the clicks on disabled buttons above do not reach the handlers
        // and so leave their own check for a running operation untested.
        form1->Button2Click();
        form1->Button3Click();
        form1->Button5Click();
        form1->Button6Click();
        QTest::mouseClick(form1->Button1, Qt::LeftButton); // no file dialog while busy
        QTest::mouseClick(form1->Button4, Qt::LeftButton); // the help opens as ever
    });
    QVERIFY(clickAndWait(form1, form1->Button3));

    QCOMPARE(dialogs->shown, QList<ShownMessage>{infoBox("OK!")});
    QCOMPARE(dialogs->fileDialogFilterIndexes.size(), 1);
    QVERIFY(help.isVisible());
    QCOMPARE(device.chipDump(), content);
    const QList<QByteArray> requests = device.requests();
    // 8192 bytes in 256 pages come to 32 bytes a page. Any other operation that slipped through
    // would add requests and change the total of 258.
    QCOMPARE(requests.size(), 1 + 256 + 1); // select, the pages, deselect: nothing else started
    QCOMPARE(buttons(), QString("iWCR"));
    QCOMPARE(form1->Label2->text(), dir->filePath("8k.bin"));
    form1->setHelpWindow(nullptr);
}

namespace {

// Builds a result with nothing but its kind and outcome set. The port, file and identity details
// are added by the callers that need them.
OperationResult resultOf(OperationKind operation, OperationOutcome outcome) {
    OperationResult result(operation);
    result.outcome = outcome;
    return result;
}

// Each port failure is made as a Read carrying the same system error, whatever the cause. The
// error's wording turns up only in the box for PortFailureCause::Other, and there in Russian,
// although the text passed here is English.
OperationResult portFailed(PortFailureCause cause, const QString &name, const QString &path,
                           const QList<ListedPort> &present) {
    OperationResult result = resultOf(OperationKind::Read, OperationOutcome::PortFailed);
    result.port = {cause, name, path, QStringLiteral("Input/output error"), present};
    result.port.systemError = EIO;
    return result;
}

// A comNumber of 0 stands for a port that has no COM name: the box then lists it by its path
// alone. An empty description and serial number leave out the brackets after the path.
ListedPort listed(int comNumber, const char *path, const char *description = "", const char *serial = "") {
    SerialPortDescription port;
    port.devicePath = QLatin1String(path);
    port.description = QLatin1String(description);
    port.serialNumber = QLatin1String(serial);
    return {comNumber, port};
}

// Sets the kind of error alone; the Intel HEX row of the English table adds the code and the line
// itself.
OperationResult fileFailed(FileErrorKind kind) {
    OperationResult result = resultOf(OperationKind::Read, OperationOutcome::FileFailed);
    result.file = {kind};
    return result;
}

} // namespace

void tst_WindowOperations::outcomeBoxes_data() {
    QTest::addColumn<OperationResult>("result");
    // The full list of boxes expected, in order; an empty list demands that nothing is shown.
    QTest::addColumn<QList<ShownMessage>>("shown");
    const auto ok = [](OperationKind kind) { return resultOf(kind, OperationOutcome::Done); };
    OperationResult identified = ok(OperationKind::Identify);
    // The version 0x01, 0x0A appears as "1.a", in hex without padding, while the serial number's
    // bytes get two digits each: "00 1a 2b ff".
    identified.identity = {0x01, 0x0A, {0x00, 0x1A, 0x2B, 0xFF}};

    QTest::newRow("write done") << ok(OperationKind::Write) << QList<ShownMessage>{infoBox("OK!")};
    QTest::newRow("read done") << ok(OperationKind::Read) << QList<ShownMessage>{infoBox("OK!")};
    QTest::newRow("identified") << identified
                                << QList<ShownMessage>{
                                       infoBox("Ормис-24\n\nВерсия: 1.a\n\nСерийный номер: 00 1a 2b ff")};
    QTest::newRow("no chip") << resultOf(OperationKind::Compare, OperationOutcome::NoChip)
                             << QList<ShownMessage>{errorBox(
                                    "Панель пуста, либо тип микросхемы не соответствует выбранному.")};
    QTest::newRow("no connection")
        << resultOf(OperationKind::Identify, OperationOutcome::NoConnection)
        << QList<ShownMessage>{
               errorBox("Нет связи с программатором. Проверьте интерфейсный кабель и питание.")};
    QTest::newRow("write failed") << resultOf(OperationKind::Write, OperationOutcome::WriteFailed)
                                  << QList<ShownMessage>{errorBox("Ошибка записи!")};
    QTest::newRow("write protected") << resultOf(OperationKind::Write, OperationOutcome::WriteProtected)
                                     << QList<ShownMessage>{errorBox("Микросхема защищена от записи!")};
    const ListedPort ftdi = listed(1, "/dev/ttyUSB0", "FT232R USB UART", "A50285BI");
    // The port that failed is not among those present, so the box proposes the one that is, as a
    // ready setting for COM2.
    QTest::newRow("port not found")
        << portFailed(PortFailureCause::NotFound, "COM2", "/dev/ttyS1", {ftdi})
        << QList<ShownMessage>{errorBox("Не удалось открыть порт COM2 (/dev/ttyS1): устройство не найдено. "
                                        "Проверьте, что программатор подключён, и выберите другой порт. "
                                        "Порты в системе: COM1 — /dev/ttyUSB0 (FT232R USB UART, серийный "
                                        "номер A50285BI). Другое устройство для COM2 задаётся переменной "
                                        "окружения: ORMIS24_COM2=/dev/ttyUSB0.")};
    // With two ports present, the setting proposed for COM1 is /dev/ttyS0, not the held device
    // itself. COM2 has no description, so no brackets follow it in the list.
    QTest::newRow("port held by another program")
        << portFailed(PortFailureCause::Busy, "COM1", "/dev/ttyUSB0", {ftdi, listed(2, "/dev/ttyS0")})
        << QList<ShownMessage>{errorBox("Не удалось открыть порт COM1 (/dev/ttyUSB0): порт занят другой "
                                        "программой. Закройте её и повторите. Порты в системе: COM1 — "
                                        "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI); COM2 — "
                                        "/dev/ttyS0. Другое устройство для COM1 задаётся переменной "
                                        "окружения: ORMIS24_COM1=/dev/ttyS0.")};
    // The port was given by its path, so name and path are equal and the path appears once,
    // without brackets. There is no COM name to map either, so the sentence about the environment
    // variable is left out.
    QTest::newRow("port not permitted")
        << portFailed(PortFailureCause::NoPermission, "/dev/ttyACM0", "/dev/ttyACM0",
                      {listed(1, "/dev/ttyACM0", "Arduino Uno")})
        << QList<ShownMessage>{errorBox("Не удалось открыть порт /dev/ttyACM0: нет прав доступа. Добавьте "
                                        "пользователя в группу dialout (sudo usermod -aG dialout $USER) и "
                                        "войдите в систему заново. Порты в системе: COM1 — /dev/ttyACM0 "
                                        "(Arduino Uno).")};
    // With no ports in the system the list gives way to a sentence that says so, and no other
    // device is proposed.
    QTest::newRow("port, another cause")
        << portFailed(PortFailureCause::Other, "COM3", "/dev/ttyS2", {})
        << QList<ShownMessage>{errorBox("Не удалось открыть порт COM3 (/dev/ttyS2): ошибка ввода-вывода. "
                                        "Проверьте подключение программатора. Последовательных портов в "
                                        "системе нет.")};
    QTest::newRow("not a serial port")
        << portFailed(PortFailureCause::NotASerialPort, "/dev/null", "/dev/null", {})
        << QList<ShownMessage>{errorBox("Не удалось открыть порт /dev/null: это не последовательный порт. "
                                        "Выберите порт, к которому подключён программатор. Последовательных "
                                        "портов в системе нет.")};
    // The port present has no COM name, as COM1 is mapped elsewhere, so it is listed by path; it
    // can still be proposed as the device for COM1.
    QTest::newRow("port mapped away from the one port present")
        << portFailed(PortFailureCause::NotFound, "COM1", "/tmp/ormis-com1",
                      {listed(0, "/dev/ttyUSB0", "FT232R USB UART", "A50285BI")})
        << QList<ShownMessage>{
               errorBox("Не удалось открыть порт COM1 (/tmp/ormis-com1): устройство не "
                        "найдено. Проверьте, что программатор подключён, и выберите другой "
                        "порт. Порты в системе: /dev/ttyUSB0 (FT232R USB UART, серийный номер "
                        "A50285BI). Другое устройство для COM1 задаётся переменной окружения: "
                        "ORMIS24_COM1=/dev/ttyUSB0.")};
    // There is no other device to propose, so the box ends with the list of ports.
    QTest::newRow("the one port present is the one held")
        << portFailed(PortFailureCause::Busy, "COM1", "/dev/ttyUSB0", {ftdi})
        << QList<ShownMessage>{errorBox("Не удалось открыть порт COM1 (/dev/ttyUSB0): порт занят другой "
                                        "программой. Закройте её и повторите. Порты в системе: COM1 — "
                                        "/dev/ttyUSB0 (FT232R USB UART, серийный номер A50285BI).")};
    QTest::newRow("output cannot be opened")
        << fileFailed(FileErrorKind::CannotOpen) << QList<ShownMessage>{errorBox("Не могу открыть файл!")};
    QTest::newRow("output cannot be saved")
        << fileFailed(FileErrorKind::CannotSave)
        << QList<ShownMessage>{errorBox("Не удалось записать файл. Прежнее содержимое файла сохранено. "
                                        "Проверьте место на диске и повторите чтение.")};
    // Shown when it was found, not again at the end.
    QTest::newRow("mismatch") << resultOf(OperationKind::Compare, OperationOutcome::Mismatch)
                              << QList<ShownMessage>{};
    QTest::newRow("turned away") << resultOf(OperationKind::Write, OperationOutcome::Refused)
                                 << QList<ShownMessage>{};
    // The user has just answered the question about replacing the file, so a further box would
    // tell them nothing new.
    QTest::newRow("replacing declined")
        << resultOf(OperationKind::Read, OperationOutcome::Declined) << QList<ShownMessage>{};
    QTest::newRow("interrupted") << resultOf(OperationKind::Read, OperationOutcome::Interrupted)
                                 << QList<ShownMessage>{};
}

// Every outcome as the user reads it: its box, its type and its exact words.
void tst_WindowOperations::outcomeBoxes() {
    // ShowOutcome is called directly with a made-up result, so each wording can be checked without
    // a device or a real failure.
    QFETCH(OperationResult, result);
    QFETCH(QList<ShownMessage>, shown);
    form1->ShowOutcome(result);
    QCOMPARE(dialogs->shown, shown);
}

// The expected texts are literals in English because this function runs before
// outcomeBoxesInEnglish switches the language; a text fetched from the catalogue here would come
// out in Russian.
void tst_WindowOperations::outcomeBoxesInEnglish_data() {
    QTest::addColumn<OperationResult>("result");
    QTest::addColumn<QList<ShownMessage>>("shown");
    OperationResult identified = resultOf(OperationKind::Identify, OperationOutcome::Done);
    identified.identity = {0x01, 0x0A, {0x00, 0x1A, 0x2B, 0xFF}};
    QTest::newRow("write done") << resultOf(OperationKind::Write, OperationOutcome::Done)
                                << QList<ShownMessage>{infoBox("OK!")};
    QTest::newRow("identified") << identified
                                << QList<ShownMessage>{
                                       infoBox("Ormis-24\n\nVersion: 1.a\n\nSerial number: 00 1a 2b ff")};
    QTest::newRow("no chip") << resultOf(OperationKind::Compare, OperationOutcome::NoChip)
                             << QList<ShownMessage>{errorBox(
                                    "The socket is empty, or the chip is not of the type selected.")};
    QTest::newRow("no connection")
        << resultOf(OperationKind::Identify, OperationOutcome::NoConnection)
        << QList<ShownMessage>{
               errorBox("No connection with the programmer. Check the cable and the power supply.")};
    QTest::newRow("write failed") << resultOf(OperationKind::Write, OperationOutcome::WriteFailed)
                                  << QList<ShownMessage>{errorBox("Write error!")};
    QTest::newRow("port held by another program")
        << portFailed(PortFailureCause::Busy, "COM1", "/dev/ttyUSB0",
                      {listed(1, "/dev/ttyUSB0", "FT232R USB UART", "A50285BI")})
        << QList<ShownMessage>{
               errorBox("Cannot open the port COM1 (/dev/ttyUSB0): another program holds the port. "
                        "Close it and try again. Ports present: COM1 — /dev/ttyUSB0 (FT232R USB "
                        "UART, serial number A50285BI).")};
    QTest::newRow("output cannot be opened")
        << fileFailed(FileErrorKind::CannotOpen) << QList<ShownMessage>{errorBox("Cannot open the file!")};
    // A lambda called on the spot, so that the row can fill in the error's details within one
    // expression. The box shows a bad checksum as error 3, and the 5 is the line.
    QTest::newRow("Intel HEX error") << [] {
        OperationResult result = fileFailed(FileErrorKind::BadHex);
        result.file.hex = {HexResult::BadChecksum, 5};
        return result;
    }() << QList<ShownMessage>{errorBox("Error 3 in line 5!")};
}

// The same boxes under English: the words of the English catalogue, the same types.
void tst_WindowOperations::outcomeBoxesInEnglish() {
    QFETCH(OperationResult, result);
    QFETCH(QList<ShownMessage>, shown);
    // The window was built by init while Russian was in force, so this also shows that the boxes
    // take their words when they are shown, not when the window is made.
    InstallTranslations(*QCoreApplication::instance(), Language::English);
    // The language belongs to the whole application. A failing QCOMPARE returns early, and the
    // guard still restores Russian then; otherwise the later tests would meet English texts.
    const auto russianAgain =
        qScopeGuard([] { InstallTranslations(*QCoreApplication::instance(), Language::Russian); });
    form1->ShowOutcome(result);
    form1->ShowMismatch({0x0028, 0x12, 0xEE});
    // ShowMismatch has added its box after those of the outcome, so the row's list is compared
    // with the front of what was shown, and the mismatch is checked as the last entry.
    QCOMPARE(dialogs->shown.mid(0, shown.size()), shown);
    QCOMPARE(dialogs->shown.last(), errorBox("Mismatch at address 0x0028, expected: 0x12, found: 0xee"));
}

// The second call covers the padding: the address has four hex digits and the bytes two, all in
// lower case, so 0x00 stays "0x00" and 0x0A becomes "0x0a".
void tst_WindowOperations::mismatchBox() {
    form1->ShowMismatch({0x0028, 0x12, 0xEE});
    form1->ShowMismatch({0x1FFF, 0x00, 0x0A});
    QCOMPARE(
        dialogs->shown,
        (QList<ShownMessage>{errorBox("Несовпадение по адресу 0x0028, ожидалось: 0x12, получено: 0xee"),
                             errorBox("Несовпадение по адресу 0x1fff, ожидалось: 0x00, получено: 0x0a")}));
}

// A window being closed tells nothing more of the operation that winds down inside it.
void tst_WindowOperations::nothingShownOnceClosing() {
    // After close() the window object still exists, so both calls are valid; they must simply show
    // no box, although each would show one in an open window.
    form1->close();
    form1->ShowMismatch({0x0028, 0x12, 0xEE});
    form1->ShowOutcome(resultOf(OperationKind::Write, OperationOutcome::NoConnection));
    QVERIFY(dialogs->shown.isEmpty());
}

QTEST_MAIN(tst_WindowOperations)
#include "texts/user_texts.h"
#include "tst_window_operations.moc"
