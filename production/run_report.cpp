#include "run_report.h"

#include "text_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <utility>

namespace {

constexpr std::array<ChipFailure, ChipFailureKinds> AllFailures{
    ChipFailure::EmptySocket,    ChipFailure::NoConnection, ChipFailure::RefusedPage,
    ChipFailure::VerifyMismatch, ChipFailure::FileError,    ChipFailure::Interrupted,
    ChipFailure::Other,
};

// A chip's time at the bench: from its start, where known, to its end.
using Span = std::pair<QDateTime, QDateTime>;

// How long the chips' spans cover together, where each chip's begins at most a pause after the
// last one's end: the stretches of work, pauses left out.
double WorkingSeconds(const std::vector<const ChipRecord *> &chips) {
    std::vector<Span> spans;
    for (const ChipRecord *chip : chips) {
        const bool startKnown = chip->started.isValid() && chip->started <= chip->ended;
        spans.emplace_back(startKnown ? chip->started : chip->ended, chip->ended);
    }
    std::sort(spans.begin(), spans.end());
    double seconds = 0;
    std::optional<Span> current;
    for (const Span &span : spans) {
        if (current && current->second.secsTo(span.first) <= ReportPauseSeconds) {
            current->second = std::max(current->second, span.second);
            continue;
        }
        if (current)
            seconds += static_cast<double>(current->first.msecsTo(current->second)) / 1000.0;
        current = span;
    }
    if (current)
        seconds += static_cast<double>(current->first.msecsTo(current->second)) / 1000.0;
    return seconds;
}

ReportFigures Figures(const std::vector<const ChipRecord *> &chips) {
    ReportFigures figures;
    for (const ChipRecord *chip : chips) {
        ++figures.tried;
        if (!chip->failure) {
            ++figures.passed;
            if (chip->serialNumber) {
                figures.firstNumber =
                    std::min(figures.firstNumber.value_or(*chip->serialNumber), *chip->serialNumber);
                figures.lastNumber =
                    std::max(figures.lastNumber.value_or(*chip->serialNumber), *chip->serialNumber);
            }
        } else {
            ++figures.failures[static_cast<std::size_t>(*chip->failure)];
        }
        if (!chip->imageSha256.isEmpty() && !figures.imageSha256.contains(chip->imageSha256))
            figures.imageSha256.append(chip->imageSha256);
        if (!figures.firstTime.isValid() || chip->ended < figures.firstTime)
            figures.firstTime = chip->ended;
        if (!figures.lastTime.isValid() || chip->ended > figures.lastTime)
            figures.lastTime = chip->ended;
    }
    figures.workingSeconds = WorkingSeconds(chips);
    return figures;
}

// A serial number as JSON holds it exactly: a number up to 2^53, digits in a string beyond.
QJsonValue NumberJson(const std::optional<std::uint64_t> &number) {
    if (!number)
        return QJsonValue::Null;
    if (*number <= (std::uint64_t{1} << 53))
        return static_cast<double>(*number);
    return QString::number(*number);
}

QJsonValue TimeJson(const QDateTime &time) {
    return time.isValid() ? QJsonValue(QString::fromLatin1(TimeText(time))) : QJsonValue::Null;
}

QJsonValue OptionalJson(const std::optional<double> &value, int decimals) {
    return value ? QJsonValue(QString::number(*value, 'f', decimals).toDouble()) : QJsonValue::Null;
}

QJsonObject FiguresJson(const ReportFigures &figures) {
    QJsonObject failures;
    for (const ChipFailure failure : AllFailures)
        failures[QString::fromLatin1(ChipFailureName(failure))] = figures.failedWith(failure);
    QJsonObject json{
        {"tried", figures.tried},
        {"passed", figures.passed},
        {"failed", figures.failed()},
        {"failures", failures},
        {"yield", OptionalJson(figures.yield(), 4)},
        {"chips_per_hour", OptionalJson(figures.chipsPerHour(), 1)},
        {"working_seconds", QString::number(figures.workingSeconds, 'f', 1).toDouble()},
        {"first_number", NumberJson(figures.firstNumber)},
        {"last_number", NumberJson(figures.lastNumber)},
        {"image_sha256", QJsonArray::fromStringList(figures.imageSha256)},
        {"first_time", TimeJson(figures.firstTime)},
        {"last_time", TimeJson(figures.lastTime)},
    };
    if (!figures.station.isEmpty()) {
        json["station"] = figures.station;
        json["programmer"] = figures.programmer.isEmpty() ? QJsonValue::Null : QJsonValue(figures.programmer);
    }
    return json;
}

// A CSV field, quoted when it holds a comma, a quote or a line break.
QByteArray CsvField(const QString &text) {
    QByteArray bytes = text.toUtf8();
    if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r'))
        return bytes;
    return '"' + bytes.replace("\"", "\"\"") + '"';
}

QByteArray CsvRow(const QByteArray &row, const ReportFigures &figures) {
    const auto optional = [](const auto &value, auto format) {
        return value ? format(*value) : QByteArray();
    };
    QList<QByteArray> fields{row,
                             CsvField(figures.station),
                             CsvField(figures.programmer),
                             QByteArray::number(figures.tried),
                             QByteArray::number(figures.passed),
                             QByteArray::number(figures.failed())};
    for (const ChipFailure failure : AllFailures)
        fields.append(QByteArray::number(figures.failedWith(failure)));
    fields << optional(figures.yield(), [](double v) { return QByteArray::number(v, 'f', 4); })
           << optional(figures.chipsPerHour(), [](double v) { return QByteArray::number(v, 'f', 1); })
           << QByteArray::number(figures.workingSeconds, 'f', 1)
           << optional(figures.firstNumber, [](std::uint64_t v) { return QByteArray::number(v); })
           << optional(figures.lastNumber, [](std::uint64_t v) { return QByteArray::number(v); })
           << (figures.firstTime.isValid() ? TimeText(figures.firstTime) : QByteArray())
           << (figures.lastTime.isValid() ? TimeText(figures.lastTime) : QByteArray())
           << CsvField(figures.imageSha256.join(QLatin1Char(' ')));
    return fields.join(',') + "\r\n";
}

} // namespace

QByteArray ChipFailureName(ChipFailure failure) {
    switch (failure) {
    case ChipFailure::EmptySocket:
        return QByteArrayLiteral("empty_socket");
    case ChipFailure::NoConnection:
        return QByteArrayLiteral("no_connection");
    case ChipFailure::RefusedPage:
        return QByteArrayLiteral("refused_page");
    case ChipFailure::VerifyMismatch:
        return QByteArrayLiteral("verify_mismatch");
    case ChipFailure::FileError:
        return QByteArrayLiteral("file_error");
    case ChipFailure::Interrupted:
        return QByteArrayLiteral("interrupted");
    case ChipFailure::Other:
        return QByteArrayLiteral("other");
    }
    return QByteArray();
}

std::optional<ChipFailure> ChipFailureOf(OperationOutcome outcome) {
    switch (outcome) {
    case OperationOutcome::Done:
        return std::nullopt;
    case OperationOutcome::NoChip:
        return ChipFailure::EmptySocket;
    case OperationOutcome::NoConnection:
    case OperationOutcome::PortFailed:
        return ChipFailure::NoConnection;
    case OperationOutcome::WriteFailed:
    case OperationOutcome::WriteProtected:
        return ChipFailure::RefusedPage;
    case OperationOutcome::Mismatch:
        return ChipFailure::VerifyMismatch;
    case OperationOutcome::FileFailed:
        return ChipFailure::FileError;
    case OperationOutcome::Interrupted:
        return ChipFailure::Interrupted;
    case OperationOutcome::Refused:
    case OperationOutcome::Declined:
        return ChipFailure::Other;
    }
    return ChipFailure::Other;
}

std::optional<ChipFailure> ChipFailureOfWord(QByteArrayView word) {
    for (const OperationOutcome outcome :
         {OperationOutcome::Done, OperationOutcome::NoChip, OperationOutcome::Mismatch,
          OperationOutcome::WriteFailed, OperationOutcome::NoConnection, OperationOutcome::WriteProtected,
          OperationOutcome::Refused, OperationOutcome::Declined, OperationOutcome::PortFailed,
          OperationOutcome::FileFailed, OperationOutcome::Interrupted}) {
        const std::string_view name = OutcomeName(outcome);
        if (word == QByteArrayView(name.data(), static_cast<qsizetype>(name.size())))
            return ChipFailureOf(outcome);
    }
    // A chip written and verified whose number could not be recorded as used: set aside.
    if (word == "numbers-file-failed")
        return ChipFailure::FileError;
    return ChipFailure::Other;
}

std::optional<double> ReportFigures::yield() const {
    const int ended = passed + failed();
    if (ended == 0)
        return std::nullopt;
    return static_cast<double>(passed) / ended;
}

std::optional<double> ReportFigures::chipsPerHour() const {
    if (workingSeconds <= 0)
        return std::nullopt;
    return tried * 3600.0 / workingSeconds;
}

void RunReport::add(const ChipRecord &chip) {
    chips_.push_back(chip);
}

std::vector<ReportFigures> RunReport::stations() const {
    std::vector<std::pair<QString, QString>> order;
    std::map<std::pair<QString, QString>, std::vector<const ChipRecord *>> chips;
    for (const ChipRecord &chip : chips_) {
        const std::pair key{chip.station, chip.programmer};
        if (!chips.contains(key))
            order.push_back(key);
        chips[key].push_back(&chip);
    }
    std::vector<ReportFigures> stations;
    for (const auto &key : order) {
        ReportFigures figures = Figures(chips[key]);
        figures.station = key.first;
        figures.programmer = key.second;
        stations.push_back(std::move(figures));
    }
    return stations;
}

ReportFigures RunReport::total() const {
    // The bench works while any of its stations does: the union of their stretches.
    std::vector<const ChipRecord *> all;
    for (const ChipRecord &chip : chips_)
        all.push_back(&chip);
    return Figures(all);
}

QByteArray ReportJson(const RunReport &report) {
    QJsonArray stations;
    for (const ReportFigures &figures : report.stations())
        stations.append(FiguresJson(figures));
    return QJsonDocument(QJsonObject{{"stations", stations}, {"total", FiguresJson(report.total())}})
        .toJson(QJsonDocument::Compact);
}

QByteArray ReportCsv(const RunReport &report) {
    QList<QByteArray> header{"row", "station", "programmer", "tried", "passed", "failed"};
    for (const ChipFailure failure : AllFailures)
        header.append(ChipFailureName(failure));
    header << "yield"
           << "chips_per_hour"
           << "working_seconds"
           << "first_number"
           << "last_number"
           << "first_time"
           << "last_time"
           << "image_sha256";
    QByteArray csv = header.join(',') + "\r\n";
    for (const ReportFigures &figures : report.stations())
        csv += CsvRow("station", figures);
    return csv + CsvRow("total", report.total());
}

QByteArray ReportLogLine(const RunReport &report, const QDateTime &time) {
    return TimeText(time) + "\treport\t" + ReportJson(report) + '\n';
}
