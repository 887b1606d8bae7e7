#pragma once

#include "catalogue/chip_catalogue.h"
#include "image/address_range.h"
#include "image/memory_image.h"
#include "production/serial_field.h"

#include <QString>
#include <QStringList>
#include <optional>

enum class CliCommand { Info, Chips, Ports, Read, Write, Compare, Blank, Erase, Report };

// What the command line asks for, checked: every combination here is one the program can run.
struct CliOptions {
    CliCommand command = CliCommand::Info;
    QString commandName;
    QString file; // read, write, compare; "-" for read: standard output
    QString port = QStringLiteral("COM1");
    // Every -p as given, in order: several are several programmers, each a station of its own.
    // Empty when no -p was given (COM1).
    QStringList ports;
    // -p all: every USB serial port present is a station, found at the start of the run.
    bool allPorts = false;
    ChipPosition chip = StartUpChip;
    std::optional<FileFormat> format; // as given; otherwise taken from the file's name or content
    // --range: the addresses read, compared, checked, erased or written, checked against the chip;
    // none: the whole chip, or for write and compare the file from address 0 as far as the chip goes.
    std::optional<AddressRange> range;
    // --offset: the address of a binary file's first byte, for write and compare.
    std::optional<std::uint32_t> offset;
    bool verify = true;
    bool twice = false;
    bool all = false;
    bool repeat = false;
    bool json = false;
    bool quiet = false;
    bool verbose = false;
    QString logFile;
    // write --serial: the number each chip gets, and the file that records every number handed out.
    std::optional<SerialPlan> serial;
    QString serialFile;
    bool serialReissue = false; // hand out again the numbers a crashed run left uncertain
    // report: the logs it reads, and CSV instead of text
    QStringList logs;
    bool csv = false;

    // More than one programmer, or -p all, which may find any number of them.
    bool stations() const { return allPorts || ports.size() > 1; }
    bool toStandardOutput() const { return command == CliCommand::Read && file == QLatin1String("-"); }
    // A production run: chip after chip, or chips with numbers of their own. It ends with the run's
    // report.
    bool production() const { return command == CliCommand::Write && (repeat || serial); }
    // The format of the data file as given, else as its name tells: Intel HEX for .hex and .ihx,
    // S-records for .s19, .s28, .s37, .srec and .mot, binary for .bin; none for any other name.
    std::optional<FileFormat> namedFormat() const;
    // The format a Read saves in: the named one, binary for any other name.
    FileFormat fileFormat() const { return namedFormat().value_or(FileFormat::PlainBinary); }
};

struct ParsedCommandLine {
    enum class Kind { Run, Help, Version, Usage };
    Kind kind = Kind::Usage;
    CliOptions options;
    QString error; // Usage: what is wrong, in the user's words
};

// Reads the arguments after the program's name. Options may stand before or after the command.
ParsedCommandLine ParseCommandLine(const QStringList &arguments);
