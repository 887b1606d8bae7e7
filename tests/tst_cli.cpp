/*
 * Runs the command-line program as a child process and checks what a caller can see of it. Most
 * tests follow one path: a SimulatorProcess gets its options and memory and is started, files are
 * put in a temporary folder, and runCli() runs the program there to its end. Then the exit status,
 * the streams, the folder, the device's request log and the chip's dump are compared, the dump
 * after stop(). Tests that signal or steer the program while it runs use startCli() with a
 * QProcess instead, and first wait for a sign that it has got far enough: a number of requests or
 * a prompt.
 */
#include "simulator/simulator_process.h"
#include "tests/support/cli_process.h"
#include "tests/support/operations_rig.h"
#include "tests/support/scoped_environment.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// ormis24-cli as a script or a bench runs it: a separate process with no display, against the
// simulated device on a pseudo-terminal. Each case checks the exit status, what it said, the frames
// on the line, the chip and the files.
class tst_Cli : public QObject {
    Q_OBJECT
private slots:
    void commands_data();
    void commands();
    void wholeOutput_data();
    void wholeOutput();
    void portNamedByAFile_data();
    void portNamedByAFile();
    void sameFramesAsTheWindow_data();
    void sameFramesAsTheWindow();
    void portHeldByAnotherProgram();
    void jsonOfACompare();
    void jsonOfABlankCheck_data();
    void jsonOfABlankCheck();
    void eraseFrames_data();
    void eraseFrames();
    void compareAll_data();
    void compareAll();
    void interrupted_data();
    void interrupted();
    void secondSignalDuringTheOrderlyStop_data();
    void secondSignalDuringTheOrderlyStop();
    void productionRun();
    void interruptedWhileWaitingForTheNextChip_data();
    void interruptedWhileWaitingForTheNextChip();
    void logLine_data();
    void logLine();
    void progressOnlyOnATerminal_data();
    void progressOnlyOnATerminal();
    void helpAndVersion();
    void portsTable();
};

namespace {

// As 11 is odd, 256 bytes in a row hold 256 different values, and two patterns whose seeds differ
// by less than 256 differ at every address. The content repeats after 256 bytes, so it cannot
// serve where the halves of a larger chip have to differ; noise() is for that.
QByteArray pattern(int size, int seed) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 11 + seed) & 0xFF);
    return bytes;
}

// Bytes that repeat nowhere within them.
QByteArray noise(int size, std::uint32_t seed) {
    QByteArray bytes(size, '\0');
    for (char &byte : bytes) {
        // One step of a linear congruential generator in 32-bit arithmetic that wraps. The same
        // seed gives the same bytes, so a row can generate its expected file a second time. The
        // byte is taken from bits 16 to 23, because the low bits of such a generator repeat
        // quickly: the lowest one merely alternates.
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return bytes;
}

// The last two bytes are the request's checksum, which eraseFrames() chops off before it compares.
const QByteArray Deselect = QByteArray::fromHex("3C1000000DB1");
// Markers for the columns of expected content, recognised by value. Unchanged stands for the row's
// own file or chip content, depending on the column. Missing says that data.bin must not exist,
// which an empty array could not tell apart from an empty file.
const QByteArray Unchanged("(unchanged)");
const QByteArray Missing("(missing)");

} // namespace

void tst_Cli::commands_data() {
    // The rows without a device are those that end with 2 or 4: the command line or the port is
    // wrong, so no programmer is needed to fail.
    QTest::addColumn<QStringList>("device"); // ormis24-sim options; none: no device at all
    QTest::addColumn<QByteArray>("chip");    // the chip's content at power-on
    QTest::addColumn<QByteArray>("file");    // data.bin before the run; empty: not there
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // in standard error
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::addColumn<QByteArray>("chipAfter"); // the simulator's dump; Unchanged: as at power-on

    // The two seeds give different bytes at every address, so content that was left alone cannot
    // pass for content that was copied.
    const QByteArray chip = pattern(256, 1);
    const QByteArray other = pattern(256, 2);
    const QStringList chip02{"--chip", "24:02"};
    const QStringList none;
    QTest::newRow("0: read") << chip02 << chip << other << QStringList{"read", "data.bin", "-c", "24:02"} << 0
                             << "" << chip << Unchanged;
    QTest::newRow("0: read into a new file")
        << chip02 << chip << QByteArray() << QStringList{"read", "data.bin", "-c", "24:02"} << 0 << "" << chip
        << Unchanged;
    QTest::newRow("0: write, read back")
        << chip02 << chip << other << QStringList{"write", "data.bin", "-c", "24:02"} << 0 << "" << other
        << other;
    QTest::newRow("0: write of a file longer than the chip")
        << chip02 << chip << pattern(300, 3) << QStringList{"write", "data.bin", "-c", "24:02"} << 0
        << "предупреждение: в файле 300 байт, в микросхеме 256; используются первые 256 байт."
        << pattern(300, 3) << pattern(300, 3).left(256);
    // Just the file's 100 bytes are compared; the chip's other 156 do not count as differences.
    QTest::newRow("0: compare") << chip02 << chip << chip.left(100)
                                << QStringList{"compare", "data.bin", "-c", "24:02"} << 0 << "" << Unchanged
                                << Unchanged;
    // Without -c the program works with a 24:64 of 8192 bytes, as the info rows of
    // wholeOutput_data() show. The 4096-byte chip gives its content again for the upper half, so
    // the saved file holds it twice. noise() is needed because pattern() repeats within 4096
    // bytes, which would make the halves of even a larger chip alike.
    QTest::newRow("0: chip smaller than selected")
        << QStringList{"--chip", "24:32"} << noise(4096, 5) << QByteArray() << QStringList{"read", "data.bin"}
        << 0
        << "предупреждение: верхняя половина прочитанного повторяет нижнюю; вероятно, микросхема меньше "
           "выбранной: 24:32 (4096 байт)."
        << noise(4096, 5) + noise(4096, 5) << Unchanged;
    const QByteArray erased(256, char(0xFF));
    // One byte at 0x23, sixteen from 0x80 and one at 0xFF make the 18 that the message counts.
    // pattern(16, 4) runs from 4 to 169 in steps of 11, so none of the sixteen happens to be 0xFF.
    QByteArray fewUsed = erased;
    fewUsed[0x23] = 0x5A;
    fewUsed.replace(0x80, 16, pattern(16, 4));
    fewUsed[0xFF] = 0x00;
    // A single cleared bit at the very last address: the check has to look through to the chip's
    // end to find it.
    QByteArray lastUsed = erased;
    lastUsed[0xFF] = char(0xFE);
    // blank takes no file, but data.bin is put in the folder all the same, to see that it is left
    // alone. The erase rows do likewise.
    QTest::newRow("0: blank, erased chip") << chip02 << erased << other << QStringList{"blank", "-c", "24:02"}
                                           << 0 << "" << Unchanged << Unchanged;
    QTest::newRow("0: erase of a programmed chip")
        << chip02 << chip << other << QStringList{"erase", "-c", "24:02"} << 0 << "" << Unchanged << erased;
    QTest::newRow("0: erase --no-verify")
        << chip02 << chip << other << QStringList{"erase", "--no-verify", "-c", "24:02"} << 0 << ""
        << Unchanged << erased;
    // pattern(256, 1) holds 0xFF at one address only, 0x00ba.
    QTest::newRow("1: blank, programmed chip")
        << chip02 << chip << other << QStringList{"blank", "-c", "24:02"} << 1
        << "микросхема не стёрта: по адресу 0x0000 байт 0x01, всего байт не 0xFF: 255. Сотрите её: "
           "ormis24-cli erase"
        << Unchanged << Unchanged;
    QTest::newRow("1: blank, a few bytes programmed")
        << chip02 << fewUsed << other << QStringList{"blank", "-c", "24:02"} << 1
        << "микросхема не стёрта: по адресу 0x0023 байт 0x5a, всего байт не 0xFF: 18." << Unchanged
        << Unchanged;
    QTest::newRow("1: blank, the last byte programmed")
        << chip02 << lastUsed << other << QStringList{"blank", "-c", "24:02"} << 1
        << "микросхема не стёрта: по адресу 0x00ff байт 0xfe, всего байт не 0xFF: 1." << Unchanged
        << Unchanged;
    // Request 36 reads the first block back: a select, 32 pages, a deselect and a select before it.
    QTest::newRow("1: erase, the read-back differs")
        << QStringList{"--chip", "24:02", "--flip", "36:5"} << chip << other
        << QStringList{"erase", "-c", "24:02"} << 1
        << "проверка после записи: Несовпадение по адресу 0x0005, ожидалось: 0xff, получено: 0xfe"
        << Unchanged << erased;
    QTest::newRow("1: compare finds a difference")
        << chip02 << chip << other << QStringList{"compare", "data.bin", "-c", "24:02"} << 1
        << QString::asprintf("Несовпадение по адресу 0x0000, ожидалось: 0x%02x, получено: 0x%02x",
                             std::uint8_t(other[0]), std::uint8_t(chip[0]))
        << Unchanged << Unchanged;
    // Request 1 is the select, and blocks of 32 follow, so request 5 reads the block at 96 and its
    // byte 7 is address 103, or 0x67. The flip falls in the first pass and the second reads the
    // byte as it is. As the two disagree, the old file has to stay.
    QTest::newRow("1: two reads disagree")
        << QStringList{"--chip", "24:02", "--flip", "5:7"} << chip << other
        << QStringList{"read", "data.bin", "-c", "24:02", "--twice"} << 1
        << "два чтения различаются по адресу 0x0067" << Unchanged << Unchanged;
    QTest::newRow("2: unknown command") << none << QByteArray() << other << QStringList{"format"} << 2
                                        << "неизвестная команда «format»" << Unchanged << Unchanged;
    QTest::newRow("2: unknown option") << none << QByteArray() << other << QStringList{"read", "x", "--fast"}
                                       << 2 << "неизвестный параметр «--fast»" << Unchanged << Unchanged;
    QTest::newRow("2: bad chip name")
        << none << QByteArray() << other << QStringList{"read", "data.bin", "-c", "24:1"} << 2
        << "неизвестная микросхема «24:1»" << Unchanged << Unchanged;
    QTest::newRow("2: FILE missing") << none << QByteArray() << other << QStringList{"compare"} << 2
                                     << "команде compare нужен ФАЙЛ" << Unchanged << Unchanged;
    QTest::newRow("2: FILE extra") << none << QByteArray() << other << QStringList{"info", "data.bin"} << 2
                                   << "лишний аргумент «data.bin»" << Unchanged << Unchanged;
    QTest::newRow("2: second FILE") << none << QByteArray() << other << QStringList{"read", "a.bin", "b.bin"}
                                    << 2 << "лишний аргумент «b.bin»" << Unchanged << Unchanged;
    // --chip takes the next word as its value, whatever it is. Here that word is the command
    // itself, so the message complains about a chip called read.
    QTest::newRow("2: --chip without its value")
        << none << QByteArray() << other << QStringList{"--chip", "read", "a.bin"} << 2
        << "неизвестная микросхема «read»: нужно СЕМЕЙСТВО:ОБЪЁМ" << Unchanged << Unchanged;
    QTest::newRow("2: FILE with blank") << none << QByteArray() << other << QStringList{"blank", "data.bin"}
                                        << 2 << "лишний аргумент «data.bin»" << Unchanged << Unchanged;
    QTest::newRow("2: --repeat with erase")
        << none << QByteArray() << other << QStringList{"erase", "--repeat"} << 2
        << "параметр --repeat не подходит к команде erase" << Unchanged << Unchanged;
    QTest::newRow("2: --no-verify with blank")
        << none << QByteArray() << other << QStringList{"blank", "--no-verify"} << 2
        << "параметр --no-verify не подходит к команде blank" << Unchanged << Unchanged;
    QTest::newRow("2: --twice with write")
        << none << QByteArray() << other << QStringList{"write", "data.bin", "--twice"} << 2
        << "параметр --twice не подходит к команде write" << Unchanged << Unchanged;
    QTest::newRow("3: file to compare missing")
        << chip02 << chip << QByteArray() << QStringList{"compare", "data.bin", "-c", "24:02"} << 3
        << "data.bin: Не могу открыть файл! (нет такого файла)" << Missing << Unchanged;
    // The second record adds up to 0x01 + 0x01 + 0x42 = 0x44, so its checksum would have to be
    // 0xBC, not 0xBD. The first record is correct and the chip still stays as it was: one bad
    // record keeps the whole file from being written.
    QTest::newRow("3: Intel HEX error")
        << chip02 << chip << QByteArray(":0100000041BE\r\n:0100010042BD\r\n")
        << QStringList{"write", "data.bin", "-c", "24:02", "-f", "hex"} << 3
        << "data.bin: Ошибка 3 в строке 2! (неверная контрольная сумма записи)" << Unchanged << Unchanged;
    // The address record some toolchains put first, which this reader refuses as it always has.
    QTest::newRow("3: Intel HEX with a type 04 record")
        << chip02 << chip << QByteArray(":020000040000FA\r\n:0100000041BE\r\n:00000001FF\r\n")
        << QStringList{"write", "data.bin", "-c", "24:02", "-f", "hex"} << 3
        << "data.bin: Ошибка 4 в строке 1! (тип записи не 00, 01 или 02; записи 04 и 05 уберите: srec_cat "
           "файл.hex -intel -o новый.hex -intel -address-length=2)"
        << Unchanged << Unchanged;
    // The path under test is not data.bin in this row, nor in the folder and device rows after it.
    // Missing then checks that no data.bin appeared either.
    QTest::newRow("3: nowhere to save")
        << chip02 << chip << QByteArray() << QStringList{"read", "no/such/folder.bin", "-c", "24:02"} << 3
        << "no/such/folder.bin: Не могу открыть файл! (нет такой папки)" << Missing << Unchanged;
    QTest::newRow("3: a folder to compare")
        << chip02 << chip << QByteArray() << QStringList{"compare", ".", "-c", "24:02"} << 3
        << ".: Не могу открыть файл! (это папка)" << Missing << Unchanged;
    QTest::newRow("3: a device to write")
        << chip02 << chip << QByteArray() << QStringList{"write", "/dev/null", "-c", "24:02"} << 3
        << "/dev/null: Не могу открыть файл! (это не обычный файл)" << Missing << Unchanged;
    QTest::newRow("3: read into a folder")
        << chip02 << chip << QByteArray() << QStringList{"read", ".", "-c", "24:02"} << 3
        << ".: Не могу открыть файл! (это папка)" << Missing << Unchanged;
    QTest::newRow("4: no such port")
        << none << QByteArray() << other << QStringList{"read", "data.bin", "-p", "/nonexistent/ormis-port"}
        << 4 << "Не удалось открыть порт /nonexistent/ormis-port: устройство не найдено" << Unchanged
        << Unchanged;
    // The path exists and can be opened, unlike the one in the row before, so it needs a message
    // of its own.
    QTest::newRow("4: not a serial port")
        << none << QByteArray() << other << QStringList{"read", "data.bin", "-p", "/dev/null"} << 4
        << "Не удалось открыть порт /dev/null: это не последовательный порт" << Unchanged << Unchanged;
    QTest::newRow("5: silent device")
        << QStringList{"--chip", "24:02", "--silent"} << chip << other
        << QStringList{"write", "data.bin", "-c", "24:02"} << 5
        << "Нет связи с программатором. Проверьте интерфейсный кабель и питание." << Unchanged << Unchanged;
    // The device goes away part of the way through. The blocks already read must not be left
    // behind as a file that looks complete.
    QTest::newRow("5: hang-up in a read leaves no file")
        << QStringList{"--chip", "24:02", "--hangup-after", "4"} << chip << QByteArray()
        << QStringList{"read", "data.bin", "-c", "24:02"} << 5 << "Нет связи с программатором" << Missing
        << Unchanged;
    QTest::newRow("6: empty socket") << QStringList{"--empty"} << QByteArray() << other
                                     << QStringList{"read", "data.bin"} << 6
                                     << "Панель пуста, либо тип микросхемы не соответствует выбранному."
                                     << Unchanged << QByteArray();
    QTest::newRow("6: blank, empty socket")
        << QStringList{"--empty"} << QByteArray() << other << QStringList{"blank"} << 6
        << "Панель пуста, либо тип микросхемы не соответствует выбранному." << Unchanged << QByteArray();
    QTest::newRow("6: erase, empty socket")
        << QStringList{"--empty"} << QByteArray() << other << QStringList{"erase"} << 6
        << "Панель пуста, либо тип микросхемы не соответствует выбранному." << Unchanged << QByteArray();
    // Two pages of 8 bytes go through before the third is refused, so the chip ends up with 16
    // bytes of the file followed by its old content.
    QTest::newRow("7: write error") << QStringList{"--chip", "24:02", "--write-error-at", "3"} << chip
                                    << other << QStringList{"write", "data.bin", "-c", "24:02"} << 7
                                    << "Ошибка записи!" << Unchanged << other.left(16) + chip.mid(16);
    // This chip holds 128 bytes, hence left(128). The argument spells the family in lower case,
    // which -c takes as well.
    QTest::newRow("7: write-protected 93S")
        << QStringList{"--chip", "93S:46", "--protected"} << chip.left(128) << other.left(128)
        << QStringList{"write", "data.bin", "-c", "93s:46"} << 7 << "Микросхема защищена от записи!"
        << Unchanged << Unchanged;
    QTest::newRow("7: erase of a write-protected 93S")
        << QStringList{"--chip", "93S:46", "--protected"} << chip.left(128) << other.left(128)
        << QStringList{"erase", "-c", "93s:46"} << 7 << "Микросхема защищена от записи!" << Unchanged
        << Unchanged;
}

void tst_Cli::commands() {
    QFETCH(QStringList, device);
    QFETCH(QByteArray, chip);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QByteArray, chipAfter);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("data.bin");
    if (!file.isEmpty())
        QVERIFY(writeFile(path, file));
    // Stays empty for rows that run with no device. Where there is one, it lives to the end of the
    // test, so its log and dump can be read after the program has ended.
    std::optional<SimulatorProcess> simulator;
    if (!device.isEmpty()) {
        // The memory is set before the start, as the chip's content at power-on. Rows with an
        // empty socket have no content to set.
        simulator.emplace(device);
        if (!chip.isEmpty())
            simulator->setMemory(chip);
        QVERIFY2(simulator->start(), qPrintable(simulator->errorString()));
    }

    const CliRun run = runCli(arguments, dir.path());

    QCOMPARE(run.exitCode, exitCode);
    // A row with an empty said demands silence on standard error. Otherwise the text must begin
    // with the program's name and hold said somewhere in it, so a row may give just the part of a
    // message that matters to it.
    const QString err = QString::fromLocal8Bit(run.err);
    if (said.isEmpty())
        QVERIFY2(err.isEmpty(), qPrintable(err));
    else
        QVERIFY2(err.startsWith("ormis24-cli: ") && err.contains(said), qPrintable(err));
    QVERIFY2(!err.contains('\r'), "a progress line on a pipe"); // stderr is no terminal here
    // A file that is not there reads as empty here, so this check alone would take a missing file
    // for an empty one. The check of existence after it tells them apart.
    QCOMPARE(readFile(path), fileAfter == Unchanged ? file : fileAfter == Missing ? QByteArray() : fileAfter);
    QCOMPARE(QFileInfo::exists(path), fileAfter == Unchanged ? !file.isEmpty() : fileAfter != Missing);
    // Nothing is left behind: no temporary file, no partial output.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QFileInfo::exists(path) ? QStringList{"data.bin"} : QStringList{});
    if (simulator) {
        // The device is stopped first, so that neither its dump nor its log can change while they
        // are compared.
        simulator->stop();
        QCOMPARE(simulator->chipDump(), chipAfter == Unchanged ? chip : chipAfter);
        // Every operation that reached the device ended by releasing it.
        const QList<QByteArray> requests = simulator->requests();
        // A run that failed before it sent a request has no last one to look at, and after a
        // hang-up a closing request can no longer arrive. Both cases are left out.
        if (!requests.isEmpty() && !device.contains("--hangup-after"))
            QVERIFY(requests.last() == Deselect || requests.last() == QByteArray::fromHex("3C01D170"));
    }
}

void tst_Cli::wholeOutput_data() {
    QTest::addColumn<QStringList>("device"); // ormis24-sim options
    QTest::addColumn<QByteArray>("chip");    // the chip's content at power-on
    QTest::addColumn<QByteArray>("file");    // data.bin before the run; empty: not there
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Every byte of each; {pty} stands for the device, S for the seconds of --json.
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err");
    // bench.log's lines after their time, S for the seconds a chip of a write took; none: no log
    QTest::addColumn<QStringList>("log");

    const QByteArray chip = pattern(256, 1);
    const QByteArray other = pattern(256, 2);
    const QStringList chip02{"--chip", "24:02"};
    // Expected hashes are computed from the bytes and not written out, so a changed pattern()
    // needs no new digits in the rows.
    const auto sha = [](const QByteArray &bytes) {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    };
    // The serial number has blanks and lower case here, but stands as 001A2B3C in --json and in
    // the log.
    const QByteArray identity = "Ормис-24\nВерсия: 1.a\nСерийный номер: 00 1a 2b 3c\n";
    const QString noAnswer =
        "ormis24-cli: Нет связи с программатором. Проверьте интерфейсный кабель и питание. "
        "Открыт порт COM1 ({pty}); если программатор подключён к другому порту, укажите "
        "его в -p.\n";
    const QString notErased = "ormis24-cli: микросхема не стёрта: по адресу 0x0000 байт 0x01, всего байт не "
                              "0xFF: 255. Сотрите её: ormis24-cli erase\n";
    QTest::newRow("write") << chip02 << chip << other << QStringList{"write", "data.bin", "-c", "24:02"} << 0
                           << QByteArray("OK!\n") << "" << QStringList();
    QTest::newRow("write -q") << chip02 << chip << other
                              << QStringList{"write", "data.bin", "-c", "24:02", "-q"} << 0 << QByteArray()
                              << "" << QStringList();
    // The keys stand in alphabetical order, the order in which QJsonObject keeps them. The text
    // can be compared byte for byte because of that, and a new key has to be put in its place by
    // the alphabet.
    QTest::newRow("write --json --log")
        << chip02 << chip << other
        << QStringList{"write", "data.bin", "-c", "24:02", "--json", "--log", "bench.log"} << 0
        << "{\"bytes\":256,\"chip\":\"24:02\",\"command\":\"write\",\"device\":\"{pty}\",\"exit\":0,\"file\":"
           "\"data.bin\",\"port\":\"COM1\",\"result\":\"done\",\"seconds\":S,\"sha256\":\"" +
               sha(other) + "\"}\n"
        << ""
        << QStringList{"write\t001A2B3C\tCOM1 ({pty})\t24:02\tdata.bin\t" + sha(other) + "\tdone\tseconds=S"};
    QTest::newRow("info") << chip02 << chip << QByteArray() << QStringList{"info"} << 0 << identity << ""
                          << QStringList();
    // The identity is what info is for: -q silences the rest, not that.
    QTest::newRow("info -q") << chip02 << chip << QByteArray() << QStringList{"info", "-q"} << 0 << identity
                             << "" << QStringList();
    QTest::newRow("info --json --log")
        << chip02 << chip << QByteArray() << QStringList{"info", "--json", "--log", "bench.log"} << 0
        << QByteArray(
               "{\"chip\":\"24:64\",\"command\":\"info\",\"device\":\"{pty}\",\"exit\":0,\"port\":\"COM1\","
               "\"result\":\"done\",\"seconds\":S,\"serial\":\"001A2B3C\",\"version\":\"1.a\"}\n")
        << "" << QStringList{"info\t001A2B3C\tCOM1 ({pty})\t24:64\t-\t-\tdone"};
    // Without the programmer's answer the log has no serial number, but still names the file.
    QTest::newRow("5: read --log, the programmer silent")
        << (QStringList(chip02) << "--silent") << chip << QByteArray()
        << QStringList{"read", "data.bin", "-c", "24:02", "--log", "bench.log"} << 5 << QByteArray()
        << noAnswer << QStringList{"read\t-\tCOM1 ({pty})\t24:02\tdata.bin\t-\tno-connection"};
    // bytes and sha256 are there although the programmer never answered, as they describe the file
    // to be written. The silent read in the row before has no bytes to describe, so its log line
    // has a dash for the hash.
    QTest::newRow("5: write --json, the programmer silent")
        << (QStringList(chip02) << "--silent") << chip << other
        << QStringList{"write", "data.bin", "-c", "24:02", "--json"} << 5
        << "{\"bytes\":256,\"chip\":\"24:02\",\"command\":\"write\",\"device\":\"{pty}\",\"exit\":5,\"file\":"
           "\"data.bin\",\"port\":\"COM1\",\"result\":\"no-connection\",\"seconds\":S,\"sha256\":\"" +
               sha(other) + "\"}\n"
        << noAnswer << QStringList();
    QTest::newRow("read - on standard output")
        << chip02 << chip << QByteArray() << QStringList{"read", "-", "-c", "24:02"} << 0 << chip << ""
        << QStringList();
    // Byte 103 of the chip is 103 * 11 + 1 = 1134, whose low byte is 110. The first pass, with its
    // bit flipped, gave 111 and is reported as expected; the second gave 110 and is reported as
    // found.
    QTest::newRow("1: read --twice --json, the reads disagree")
        << (QStringList(chip02) << "--flip"
                                << "5:7")
        << chip << QByteArray() << QStringList{"read", "--twice", "data.bin", "-c", "24:02", "--json"} << 1
        << QByteArray(
               "{\"chip\":\"24:02\",\"command\":\"read\",\"device\":\"{pty}\",\"difference\":{\"address\":"
               "103,\"expected\":111,\"found\":110},\"exit\":1,\"file\":\"data.bin\",\"port\":\"COM1\","
               "\"result\":\"mismatch\",\"seconds\":S}\n")
        << "ormis24-cli: два чтения различаются по адресу 0x0067: 0x6f и 0x6e. Проверьте, как микросхема "
           "держится в панели, и прочитайте снова.\n"
        << QStringList();
    // -q takes away the OK! of a good run, but a failure is still told on standard error.
    QTest::newRow("1: blank -q, a programmed chip")
        << chip02 << chip << QByteArray() << QStringList{"blank", "-c", "24:02", "-q"} << 1 << QByteArray()
        << notErased << QStringList();
    // In bytes and sha256 an erase appears as what it leaves on the chip, 256 bytes of 0xFF. Its
    // log line has a dash for the file and, unlike that of a write, no seconds field.
    QTest::newRow("erase --json --log")
        << chip02 << chip << QByteArray()
        << QStringList{"erase", "-c", "24:02", "--json", "--log", "bench.log"} << 0
        << "{\"bytes\":256,\"chip\":\"24:02\",\"command\":\"erase\",\"device\":\"{pty}\",\"exit\":0,\"port\":"
           "\"COM1\",\"result\":\"done\",\"seconds\":S,\"sha256\":\"" +
               sha(QByteArray(256, char(0xFF))) + "\"}\n"
        << ""
        << QStringList{"erase\t001A2B3C\tCOM1 ({pty})\t24:02\t-\t" + sha(QByteArray(256, char(0xFF))) +
                       "\tdone"};
    QTest::newRow("3: write --json, the file missing")
        << chip02 << chip << QByteArray() << QStringList{"write", "data.bin", "-c", "24:02", "--json"} << 3
        << QByteArray("{\"chip\":\"24:02\",\"command\":\"write\",\"device\":\"{pty}\",\"exit\":3,\"file\":"
                      "\"data.bin\",\"port\":\"COM1\",\"result\":\"file-failed\",\"seconds\":S}\n")
        << "ormis24-cli: data.bin: Не могу открыть файл! (нет такого файла)\n"
        << QStringList();
    // The log line carries the serial number, so the programmer had answered in this run even
    // though the file could not be made.
    QTest::newRow("3: read --json --log, nowhere to save")
        << chip02 << chip << QByteArray()
        << QStringList{"read", "no/such/x.bin", "-c", "24:02", "--json", "--log", "bench.log"} << 3
        << QByteArray("{\"chip\":\"24:02\",\"command\":\"read\",\"device\":\"{pty}\",\"exit\":3,\"file\":"
                      "\"no/such/x.bin\",\"port\":\"COM1\",\"result\":\"file-failed\",\"seconds\":S}\n")
        << "ormis24-cli: no/such/x.bin: Не могу открыть файл! (нет такой папки)\n"
        << QStringList{"read\t001A2B3C\tCOM1 ({pty})\t24:02\tno/such/x.bin\t-\tfile-failed"};
    // The operation needs no file, so the exit status of 3 comes from the log alone. The JSON is
    // still printed, but without the result, serial and version that a good info run gives.
    QTest::newRow("3: info --json, a log that cannot be appended to")
        << chip02 << chip << QByteArray() << QStringList{"info", "--json", "--log", "no/such/bench.log"} << 3
        << QByteArray("{\"chip\":\"24:64\",\"command\":\"info\",\"device\":\"{pty}\",\"exit\":3,\"port\":"
                      "\"COM1\",\"seconds\":S}\n")
        << "ormis24-cli: не могу дописать журнал no/such/bench.log. Проверьте путь и права.\n"
        << QStringList();
}

// What one programmer's run says, byte for byte: standard output, standard error and the log.
void tst_Cli::wholeOutput() {
    QFETCH(QStringList, device);
    QFETCH(QByteArray, chip);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);
    QFETCH(QStringList, log);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!file.isEmpty())
        QVERIFY(writeFile(dir.filePath("data.bin"), file));
    SimulatorProcess simulator(device);
    simulator.setMemory(chip);
    QVERIFY2(simulator.start(), qPrintable(simulator.errorString()));
    // The path is known only once the simulator runs and may change from run to run, so the rows
    // write {pty} and it is filled in below.
    const QByteArray pty = simulator.slavePath().toUtf8();

    const CliRun run = runCli(arguments, dir.path());

    QCOMPARE(run.exitCode, exitCode);
    // Byte for byte: Latin-1 keeps every byte as it is.
    const QString said = QString::fromLatin1(run.out).replace(
        QRegularExpression(QStringLiteral("\"seconds\":[0-9.e-]+")), QStringLiteral("\"seconds\":S"));
    QCOMPARE(said.toLatin1(), QByteArray(out).replace("{pty}", pty));
    QCOMPARE(QString::fromLocal8Bit(run.err), QString(err).replace("{pty}", pty));
    QStringList logged;
    // section() from field 1 on drops the first field, the time of the line. Seconds are replaced
    // only if they end the line and have exactly three decimals, so another format shows as a
    // difference. Without a bench.log the list stays empty, which is what the rows without a log
    // line expect.
    for (const QString &line : linesOf(readFile(dir.filePath("bench.log"))))
        logged << line.section(QLatin1Char('\t'), 1)
                      .replace(QRegularExpression(QStringLiteral("\tseconds=[0-9]+\\.[0-9]{3}$")),
                               QStringLiteral("\tseconds=S"));
    // replaceInStrings() changes log in place and returns it, so the row's text is filled in as it
    // is compared.
    QCOMPARE(logged, log.replaceInStrings("{pty}", pty));
}

void tst_Cli::portNamedByAFile_data() {
    QTest::addColumn<QStringList>("device"); // ormis24-sim options; none: no device at all
    QTest::addColumn<QString>("link");       // where the link com1 in the folder leads; "pty": the device
    QTest::addColumn<QString>("com1");       // ORMIS24_COM1; "link": the link com1
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // all of standard error; {pty} and {dir} stand for the paths

    const QStringList answering{"--chip", "24:02"};
    const QStringList silent{"--chip", "24:02", "--silent"};
    // COM1 itself leads nowhere: were com1 taken for COM1, the run would end at once with exit 4.
    const QString nowhere = "/nonexistent/ormis-com1";
    const QString noAnswer =
        "ormis24-cli: Нет связи с программатором. Проверьте интерфейсный кабель и питание. "
        "Открыт порт %1; если программатор подключён к другому порту, укажите его в -p.\n";
    QTest::newRow("a link com1 in the folder")
        << answering << "pty" << nowhere << QStringList{"-p", "com1", "info"} << 0 << "";
    QTest::newRow("a link COM1 in the folder")
        << answering << "pty" << nowhere << QStringList{"info", "--port", "COM1"} << 0 << "";
    QTest::newRow("a link ./com1") << answering << "pty" << nowhere << QStringList{"-p", "./com1", "info"}
                                   << 0 << "";
    QTest::newRow("no answer through the link com1")
        << silent << "pty" << nowhere << QStringList{"-p", "com1", "info"} << 5
        << noAnswer.arg("com1 ({pty})");
    // Here the name goes two steps: COM1 through the variable to the link, and the link to the
    // device. The message has to give both paths, as either could be the wrong one.
    QTest::newRow("no answer on COM1 mapped to the link")
        << silent << "pty"
        << "link" << QStringList{"info"} << 5 << noAnswer.arg("COM1 ({dir}/com1 → {pty})");
    QTest::newRow("no answer on the device itself")
        << silent << "" << nowhere << QStringList{"-p", "{pty}", "info"} << 5 << noAnswer.arg("{pty}");
    // Were com1 taken for COM1, it would lead to /dev/null and be refused as no serial port. The
    // dangling link has to be reported as a device not found, so the two readings of the name give
    // different messages.
    QTest::newRow("a link com1 that leads nowhere")
        << QStringList{} << "/nonexistent/ormis-port"
        << "/dev/null" << QStringList{"-p", "com1", "info"} << 4
        << "ormis24-cli: Не удалось открыть порт com1: устройство не найдено. Проверьте, что программатор "
           "подключён, и выберите другой порт.";
}

// A port named on the command line means the file of that name when there is one, as the
// simulator's --link makes it: "com1" is COM1 only where no file com1 is.
void tst_Cli::portNamedByAFile() {
    QFETCH(QStringList, device);
    QFETCH(QString, link);
    QFETCH(QString, com1);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::optional<SimulatorProcess> simulator;
    QString pty;
    // The second argument moves the simulator's own mapping away from COM1, which the test sets by
    // itself further down.
    if (!device.isEmpty()) {
        // The simulator's own mapping goes to a COM number no row opens.
        simulator.emplace(device, 9);
        QVERIFY2(simulator->start(), qPrintable(simulator->errorString()));
        pty = simulator->slavePath();
    }
    // The link gets the spelling that the row uses on its command line, since file names may
    // differ by case alone.
    const QString linkName = arguments.contains("COM1") ? "COM1" : "com1";
    // A symbolic link may point to a path that does not exist, which the last row relies on. An
    // empty link column makes none.
    if (!link.isEmpty())
        QVERIFY(QFile::link(link == "pty" ? pty : link, dir.filePath(linkName)));
    // The variable is set in this process for the child to take over, so it has to be in place
    // before runCli() and stay there until the program has ended.
    const ScopedEnvironment variable("ORMIS24_COM1",
                                     (com1 == "link" ? dir.filePath("com1") : com1).toLocal8Bit());
    const auto expand = [&](QString text) { return text.replace("{pty}", pty).replace("{dir}", dir.path()); };
    for (QString &argument : arguments)
        argument = expand(argument);

    const CliRun run = runCli(arguments, dir.path());

    QCOMPARE(run.exitCode, exitCode);
    const QString err = QString::fromLocal8Bit(run.err);
    // For exit status 4 the row gives the beginning of the message, and more may follow it. The
    // other rows give standard error in full, and an empty text means that nothing was said.
    if (exitCode == 4)
        QVERIFY2(err.startsWith(expand(said)), qPrintable(err));
    else
        QCOMPARE(err, expand(said));
    // value(0) gives an empty array when the device got no request, so that case ends as an
    // ordinary mismatch instead of an access past the list.
    if (simulator) {
        // Whatever answered or not, it was this device that was asked.
        QCOMPARE(simulator->requests().value(0), QByteArray::fromHex("3C029171"));
        if (exitCode == 0)
            QVERIFY2(run.out.contains("Серийный номер: 00 1a 2b 3c"), run.out.constData());
    }
}

void tst_Cli::sameFramesAsTheWindow_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("read") << "read";
    QTest::newRow("write") << "write";
    QTest::newRow("compare") << "compare";
    QTest::newRow("blank") << "blank";
}

// The command line drives the very same operations: what it sends is what the window sends for the
// same chip and file (write then compare for a write, which reads back what it wrote; a read for a
// blank check).
void tst_Cli::sameFramesAsTheWindow() {
    QFETCH(QString, command);
    // The file is shorter than the 512-byte chip and ends inside a block, 300 being 9 * 32 + 12,
    // so the frames also show how both programs treat a short file. The seeds differ, which is why
    // the compare finds a mismatch.
    const QByteArray chip = pattern(512, 7);
    const QByteArray file = pattern(300, 8);

    OperationsRig rig({"--chip", "93C:66"});
    QVERIFY(rig.start(chip));
    // This has to pick the same chip as the 93C:66 named to both simulators and to the command
    // line, or the frames could not agree.
    rig.selectChip(2, 2);
    QCOMPARE(rig.load(file).kind, ChoiceKind::Loaded);
    if (command == "read" || command == "blank") {
        rig.panel.replaceAnswers = {true};
        QCOMPARE(rig.read(rig.file("data.bin")).outcome, OperationOutcome::Done);
    } else if (command == "write") {
        QCOMPARE(rig.ops.WriteChip(rig.chip, rig.memory).outcome, OperationOutcome::Done);
        QCOMPARE(rig.ops.CompareChip(rig.chip, rig.memory).outcome, OperationOutcome::Done);
    } else {
        QCOMPARE(rig.ops.CompareChip(rig.chip, rig.memory).outcome, OperationOutcome::Mismatch);
    }
    // The window's requests are copied and its device is stopped before the second simulator
    // starts. Each log then holds the requests of one program.
    const QList<QByteArray> window = rig.device.requests();
    rig.device.stop();

    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("data.bin"), file));
    SimulatorProcess device({"--chip", "93C:66"});
    device.setMemory(chip);
    QVERIFY(device.start());
    const CliRun run = runCli(command == "blank" ? QStringList{command, "--chip", "93C:66"}
                                                 : QStringList{command, "data.bin", "--chip", "93C:66"},
                              dir.path());
    // compare ends with 1 because the contents differ and blank because the chip is programmed.
    // Those are findings and not failures of the transfer, so the frames are complete in these
    // cases too.
    QCOMPARE(run.exitCode, command == "compare" || command == "blank" ? 1 : 0);
    QCOMPARE(device.requests(), window);
}

// Several programmers on several ports, one process each: a port already taken is refused at once,
// and nothing reaches the device through it.
void tst_Cli::portHeldByAnotherProgram() {
    SimulatorProcess device({"--chip", "24:02"});
    QVERIFY(device.start());
    // This test opens the port itself and so plays the other program: the port is held by one
    // process and asked for by another.
    SerialPortLayer holder;
    holder.SetPortName(device.slavePath());
    QVERIFY(holder.SetOpen(true));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("data.bin"), pattern(256, 4)));
    const CliRun run = runCli({"write", "data.bin", "-c", "24:02", "-p", device.slavePath()}, dir.path());
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(QString::fromLocal8Bit(run.err).contains("порт занят другой программой"), run.err.constData());
    // Waiting could not prove that the device got nothing. Instead a known request is sent once
    // the program has ended: anything the program had put on the line would stand before it in the
    // log.
    QVERIFY(holder.SetOpen(false));
    // The holder's own marker is the first thing the device ever got.
    QVERIFY(holder.SetOpen(true));
    const QByteArray marker = QByteArray::fromHex("3C029171");
    const WakeUp wake;
    holder.PutBlock(reinterpret_cast<const std::uint8_t *>(marker.constData()),
                    static_cast<std::uint16_t>(marker.size()), wake);
    // The device reads the line in a process of its own, so the request may take a moment to show
    // in its log.
    QTRY_VERIFY(!device.requests().isEmpty());
    QCOMPARE(device.requests(), QList<QByteArray>{marker});
}

void tst_Cli::jsonOfACompare() {
    const QByteArray chip = pattern(256, 1);
    // With 200 bytes in the file and 256 on the chip, bytes and sha256 show whether they describe
    // the file or the chip. Inverting a byte makes sure that it differs.
    QByteArray file = chip.left(200);
    file[150] = char(~file[150]);
    SimulatorProcess device({"--chip", "24:02"});
    device.setMemory(chip);
    QVERIFY(device.start());
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("image.bin"), file));
    const CliRun run = runCli({"compare", "image.bin", "-c", "24:02", "--json"}, dir.path());
    QCOMPARE(run.exitCode, 1);
    // A failed parse would give an empty object and a row of puzzling mismatches, so the error is
    // checked ahead of the fields. Text left over after the JSON counts as an error as well.
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(run.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(json["command"].toString(), QStringLiteral("compare"));
    QCOMPARE(json["port"].toString(), QStringLiteral("COM1"));
    QCOMPARE(json["device"].toString(), device.slavePath());
    QCOMPARE(json["chip"].toString(), QStringLiteral("24:02"));
    QCOMPARE(json["file"].toString(), QStringLiteral("image.bin"));
    QCOMPARE(json["bytes"].toInt(), 200);
    QCOMPARE(json["sha256"].toString(),
             QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(json["result"].toString(), QStringLiteral("mismatch"));
    QCOMPARE(json["exit"].toInt(), 1);
    const QJsonObject difference = json["difference"].toObject();
    QCOMPARE(difference["address"].toInt(), 150);
    QCOMPARE(difference["expected"].toInt(), int(std::uint8_t(file[150])));
    QCOMPARE(difference["found"].toInt(), int(std::uint8_t(chip[150])));
    QVERIFY(json["seconds"].toDouble() > 0);
    // The checks above cover eleven keys, so a key added to the output fails here until a check is
    // written for it.
    QCOMPARE(json.size(), 11);
}

void tst_Cli::jsonOfABlankCheck_data() {
    QTest::addColumn<QByteArray>("chip");
    QTest::addColumn<int>("first"); // the first address that is not 0xFF; -1: none
    QTest::addColumn<int>("count"); // how many are not

    const QByteArray erased(256, char(0xFF));
    QByteArray used = erased;
    // Two neighbours and one byte far off: the count has to be of bytes, 3, and not of programmed
    // stretches, which would be 2.
    used[0x41] = 0x10;
    used[0x42] = 0x20;
    used[0xF0] = char(0xFE);
    QTest::newRow("erased") << erased << -1 << 0;
    QTest::newRow("three bytes programmed") << used << 0x41 << 3;
}

// blank --json: the chip's bytes and their hash as a read gives them, and where the chip is not
// erased, the first byte that is not 0xFF as a difference from 0xFF, and how many there are.
void tst_Cli::jsonOfABlankCheck() {
    QFETCH(QByteArray, chip);
    QFETCH(int, first);
    QFETCH(int, count);
    SimulatorProcess device({"--chip", "24:02"});
    device.setMemory(chip);
    QVERIFY(device.start());
    QTemporaryDir dir;
    const CliRun run = runCli({"blank", "-c", "24:02", "--json"}, dir.path());
    // first is -1 for the erased chip, and the sign alone decides which exit status, result and
    // number of keys are expected.
    QCOMPARE(run.exitCode, first < 0 ? 0 : 1);
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(run.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(json["command"].toString(), QStringLiteral("blank"));
    QCOMPARE(json["port"].toString(), QStringLiteral("COM1"));
    QCOMPARE(json["device"].toString(), device.slavePath());
    QCOMPARE(json["chip"].toString(), QStringLiteral("24:02"));
    QCOMPARE(json["bytes"].toInt(), 256);
    QCOMPARE(json["sha256"].toString(),
             QString::fromLatin1(QCryptographicHash::hash(chip, QCryptographicHash::Sha256).toHex()));
    QCOMPARE(json["exit"].toInt(), first < 0 ? 0 : 1);
    QVERIFY(json["seconds"].toDouble() > 0);
    if (first < 0) {
        QCOMPARE(json["result"].toString(), QStringLiteral("done"));
        // The erased chip's object has the nine keys checked so far. A programmed chip adds
        // difference and difference_count, which makes the eleven counted at the end.
        QCOMPARE(json.size(), 9);
        return;
    }
    QCOMPARE(json["result"].toString(), QStringLiteral("mismatch"));
    const QJsonObject difference = json["difference"].toObject();
    QCOMPARE(difference["address"].toInt(), first);
    QCOMPARE(difference["expected"].toInt(), 0xFF);
    QCOMPARE(difference["found"].toInt(), int(std::uint8_t(chip[first])));
    QCOMPARE(json["difference_count"].toInt(), count);
    QCOMPARE(json.size(), 11);
}

void tst_Cli::eraseFrames_data() {
    QTest::addColumn<bool>("verify");
    QTest::newRow("written, then read back") << true;
    QTest::newRow("--no-verify: written only") << false;
}

// An erase writes the chip's pages full of 0xFF, page by page, then reads the whole chip back as a
// write does, and the chip is erased.
void tst_Cli::eraseFrames() {
    QFETCH(bool, verify);
    // The chip has 128 bytes, which make 16 pages of 8 or 4 blocks of 32, few enough to spell out
    // the whole exchange.
    SimulatorProcess device({"--chip", "24:01"});
    device.setMemory(pattern(128, 5));
    QVERIFY(device.start());
    QTemporaryDir dir;
    QStringList arguments{"erase", "-c", "24:01"};
    if (!verify)
        arguments << "--no-verify";
    const CliRun run = runCli(arguments, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("OK!\n"));
    QCOMPARE(run.err, QByteArray());

    // Without their checksums, which the device has checked: it logs valid requests only.
    const QByteArray select = QByteArray::fromHex("3C100100");
    QList<QByteArray> expected{select};
    // A page write is a fixed beginning, the address, the count of 8 and the data. With the select
    // before them and the deselect after, the 16 pages make 18 requests. The read-back adds a
    // select, 4 block reads and a deselect, 24 in all.
    for (int page = 0; page < 128; page += 8)
        expected << QByteArray::fromHex("3C21A000") + char(page) + char(8) + QByteArray(8, char(0xFF));
    expected << Deselect.chopped(2);
    if (verify) {
        expected << select;
        for (int block = 0; block < 128; block += 32)
            expected << QByteArray::fromHex("3C20A000") + char(block) + char(32);
        expected << Deselect.chopped(2);
    }
    // The program has ended, but the device may still be taking its last request off the line. The
    // number of requests is waited for before their content is compared.
    QTRY_COMPARE(device.requests().size(), expected.size());
    QList<QByteArray> sent = device.requests();
    for (QByteArray &request : sent)
        request.chop(2);
    QCOMPARE(sent, expected);
    device.stop();
    QCOMPARE(device.chipDump(), QByteArray(128, char(0xFF)));
}

void tst_Cli::compareAll_data() {
    QTest::addColumn<QList<int>>("differing"); // where the file differs from the chip
    QList<int> spread;
    // The addresses run from 3 to 243 in steps of 10, five more than the list may hold. The list
    // has to end with the twentieth, 193, while the count still says 25.
    for (int i = 0; i < 25; ++i)
        spread << i * 10 + 3;
    QTest::newRow("identical") << QList<int>{};
    // 5 lies in the first block and 255 is the chip's last byte, so a compare that stopped at a
    // difference or short of the end would give another count.
    QTest::newRow("3 differing bytes, the last in the last block") << QList<int>{5, 100, 255};
    QTest::newRow("25 differing bytes, the first 20 listed") << spread;
}

// compare --all goes through the whole file: every differing byte is counted and the first 20
// are listed on standard output and in --json; the first one is told on standard error, as
// without --all.
void tst_Cli::compareAll() {
    QFETCH(QList<int>, differing);
    const QByteArray chip = pattern(256, 1);
    QByteArray file = chip;
    for (const int address : differing)
        file[address] = char(~file[address]);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("image.bin"), file));

    // The text and the JSON are built from the same addresses, so they cannot come to expect
    // different things. mid(0, 20) gives the whole list when it is shorter than 20.
    QString listed;
    QJsonArray listedJson;
    for (const int address : differing.mid(0, 20)) {
        const int expected = std::uint8_t(file[address]);
        const int found = std::uint8_t(chip[address]);
        listed += QString::asprintf("0x%04x: ожидалось 0x%02x, получено 0x%02x\n", address, expected, found);
        listedJson.append(QJsonObject{{"address", address}, {"expected", expected}, {"found", found}});
    }
    const QString said =
        differing.isEmpty()
            ? QString()
            : QString::asprintf(
                  "ormis24-cli: Несовпадение по адресу 0x%04x, ожидалось: 0x%02x, получено: 0x%02x\n",
                  differing[0], std::uint8_t(file[differing[0]]), std::uint8_t(chip[differing[0]]));

    // --json may change what is printed but not what is sent or told on standard error, so both
    // forms go through the same checks first. Each gets a device of its own, whose log starts
    // empty.
    for (const bool json : {false, true}) {
        SimulatorProcess device({"--chip", "24:02"});
        device.setMemory(chip);
        QVERIFY(device.start());
        QStringList arguments{"compare", "--all", "image.bin", "-c", "24:02"};
        if (json)
            arguments << "--json";
        const CliRun run = runCli(arguments, dir.path());
        QCOMPARE(run.exitCode, differing.isEmpty() ? 0 : 1);
        QCOMPARE(QString::fromLocal8Bit(run.err), said);
        // Every block of the file was read, whatever the first one held.
        const QList<QByteArray> sent = device.requests();
        // A select, 256 / 32 = 8 block reads and a deselect.
        QCOMPARE(sent.size(), 10);
        // Entry 0 is the select, so the block at 32 * n is entry n + 1. left(6) keeps the fixed
        // beginning, the address and the count of 32, and leaves out the checksum.
        for (int block = 0; block < 8; ++block)
            QCOMPARE(sent[1 + block].left(6), QByteArray::fromHex("3C20A000") + char(block * 32) + '\x20');
        QCOMPARE(sent.last(), Deselect);
        if (!json) {
            QCOMPARE(QString::fromLocal8Bit(run.out),
                     differing.isEmpty()
                         ? QStringLiteral("OK!\n")
                         : listed + QStringLiteral("различающихся байт: %1\n").arg(differing.size()));
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(object["exit"].toInt(), differing.isEmpty() ? 0 : 1);
        QCOMPARE(object["result"].toString(),
                 differing.isEmpty() ? QStringLiteral("done") : QStringLiteral("mismatch"));
        QCOMPARE(object["bytes"].toInt(), 256);
        // An identical chip has neither key in its object, so a reader of the JSON must not count
        // on a difference_count of 0.
        if (differing.isEmpty()) {
            QVERIFY(!object.contains("differences") && !object.contains("difference_count"));
            continue;
        }
        QCOMPARE(object["difference_count"].toInt(), differing.size());
        QCOMPARE(object["differences"].toArray(), listedJson);
        // The single difference that a compare without --all reports stays in place next to the
        // list and equals the list's first entry.
        QCOMPARE(object["difference"].toObject(), listedJson[0].toObject());
    }
}

void tst_Cli::interrupted_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("signal");
    QTest::newRow("read, Ctrl-C") << "read" << int(SIGINT);
    QTest::newRow("read, SIGTERM") << "read" << int(SIGTERM);
    QTest::newRow("write, Ctrl-C") << "write" << int(SIGINT);
    QTest::newRow("write, SIGTERM") << "write" << int(SIGTERM);
    QTest::newRow("blank, Ctrl-C") << "blank" << int(SIGINT);
    QTest::newRow("erase, Ctrl-C") << "erase" << int(SIGINT);
}

// Ctrl-C or SIGTERM in the middle of a long read or write (or blank check, or erase): the chip is
// deselected, the port closed, the file left as it was, nothing temporary left, and the exit status
// says so.
void tst_Cli::interrupted() {
    QFETCH(QString, command);
    QFETCH(int, signal);
    // --baud paces the device like a real line. With 64 KiB to move, that leaves a long stretch in
    // which the signal can arrive.
    SimulatorProcess device({"--chip", "24:512", "--baud", "115200"});
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QByteArray old = pattern(65536, 12);
    QVERIFY(writeFile(dir.filePath("data.bin"), old));
    QProcess cli;
    const bool takesFile = command == "read" || command == "write";
    startCli(cli,
             takesFile ? QStringList{command, "data.bin", "--chip", "24:512"}
                       : QStringList{command, "--chip", "24:512"},
             dir.path());
    QVERIFY(cli.waitForStarted());
    // With more than 20 requests sent, the transfer is well past the select and in the middle of
    // its blocks or pages. A signal sent before the select would show nothing about the deselect.
    QTRY_VERIFY_WITH_TIMEOUT(device.requests().size() > 20, 10000);
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(10000));
    const qint64 stopped = clock.elapsed();
    // The program handles the signal and exits by itself, so QProcess sees a normal exit. The
    // status is 130, which is 128 + SIGINT, and it is the same for SIGTERM.
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    QVERIFY2(stopped < 3000,
             qPrintable(QString::number(stopped))); // a second is the aim; room for a busy machine
    QVERIFY(QString::fromLocal8Bit(cli.readAllStandardError()).contains("прервано"));
    QCOMPARE(readFile(dir.filePath("data.bin")), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    QTRY_COMPARE(device.lastRequest(), Deselect);
    // A full read is 65536 / 32 = 2048 blocks, and the pages of a write are 32 bytes too. With the
    // select and the deselect that makes 2050 requests, so fewer show that the transfer was cut
    // short.
    QVERIFY(device.requests().size() < 2050);
}

void tst_Cli::secondSignalDuringTheOrderlyStop_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("read") << "read";
    QTest::newRow("write") << "write";
}

// A second signal during the orderly stop that Ctrl-C asked for ends the program at once, by that
// signal, with no deselect; but it first removes the temporary file a read was writing: on a file
// system without nameless temporary files it would be left beside the old file, which stays as it
// was.
void tst_Cli::secondSignalDuringTheOrderlyStop() {
    QFETCH(QString, command);
    SimulatorProcess device({"--chip", "24:512", "--baud", "115200"});
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QByteArray old = pattern(65536, 13);
    QVERIFY(writeFile(dir.filePath("data.bin"), old));
    QProcess cli;
    QProcessEnvironment environment = withoutDisplay();
    // The preloaded library makes the program fall back on a temporary file that has a name. A
    // nameless one would not show in the folder, and its removal could not be checked.
    environment.insert("LD_PRELOAD", ORMIS24_NO_TMPFILE);
    // Under AddressSanitizer its runtime would otherwise insist on coming first.
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    startCli(cli, {command, "data.bin", "--chip", "24:512"}, dir.path(), environment);
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(device.requests().size() > 20, 10000);
    // A read writes through a temporary file with a name, beside the old file.
    const QStringList working = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // For a read these are data.bin and the temporary file beside it; a write makes no file of its
    // own. Without this check, a read that had made no named file would pass the test with nothing
    // to remove.
    QCOMPARE(working.size(), command == "read" ? 2 : 1);
    QVERIFY(working.contains("data.bin"));

    // Both signals reach the program before it runs on, so that the second always comes during the
    // orderly stop: a Ctrl-C and a SIGTERM, as two Ctrl-C would merge into one while it is stopped.
    const auto pid = static_cast<pid_t>(cli.processId());
    ::kill(pid, SIGSTOP);
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    QVERIFY(cli.waitForFinished(10000));
    // QProcess reports death by a signal as CrashExit and gives the signal's number as the exit
    // code. SIGTERM here means that the second signal ended the program, as an orderly stop would
    // have exited normally with 130.
    QCOMPARE(cli.exitStatus(), QProcess::CrashExit);
    QCOMPARE(cli.exitCode(), SIGTERM);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"data.bin"});
    QCOMPARE(readFile(dir.filePath("data.bin")), old);
    // A deselect in the log would mean that the orderly stop had run to its end before the second
    // signal took effect.
    QVERIFY(!device.requests().contains(Deselect));
}

// A small production run: three chips, the second of which refuses its first page.
void tst_Cli::productionRun() {
    SimulatorProcess device({"--chip", "24:01"});
    // Switched on before the start, so that control() can take chips out and put them in while the
    // program runs.
    device.enableControl();
    const QByteArray firstChip = pattern(128, 9);
    device.setMemory(firstChip);
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QByteArray file = pattern(128, 10);
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));

    QProcess cli;
    startCli(cli, {"write", "fw.bin", "-c", "24:01", "--repeat", "--json", "--log", "bench.log"}, dir.path());
    QVERIFY(cli.waitForStarted());
    QByteArray err;
    // err collects standard error over the whole run, and the number says which appearance of a
    // prompt to wait for. A prompt from an earlier chip is therefore not taken for that of the
    // next one.
    const auto waitFor = [&](const QString &text, int n) { return waitUntilSaid(cli, err, text, n); };
    QVERIFY(waitFor("извлеките микросхему", 1));
    QVERIFY(device.control("remove"));
    QVERIFY(waitFor("установите следующую микросхему", 1));
    // Given while the socket is still empty, so that the refusal meets the next chip's first page
    // however soon the program notices that chip.
    QVERIFY(device.control("write-error-next"));
    QVERIFY(device.control("insert"));
    QVERIFY(waitFor("извлеките микросхему", 2));
    QVERIFY(device.control("remove"));
    QVERIFY(waitFor("установите следующую микросхему", 2));
    QVERIFY(device.control("insert"));
    // The third chip has been written and stays in the socket. The signal ends the run while it
    // waits for this chip to be taken out.
    QVERIFY(waitFor("извлеките микросхему", 3));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    err += cli.readAllStandardError();

    QCOMPARE(cli.exitCode(), 7); // the last failure: a write error
    QVERIFY2(QString::fromLocal8Bit(err).contains("микросхема 2: Ошибка записи!"), err.constData());
    // Removed chips are numbered from 1 in the order they left. The third was not removed, so its
    // content comes from chipDump() once the device is stopped.
    QCOMPARE(device.removedChipDump(1), file);
    QCOMPARE(device.removedChipDump(2), QByteArray(128, char(0xFF))); // erased, its first page refused
    device.stop();
    QCOMPARE(device.chipDump(), file);

    // Standard output holds one object for the whole run and not one for each chip, so it parses
    // as a single document. The chips are entries in its array, in the order they were tried.
    const QJsonObject json = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    QCOMPARE(json["command"].toString(), QStringLiteral("write"));
    QCOMPARE(json["passed"].toInt(), 2);
    QCOMPARE(json["failed"].toInt(), 1);
    QCOMPARE(json["exit"].toInt(), 7);
    const QJsonArray chips = json["chips"].toArray();
    QCOMPARE(chips.size(), 3);
    QCOMPARE(chips[1].toObject()["result"].toString(), QStringLiteral("write-failed"));
    QCOMPARE(chips[2].toObject()["result"].toString(), QStringLiteral("done"));
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex());
    QCOMPARE(json["sha256"].toString(), sha);

    // The run's report: the chips by station and in all, the failure by its kind.
    const QJsonObject total = json["total"].toObject();
    // The report counts the same chips as passed and failed above, so the figures have to agree: 3
    // tried, 2 passed, and the one failure under refused_page.
    QCOMPARE(total["tried"].toInt(), 3);
    QCOMPARE(total["passed"].toInt(), 2);
    QCOMPARE(total["failures"].toObject()["refused_page"].toInt(), 1);
    QCOMPARE(total["image_sha256"].toArray(), QJsonArray{sha});
    QCOMPARE(json["stations"].toArray().size(), 1);
    QCOMPARE(json["stations"].toArray()[0].toObject()["programmer"].toString(), QStringLiteral("001A2B3C"));

    // trimmed() takes off the last line break, after which split() would otherwise give an empty
    // fifth entry. Three chips and the report make four lines.
    const QList<QByteArray> log = readFile(dir.filePath("bench.log")).trimmed().split('\n');
    QCOMPARE(log.size(), 4);
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> fields = log[i].split('\t');
        QCOMPARE(fields.size(), 9);
        QVERIFY(QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODate).isValid());
        QCOMPARE(fields.mid(1, 2), (QList<QByteArray>{"write", "001A2B3C"}));
        QCOMPARE(QString::fromUtf8(fields[3]), QStringLiteral("COM1 (%1)").arg(device.slavePath()));
        // The hash is that of the file meant for the chip, so the second line has it too, although
        // nothing was written to that chip.
        QCOMPARE(fields.mid(4, 4),
                 (QList<QByteArray>{"24:01", "fw.bin", sha.toLatin1(), i == 1 ? "write-failed" : "done"}));
        QVERIFY2(QRegularExpression("^seconds=[0-9]+\\.[0-9]{3}$")
                     .match(QString::fromLatin1(fields[8]))
                     .hasMatch(),
                 fields[8].constData());
    }
    // The log ends with the same report.
    const QList<QByteArray> reported = log[3].split('\t');
    // The report line has three fields: the time, the word report and the JSON. Its total has to
    // equal the one on standard output.
    QCOMPARE(reported.size(), 3);
    QCOMPARE(reported[1], QByteArray("report"));
    QCOMPARE(QJsonDocument::fromJson(reported[2]).object()["total"].toObject(), total);
}

void tst_Cli::interruptedWhileWaitingForTheNextChip_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// A production run that waits for the next chip ends at the signal with its summary and probes the
// socket no more: the deselect that ends the probe under way is the last request the device gets.
void tst_Cli::interruptedWhileWaitingForTheNextChip() {
    QFETCH(int, signal);
    SimulatorProcess device({"--chip", "24:01"});
    device.enableControl();
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QByteArray file = pattern(128, 14);
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));
    QProcess cli;
    startCli(cli, {"write", "fw.bin", "-c", "24:01", "--repeat"}, dir.path());
    QVERIFY(cli.waitForStarted());
    QByteArray err;
    // Takes in what has arrived so far and searches the whole of it, since a prompt may come in
    // pieces or together with another.
    auto waitFor = [&](const QString &text) {
        return QTest::qWaitFor(
            [&] {
                err += cli.readAllStandardError();
                return QString::fromLocal8Bit(err).contains(text);
            },
            20000);
    };
    QVERIFY(waitFor("извлеките микросхему"));
    QVERIFY(device.control("remove"));
    QVERIFY(waitFor("установите следующую микросхему"));

    // An empty socket answers the probe's block request with a short status, which the probe
    // waits a second to tell from the start of block data: stopped there, the program has sent
    // the block request and not yet the deselect that ends the probe.
    const QByteArray blockRequest = QByteArray::fromHex("3C20A0000020A738");
    const auto pid = static_cast<pid_t>(cli.processId());
    QList<QByteArray> sent;
    // Stopping the program is a race with its next request. The log is therefore read again once
    // it has stopped, and if something followed the block request, the program runs on and the
    // next probe is tried, up to 20 times. value() gives an empty array for the index -1 of the
    // empty list in the first round, where last() would be out of range.
    for (int attempt = 0; attempt < 20 && sent.value(sent.size() - 1) != blockRequest; ++attempt) {
        QTRY_COMPARE_WITH_TIMEOUT(device.lastRequest(), blockRequest, 10000);
        ::kill(pid, SIGSTOP);
        // kill() may return before the process has stopped. T is the state of a stopped process,
        // and until it is seen another request could still go out.
        QTRY_COMPARE(processState(pid), 'T');
        sent = device.requests();
        if (sent.last() != blockRequest)
            ::kill(pid, SIGCONT);
    }
    // The signal is sent while the program is stopped and takes effect when it continues, so it
    // falls inside the probe and not between two probes.
    QCOMPARE(sent.last(), blockRequest);
    ::kill(pid, signal);
    ::kill(pid, SIGCONT);
    QVERIFY(cli.waitForFinished(10000));
    err += cli.readAllStandardError();

    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 0); // every chip of the run passed
    // The chip, then the run's report: the station, the total, the image.
    const QString out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    // The number of chips an hour depends on the time taken, so it is matched by its form. The
    // share of good chips is fixed: one tried and one passed is 100.0 %.
    const QString rate = QStringLiteral(", годных 100.0 %, [0-9]+\\.[0-9] в час\n");
    const QRegularExpression reported(
        QStringLiteral("^микросхема 1: OK!\nCOM1: микросхем 1, прошли 1, не прошли 0") + rate +
        QStringLiteral("всего: микросхем 1, прошли 1, не прошли 0") + rate +
        QStringLiteral("образ: SHA-256 ") +
        QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex()) +
        QStringLiteral("\n$"));
    QVERIFY2(reported.match(out).hasMatch(), qPrintable(out));
    // The two prompts and nothing more: a run that is ended while it waits for a chip does not
    // report an error.
    QCOMPARE(QString::fromLocal8Bit(err),
             QStringLiteral(
                 "ormis24-cli: извлеките микросхему…\normis24-cli: установите следующую микросхему…\n"));
    // The probe under way ends with its deselect, and nothing follows. The program has ended by now,
    // but the device may still be reading its last request off the line.
    QTRY_COMPARE(device.requests(), sent + QList<QByteArray>{Deselect});
    QCOMPARE(device.removedChipDump(1), file);
}

void tst_Cli::logLine_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("file");    // data.bin before the run; empty: not there
    QTest::addColumn<QByteArray>("written"); // the bytes the line's SHA-256 stands for
    QTest::addColumn<QByteArray>("result");

    const QByteArray chip = pattern(256, 1);
    const QByteArray shortFile = pattern(100, 2);
    QTest::newRow("write of a file shorter than the chip")
        << "write" << shortFile << shortFile << QByteArray("done");
    // The hash covers the 256 bytes that fit on the chip and not the 300 of the file.
    QTest::newRow("write of a file longer than the chip")
        << "write" << pattern(300, 3) << pattern(300, 3).left(256) << QByteArray("done");
    // The file has seed 2 and the chip seed 1, so they differ from the first byte. The line still
    // has the hash of the file's full 100 bytes, though the result is a mismatch.
    QTest::newRow("compare of a file shorter than the chip")
        << "compare" << shortFile << shortFile << QByteArray("mismatch");
    QTest::newRow("read") << "read" << QByteArray() << chip << QByteArray("done");
    QTest::newRow("blank of a programmed chip") << "blank" << QByteArray() << chip << QByteArray("mismatch");
    QTest::newRow("erase") << "erase" << QByteArray() << QByteArray(256, char(0xFF)) << QByteArray("done");
}

// The line --log appends for one chip, field by field: the hash is that of the file's bytes the
// chip got or was compared with, not of the whole chip, and the port is followed by the device it
// stood for.
void tst_Cli::logLine() {
    QFETCH(QString, command);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, result);
    SimulatorProcess device({"--chip", "24:02"});
    device.setMemory(pattern(256, 1));
    QVERIFY(device.start());
    QTemporaryDir dir;
    if (!file.isEmpty())
        QVERIFY(writeFile(dir.filePath("data.bin"), file));

    // blank and erase work on the chip alone, and an extra file name would be refused as a surplus
    // argument. Their lines have a dash where the file would stand.
    const bool takesFile = command != "blank" && command != "erase";
    const CliRun run =
        runCli(takesFile ? QStringList{command, "data.bin", "-c", "24:02", "--log", "bench.log"}
                         : QStringList{command, "-c", "24:02", "--log", "bench.log"},
               dir.path());
    QCOMPARE(run.exitCode, result == "done" ? 0 : 1);
    const QList<QByteArray> log = readFile(dir.filePath("bench.log")).split('\n');
    // One line that ends with a line break splits into the line and an empty rest. More parts
    // would mean that more than one line was added, fewer that the line was not finished.
    QCOMPARE(log.size(), 2);
    QCOMPARE(log[1], QByteArray());
    QList<QByteArray> fields = log[0].split('\t');
    // A chip of a write tells how long it took, after the eight fields every line has.
    if (command == "write") {
        QCOMPARE(fields.size(), 9);
        QVERIFY2(QRegularExpression("^seconds=[0-9]+\\.[0-9]{3}$")
                     .match(QString::fromLatin1(fields[8]))
                     .hasMatch(),
                 fields[8].constData());
        // With the time taken checked and removed, the checks that follow serve every command
        // alike.
        fields.removeLast();
    }
    // In order: the time, the command, the programmer's serial number, the port with its device,
    // the chip, the file, the hash and the result.
    QCOMPARE(fields.size(), 8);
    QVERIFY(QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODate).isValid());
    QCOMPARE(fields[1], command.toLatin1());
    QCOMPARE(fields[2], QByteArray("001A2B3C"));
    QCOMPARE(QString::fromUtf8(fields[3]), QStringLiteral("COM1 (%1)").arg(device.slavePath()));
    QCOMPARE(
        fields.mid(4),
        (QList<QByteArray>{"24:02", takesFile ? "data.bin" : "-",
                           QCryptographicHash::hash(written, QCryptographicHash::Sha256).toHex(), result}));
}

void tst_Cli::progressOnlyOnATerminal_data() {
    QTest::addColumn<QStringList>("device");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("outOnTerminal");
    QTest::addColumn<bool>("errOnTerminal");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("progress"); // the operation the progress line names; empty: none
    QTest::addColumn<QString>("shown");    // on the terminal, after the progress line
    QTest::addColumn<QString>("piped");    // on the stream that is not a terminal

    // Pacing makes the transfer last long enough for progress to be drawn. The chip is the one the
    // program takes without -c, and its 8192 bytes are the total in the progress line.
    const QStringList paced{"--chip", "24:64", "--baud", "115200"};
    const QStringList read{"read", "data.bin"};
    QTest::newRow("both on the terminal") << paced << read << true << true << 0 << "Чтение"
                                          << "OK!\n"
                                          << "";
    QTest::newRow("standard error alone on the terminal") << paced << read << false << true << 0 << "Чтение"
                                                          << ""
                                                          << "OK!\n";
    QTest::newRow("standard output alone on the terminal") << paced << read << true << false << 0 << ""
                                                           << "OK!\n"
                                                           << "";
    // No memory is set here, and blank still ends with 0, so a new simulated chip is erased. The
    // progress line names the operation on the chip, a reading, and not the command.
    QTest::newRow("blank, standard error on the terminal")
        << paced << QStringList{"blank"} << false << true << 0 << "Чтение"
        << ""
        << "OK!\n";
    // The refusal comes at the fortieth page, after 39 have gone through, so progress has been
    // drawn by then. The message has to appear on a line that was erased first.
    QTest::newRow("a write refused, standard error on the terminal")
        << (QStringList(paced) << "--write-error-at"
                               << "40")
        << QStringList{"write", "data.bin"} << false << true << 7 << "Запись"
        << "ormis24-cli: Ошибка записи!\n"
        << "";
}

// Progress is drawn on standard error when, and only when, that is a terminal, whatever standard
// output is; and the line is erased before anything else is said there.
void tst_Cli::progressOnlyOnATerminal() {
    QFETCH(QStringList, device);
    QFETCH(QStringList, arguments);
    QFETCH(bool, outOnTerminal);
    QFETCH(bool, errOnTerminal);
    QFETCH(int, exitCode);
    QFETCH(QString, progress);
    QFETCH(QString, shown);
    QFETCH(QString, piped);

    SimulatorProcess simulator(device);
    QVERIFY(simulator.start());
    QTemporaryDir dir;
    if (arguments.first() == "write")
        QVERIFY(writeFile(dir.filePath("data.bin"), pattern(8192, 6)));
    Terminal terminal;
    QVERIFY(!terminal.slavePath().isEmpty());
    QProcess cli;
    // A stream sent to the terminal's path bypasses QProcess. What goes there is read back from
    // the terminal, and the stream left alone is read from the pipe.
    if (outOnTerminal)
        cli.setStandardOutputFile(terminal.slavePath());
    if (errOnTerminal)
        cli.setStandardErrorFile(terminal.slavePath());
    startCli(cli, arguments, dir.path());
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), exitCode);

    QString seen = QString::fromLocal8Bit(terminal.shown());
    // With no progress expected, nothing is taken off the front of seen, so a line drawn by
    // mistake fails the comparison with shown.
    if (!progress.isEmpty()) {
        // Each drawing goes over the last, and the line is erased at the end.
        const QRegularExpression drawn(QStringLiteral("^(\\r%1 +[0-9]+ %  [0-9]+ / 8192 байт  [0-9]+ байт/с"
                                                      "(  осталось [0-9]+ с)?\\x1b\\[K)+\\r\\x1b\\[K")
                                           .arg(progress));
        // A drawing begins with a carriage return and ends with the terminal sequence that erases
        // to the end of the line. The pattern wants one or more of them and then a return and an
        // erase with no text between. Removing the match leaves what was said afterwards, which
        // must equal shown exactly.
        const QRegularExpressionMatch match = drawn.match(seen);
        QVERIFY2(match.hasMatch(), qPrintable(seen));
        seen.remove(0, match.capturedLength());
    }
    QCOMPARE(seen, shown);
    // Where both streams are on the terminal, this reads the pipe of standard error, which then
    // has to be empty.
    QCOMPARE(QString::fromLocal8Bit(outOnTerminal ? cli.readAllStandardError() : cli.readAllStandardOutput()),
             piped);
    if (arguments.first() == "read")
        QCOMPARE(readFile(dir.filePath("data.bin")).size(), 8192);
}

void tst_Cli::helpAndVersion() {
    // Neither option needs a programmer, so no simulator is started in this test.
    const CliRun version = runCli({"--version"}, QDir::tempPath());
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("ormis24-cli " ORMIS24_VERSION "\n"));
    const CliRun help = runCli({"--help"}, QDir::tempPath());
    QCOMPARE(help.exitCode, 0);
    const QString text = QString::fromUtf8(help.out);
    // The commands are looked for with blanks around them, as they stand in a list, so that the
    // same word inside a sentence or an option does not count. A missing entry is named in the
    // failure message.
    for (const char *expected :
         {"  blank ", "  erase ", "--port", "--chip", "--format", "--no-verify", "--twice", "--all",
          "--repeat", "--log", "--json", "--quiet", "--verbose", "130  прервано"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
}

// What COM1 to COM4 open now. The ports of the machine differ from one to the next; a mapped COM
// number does not.
void tst_Cli::portsTable() {
    // The test does not create this path. The table has to show where COM2 leads whether or not
    // something is there.
    const ScopedEnvironment com2("ORMIS24_COM2", "/tmp/ormis-test-com2");
    const CliRun table = runCli({"ports"}, QDir::tempPath());
    QCOMPARE(table.exitCode, 0);
    const QStringList lines = QString::fromLocal8Bit(table.out).split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("порт  что открывает сейчас"));
    QCOMPARE(lines.value(2), QStringLiteral("COM2  /tmp/ormis-test-com2, задан в ORMIS24_COM2"));
    QVERIFY(lines.value(5) == QStringLiteral("последовательные порты в системе:") ||
            lines.value(5) == QStringLiteral("последовательных портов в системе нет."));

    const CliRun json = runCli({"ports", "--json"}, QDir::tempPath());
    QCOMPARE(json.exitCode, 0);
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    const QJsonArray com = object["com"].toArray();
    // The four entries follow the order of the COM numbers, so index 1 is COM2.
    QCOMPARE(com.size(), 4);
    QCOMPARE(com[1].toObject()["device"].toString(), QStringLiteral("/tmp/ormis-test-com2"));
    QCOMPARE(com[1].toObject()["source"].toString(), QStringLiteral("environment"));
    // A machine without serial ports gives an empty list here, and the loop then has nothing to
    // check.
    for (const QJsonValue &port : object["present"].toArray())
        QVERIFY(port.toObject()["device"].toString().startsWith("/dev/"));
}

// Uses QCoreApplication, so the tests themselves need no display either. The moc include has to
// follow the class, as Q_OBJECT is used in this source file.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
