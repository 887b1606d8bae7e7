#include "production/numbers_file.h"
#include "simulator/simulator_process.h"
#include "tests/support/cli_process.h"
#include "tests/support/operations_rig.h"
#include "tests/support/test_bytes.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <sys/types.h>

// A numbered production run on two stations killed with SIGKILL at the moments a crash or a power
// cut can hit (before a claim, between a claim and the chip's first page, in the middle of the write,
// in the middle of the read-back, after the read-back before `used` is on the disk), then started
// again on the same numbers file, chips going on: no number is ever used twice, every chip that
// passed carries a number of its own that the file has as used, and the file parses. A preloaded
// library (tests/support/stop_at.cpp) stops the program at the moment, where it is then killed.
//
// A kill marked "/aside" is followed by the operator taking the chips out of the sockets, as one
// does with the chips of a crash, and putting new ones in: what those chips carry is kept too.
//
// ORMIS24_KILL_ROUNDS=N adds N rows of one to three kills at random moments, drawn from
// ORMIS24_KILL_SEED (else from the clock, printed): the long campaign, outside the suite.
class tst_CliKilled : public QObject {
    Q_OBJECT
private slots:
    void killedAndRestarted_data();
    void killedAndRestarted();
};

namespace {

constexpr int Stations = 2;
constexpr int ChipBytes = 128;
constexpr int FieldAddress = 0x20;
constexpr int FieldWidth = 4;
// Chips each station passes in the last run, the one left to end by itself.
constexpr int ChipsAfterwards = 2;

// Station n's programmer, as ormis24-sim takes it and the lines name it.
QString serialOf(int n) {
    return QStringLiteral("6b00000%1").arg(n);
}

// One run of ormis24-cli on the bench, with an operator who takes each chip out when the program
// asks and puts the next one in, as long as the station is to go on.
class BenchRun {
public:
    BenchRun(std::vector<std::unique_ptr<SimulatorProcess>> &devices, const QString &folder,
             const QString &stopAt)
        : devices_(devices) {
        QProcessEnvironment environment = withoutDisplay();
        if (!stopAt.isEmpty()) {
            environment.insert("LD_PRELOAD", ORMIS24_STOP_AT_LIBRARY);
            environment.insert("ORMIS24_STOP_AT", stopAt);
            // Under AddressSanitizer its runtime would otherwise insist on coming first.
            environment.insert("ASAN_OPTIONS",
                               environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        }
        QStringList arguments;
        for (int n = 1; n <= Stations; ++n)
            arguments << "-p" << QStringLiteral("COM%1").arg(n);
        arguments << "-c"
                  << "24:01"
                  << "write"
                  << "fw.bin"
                  << "--repeat"
                  << "--serial" << QStringLiteral("%1:le:%2").arg(FieldAddress).arg(FieldWidth)
                  << "--serial-start"
                  << "1"
                  << "--serial-file"
                  << "numbers.txt"
                  << "--log"
                  << "bench.log";
        // One stream, in the order the program said things: a chip's line before the request to take
        // it out.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        startCli(process_, arguments, folder, environment);
        process_.waitForStarted();
    }
    ~BenchRun() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    QProcess &process() { return process_; }

    // Reads what the program said and does as it asks: a chip out, a chip in. A station whose
    // `passed` has reached `chipsWanted` gets no next chip.
    void serve(int chipsWanted) {
        said_ += process_.readAll();
        static const QRegularExpression passedLine(
            QStringLiteral("^COM([0-9]) \\([0-9a-f]+\\): микросхема [0-9]+: OK! Номер ([0-9]+)\\.$"));
        for (qsizetype end; (end = said_.indexOf('\n', read_)) >= 0; read_ = end + 1) {
            const QString line = QString::fromUtf8(said_.mid(read_, end - read_));
            if (const QRegularExpressionMatch match = passedLine.match(line); match.hasMatch())
                passed_[match.captured(1).toInt()].push_back(match.captured(2).toULongLong());
            for (int n = 1; n <= Stations; ++n) {
                if (!line.startsWith(QStringLiteral("ormis24-cli: COM%1 (").arg(n)))
                    continue;
                if (line.endsWith(QStringLiteral("извлеките микросхему…"))) {
                    ++removals_[n];
                    if (passedHere(n) < chipsWanted)
                        devices_[n - 1]->control("remove");
                } else if (line.endsWith(QStringLiteral("установите следующую микросхему…"))) {
                    devices_[n - 1]->control("insert");
                }
            }
        }
    }
    // Serves until the program has stopped itself at its stop point.
    bool serveUntilStopped() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && process_.state() != QProcess::NotRunning) {
            if (processState(pid()) == 'T')
                return true;
            serve(INT_MAX);
            QTest::qWait(5);
        }
        return false;
    }
    // Serves until every station has passed `chips` chips in this run and waits for the next.
    bool serveUntilPassed(int chips) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && process_.state() != QProcess::NotRunning) {
            serve(chips);
            bool done = true;
            for (int n = 1; n <= Stations; ++n)
                done = done && passedHere(n) >= chips && removals_[n] >= chips;
            if (done)
                return true;
            QTest::qWait(5);
        }
        return false;
    }
    void finish() {
        process_.waitForFinished(20000);
        serve(0);
    }

    int passedHere(int n) const {
        const auto found = passed_.find(n);
        return found == passed_.end() ? 0 : static_cast<int>(found->second.size());
    }
    // The numbers of the chips each station said passed, in order.
    const std::map<int, std::vector<quint64>> &passed() const { return passed_; }
    QString said() const { return QString::fromUtf8(said_); }

private:
    std::vector<std::unique_ptr<SimulatorProcess>> &devices_;
    QProcess process_;
    QByteArray said_;
    qsizetype read_ = 0;
    std::map<int, std::vector<quint64>> passed_;
    std::map<int, int> removals_; // the times each station asked for its chip to be taken out
};

// A random stop point for the long campaign: a moment and which of its occurrences.
QString randomStop(QRandomGenerator &random) {
    static const char *const moments[] = {"claim", "claimed", "page", "verify", "used"};
    const int moment = static_cast<int>(random.bounded(5));
    // Sixteen pages and three blocks past address 0 a chip, two stations.
    const int most = moment == 2 ? 80 : moment == 3 ? 15 : 5;
    return QStringLiteral("%1:%2%3")
        .arg(moments[moment])
        .arg(1 + random.bounded(most))
        .arg(random.bounded(2) ? "/aside" : "");
}

// The number in a chip's field; all ones where no number was ever written.
quint64 numberIn(const QByteArray &chip) {
    quint64 number = 0;
    for (int i = FieldWidth - 1; i >= 0; --i)
        number = number << 8 | static_cast<quint8>(chip[FieldAddress + i]);
    return number;
}
constexpr quint64 NoNumber = (quint64{1} << (8 * FieldWidth)) - 1;

} // namespace

void tst_CliKilled::killedAndRestarted_data() {
    QTest::addColumn<QStringList>("stops"); // a killed run for each, then one that ends by itself

    QTest::newRow("no kill") << QStringList();
    QTest::newRow("before a claim") << QStringList{"claim:3"};
    QTest::newRow("between a claim and the write") << QStringList{"claimed:3"};
    QTest::newRow("in the middle of the write") << QStringList{"page:40"};
    QTest::newRow("in the middle of the read-back") << QStringList{"verify:5"};
    QTest::newRow("after the read-back, before used reaches the disk") << QStringList{"used:3"};
    QTest::newRow("the first claim of all") << QStringList{"claim:1"};
    QTest::newRow("in the middle of the write, the chip set aside") << QStringList{"page:37/aside"};
    QTest::newRow("after the read-back, the chip set aside") << QStringList{"used:3/aside"};
    QTest::newRow("five kills, one after another")
        << QStringList{"claim:2", "claimed:2/aside", "page:20", "verify:3", "used:2/aside"};

    const int rounds = qEnvironmentVariableIntValue("ORMIS24_KILL_ROUNDS");
    if (rounds <= 0)
        return;
    bool given = false;
    const quint32 seed = qEnvironmentVariableIsSet("ORMIS24_KILL_SEED")
                             ? static_cast<quint32>(qEnvironmentVariableIntValue("ORMIS24_KILL_SEED", &given))
                             : static_cast<quint32>(QDateTime::currentMSecsSinceEpoch());
    qInfo("kill campaign: %d rounds, seed %u", rounds, seed);
    QRandomGenerator random(seed);
    for (int round = 1; round <= rounds; ++round) {
        QStringList stops;
        for (int k = 1 + static_cast<int>(random.bounded(3)); k > 0; --k)
            stops << randomStop(random);
        QTest::newRow(qPrintable(QStringLiteral("random %1: %2").arg(round).arg(stops.join(' ')))) << stops;
    }
}

void tst_CliKilled::killedAndRestarted() {
    QFETCH(QStringList, stops);

    std::vector<std::unique_ptr<SimulatorProcess>> devices;
    for (int n = 1; n <= Stations; ++n) {
        devices.push_back(
            std::make_unique<SimulatorProcess>(QStringList{"--chip", "24:01", "--serial", serialOf(n)}, n));
        devices.back()->enableControl();
        QVERIFY2(devices.back()->start(), qPrintable(devices.back()->errorString()));
    }
    QTemporaryDir dir;
    const QByteArray file = pattern(ChipBytes, 7);
    QVERIFY(writeFile(dir.filePath("fw.bin"), file));

    // Each run in turn: killed at its stop point, the next one started on what it left.
    std::set<quint64> reported; // every number a chip was said to pass with
    std::set<quint64> uncertain;
    std::set<std::pair<int, int>> asideChips; // station and the count of its chip taken out
    for (QString stop : stops) {
        const bool aside = stop.endsWith("/aside");
        stop.remove("/aside");
        // A chip in every socket, whatever the run before left: one taken out is put back.
        for (const auto &device : devices)
            QVERIFY(device->control("insert"));
        BenchRun run(devices, dir.path(), stop);
        QVERIFY2(run.serveUntilStopped(), qPrintable(stop + ": never stopped\n" + run.said()));
        ::kill(run.pid(), SIGKILL);
        run.finish();
        QCOMPARE(run.process().exitStatus(), QProcess::CrashExit);
        for (const auto &[station, numbers] : run.passed())
            reported.insert(numbers.begin(), numbers.end());
        for (int n = 1; aside && n <= Stations; ++n) {
            SimulatorProcess &device = *devices[static_cast<std::size_t>(n - 1)];
            int taken = 1;
            while (!device.removedChipDump(taken).isEmpty())
                ++taken;
            QVERIFY(device.control("remove"));
            // A socket the operator had just emptied has nothing to set aside.
            if (!device.removedChipDump(taken).isEmpty())
                asideChips.insert({n, taken});
        }
    }
    for (const auto &device : devices)
        QVERIFY(device->control("insert"));
    BenchRun last(devices, dir.path(), QString());
    QVERIFY2(last.serveUntilPassed(ChipsAfterwards), qPrintable(last.said()));
    ::kill(last.pid(), SIGINT);
    last.finish();
    QCOMPARE(last.process().exitStatus(), QProcess::NormalExit);
    QVERIFY2(last.process().exitCode() == 0, qPrintable(last.said()));
    std::set<quint64> passedLast;
    for (const auto &[station, numbers] : last.passed())
        passedLast.insert(numbers.begin(), numbers.end());
    reported.insert(passedLast.begin(), passedLast.end());

    // The file parses, no number in it is used twice, and what it holds pending is what the last run
    // found uncertain.
    const QString path = dir.filePath("numbers.txt");
    std::map<quint64, int> usedLines;
    std::map<quint64, NumberState> states;
    for (const QByteArray &line : readFile(path).split('\n')) {
        NumberRecord record;
        if (line.isEmpty() || line.startsWith('#') || line.startsWith("ormis24-numbers"))
            continue;
        QVERIFY2(ParseNumberLine(line, record), line.constData());
        states[record.number] = record.state;
        if (record.state == NumberState::Used)
            ++usedLines[record.number];
    }
    for (const auto &[number, count] : usedLines)
        QVERIFY2(count == 1, qPrintable(QStringLiteral("%1 used %2 times").arg(number).arg(count)));
    NumbersFile numbers;
    QVERIFY(!numbers.open(path, NumberRange{1, 1, UINT32_MAX, false}));
    uncertain.insert(numbers.uncertain().begin(), numbers.uncertain().end());
    numbers.close();

    // Every chip in the simulators: those taken out after they passed, those set aside after a kill,
    // and the last in each socket. No number is in two of them.
    std::map<quint64, int> carried;
    for (int n = 1; n <= Stations; ++n) {
        SimulatorProcess &device = *devices[static_cast<std::size_t>(n - 1)];
        device.stop();
        QList<QByteArray> chips;
        for (int k = 1; !device.removedChipDump(k).isEmpty(); ++k) {
            const QByteArray chip = device.removedChipDump(k);
            if (!asideChips.count({n, k})) {
                chips << chip;
                continue;
            }
            // A chip of a crash, written in part or whole, verified or not: its number, if it got
            // one, is uncertain or used, and never handed out again.
            const quint64 number = numberIn(chip);
            if (number == NoNumber)
                continue;
            ++carried[number];
            QVERIFY2(states.count(number) && (states[number] == NumberState::Used || uncertain.count(number)),
                     qPrintable(
                         QStringLiteral("a chip set aside with %1, neither used nor uncertain").arg(number)));
            // Used only for a chip that holds the whole file with it.
            QByteArray whole = file;
            whole.replace(FieldAddress, FieldWidth, chip.mid(FieldAddress, FieldWidth));
            QVERIFY2(states[number] != NumberState::Used || chip == whole,
                     qPrintable(QStringLiteral("%1 used, its chip set aside half written").arg(number)));
        }
        chips << device.chipDump();
        for (const QByteArray &chip : chips) {
            const quint64 number = numberIn(chip);
            QByteArray expected = file;
            expected.replace(FieldAddress, FieldWidth, chip.mid(FieldAddress, FieldWidth));
            // The file's bytes and a number: nothing half written passed.
            QVERIFY2(chip == expected,
                     qPrintable(QStringLiteral("station %1, number %2").arg(n).arg(number)));
            ++carried[number];
            QVERIFY2(states.count(number) && states[number] == NumberState::Used,
                     qPrintable(QStringLiteral("chip with %1, not used in the file").arg(number)));
            QVERIFY2(reported.count(number),
                     qPrintable(QStringLiteral("chip with %1 never said to pass").arg(number)));
            QVERIFY2(!uncertain.count(number),
                     qPrintable(QStringLiteral("chip with uncertain %1").arg(number)));
        }
    }
    for (const auto &[number, chips] : carried)
        QVERIFY2(chips == 1, qPrintable(QStringLiteral("%1 in %2 chips").arg(number).arg(chips)));
    // The last run ended by itself: every chip it passed is still there, and it handed out no
    // uncertain number.
    for (const quint64 number : passedLast) {
        QVERIFY2(carried.count(number), qPrintable(QStringLiteral("%1 passed, in no chip").arg(number)));
        QVERIFY(!uncertain.count(number));
    }
    QCOMPARE(static_cast<int>(passedLast.size()), Stations * ChipsAfterwards);

    // The log, killed runs and all, makes a report.
    const CliRun report = runCli({"report", "bench.log"}, dir.path());
    QVERIFY2(report.exitCode == 0, report.err.constData());
}

QTEST_GUILESS_MAIN(tst_CliKilled)
#include "tst_cli_killed.moc"
