#include "app/main_window.h"
#include "tests/support/operations_rig.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/window_driver.h"
#include "texts/user_texts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <dirent.h>
#include <malloc.h>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#define ORMIS24_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORMIS24_ASAN 1
#endif
#endif
#ifdef ORMIS24_ASAN
// From the sanitizers' runtime; gcc ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Stops the day at its first failure: what comes after would only report the same fault again.
#define STEP(call)                                                                                           \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

namespace {

// What the process holds at a moment between operations.
struct Holdings {
    int descriptors = 0;
    QStringList descriptorTargets; // what each descriptor leads to, for a message that names the extra one
    qint64 residentKiB = 0;        // VmRSS
    qint64 heapKiB = 0;            // the heap the program has allocated and not freed
    int threads = 0;
    int objects = 0; // widgets, and the objects under the window, its port, its link and the application
};

// Qt paints with a pool of threads of its own, which grows as painting asks for it, up to one
// thread a core, and each of them holds the descriptor of its event dispatcher: they are Qt's, not
// the program's, and are not counted.
int paintingPoolThreads() {
    int count = 0;
    QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
            ++count;
    }
    return count;
}

// What the process's descriptors lead to ("/dev/pts/3", "pipe:[1234]", ...), the listing's own
// left out.
QStringList openDescriptors() {
    QStringList targets;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return targets;
    const int own = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
            continue;
        const QString link = QStringLiteral("/proc/self/fd/") + QString::fromLatin1(entry->d_name);
        targets << QString::fromLatin1(entry->d_name) + QStringLiteral(" ") + QFile::symLinkTarget(link);
    }
    ::closedir(dir);
    targets.sort();
    return targets;
}

// A number field of /proc/self/status, such as "VmRSS:\t  31540 kB".
qint64 statusField(const QByteArray &status, const QByteArray &name) {
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 heapInUseKiB() {
#ifdef ORMIS24_ASAN
    // Under AddressSanitizer freed blocks wait in its quarantine and the process grows with every
    // allocation however well it frees; what is still allocated is the figure that can tell a leak.
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>((info.uordblks + info.hblkhd) / 1024);
#endif
}

QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 29 + seed * 7 + (i >> 3)) & 0xFF);
    return bytes;
}

// The chip of the day: "24 (I2C)" "02", 256 bytes, written in 32 requests of 8 bytes.
constexpr int ChipBytes = 256;
const QStringList ChipOption{"--chip", "24:02"};
// The simulator's own port mapping goes to a number the window never opens: the window reaches the
// programmer as COM1 through the link path, which every simulator of the day takes over in turn.
constexpr int UnusedComNumber = 9;

const QString Identity = QStringLiteral("Ормис-24\n\nВерсия: 1.a\n\nСерийный номер: 00 1a 2b 3c");

// The box of a Compare of this image with this chip: the first difference, or none.
ShownMessage compareBox(const QByteArray &image, const QByteArray &chip) {
    for (int i = 0; i < image.size(); ++i) {
        if (image[i] != chip[i])
            return errorBox(
                QString::asprintf("Несовпадение по адресу 0x%04x, ожидалось: 0x%02x, получено: 0x%02x", i,
                                  static_cast<std::uint8_t>(image[i]), static_cast<std::uint8_t>(chip[i])));
    }
    return infoBox(MsgDone());
}

} // namespace

// A day at the bench through the window's own handlers: hundreds of files chosen, chips written,
// compared and read, identifications, and among them every trouble a bench meets: a silent
// programmer, lost and late replies, an empty socket, a cable pulled in the middle of an
// operation, the programmer unplugged and plugged in again. Every box must be the one the
// situation calls for, and after the first rounds the process must not gather descriptors,
// memory, threads or objects.
class tst_WindowLongDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void dayAtTheBench();
    void adapterPluggedInAfterTheFirstOperation();

private:
    enum class Trouble { DroppedReply, LateReply, Silent, EmptySocket, HangUp, Unplugged };
    static constexpr int TroubleKinds = 6;

    void plug(const QStringList &faults = {});
    void unplug();
    void choose(const QString &name, FileFormat format, ChoiceKind kind);
    void press(QPushButton *button, const QList<ShownMessage> &boxes, int confirmations = 0);
    void verifyChip(const QByteArray &expected);
    void verifyRepeated(int request);
    void ordinaryWork(int round);
    void trouble(int round, Trouble kind);
    Holdings holdings() const;
    QString figures(const Holdings &h) const;

    QString path(const QString &name) const { return dir->filePath(name); }
    // The words for a missing COM1: its cause, then the ports this machine has and how to map one,
    // which tst_window_operations holds word for word on tables of ports.
    QString portNotFound() const {
        const QString cause = QStringLiteral("Не удалось открыть порт COM1 (%1): устройство не найдено. "
                                             "Проверьте, что программатор подключён, и выберите другой порт.")
                                  .arg(linkPath);
        const QString full = PortFailureText(
            {PortFailureCause::NotFound, QStringLiteral("COM1"), linkPath, QString(),
             ListComPorts(PresentSerialPorts(), ProcessEnvironment(), {}, FileSystemLinks())});
        return cause + full.mid(full.startsWith(cause) ? cause.size() : full.size());
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString linkPath;
    std::unique_ptr<ScopedEnvironment> com1;
    std::unique_ptr<SimulatorProcess> device;
    QByteArray chip; // what the chip in the socket holds, as far as the day has told
    RecordingDialogs dialogs;
    TForm1 *form1 = nullptr;
    int operations = 0;       // handler calls
    int deviceOperations = 0; // of those, the ones that go to the device
    const QByteArray patternA = pattern(ChipBytes, 1);
    // The same as A up to 0x28, so a compare of one against the other stops there.
    const QByteArray patternB = patternA.left(0x28) + pattern(ChipBytes - 0x28, 2);
};

void tst_WindowLongDay::initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    linkPath = path("com1");
    com1 = std::make_unique<ScopedEnvironment>("ORMIS24_COM1", linkPath.toLocal8Bit());
    QVERIFY(writeFile(path("a.bin"), patternA));
    QVERIFY(writeFile(path("b.bin"), patternB));
    QVERIFY(writeFile(path("copy.bin"), "yesterday's copy"));
    chip = QByteArray(ChipBytes, '\xFF');
    form1 = new TForm1(&dialogs);
    form1->show();
    // The chip of the day, picked as the user picks it.
    form1->ComboBox3->setCurrentIndex(1);
    emit form1->ComboBox3->activated(1);
    QCOMPARE(form1->Selection.Capacity, quint32(ChipBytes));
}

void tst_WindowLongDay::cleanupTestCase() {
    delete form1;
    device.reset();
    com1.reset();
    dir.reset();
}

// A programmer plugged in on the link path, holding the chip the last one held.
void tst_WindowLongDay::plug(const QStringList &faults) {
    device = std::make_unique<SimulatorProcess>(ChipOption + QStringList{"--link", linkPath} + faults,
                                                UnusedComNumber);
    device->setMemory(chip);
    device->enableControl();
    QVERIFY2(device->start(), qPrintable(device->errorString()));
    QVERIFY(QFileInfo(linkPath).isSymLink());
}

// The programmer pulled out; its chip goes into the next one.
void tst_WindowLongDay::unplug() {
    device->stop();
    chip = device->chipDump();
    QCOMPARE(chip.size(), ChipBytes);
    device.reset();
    QVERIFY(!QFileInfo(linkPath).isSymLink());
}

void tst_WindowLongDay::choose(const QString &name, FileFormat format, ChoiceKind kind) {
    const int formatIndex = format == FileFormat::IntelHex ? 0 : 1;
    form1->ComboBox4->setCurrentIndex(formatIndex);
    emit form1->ComboBox4->activated(formatIndex);
    dialogs.fileNames = {path(name)};
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ++operations;
    QCOMPARE(dialogs.fileDialogFilterIndexes, QList<int>{formatIndex + 1});
    dialogs.fileDialogFilterIndexes.clear();
    QCOMPARE(dialogs.shown, QList<ShownMessage>{});
    QCOMPARE(form1->Label2->text(), path(name));
    // Loaded: every operation is open; a new file waits for a Read into it.
    QCOMPARE(form1->Memory.OutputPending(), kind == ChoiceKind::Created);
    QVERIFY(form1->Button6->isEnabled());
    if (kind == ChoiceKind::Loaded)
        QVERIFY(form1->Button3->isEnabled() && form1->Button5->isEnabled());
}

// One click on an operation's button, and exactly the boxes it must show; `confirmations` replace
// questions are answered Yes.
void tst_WindowLongDay::press(QPushButton *button, const QList<ShownMessage> &boxes, int confirmations) {
    QVERIFY2(button->isEnabled(), qPrintable(button->objectName()));
    dialogs.confirmAnswers = QList<MsgDlgResult>(confirmations, MsgDlgResult::Yes);
    QVERIFY(clickAndWait(form1, button));
    ++operations;
    ++deviceOperations;
    QCOMPARE(dialogs.shown, boxes);
    QVERIFY(dialogs.confirmAnswers.isEmpty());
    dialogs.shown.clear();
    QVERIFY(!form1->Busy());
    QVERIFY(!form1->ApdComPort1.Open());
}

void tst_WindowLongDay::verifyChip(const QByteArray &expected) {
    QCOMPARE(device->chipDump(), expected);
    chip = expected;
}

// The request with this number, and no other block request, was sent twice: its reply went
// missing. A lost reply cannot be told from a late one but by a barrier behind the answer (the
// deselect and the select again, or a read of the page written), so select and deselect requests
// may repeat.
void tst_WindowLongDay::verifyRepeated(int request) {
    QList<QByteArray> blocks = device->requests();
    QVERIFY(blocks.size() > request);
    const QByteArray repeated = blocks[request - 1];
    QVERIFY(std::uint8_t(repeated[1]) != CmdSelectChip);
    blocks.removeIf([](const QByteArray &frame) { return std::uint8_t(frame[1]) == CmdSelectChip; });
    QCOMPARE(blocks.count(repeated), 2);
    QCOMPARE(QSet<QByteArray>(blocks.begin(), blocks.end()).size(), blocks.size() - 1);
}

// What the bench does all day when nothing goes wrong: load, write, compare, identify, read into
// a binary file and into a new HEX file, load that again and compare.
void tst_WindowLongDay::ordinaryWork(int round) {
    const bool even = round % 2 == 0;
    const QByteArray &mine = even ? patternA : patternB;
    const QByteArray &other = even ? patternB : patternA;
    const QString mineFile = even ? "a.bin" : "b.bin";
    const QString otherFile = even ? "b.bin" : "a.bin";

    STEP(choose(mineFile, FileFormat::PlainBinary, ChoiceKind::Loaded));
    STEP(press(form1->Button5, {compareBox(mine, chip)}));
    STEP(press(form1->Button3, {infoBox(MsgDone())}));
    STEP(verifyChip(mine));
    STEP(press(form1->Button5, {infoBox(MsgDone())}));
    STEP(choose(otherFile, FileFormat::PlainBinary, ChoiceKind::Loaded));
    STEP(press(form1->Button5, {compareBox(other, mine)}));
    STEP(press(form1->Button2, {infoBox(Identity)}));

    STEP(choose("copy.bin", FileFormat::PlainBinary, ChoiceKind::Loaded));
    STEP(press(form1->Button6, {confirmBox(MsgFileExists()), infoBox(MsgDone())}, 1));
    QCOMPARE(readFile(path("copy.bin")), mine);
    // The image is the chip now: writing it back changes nothing.
    STEP(press(form1->Button3, {infoBox(MsgDone())}));
    STEP(verifyChip(mine));

    STEP(choose("dump.hex", FileFormat::IntelHex, ChoiceKind::Created));
    STEP(press(form1->Button6, {infoBox(MsgDone())}));
    STEP(choose("dump.hex", FileFormat::IntelHex, ChoiceKind::Loaded));
    QCOMPARE(form1->Memory.ImageLength, quint32(ChipBytes));
    STEP(press(form1->Button5, {infoBox(MsgDone())}));
    QVERIFY(QFile::remove(path("dump.hex")));
}

// One kind of trouble, in one of two forms; the programmer is left plugged in and answering.
void tst_WindowLongDay::trouble(int round, Trouble kind) {
    const bool firstForm = (round / TroubleKinds) % 2 == 0;
    const QByteArray copyBefore = readFile(path("copy.bin"));
    switch (kind) {
    case Trouble::DroppedReply:
        // Request 5 is the fourth page or the fourth block: its first attempt goes unanswered.
        STEP(unplug());
        STEP(plug({"--drop", "5"}));
        if (firstForm) {
            STEP(choose("b.bin", FileFormat::PlainBinary, ChoiceKind::Loaded));
            STEP(press(form1->Button3, {infoBox(MsgDone())}));
            STEP(verifyChip(patternB));
        } else {
            STEP(choose("copy.bin", FileFormat::PlainBinary, ChoiceKind::Loaded));
            STEP(press(form1->Button6, {confirmBox(MsgFileExists()), infoBox(MsgDone())}, 1));
            QCOMPARE(readFile(path("copy.bin")), chip);
        }
        STEP(verifyRepeated(5));
        break;
    case Trouble::LateReply:
        // The second block's reply comes after its attempt has given up: it answers the repeat, and
        // the reply owed to the repeat must not answer the third block.
        STEP(unplug());
        STEP(plug({"--late", "3:1200"}));
        if (firstForm) {
            STEP(choose("copy.bin", FileFormat::PlainBinary, ChoiceKind::Loaded));
            STEP(press(form1->Button6, {confirmBox(MsgFileExists()), infoBox(MsgDone())}, 1));
            QCOMPARE(readFile(path("copy.bin")), chip);
        } else {
            STEP(choose("a.bin", FileFormat::PlainBinary, ChoiceKind::Loaded));
            STEP(press(form1->Button5, {compareBox(patternA, chip)}));
        }
        STEP(verifyRepeated(3));
        break;
    case Trouble::Silent:
        STEP(unplug());
        STEP(plug({"--silent"}));
        STEP(press(firstForm ? form1->Button2 : form1->Button3, {errorBox(MsgNoConnection())}));
        STEP(unplug());
        STEP(plug());
        break;
    case Trouble::EmptySocket: {
        // The file holds the chip, read by the ordinary work just before.
        QCOMPARE(copyBefore, chip);
        QVERIFY2(device->control("remove"), qPrintable(device->errorString()));
        STEP(choose("copy.bin", FileFormat::PlainBinary, ChoiceKind::Loaded));
        STEP(press(form1->Button6, {confirmBox(MsgFileExists()), errorBox(MsgNoChip())}, 1));
        QCOMPARE(readFile(path("copy.bin")), copyBefore);
        STEP(press(form1->Button3, {errorBox(MsgNoChip())}));
        // The same chip goes back in.
        QVERIFY(writeFile(path("socket.bin"), chip));
        QVERIFY2(device->control("insert " + path("socket.bin")), qPrintable(device->errorString()));
        STEP(press(form1->Button5, {compareBox(copyBefore, chip)}));
        break;
    }
    case Trouble::HangUp:
        // The cable comes out at request 5, in the middle of the operation; the port is gone
        // until the programmer is plugged in again.
        STEP(unplug());
        STEP(plug({"--hangup-after", "5"}));
        if (firstForm) {
            STEP(choose("a.bin", FileFormat::PlainBinary, ChoiceKind::Loaded));
            STEP(press(form1->Button3, {errorBox(MsgNoConnection())}));
        } else {
            STEP(choose("copy.bin", FileFormat::PlainBinary, ChoiceKind::Loaded));
            STEP(press(form1->Button6, {confirmBox(MsgFileExists()), errorBox(MsgNoConnection())}, 1));
            QCOMPARE(readFile(path("copy.bin")), copyBefore);
        }
        STEP(press(form1->Button2, {errorBox(portNotFound())}));
        STEP(unplug());
        STEP(plug());
        break;
    case Trouble::Unplugged:
        STEP(unplug());
        STEP(press(form1->Button2, {errorBox(portNotFound())}));
        STEP(press(form1->Button3, {errorBox(portNotFound())}));
        STEP(plug());
        STEP(press(form1->Button2, {infoBox(Identity)}));
        break;
    }
}

Holdings tst_WindowLongDay::holdings() const {
    Holdings h;
    // Read once before and once after the descriptors: a pool thread that starts or ends meanwhile
    // is then left out with its descriptor.
    const int poolBefore = paintingPoolThreads();
    h.descriptorTargets = openDescriptors();
    const int pool = std::max(poolBefore, paintingPoolThreads());
    h.descriptors = static_cast<int>(h.descriptorTargets.size()) - pool;
    QFile status(QStringLiteral("/proc/self/status"));
    const QByteArray text = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
    h.residentKiB = statusField(text, "VmRSS");
    h.threads = static_cast<int>(statusField(text, "Threads")) - pool;
    h.heapKiB = heapInUseKiB();
    h.objects = static_cast<int>(QApplication::allWidgets().size());
    for (const QObject *root : {static_cast<QObject *>(form1), static_cast<QObject *>(qApp)})
        h.objects += static_cast<int>(root->findChildren<QObject *>().size());
    return h;
}

QString tst_WindowLongDay::figures(const Holdings &h) const {
    return QString::asprintf("%d operations (%d on the device): %d descriptors, VmRSS %lld KiB, heap in use "
                             "%lld KiB, %d threads, %d objects",
                             operations, deviceOperations, h.descriptors, h.residentKiB, h.heapKiB, h.threads,
                             h.objects);
}

void tst_WindowLongDay::dayAtTheBench() {
    // Most of the day's time goes to the troubles' one-second waits, so it is the same day under the
    // sanitizers.
    constexpr int Cycles = 5;
    // The first cycle meets every trouble once and lets the program and Qt take what they keep for
    // good; from then on nothing may pile up.
    constexpr int WarmUpRounds = TroubleKinds;
    constexpr qint64 GrowthLimitKiB = 2048;

    STEP(plug());
    Holdings warm;
    for (int round = 0; round < Cycles * TroubleKinds; ++round) {
        STEP(ordinaryWork(round));
        STEP(trouble(round, static_cast<Trouble>(round % TroubleKinds)));
        const Holdings now = holdings();
        if (round + 1 == WarmUpRounds) {
            warm = now;
            qInfo("after the warm-up, %s", qPrintable(figures(warm)));
        } else if (round + 1 > WarmUpRounds) {
            QVERIFY2(
                now.descriptors <= warm.descriptors,
                qPrintable(QStringLiteral("round %1: %2 descriptors open, %3 after the warm-up; new: %4")
                               .arg(round + 1)
                               .arg(now.descriptors)
                               .arg(warm.descriptors)
                               .arg(QStringList(QSet<QString>(now.descriptorTargets.begin(),
                                                              now.descriptorTargets.end())
                                                    .subtract(QSet<QString>(warm.descriptorTargets.begin(),
                                                                            warm.descriptorTargets.end()))
                                                    .values())
                                        .join(QStringLiteral(", ")))));
        }
    }
    const Holdings end = holdings();
    qInfo("at the end of the day, %s", qPrintable(figures(end)));
    qInfo("growth since the warm-up: %d descriptors, VmRSS %lld KiB, heap in use %lld KiB, %d threads, "
          "%d objects",
          end.descriptors - warm.descriptors, end.residentKiB - warm.residentKiB, end.heapKiB - warm.heapKiB,
          end.threads - warm.threads, end.objects - warm.objects);

    QCOMPARE_LE(end.descriptors, warm.descriptors);
    QCOMPARE_LE(end.threads, warm.threads);
    QCOMPARE_LE(end.objects, warm.objects);
#ifndef ORMIS24_ASAN
    // AddressSanitizer holds freed blocks back in its quarantine, up to 256 MiB of them, to catch a
    // use after free: there resident memory grows however well the program frees, and the heap in use
    // is the figure that tells.
    QCOMPARE_LT(end.residentKiB - warm.residentKiB, GrowthLimitKiB);
#endif
    QCOMPARE_LT(end.heapKiB - warm.heapKiB, GrowthLimitKiB);
}

// COM1 without its variable opens the first port present, and once it has, it stays on that device.
// A second adapter, which sorts before the first, is plugged in after the first operation: the
// second operation still goes to the first device. Chosen again, COM1 takes the new adapter; when
// that one is pulled, COM1 opens nothing, though its old name still leads to a device, and the box
// names the device COM1 was pinned to.
void tst_WindowLongDay::adapterPluggedInAfterTheFirstOperation() {
    const ScopedEnvironment unmapped("ORMIS24_COM1", "");
    // Each simulator maps a COM number of its own, which the window never opens.
    SimulatorProcess first(ChipOption, 7);
    SimulatorProcess second(ChipOption, 8);
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    const auto adapter = [](const QString &path, const char *serial) {
        SerialPortDescription port;
        port.devicePath = path;
        port.description = QStringLiteral("FT232R USB UART");
        port.serialNumber = QLatin1String(serial);
        port.vendorId = 0x0403;
        port.productId = 0x6001;
        port.usb = true;
        return port;
    };
    const SerialPortDescription a = adapter(first.slavePath(), "A50285BI");
    const SerialPortDescription b = adapter(second.slavePath(), "A10K1234");
    QList<SerialPortDescription> present{a};
    form1->ApdComPort1.SetPortLister([&present] { return present; });
    const auto restore = qScopeGuard([this] {
        form1->ApdComPort1.SetPortLister(nullptr);
        form1->ApdComPort1.ReleasePin(1);
    });
    const auto chooseCom1 = [this] {
        form1->ComboBox1->setCurrentIndex(0);
        emit form1->ComboBox1->activated(0);
    };
    const QByteArray identify = QByteArray::fromHex("3C029171");

    chooseCom1();
    STEP(press(form1->Button2, {infoBox(Identity)}));
    QCOMPARE(first.requests().count(identify), 1);

    present = {a, b};
    STEP(press(form1->Button2, {infoBox(Identity)}));
    QCOMPARE(first.requests().count(identify), 2);
    QCOMPARE(second.requests(), QList<QByteArray>{});
    form1->ComboBox1->showPopup();
    QCOMPARE(form1->ComboBox1->itemData(0, Qt::ToolTipRole).toString(),
             a.devicePath + " (FT232R USB UART, серийный номер A50285BI), закреплён; чтобы сменить "
                            "устройство, выберите порт заново");
    form1->ComboBox1->hidePopup();

    chooseCom1();
    STEP(press(form1->Button2, {infoBox(Identity)}));
    QCOMPARE(second.requests().count(identify), 1);
    QCOMPARE(first.requests().count(identify), 2);

    present = {a};
    const QList<QByteArray> secondBefore = second.requests();
    STEP(press(form1->Button2,
               {errorBox("Не удалось открыть порт COM1 (" + b.devicePath +
                         "): закреплённое за COM1 устройство " + b.devicePath +
                         " (FT232R USB UART, серийный номер A10K1234) не найдено. Подключите его снова или "
                         "выберите порт заново. Порты в системе: COM7 — " +
                         a.devicePath +
                         " (FT232R USB UART, серийный номер A50285BI). Другое устройство для COM1 задаётся "
                         "переменной окружения: ORMIS24_COM1=" +
                         a.devicePath + ".")}));
    QCOMPARE(second.requests(), secondBefore);
    QCOMPARE(first.requests().count(identify), 2);
}

QTEST_MAIN(tst_WindowLongDay)
#include "tst_window_long_day.moc"
