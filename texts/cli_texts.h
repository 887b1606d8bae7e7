#pragma once

#include "operations/operation_result.h"

#include "image/address_range.h"
#include "image/file_reason.h"
#include "image/intel_hex.h"

#include <QString>
#include <cstdint>
#include <optional>

// What the command line says beyond the window's own texts (user_texts.h), in Russian like them.
namespace CliText {

QString Help();
QString UnknownCommand(const QString &command);
QString UnknownOption(const QString &option);
QString MissingValue();
QString BadChipName(const QString &name);
QString BadFormat(const QString &format);
QString BadPort(const QString &port);
QString FileMissing(const QString &command);
QString OptionNotFor(const QString &option, const QString &command);
QString JsonWithStandardOutput();
QString JsonWithCsv();
// A --serial-… option without --serial, the field it is about.
QString NeedsSerialField(const QString &option);
QString SerialNeedsFile();
QString SerialNeedsVerify();
// A positional argument more than the command takes.
QString ExtraArgument(const QString &argument);
// What an Intel HEX error code means, said after the window's "Ошибка N в строке M!".
QString HexErrorMeaning(HexResult code);
// Why a data file could not be opened, said after "Не могу открыть файл!"; empty when unknown.
QString OpenFailureReason(FileOpenFailure failure);
QString PortTwice(const QString &port);
QString AllWithOtherPorts();
QString StandardOutputWithStations();
QString NoUsbPorts();

// A file whose name tells no format was taken as Intel HEX (or S-records) by its first characters, and
// refused: -f bin if it is binary.
QString FormatTakenFromContent(bool intelHex);
// --range and --offset that cannot be, against a chip of `capacity` bytes.
QString BadRange(const QString &text, RangeProblem problem, std::uint32_t capacity);
QString RangeInsidePageWithoutVerify(AddressRange range, std::uint32_t pageSize);
QString BadOffset(const QString &text);
QString OffsetPastChip(const QString &text, std::uint32_t capacity);
QString OffsetNotBinary();
// What a file gives (`given`, from its first to its last byte) against the range it is to fill.
QString NoFileByteInRange(const QString &file, AddressRange range, AddressRange given);
QString NoDataInFile(const QString &file);
QString FileShortOfRange(AddressRange range, AddressRange given);
QString FilePastChip(AddressRange given, std::uint32_t capacity);

// A file longer than the chip: only as much as the chip holds is written or compared.
QString FileLongerThanChip(std::uint32_t fileBytes, std::uint32_t chipBytes);
// The two reads of a Read that reads twice differ.
QString ReadsDiffer(const Difference &difference);
// A write of a range read the chip's own bytes around it differently each time: nothing written.
QString PageReadsDiffer(const Difference &difference);
// The read-back after a write found the chip different from the file.
QString VerifyFailed(const QString &mismatch);
// A blank check found bytes that are not 0xFF: the first of them and how many there are.
QString NotBlank(const Difference &first, std::uint32_t count);
// The content repeats: the chip is probably smaller than the one selected.
QString Repeats(std::uint32_t size, const QString &chipName);
QString DifferenceCount(std::uint32_t count);
QString DifferenceLine(const Difference &difference);
// After "no connection": the port and device that were opened.
QString NoAnswerOn(const QString &port);
QString CannotWriteOutput();
QString Interrupted();
QString CannotAppendLog(const QString &path);

// The progress line: "Чтение  45 %  3712 / 8192 байт  1020 байт/с  осталось 4 с".
QString Progress(OperationKind operation, int percent, int done, int total, double bytesPerSecond,
                 int secondsLeft);

// One line per chip of a production run, with the serial number the chip got, if any.
QString ChipPassed(int number, std::optional<std::uint64_t> serialNumber = std::nullopt);
QString ChipFailed(int number, const QString &why);
// A chip that passed with its serial number.
QString PassedWithNumber(std::uint64_t serialNumber);
QString WaitingForRemoval();
QString WaitingForInsertion();

QString ChipsHeader();
QString ComPortsHeader();
QString PortsPresentHeader();
QString NoPortsPresent();
// A port present: the COM number that opens it now (0: none), what it is, its USB ids.
QString PortLine(int comNumber, const QString &described, const QString &usbIds);

// Several programmers at once, each a station: named by its port and, once it has answered, by
// the programmer's serial number, "COM2 (001a2b3c)".
QString StationName(const QString &port, const QString &serial);
QString StationSaid(const QString &station, const QString &text);
// A station's line on a terminal, redrawn in place: what it does now and how its last chip went.
QString StationStatus(const QString &station, int chipNumber, const QString &activity, const QString &last);
QString StationProgress(OperationKind operation, int percent);
QString StationIdentifying();
QString StationRemoval();
QString StationInsertion();
QString StationEnded();
QString StationIdentity(const QString &version);
// The station's summary at the end of the run, with the exit status its worst chip gave.
QString StationSummary(const QString &station, int passed, int failed, int exitCode);

} // namespace CliText
