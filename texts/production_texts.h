#pragma once

#include "production/log_reader.h"
#include "production/numbers_file.h"
#include "production/run_report.h"
#include "production/serial_field.h"

#include <QString>

// What a production run says to its operator: the serial number options, the numbers file, the
// report. In Russian, like every text of the program.
namespace ProductionText {

// The option a problem is about, as typed: "--serial", "--serial-start", ...
QString OptionName(SerialOption option);
// A bad --serial option or a field that does not fit the chip or the image, with what to do.
QString SerialProblem(const SerialError &error);
// Why the system refused a file operation, from its error number.
QString SystemReason(int error);
// A numbers file that cannot be used, or a claim or mark that did not reach it.
QString NumbersFileProblem(const QString &path, const ::NumbersFileProblem &problem);
// A chip whose number's `used` or `failed` did not reach the numbers file: the run stops.
QString UnrecordedChip(const QString &path, std::uint64_t number, const ::NumbersFileProblem &problem);
// The claim found no number left: the next, `next`, is past `limit`.
QString NumbersExhausted(std::uint64_t next, std::uint64_t limit);
// Numbers left pending by a run that died: their chips may carry them or not.
QString UncertainNumbers(const std::vector<std::uint64_t> &numbers, bool reissued);
// An unfinished last line of the numbers file, cut off at the opening.
QString DroppedLine(const QString &path, std::int64_t line);
// A log that cannot be read, or an unfinished last line of one.
QString LogProblem(const ::LogProblem &problem);
QString UnfinishedLogLine(const QString &file, std::int64_t line);
// The report as text: a line for each station, the total, the image.
QString Report(const RunReport &report);

} // namespace ProductionText
