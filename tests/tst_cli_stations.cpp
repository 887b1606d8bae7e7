#include "simulator/simulator_process.h"
#include "tests/support/cli_process.h"
#include "tests/support/operations_rig.h"
#include "tests/support/test_bytes.h"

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
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

// ormis24-cli with several programmers at once, each a station with a simulator of its own on
// COM1 … COM4: every chip right in its own simulator's dump, each station's lines, its files, the
// exit status that the strongest failure gives, and the deselect last on every line at Ctrl-C.
class tst_CliStations : public QObject {
    Q_OBJECT
private slots:
    void write_data();
    void write();
    void read_data();
    void read();
    void interrupted_data();
    void interrupted();
    void repeat();
    void linesOnATerminal();
    void usage_data();
    void usage();
    void help();
};

namespace {

// Station n's programmer: its serial number as ormis24-sim takes it and as the lines name it.
QString serialOf(int n) {
    return QStringLiteral("5a00000%1").arg(n);
}

// "COMn (5a00000n)".
QString stationName(int n) {
    return QStringLiteral("COM%1 (%2)").arg(n).arg(serialOf(n));
}

const QByteArray Deselect = QByteArray::fromHex("3C1000000DB1");
const QByteArray Release = QByteArray::fromHex("3C01D170");

// One simulator a station, on COM1, COM2 …, each with its own serial number unless its options
// give one.
struct Bench {
    std::vector<std::unique_ptr<SimulatorProcess>> devices;

    bool start(const QList<QStringList> &options, const QList<QByteArray> &chips, bool control = false) {
        for (qsizetype i = 0; i < options.size(); ++i) {
            const int n = static_cast<int>(i) + 1;
            const QStringList serial =
                options[i].contains("--serial") ? QStringList() : QStringList{"--serial", serialOf(n)};
            devices.push_back(std::make_unique<SimulatorProcess>(QStringList(options[i]) << serial, n));
            if (control)
                devices.back()->enableControl();
            if (!chips.value(i).isEmpty())
                devices.back()->setMemory(chips[i]);
            if (!devices.back()->start()) {
                qWarning("%s", qPrintable(devices.back()->errorString()));
                return false;
            }
        }
        return true;
    }
    QStringList ports() const {
        QStringList arguments;
        for (std::size_t i = 0; i < devices.size(); ++i)
            arguments << "-p" << QStringLiteral("COM%1").arg(i + 1);
        return arguments;
    }
    SimulatorProcess &operator[](int n) { return *devices.at(static_cast<std::size_t>(n - 1)); }
    int size() const { return static_cast<int>(devices.size()); }
};

// The file a station's read saves: its programmer's serial number before the extension.
QString StationFileNameFor(const QString &file, const QString &serial) {
    const qsizetype dot = file.lastIndexOf('.');
    return dot < 0 ? file + "-" + serial : file.left(dot) + "-" + serial + file.mid(dot);
}

} // namespace

void tst_CliStations::write_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QList<QStringList>>("devices"); // ormis24-sim options beyond --chip, a station each
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("said");    // after "COMn (serial): ", each station's chip
    QTest::addColumn<QList<int>>("codes");    // each station's exit status in its summary
    QTest::addColumn<QList<bool>>("written"); // whether each station's chip holds the file after

    const QStringList ok;
    const QStringList empty{"--empty"};
    const QString done = "OK!";
    const QString noAnswer = "Нет связи с программатором.";
    const QString noChip = "Панель пуста, либо тип микросхемы не соответствует выбранному.";
    const QString refused = "Ошибка записи!";
    QTest::newRow("two stations") << "24:02" << QList<QStringList>{ok, ok} << 0 << QStringList{done, done}
                                  << QList<int>{0, 0} << QList<bool>{true, true};
    QTest::newRow("four stations") << "24:02" << QList<QStringList>{ok, ok, ok, ok} << 0
                                   << QStringList{done, done, done, done} << QList<int>{0, 0, 0, 0}
                                   << QList<bool>{true, true, true, true};
    // Request 6 is the fifth page: the programmer goes away in the middle of the write.
    QTest::newRow("5: one unplugged mid-write")
        << "24:02" << QList<QStringList>{ok, {"--hangup-after", "6"}} << 5 << QStringList{done, noAnswer}
        << QList<int>{0, 5} << QList<bool>{true, false};
    QTest::newRow("6: one empty socket")
        << "24:02" << QList<QStringList>{empty, ok} << 6 << QStringList{noChip, done} << QList<int>{6, 0}
        << QList<bool>{false, true};
    // Two stations failing differently at once while a third is in the middle of its pages on a
    // paced line: the stronger code wins, whatever came first, and the third's chip is right.
    QTest::newRow("5 over 7: a write refused and a programmer gone, a paced one goes on")
        << "24:16"
        << QList<QStringList>{{"--write-error-at", "3"}, {"--baud", "115200"}, {"--hangup-after", "4"}} << 5
        << QStringList{refused, done, noAnswer} << QList<int>{7, 0, 5} << QList<bool>{false, true, false};
    // Request 38 reads the first block back (behind the identification and the release of the
    // programmer, a select, 32 pages, a deselect and a select): the chip was written right, the
    // line spoils what comes back.
    QTest::newRow("6 over 1: an empty socket and a chip that reads back wrong")
        << "24:02" << QList<QStringList>{{"--flip", "38:5"}, empty, ok} << 6
        << QStringList{"проверка после записи: Несовпадение по адресу 0x0005", noChip, done}
        << QList<int>{1, 6, 0} << QList<bool>{true, false, true};
    QTest::newRow("7 over 6") << "24:02" << QList<QStringList>{empty, {"--write-error-at", "2"}} << 7
                              << QStringList{noChip, refused} << QList<int>{6, 7}
                              << QList<bool>{false, false};
    // A programmer that never answers ends its station before any chip: it is named by its port
    // alone, and its code counts as a chip's does.
    QTest::newRow("5 over 6: a silent programmer and an empty socket")
        << "24:02" << QList<QStringList>{empty, {"--silent"}, ok} << 5 << QStringList{noChip, noAnswer, done}
        << QList<int>{6, 5, 0} << QList<bool>{false, false, true};
    QTest::newRow("5: a silent programmer beside one that passes")
        << "24:02" << QList<QStringList>{ok, {"--silent"}} << 5 << QStringList{done, noAnswer}
        << QList<int>{0, 5} << QList<bool>{true, false};
}

// One write on several stations: each chip gets the file, each station says how its chip went
// and sums up, and the run exits with the strongest of their codes.
void tst_CliStations::write() {
    QFETCH(QString, chip);
    QFETCH(QList<QStringList>, devices);
    QFETCH(int, exitCode);
    QFETCH(QStringList, said);
    QFETCH(QList<int>, codes);
    QFETCH(QList<bool>, written);

    const int size = chip == "24:16" ? 2048 : 256;
    const QByteArray file = pattern(size, 3);
    QList<QByteArray> chips;
    for (QStringList &options : devices) {
        chips << (options.contains("--empty") ? QByteArray() : pattern(size, 40 + int(chips.size())));
        if (!options.contains("--empty"))
            options << "--chip" << chip;
    }
    Bench bench;
    QVERIFY(bench.start(devices, chips));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));

    const CliRun run = runCli(bench.ports() << "write"
                                            << "fw.bin"
                                            << "-c" << chip,
                              dir.path());
    QCOMPARE(run.exitCode, exitCode);

    const QStringList out = linesOf(run.out);
    const QStringList err = linesOf(run.err);
    QStringList summaries;
    for (int n = 1; n <= bench.size(); ++n) {
        const bool passed = codes[n - 1] == 0;
        // A programmer that never answered has no chip and no serial number to its name.
        const bool answered = !devices[n - 1].contains("--silent");
        const QString station = answered ? stationName(n) : QStringLiteral("COM%1").arg(n);
        // A chip that passed is told on standard output, one that failed on standard error.
        const QString line =
            (passed ? QString() : QStringLiteral("ormis24-cli: ")) + station + ": " + said[n - 1];
        const QStringList &stream = passed ? out : err;
        QVERIFY2(std::count_if(stream.cbegin(), stream.cend(),
                               [&](const QString &told) { return told.startsWith(line); }) == 1,
                 qPrintable(line + "\n--\n" + run.out + "--\n" + run.err));
        summaries << QStringLiteral("%1: прошли %2, не прошли %3, код %4")
                         .arg(station)
                         .arg(passed ? 1 : 0)
                         .arg(passed || !answered ? 0 : 1)
                         .arg(codes[n - 1]);
    }
    // The summaries come last, in the order of the stations.
    QCOMPARE(out.mid(out.size() - bench.size()), summaries);
    QCOMPARE(out.size(), bench.size() + int(codes.count(0)));

    for (int n = 1; n <= bench.size(); ++n) {
        SimulatorProcess &device = bench[n];
        // Every station that kept its programmer released it: the deselect is its last request, or
        // the release after an identification that was not answered.
        if (!devices[n - 1].contains("--hangup-after"))
            QTRY_COMPARE(device.requests().value(device.requests().size() - 1),
                         devices[n - 1].contains("--silent") ? Release : Deselect);
        device.stop();
        if (devices[n - 1].contains("--empty"))
            QCOMPARE(device.chipDump(), QByteArray());
        else
            QCOMPARE(device.chipDump() == file, written[n - 1]);
    }
}

void tst_CliStations::read_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<QStringList>>("devices");
    QTest::addColumn<QStringList>("saved"); // in the folder after the run, beside the old out.bin
    QTest::addColumn<int>("exitCode");

    const QStringList ok{"--chip", "24:02"};
    QTest::newRow("two stations, a file each by serial number")
        << "out.bin" << QList<QStringList>{ok, ok} << QStringList{"out-5a000001.bin", "out-5a000002.bin"}
        << 0;
    QTest::newRow("a name without an extension")
        << "dump" << QList<QStringList>{ok, ok} << QStringList{"dump-5a000001", "dump-5a000002"} << 0;
    QTest::newRow("5: one unplugged mid-read leaves no file of its own")
        << "out.bin"
        << QList<QStringList>{QStringList(ok) << "--hangup-after"
                                              << "4",
                              ok}
        << QStringList{"out-5a000002.bin"} << 5;
    // Whichever claims its name second gets "-2" behind the serial number: neither read is lost.
    const QStringList sameSerial = QStringList(ok) << "--serial"
                                                   << "5a000001";
    QTest::newRow("two programmers with one serial number")
        << "out.bin" << QList<QStringList>{sameSerial, sameSerial}
        << QStringList{"out-5a000001-2.bin", "out-5a000001.bin"} << 0;
}

// A read on several stations saves one file per programmer, named by its serial number, each
// whole or not at all; --json gives one object a chip and --log one line, each naming station,
// serial number and file.
void tst_CliStations::read() {
    QFETCH(QString, file);
    QFETCH(QList<QStringList>, devices);
    QFETCH(QStringList, saved);
    QFETCH(int, exitCode);

    const QList<QByteArray> chips{pattern(256, 21), pattern(256, 22)};
    Bench bench;
    QVERIFY(bench.start(devices, chips));
    QTemporaryDir dir;
    const QByteArray old = pattern(100, 9);
    QVERIFY(writeFile(dir.filePath("out.bin"), old));

    const CliRun run = runCli(bench.ports() << "read" << file << "-c"
                                            << "24:02"
                                            << "--json"
                                            << "--log"
                                            << "bench.log",
                              dir.path());
    QCOMPARE(run.exitCode, exitCode);

    QStringList expected = QStringList(saved) << "bench.log"
                                              << "out.bin";
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QCOMPARE(readFile(dir.filePath("out.bin")), old);

    // A line each, in the order the chips ended: found back by their stations.
    const QList<QByteArray> objects = run.out.trimmed().split('\n');
    const QList<QByteArray> log = readFile(dir.filePath("bench.log")).trimmed().split('\n');
    QCOMPARE(objects.size(), 2);
    QCOMPARE(log.size(), 2);
    QStringList named;
    QStringList expectedNames;
    for (int n = 1; n <= 2; ++n) {
        const QStringList &options = devices[n - 1];
        const qsizetype given = options.indexOf("--serial");
        const QString serial = given < 0 ? serialOf(n) : options.value(given + 1);
        // The second station of one serial number gets its file named apart.
        const QString base = StationFileNameFor(file, serial);
        expectedNames << (expectedNames.contains(base) ? StationFileNameFor(file, serial + "-2") : base);
        QJsonObject json;
        for (const QByteArray &line : objects) {
            QJsonParseError error;
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            if (object["station"].toString() == QStringLiteral("COM%1").arg(n))
                json = object;
        }
        const QString name = json["file"].toString();
        named << name;
        const bool readHere = saved.contains(name);
        if (readHere)
            QCOMPARE(readFile(dir.filePath(name)), chips[n - 1]);
        QCOMPARE(json["command"].toString(), QStringLiteral("read"));
        QCOMPARE(json["device"].toString(), bench[n].slavePath());
        QCOMPARE(json["chip"].toString(), QStringLiteral("24:02"));
        QCOMPARE(json["serial"].toString(), serial.toUpper());
        QCOMPARE(json["exit"].toInt(), readHere ? 0 : 5);
        QCOMPARE(json["result"].toString(),
                 readHere ? QStringLiteral("done") : QStringLiteral("no-connection"));
        QCOMPARE(json["number"].toInt(), 1);
        const QString sha =
            QString::fromLatin1(QCryptographicHash::hash(chips[n - 1], QCryptographicHash::Sha256).toHex());
        QCOMPARE(json["sha256"].toString(), readHere ? sha : QString());

        const QString port = QStringLiteral("COM%1 (%2)").arg(n).arg(bench[n].slavePath());
        QList<QByteArray> fields;
        for (const QByteArray &line : log)
            if (QString::fromUtf8(line.split('\t').value(3)) == port)
                fields = line.split('\t');
        QCOMPARE(fields.size(), 8);
        QVERIFY(QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODate).isValid());
        QCOMPARE(fields[1], QByteArray("read"));
        QCOMPARE(fields[2], serial.toUpper().toLatin1());
        QCOMPARE(fields.mid(4), (QList<QByteArray>{"24:02", name.toUtf8(), readHere ? sha.toLatin1() : "-",
                                                   readHere ? "done" : "no-connection"}));
    }
    named.sort();
    expectedNames.sort();
    QCOMPARE(named, expectedNames);
}

void tst_CliStations::interrupted_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl-C") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// Ctrl-C with four stations in the middle of their writes stops all of them at once: each chip
// ends with its deselect, every station says so, and the run exits 130.
void tst_CliStations::interrupted() {
    QFETCH(int, signal);
    const QStringList paced{"--chip", "24:512", "--baud", "115200"};
    Bench bench;
    QVERIFY(bench.start({paced, paced, paced, paced}, {}));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fw.bin"), pattern(65536, 5)));
    QProcess cli;
    startCli(cli,
             bench.ports() << "write"
                           << "fw.bin"
                           << "-c"
                           << "24:512",
             dir.path());
    QVERIFY(cli.waitForStarted());
    for (int n = 1; n <= 4; ++n)
        QTRY_VERIFY_WITH_TIMEOUT(bench[n].requests().size() > 20, 10000);
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(cli.processId()), signal);
    QVERIFY(cli.waitForFinished(10000));
    const qint64 stopped = clock.elapsed();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 130);
    // A second is the aim; room for a busy machine.
    QVERIFY2(stopped < 3000, qPrintable(QString::number(stopped)));
    const QStringList err = linesOf(cli.readAllStandardError());
    const QStringList out = linesOf(cli.readAllStandardOutput());
    for (int n = 1; n <= 4; ++n) {
        QVERIFY2(err.contains("ormis24-cli: " + stationName(n) + ": прервано."), qPrintable(err.join('\n')));
        QVERIFY2(out.contains(stationName(n) + ": прошли 0, не прошли 1, код 130"),
                 qPrintable(out.join('\n')));
        QTRY_COMPARE(bench[n].lastRequest(), Deselect);
        // Stopped well before the end of its 2048 pages.
        QVERIFY(bench[n].requests().size() < 2000);
    }
}

// A production run on two stations, three chips in all: the first station's second chip refuses
// its first page, the second station waits for its next chip when Ctrl-C ends the run. Each
// chip's line, JSON object and log line names its station and chip, and the exit status is the
// failure's.
void tst_CliStations::repeat() {
    const QStringList chip{"--chip", "24:01"};
    Bench bench;
    QVERIFY(bench.start({chip, chip}, {pattern(128, 1), pattern(128, 2)}, /*control=*/true));
    QTemporaryDir dir;
    const QByteArray file = pattern(128, 10);
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));
    QProcess cli;
    startCli(cli,
             bench.ports() << "write"
                           << "fw.bin"
                           << "-c"
                           << "24:01"
                           << "--repeat"
                           << "--json"
                           << "--log"
                           << "bench.log",
             dir.path());
    QVERIFY(cli.waitForStarted());
    QByteArray err;
    // Waits until the program has said `text` of station n for the k-th time.
    auto waitFor = [&](int n, const QString &text, int k) {
        const QString line = "ormis24-cli: " + stationName(n) + ": " + text;
        return QTest::qWaitFor(
            [&] {
                err += cli.readAllStandardError();
                return QString::fromLocal8Bit(err).count(line) >= k;
            },
            20000);
    };
    QVERIFY(waitFor(1, "извлеките микросхему", 1));
    QVERIFY(waitFor(2, "извлеките микросхему", 1));
    QVERIFY(bench[2].control("remove"));
    QVERIFY(waitFor(2, "установите следующую микросхему", 1));
    QVERIFY(bench[1].control("remove"));
    QVERIFY(waitFor(1, "установите следующую микросхему", 1));
    QVERIFY(bench[1].control("write-error-next"));
    QVERIFY(bench[1].control("insert"));
    QVERIFY(waitFor(1, "извлеките микросхему", 2));
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    QVERIFY(cli.waitForFinished(10000));
    err += cli.readAllStandardError();

    QCOMPARE(cli.exitCode(), 7);
    QVERIFY2(QString::fromLocal8Bit(err).contains("ormis24-cli: " + stationName(1) +
                                                  ": микросхема 2: Ошибка записи!"),
             err.constData());
    QCOMPARE(bench[1].removedChipDump(1), file);
    QCOMPARE(bench[2].removedChipDump(1), file);
    bench[1].stop();
    QCOMPARE(bench[1].chipDump(), QByteArray(128, char(0xFF))); // erased, its first page refused
    // The program has ended, but the device may still be reading its last request off the line.
    QTRY_COMPARE(bench[2].lastRequest(), Deselect);

    // One object a chip, in the order the chips ended within each station, then the run's report.
    QList<QJsonObject> objects;
    for (const QByteArray &line : cli.readAllStandardOutput().trimmed().split('\n'))
        objects << QJsonDocument::fromJson(line).object();
    QCOMPARE(objects.size(), 4);
    const QJsonObject report = objects.takeLast();
    QCOMPARE(report["exit"].toInt(), 7);
    const QJsonObject total = report["total"].toObject();
    QCOMPARE(total["tried"].toInt(), 3);
    QCOMPARE(total["passed"].toInt(), 2);
    QCOMPARE(total["failures"].toObject()["refused_page"].toInt(), 1);
    QStringList stations;
    for (const QJsonValue &station : report["stations"].toArray())
        stations << QStringLiteral("%1 %2 %3 %4")
                        .arg(station["station"].toString(), station["programmer"].toString())
                        .arg(station["tried"].toInt())
                        .arg(station["passed"].toInt());
    stations.sort();
    QCOMPARE(stations, (QStringList{"COM1 5A000001 2 1", "COM2 5A000002 1 1"}));
    QStringList chips;
    for (const QJsonObject &object : objects)
        chips << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(object["station"].toString(), object["serial"].toString())
                     .arg(object["number"].toInt())
                     .arg(object["result"].toString())
                     .arg(object["exit"].toInt());
    chips.sort();
    QCOMPARE(chips, (QStringList{"COM1 5A000001 1 done 0", "COM1 5A000001 2 write-failed 7",
                                 "COM2 5A000002 1 done 0"}));

    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha256).toHex());
    QStringList logged;
    QList<QByteArray> lines = readFile(dir.filePath("bench.log")).trimmed().split('\n');
    // The log ends with the run's report.
    QCOMPARE(lines.takeLast().split('\t').value(1), QByteArray("report"));
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        QCOMPARE(fields.size(), 9);
        QVERIFY(fields[8].startsWith("seconds="));
        QCOMPARE(fields.mid(4, 3), (QList<QByteArray>{"24:01", "fw.bin", sha.toLatin1()}));
        logged << QString::fromUtf8(fields[2] + ' ' + fields[3].split(' ').value(0) + ' ' + fields[7]);
    }
    logged.sort();
    QCOMPARE(logged, (QStringList{"5A000001 COM1 done", "5A000001 COM1 write-failed", "5A000002 COM2 done"}));
}

// On a terminal every station has a line of its own, redrawn in place with its progress; the lines
// are gone at the end, and the chips' lines and the summaries go to standard output as always.
void tst_CliStations::linesOnATerminal() {
    const QStringList paced{"--chip", "24:16", "--baud", "115200"};
    Bench bench;
    QVERIFY(bench.start({paced, paced}, {}));
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("fw.bin"), pattern(2048, 7)));
    Terminal terminal;
    QVERIFY(!terminal.slavePath().isEmpty());
    QProcess cli;
    cli.setStandardErrorFile(terminal.slavePath());
    startCli(cli,
             bench.ports() << "write"
                           << "fw.bin"
                           << "-c"
                           << "24:16",
             dir.path());
    QVERIFY(cli.waitForStarted());
    const QString seen = QString::fromLocal8Bit(terminal.shown());
    QVERIFY(cli.waitForFinished(30000));
    QCOMPARE(cli.exitCode(), 0);

    // Each drawing goes back over the two lines before it and draws both again.
    const QString station = QStringLiteral("\\r%1  микросхема 1  Запись +[0-9]+ %\\x1b\\[K\\n");
    const QRegularExpression redrawn(QStringLiteral("\\x1b\\[2A") +
                                     station.arg(QRegularExpression::escape(stationName(1))) +
                                     station.arg(QRegularExpression::escape(stationName(2))));
    QVERIFY2(redrawn.match(seen).hasMatch(), qPrintable(seen));
    // Nothing but the drawings, and the last of them erased.
    QVERIFY2(seen.endsWith("\x1b[2A\r\x1b[J"), qPrintable(seen));
    // The chips in the order they ended, the summaries in the order of the stations.
    QStringList out = linesOf(cli.readAllStandardOutput());
    std::sort(out.begin(), out.begin() + std::min<qsizetype>(2, out.size()));
    QCOMPARE(out, (QStringList{stationName(1) + ": OK!", stationName(2) + ": OK!",
                               stationName(1) + ": прошли 1, не прошли 0, код 0",
                               stationName(2) + ": прошли 1, не прошли 0, код 0"}));
}

void tst_CliStations::usage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said");
    QTest::newRow("a port twice")
        << QStringList{"-p", "COM1", "-p", "COM1", "blank"}
        << "ormis24-cli: порт «COM1» указан дважды: у каждого программатора свой порт.\n";
    QTest::newRow("all with another port")
        << QStringList{"-p", "all", "-p", "COM2", "blank"}
        << "ormis24-cli: -p all нельзя совместить с другими -p: all уже берёт все USB-порты.\n";
    QTest::newRow("read - on two stations")
        << QStringList{"-p", "COM1", "-p", "COM2", "read", "-"}
        << "ormis24-cli: «read -» — только с одним программатором: укажите один -p или файл.\n";
}

void tst_CliStations::usage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    const CliRun run = runCli(arguments, QDir::tempPath());
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(QString::fromLocal8Bit(run.err), said);
    QCOMPARE(run.out, QByteArray());
}

// --help, from which the manual page is made, tells how to name the stations, their files and the
// order of the exit codes.
void tst_CliStations::help() {
    const CliRun run = runCli({"--help"}, QDir::tempPath());
    QCOMPARE(run.exitCode, 0);
    const QString text = QString::fromUtf8(run.out);
    for (const char *expected : {"-p all — все USB-порты в системе (ttyUSB, ttyACM; встроенные ttyS — нет)",
                                 "out.bin →\n  out-001a2b3c.bin", "в порядке 130, 4, 5, 3, 7, 6, 1"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
}

QTEST_GUILESS_MAIN(tst_CliStations)
#include "tst_cli_stations.moc"
