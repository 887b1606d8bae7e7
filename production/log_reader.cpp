/*
 * Turns the text of one or more logs into a single report of the chips written. ReadLogs() loads
 * each file whole and hands it to ReadLogText(), which cuts it into lines, has ParseLogLine() fill
 * a fresh LogLine for each, and adds the written chips to the LogReading passed along. The first
 * file that cannot be read, or the first damaged line, ends the reading; the chips taken in before
 * it stay counted.
 */
#include "log_reader.h"

#include "text_fields.h"

#include <QFile>
#include <QList>

namespace {

constexpr qsizetype LogFields = 8;
constexpr double MostSeconds = 24 * 3600;

// "COM2 (/dev/ttyUSB1)": the port as named and the device it opened.
void SplitStation(const QString &station, QString &port, QString &device) {
    // The last " (" counts, so a port's name may hold one itself. In "COM2 (/dev/ttyUSB1)" it is
    // at 4: the port is the first 4 characters, the device starts at 6 and has 19 - 4 - 3 = 12.
    // With no name in front or no closing bracket the whole text is the port.
    const qsizetype open = station.lastIndexOf(QLatin1String(" ("));
    if (open > 0 && station.endsWith(QLatin1Char(')'))) {
        port = station.left(open);
        device = station.mid(open + 2, station.size() - open - 3);
    } else {
        port = station;
        device.clear();
    }
}

bool ReadExtra(QByteArrayView field, LogLine &parsed) {
    const qsizetype equals = field.indexOf('=');
    // Refuses a field without "=" (-1) and one with an empty key (0). An empty value gets past
    // here and is left to the key's own check.
    if (equals <= 0)
        return false;
    const QByteArrayView key = field.first(equals);
    const QByteArrayView value = field.sliced(equals + 1);
    if (key == "serial-number") {
        parsed.serialNumber = ParseDecimal(value);
        return parsed.serialNumber.has_value();
    }
    if (key == "image") {
        parsed.imageSha256 = QString::fromLatin1(value).toLower();
        return IsSha256Text(value);
    }
    if (key == "seconds") {
        bool ok = false;
        // The test below asks for being inside the range and negates that, because a NaN fails
        // both comparisons and would slip through a test for being outside. 86400 itself still
        // passes.
        const double seconds = QString::fromLatin1(value).toDouble(&ok);
        // A chip takes minutes at most; "inf", "nan" or a week are no chip's time.
        if (!ok || !(seconds >= 0 && seconds <= MostSeconds))
            return false;
        parsed.seconds = seconds;
        return true;
    }
    return true; // a key of a later version
}

} // namespace

ChipRecord LogLine::chipRecord() const {
    ChipRecord chip;
    chip.station = port;
    chip.programmer = programmer;
    chip.ended = time;
    // The log keeps the end and the duration, so the start is counted back: 2.5 seconds become
    // 2500 ms before `time`.
    if (seconds)
        chip.started = time.addMSecs(-static_cast<qint64>(*seconds * 1000.0));
    chip.failure = ChipFailureOfWord(result.toLatin1());
    chip.serialNumber = serialNumber;
    // Without the image's own figure, the bytes written are the image: no number went in.
    chip.imageSha256 = imageSha256.isEmpty() ? bytesSha256 : imageSha256;
    return chip;
}

bool ParseLogLine(QByteArrayView line, LogLine &parsed, bool &report) {
    const QList<QByteArrayView> fields = SplitFields(line);
    report = fields.size() >= 3 && fields[1] == "report";
    parsed = LogLine();
    parsed.time = fields.isEmpty() ? QDateTime() : ParseTimeText(fields[0]);
    if (!parsed.time.isValid())
        return false;
    // The time has to be valid here too, but the checks for the eight fields would refuse a report
    // line, which has JSON in its third.
    if (report)
        return true;
    if (fields.size() < LogFields || fields[1].isEmpty() || fields[7].isEmpty())
        return false;
    parsed.command = QString::fromUtf8(fields[1]);
    parsed.programmer = TextOfField(fields[2]);
    SplitStation(QString::fromUtf8(fields[3]), parsed.port, parsed.device);
    parsed.chip = QString::fromUtf8(fields[4]);
    parsed.file = TextOfField(fields[5]);
    if (fields[6] != "-" && !IsSha256Text(fields[6]))
        return false;
    // In lower case, as the image's hash is, so that the same hash written in either case compares
    // equal.
    parsed.bytesSha256 = TextOfField(fields[6]).toLower();
    parsed.result = QString::fromUtf8(fields[7]);
    for (qsizetype i = LogFields; i < fields.size(); ++i)
        if (!ReadExtra(fields[i], parsed))
            return false;
    return true;
}

bool ReadLogText(QByteArrayView text, const QString &file, LogReading &reading) {
    std::int64_t number = 0;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype end = text.indexOf('\n', from);
        // Counted before blank lines are skipped, so that a problem names the line's true place in
        // the file.
        ++number;
        const bool unfinished = end < 0;
        QByteArrayView line = text.sliced(from, (unfinished ? text.size() : end) - from);
        from = unfinished ? text.size() : end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        LogLine parsed;
        bool report = false;
        const bool good = ParseLogLine(line, parsed, report);
        // Each line goes into the log in one write; one without its line feed at the very end is
        // a write a power cut interrupted. It tells nothing for certain, and is left aside.
        if (unfinished) {
            reading.unfinished.emplace_back(file, number);
            break;
        }
        if (!good) {
            reading.problem = LogProblem{LogProblem::Kind::DamagedLine, file, number,
                                         FileOpenFailure::Unknown, QString::fromUtf8(line)};
            return false;
        }
        if (report || parsed.command != QLatin1String("write") || !parsed.isChip())
            continue;
        reading.report.add(parsed.chipRecord());
        ++reading.chips;
    }
    return true;
}

LogReading ReadLogs(const QStringList &files) {
    LogReading reading;
    for (const QString &name : files) {
        QFile file(name);
        // A file that did not open and one that failed midway both leave a text that is not whole,
        // so the check below asks for both. An empty file passes and adds nothing.
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            reading.problem = LogProblem{LogProblem::Kind::CannotOpen, name, 0,
                                         OpenFailureOf(name, FileAccess::Read), QString()};
            return reading;
        }
        if (!ReadLogText(text, name, reading))
            return reading;
    }
    return reading;
}
