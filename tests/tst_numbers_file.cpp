/*
 * Checks a numbers file that records, line by line, which number is pending, used or failed, so
 * that one number never ends up in two chips. The tests open a NumbersFile, claim numbers and mark
 * them, then read the file back with helpers of their own instead of trusting the object's memory.
 * Tables of fixtures and scripts cover ordinary runs, restarts and damaged files. Further tests
 * bring in threads, child processes, a kill in mid-run, a disk with no room and an unchangeable
 * file. The rule throughout is that a claim comes before its mark, and that a number claimed but
 * never marked counts as uncertain at the next opening.
 */
#include "production/numbers_file.h"
#include "tests/support/unchangeable.h"
#include "texts/production_texts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <sys/resource.h>
#include <thread>

Q_DECLARE_METATYPE(NumbersFileError)

// The numbers file on a real file system, in a folder of each test's own: the lines on the disk,
// what a second opening makes of them, and the numbers handed out.
class tst_NumbersFile : public QObject {
    Q_OBJECT
private slots:
    void newFileFormat();
    void stateMachine_data();
    void stateMachine();
    void damagedFile_data();
    void damagedFile();
    void notAFile_data();
    void notAFile();
    void markWithoutClaim();
    void twoThreads();
    void twoProcesses();
    void killedMidRun_data();
    void killedMidRun();
    void fullDisk();
    void readOnly();
    void aloneToReissue();
    void problemsInWords_data();
    void problemsInWords();
};

namespace {

// 64 hex digits, the length of a SHA-256 in text form; a shorter value is refused as damage in
// damagedFile_data().
const QByteArray Sha = "3a6eb0790f39ac87c94f3856b2dd2c5d110e6811602261a9a923d3bb23adc8b7";

// A line as a run writes it, written out here by hand so that the fixtures do not depend on the
// code under test.
QByteArray FixtureLine(const QByteArray &number, const QByteArray &state) {
    // Six fields parted by tabs. The closing line feed is part of the record: a line without it
    // counts as unfinished.
    return number + '\t' + state + "\tCOM1\t0000000A\t2025-03-01T10:00:00.000+03:00\t" + Sha + '\n';
}

QByteArray Header() {
    return "ormis24-numbers\t1\n# number\tstate\tstation\tprogrammer\ttime\timage-sha256\n";
}

// Failure gives a marker text instead of an empty array, so an unreadable file cannot pass for an
// empty one. StatesOf() still finds no records in it, because the marker is a single line.
QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
}

// Reports a short write as failure, so a fixture is either complete or the test stops.
bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The last state of every number, and how many `used` lines each has, from the file's lines.
struct FileStates {
    // Later lines overwrite earlier ones, which leaves the state that counts when the file is
    // opened again.
    std::map<std::uint64_t, NumberState> last;
    // Counted apart from the last state, since a second `used` line would not show there.
    std::map<std::uint64_t, int> usedLines;
    // Turns false at the first line that does not parse; the lines after it are still collected.
    bool parsed = true;
};

FileStates StatesOf(const QString &path) {
    FileStates states;
    // The text after the last line feed is no line: an append that never finished.
    const QList<QByteArray> lines = ReadAll(path).split('\n');
    // Starts at 2 to pass over the header and the column names. With one record and an unfinished
    // "1001\tpend" the split gives four parts, and i + 1 < 4 admits only index 2, the record.
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        if (lines[i].isEmpty() || lines[i].startsWith('#'))
            continue;
        NumberRecord record;
        // Carriage returns are removed from a copy, so a file saved with Windows line ends parses
        // as well.
        if (!ParseNumberLine(QByteArray(lines[i]).replace('\r', ""), record)) {
            states.parsed = false;
            continue;
        }
        states.last[record.number] = record.state;
        if (record.state == NumberState::Used)
            ++states.usedLines[record.number];
    }
    return states;
}

// Gives 0 when no number has been used.
int MaxUsedLines(const FileStates &states) {
    int most = 0;
    for (const auto &[number, count] : states.usedLines)
        most = std::max(most, count);
    return most;
}

// Each number went into one chip that passed, by what the stations saw and by the file.
void VerifyUsedOnce(const std::map<std::uint64_t, int> &chipsOfNumber, const QString &path) {
    // A failed check returns from this helper only; the calling test carries on, though it is
    // marked as failed.
    for (const auto &[number, count] : chipsOfNumber)
        QVERIFY2(count == 1,
                 qPrintable(QStringLiteral("number %1 went into %2 chips").arg(number).arg(count)));
    const FileStates states = StatesOf(path);
    QVERIFY(states.parsed);
    // Exactly 1, not at most 1, so callers must have used at least one number.
    QCOMPARE(MaxUsedLines(states), 1);
    // Equal counts mean the file has no used number that the stations did not report, and lacks
    // none that they did.
    QCOMPARE(states.usedLines.size(), chipsOfNumber.size());
}

// Puts the fields of a problem into one line for failure messages.
QString Describe(const NumbersFileProblem &problem) {
    return QStringLiteral("error %1, line %2, errno %3, text %4")
        .arg(static_cast<int>(problem.error))
        .arg(problem.line)
        .arg(problem.systemError)
        .arg(problem.text);
}

// The file size limit of the process, for a disk that fills up at a chosen size: writes past it
// fail with EFBIG instead of killing the process with SIGXFSZ.
class FileSizeLimit {
public:
    // The signal is ignored before the limit is lowered, so there is no moment at which a write
    // could kill the process. Only the soft limit changes; the hard one stays, which allows the
    // destructor to raise it again without privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // Undone in the opposite order: the limit is lifted while the signal is still ignored.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    // Settings of the whole process, which is why the tests keep such an object alive for a single
    // call.
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

} // namespace

void tst_NumbersFile::newFileFormat() {
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    NumbersFile file;
    // The returned problem converts to true when something went wrong, so the negation means
    // success. The range holds the first number, the step, the last number and whether uncertain
    // numbers are handed out again.
    QVERIFY(!file.open(path, NumberRange{1000, 1, UINT64_MAX, false}));
    const NumberClaim claim = file.claim("COM1", "001A2B3C", QString::fromLatin1(Sha));
    QCOMPARE(claim.kind, NumberClaim::Kind::Claimed);
    QCOMPARE(claim.number, quint64(1000));
    QVERIFY(!file.markUsed(1000, "COM1", "001A2B3C", QString::fromLatin1(Sha)));

    const QList<QByteArray> lines = ReadAll(path).split('\n');
    QCOMPARE(lines.size(), 5); // header, columns, two lines, and the empty text after the last line feed
    QCOMPARE(lines[0], QByteArray("ormis24-numbers\t1"));
    QCOMPARE(lines[1], QByteArray("# number\tstate\tstation\tprogrammer\ttime\timage-sha256"));
    // One pattern serves both records, and the contains() checks below tell which state is on
    // which line. The time needs milliseconds and either an offset or Z.
    const QRegularExpression line(
        QStringLiteral(
            R"(^1000\t(pending|used)\tCOM1\t001A2B3C\t\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}([+-]\d\d:\d\d|Z)\t%1$)")
            .arg(QString::fromLatin1(Sha)));
    QVERIFY2(line.match(QString::fromUtf8(lines[2])).hasMatch(), lines[2].constData());
    QVERIFY(lines[2].contains("\tpending\t"));
    QVERIFY2(line.match(QString::fromUtf8(lines[3])).hasMatch(), lines[3].constData());
    QVERIFY(lines[3].contains("\tused\t"));
    // Empty text after the last line feed shows that the final record was finished.
    QVERIFY(lines[4].isEmpty());
}

void tst_NumbersFile::stateMachine_data() {
    // An empty fixture means that no file is written, so open() has to create it.
    QTest::addColumn<QByteArray>("fixture"); // the file before the run; empty: none
    QTest::addColumn<quint64>("start");
    QTest::addColumn<quint64>("step");
    QTest::addColumn<quint64>("limit");
    QTest::addColumn<bool>("reissue");
    QTest::addColumn<QList<quint64>>("uncertain");
    // Line number of an unfinished last line that open() discards, counted from 1; 0 when there is
    // none.
    QTest::addColumn<qint64>("droppedLine");
    // "claim N new|reused|reissued", "used N", "failed N", "exhausted N"
    QTest::addColumn<QStringList>("script");

    const quint64 Max = UINT64_MAX;
    // 1000 is complete, while 1001 has a claim and no mark, as if the run had stopped between the
    // two.
    const QByteArray crashed = Header() + FixtureLine("1000", "pending") + FixtureLine("1000", "used") +
                               FixtureLine("1001", "pending");
    QTest::newRow("pass") << QByteArray() << quint64(1000) << quint64(1) << Max << false << QList<quint64>{}
                          << qint64(0)
                          << QStringList{"claim 1000 new", "used 1000", "claim 1001 new", "used 1001"};
    // A failed number is offered again before a new one is taken, so 1001 appears only after 1000
    // has been used.
    QTest::newRow("fail, then the same number to the next chip")
        << QByteArray() << quint64(1000) << quint64(1) << Max << false << QList<quint64>{} << qint64(0)
        << QStringList{"claim 1000 new", "failed 1000", "claim 1000 reused", "used 1000", "claim 1001 new"};
    // 1001 may already be in a chip, so without re-issue it is reported and passed over.
    QTest::newRow("crash while pending: skipped")
        << crashed << quint64(1000) << quint64(1) << Max << false << QList<quint64>{1001} << qint64(0)
        << QStringList{"claim 1002 new", "used 1002"};
    QTest::newRow("crash while pending: re-issued on purpose")
        << crashed << quint64(1000) << quint64(1) << Max << true << QList<quint64>{1001} << qint64(0)
        << QStringList{"claim 1001 reissued", "used 1001", "claim 1002 new"};
    QTest::newRow("restart continues after the highest")
        << Header() + FixtureLine("1000", "pending") + FixtureLine("1000", "used") +
               FixtureLine("1001", "pending") + FixtureLine("1001", "used") + FixtureLine("1002", "pending") +
               FixtureLine("1002", "used")
        << quint64(1000) << quint64(1) << Max << false << QList<quint64>{} << qint64(0)
        << QStringList{"claim 1003 new"};
    // The file would continue with 6, but the start of 1000 is higher and wins.
    QTest::newRow("a start above the file's numbers")
        << Header() + FixtureLine("5", "pending") + FixtureLine("5", "used") << quint64(1000) << quint64(1)
        << Max << false << QList<quint64>{} << qint64(0) << QStringList{"claim 1000 new"};
    // 1001 lies below the highest number and is still handed out first; afterwards numbering goes
    // on at 1003.
    QTest::newRow("a failed number of an earlier run goes first")
        << Header() + FixtureLine("1000", "pending") + FixtureLine("1000", "used") +
               FixtureLine("1001", "pending") + FixtureLine("1001", "failed") +
               FixtureLine("1002", "pending") + FixtureLine("1002", "used")
        << quint64(1000) << quint64(1) << Max << false << QList<quint64>{} << qint64(0)
        << QStringList{"claim 1001 reused", "used 1001", "claim 1003 new"};
    // 5 has failed and would be free, but it lies outside the range that begins at 1000.
    QTest::newRow("a failed number below the start stays")
        << Header() + FixtureLine("5", "pending") + FixtureLine("5", "failed") << quint64(1000) << quint64(1)
        << Max << false << QList<quint64>{} << qint64(0) << QStringList{"claim 1000 new"};
    // The next number is the highest plus the step: 10 + 10 = 20, then 30.
    QTest::newRow("step") << Header() + FixtureLine("10", "pending") + FixtureLine("10", "used")
                          << quint64(10) << quint64(10) << Max << false << QList<quint64>{} << qint64(0)
                          << QStringList{"claim 20 new", "used 20", "claim 30 new"};
    // Exhaustion names the first number past the limit. Asking twice gives 1002 both times, so a
    // refused claim does not advance the count.
    QTest::newRow("the last number reached")
        << QByteArray() << quint64(1000) << quint64(1) << quint64(1001) << false << QList<quint64>{}
        << qint64(0) << QStringList{"claim 1000 new", "used 1000",      "claim 1001 new",
                                    "used 1001",      "exhausted 1002", "exhausted 1002"};
    // The limit bars new numbers only; a failed number at the limit may still be reused.
    QTest::newRow("the last number failed, then reused")
        << QByteArray() << quint64(1000) << quint64(1) << quint64(1000) << false << QList<quint64>{}
        << qint64(0)
        << QStringList{"claim 1000 new", "failed 1000", "claim 1000 reused", "used 1000", "exhausted 1001"};
    // The uncertain 1001 counts as taken: the next number would be 1002, which is above the limit
    // of 1001.
    QTest::newRow("the last number past an uncertain one")
        << crashed << quint64(1000) << quint64(1) << quint64(1001) << false << QList<quint64>{1001}
        << qint64(0) << QStringList{"exhausted 1002"};
    // No number follows the largest 64-bit value, so that value itself is reported. Wrapping round
    // to 0 would start the numbering again.
    QTest::newRow("64 bits spent") << Header() + FixtureLine("18446744073709551615", "pending") +
                                          FixtureLine("18446744073709551615", "used")
                                   << quint64(1) << quint64(1) << Max << false << QList<quint64>{}
                                   << qint64(0) << QStringList{"exhausted 18446744073709551615"};
    QTest::newRow("unfinished last line from a power cut")
        << Header() + FixtureLine("1000", "pending") + FixtureLine("1000", "used") + "1001\tpend"
        << quint64(1000) << quint64(1) << Max << false << QList<quint64>{} << qint64(5)
        << QStringList{"claim 1001 new", "used 1001"};
    // Only the line feed is gone, yet the line does not count, though its text looks complete. The
    // pending claim before it still stands, which leaves 1001 uncertain. Header and three records
    // put the torn line at 6.
    QTest::newRow("unfinished used line: the number stays uncertain")
        << crashed + FixtureLine("1001", "used").chopped(1) << quint64(1000) << quint64(1) << Max << false
        << QList<quint64>{1001} << qint64(6) << QStringList{"claim 1002 new"};
    // The text is the beginning of a genuine header, as left by a stop while the file was being
    // created. damagedFile_data() has the counterpart: a single unfinished "hello" is refused.
    QTest::newRow("unfinished header")
        << QByteArray("ormis24-num") << quint64(1) << quint64(1) << Max << false << QList<quint64>{}
        << qint64(1) << QStringList{"claim 1 new"};
    QTest::newRow("saved by a Windows editor")
        << QByteArray(Header() + FixtureLine("7", "pending") + FixtureLine("7", "used")).replace("\n", "\r\n")
        << quint64(1) << quint64(1) << Max << false << QList<quint64>{} << qint64(0)
        << QStringList{"claim 8 new"};
    QTest::newRow("comments and blank lines")
        << Header() + "# batch 7\n\n" + FixtureLine("7", "pending") + FixtureLine("7", "used") << quint64(1)
        << quint64(1) << Max << false << QList<quint64>{} << qint64(0) << QStringList{"claim 8 new"};
}

void tst_NumbersFile::stateMachine() {
    QFETCH(QByteArray, fixture);
    QFETCH(quint64, start);
    QFETCH(quint64, step);
    QFETCH(quint64, limit);
    QFETCH(bool, reissue);
    QFETCH(QList<quint64>, uncertain);
    QFETCH(qint64, droppedLine);
    QFETCH(QStringList, script);

    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    if (!fixture.isEmpty())
        QVERIFY(WriteAll(path, fixture));
    // Worked out from the fixture by the test's own reader, then changed with each step of the
    // script and compared with the disk.
    std::map<std::uint64_t, NumberState> expected = StatesOf(path).last;
    {
        // The block ends this run before the file is opened again below. A run that re-issues
        // numbers keeps others out while it is open.
        NumbersFile file;
        const NumbersFileProblem opened = file.open(path, NumberRange{start, step, limit, reissue});
        QVERIFY2(!opened, qPrintable(Describe(opened)));
        QCOMPARE(QList<quint64>(file.uncertain().begin(), file.uncertain().end()), uncertain);
        QCOMPARE(file.droppedLine(), droppedLine);
        // This step is a line of the script and hides the numeric step, which is used again after
        // the loop.
        for (const QString &step : script) {
            const QStringList words = step.split(QLatin1Char(' '));
            const std::uint64_t number = words[1].toULongLong();
            // Both words make the same call and differ in the expected kind. An exhausted claim
            // leaves expected as it is, so the comparison below also shows that nothing was
            // written.
            if (words[0] == QLatin1String("claim") || words[0] == QLatin1String("exhausted")) {
                const NumberClaim claim = file.claim("COM1", "0000000A", QString::fromLatin1(Sha));
                // Running out of numbers is a kind of its own and not a problem, so this holds for
                // both words.
                QVERIFY2(!claim.problem, qPrintable(Describe(claim.problem)));
                QCOMPARE(claim.kind, words[0] == QLatin1String("claim") ? NumberClaim::Kind::Claimed
                                                                        : NumberClaim::Kind::Exhausted);
                QCOMPARE(claim.number, number);
                if (words[0] == QLatin1String("claim")) {
                    const NumberClaim::Origin origin =
                        words[2] == QLatin1String("new")      ? NumberClaim::Origin::New
                        : words[2] == QLatin1String("reused") ? NumberClaim::Origin::Reused
                                                              : NumberClaim::Origin::Reissued;
                    QCOMPARE(claim.origin, origin);
                    expected[number] = NumberState::Pending;
                }
            } else {
                const bool used = words[0] == QLatin1String("used");
                const NumbersFileProblem marked =
                    used ? file.markUsed(number, "COM1", "0000000A", QString::fromLatin1(Sha))
                         : file.markFailed(number, "COM1", "0000000A", QString::fromLatin1(Sha));
                QVERIFY2(!marked, qPrintable(Describe(marked)));
                // Entered only after the mark has succeeded; the file must show the same state
                // straight away.
                expected[number] = used ? NumberState::Used : NumberState::Failed;
            }
            // Every change is in the file when the call returns, not only at the end of the run.
            const FileStates states = StatesOf(path);
            QVERIFY(states.parsed);
            QVERIFY2(states.last == expected, qPrintable(step));
        }
    }
    // Whatever the run did, the file opens again, every number used at most once.
    const FileStates states = StatesOf(path);
    QVERIFY(states.parsed);
    QVERIFY(MaxUsedLines(states) <= 1);
    NumbersFile again;
    const NumbersFileProblem reopened = again.open(path, NumberRange{start, step, limit, false});
    QVERIFY2(!reopened, qPrintable(Describe(reopened)));
    // An unfinished line present at the start must have been cut off by the first run, or it would
    // be found here once more.
    QCOMPARE(again.droppedLine(), 0);
    // Matters most for the row with an unfinished header, which has to be written afresh in full.
    QVERIFY(ReadAll(path).startsWith("ormis24-numbers\t1"));
}

void tst_NumbersFile::damagedFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<NumbersFileError>("error");
    // Lines count from 1 and include the two header lines. The number is 0 except for a
    // contradiction, where it names the number concerned.
    QTest::addColumn<qint64>("line");
    QTest::addColumn<quint64>("number");

    using E = NumbersFileError;
    const QByteArray used = FixtureLine("1000", "pending") + FixtureLine("1000", "used");
    QTest::newRow("a line of rubbish between good ones")
        << Header() + used + "rubbish\n" + FixtureLine("1001", "pending") << E::DamagedLine << qint64(5)
        << quint64(0);
    QTest::newRow("a state misspelt")
        << Header() + FixtureLine("1000", "pendng") << E::DamagedLine << qint64(3) << quint64(0);
    QTest::newRow("a negative number")
        << Header() + FixtureLine("-5", "pending") << E::DamagedLine << qint64(3) << quint64(0);
    // This is 2^64, one more than the largest value that fits.
    QTest::newRow("a number past 64 bits") << Header() + FixtureLine("18446744073709551616", "pending")
                                           << E::DamagedLine << qint64(3) << quint64(0);
    QTest::newRow("a time without its offset")
        << Header() + QByteArray("1000\tpending\tCOM1\t0000000A\t2025-03-01T10:00:00\t-\n") << E::DamagedLine
        << qint64(3) << quint64(0);
    QTest::newRow("a short SHA-256") << Header() + QByteArray("1000\tpending\tCOM1\t0000000A\t"
                                                              "2025-03-01T10:00:00.000Z\tabc\n")
                                     << E::DamagedLine << qint64(3) << quint64(0);
    // The hash is absent, leaving five of the six fields.
    QTest::newRow("five fields") << Header() +
                                        QByteArray(
                                            "1000\tpending\tCOM1\t0000000A\t2025-03-01T10:00:00.000Z\n")
                                 << E::DamagedLine << qint64(3) << quint64(0);
    // An unfinished last line is normally dropped, as in stateMachine_data(), but 5000 characters
    // are more than a record could be, so it is treated as damage.
    QTest::newRow("an unfinished last line too long for one")
        << Header() + QByteArray(5000, 'x') << E::DamagedLine << qint64(3) << quint64(0);
    // Each line is well formed by itself; the fault lies in their order, which allows one `used`
    // after a `pending` and nothing after that.
    QTest::newRow("used twice") << Header() + used + FixtureLine("1000", "used") << E::Contradiction
                                << qint64(5) << quint64(1000);
    QTest::newRow("claimed again after used")
        << Header() + used + FixtureLine("1000", "pending") << E::Contradiction << qint64(5) << quint64(1000);
    // A mark must follow a claim, so a `used` line with no `pending` before it contradicts the
    // file.
    QTest::newRow("used without a claim")
        << Header() + FixtureLine("1000", "used") << E::Contradiction << qint64(3) << quint64(1000);
    QTest::newRow("another file") << QByteArray("hello\nworld\n") << E::NotANumbersFile << qint64(1)
                                  << quint64(0);
    QTest::newRow("another file of one unfinished line")
        << QByteArray("hello") << E::NotANumbersFile << qint64(1) << quint64(0);
    // A known header with a higher format number has an error of its own, apart from files that
    // are something else altogether.
    QTest::newRow("a newer format") << QByteArray("ormis24-numbers\t2\n") << E::NewerFormat << qint64(1)
                                    << quint64(0);
}

// A damaged file is refused with its line, and left exactly as it was.
void tst_NumbersFile::damagedFile() {
    QFETCH(QByteArray, content);
    QFETCH(NumbersFileError, error);
    QFETCH(qint64, line);
    QFETCH(quint64, number);
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    QVERIFY(WriteAll(path, content));
    NumbersFile file;
    const NumbersFileProblem problem = file.open(path, NumberRange{1, 1, UINT64_MAX, false});
    QCOMPARE(problem.error, error);
    QCOMPARE(problem.line, line);
    QCOMPARE(problem.number, number);
    // Also rules out that open() trims or completes a file it has refused.
    QCOMPARE(ReadAll(path), content);
    // After a refused open the object gives out no numbers: the claim reports failure and the file
    // stays untouched.
    const NumberClaim claim = file.claim("COM1", "0000000A", QString());
    QCOMPARE(claim.kind, NumberClaim::Kind::Failed);
    QCOMPARE(ReadAll(path), content);
}

void tst_NumbersFile::notAFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<NumbersFileError>("error");
    QTest::addColumn<int>("systemError");

    // /dev/null would take every line and keep none: every run would start again from the start.
    QTest::newRow("/dev/null") << "/dev/null" << NumbersFileError::NotARegularFile << 0;
    QTest::newRow("a folder") << "." << NumbersFileError::CannotOpen << EISDIR;
    QTest::newRow("a folder that is not there")
        << "missing/numbers.txt" << NumbersFileError::CannotOpen << ENOENT;
}

void tst_NumbersFile::notAFile() {
    QFETCH(QString, path);
    QFETCH(NumbersFileError, error);
    QFETCH(int, systemError);
    QTemporaryDir dir;
    // Only absolute paths are taken as they stand; the others are placed in the test's own folder.
    const QString where = path.startsWith(QLatin1Char('/')) ? path : dir.filePath(path);
    NumbersFile file;
    const NumbersFileProblem problem = file.open(where, NumberRange{1, 1, UINT64_MAX, false});
    QCOMPARE(problem.error, error);
    QCOMPARE(problem.systemError, systemError);
}

void tst_NumbersFile::markWithoutClaim() {
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    NumbersFile file;
    QVERIFY(!file.open(path, NumberRange{1, 1, UINT64_MAX, false}));
    // Taken after open(), which has already written the header of a new file.
    const QByteArray before = ReadAll(path);
    // The number is within the range but was never claimed through this object, so it may not be
    // marked.
    QCOMPARE(file.markUsed(1, "COM1", "0000000A", QString()).error, NumbersFileError::NotHeld);
    QCOMPARE(ReadAll(path), before);

    const NumberClaim claim = file.claim("COM1", "0000000A", QString());
    QCOMPARE(claim.number, quint64(1));
    QVERIFY(!file.markUsed(1, "COM1", "0000000A", QString()));
    const QByteArray marked = ReadAll(path);
    // Marked once: a second mark would be a second `used` for one number.
    QCOMPARE(file.markUsed(1, "COM1", "0000000A", QString()).error, NumbersFileError::NotHeld);
    // Once marked the number is no longer held, so a used one cannot be turned into a failed one
    // either.
    QCOMPARE(file.markFailed(1, "COM1", "0000000A", QString()).error, NumbersFileError::NotHeld);
    QCOMPARE(ReadAll(path), marked);
}

// Stations on threads of one run, each claiming and marking as fast as it can, every fourth chip
// failing: no number is used twice, and every failed one goes to a later chip.
void tst_NumbersFile::twoThreads() {
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    // One object is shared by all the threads, so claims and marks must keep themselves apart
    // inside it.
    NumbersFile file;
    QVERIFY(!file.open(path, NumberRange{1, 1, UINT64_MAX, false}));
    constexpr int Stations = 4;
    constexpr int Chips = 60;
    // Each thread writes to its own element only, and the results are read after the join, so
    // neither array needs a lock.
    std::array<std::vector<std::uint64_t>, Stations> used;
    std::array<int, Stations> problems{};
    std::vector<std::thread> threads;
    for (int s = 0; s < Stations; ++s) {
        // The station index is captured by value because the loop variable moves on; what is
        // captured by reference outlives the threads, which are joined below.
        threads.emplace_back([&, s] {
            const QString station = QStringLiteral("COM%1").arg(s + 1);
            for (int i = 0; i < Chips; ++i) {
                const NumberClaim claim = file.claim(station, "0000000A", QString());
                if (claim.kind != NumberClaim::Kind::Claimed) {
                    ++problems[s];
                    return;
                }
                // Chips 3, 7, up to 59 fail: 15 of the 60 at each station, leaving 45 used.
                const bool fail = i % 4 == 3;
                const NumbersFileProblem marked =
                    fail ? file.markFailed(claim.number, station, "0000000A", QString())
                         : file.markUsed(claim.number, station, "0000000A", QString());
                if (marked)
                    ++problems[s];
                else if (!fail)
                    used[s].push_back(claim.number);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Failures are counted in the threads and checked here, on the thread that runs the test.
    QCOMPARE(problems, (std::array<int, Stations>{}));

    std::map<std::uint64_t, int> times;
    for (const auto &numbers : used)
        for (const std::uint64_t number : numbers)
            ++times[number];
    // 4 stations x 60 chips x 3 / 4 = 180 different numbers. A number used twice would lower the
    // count.
    QCOMPARE(int(times.size()), Stations * Chips * 3 / 4);
    VerifyUsedOnce(times, path);
    const FileStates states = StatesOf(path);
    // Every failed number went to a later chip, but for those of the last chips: the numbers run
    // on from 1 without a gap, none left pending, at most one failed a station.
    int failedLeft = 0;
    std::uint64_t expected = 1;
    for (const auto &[number, state] : states.last) {
        // The map runs in ascending order, so comparing with a counter finds both a gap and a
        // wrong start.
        QCOMPARE(number, expected++);
        QVERIFY(state != NumberState::Pending);
        failedLeft += state == NumberState::Failed;
    }
    // The last chip, index 59, fails at every station, and no later chip need come to take its
    // number; hence up to one left over for each.
    QVERIFY(failedLeft <= Stations);
}

// Two more processes on the same file while this one claims too: the lock on the file keeps them
// apart as the mutex keeps threads apart.
void tst_NumbersFile::twoProcesses() {
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    const QString gate = dir.filePath("go");
    constexpr int Chips = 40;
    // Held by pointer because a QProcess can be neither copied nor moved into the vector.
    std::vector<std::unique_ptr<QProcess>> children;
    for (int c = 0; c < 2; ++c) {
        auto child = std::make_unique<QProcess>();
        // The program's path comes from a macro set by the build.
        child->start(QStringLiteral(ORMIS24_CLAIM_NUMBERS),
                     {path, gate, QStringLiteral("CHILD%1").arg(c + 1), QString::number(Chips)});
        QVERIFY(child->waitForStarted());
        children.push_back(std::move(child));
    }
    NumbersFile file;
    QVERIFY(!file.open(path, NumberRange{1, 1, UINT64_MAX, false}));
    // Written only after both children have started and this process has opened the file.
    QVERIFY(WriteAll(gate, "go"));
    std::vector<std::uint64_t> used;
    for (int i = 0; i < Chips; ++i) {
        const NumberClaim claim = file.claim("PARENT", "0000000A", QString());
        QCOMPARE(claim.kind, NumberClaim::Kind::Claimed);
        // Every fifth chip fails: 8 of 40, so 32 numbers are used here.
        if (i % 5 == 4) {
            QVERIFY(!file.markFailed(claim.number, "PARENT", "0000000A", QString()));
        } else {
            QVERIFY(!file.markUsed(claim.number, "PARENT", "0000000A", QString()));
            used.push_back(claim.number);
        }
    }
    std::map<std::uint64_t, int> times;
    for (const std::uint64_t number : used)
        ++times[number];
    for (auto &child : children) {
        // Output is read after the child has ended, so none of its lines can be missed. The exit
        // code is checked first.
        QVERIFY(child->waitForFinished(60000));
        QCOMPARE(child->exitCode(), 0);
        // Children report a used number as "used N"; mid(5) drops the word and the blank.
        for (const QByteArray &line : child->readAllStandardOutput().split('\n'))
            if (line.startsWith("used "))
                ++times[line.mid(5).toULongLong()];
    }
    // 3 processes x 40 chips x 4 / 5 = 96. A number used by two of them would be counted under one
    // key and lower the total.
    QCOMPARE(int(times.size()), 3 * Chips * 4 / 5);
    VerifyUsedOnce(times, path);
    // All three wrote into the one file.
    const QByteArray text = ReadAll(path);
    QVERIFY(text.contains("\tCHILD1\t") && text.contains("\tCHILD2\t") && text.contains("\tPARENT\t"));
}

void tst_NumbersFile::killedMidRun_data() {
    // Record lines to wait for before the kill, without the header. A claim and its mark make two
    // lines, so odd and even counts aim at different points of that cycle.
    QTest::addColumn<int>("lines");
    for (const int lines : {3, 4, 17, 40, 101})
        QTest::addRow("after %d lines", lines) << lines;
}

// kill -9 wherever a run is: the file opens again, at most the one number then in hand is
// uncertain, none is used twice, and the next run goes on after the highest.
void tst_NumbersFile::killedMidRun() {
    QFETCH(int, lines);
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    const QString gate = dir.filePath("go");
    // Made before the child starts, so there is nothing for it to wait for.
    QVERIFY(WriteAll(gate, "go"));
    QProcess child;
    // Far more chips than needed, so the child is still working when the kill comes.
    child.start(QStringLiteral(ORMIS24_CLAIM_NUMBERS),
                {path, gate, QStringLiteral("CHILD"), QStringLiteral("100000")});
    QVERIFY(child.waitForStarted());
    // Adds two for the header lines. It is a lower bound: the child goes on writing between this
    // look at the file and the kill.
    QTRY_VERIFY_WITH_TIMEOUT(ReadAll(path).count('\n') >= lines + 2, 30000);
    child.kill();
    QVERIFY(child.waitForFinished());
    // Confirms that the process was killed and had not finished by itself.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const FileStates states = StatesOf(path);
    QVERIFY(states.parsed);
    QVERIFY(MaxUsedLines(states) <= 1);
    NumbersFile file;
    const NumbersFileProblem opened = file.open(path, NumberRange{1, 1, UINT64_MAX, false});
    QVERIFY2(!opened, qPrintable(Describe(opened)));
    QVERIFY(file.uncertain().size() <= 1);
    // The map has entries, since at least three record lines were awaited; its last key is the
    // highest number.
    const std::uint64_t highest = states.last.rbegin()->first;
    for (const std::uint64_t number : file.uncertain())
        QCOMPARE(number, highest);
    const NumberClaim claim = file.claim("PARENT", "0000000A", QString());
    QCOMPARE(claim.kind, NumberClaim::Kind::Claimed);
    // If 8 is the highest and was used or left pending, the next claim gives 9; if 8 had failed,
    // it gives 8 again.
    const bool failedWaiting = states.last.rbegin()->second == NumberState::Failed;
    QCOMPARE(claim.number, failedWaiting ? highest : highest + 1);
}

// The disk fills up: the claim, or the mark, fails with the reason, what reached the file of the
// line is cut off, and nothing is recorded that did not happen.
void tst_NumbersFile::fullDisk() {
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    NumbersFile file;
    QVERIFY(!file.open(path, NumberRange{1, 1, UINT64_MAX, false}));
    QCOMPARE(file.claim("COM1", "0000000A", QString::fromLatin1(Sha)).number, quint64(1));
    QVERIFY(!file.markUsed(1, "COM1", "0000000A", QString::fromLatin1(Sha)));

    QByteArray before = ReadAll(path);
    NumberClaim claim;
    {
        // Room for part of a line only.
        FileSizeLimit full(static_cast<rlim_t>(before.size() + 20));
        claim = file.claim("COM1", "0000000A", QString::fromLatin1(Sha));
    }
    QCOMPARE(claim.kind, NumberClaim::Kind::Failed);
    QCOMPARE(claim.problem.error, NumbersFileError::CannotWrite);
    QCOMPARE(claim.problem.systemError, EFBIG);
    // Equal to the earlier content, so the partial line was cut off and the file still ends with a
    // finished record.
    QCOMPARE(ReadAll(path), before);

    // Room again: the number that could not be recorded is the next one handed out.
    claim = file.claim("COM1", "0000000A", QString::fromLatin1(Sha));
    QCOMPARE(claim.kind, NumberClaim::Kind::Claimed);
    QCOMPARE(claim.number, quint64(2));
    before = ReadAll(path);
    NumbersFileProblem marked;
    {
        // No room for even one byte. The block lifts the limit before the checks, because it
        // applies to the whole process and the test's own output may go to a file.
        FileSizeLimit full(static_cast<rlim_t>(before.size()));
        marked = file.markUsed(2, "COM1", "0000000A", QString::fromLatin1(Sha));
    }
    QCOMPARE(marked.error, NumbersFileError::CannotWrite);
    QCOMPARE(marked.systemError, EFBIG);
    QCOMPARE(ReadAll(path), before);
    // Ends the first run, so the next opening judges number 2 by the file alone.
    file.close();

    // The chip of number 2 verified, but its `used` never reached the disk: uncertain.
    NumbersFile again;
    QVERIFY(!again.open(path, NumberRange{1, 1, UINT64_MAX, false}));
    QCOMPARE(again.uncertain(), std::vector<std::uint64_t>{2});
    // 2 stays out of circulation, since its chip may carry it already; numbering goes on with 3.
    QCOMPARE(again.claim("COM1", "0000000A", QString()).number, quint64(3));
}

void tst_NumbersFile::readOnly() {
    QVERIFY2(!QStandardPaths::findExecutable("chattr").isEmpty(),
             "chattr not found: install e2fsprogs (tools/install-deps.sh)");
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    {
        // Opening and closing once creates the file with its header, which gives the later steps
        // something to protect.
        NumbersFile file;
        QVERIFY(!file.open(path, NumberRange{1, 1, UINT64_MAX, false}));
    }
    const QByteArray before = ReadAll(path);
    {
        Unchangeable locked(path);
        if (!locked.isSet())
            QSKIP("this file system has no unchangeable flag (chattr +i failed)");
        NumbersFile file;
        const NumbersFileProblem problem = file.open(path, NumberRange{1, 1, UINT64_MAX, false});
        QCOMPARE(problem.error, NumbersFileError::CannotOpen);
        // An unchangeable file is refused with EPERM, unlike missing permission bits, which give
        // EACCES.
        QCOMPARE(problem.systemError, EPERM);
    }
    // Made unchangeable while the run has it open: the next claim fails, and says why.
    NumbersFile file;
    QVERIFY(!file.open(path, NumberRange{1, 1, UINT64_MAX, false}));
    NumberClaim claim;
    {
        Unchangeable locked(path);
        // A check and not a skip: the same flag has just been set on this file, so it is known to
        // work here.
        QVERIFY(locked.isSet());
        claim = file.claim("COM1", "0000000A", QString());
    }
    QCOMPARE(claim.kind, NumberClaim::Kind::Failed);
    // The file was open already, so the failure appears at the write and not at the open.
    QCOMPARE(claim.problem.error, NumbersFileError::CannotWrite);
    QCOMPARE(claim.problem.systemError, EPERM);
    QCOMPARE(ReadAll(path), before);
}

// Another run's pending numbers look like those a crash left: only a run alone on the file may
// hand the uncertain ones out again.
void tst_NumbersFile::aloneToReissue() {
    QTemporaryDir dir;
    const QString path = dir.filePath("numbers.txt");
    // Kept by pointer so that the run can be ended at a chosen moment by destroying it.
    auto running = std::make_unique<NumbersFile>();
    QVERIFY(!running->open(path, NumberRange{1, 1, UINT64_MAX, false}));
    QCOMPARE(running->claim("COM1", "0000000A", QString()).number, quint64(1));

    NumbersFile reissuing;
    // Refused because the other run is still open: its pending 1 belongs to work in progress.
    QCOMPARE(reissuing.open(path, NumberRange{1, 1, UINT64_MAX, true}).error, NumbersFileError::InUse);
    NumbersFile beside;
    // Ordinary runs may share the file. This one sees 1 as uncertain, leaves it alone and takes 2.
    QVERIFY(!beside.open(path, NumberRange{1, 1, UINT64_MAX, false}));
    QCOMPARE(beside.uncertain(), std::vector<std::uint64_t>{1});
    QCOMPARE(beside.claim("COM2", "0000000B", QString()).number, quint64(2));
    // Closed without marking 2, which therefore joins 1 among the uncertain numbers below.
    beside.close();

    running.reset(); // the run ends without marking its number: as after a crash
    // The object whose opening was refused can be opened again once the file is free.
    QVERIFY(!reissuing.open(path, NumberRange{1, 1, UINT64_MAX, true}));
    QCOMPARE(reissuing.uncertain(), (std::vector<std::uint64_t>{1, 2}));
    NumbersFile late;
    // Exclusion works both ways: while a re-issuing run is open, an ordinary one cannot join it.
    QCOMPARE(late.open(path, NumberRange{1, 1, UINT64_MAX, false}).error, NumbersFileError::InUse);
    const NumberClaim claim = reissuing.claim("COM1", "0000000A", QString());
    // The lowest uncertain number goes out first, and its origin tells it apart from a new one.
    QCOMPARE(claim.number, quint64(1));
    QCOMPARE(claim.origin, NumberClaim::Origin::Reissued);
}

void tst_NumbersFile::problemsInWords_data() {
    // Passed as int and cast back in problemsInWords().
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("systemError");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("words");

    // The complete message is compared, so any change of wording has to be made here as well. The
    // system error selects the stated reason.
    QTest::newRow("full disk")
        << int(NumbersFileError::CannotWrite) << ENOSPC << qint64(0) << QString()
        << "в файл номеров n.txt не записать: на диске нет места. Следующая микросхема не "
           "программируется.";
    QTest::newRow("read-only file system")
        << int(NumbersFileError::CannotWrite) << EROFS << qint64(0) << QString()
        << "в файл номеров n.txt не записать: файловая система только для чтения. Следующая микросхема не "
           "программируется.";
    // Needs no system error; the line number and the text of the damaged line are put into the
    // message instead.
    QTest::newRow("damaged line")
        << int(NumbersFileError::DamagedLine) << 0 << qint64(7) << "rubbish"
        << "файл номеров n.txt повреждён, строка 7: «rubbish». Исправьте строку или "
           "восстановите файл из копии; ничего не записано.";
}

void tst_NumbersFile::problemsInWords() {
    QFETCH(int, error);
    QFETCH(int, systemError);
    QFETCH(qint64, line);
    QFETCH(QString, text);
    QFETCH(QString, words);
    NumbersFileProblem problem;
    problem.error = static_cast<NumbersFileError>(error);
    problem.systemError = systemError;
    problem.line = line;
    problem.text = text;
    QCOMPARE(ProductionText::NumbersFileProblem("n.txt", problem), words);
    // Arguments are the next number and the last one allowed. The check does not depend on the row
    // and is repeated for each.
    QCOMPARE(ProductionText::NumbersExhausted(1002, 1001),
             QStringLiteral("номера кончились: следующий, 1002, больше последнего, 1001. Микросхема не "
                            "программируется."));
}

// Runs without a display. The .moc include below it is needed because the test class is defined in
// this source file.
QTEST_GUILESS_MAIN(tst_NumbersFile)
#include "tst_numbers_file.moc"
