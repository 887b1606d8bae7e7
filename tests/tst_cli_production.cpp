#include "simulator/simulator_process.h"
#include "tests/support/cli_process.h"
#include "tests/support/operations_rig.h"
#include "tests/support/test_bytes.h"
#include "tests/support/unchangeable.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <vector>

// ormis24-cli in a production run with serial numbers, against the simulated programmer: the bytes
// each chip gets, the numbers file line by line, the options and files refused before anything is
// sent, the numbers file failing in the middle of a run, and the run's report, also from logs.
class tst_CliProduction : public QObject {
    Q_OBJECT
private slots:
    void encodings_data();
    void encodings();
    void passFailAndReuse();
    void uncertainNumbers_data();
    void uncertainNumbers();
    void nothingSent_data();
    void nothingSent();
    void diskFull_data();
    void diskFull();
    void madeUnchangeableMidRun();
    void anotherStationStops();
    void lastNumber_data();
    void lastNumber();
    void jsonOfANumberedRun_data();
    void jsonOfANumberedRun();
    void reportFromLogs_data();
    void reportFromLogs();
    void logFieldsKeptWhole();
};

namespace {

QString sha256(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The numbers file's lines after its header, their first four fields: number, state, station,
// programmer.
QStringList numberLines(const QString &path) {
    QStringList lines;
    for (const QByteArray &line : readFile(path).split('\n')) {
        if (line.isEmpty() || line.startsWith('#') || line.startsWith("ormis24-numbers"))
            continue;
        lines << QString::fromUtf8(line.split('\t').mid(0, 4).join(' '));
    }
    return lines;
}

const QByteArray Header = "ormis24-numbers\t1\n# number\tstate\tstation\tprogrammer\ttime\timage-sha256\n";

QByteArray numberLine(const QByteArray &number, const QByteArray &state) {
    return number + '\t' + state + "\tCOM1\t001A2B3C\t2025-03-01T10:00:00.000+03:00\t-\n";
}

// The frames that carry data to the chip: block requests longer than a read's eight bytes.
int writeFrames(const SimulatorProcess &device) {
    const QList<QByteArray> requests = device.requests();
    return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(), [](const QByteArray &frame) {
        return frame.size() > 8 && static_cast<quint8>(frame[2]) == 0xA0;
    }));
}

// ormis24-cli in its folder, its file size limited as a full disk limits it: a write past the limit
// fails with EFBIG.
CliRun runCliWithFileLimit(const QStringList &arguments, const QString &folder, rlim_t bytes) {
    QProcess process;
    process.setChildProcessModifier([bytes] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    startCli(process, arguments, folder);
    return finishCli(process);
}

// What the program has said on standard error so far, gathered while waiting for `text` to appear
// there `times` times.
bool waitForSaid(QProcess &cli, QByteArray &err, const QString &text, int times = 1) {
    return QTest::qWaitFor(
        [&] {
            err += cli.readAllStandardError();
            return QString::fromLocal8Bit(err).count(text) >= times;
        },
        20000);
}

// The operator's hands: waits until the program asks for the chip to be taken out for the
// `times`-th time (`station` names a bench's station, with its ": "), takes it out and waits until
// it asks for the next one.
bool takeOut(QProcess &cli, QByteArray &err, SimulatorProcess &device, int times,
             const QString &station = {}) {
    return waitForSaid(cli, err, station + "извлеките микросхему", times) && device.control("remove") &&
           waitForSaid(cli, err, station + "установите следующую микросхему", times);
}

// A simulated 24 "01" on COM1, COM2 …, each programmer's serial number `serial` and its station's
// number.
bool startStations(std::vector<std::unique_ptr<SimulatorProcess>> &devices, int count, const QString &serial,
                   bool control) {
    for (int n = 1; n <= count; ++n) {
        devices.push_back(std::make_unique<SimulatorProcess>(
            QStringList{"--chip", "24:01", "--serial", serial + QString::number(n)}, n));
        if (control)
            devices.back()->enableControl();
        if (!devices.back()->start())
            return false;
    }
    return true;
}

} // namespace

void tst_CliProduction::encodings_data() {
    QTest::addColumn<QStringList>("options"); // besides --serial-file
    QTest::addColumn<QList<quint64>>("numbers");
    QTest::addColumn<QList<QByteArray>>("fields"); // at 0x20 after each run, a chip each

    const auto hex = [](const char *digits) { return QByteArray::fromHex(digits); };
    QTest::newRow("le:2, a carry into the high byte")
        << QStringList{"--serial", "0x20:le:2", "--serial-start", "0xFF"} << QList<quint64>{255, 256}
        << QList<QByteArray>{hex("FF00"), hex("0001")};
    QTest::newRow("be:3, a carry through two bytes")
        << QStringList{"--serial", "32:be:3", "--serial-start", "65535"} << QList<quint64>{65535, 65536}
        << QList<QByteArray>{hex("00FFFF"), hex("010000")};
    QTest::newRow("le:8, the largest numbers")
        << QStringList{"--serial", "0x20:le:8", "--serial-start", "18446744073709551614"}
        << QList<quint64>{18446744073709551614ull, 18446744073709551615ull}
        << QList<QByteArray>{hex("FEFFFFFFFFFFFFFF"), hex("FFFFFFFFFFFFFFFF")};
    QTest::newRow("bcd:2, 99 to 100")
        << QStringList{"--serial", "0x20:bcd:2", "--serial-start", "99"} << QList<quint64>{99, 100}
        << QList<QByteArray>{hex("0099"), hex("0100")};
    QTest::newRow("bcd:3, a step of 5")
        << QStringList{"--serial", "0x20:bcd:3", "--serial-start", "999990", "--serial-step", "5"}
        << QList<quint64>{999990, 999995} << QList<QByteArray>{hex("999990"), hex("999995")};
    QTest::newRow("dec:4 behind a prefix")
        << QStringList{"--serial", "0x20:dec:4", "--serial-prefix", "SN-", "--serial-start", "9"}
        << QList<quint64>{9, 10} << QList<QByteArray>{"SN-0009", "SN-0010"};
    QTest::newRow("hex:4, a carry into the fourth digit")
        << QStringList{"--serial", "0x20:hex:4", "--serial-start", "0xFFF"} << QList<quint64>{4095, 4096}
        << QList<QByteArray>{"0FFF", "1000"};
}

// One chip a run, the number going on from the file: each chip holds the file with the number's
// bytes at the field, and says which number it got.
void tst_CliProduction::encodings() {
    QFETCH(QStringList, options);
    QFETCH(QList<quint64>, numbers);
    QFETCH(QList<QByteArray>, fields);

    SimulatorProcess device({"--chip", "24:01"});
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QByteArray file = pattern(128, 3);
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        const CliRun run =
            runCli(QStringList{"-c", "24:01", "write", "fw.bin", "--serial-file", "numbers.txt"} + options,
                   dir.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(linesOf(run.out).value(0), QStringLiteral("OK! Номер %1.").arg(numbers[k]));
        QByteArray expected = file;
        expected.replace(0x20, fields[k].size(), fields[k]);
        QTRY_COMPARE(device.chipDump(), expected);
    }
    QStringList lines;
    for (const quint64 number : numbers)
        lines << QStringLiteral("%1 pending COM1 001A2B3C").arg(number)
              << QStringLiteral("%1 used COM1 001A2B3C").arg(number);
    QCOMPARE(numberLines(dir.filePath("numbers.txt")), lines);
}

// A production run of three chips: the first passes, the second refuses its first page and its
// number goes to the third. The numbers file tells each step, each chip holds its own number, and
// the log and the report say which chip got which.
void tst_CliProduction::passFailAndReuse() {
    SimulatorProcess device({"--chip", "24:01"});
    device.enableControl();
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QByteArray file = pattern(128, 5);
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));
    QProcess cli;
    startCli(cli,
             {"-c", "24:01", "write", "fw.bin", "--repeat", "--serial", "0x40:be:2", "--serial-start", "1000",
              "--serial-file", "numbers.txt", "--log", "bench.log"},
             dir.path());
    QVERIFY(cli.waitForStarted());
    QByteArray err;
    QVERIFY(takeOut(cli, err, device, 1));
    QVERIFY(device.control("write-error-next"));
    QVERIFY(device.control("insert"));
    QVERIFY(takeOut(cli, err, device, 2));
    QVERIFY(device.control("insert"));
    QVERIFY(waitForSaid(cli, err, "извлеките микросхему", 3));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    err += cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), 7);

    const auto numbered = [&](const QByteArray &number) {
        QByteArray bytes = file;
        return bytes.replace(0x40, 2, number);
    };
    QCOMPARE(device.removedChipDump(1), numbered(QByteArray::fromHex("03E8")));
    QCOMPARE(device.removedChipDump(2), QByteArray(128, char(0xFF)));
    device.stop();
    QCOMPARE(device.chipDump(), numbered(QByteArray::fromHex("03E9")));

    QCOMPARE(
        numberLines(dir.filePath("numbers.txt")),
        (QStringList{"1000 pending COM1 001A2B3C", "1000 used COM1 001A2B3C", "1001 pending COM1 001A2B3C",
                     "1001 failed COM1 001A2B3C", "1001 pending COM1 001A2B3C", "1001 used COM1 001A2B3C"}));

    const QStringList out = linesOf(cli.readAllStandardOutput());
    QCOMPARE(out.mid(0, 2), (QStringList{"микросхема 1: OK! Номер 1000.", "микросхема 3: OK! Номер 1001."}));
    QVERIFY2(QString::fromLocal8Bit(err).contains("ormis24-cli: микросхема 2: Ошибка записи!\n"),
             err.constData());
    const QRegularExpression total(
        "^всего: микросхем 3, прошли 2, не прошли 1 \\(отказ записи 1\\), годных 66\\.7 %, [0-9.]+ в час, "
        "номера 1000–1001$");
    QVERIFY2(out.indexOf(total) > 0, qPrintable(out.join('\n')));
    QCOMPARE(out.last(), "образ: SHA-256 " + sha256(file));

    // A chip's line: the bytes written, number and all; the number; the image before it went in.
    QList<QByteArray> log = readFile(dir.filePath("bench.log")).trimmed().split('\n');
    QCOMPARE(log.size(), 4);
    QCOMPARE(log.takeLast().split('\t').value(1), QByteArray("report"));
    const QList<QByteArray> written{sha256(numbered(QByteArray::fromHex("03E8"))).toLatin1(),
                                    sha256(numbered(QByteArray::fromHex("03E9"))).toLatin1(),
                                    sha256(numbered(QByteArray::fromHex("03E9"))).toLatin1()};
    const QList<QByteArray> results{"done", "write-failed", "done"};
    const QList<QByteArray> serials{"serial-number=1000", "serial-number=1001", "serial-number=1001"};
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> fields = log[i].split('\t');
        QCOMPARE(fields.size(), 11);
        QCOMPARE(fields.mid(6, 4),
                 (QList<QByteArray>{written[i], results[i], serials[i], "image=" + sha256(file).toLatin1()}));
        QVERIFY(fields[10].startsWith("seconds="));
    }
}

void tst_CliProduction::uncertainNumbers_data() {
    QTest::addColumn<QByteArray>("numbers"); // the file before the run
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<quint64>("given");
    QTest::addColumn<QString>("said");

    const QByteArray crashed = Header + numberLine("1000", "pending") + numberLine("1000", "used") +
                               numberLine("1001", "pending") + numberLine("1002", "pending") +
                               numberLine("1002", "failed");
    QTest::newRow("a pending number skipped")
        << crashed << QStringList() << quint64(1002)
        << "ormis24-cli: номера без итога от прерванного запуска (1001) пропущены: их микросхемы могли "
           "получить "
           "номер. Проверьте эти микросхемы; чтобы выдать номера снова — --serial-reissue.\n";
    QTest::newRow("a pending number handed out again on purpose")
        << crashed << QStringList{"--serial-reissue"} << quint64(1002)
        << "ormis24-cli: номера без итога от прерванного запуска (1001) выдаются снова, как указано.\n";
    // A failed number goes out before an uncertain one is given again; once it is used, the uncertain.
    QTest::newRow("re-issued once no failed number waits")
        << Header + numberLine("1000", "pending") + numberLine("1001", "pending") + numberLine("1001", "used")
        << QStringList{"--serial-reissue"} << quint64(1000)
        << "ormis24-cli: номера без итога от прерванного запуска (1000) выдаются снова, как указано.\n";
    QTest::newRow("an unfinished last line cut off")
        << Header + numberLine("1000", "pending") + numberLine("1000", "used") + "1001\tpend" << QStringList()
        << quint64(1001)
        << "ormis24-cli: файл номеров numbers.txt: недописанная последняя строка 5 (обрыв питания или "
           "полный диск) отброшена; по ней ничего не делалось.\n";
}

// A run on a file a crash left: it says which numbers are uncertain and skips them, or hands them
// out again when told to, and cuts off a line the crash left unfinished.
void tst_CliProduction::uncertainNumbers() {
    QFETCH(QByteArray, numbers);
    QFETCH(QStringList, options);
    QFETCH(quint64, given);
    QFETCH(QString, said);

    SimulatorProcess device({"--chip", "24:01"});
    QVERIFY(device.start());
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fw.bin"), pattern(128, 7)));
    QVERIFY(writeFile(dir.filePath("numbers.txt"), numbers));
    const CliRun run = runCli(QStringList{"-c", "24:01", "write", "fw.bin", "--serial", "0:le:2",
                                          "--serial-start", "1000", "--serial-file", "numbers.txt"} +
                                  options,
                              dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromLocal8Bit(run.err), said);
    QCOMPARE(linesOf(run.out).value(0), QStringLiteral("OK! Номер %1.").arg(given));
    QByteArray field(2, '\0');
    field[0] = static_cast<char>(given & 0xFF);
    field[1] = static_cast<char>(given >> 8);
    QTRY_COMPARE(device.chipDump().left(2), field);
    const QStringList lines = numberLines(dir.filePath("numbers.txt"));
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{QStringLiteral("%1 pending COM1 001A2B3C").arg(given),
                                                       QStringLiteral("%1 used COM1 001A2B3C").arg(given)}));
}

void tst_CliProduction::nothingSent_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("numbers"); // numbers.txt before the run; null: not there
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    const QStringList write{"-c", "24:01", "write", "fw.bin"};
    const QStringList numbered = QStringList(write) << "--serial-file"
                                                    << "numbers.txt";
    const QStringList field = QStringList(numbered) << "--serial"
                                                    << "0x10:le:2";
    const QByteArray none;
    const QString help = " Справка: ormis24-cli --help\n";
    QTest::newRow("a negative start")
        << (QStringList(field) << "--serial-start=-5") << none << 2
        << "ormis24-cli: --serial-start: «-5» — не целое неотрицательное число; "
           "десятичное или 0x….\n";
    QTest::newRow("a start that is no number")
        << (QStringList(field) << "--serial-start"
                               << "12a")
        << none << 2
        << "ormis24-cli: --serial-start: «12a» — не целое неотрицательное число; десятичное или 0x….\n";
    QTest::newRow("no start") << field << none << 2
                              << "ormis24-cli: с --serial нужен первый номер: --serial-start N.\n";
    QTest::newRow("a field of no width")
        << (QStringList(numbered) << "--serial"
                                  << "0x10:be:0"
                                  << "--serial-start"
                                  << "1")
        << none << 2 << "ormis24-cli: --serial: ширина «0» — нужно целое от 1 до 8.\n";
    QTest::newRow("a start the field cannot hold")
        << (QStringList(numbered) << "--serial"
                                  << "0x10:bcd:1"
                                  << "--serial-start"
                                  << "100")
        << none << 2
        << "ormis24-cli: --serial-start: номер 100 не помещается в поле; наибольший — 99. Увеличьте ширину "
           "поля.\n";
    QTest::newRow("a last the field cannot hold") << (QStringList(field) << "--serial-start"
                                                                         << "1"
                                                                         << "--serial-last"
                                                                         << "65536")
                                                  << none << 2
                                                  << "ormis24-cli: --serial-last: номер 65536 не помещается "
                                                     "в поле; наибольший — 65535. Увеличьте ширину "
                                                     "поля.\n";
    QTest::newRow("a field past the chip")
        << (QStringList(numbered) << "--serial"
                                  << "126:le:4"
                                  << "--serial-start"
                                  << "1")
        << none << 2
        << "ormis24-cli: --serial: поле номера кончается на адресе 130, за концом микросхемы (128 байт).\n";
    QTest::newRow("a field past the file's end")
        << (QStringList{"-c", "24:01", "write", "short.bin", "--serial-file", "numbers.txt", "--serial",
                        "0x3F:le:2", "--serial-start", "1"})
        << none << 2
        << "ormis24-cli: --serial: поле номера кончается на адресе 65, а запись покрывает только 64 байт "
           "файла; "
           "дополните файл до 65 байт или перенесите поле.\n";
    QTest::newRow("no numbers file")
        << (QStringList(write) << "--serial"
                               << "0:le:2"
                               << "--serial-start"
                               << "1")
        << none << 2
        << "ormis24-cli: с --serial нужен файл номеров: --serial-file ФАЙЛ. В нём "
           "записан каждый выданный номер, и ни один не выдаётся дважды.\n";
    QTest::newRow("a numbers file without a field")
        << numbered << none << 2
        << "ormis24-cli: --serial-file — только вместе с --serial АДРЕС:КОДИРОВКА:ШИРИНА." + help;
    QTest::newRow("numbers without their read-back")
        << (QStringList(field) << "--serial-start"
                               << "1"
                               << "--no-verify")
        << none << 2
        << "ormis24-cli: --serial нельзя совместить с --no-verify: номер считается использованным, только "
           "когда "
           "проверка подтвердила его в микросхеме.\n";
    QTest::newRow("numbers for a read")
        << QStringList{"read", "x.bin", "--serial", "0:le:2"} << none << 2
        << "ormis24-cli: параметр --serial не подходит к команде read." + help;
    const QStringList good = QStringList(field) << "--serial-start"
                                                << "1";
    QTest::newRow("a damaged line in the numbers file")
        << good << Header + numberLine("1000", "pending") + "1000\tusd\n"
        << 3
        << "ormis24-cli: файл номеров numbers.txt повреждён, строка 4: «1000\tusd». Исправьте строку или "
           "восстановите файл из копии; ничего не записано.\n";
    QTest::newRow("a number used twice")
        << good << Header + numberLine("7", "pending") + numberLine("7", "used") + numberLine("7", "used")
        << 3
        << "ormis24-cli: файл номеров numbers.txt, строка 5: номер 7 не может стать «used» после своего "
           "прежнего "
           "состояния; файл правили вручную? Ничего не записано.\n";
    QTest::newRow("some other file")
        << good << QByteArray("hello\n") << 3
        << "ormis24-cli: numbers.txt — не файл номеров (строка 1); укажите другой "
           "файл или новое имя.\n";
    QTest::newRow("a folder") << good << QByteArray("<folder>") << 3
                              << "ormis24-cli: файл номеров numbers.txt не открывается: это папка.\n";
}

// Bad options, a field the write would not cover, a numbers file that cannot be trusted: each is
// told before anything goes to the programmer, and the numbers file stays as it was.
void tst_CliProduction::nothingSent() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, numbers);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    SimulatorProcess device({"--chip", "24:01"});
    QVERIFY(device.start());
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fw.bin"), pattern(128, 9)));
    QVERIFY(writeFile(dir.filePath("short.bin"), pattern(64, 9)));
    const QString path = dir.filePath("numbers.txt");
    if (numbers == "<folder>")
        QVERIFY(QDir(dir.path()).mkdir("numbers.txt"));
    else if (!numbers.isNull())
        QVERIFY(writeFile(path, numbers));

    const CliRun run = runCli(arguments, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromLocal8Bit(run.err), said);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(device.requests(), QList<QByteArray>());
    if (numbers.isNull())
        QVERIFY(!QFileInfo::exists(path));
    else if (numbers != "<folder>")
        QCOMPARE(readFile(path), numbers);
}

void tst_CliProduction::diskFull_data() {
    QTest::addColumn<bool>("claimFits");
    QTest::addColumn<int>("writes"); // write frames the chip got
    QTest::addColumn<QString>("said");

    const QString full = "в файл номеров numbers.txt не записать: файл достиг предельного размера. Следующая "
                         "микросхема не программируется.";
    QTest::newRow("no room for the claim: nothing written") << false << 0 << "ormis24-cli: " + full + "\n";
    QTest::newRow("no room for used: the chip is set aside")
        << true << 16
        << "ormis24-cli: микросхема 1: " + full +
               " Итог номера 1 не записан: отложите эту микросхему, её номер считается неопределённым.\n";
}

// The disk fills up in the middle of a run: a claim that does not reach the file writes no chip, a
// `used` that does not reach it sets its chip aside; either way the run stops with the reason, the
// file holds nothing that did not happen, and the next run knows the number as uncertain.
void tst_CliProduction::diskFull() {
    QFETCH(bool, claimFits);
    QFETCH(int, writes);
    QFETCH(QString, said);

    SimulatorProcess device({"--chip", "24:01"});
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QByteArray file = pattern(128, 11);
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));
    const QString path = dir.filePath("numbers.txt");
    QVERIFY(writeFile(path, Header));
    // A claim's line as the program writes it: its time in this machine's zone, the image's hash.
    const QByteArray claim = "1\tpending\tCOM1\t001A2B3C\t" +
                             QDateTime::currentDateTime()
                                 .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
                                 .toString(Qt::ISODateWithMs)
                                 .toLatin1() +
                             '\t' + sha256(file).toLatin1() + '\n';
    const rlim_t limit = static_cast<rlim_t>(Header.size() + (claimFits ? claim.size() + 10 : 10));
    const QStringList arguments{"-c",        "24:01",          "write", "fw.bin",        "--serial",
                                "0x10:le:2", "--serial-start", "1",     "--serial-file", "numbers.txt"};
    // A production run that stops, not one that waits for a next chip.
    const CliRun run = runCliWithFileLimit(QStringList(arguments) << "--repeat", dir.path(), limit);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(QString::fromLocal8Bit(run.err) == said, run.err.constData());
    QCOMPARE(writeFrames(device), writes);
    QCOMPARE(numberLines(path), claimFits ? QStringList{"1 pending COM1 001A2B3C"} : QStringList());
    QCOMPARE(readFile(path).size(), claimFits ? Header.size() + claim.size() : Header.size());

    // Room again: a number whose chip may carry it is never handed out again.
    const CliRun again = runCli(arguments, dir.path());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(linesOf(again.out).value(0), QStringLiteral("OK! Номер %1.").arg(claimFits ? 2 : 1));
}

// The numbers file made unchangeable while the run waits for its next chip: the claim for that chip
// fails with the reason, and the chip gets not a single page.
void tst_CliProduction::madeUnchangeableMidRun() {
    if (QStandardPaths::findExecutable("chattr").isEmpty())
        QSKIP("chattr not found: install e2fsprogs (tools/install-deps.sh)");
    SimulatorProcess device({"--chip", "24:01"});
    device.enableControl();
    QVERIFY(device.start());
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fw.bin"), pattern(128, 13)));
    QProcess cli;
    startCli(cli,
             {"-c", "24:01", "write", "fw.bin", "--repeat", "--serial", "0:le:2", "--serial-start", "1",
              "--serial-file", "numbers.txt"},
             dir.path());
    QVERIFY(cli.waitForStarted());
    QByteArray err;
    QVERIFY(takeOut(cli, err, device, 1));
    const QByteArray before = readFile(dir.filePath("numbers.txt"));
    Unchangeable locked(dir.filePath("numbers.txt"));
    if (!locked.isSet()) {
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(10000));
        QSKIP("this file system has no unchangeable flag (chattr +i failed)");
    }
    const int written = writeFrames(device);
    QVERIFY(device.control("insert"));
    QVERIFY(cli.waitForFinished(20000));
    err += cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), 3);
    QVERIFY2(err.endsWith("ormis24-cli: в файл номеров numbers.txt не записать: файл или папка защищены от "
                          "изменений (chattr +i). Следующая микросхема не программируется.\n"),
             err.constData());
    QCOMPARE(writeFrames(device), written);
    QCOMPARE(readFile(dir.filePath("numbers.txt")), before);
    device.stop();
    QCOMPARE(device.chipDump(), QByteArray(128, char(0xFF)));
}

// Two stations: the numbers file made unchangeable while both wait for their next chip, a chip put
// into the first only. Its claim fails; the second, still waiting, stops too and says why, and
// neither writes a page more.
void tst_CliProduction::anotherStationStops() {
    if (QStandardPaths::findExecutable("chattr").isEmpty())
        QSKIP("chattr not found: install e2fsprogs (tools/install-deps.sh)");
    std::vector<std::unique_ptr<SimulatorProcess>> devices;
    QVERIFY(startStations(devices, 2, "7c00000", /*control=*/true));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fw.bin"), pattern(128, 17)));
    QProcess cli;
    startCli(cli,
             {"-p", "COM1", "-p", "COM2", "-c", "24:01", "write", "fw.bin", "--repeat", "--serial", "0:le:2",
              "--serial-start", "1", "--serial-file", "numbers.txt"},
             dir.path());
    QVERIFY(cli.waitForStarted());
    QByteArray err;
    for (int n = 1; n <= 2; ++n) {
        const QString station = QStringLiteral("COM%1 (7c00000%1): ").arg(n);
        QVERIFY(takeOut(cli, err, *devices[n - 1], 1, station));
    }
    Unchangeable locked(dir.filePath("numbers.txt"));
    if (!locked.isSet()) {
        ::kill(static_cast<pid_t>(cli.processId()), SIGTERM);
        QVERIFY(cli.waitForFinished(10000));
        QSKIP("this file system has no unchangeable flag (chattr +i failed)");
    }
    const int written1 = writeFrames(*devices[0]);
    const int written2 = writeFrames(*devices[1]);
    QVERIFY(devices[0]->control("insert"));
    QVERIFY(cli.waitForFinished(20000));
    err += cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), 3);
    const QString reason = "в файл номеров numbers.txt не записать: файл или папка защищены от изменений "
                           "(chattr +i). Следующая микросхема не программируется.";
    for (int n = 1; n <= 2; ++n)
        QVERIFY2(QString::fromLocal8Bit(err).contains(
                     QStringLiteral("ormis24-cli: COM%1 (7c00000%1): ").arg(n) + reason + "\n"),
                 err.constData());
    QCOMPARE(writeFrames(*devices[0]), written1);
    QCOMPARE(writeFrames(*devices[1]), written2);
}

void tst_CliProduction::lastNumber_data() {
    QTest::addColumn<QByteArray>("numbers"); // the file before the run
    QTest::addColumn<int>("chips");          // chips that pass before the numbers run out

    QTest::newRow("none left at the start")
        << Header + numberLine("1000", "pending") + numberLine("1000", "used") +
               numberLine("1001", "pending") + numberLine("1001", "used")
        << 0;
    QTest::newRow("the last number to the first chip, none to the second")
        << Header + numberLine("1000", "pending") + numberLine("1000", "used") << 1;
}

// --serial-last: a chip that would need a number past it is not written, and the run says so and
// exits 3, the chip left as it was put in.
void tst_CliProduction::lastNumber() {
    QFETCH(QByteArray, numbers);
    QFETCH(int, chips);

    SimulatorProcess device({"--chip", "24:01"});
    device.enableControl();
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QByteArray file = pattern(128, 19);
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));
    QVERIFY(writeFile(dir.filePath("numbers.txt"), numbers));
    QProcess cli;
    startCli(cli,
             {"-c", "24:01", "write", "fw.bin", "--repeat", "--serial", "0x10:be:2", "--serial-start", "1000",
              "--serial-last", "1001", "--serial-file", "numbers.txt"},
             dir.path());
    QVERIFY(cli.waitForStarted());
    QByteArray err;
    if (chips > 0) {
        QVERIFY(takeOut(cli, err, device, 1));
        QVERIFY(device.control("insert"));
    }
    const int written = chips * 16;
    QVERIFY(cli.waitForFinished(20000));
    err += cli.readAllStandardError();
    QCOMPARE(cli.exitCode(), 3);
    QVERIFY2(
        err.endsWith("ormis24-cli: номера кончились: следующий, 1002, больше последнего, 1001. Микросхема не "
                     "программируется.\n"),
        err.constData());
    QCOMPARE(writeFrames(device), written);
    if (chips > 0)
        QCOMPARE(device.removedChipDump(1), QByteArray(file).replace(0x10, 2, QByteArray::fromHex("03E9")));
    device.stop();
    // The chip in the socket as it was put in: erased, or the one the simulator started with.
    QCOMPARE(device.chipDump(), QByteArray(128, char(0xFF)));
    QCOMPARE(numberLines(dir.filePath("numbers.txt")).size(), 4);
}

void tst_CliProduction::jsonOfANumberedRun_data() {
    QTest::addColumn<int>("stations");
    QTest::newRow("one programmer") << 1;
    QTest::newRow("two stations") << 2;
}

// --json of a numbered write: each chip's number in its object, and the run's report, the numbers
// of the chips that passed in it, in the object at the end.
void tst_CliProduction::jsonOfANumberedRun() {
    QFETCH(int, stations);
    std::vector<std::unique_ptr<SimulatorProcess>> devices;
    QVERIFY(startStations(devices, stations, "7d00000", /*control=*/false));
    QStringList arguments;
    for (int n = 1; n <= stations; ++n)
        arguments << "-p" << QStringLiteral("COM%1").arg(n);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fw.bin"), pattern(128, 21)));
    const CliRun run =
        runCli(arguments + QStringList{"-c", "24:01", "write", "fw.bin", "--json", "--serial", "0:le:2",
                                       "--serial-start", "0x10", "--serial-file", "n.txt"},
               dir.path());
    QCOMPARE(run.exitCode, 0);
    QList<QJsonObject> objects;
    for (const QByteArray &line : run.out.trimmed().split('\n'))
        objects << QJsonDocument::fromJson(line).object();
    // One programmer's one object; a bench's chips, then its report.
    QCOMPARE(objects.size(), stations == 1 ? 1 : stations + 1);
    const QJsonObject report = objects.last();
    QCOMPARE(report["exit"].toInt(), 0);
    QCOMPARE(report["command"].toString(), QStringLiteral("write"));
    const QJsonObject total = report["total"].toObject();
    QCOMPARE(total["tried"].toInt(), stations);
    QCOMPARE(total["passed"].toInt(), stations);
    QCOMPARE(total["first_number"].toInt(), 16);
    QCOMPARE(total["last_number"].toInt(), 15 + stations);
    QList<int> given;
    for (const QJsonObject &chip : stations == 1 ? objects : objects.mid(0, stations))
        given << chip["serial_number"].toInt();
    std::sort(given.begin(), given.end());
    const QList<int> expected = stations == 1 ? QList<int>{16} : QList<int>{16, 17};
    QCOMPARE(given, expected);
}

void tst_CliProduction::reportFromLogs_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err");

    const QByteArray image(64, 'a');
    const QByteArray text =
        "COM1 (001a2b3c): микросхем 3, прошли 2, не прошли 1 (отказ записи 1), годных 66.7 %, "
        "216.0 в час, номера 1000–1001\n"
        "COM2 (001a2b3d): микросхем 1, прошли 0, не прошли 1 (пустая панель 1), годных 0.0 %\n"
        "всего: микросхем 4, прошли 2, не прошли 2 (пустая панель 1, отказ записи 1), годных "
        "50.0 %, 288.0 в час, номера 1000–1001\n"
        "образ: SHA-256 " +
        image + '\n';
    QTest::newRow("text") << QStringList{"report", "bench1.log", "bench2.log"} << 0 << text << "";
    QTest::newRow("CSV")
        << QStringList{"report", "--csv", "bench1.log", "bench2.log"} << 0
        << "row,station,programmer,tried,passed,failed,empty_socket,no_connection,refused_page,verify_"
           "mismatch,"
           "file_error,interrupted,other,yield,chips_per_hour,working_seconds,first_number,last_number,first_"
           "time,"
           "last_time,image_sha256\r\n"
           "station,COM1,001A2B3C,3,2,1,0,0,1,0,0,0,0,0.6667,216.0,50.0,1000,1001,2025-03-01T10:00:10.000+03:"
           "00,"
           "2025-03-01T10:00:50.000+03:00," +
               image +
               "\r\n"
               "station,COM2,001A2B3D,1,0,1,1,0,0,0,0,0,0,0.0000,,0.0,,,2025-03-01T10:00:20.000+03:00,"
               "2025-03-01T10:00:20.000+03:00," +
               image +
               "\r\n"
               "total,,,4,2,2,1,0,1,0,0,0,0,0.5000,288.0,50.0,1000,1001,2025-03-01T10:00:10.000+03:00,"
               "2025-03-01T10:00:50.000+03:00," +
               image + "\r\n"
        << "";
    // An unfinished last line is what a power cut leaves: told, and left out.
    QTest::newRow("text, an unfinished line left out")
        << QStringList{"report", "bench1.log", "bench2.log", "unfinished.log"} << 0 << text
        << "ormis24-cli: журнал unfinished.log: строка 2 не дописана (обрыв питания?) и не учтена.\n";
    QTest::newRow("3: a damaged line")
        << QStringList{"report", "bench1.log", "damaged.log"} << 3 << QByteArray()
        << "ormis24-cli: журнал damaged.log, строка 1 — не строка журнала: «yesterday\twrite».\n";
    QTest::newRow("3: a log that is not there")
        << QStringList{"report", "bench1.log", "none.log"} << 3 << QByteArray()
        << "ormis24-cli: журнал none.log не читается: нет такого файла.\n";
    QTest::newRow("2: no log") << QStringList{"report"} << 2 << QByteArray()
                               << "ormis24-cli: команде report нужен ФАЙЛ. Справка: ormis24-cli --help\n";
    QTest::newRow("2: JSON and CSV at once")
        << QStringList{"report", "--json", "--csv", "bench1.log"} << 2 << QByteArray()
        << "ormis24-cli: --json и --csv — два вида одного отчёта: укажите один.\n";
}

// ormis24-cli report over the logs of two benches, one with the number, image and time of each chip
// and one written before those fields, with another command's line among them.
void tst_CliProduction::reportFromLogs() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);

    QTemporaryDir dir;
    const QByteArray image(64, 'a');
    const QByteArray station1 = "\twrite\t001A2B3C\tCOM1 (/dev/ttyUSB0)\t24:64\tfw.hex\t";
    QVERIFY(writeFile(dir.filePath("bench1.log"),
                      "2025-03-01T10:00:10.000+03:00" + station1 + QByteArray(64, 'b') +
                          "\tdone\tserial-number=1000\timage=" + image + "\tseconds=10.000\n" +
                          "2025-03-01T10:00:30.000+03:00" + station1 + QByteArray(64, 'c') +
                          "\twrite-failed\tserial-number=1001\timage=" + image + "\tseconds=10.000\n" +
                          "2025-03-01T10:00:50.000+03:00" + station1 + QByteArray(64, 'c') +
                          "\tdone\tserial-number=1001\timage=" + image + "\tseconds=10.000\n"));
    QVERIFY(writeFile(dir.filePath("bench2.log"),
                      "2025-03-01T10:00:20+03:00\twrite\t001A2B3D\tCOM2 (/dev/ttyUSB1)\t24:64\tfw.hex\t" +
                          image +
                          "\tno-chip\n"
                          "2025-03-01T10:00:40+03:00\tread\t001A2B3D\tCOM2 (/dev/ttyUSB1)\t24:64\tx.bin\t" +
                          QByteArray(64, 'd') + "\tdone\n"));
    QVERIFY(writeFile(dir.filePath("unfinished.log"),
                      "2025-03-01T10:00:40+03:00\tinfo\t001A2B3D\tCOM2 (/dev/ttyUSB1)\t24:64\t-\t-\tdone\n"
                      "2025-03-01T10:01:00+03:00\twrite\t001A2B3D\tCOM2 (/dev/tty"));
    QVERIFY(writeFile(dir.filePath("damaged.log"), "yesterday\twrite\n"));

    const CliRun run = runCli(arguments, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.out, out);
    QCOMPARE(QString::fromLocal8Bit(run.err), err);
}

// A tab or a line break in a file's name would split its log line; the line keeps its fields, the
// name its other characters.
void tst_CliProduction::logFieldsKeptWhole() {
    SimulatorProcess device({"--chip", "24:01"});
    QVERIFY(device.start());
    QTemporaryDir dir;
    const QString name = "fw\tnew\nbuild.bin";
    QVERIFY(writeFile(dir.filePath(name), pattern(128, 15)));
    const CliRun run = runCli({"-c", "24:01", "write", name, "--log", "bench.log", "--json"}, dir.path());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(run.out).object()["file"].toString(), name);
    const QList<QByteArray> lines = readFile(dir.filePath("bench.log")).split('\n');
    QCOMPARE(lines.size(), 2);
    const QList<QByteArray> fields = lines[0].split('\t');
    QCOMPARE(fields.size(), 9);
    QCOMPARE(fields[5], QByteArray("fw new build.bin"));
    QCOMPARE(fields[7], QByteArray("done"));
}

QTEST_GUILESS_MAIN(tst_CliProduction)
#include "tst_cli_production.moc"
