/*
 * Checks run reports against one worked run of eleven chips on three stations. ReportOf feeds the
 * run straight into a RunReport, while LogLineOf writes the same chips as log lines, which
 * ReadLogs turns back into a report; both ways must give the CSV text in GoldenCsv. The figures,
 * JSON and text tests look at the directly built report, and two further tests cover the parsing
 * of single log lines and the problems a log can cause. Changing a chip in Run therefore means
 * working out its figures again in the golden text and in these tests.
 */
#include "production/log_reader.h"
#include "production/run_report.h"
#include "texts/production_texts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Lets the optional be a column type in a QTest data table, where failureKinds_data puts it and
// QFETCH takes it out again.
Q_DECLARE_METATYPE(std::optional<ChipFailure>)

// The report of a known mixed run, its figures worked out by hand below, built once from the chips'
// results as a run hands them over and once from the log lines a run writes.
class tst_RunReport : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs a test with its table by name: the slot with the _data suffix runs first, then
    // the plain slot once for each row.
    void failureKinds_data();
    void failureKinds();
    void figures();
    void csv();
    void json();
    void text();
    void fromLogs();
    void logLines_data();
    void logLines();
    void logProblems();
};

namespace {

// Two images, so that the order and joining of digests in the total can be checked. Each has the
// 64 hex digits of a SHA-256; the parser refuses shorter ones.
const QString ShaA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString ShaB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
// The bytes written with a number in them: another figure for every chip.
const QString ShaWritten = QStringLiteral("cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc");

// The offset of +03:00 is fixed, so the expected strings do not depend on the time zone of the
// machine running the test. At(60) is 2025-03-01T10:01:00+03:00.
QDateTime At(int seconds) {
    return QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::OffsetFromUTC, 3 * 3600).addSecs(seconds);
}

// One row of Run, from which both ReportOf and LogLineOf work. LogLineOf takes the character at
// index 3 of the station for the device name, so a station needs at least four characters.
struct Chip {
    const char *station;
    const char *programmer;
    int end;     // seconds after 10:00
    int seconds; // how long it took; 0: not known, as in logs of earlier versions
    const char *result;
    // Empty when no number is to be counted for the chip; the report then takes its first and last
    // numbers from the other chips.
    std::optional<std::uint64_t> number;
    QString image;
};

// The run, in the order its chips ended.
//   COM1: chips of 50 s every minute from 10:01 to 10:04, then after an hour's pause two more; numbers
//         1000 to 1003, the chip that failed verifying gave its 1003 to the next one. Working time
//         10:00:10-10:04:00 and 10:59:10-11:01:00: 230 + 110 = 340 s.
//   COM2: times of end only, as an older log gives them: 10:00:30 to 10:02:30, 120 s.
//   COM3: no connection, then a chip whose number could not be recorded: 10:03:15-10:03:50, 35 s.
// The bench: 10:00:10-10:04:00 and 10:59:10-11:01:00, 340 s.
const std::vector<Chip> Run{
    {"COM2", "0000000B", 30, 0, "write-failed", std::nullopt, ShaB},
    {"COM1", "0000000A", 60, 50, "done", 1000, ShaA},
    {"COM2", "0000000B", 90, 0, "done", 2000, ShaB},
    {"COM1", "0000000A", 120, 50, "done", 1001, ShaA},
    {"COM2", "0000000B", 150, 0, "interrupted", std::nullopt, ShaB},
    {"COM1", "0000000A", 180, 50, "no-chip", std::nullopt, ShaA},
    {"COM3", "0000000C", 200, 5, "no-connection", std::nullopt, ShaA},
    {"COM3", "0000000C", 230, 10, "numbers-file-failed", std::nullopt, ShaA},
    {"COM1", "0000000A", 240, 50, "done", 1002, ShaA},
    {"COM1", "0000000A", 3600, 50, "mismatch", std::nullopt, ShaA},
    {"COM1", "0000000A", 3660, 50, "done", 1003, ShaA},
};

// Adds the chips in the order given. That order matters: stations and image digests come out in
// order of first appearance, so Run gives COM2, COM1, COM3 and ShaB before ShaA.
RunReport ReportOf(const std::vector<Chip> &chips) {
    RunReport report;
    for (const Chip &chip : chips) {
        ChipRecord record;
        record.station = QString::fromLatin1(chip.station);
        record.programmer = QString::fromLatin1(chip.programmer);
        record.ended = At(chip.end);
        // With 0 seconds the start stays unset instead of being equal to the end, and the working
        // time has to come from the ends alone: COM2 ends at 30, 90 and 150, which gives 120 s.
        if (chip.seconds > 0)
            record.started = At(chip.end - chip.seconds);
        // The word "done" gives an empty optional, which is how a record says that the chip
        // passed.
        record.failure = ChipFailureOfWord(chip.result);
        record.serialNumber = chip.number;
        record.imageSha256 = chip.image;
        report.add(record);
    }
    return report;
}

// The run's chips as log lines: COM1 with every field a numbered run writes, COM2 with its numbers
// only, COM3 as the log has always been written, plus the time a chip took.
QByteArray LogLineOf(const Chip &chip) {
    // ISODate writes whole seconds and the offset, while the report prints milliseconds; the
    // golden text shows the same moment as 10:01:00.000+03:00.
    const QString time = At(chip.end).toString(Qt::ISODate);
    // The eight fixed fields, in the order the parser expects. For COM1 the digest field holds
    // ShaWritten, so a reader that took the image from there would put the wrong digest in the
    // report.
    QStringList fields{time,
                       "write",
                       chip.programmer,
                       QStringLiteral("%1 (/dev/ttyUSB%2)").arg(chip.station).arg(chip.station[3]),
                       "24:64",
                       "fw.bin",
                       QString::fromLatin1(chip.station) == "COM1" ? ShaWritten : chip.image,
                       chip.result};
    if (QString::fromLatin1(chip.station) != "COM3" && chip.number)
        fields << QStringLiteral("serial-number=%1").arg(*chip.number);
    // Carries the digest the report must show for COM1, ShaA, since the fixed field holds another
    // one.
    if (QString::fromLatin1(chip.station) == "COM1")
        fields << "image=" + chip.image;
    // Gives the reader the start of the chip: a line ending at 10:01:00 with seconds=50.000 began
    // at 10:00:10. COM2 goes without, so its start stays unknown here as in ReportOf.
    if (QString::fromLatin1(chip.station) != "COM2")
        fields << QStringLiteral("seconds=%1.000").arg(chip.seconds);
    // The newline is what makes a line complete; fromLogs leaves it off one line to get an
    // unfinished one.
    return fields.join(QLatin1Char('\t')).toUtf8() + '\n';
}

// Rows end in CRLF, and the total leaves station and programmer empty. Interrupted chips are tried
// but not failed, so COM2 has 3 = 1 passed + 1 failed + 1 interrupted. The first and last times
// are ends of chips: COM1 shows 10:01:00, though its work began at 10:00:10. A station without
// numbers has two empty fields, and several digests in one field are parted by a space.
const char *const GoldenCsv =
    "row,station,programmer,tried,passed,failed,empty_socket,no_connection,refused_page,verify_mismatch,"
    "file_error,interrupted,other,yield,chips_per_hour,working_seconds,first_number,last_number,first_time,"
    "last_time,image_sha256\r\n"
    "station,COM2,0000000B,3,1,1,0,0,1,0,0,1,0,0.5000,90.0,120.0,2000,2000,2025-03-01T10:00:30.000+03:00,"
    "2025-03-01T10:02:30.000+03:00,bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\r\n"
    "station,COM1,0000000A,6,4,2,1,0,0,1,0,0,0,0.6667,63.5,340.0,1000,1003,2025-03-01T10:01:00.000+03:00,"
    "2025-03-01T11:01:00.000+03:00,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
    "station,COM3,0000000C,2,0,2,0,1,0,0,1,0,0,0.0000,205.7,35.0,,,2025-03-01T10:03:20.000+03:00,"
    "2025-03-01T10:03:50.000+03:00,aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
    "total,,,11,5,5,1,1,1,1,1,1,0,0.5000,116.5,340.0,1000,2000,2025-03-01T10:00:30.000+03:00,"
    "2025-03-01T11:01:00.000+03:00,bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb "
    "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";

// True only if the file opened and write took the whole of the bytes; a short write or the -1 of a
// failed one gives false.
bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

void tst_RunReport::failureKinds_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<std::optional<ChipFailure>>("failure");

    // An empty optional: no failure, so the chip passed.
    QTest::newRow("done") << QByteArray("done") << std::optional<ChipFailure>();
    QTest::newRow("no-chip") << QByteArray("no-chip") << std::optional(ChipFailure::EmptySocket);
    QTest::newRow("no-connection") << QByteArray("no-connection") << std::optional(ChipFailure::NoConnection);
    QTest::newRow("port-failed") << QByteArray("port-failed") << std::optional(ChipFailure::NoConnection);
    QTest::newRow("write-failed") << QByteArray("write-failed") << std::optional(ChipFailure::RefusedPage);
    QTest::newRow("write-protected") << QByteArray("write-protected")
                                     << std::optional(ChipFailure::RefusedPage);
    QTest::newRow("mismatch") << QByteArray("mismatch") << std::optional(ChipFailure::VerifyMismatch);
    QTest::newRow("file-failed") << QByteArray("file-failed") << std::optional(ChipFailure::FileError);
    QTest::newRow("numbers-file-failed")
        << QByteArray("numbers-file-failed") << std::optional(ChipFailure::FileError);
    QTest::newRow("interrupted") << QByteArray("interrupted") << std::optional(ChipFailure::Interrupted);
    QTest::newRow("refused") << QByteArray("refused") << std::optional(ChipFailure::Other);
    // An unknown word must still count as a failure; were it to give an empty optional, the chip
    // would be reported as passed.
    QTest::newRow("a word of a later version")
        << QByteArray("overheated") << std::optional(ChipFailure::Other);
}

// The names and types in QFETCH must match the columns of failureKinds_data, as they are looked up
// at run time.
void tst_RunReport::failureKinds() {
    QFETCH(QByteArray, word);
    QFETCH(std::optional<ChipFailure>, failure);
    QCOMPARE(ChipFailureOfWord(word), failure);
}

void tst_RunReport::figures() {
    const RunReport report = ReportOf(Run);
    const std::vector<ReportFigures> stations = report.stations();
    // Comes before the indexing below: QCOMPARE leaves the test on a mismatch, so stations[2] is
    // not reached with fewer than three entries.
    QCOMPARE(int(stations.size()), 3);
    // Index 1, as COM2 ended a chip first, at 10:00:30, and COM1 only at 10:01:00.
    const ReportFigures &com1 = stations[1];
    QCOMPARE(com1.station, QStringLiteral("COM1"));
    QCOMPARE(com1.programmer, QStringLiteral("0000000A"));
    QCOMPARE(com1.tried, 6);
    QCOMPARE(com1.passed, 4);
    QCOMPARE(com1.failed(), 2);
    QCOMPARE(com1.failedWith(ChipFailure::EmptySocket), 1);
    QCOMPARE(com1.failedWith(ChipFailure::VerifyMismatch), 1);
    // The 10 s between one chip's end and the next one's start count as work, the 3310 s from
    // 10:04:00 to 10:59:10 do not: 230 + 110 = 340.
    QCOMPARE(com1.workingSeconds, 340.0);
    QCOMPARE(*com1.yield(), 4.0 / 6.0);
    // The rate counts chips tried, not passed, over working time: 6 * 3600 / 340 is about 63.5.
    QCOMPARE(*com1.chipsPerHour(), 6 * 3600.0 / 340.0);
    QCOMPARE(*com1.firstNumber, quint64(1000));
    QCOMPARE(*com1.lastNumber, quint64(1003));

    // Ctrl-C is no fault of the chip: left out of the yield.
    const ReportFigures &com2 = stations[0];
    QCOMPARE(com2.tried, 3);
    QCOMPARE(com2.failed(), 1);
    QCOMPARE(com2.failedWith(ChipFailure::Interrupted), 1);
    // One passed out of one passed and one failed; with the interrupted chip counted it would be
    // 1/3.
    QCOMPARE(*com2.yield(), 0.5);
    QCOMPARE(com2.workingSeconds, 120.0);

    const ReportFigures &com3 = stations[2];
    // A yield of zero is still a value, as two chips were tried and failed; no value at all is
    // kept for a report with nothing to divide by, checked at the end.
    QCOMPARE(*com3.yield(), 0.0);
    QVERIFY(!com3.firstNumber);
    // From 10:03:15, the start of the first chip, to 10:03:50, with the 20 s between the two chips
    // included.
    QCOMPARE(com3.workingSeconds, 35.0);

    const ReportFigures total = report.total();
    QCOMPARE(total.tried, 11);
    QCOMPARE(total.passed, 5);
    QCOMPARE(total.failed(), 5);
    // Stations working at the same time are counted once. Adding them up would give 340 + 120 + 35
    // = 495, but the spans of COM2 and COM3 lie within the first span of COM1.
    QCOMPARE(total.workingSeconds, 340.0);
    QCOMPARE(*total.chipsPerHour(), 11 * 3600.0 / 340.0);
    QCOMPARE(total.imageSha256, (QStringList{ShaB, ShaA}));

    // With no chips, the yield and the rate have no value, which differs from a value of 0.
    const RunReport nothing;
    QVERIFY(!nothing.total().yield());
    QVERIFY(!nothing.total().chipsPerHour());
}

void tst_RunReport::csv() {
    QCOMPARE(ReportCsv(ReportOf(Run)), QByteArray(GoldenCsv));

    // A station name with a comma is quoted, as CSV readers expect.
    RunReport odd;
    odd.add(ChipRecord{"/dev/serial/by-id/a,b", "", At(10), At(0), std::nullopt, std::nullopt, ShaA});
    // The leading newline ties the match to the start of a row. The empty programmer shows as two
    // commas in a row, then come 1 tried, 1 passed, 0 failed.
    QVERIFY(ReportCsv(odd).contains("\nstation,\"/dev/serial/by-id/a,b\",,1,1,0,"));
}

void tst_RunReport::json() {
    const QJsonObject json = QJsonDocument::fromJson(ReportJson(ReportOf(Run))).object();
    const QJsonArray stations = json["stations"].toArray();
    QCOMPARE(stations.size(), 3);
    const QJsonObject com1 = stations[1].toObject();
    QCOMPARE(com1["station"].toString(), QStringLiteral("COM1"));
    QCOMPARE(com1["programmer"].toString(), QStringLiteral("0000000A"));
    QCOMPARE(com1["tried"].toInt(), 6);
    QCOMPARE(com1["failures"].toObject()["verify_mismatch"].toInt(), 1);
    // JSON carries the figures rounded as in the CSV, not the full doubles: 4/6 becomes 0.6667 and
    // 63.529 becomes 63.5.
    QCOMPARE(com1["yield"].toDouble(), 0.6667);
    QCOMPARE(com1["chips_per_hour"].toDouble(), 63.5);
    QCOMPARE(com1["first_number"].toInteger(), 1000);
    QCOMPARE(com1["last_number"].toInteger(), 1003);
    QCOMPARE(com1["first_time"].toString(), QStringLiteral("2025-03-01T10:01:00.000+03:00"));
    // The key must be there with a null in it: for a missing key Qt gives an undefined value, and
    // isNull is false for that.
    QVERIFY(stations[2].toObject()["first_number"].isNull());
    const QJsonObject total = json["total"].toObject();
    QCOMPARE(total["failed"].toInt(), 5);
    QCOMPARE(total["failures"].toObject()["interrupted"].toInt(), 1);
    QCOMPARE(total["image_sha256"].toArray(), (QJsonArray{ShaB, ShaA}));
    // Unlike the CSV row, which keeps its empty columns, the total object has no station key.
    QVERIFY(!total.contains("station"));

    // Numbers past 2^53 would lose their last digits as JSON numbers: they come as digits.
    RunReport big;
    big.add(ChipRecord{"COM1", "", {}, At(0), std::nullopt, UINT64_MAX, ShaA});
    const QJsonObject bigTotal = QJsonDocument::fromJson(ReportJson(big)).object()["total"].toObject();
    // toString gives an empty string for a JSON number, so this passes only if the figure was
    // written as a string. The 1000 above is read with toInteger and is a plain number.
    QCOMPARE(bigTotal["last_number"].toString(), QStringLiteral("18446744073709551615"));

    // 3700 s after 10:00 is 11:01:40. The line has three tab-separated fields, time, the word
    // "report" and the JSON object, and ends in a newline like the chip lines.
    const QByteArray line = ReportLogLine(ReportOf(Run), At(3700));
    QVERIFY(line.startsWith("2025-03-01T11:01:40.000+03:00\treport\t{"));
    QVERIFY(line.endsWith("}\n"));
}

void tst_RunReport::text() {
    const QStringList lines = ProductionText::Report(ReportOf(Run)).split(QLatin1Char('\n'));
    // Three stations, the total and one line for each of the two images. A newline at the end of
    // the text would make a seventh, empty entry.
    QCOMPARE(lines.size(), 6);
    // The text shows the programmer in lower case, unlike the CSV, and puts the interrupted chip
    // after the failures, outside their count.
    QCOMPARE(lines[0], QStringLiteral("COM2 (0000000b): микросхем 3, прошли 1, не прошли 1 (отказ записи 1), "
                                      "прервано 1, годных 50.0 %, 90.0 в час, номера 2000–2000"));
    // Parts with nothing to tell are left out: COM3 has no interrupted chip and no numbers, so
    // neither is mentioned.
    QCOMPARE(lines[2],
             QStringLiteral("COM3 (0000000c): микросхем 2, прошли 0, не прошли 2 (нет связи 1, ошибка "
                            "файла 1), годных 0.0 %, 205.7 в час"));
    QCOMPARE(lines[3],
             QStringLiteral("всего: микросхем 11, прошли 5, не прошли 5 (пустая панель 1, нет связи 1, "
                            "отказ записи 1, несовпадение при проверке 1, ошибка файла 1), прервано 1, "
                            "годных 50.0 %, 116.5 в час, номера 1000–2000"));
    QCOMPARE(lines[4], QStringLiteral("образ: SHA-256 ") + ShaB);
    QCOMPARE(lines[5], QStringLiteral("образ: SHA-256 ") + ShaA);
}

// Two benches' logs, with what else a log holds: the same report as the run made.
void tst_RunReport::fromLogs() {
    QTemporaryDir dir;
    QByteArray first;
    // A read, not a write, so it must not count as a chip, though it is done and names the
    // programmer of COM3.
    QByteArray second = "2025-03-01T09:00:00+03:00\tread\t0000000C\tCOM3 (/dev/ttyUSB3)\t24:64\tdump.bin\t" +
                        ShaA.toLatin1() + "\tdone\n";
    // Keeps the order within each log, and with bench1 read first the stations still appear as
    // COM2, COM1, COM3, as the golden text needs.
    for (const Chip &chip : Run)
        (QString::fromLatin1(chip.station) == "COM3" ? second : first) += LogLineOf(chip);
    // The leading newline makes a blank line, which is skipped but counted. The COM4 line has
    // dashes for programmer and digest: it is valid, yet no chip, and must not bring a fourth
    // station into the report.
    second += "\n2025-03-01T10:05:00+03:00\twrite\t-\tCOM4 (/dev/ttyUSB4)\t24:64\tfw.bin\t-\tno-connection\n";
    second += ReportLogLine(ReportOf(Run), At(3700));
    // Cut off before the result and without a newline, as when a log ends in the middle of a line.
    // It has to be listed as unfinished, not reported as damage.
    second +=
        "2025-03-01T11:02:00+03:00\twrite\t0000000C\tCOM3 (/dev/ttyUSB3)\t24:64\tfw.bin\t" + ShaA.toLatin1();
    QVERIFY(WriteAll(dir.filePath("bench1.log"), first));
    QVERIFY(WriteAll(dir.filePath("bench2.log"), second));

    const LogReading reading = ReadLogs({dir.filePath("bench1.log"), dir.filePath("bench2.log")});
    QVERIFY2(!reading.problem, qPrintable(ProductionText::LogProblem(reading.problem)));
    // Eleven: the read, the COM4 line, the report line and the cut-off line are not counted.
    QCOMPARE(reading.chips, int(Run.size()));
    QCOMPARE(reading.unfinished.size(), std::size_t(1));
    QCOMPARE(reading.unfinished[0].first, dir.filePath("bench2.log"));
    QCOMPARE(reading.unfinished[0].second, qint64(7));
    QCOMPARE(ReportCsv(reading.report), QByteArray(GoldenCsv));
}

// Rows with good set to false only fill the remaining columns, as logLines stops before comparing
// them. The same goes for report lines after the report flag.
void tst_RunReport::logLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("good");
    QTest::addColumn<bool>("report");
    QTest::addColumn<bool>("chip");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("result");
    QTest::addColumn<qint64>("number"); // -1: none
    QTest::addColumn<QString>("image");

    const QByteArray sha = ShaWritten.toLatin1();
    // The base of most rows: the eight fixed fields with no keys after them. The rows below add to
    // it or spoil one part, so that a refusal has a single cause.
    const QByteArray old =
        "2025-03-01T10:00:00+03:00\twrite\t001A2B3C\tCOM2 (/dev/ttyUSB1)\t24:64\tfw.bin\t" + sha + "\tdone";
    QTest::newRow("a line of earlier versions") << old << true << false << true << "COM2"
                                                << "/dev/ttyUSB1"
                                                << "done" << qint64(-1) << ShaWritten;
    // The digest in image= takes the place of the one in the seventh field, so ShaA is expected
    // and not ShaWritten. Fractions of a second are accepted.
    QTest::newRow("with a number and the image")
        << old + "\tserial-number=1042\timage=" + ShaA.toLatin1() + "\tseconds=3.25" << true << false << true
        << "COM2"
        << "/dev/ttyUSB1"
        << "done" << qint64(1042) << ShaA;
    // An unknown key with a value is passed over and the known ones beside it still count; a
    // trailing field without an equals sign is refused, as the last row shows.
    QTest::newRow("a key of a later version")
        << old + "\tserial-number=7\ttemperature=41" << true << false << true << "COM2"
        << "/dev/ttyUSB1"
        << "done" << qint64(7) << ShaWritten;
    QTest::newRow("a station's end") << QByteArray(
                                            "2025-03-01T10:00:00Z\twrite\t-\tCOM1 (/dev/ttyUSB0)\t24:64\t"
                                            "fw.bin\t-\tno-connection")
                                     << true << false << false << "COM1"
                                     << "/dev/ttyUSB0"
                                     << "no-connection" << qint64(-1) << QString();
    QTest::newRow("a device path as the port")
        << QByteArray("2025-03-01T10:00:00Z\twrite\t-\t/dev/ttyUSB0 (/dev/ttyUSB0)\t24:64\tfw.bin\t") + sha +
               "\tdone"
        << true << false << true << "/dev/ttyUSB0"
        << "/dev/ttyUSB0"
        << "done" << qint64(-1) << ShaWritten;
    QTest::newRow("the report") << QByteArray("2025-03-01T10:00:00.000+03:00\treport\t{\"total\":{}}") << true
                                << true << false << QString() << QString() << QString() << qint64(-1)
                                << QString();
    // Cuts off the last tab and the result after it, leaving one field too few.
    QTest::newRow("seven fields") << old.left(old.lastIndexOf('\t')) << false << false << false << QString()
                                  << QString() << QString() << qint64(-1) << QString();
    // Without an offset the moment would depend on the reader's time zone, so the line is refused.
    // The Z in rows above counts as an offset.
    QTest::newRow("a time without its offset")
        << QByteArray(old).replace("+03:00", "") << false << false << false << QString() << QString()
        << QString() << qint64(-1) << QString();
    QTest::newRow("not a SHA-256") << QByteArray(old).replace(sha, "xyz") << false << false << false
                                   << QString() << QString() << QString() << qint64(-1) << QString();
    QTest::newRow("a number that is none") << old + "\tserial-number=12a" << false << false << false
                                           << QString() << QString() << QString() << qint64(-1) << QString();
    QTest::newRow("a short image figure") << old + "\timage=abc" << false << false << false << QString()
                                          << QString() << QString() << qint64(-1) << QString();
    QTest::newRow("negative seconds") << old + "\tseconds=-1" << false << false << false << QString()
                                      << QString() << QString() << qint64(-1) << QString();
    QTest::newRow("endless seconds") << old + "\tseconds=inf" << false << false << false << QString()
                                     << QString() << QString() << qint64(-1) << QString();
    QTest::newRow("a field that is no key") << old + "\tjunk" << false << false << false << QString()
                                            << QString() << QString() << qint64(-1) << QString();
}

void tst_RunReport::logLines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, good);
    QFETCH(bool, report);
    QFETCH(bool, chip);
    QFETCH(QString, port);
    QFETCH(QString, device);
    QFETCH(QString, result);
    QFETCH(qint64, number);
    QFETCH(QString, image);
    LogLine parsed;
    bool isReport = false;
    QCOMPARE(ParseLogLine(line, parsed, isReport), good);
    // The other columns mean nothing for a refused line, and parsed is not looked at.
    if (!good)
        return;
    QCOMPARE(isReport, report);
    if (report)
        return;
    QCOMPARE(parsed.isChip(), chip);
    QCOMPARE(parsed.port, port);
    QCOMPARE(parsed.device, device);
    QCOMPARE(parsed.result, result);
    // Checked before the value is read, as dereferencing an empty optional is undefined; -1 in the
    // table stands for no number.
    QCOMPARE(parsed.serialNumber.has_value(), number >= 0);
    if (number >= 0)
        QCOMPARE(*parsed.serialNumber, quint64(number));
    // Only for chips: a station's end has a dash for its digest and nothing to put in a report.
    if (chip)
        QCOMPARE(parsed.chipRecord().imageSha256, image);
}

void tst_RunReport::logProblems() {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.log");
    const QString bad = dir.filePath("bad.log");
    QVERIFY(WriteAll(good, LogLineOf(Run[1])));
    // A good line, a blank one, then the damaged one, so the expected line number 3 also proves
    // that blank lines are counted. The newline after "rubbish" matters: it makes the line
    // complete and thus damaged, not unfinished.
    QVERIFY(WriteAll(bad, LogLineOf(Run[3]) + "\nrubbish\n"));

    LogReading reading = ReadLogs({good, bad});
    QCOMPARE(reading.problem.kind, LogProblem::Kind::DamagedLine);
    // The good log is read first, so the problem has to name the file it was found in and not
    // simply the first one.
    QCOMPARE(reading.problem.file, bad);
    QCOMPARE(reading.problem.line, qint64(3));
    QCOMPARE(ProductionText::LogProblem(reading.problem),
             QStringLiteral("журнал %1, строка 3 — не строка журнала: «rubbish».").arg(bad));

    // A log that cannot be opened is a problem of its own kind, with the cause in failure, even
    // when another log in the list is readable.
    reading = ReadLogs({good, dir.filePath("missing.log")});
    QCOMPARE(reading.problem.kind, LogProblem::Kind::CannotOpen);
    QCOMPARE(reading.problem.failure, FileOpenFailure::NoSuchFile);
    QCOMPARE(ProductionText::LogProblem(reading.problem),
             QStringLiteral("журнал %1 не читается: нет такого файла.").arg(dir.filePath("missing.log")));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file included after it
// is required because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(tst_RunReport)
#include "tst_run_report.moc"
